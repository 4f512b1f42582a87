// The 6to4 and 6rd tunnels: the 6rd prefix builder with a rule text, an IPv4
// mask length and an address from the input (records "arg:rule=TEXT",
// "arg:mask=DECIMAL", "arg:ipv4=DECIMAL"), then the tunnels' start and stop
// with every stored setting ("nvram:NAME=VALUE") and the platform's rules
// ("table:count=N", "table:rule N=TEXT", "table:auto=TEXT", the stand-in's
// "ENABLED MASKLEN PREFIX/LENGTH RELAY" form) from the input.
//
// The builder either refuses or returns P - M + 32 (at most 64) with four
// groups whose bits are the prefix's first P bits, the address's last
// 32 - M bits and zeros, checked bit by bit. The handlers build no shell
// command that gains an outside word, record one status per rule (at most
// 32), and number the LAN only with a valid IPv6 address.
#include <arpa/inet.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/fake_platform.h"
#include "platform/validate.h"
#include "rc/ipv6/ipv6.h"

namespace {

long parse_long(const std::string& text) {
  errno = 0;
  long v = std::strtol(text.c_str(), nullptr, 10);
  return errno ? 0 : v;
}

int bit_of(const unsigned char* bytes, int i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; }

void check_builder(std::string rule, int mask, std::uint32_t v4) {
  rule = rule.substr(0, rule.find('\0'));  // the text as the builder gets it
  std::string out;
  int d = build_6rd_prefix(&out, rule.c_str(), mask, v4);
  if (d < 0) {
    fuzz_require(d == -1, "a refusal other than -1", rule);
    return;
  }
  fuzz_require(mask >= 0 && mask <= 32, "a mask length outside 0..32 was placed", rule);
  // The rule's two parts, the slashes between them as the token reader
  // takes them (a run of slashes is one separator).
  std::vector<std::string> parts;
  for (std::size_t at = 0; at <= rule.size();) {
    std::size_t slash = rule.find('/', at);
    if (slash == std::string::npos) slash = rule.size();
    if (slash > at) parts.push_back(rule.substr(at, slash - at));
    at = slash + 1;
  }
  fuzz_require(parts.size() == 2, "a rule without exactly a prefix and a length was placed", rule);
  int p = std::atoi(parts[1].c_str());
  fuzz_require(p >= 0 && d == p - mask + 32 && d <= 64, "a delegated length other than P - M + 32 <= 64", rule);

  // Four groups of one to four lower-case hexadecimal digits, each followed
  // by a colon.
  unsigned char got[16] = {};
  std::size_t pos = 0;
  for (int g = 0; g < 4; ++g) {
    std::size_t colon = out.find(':', pos);
    fuzz_require(colon != std::string::npos && colon > pos && colon - pos <= 4 &&
                     out.find_first_not_of("0123456789abcdef", pos) == colon,
                 "a group that is not hexadecimal", out);
    unsigned long v = std::strtoul(out.substr(pos, colon - pos).c_str(), nullptr, 16);
    got[2 * g] = static_cast<unsigned char>(v >> 8);
    got[2 * g + 1] = static_cast<unsigned char>(v);
    pos = colon + 1;
  }
  fuzz_require(pos == out.size(), "text after the fourth group", out);

  // Bit by bit against the prefix as the C library reads it, or, for a
  // shortened text without "::", its groups one after the other.
  const std::string& prefix = parts[0];
  in6_addr a{};
  if (inet_pton(AF_INET6, prefix.c_str(), &a) != 1) {
    fuzz_require(prefix.find("::") == std::string::npos, "a prefix text with a bad \"::\" was placed", rule);
    int g = 0;
    for (std::size_t at = 0; at <= prefix.size();) {
      std::size_t colon = prefix.find(':', at);
      if (colon == std::string::npos) colon = prefix.size();
      std::string group = prefix.substr(at, colon - at);
      at = colon + 1;
      if (group.empty()) continue;
      fuzz_require(g < 8 && group.size() <= 4 && group.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos,
                   "a prefix group that is not one to four hexadecimal digits was placed", rule);
      unsigned long v = std::strtoul(group.c_str(), nullptr, 16);
      a.s6_addr[2 * g] = static_cast<unsigned char>(v >> 8);
      a.s6_addr[2 * g + 1] = static_cast<unsigned char>(v);
      ++g;
    }
    fuzz_require(g * 16 >= p, "a shortened prefix without the groups its length reaches was placed", rule);
  }
  for (int i = 0; i < 64; ++i) {
    int want = 0;
    if (i < p) {
      want = bit_of(a.s6_addr, i);
    } else if (i < d) {
      want = static_cast<int>((v4 >> (31 - (mask + i - p))) & 1);
    }
    if (bit_of(got, i) != want) fuzz_fail("a bit out of its place", rule + " -> " + out);
  }
}

void check_status(const std::string& status) {
  std::size_t entries = 0;
  for (std::size_t i = 0; i < status.size();) {
    std::size_t semi = status.find(';', i);
    fuzz_require(semi != std::string::npos, "a status without its ';'", status);
    std::string entry = status.substr(i, semi - i);
    fuzz_require(entry == "1" || entry == "0" || entry == "-1", "a status entry other than 1, 0, -1", status);
    ++entries;
    i = semi + 1;
  }
  fuzz_require(entries <= 32, "more than 32 status entries", status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ::mkdir("/tmp/trend", 0755);
  FakePlatform fake;
  std::string rule = "2001:db8::/32";
  long mask = 0, ipv4 = 0xc0000201;
  for (const FuzzRecord& r : fuzz_records(data, size)) {
    if (r.kind == "arg" && r.name == "rule") {
      rule = r.value;
    } else if (r.kind == "arg" && r.name == "mask") {
      mask = parse_long(r.value);
    } else if (r.kind == "arg" && r.name == "ipv4") {
      ipv4 = parse_long(r.value);
    } else if (r.kind == "nvram" && !fuzz_has_nul(r.name) && !fuzz_has_nul(r.value)) {
      fake.nvram[r.name] = fuzz_marked(r.value);
    } else if (r.kind == "table" && r.name == "count") {
      fake.data["getinst_ipv6rd_rules_shared count"] = r.value;
    } else if (r.kind == "table" && r.name == "auto") {
      fake.results["get_6rd_auto_params"] = 0;
      fake.data["get_6rd_auto_params rule"] = r.value;
    } else if (r.kind == "table" && r.name.compare(0, 5, "rule ") == 0) {
      fake.data["getinst_ipv6rd_rules_shared " + r.name.substr(5)] = r.value;
    }
  }
  if (mask < INT_MIN) mask = INT_MIN;
  if (mask > INT_MAX) mask = INT_MAX;
  check_builder(rule, static_cast<int>(mask), static_cast<std::uint32_t>(ipv4));

  // The rule count is the platform's answer: keep a run short.
  std::string count = fake.data["getinst_ipv6rd_rules_shared count"];
  if (parse_long(count) > 64) fake.data["getinst_ipv6rd_rules_shared count"] = "64";

  std::string lan_before = fake.nvram["ipv6_lan_ipaddr"];
  std::string address;
  if (build_6to4_addr(&address) == 0) {
    fuzz_require(valid_ipv6(address), "a 6to4 address that is not IPv6", address);
    fuzz_require(address.compare(0, 5, "2002:") == 0, "a 6to4 address outside 2002::/16", address);
  }
  stop_6to4_tunnel();
  stop_6rd_tunnel();
  start_6to4_tunnel();
  start_6rd_tunnel();
  check_status(fake.nvram["ipv6_6rd_status"]);
  std::string lan = fake.nvram["ipv6_lan_ipaddr"];
  fuzz_require(lan == lan_before || valid_ipv6(lan), "a LAN address that is not IPv6", lan);
  fuzz_check_lines_not_injected("/tmp/radvd.conf");
  fuzz_check_lines_not_injected("/tmp/dhcp6s.conf");
  fuzz_check_journal(fake.journal);
  return 0;
}
