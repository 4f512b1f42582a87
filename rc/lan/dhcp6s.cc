// The DHCPv6 server: /tmp/dhcp6s.conf from the IPv6 LAN settings, stateful
// (an address pool inside the LAN prefix) or information-only, and the start
// and stop of dhcp6s. The DNS address is the one router advertisements
// announce.
//
// Stored values are checked for their place before they reach the file; a
// value that could add a line or a word is refused and its line left out.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/refuse.h"
#include "rc/lan/lan.h"

namespace {

constexpr char kOp[] = "start_dhcp6s";
constexpr char kDhcp6sConf[] = "/tmp/dhcp6s.conf";
constexpr char kLeases[] = "/tmp/server6.leases";
constexpr const char* kStartDhcp6s[] = {"dhcp6s", "-c", kDhcp6sConf, nullptr};
constexpr char kStopDhcp6s[] = "killall dhcp6s";
// The pool's first and last interface identifiers inside the LAN prefix.
constexpr char kPoolFirst[] = "1000";
constexpr char kPoolLast[] = "2000";
constexpr std::size_t kAddrSize = 128;

std::string get(const char* key) { return tarnNvramConfig_get(key); }

bool decimal(std::string_view v, std::size_t max_digits) {
  if (v.empty() || v.size() > max_digits) return false;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A list of IPv6 addresses separated by spaces.
bool address_list(std::string_view v) {
  bool any = false;
  while (!v.empty()) {
    std::size_t start = v.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    v.remove_prefix(start);
    std::size_t end = v.find(' ');
    if (!valid_ipv6(v.substr(0, end))) return false;
    any = true;
    v.remove_prefix(end == std::string_view::npos ? v.size() : end);
  }
  return any;
}

// "option NAME VALUE ;" for a server list, when it is set.
void write_server_option(std::FILE* f, const char* name, const char* key) {
  std::string v = get(key);
  if (v.empty()) return;
  if (!address_list(v)) {
    refuse(kOp, key, v);
    return;
  }
  std::fprintf(f, "option %s %s ;\n", name, v.c_str());
}

// The lease lifetime: unsigned 32-bit decimal; text that does not parse is 0.
std::uint32_t lease_lifetime(const std::string& text) {
  return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

// The pool's range line: the first and last addresses inside the LAN prefix.
void write_range(std::FILE* f) {
  std::string addr = get("ipv6_lan_ipaddr");
  if (addr.empty()) return;
  if (!valid_ipv6(addr)) {
    refuse(kOp, "ipv6_lan_ipaddr", addr);
    return;
  }
  std::string len = get("ipv6_lan_length");
  if (!decimal(len, 3) || std::atoi(len.c_str()) > 128) {
    refuse(kOp, "ipv6_lan_length", len);
    return;
  }
  std::string first, last;
  if (create_ipv6_addr(addr.c_str(), std::atoi(len.c_str()), kPoolFirst, &first) != 0 ||
      create_ipv6_addr(addr.c_str(), std::atoi(len.c_str()), kPoolLast, &last) != 0) {
    refuse(kOp, "LAN prefix", addr + "/" + len);
    return;
  }
  std::fprintf(f, "range %s to %s/%s;\n", cut(first, kAddrSize).c_str(), cut(last, kAddrSize).c_str(),
               len.c_str());
}

void write_conf(std::FILE* f, const std::string& lan_ifname) {
  std::fprintf(f, "interface %s {\n", lan_ifname.c_str());
  std::string dns = lan_ipv6_dns_addr();
  if (valid_ipv6(dns)) {
    std::fprintf(f, "option dns_servers %s ;\n", dns.c_str());
  } else {
    refuse(kOp, "DNS address", dns);
  }
  write_server_option(f, "sip_servers", "ipv6_sip_servers");
  write_server_option(f, "ntp_servers", "ipv6_ntp_servers");
  std::string lifetime = get("lan_dhcpsv6_lifetime");
  std::uint32_t l = lease_lifetime(lifetime);
  std::fprintf(f, "renew-time %lu ;\n", static_cast<unsigned long>(l / 2));
  std::fprintf(f, "rebind-time %lu ;\n", static_cast<unsigned long>(static_cast<std::uint32_t>(3 * l) / 4));
  if (decimal(lifetime, 10)) {
    std::fprintf(f, "prefer-life-time %s ;\n", lifetime.c_str());
    std::fprintf(f, "valid-life-time %s ;\n", lifetime.c_str());
  } else {
    refuse(kOp, "lan_dhcpsv6_lifetime", lifetime);
  }
  std::fprintf(f, "allow rapid-commit ;\n");
  if (tarnNvramConfig_match("lan_dhcpsv6_enable", "0")) std::fprintf(f, "send information-only;\n");
  std::fprintf(f, "link LAN {\n");
  if (tarnNvramConfig_match("lan_dhcpsv6_enable", "1")) {
    std::fprintf(f, "pool {\n");
    write_range(f);
    std::fprintf(f, "};\n");
  }
  std::fprintf(f, "};\n");
  std::fprintf(f, "};\n\n");
}

}  // namespace

int start_dhcp6s() {
  char proto[32];
  tarnNvramConfig_read("ipv6_proto", proto, sizeof proto);
  if (std::strcmp(proto, "disable") == 0 || std::strcmp(proto, "passthrough") == 0 ||
      (std::strcmp(proto, "auto") == 0 && tarnNvramConfig_match("ipv6_proto_auto", "passthrough"))) {
    return 0;
  }
  // The daemon's lease file is created when missing, never truncated.
  std::FILE* leases = std::fopen(kLeases, "a");
  if (!leases) {
    int err = errno;
    std::perror(kLeases);
    return err;
  }
  std::fclose(leases);

  std::FILE* f = std::fopen(kDhcp6sConf, "w");
  if (!f) {
    int err = errno;
    std::perror(kDhcp6sConf);
    return err;
  }
  std::string lan_ifname = get("lan_ifname");
  if (ifname_or_refuse(kOp, "lan_ifname", lan_ifname)) write_conf(f, lan_ifname);
  std::fclose(f);

  int pid = 0;
  return _eval(kStartDhcp6s, nullptr, 0, &pid) < 0 ? 1 : 0;
}

int stop_dhcp6s() {
  sys::system(kStopDhcp6s);
  return 0;
}
