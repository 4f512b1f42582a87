// IPv6 over the IPv4 WAN: the 6to4 tunnel (2002::/16, the prefix made of the
// public IPv4 address) and the 6rd tunnel (the provider's prefix followed by
// the IPv4 bits it does not share with the provider). Either raises sit0,
// sends the IPv6 unicast space to the relay as an IPv4-compatible gateway and
// hands the derived address to prefix application, which numbers the LAN.
//
// The 6rd rules come from the provider's DHCP server or from the settings
// page: any prefix text, prefix length, IPv4 mask length and relay is
// possible. The prefix builder checks every length before it places a bit,
// and a rule it cannot place is refused with one line and brings no tunnel
// up. Relays and addresses that go into commands are checked first.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/refuse.h"
#include "rc/ipv6/ipv6.h"

namespace {

// Read sizes of the stored values (buffers with their terminator).
constexpr std::size_t kWanAddrSize = 32;
constexpr std::size_t kLanAddrSize = 128;
// The 6rd status table: one entry per rule.
constexpr int kMaxRules = 32;

constexpr char kRelayRoute[] = "route -A inet6 add 2000::/3 gw ::%s dev sit0";

void run(const std::string& command) { sys::system(command.c_str()); }
std::string read(const char* key, std::size_t size) { return cut(tarnNvramConfig_get(key), size); }

// The public IPv4 address as the tunnels take it: false (silently) while the
// WAN has none ("", 0.0.0.0 or the placeholder 64.64.64.64), false with a
// diagnostic when the stored text is not an address.
bool public_ipv4(const char* op, std::uint32_t* addr) {
  std::string text = read("wan_ipaddr", kWanAddrSize);
  if (text.empty() || text == "64.64.64.64") return false;
  in_addr a{};
  if (!valid_ipv4(text) || inet_pton(AF_INET, text.c_str(), &a) != 1) return refuse(op, "wan_ipaddr", text);
  *addr = ntohl(a.s_addr);
  return (*addr >> 24) != 0;
}

// The 64-bit identifier of the WAN MAC address.
bool wan_interface_id(const char* op, std::string* id) {
  std::string mac = tarnNvramConfig_get("wan_hwaddr");
  if (mac_addr_to_interface_id(mac.c_str(), id) != 0) return refuse(op, "wan_hwaddr", mac);
  return true;
}

// The 6to4 subnet: a decimal from 0 to 65535 (empty reads as 0).
bool sla_id(const char* op, unsigned* id) {
  std::string sla = tarnNvramConfig_get("ipv6_6to4_sla_id");
  if (sla.size() > 5 || sla.find_first_not_of("0123456789") != std::string::npos ||
      std::strtoul(sla.c_str(), nullptr, 10) > 0xffff) {
    return refuse(op, "ipv6_6to4_sla_id", sla);
  }
  *id = static_cast<unsigned>(std::strtoul(sla.c_str(), nullptr, 10));
  return true;
}

// The first |length| bits of a 6rd rule's prefix text. A full address
// parses as the C library reads it, so "::" may stand anywhere; a shortened
// form without "::" ("2001:db8") is taken group by group, as the rule pages
// write it, and must then hold every group the length reaches. False when
// neither reading applies.
bool rule_prefix_bits(const std::string& text, int length, unsigned char bits[16]) {
  in6_addr a{};
  if (inet_pton(AF_INET6, text.c_str(), &a) == 1) {
    std::memcpy(bits, a.s6_addr, 16);
    return true;
  }
  char groups[10][128];
  int n = getTokens(text.c_str(), ":", groups, 10);
  if (n < (length + 15) / 16 || n > 8 || text.find("::") != std::string::npos ||
      text.find_first_not_of("0123456789abcdefABCDEF:") != std::string::npos) {
    return false;
  }
  std::memset(bits, 0, 16);
  for (int i = 0; i < n; ++i) {
    std::size_t len = std::strlen(groups[i]);
    if (len < 1 || len > 4) return false;
    unsigned long v = std::strtoul(groups[i], nullptr, 16);
    bits[2 * i] = static_cast<unsigned char>(v >> 8);
    bits[2 * i + 1] = static_cast<unsigned char>(v & 0xff);
  }
  return true;
}

// The relay of a 6rd rule, "%d.%d.%d.%d" with 1..254, 0..254, 0..254, 1..254;
// the text ends within the record.
bool rule_relay(const unsigned char* record, std::string* relay) {
  const char* text = reinterpret_cast<const char*>(record + kIpv6rdRelayAt);
  std::size_t len = strnlen(text, kIpv6rdRecordSize - kIpv6rdRelayAt);
  if (len == kIpv6rdRecordSize - kIpv6rdRelayAt) return false;
  int a = 0, b = 0, c = 0, d = 0;
  if (std::sscanf(text, "%d.%d.%d.%d", &a, &b, &c, &d) != 4) return false;
  if (a < 1 || a > 254 || b < 0 || b > 254 || c < 0 || c > 254 || d < 1 || d > 254) return false;
  *relay = strf("%d.%d.%d.%d", a, b, c, d);
  return true;
}

// One 6rd rule on sit0: 1 when applied, -1 when unusable.
int apply_6rd_rule(int index, const unsigned char* record) {
  const char* op = "start_6rd_tunnel";
  std::uint32_t v4 = 0;
  if (!public_ipv4(op, &v4)) return -1;
  // The prefix text ends at the relay's place in a sound record.
  const char* prefix_at = reinterpret_cast<const char*>(record + kIpv6rdPrefixAt);
  std::string prefix(prefix_at, strnlen(prefix_at, kIpv6rdRelayAt - kIpv6rdPrefixAt));
  std::int32_t mask_len = 0;
  std::memcpy(&mask_len, record + kIpv6rdMaskLenAt, sizeof mask_len);
  std::string address;
  if (strnlen(prefix_at, kIpv6rdRelayAt - kIpv6rdPrefixAt) == kIpv6rdRelayAt - kIpv6rdPrefixAt ||
      build_6rd_prefix(&address, prefix.c_str(), mask_len, v4) < 0) {
    refuse(op, strf("rule %d with IPv4 mask length %d, prefix", index, static_cast<int>(mask_len)).c_str(), prefix);
    return -1;
  }
  std::string id;
  if (!wan_interface_id(op, &id)) return -1;
  address += id;
  std::string relay;
  if (!rule_relay(record, &relay)) {
    const char* text = reinterpret_cast<const char*>(record + kIpv6rdRelayAt);
    refuse(op, strf("rule %d relay", index).c_str(),
           std::string(text, strnlen(text, kIpv6rdRecordSize - kIpv6rdRelayAt)));
    return -1;
  }
  run("ifconfig sit0 up");
  run(strf(kRelayRoute, relay.c_str()));
  apply_ipv6_prefix("6rd", nullptr, nullptr, nullptr, address.c_str(), "64");
  return 1;
}

// Takes down a tunnel's LAN address, its route and sit0.
void stop_tunnel(const char* op, const char* state_key) {
  std::string old = read("ipv6_lan_ipaddr_old", kLanAddrSize);
  if (!old.empty()) {
    std::string lan_ifname = tarnNvramConfig_get("lan_ifname");
    if (ifname_or_refuse(op, "lan_ifname", lan_ifname) &&
        (valid_ipv6(old) || refuse(op, "ipv6_lan_ipaddr_old", old))) {
      run(strf("ifconfig %s del %s/%s", lan_ifname.c_str(), old.c_str(), "64"));
    }
  }
  run("route -A inet6 del 2000::/3 dev sit0");
  run("ifconfig sit0 down");
  tarnNvramConfig_set(state_key, "down");
}

}  // namespace

int build_6to4_addr(std::string* out) {
  const char* op = "start_6to4_tunnel";
  std::uint32_t v4 = 0;
  unsigned sla = 0;
  std::string id;
  if (!public_ipv4(op, &v4) || !wan_interface_id(op, &id) || !sla_id(op, &sla)) return -1;
  *out = strf("2002:%02X%02X:%02X%02X:%04X:%s", v4 >> 24, (v4 >> 16) & 0xff, (v4 >> 8) & 0xff, v4 & 0xff, sla,
              id.c_str());
  return 0;
}

int build_6rd_prefix(std::string* out, const char* rule_prefix, int v4_mask_len, std::uint32_t ipv4) {
  // "PREFIX/LENGTH", the length a decimal of at most three digits.
  char parts[10][128];
  if (!rule_prefix || getTokens(rule_prefix, "/", parts, 10) != 2) return -1;
  std::size_t digits = std::strlen(parts[1]);
  if (digits < 1 || digits > 3 || std::strspn(parts[1], "0123456789") != digits) return -1;
  int p = std::atoi(parts[1]);
  unsigned char prefix[16];
  if (!rule_prefix_bits(parts[0], p, prefix)) return -1;
  // The delegated prefix: P bits of the provider, then the 32 - M IPv4 bits
  // it does not share; it must fit the upper 64 bits.
  if (v4_mask_len < 0 || v4_mask_len > 32 || p > 64) return -1;
  int delegated = p - v4_mask_len + 32;
  if (delegated > 64) return -1;

  std::uint64_t upper = 0;
  for (int i = 0; i < 8; ++i) upper = (upper << 8) | prefix[i];
  // Keep the first P bits (none when P is 0; a shift of 64 would not do it).
  upper = p == 0 ? 0 : upper & (~std::uint64_t{0} << (64 - p));
  int kept = 32 - v4_mask_len;
  if (kept > 0) {
    std::uint64_t low_bits = ipv4 & (kept == 32 ? 0xffffffffu : ((std::uint32_t{1} << kept) - 1));
    upper |= low_bits << (64 - delegated);
  }
  *out = strf("%x:%x:%x:%x:", static_cast<unsigned>(upper >> 48), static_cast<unsigned>((upper >> 32) & 0xffff),
              static_cast<unsigned>((upper >> 16) & 0xffff), static_cast<unsigned>(upper & 0xffff));
  return delegated;
}

int start_6to4_tunnel() {
  if (!tarnNvramConfig_match("ipv6_proto", "6to4") &&
      !(tarnNvramConfig_match("ipv6_proto", "auto") && tarnNvramConfig_match("ipv6_proto_auto", "6to4"))) {
    return 0;
  }
  ipv6_drop_all_packet(0);
  std::string address;
  if (build_6to4_addr(&address) != 0) return -1;
  run("ifconfig sit0 up");
  const char* relay_key = tarnNvramConfig_match("ipv6_6to4_relay", "0") ? "ipv6_6to4_router" : "ipv6_static_ip";
  std::string relay = tarnNvramConfig_get(relay_key);
  if (relay.empty() || ipv4_or_refuse("start_6to4_tunnel", relay_key, relay)) run(strf(kRelayRoute, relay.c_str()));
  tarnNvramConfig_set("ipv6_6to4_tunnel", "up");
  apply_ipv6_prefix("6to4", nullptr, nullptr, nullptr, address.c_str(), "64");
  return 0;
}

int stop_6to4_tunnel() {
  stop_tunnel("stop_6to4_tunnel", "ipv6_6to4_tunnel");
  return 0;
}

int start_6rd_tunnel() {
  bool automatic = tarnNvramConfig_match("ipv6rd_auto_mode", "1");
  unsigned char record[kIpv6rdRecordSize] = {};
  int count = 0;
  if (automatic) {
    bool have = get_6rd_auto_params(record) == 0;
    tarnNvramConfig_set("ipv6_6rd_status", "");
    tarnNvramConfig_set("ipv6_6rd_tunnel", "down");
    if (!have) {
      tarnNvramConfig_set("ipv6_6rd_status", "");
      tarnNvramConfig_set("ipv6_6rd_tunnel", "up");
      return 0;
    }
    count = 1;
  } else {
    count = getinst_ipv6rd_rules_shared(nullptr, 0);
    tarnNvramConfig_set("ipv6_6rd_status", "");
    tarnNvramConfig_set("ipv6_6rd_tunnel", "down");
    if (count < 1) {
      tarnNvramConfig_set("ipv6_6rd_status", "");
      tarnNvramConfig_set("ipv6_6rd_tunnel", "up");
      return 0;
    }
    if (count > kMaxRules) {
      std::fprintf(stderr, "start_6rd_tunnel: %d rules; only the first %d are used\n", count, kMaxRules);
      count = kMaxRules;
    }
  }

  std::string status;
  for (int i = 1; i <= count; ++i) {
    int result = 0;
    if (!automatic && getinst_ipv6rd_rules_shared(record, i) != 0) {
      result = -1;
    } else if (record[kIpv6rdEnabledAt] != 1) {
      result = 0;
    } else {
      result = apply_6rd_rule(i, record);
    }
    status += strf("%d;", result);
  }
  tarnNvramConfig_set("ipv6_6rd_status", status.c_str());
  tarnNvramConfig_set("ipv6_6rd_tunnel", "up");
  return 0;
}

int stop_6rd_tunnel() {
  if (!tarnNvramConfig_match("ipv6_6rd_tunnel", "up")) return 0;
  stop_tunnel("stop_6rd_tunnel", "ipv6_6rd_tunnel");
  return 0;
}
