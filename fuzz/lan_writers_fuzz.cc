// The LAN daemons' configuration writers with every stored setting drawn
// from the input: record "arg:op=dhcp_server|radvd|dhcp6s|openvpn|rip" picks
// the writer, "nvram:NAME=VALUE" records fill the store and
// "table:PATH=TEXT" the kernel tables it reads (see fuzz_input.h). Whatever
// the settings: no file gains a line from a stored value's newline, no line
// holds another control character, and no shell command gains a word.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/fake_platform.h"
#include "rc/lan/lan.h"

namespace {

// The files each writer produces.
constexpr const char* kFiles[] = {
    "/tmp/udhcpd.conf", "/tmp/udhcpd_resrv.conf", "/tmp/radvd.conf", "/tmp/dhcp6s.conf",
    "/tmp/server.conf", "/tmp/client1.ovpn",      "/tmp/client2.conf", "/tmp/zebra.conf",
    "/tmp/ripd.conf",
};

void check_file(const char* path) {
  bool exists = false;
  std::string all = fuzz_read_file(path, &exists);
  if (!exists) return;
  for (char c : all) {
    unsigned char u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n' && c != '\t') || u == 0x7f) fuzz_fail("a control character in a daemon's file", path);
  }
  fuzz_check_lines_not_injected(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const char* f : kFiles) std::remove(f);
  FakePlatform fake;
  std::string op = "dhcp_server";
  for (const FuzzRecord& r : fuzz_records(data, size)) {
    if (r.kind == "nvram" && !fuzz_has_nul(r.name) && !fuzz_has_nul(r.value)) {
      fake.nvram[r.name] = fuzz_marked(r.value);
    } else if (r.kind == "table" && !fuzz_has_nul(r.name)) {
      fake.kernel_tables[r.name] = r.value;
    } else if (r.kind == "arg" && r.name == "op") {
      op = r.value;
    }
  }
  if (op == "radvd") {
    start_radvd();
  } else if (op == "radvd_test") {
    start_radvd_test_mode();
  } else if (op == "dhcp6s") {
    start_dhcp6s();
  } else if (op == "openvpn") {
    start_openvpn();
  } else if (op == "rip") {
    start_rip();
  } else if (op == "link_local") {
    record_lan_link_local();
  } else {
    start_dhcp_server();
  }
  for (const char* f : kFiles) check_file(f);
  fuzz_check_journal(fake.journal);
  return 0;
}
