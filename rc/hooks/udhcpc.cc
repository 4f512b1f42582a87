// The DHCP client's event script: "deconfig", "bound" and "renew" events
// turned into store keys, interface addresses, routes, resolver entries and
// log lines, then the WAN-up and WAN-down actions.
//
// Every value here was chosen by a DHCP server, which is not trusted: each is
// checked for its place (an address where an address goes, a list of
// addresses, a host name, a decimal) before it reaches the store, a file or a
// command; a value that fails is refused with a one-line diagnostic and its
// step is skipped.
#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/env.h"
#include "rc/common/profile.h"
#include "rc/common/refuse.h"
#include "rc/common/text.h"
#include "rc/hooks/hooks.h"
#include "rc/lan/lan.h"
#include "rc/resolver/resolver.h"
#include "rc/routes/routes.h"
#include "rc/wan/wan.h"

namespace {

constexpr char kOp[] = "udhcpc";
constexpr char kExpires[] = "/tmp/udhcpc0.expires";
constexpr char kResolvConf[] = "/tmp/resolv.conf";
constexpr std::size_t kMaxAddressList = 255;

using Var = EnvVar;

Var env(const char* name) { return env_var(name); }

// A single space at the very end of ip, subnet and router is dropped.
Var env_trimmed(const char* name) {
  Var v = env(name);
  if (!v.value.empty() && v.value.back() == ' ') v.value.pop_back();
  return v;
}

// An address variable that is set and well formed; a set but malformed one is
// refused. White space at its end, which the C library's parsers pass over,
// is dropped: the address is used without it.
bool usable_address(Var& v, const char* what) { return v.set && ipv4_value_or_refuse(kOp, what, &v.value); }

// Addresses separated by spaces, each a dotted quad, the whole within the
// store's address-list limit.
bool usable_address_list(const Var& v, const char* what) {
  if (!v.set) return false;
  std::vector<std::string> servers = walk_address_list(v.value);
  bool ok = !servers.empty() && v.value.size() <= kMaxAddressList;
  for (const std::string& s : servers) ok = ok && valid_ipv4(s);
  return ok || refuse(kOp, what, v.value);
}

bool name_chars(const std::string& s, const char* extra) {
  for (char c : s) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
              (c != '\0' && std::strchr(extra, c));
    if (!ok) return false;
  }
  return true;
}

// A host name (given to the kernel) and a domain name (kept in the store).
bool valid_hostname(const std::string& s) { return !s.empty() && s.size() <= 63 && name_chars(s, "_"); }
bool valid_domain(const std::string& s) { return s.size() <= 253 && name_chars(s, "_"); }

// A decimal of at most |digits| digits.
bool valid_decimal(const std::string& s, std::size_t digits) {
  return !s.empty() && s.size() <= digits && s.find_first_not_of("0123456789") == std::string::npos;
}

void log_event(const std::string& text, int code) { pavoWriteLog(text.c_str(), static_cast<int>(text.size()), code); }

// ---- Option routes -----------------------------------------------------------

struct OptionRoutes {
  bool classless = false;
  bool classful = false;
  bool any() const { return classless || classful; }
};

// The option bytes the client left in |path|, |length_var| of them.
bool load_option_file(const char* length_var, const char* path, void (*parse)(const unsigned char*, std::size_t)) {
  Var len = env(length_var);
  if (!len.set) return false;
  if (!valid_decimal(len.value, 5)) return refuse(kOp, length_var, len.value);
  std::size_t n = std::strtoul(len.value.c_str(), nullptr, 10);
  if (n <= 5) return false;
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::vector<unsigned char> buf(n);
  std::size_t got = std::fread(buf.data(), 1, n, f);
  std::fclose(f);
  if (got != n) return false;
  parse(buf.data(), n);
  return true;
}

OptionRoutes load_option_routes() {
  OptionRoutes r;
  r.classless = load_option_file("rfc3442", "/tmp/udhcpc.routes", parse_classless_routes);
  r.classful = load_option_file("sroute", "/tmp/udhcpc.routes2", parse_static_routes);
  return r;
}

// ---- Shared steps ------------------------------------------------------------------

void apply_lease_time(const Var& lease) {
  if (!lease.set) return;
  if (!valid_decimal(lease.value, 10)) {
    refuse(kOp, "lease", lease.value);
    return;
  }
  tarnNvramConfig_set("wan_lease", lease.value.c_str());
  write_lease_expiry(std::strtoul(lease.value.c_str(), nullptr, 10));
}

void apply_domain(const Var& domain) {
  if (domain.set && !valid_domain(domain.value)) {
    refuse(kOp, "domain", domain.value);
    return;
  }
  tarnNvramConfig_set("wan_domain", domain.set ? domain.value.c_str() : "");
}

std::uint32_t addr_of(const std::string& text) { return inet_addr(text.c_str()); }

// Outside the leased subnet: (mask AND (other XOR address)) is not zero.
bool outside_subnet(const std::string& other, const std::string& address, const std::string& mask) {
  return (addr_of(mask) & (addr_of(other) ^ addr_of(address))) != 0;
}

// ---- Bridge mode -----------------------------------------------------------------

bool bridge_mode() {
  return tarnNvramConfig_match("enable_ap_mode", "1") || tarnNvramConfig_match("enable_sta_mode", "1");
}

int bound_bridge(const std::string& iface) {
  if (tarnNvramConfig_get("lan_ifname") != iface) return 0;
  Var subnet = env_trimmed("subnet"), ip = env_trimmed("ip"), router = env_trimmed("router");
  if (usable_address(subnet, "subnet")) tarnNvramConfig_set("lan_netmask", subnet.value.c_str());
  if (usable_address(ip, "ip")) tarnNvramConfig_set("lan_ipaddr", ip.value.c_str());
  if (usable_address(router, "router")) tarnNvramConfig_set("apmode_gateway", router.value.c_str());
  Var dns = env("dns");
  if (tarnNvramConfig_match("ap_dyn_dns", "1") && usable_address_list(dns, "dns")) {
    tarnNvramConfig_set("apmode_dns1", dns.value.c_str());
  }
  sys::system("killall zeroconf 2>/dev/null");
  sys::sleep(1);
  ifconfig(iface.c_str(), kIfUpFlags, tarnNvramConfig_get("lan_ipaddr").c_str(),
           tarnNvramConfig_get("lan_netmask").c_str());
  sys::system("killall -SIGUSR2 autoipd 2>/dev/null");
  if (load_option_routes().any()) add_table_routes();
  route_add(iface.c_str(), 0, "0.0.0.0", tarnNvramConfig_get("apmode_gateway").c_str(), "0.0.0.0");

  FILE* f = std::fopen(kResolvConf, "w+");
  if (!f) {
    int e = errno;
    std::perror(kResolvConf);
    return e;
  }
  for (const std::string& server : walk_address_list(tarnNvramConfig_get("apmode_dns1"))) {
    if (ipv4_or_refuse(kOp, "apmode_dns1 server", server)) std::fprintf(f, "nameserver %s\n", server.c_str());
  }
  std::fclose(f);
  restart_time_service();
  log_event(strf("[Internet connected] IP address: %s,", tarnNvramConfig_get("lan_ipaddr").c_str()),
            kLogInternetConnected);
  return 0;
}

// ---- Plain mode --------------------------------------------------------------------

int bound_plain(const std::string& iface) {
  Var subnet = env_trimmed("subnet"), ip = env_trimmed("ip"), router = env_trimmed("router");
  if (usable_address(subnet, "subnet")) tarnNvramConfig_set("wan_netmask", subnet.value.c_str());
  if (!ip.set) {
    tarnNvramConfig_set("dhcp_offer_ip", "0.0.0.0");
  } else if (usable_address(ip, "ip")) {
    tarnNvramConfig_set("wan_ipaddr", ip.value.c_str());
    tarnNvramConfig_set("dhcp_offer_ip", ip.value.c_str());
  }
  if (usable_address(router, "router")) tarnNvramConfig_set("wan_gateway", router.value.c_str());

  Var dns = env("dns");
  if (usable_address_list(dns, "dns")) {
    tarnNvramConfig_set("wan_dns", dns.value.c_str());
    // At most three servers, each followed by a space, from the first 63
    // characters; an address the cut runs through is left out whole.
    char slots[3][128];
    int n = getTokens(cut_address_list(dns.value, 64).c_str(), " ", slots, 3);
    std::string list;
    for (int i = 0; i < n; ++i) list += std::string(slots[i]) + " ";
    tarnNvramConfig_set("wan_dns", cut(list, 64).c_str());
  }
  Var wins = env("wins");
  if (usable_address(wins, "wins")) tarnNvramConfig_set("wan_wins", wins.value.c_str());
  Var hostname = env("hostname");
  if (hostname.set) {
    if (valid_hostname(hostname.value)) {
      sys::sethostname(hostname.value.c_str());
    } else {
      refuse(kOp, "hostname", hostname.value);
    }
  }
  apply_domain(env("domain"));
  Var serverid = env("serverid");
  if (usable_address(serverid, "serverid")) tarnNvramConfig_set("dhcp_serv_ip", serverid.value.c_str());
  apply_lease_time(env("lease"));

  OptionRoutes routes = load_option_routes();
  ifconfig(iface.c_str(), kIfUpFlags, tarnNvramConfig_get("wan_ipaddr").c_str(),
           tarnNvramConfig_get("wan_netmask").c_str());
  wan_up(iface.c_str());
  if (routes.any()) add_table_routes();
  return 0;
}

// ---- Physical-side mode ------------------------------------------------------------

// The keys and messages of each PPP type whose physical side takes DHCP.
struct PhysicalSide {
  const char* proto;
  const char* gateway_key;
  const char* dhcp_dns_key;
  const char* user_ip_key;
  const char* netmask_key;
  const char* server_key;  // null: no server route ("pppoe")
  const char* dhcp_enabled_key;
  const char* tag;  // in the messages: "[TAG] gateway from dhcp: (...)"
};

// Tested in this order.
constexpr PhysicalSide kPhysicalSides[] = {
    {"pptp", "pptp_gateway", "pptp_dhcp_dns", "pptp_user_ip", "pptp_user_netmask", "pptp_serv_ip",
     "pptp_dhcp_enabled", "PPTP"},
    {"pppoe", "pppoe_localgateway", "pppoe_dhcp_dns", "pppoe_user_ip", "pppoe_localnetmask", nullptr,
     "pppoe_dhcp_enabled", "PPPoE"},
    {"l2tp", "l2tp_gateway_ip", "l2tp_dhcp_dns", "l2tp_user_ip", "l2tp_user_netmask", "l2tp_serv_ip",
     "l2tp_dhcp_enabled", "L2TP"},
};

const PhysicalSide* physical_side() {
  for (const PhysicalSide& t : kPhysicalSides) {
    if (tarnNvramConfig_match("wan_proto", t.proto)) return &t;
  }
  return nullptr;
}

// The WAN DNS servers added to the resolver file, each unless a line already
// names it.
void merge_wan_dns_into_resolver() {
  std::string list = tarnNvramConfig_get(tarnNvramConfig_match("wan_dns_sel", "1") ? "wan_dns1" : "wan_dns");
  FILE* f = std::fopen(kResolvConf, "r+");
  if (!f) {
    std::perror(kResolvConf);
    return;
  }
  for (const std::string& server : walk_address_list(list)) {
    if (ipv4_or_refuse(kOp, "DNS server", server)) add_nameserver_unless_listed(f, server, 100);
  }
  std::fclose(f);
}

int bound_physical_side(const std::string& iface, const PhysicalSide& t) {
  // Address, mask and gateway as 20-byte buffers; a checked address fits.
  std::string address, mask, gateway;
  Var ip = env_trimmed("ip"), subnet = env("subnet");
  if (usable_address(ip, "ip")) address = ip.value;
  if (usable_address(subnet, "subnet")) mask = subnet.value;
  apply_domain(env("domain"));
  apply_lease_time(env("lease"));
  tarnNvramConfig_set(t.gateway_key, "");
  Var router = env_trimmed("router");
  if (usable_address(router, "router")) {
    gateway = router.value;
    tarnNvramConfig_set("wan_gateway", gateway.c_str());
    tarnNvramConfig_set(t.gateway_key, gateway.c_str());
    std::printf("[%s] gateway from dhcp: (%s)\n", t.tag, gateway.c_str());
  }
  Var dns = env("dns");
  if (usable_address_list(dns, "dns")) {
    tarnNvramConfig_set("wan_dns", dns.value.c_str());
    tarnNvramConfig_set(t.dhcp_dns_key, dns.value.c_str());
    std::printf("[%s] nameserver from dhcp: %s\n", t.tag, dns.value.c_str());
  }
  if (FILE* f = std::fopen("/tmp/ppp/dhcpIp", "w")) {
    std::fprintf(f, "user_ip_addr %s\n", address.c_str());
    std::fprintf(f, "gateway_addr %s\n", gateway.c_str());
    std::fprintf(f, "netmask_addr %s\n", mask.c_str());
    std::fclose(f);
    tarnNvramConfig_set(t.user_ip_key, address.c_str());
    tarnNvramConfig_set(t.gateway_key, gateway.c_str());
  }
  OptionRoutes routes = load_option_routes();
  ifconfig(iface.c_str(), kIfUpFlags, address.c_str(), mask.c_str());
  tarnNvramConfig_set(t.user_ip_key, address.c_str());
  tarnNvramConfig_set(t.netmask_key, mask.c_str());

  std::string server = t.server_key ? cut(tarnNvramConfig_get(t.server_key), 64) : std::string();
  if (isValidIpAddr(server.c_str())) {
    if (outside_subnet(server, address, mask) && ipv4_or_refuse(kOp, "gateway", gateway)) {
      sys::system(strf("route add -host %s gw %s", server.c_str(), gateway.c_str()).c_str());
    }
  } else if (t.server_key) {
    merge_wan_dns_into_resolver();
  }

  char slots[50][128];
  int n = getTokens(tarnNvramConfig_get(t.dhcp_dns_key).c_str(), " ", slots, 50);
  for (int i = 0; i < n; ++i) {
    if (slots[i][0] == '\0' || !outside_subnet(slots[i], address, mask)) continue;
    if (ipv4_or_refuse(kOp, "DNS server", slots[i]) && ipv4_or_refuse(kOp, "gateway", gateway)) {
      sys::system(strf("route add -host %s gw %s", slots[i], gateway.c_str()).c_str());
    }
  }
  tarnNvramConfig_set(t.dhcp_enabled_key, "1");
  std::printf("Wins: Got IP of WAN by DHCP client.\n");
  if (routes.any()) add_table_routes();
  second_wan_up(iface.c_str());
  return 0;
}

// The interface the event is for; empty when unset, refused when it is not
// an interface name.
bool event_interface(std::string* iface) {
  Var v = env("interface");
  *iface = v.value;
  return iface->empty() || ifname_or_refuse(kOp, "interface", *iface);
}

// Keys of the PPP types' physical side that a WAN deconfig resets.
constexpr const char* kDeconfigResets[][2] = {
    {"pptp_user_ip", "..."},  {"pptp_user_netmask", "..."},  {"pptp_gateway", ""},
    {"pppoe_user_ip", "..."}, {"pppoe_localnetmask", "..."}, {"pppoe_localgateway", ""},
    {"l2tp_user_ip", "..."},  {"l2tp_user_netmask", "..."},  {"l2tp_gateway_ip", ""},
};

}  // namespace

int write_lease_expiry(unsigned long lease) {
  FILE* f = std::fopen(kExpires, "w");
  if (!f) {
    int e = errno;
    std::perror(kExpires);
    return e;
  }
  std::fprintf(f, "%lu", sys_uptime() + lease);
  std::fclose(f);
  return 0;
}

int udhcpc_deconfig() {
  std::string iface;
  if (!event_interface(&iface)) return EINVAL;
  ifconfig(iface.c_str(), kIfUpFlags, "0.0.0.0", nullptr);
  write_lease_expiry(0);
  if (bridge_mode()) {
    if (tarnNvramConfig_get("lan_ifname") != iface) return 0;
    route_del(iface.c_str(), 0, "0.0.0.0", tarnNvramConfig_get("apmode_gateway").c_str(), "0.0.0.0");
    replay_option_route_deletions();
    if (FILE* f = std::fopen(kResolvConf, "w")) {
      std::fclose(f);
    } else {
      std::perror("fopen /tmp/resolv.conf");
    }
    log_event("[Internet disconnected]", kLogInternetDisconnected);
    return 0;
  }
  if (wan_proto_is_ppp()) {
    second_wan_down(iface.c_str());
    return 0;
  }
  wan_down(iface.c_str());
  if (!tarnNvramConfig_match("wan_proto", "static")) {
    for (const char* key : {"wan_ipaddr", "wan_netmask", "wan_gateway", "wan_dns", "wan_ipaddr_old", "dhcp_serv_ip"}) {
      tarnNvramConfig_set(key, "0.0.0.0");
    }
  }
  for (const auto& reset : kDeconfigResets) tarnNvramConfig_set(reset[0], reset[1]);
  return 0;
}

int udhcpc_bound() {
  std::string iface;
  if (!event_interface(&iface)) return EINVAL;
  if (bridge_mode()) return bound_bridge(iface);
  if (const PhysicalSide* t = physical_side()) return bound_physical_side(iface, *t);
  return bound_plain(iface);
}

int udhcpc_main(int argc, char** argv) {
  if (argc < 2 || !argv[1]) return 22;
  if (std::strstr(argv[1], "deconfig")) return udhcpc_deconfig();
  if (std::strstr(argv[1], "bound")) return udhcpc_bound();
  if (std::strstr(argv[1], "renew")) {
    udhcpc_bound();
    return 0;
  }
  return 22;
}
