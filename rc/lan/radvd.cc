// Router advertisements: /tmp/radvd.conf from the IPv6 settings and the start
// of radvd; the fixed configuration of the IPv6 conformance test set-up; and
// the two pieces the DHCPv6 server shares, the prefix of an address and the
// DNS address announced to the LAN.
//
// Stored values go into the file as they are, once checked for their place: a
// value that could add a line or a word (a newline, a ";", a brace) is refused
// and its line or block left out, and the rest of the file is written as
// usual.
#include <arpa/inet.h>

#include <cerrno>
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

constexpr char kRadvdConf[] = "/tmp/radvd.conf";
constexpr char kForwarding[] = "/proc/sys/net/ipv6/conf/all/forwarding";
constexpr char kStopRadvd[] = "killall radvd";

// The interface options, one line each, in this order.
struct OptionLine {
  const char* name;
  const char* key;
};
constexpr OptionLine kInterfaceOptions[] = {
    {"AdvCurHopLimit", "RA_AdvCurHopLimit"},         {"MinRtrAdvInterval", "RA_MinRtrAdvInterval"},
    {"MaxRtrAdvInterval", "RA_MaxRtrAdvInterval"},   {"AdvManagedFlag", "RA_AdvManagedFlag"},
    {"AdvOtherConfigFlag", "RA_AdvOtherConfigFlag"}, {"AdvDefaultLifetime", "RA_AdvDefaultLifetime"},
    {"AdvReachableTime", "RA_AdvReachableTime"},     {"AdvRetransTimer", "RA_AdvRetransTimer"},
};

// The conformance test set-up: each interface with its prefix.
struct TestBlock {
  const char* ifname_key;
  const char* prefix;
  const char* end;
};
constexpr TestBlock kTestBlocks[] = {
    {"lan_ifname", "3ffe:501:ffff:100::", "};\n"},
    {"wan_ifname", "3ffe:501:ffff:101::", "};\n\n"},
};

// The IPv6 types that take their DNS server from the WAN side.
constexpr const char* kWanDnsTypes[] = {"dhcp", "autoconfig", "pppoe", "6rd", "6to4"};
constexpr const char* kWanDnsAutoTypes[] = {"dhcp", "autoconfig", "6rd", "6to4"};

std::string get(const char* key) { return tarnNvramConfig_get(key); }

// The IPv6 type is |type|: by `ipv6_proto`, or by auto-detection when the type
// is "auto".
bool type_is(const char* type) {
  return tarnNvramConfig_match("ipv6_proto", type) ||
         (tarnNvramConfig_match("ipv6_proto", "auto") && tarnNvramConfig_match("ipv6_proto_auto", type));
}

// A value that is one word of an option line: letters, digits, ".", "-", "_"
// and ":" (empty as stored).
bool option_word(std::string_view v) {
  for (char c : v) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

// 1 to 3 decimal digits.
bool short_decimal(std::string_view v) {
  if (v.empty() || v.size() > 3) return false;
  for (char c : v) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The option line "INDENT NAME VALUE;" with the value of |key|, unless the
// value would add more than a word.
void write_option(std::FILE* f, const char* op, const char* indent, const char* name, const char* key) {
  std::string v = get(key);
  if (!option_word(v)) {
    refuse(op, key, v);
    return;
  }
  std::fprintf(f, "%s%s %s;\n", indent, name, v.c_str());
}

constexpr char kOuter[] = " ";   // an interface option
constexpr char kInner[] = "  ";  // an option of a prefix

void write_interface_options(std::FILE* f, const char* op) {
  for (const OptionLine& o : kInterfaceOptions) write_option(f, op, kOuter, o.name, o.key);
}

// The prefix of the stored address |addr_key| with the stored decimal length
// |len_key|. False when the address is empty, when the length is out of range,
// and (refused) when either value is not what its key holds.
bool stored_prefix(const char* op, const char* addr_key, const char* len_key, std::string* out) {
  std::string addr = get(addr_key);
  if (addr.empty()) return false;
  if (!valid_ipv6(addr)) return refuse(op, addr_key, addr);
  std::string len = get(len_key);
  if (!short_decimal(len)) return refuse(op, len_key, len);
  return ipv6_prefix_of(addr.c_str(), std::atoi(len.c_str()), out) == 0;
}

// The prefix block of a 6to4 LAN: the subnet id in the fourth group, the rest
// taken by radvd from the WAN's IPv4 address.
void write_6to4_prefix(std::FILE* f, const char* op) {
  std::string sla = get("ipv6_6to4_sla_id");
  unsigned long id = std::strtoul(sla.c_str(), nullptr, 10);
  if (sla.empty() || sla.size() > 5 || sla.find_first_not_of("0123456789") != std::string::npos || id > 0xffff) {
    refuse(op, "ipv6_6to4_sla_id", sla);
    return;
  }
  std::fprintf(f, " prefix 0:0:0:%x::/64 {\n", static_cast<unsigned>(id));
  write_option(f, op, kInner, "AdvOnLink", "RA_AdvOnLink");
  write_option(f, op, kInner, "AdvAutonomous", "RA_AdvAutonomous");
  std::fprintf(f, "  AdvRouterAddr off;\n");
  bool ppp = tarnNvramConfig_match("wan_proto", "pppoe") || tarnNvramConfig_match("wan_proto", "l2tp") ||
             tarnNvramConfig_match("wan_proto", "pptp");
  std::string base = ppp ? "ppp0" : get("wan_ifname");
  if (ifname_or_refuse(op, "wan_ifname", base)) std::fprintf(f, "  Base6to4Interface %s;\n", base.c_str());
  write_option(f, op, kInner, "AdvValidLifetime", "RA_AdvValidLifetime");
  write_option(f, op, kInner, "AdvPreferredLifetime", "RA_AdvPreferredLifetime");
  std::fprintf(f, " };\n");
}

void write_lan_prefix(std::FILE* f, const char* op) {
  std::string prefix;
  if (!stored_prefix(op, "ipv6_lan_ipaddr", "ipv6_lan_length", &prefix)) return;
  // The delegated prefix's own lifetimes, when radvd follows them.
  bool dynamic = tarnNvramConfig_match("RA_use_dynamic_lifetime", "1") && !type_is("fixed") && !type_is("6rd");
  std::fprintf(f, " prefix %s {\n", prefix.c_str());
  write_option(f, op, kInner, "AdvOnLink", "RA_AdvOnLink");
  write_option(f, op, kInner, "AdvAutonomous", "RA_AdvAutonomous");
  const char* valid = dynamic ? "RA_AdvValidLifetime_from_IAPD" : "RA_AdvValidLifetime";
  const char* preferred = dynamic ? "RA_AdvPreferredLifetime_from_IAPD" : "RA_AdvPreferredLifetime";
  write_option(f, op, kInner, "AdvValidLifetime", valid);
  write_option(f, op, kInner, "AdvPreferredLifetime", preferred);
  std::fprintf(f, " };\n");
}

// The previous LAN prefix after a change, with zero lifetimes, so that hosts
// stop using it.
void write_obsolete_prefix(std::FILE* f, const char* op) {
  std::string prefix;
  if (!stored_prefix(op, "radvd_lan_obsolete_ipaddr", "radvd_lan_obsolete_ipaddr_length", &prefix)) return;
  std::fprintf(f, " prefix %s {\n", prefix.c_str());
  std::fprintf(f, "  AdvOnLink on;\n");
  std::fprintf(f, "  AdvAutonomous off;\n");
  std::fprintf(f, "  AdvValidLifetime %s;\n", "0");
  std::fprintf(f, "  AdvPreferredLifetime %s;\n", "0");
  std::fprintf(f, " };\n");
}

void write_rdnss(std::FILE* f, const char* op) {
  std::string dns = lan_ipv6_dns_addr();
  if (!valid_ipv6(dns)) {
    refuse(op, "DNS address", dns);
    return;
  }
  unsigned long max_interval = std::strtoul(get("RA_MaxRtrAdvInterval").c_str(), nullptr, 10);
  std::fprintf(f, " RDNSS %s {\n", dns.c_str());
  std::fprintf(f, "  AdvRDNSSPreference 0;\n");
  std::fprintf(f, "  AdvRDNSSLifetime %lu;\n", 2 * max_interval);
  std::fprintf(f, " };\n");
}

void write_interface_block(std::FILE* f, const std::string& lan_ifname) {
  const char* op = "start_radvd";
  std::fprintf(f, "interface %s {\n", lan_ifname.c_str());
  std::fprintf(f, " AdvSendAdvert on;\n");
  write_interface_options(f, op);
  std::fprintf(f, " AdvDefaultPreference low;\n");
  std::fprintf(f, " AdvHomeAgentFlag off;\n");
  if (type_is("6rd")) write_option(f, op, kOuter, "AdvLinkMTU", "ipv6rd_wan_mtu");
  if (!get("ipv6_lan_ipaddr").empty() && !tarnNvramConfig_match("RA_AdvManagedFlag", "on")) {
    if (type_is("6to4")) {
      write_6to4_prefix(f, op);
    } else {
      write_lan_prefix(f, op);
    }
  }
  write_obsolete_prefix(f, op);
  write_rdnss(f, op);
  std::fprintf(f, "};\n\n");
}

// /tmp/radvd.conf, new and empty; null and the errno when it cannot be made.
std::FILE* create_conf(int* err) {
  std::FILE* f = std::fopen(kRadvdConf, "w");
  if (!f) {
    *err = errno;
    std::perror(kRadvdConf);
  }
  return f;
}

}  // namespace

int ipv6_prefix_of(const char* addr, int len, std::string* out) {
  // A negative length is as unusable as one of 128 and more.
  if (len < 0 || len / 8 > 15) {
    std::printf("Invalid prefix length (%d)!\n", len);
    return -1;
  }
  in6_addr a{};
  if (!addr || inet_pton(AF_INET6, addr, &a) != 1) return -1;
  int byte = len / 8;
  a.s6_addr[byte] &= static_cast<unsigned char>(0xff << (8 - len % 8));
  for (int i = byte + 1; i < 16; ++i) a.s6_addr[i] = 0;
  char text[INET6_ADDRSTRLEN];
  inet_ntop(AF_INET6, &a, text, sizeof text);
  *out = cut(strf("%s/%d", text, len), 128);
  return 0;
}

int use_lan_dns_addr1() {
  if (tarnNvramConfig_match("ipv6rd_wan_dns_sel", "0")) return 0;
  for (const char* t : kWanDnsTypes) {
    if (tarnNvramConfig_match("ipv6_proto", t)) return 1;
  }
  if (tarnNvramConfig_match("ipv6_proto", "auto")) {
    for (const char* t : kWanDnsAutoTypes) {
      if (tarnNvramConfig_match("ipv6_proto_auto", t)) return 1;
    }
  }
  return 0;
}

std::string lan_ipv6_dns_addr() {
  if (use_lan_dns_addr1()) return get("lan_ipv6_link_local_addr1");
  std::string lan = get("ipv6_lan_ipaddr");
  return lan.empty() ? get("lan_ipv6_link_local_addr") : lan;
}

int start_radvd() {
  char proto[32];
  tarnNvramConfig_read("ipv6_proto", proto, sizeof proto);
  if (std::strcmp(proto, "disable") == 0 || std::strcmp(proto, "passthrough") == 0 ||
      (std::strcmp(proto, "auto") == 0 && tarnNvramConfig_match("ipv6_proto_auto", "passthrough"))) {
    return 0;
  }
  int err = 0;
  std::FILE* f = create_conf(&err);
  if (!f) return err;
  std::string lan_ifname = get("lan_ifname");
  if (!lan_ifname.empty() && ifname_or_refuse("start_radvd", "lan_ifname", lan_ifname)) {
    write_interface_block(f, lan_ifname);
  }
  std::fclose(f);

  if (std::FILE* fwd = std::fopen(kForwarding, "r+")) {
    std::fputc('1', fwd);
    std::fclose(fwd);
  }
  bool dynamic = tarnNvramConfig_match("RA_use_dynamic_lifetime", "1") && !type_is("fixed") && !type_is("6to4") &&
                 !type_is("6rd");
  std::string command = dynamic ? strf("radvd -d 1 -D -C %s &", kRadvdConf) : strf("radvd -d 1 -C %s &", kRadvdConf);
  sys::system(command.c_str());
  return 0;
}

int start_radvd_test_mode() {
  const char* op = "start_radvd_test_mode";
  int err = 0;
  std::FILE* f = create_conf(&err);
  if (!f) return err;
  for (const TestBlock& b : kTestBlocks) {
    std::string ifname = get(b.ifname_key);
    if (!ifname_or_refuse(op, b.ifname_key, ifname)) continue;
    std::fprintf(f, "interface %s {\n", ifname.c_str());
    std::fprintf(f, " AdvSendAdvert on;\n");
    write_interface_options(f, op);
    write_option(f, op, kOuter, "AdvDefaultPreference", "RA_AdvDefaultPreference");
    std::fprintf(f, " AdvHomeAgentFlag off;\n");
    std::fprintf(f, " AdvLinkMTU 1500;\n");
    std::fprintf(f, " prefix %s/%s {\n", b.prefix, "64");
    write_option(f, op, kInner, "AdvOnLink", "RA_AdvOnLink");
    write_option(f, op, kInner, "AdvAutonomous", "RA_AdvAutonomous");
    write_option(f, op, kInner, "AdvValidLifetime", "RA_AdvValidLifetime");
    write_option(f, op, kInner, "AdvPreferredLifetime", "RA_AdvPreferredLifetime");
    std::fprintf(f, " };\n");
    std::fputs(b.end, f);
  }
  std::fclose(f);
  sys::system(strf("radvd -d 1 -C %s &", kRadvdConf).c_str());
  return 0;
}

int stop_radvd() {
  sys::system(kStopRadvd);
  return 0;
}
