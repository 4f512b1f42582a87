// The text readers and validators, all on the same bytes: each either
// refuses them or gives back only what its place can hold. The first byte
// is the buffer size handed to the PPP escaping.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/fake_platform.h"
#include "platform/validate.h"
#include "rc/nat/nat.h"
#include "rc/ppp/ppp.h"
#include "rc/resolver/resolver.h"
#include "rc/routes/routes.h"
#include "rc/wan/wan.h"

namespace {

bool only(std::string_view s, std::string_view allowed) {
  for (char c : s) {
    if (allowed.find(c) == std::string_view::npos) return false;
  }
  return true;
}

constexpr std::string_view kDigits = "0123456789";

// What an accepted value may hold, by validator.
void check_validators(std::string_view t) {
  if (valid_ipv4(t)) {
    fuzz_require(!t.empty() && only(t, "0123456789."), "valid_ipv4 accepts a non-address", t);
  }
  if (valid_ipv6(t)) {
    fuzz_require(!t.empty() && only(t, "0123456789abcdefABCDEF:."), "valid_ipv6 accepts a non-address", t);
  }
  if (valid_ifname(t)) {
    // As a part of a path it names one entry of the folder it is in.
    fuzz_require(!t.empty() && t.size() <= 15 && t.find('/') == std::string_view::npos && t != "." &&
                     t != ".." && !has_control_chars(t) && !fuzz_has_nul(t),
                 "valid_ifname accepts a bad name", t);
  }
  if (shell_safe_word(t)) {
    fuzz_require(only(t, "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-+:,/@%="),
                 "shell_safe_word accepts a shell character", t);
  }
  if (valid_route_deletion(t)) {
    fuzz_require(!has_control_chars(t) && !fuzz_has_nul(t) && fuzz_shell_line_ok(t),
                 "valid_route_deletion accepts a line the shell would read otherwise", t);
  }
  if (valid_session_field(t)) {
    fuzz_require(t.find(' ') == std::string_view::npos && !has_control_chars(t) && !fuzz_has_nul(t),
                 "valid_session_field accepts a blank or control character", t);
  }
}

void check_readers(std::string_view t) {
  for (const std::string& a : walk_address_list(t)) {
    fuzz_require(!a.empty() && a.size() <= 99 && a.find(' ') == std::string::npos,
                 "walk_address_list gives a bad item", a);
  }
  std::string addr;
  if (parse_nameserver_line(t, &addr)) {
    fuzz_require(!addr.empty() && addr.find_first_of(" \t\n") == std::string::npos,
                 "parse_nameserver_line gives more than one word", addr);
  }
  int covers = route_table_covers(t, "eth0", 0x0100000a);
  fuzz_require(covers == 0 || covers == 1, "route_table_covers gives other than 0 or 1", t);
  (void)route_present_in_snapshot(t, 0x0000a8c0, "192.168.0.1");

  std::string text(t);
  PppoePolicy policy;
  if (parse_pppoe_policy(text.c_str(), &policy) == kPolicyAccepted) {
    fuzz_require(policy.kind == 2 || policy.kind == 3, "a policy record of no kind", t);
    fuzz_require(policy.protocol == 6 || policy.protocol == 17 || policy.protocol == 23,
                 "a policy record of no protocol", t);
  }
  int unit = ppp_unit_from_name(text.c_str());
  if (unit >= 0) {
    fuzz_require(t.substr(0, 3) == "ppp" && t.size() > 3 && kDigits.find(t[3]) != std::string_view::npos,
                 "ppp_unit_from_name gives a unit to a name that is not pppN", t);
  }
  int mtu = ppp_mtu(t, kPppoeMtuCap);
  fuzz_require(mtu >= 0 && mtu <= kPppoeMtuCap, "ppp_mtu beyond its cap", t);
  (void)ppp_atoi(t);
}

// The escaped value is one word of pppd's: every special character has its
// backslash, and taking the backslashes away gives back a prefix of the
// value.
void check_escape(std::string_view t, std::size_t size) {
  std::string e = ppp_escape(t, size);
  fuzz_require(size == 0 ? e.empty() : e.size() < size, "ppp_escape beyond its buffer", e);
  std::string back;
  for (std::size_t i = 0; i < e.size(); ++i) {
    char c = e[i];
    if (c == '\\') {
      fuzz_require(i + 1 < e.size() && std::string_view("$`\"\\").find(e[i + 1]) != std::string_view::npos,
                   "a lone backslash in an escaped value", e);
      back += e[++i];
      continue;
    }
    fuzz_require(std::string_view("$`\"").find(c) == std::string_view::npos, "an unescaped special character", e);
    back += c;
  }
  fuzz_require(t.substr(0, back.size()) == back, "an escaped value that reads back to another word", e);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  FakePlatform fake;
  std::string_view t(reinterpret_cast<const char*>(data + 1), size - 1);
  check_validators(t);
  check_readers(t);
  check_escape(t, data[0]);
  return 0;
}
