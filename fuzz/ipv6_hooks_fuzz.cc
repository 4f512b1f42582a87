// The IPv6 hooks with everything outside drawn from the input: the DHCPv6
// client's and autoconfiguration's hooks, pppd's IPv6 link hooks, and the
// prefix application they end in, driven directly too. Input records (see
// fuzz_input.h):
//   arg:hook=dhcp6c_up|dhcp6c_down|autoconfig_wan_up|autoconfig_wan_down|
//            ipv6-up|ipv6-down|apply|remove|track
//   arg:1=VALUE ... arg:6=VALUE    the arguments (apply: MODE WAN_IFNAME
//                  WAN_ADDR WAN_LEN LAN_PREFIX LAN_LEN, an absent one null;
//                  remove: MODE WAN_IFNAME; track: LAN_ADDR LAN_LEN)
//   nvram:NAME=VALUE   file:PATH=BYTES (under /tmp)   table:PATH=TEXT
//   result:PATH=BYTES  a file under /tmp the probe's daemons write when
//                      rtsol is started (the PPP link's detection results)
// Whatever the input, no shell command or argument vector gains an outside
// word, the IPv6 address and length keys the run sets are addresses and
// lengths (or empty), no key it sets holds a control character that was not
// stored, and no line of the daemons' files comes from a value's newline.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_commands.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_tmp.h"
#include "platform/fake_platform.h"
#include "rc/hooks/hooks.h"
#include "rc/ipv6/ipv6.h"

namespace {

// Keys that hold one IPv6 address (or nothing) after any run.
constexpr const char* kAddressKeys[] = {
    "ipv6_wan_ipaddr",     "ipv6_wan_ipaddr_old",      "ipv6_lan_ipaddr", "ipv6_lan_ipaddr_old",
    "radvd_lan_new_ipaddr", "radvd_lan_obsolete_ipaddr",
};
// Keys that hold one prefix length (or nothing).
constexpr const char* kLengthKeys[] = {
    "ipv6_wan_length",      "ipv6_wan_length_old", "ipv6_lan_length", "ipv6_lan_length_old",
    "radvd_lan_new_ipaddr_length", "radvd_lan_obsolete_ipaddr_length",
};
// The files of the daemons the hooks restart or start.
constexpr const char* kDaemonFiles[] = {"/tmp/radvd.conf", "/tmp/dhcp6s.conf", "/tmp/dhcp6c.conf",
                                        "/tmp/dhcp6c_user.conf"};

using Main = int (*)(int, char**);
struct Hook {
  const char* name;
  Main main;
};
constexpr Hook kHooks[] = {
    {"dhcp6c_up", dhcp6c_up_main},
    {"dhcp6c_down", dhcp6c_down_main},
    {"autoconfig_wan_up", autoconfig_wan_up_main},
    {"autoconfig_wan_down", autoconfig_wan_down_main},
    {"ipv6-up", ipv6_up_main},
    {"ipv6-down", ipv6_down_main},
};
constexpr int kMaxArgs = 6;

void check_store(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  auto changed = [&](const char* key, std::string* value) {
    auto it = after.find(key);
    if (it == after.end()) return false;
    auto was = before.find(key);
    if (was != before.end() && was->second == it->second) return false;  // left as the input had it
    *value = it->second;
    return true;
  };
  std::string v;
  for (const char* key : kAddressKeys) {
    if (changed(key, &v)) {
      fuzz_require(v.empty() || valid_ipv6(v), "an IPv6 address key set to a non-address", std::string(key) + "=" + v);
    }
  }
  for (const char* key : kLengthKeys) {
    if (changed(key, &v)) {
      fuzz_require(v.empty() || valid_prefix_length(v.c_str()), "a prefix length key set to a non-length",
                   std::string(key) + "=" + v);
    }
  }
  std::set<std::string> stored;  // values the store held: copies of them are no finding
  for (const auto& kv : before) stored.insert(kv.second);
  for (const auto& [key, value] : after) {
    auto was = before.find(key);
    if ((was != before.end() && was->second == value) || stored.count(value)) continue;
    fuzz_require(!has_control_chars(value) && !fuzz_has_nul(value), "a key set with a control character", key);
  }
}

// An argument vector the program runs: every word one word, no control
// character and no blank that would make two of it when shown or logged.
void check_eval(const std::vector<std::string>& argv) {
  for (const std::string& word : argv) {
    for (char c : word) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u <= 0x20 || u == 0x7f) fuzz_fail("an argument vector word with a blank or control character", word);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_clean_tmp();
  FakePlatform fake;
  std::string hook = "dhcp6c_up";
  std::vector<std::string> args(kMaxArgs + 1);
  std::vector<bool> given(kMaxArgs + 1, false);
  std::vector<std::pair<std::string, std::string>> results;
  for (const FuzzRecord& r : fuzz_records(data, size)) {
    if (r.kind == "nvram" && !fuzz_has_nul(r.name) && !fuzz_has_nul(r.value)) {
      fake.nvram[r.name] = fuzz_marked(r.value);
    } else if (r.kind == "file" && fuzz_safe_tmp_path(r.name)) {
      fuzz_write_file(r.name, r.value);
    } else if (r.kind == "result" && fuzz_safe_tmp_path(r.name)) {
      results.emplace_back(r.name, r.value);
    } else if (r.kind == "table" && !fuzz_has_nul(r.name)) {
      fake.kernel_tables[r.name] = r.value;
    } else if (r.kind == "arg" && r.name == "hook") {
      hook = r.value;
    } else if (r.kind == "arg" && r.name.size() == 1 && r.name[0] >= '1' && r.name[0] <= '0' + kMaxArgs &&
               !fuzz_has_nul(r.value)) {
      int i = r.name[0] - '0';
      args[i] = fuzz_marked(r.value);
      given[i] = true;
    }
  }
  fake.on_shell = [&](const std::string& command) {
    if (command.compare(0, 6, "rtsol ") == 0) {
      for (const auto& [path, bytes] : results) fuzz_write_file(path, bytes);
    }
    return 0;
  };
  fake.on_eval = [](const std::vector<std::string>& argv) {
    check_eval(argv);
    return 0;
  };
  int last = 0;
  for (int i = 1; i <= kMaxArgs; ++i) {
    if (given[i]) last = i;
  }
  auto arg = [&](int i) -> const char* { return given[i] ? args[i].c_str() : nullptr; };

  const std::map<std::string, std::string> before = fake.nvram;
  const std::string resolv_before = fuzz_read_file("/tmp/resolv.conf");
  if (hook == "apply") {
    apply_ipv6_prefix(arg(1), arg(2), arg(3), arg(4), arg(5), arg(6));
  } else if (hook == "remove") {
    remove_old_ipv6_addrs(arg(1), arg(2));
  } else if (hook == "track") {
    track_lan_prefix_change(arg(1), arg(2));
  } else {
    for (const Hook& h : kHooks) {
      if (hook != h.name) continue;
      std::string name = h.name;
      std::vector<char*> argv = {name.data()};
      for (int i = 1; i <= last; ++i) argv.push_back(args[i].data());
      argv.push_back(nullptr);
      h.main(last + 1, argv.data());
    }
  }

  fuzz_check_commands(fake.journal);
  fuzz_check_resolver_file("/tmp/resolv.conf", resolv_before);
  for (const char* f : kDaemonFiles) fuzz_check_lines_not_injected(f);
  check_store(before, fake.nvram);
  return 0;
}
