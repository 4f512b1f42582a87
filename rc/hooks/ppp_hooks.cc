// pppd's link hooks, ip-up and ip-down: the link's marker files under
// /tmp/ppp, its addresses and DNS servers in the store, the PPPoE
// session-resume data, and the WAN-up and WAN-down actions for the first
// unit. The second PPPoE session of the Japanese profile (ppp1) has keys of
// its own (wan2_*) and only touches the resolver and the NAT hooks; other
// units get the marker files and the resolver and NAT steps.
//
// Everything comes from pppd's environment. The interface name becomes part
// of a path and of commands, and the peer's addresses go into the store, the
// resolver file and routes: each is checked for its place first, and a value
// that fails is refused with a one-line diagnostic (a bad interface name
// ends the run, a bad address is treated as absent).
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/env.h"
#include "rc/common/refuse.h"
#include "rc/hooks/hooks.h"
#include "rc/nat/nat.h"
#include "rc/ppp/ppp.h"
#include "rc/resolver/resolver.h"
#include "rc/wan/wan.h"

namespace {

constexpr char kLinkPrefix[] = "/tmp/ppp/link.";
constexpr char kLinkUpStartPrefix[] = "/tmp/ppp/linkupstart.";
constexpr char kNoPpp2[] = "/tmp/ppp/no_ppp2";
constexpr char kHostMask[] = "255.255.255.255";
// A demand-dialled link holds this address until the first packet: it goes
// on the interface but is never recorded.
constexpr char kDemandLocal[] = "10.64.64.64";
// Reached through the second session's peer.
constexpr char kSession2Host[] = "169.254.1.1";

// The store keys and session-resume data of the first two units.
struct UnitKeys {
  const char* ipaddr;
  const char* netmask;
  const char* gateway;
  const char* dns;
  const char* ipaddr_old;
  const char* session_file;
  const char* server_mac;
  const char* session_id;
};
constexpr UnitKeys kUnitKeys[] = {
    {"wan_ipaddr", "wan_netmask", "wan_gateway", "wan_dns", "wan_ipaddr_old", "/tmp/ppp/pppoe_session",
     "pppoe_server_mac", "pppoe_session_id"},
    {"wan2_ipaddr", "wan2_netmask", "wan2_gateway", "wan2_dns", "wan2_ipaddr_old", "/tmp/ppp/pppoe2_session",
     "pppoe2_server_mac", "pppoe2_session_id"},
};

using Var = EnvVar;

Var env(const char* name) { return env_var(name); }

// An address from the peer: absent, or refused and then treated as absent.
// White space at its end, which the C library's parsers pass over, is
// dropped.
Var env_address(const char* op, const char* name) {
  Var v = env(name);
  if (v.set && !ipv4_value_or_refuse(op, name, &v.value)) v = Var();
  return v;
}

// IFNAME: missing means the empty name; anything else must be an interface
// name, since it is appended to paths under /tmp/ppp.
bool link_name(const char* op, std::string* ifname) {
  *ifname = env("IFNAME").value;
  return ifname->empty() || ifname_or_refuse(op, "IFNAME", *ifname);
}

// ppp0 and any name that is not "ppp" and a digit are unit 0.
int unit_of(const std::string& ifname) {
  int unit = ppp_unit_from_name(ifname.c_str());
  return unit < 0 ? 0 : unit;
}

const UnitKeys* keys_of(int unit) { return unit == 0 || unit == 1 ? &kUnitKeys[unit] : nullptr; }

void set_all(const UnitKeys& k, const char* value) {
  for (const char* key : {k.ipaddr, k.netmask, k.gateway, k.dns, k.ipaddr_old}) tarnNvramConfig_set(key, value);
}

// The link's addresses: on the interface, and in the unit's keys.
void record_addresses(const std::string& ifname, int unit, const Var& local, const Var& remote) {
  const UnitKeys* k = keys_of(unit);
  if (!k) return;
  if (local.set) {
    ifconfig(ifname.c_str(), kIfUpFlags, local.value.c_str(), kHostMask);
    if (local.value == kDemandLocal) {
      tarnNvramConfig_set(k->ipaddr, "0.0.0.0");
      tarnNvramConfig_set(k->netmask, "0.0.0.0");
    } else {
      tarnNvramConfig_set(k->netmask, kHostMask);
      tarnNvramConfig_set(k->ipaddr, local.value.c_str());
    }
  }
  if (remote.set) tarnNvramConfig_set(k->gateway, remote.value.c_str());
  if (unit == 1 && remote.set) route_add(ifname.c_str(), 0, kSession2Host, remote.value.c_str(), kHostMask);
}

// The peer's DNS servers, and for the second session host routes to the
// servers in use through the peer.
void record_dns(const std::string& ifname, int unit, const Var& remote) {
  Var dns1 = env_address("ip-up", "DNS1");
  Var dns2 = env_address("ip-up", "DNS2");
  std::string list;
  if (dns1.set) list = dns1.value;
  if (dns2.set) {
    if (!list.empty()) list += " ";
    list += dns2.value;
  }
  const UnitKeys* k = keys_of(unit);
  if (!k) return;
  tarnNvramConfig_set(k->dns, list.c_str());
  if (unit != 1) return;
  if (tarnNvramConfig_match("wan2_dns_sel", "1") && remote.set) {
    for (const std::string& server : walk_address_list(tarnNvramConfig_get("wan2_dns1"))) {
      if (ipv4_or_refuse("ip-up", "wan2_dns1 server", server)) {
        route_add(ifname.c_str(), 0, server.c_str(), remote.value.c_str(), kHostMask);
      }
    }
    return;
  }
  for (const Var* dns : {&dns1, &dns2}) {
    if (dns->set && remote.set) route_add(ifname.c_str(), 0, dns->value.c_str(), remote.value.c_str(), kHostMask);
  }
}

// The discovery client's "MAC SESSION" line copied into the store.
void save_session_resume(const UnitKeys& k) {
  FILE* f = std::fopen(k.session_file, "r");
  if (!f) {
    std::perror(k.session_file);
    return;
  }
  char line[40] = {};
  char mac[100] = {};
  char session[8] = {};
  if (std::fgets(line, sizeof line, f)) std::sscanf(line, "%99s %7s", mac, session);
  if (valid_session_field(mac) || refuse("ip-up", k.server_mac, mac)) {
    if (valid_session_field(session) || refuse("ip-up", k.session_id, session)) {
      tarnNvramConfig_set(k.server_mac, mac);
      tarnNvramConfig_set(k.session_id, session);
      tarnNvramConfig_save();
    }
  }
  std::fclose(f);
}

void clear_session_resume(const UnitKeys& k) {
  if (access(k.session_file, F_OK) == 0) unlink(k.session_file);
  tarnNvramConfig_set(k.server_mac, "");
  tarnNvramConfig_set(k.session_id, "0");
  tarnNvramConfig_save();
}

void write_uptime(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::perror(path.c_str());
    return;
  }
  std::fprintf(f, "%lu\n", sys_uptime());
  std::fclose(f);
}

// The first up of ppp0 after start_pppoe left its marker starts the second
// PPPoE session.
void start_second_session() {
  if (!tarnNvramConfig_match("pppoe_flet_sel", "fletenable") || access(kNoPpp2, F_OK) != 0) return;
  sys::system("/sbin/pppd file /tmp/ppp/peers/options &");
  unlink(kNoPpp2);
  std::fprintf(stderr, "2nd pppd started.\n");
}

void log_event(const char* text, int code) { pavoWriteLog(text, static_cast<int>(std::strlen(text)), code); }

}  // namespace

int ppp_ip_up() {
  std::string ifname;
  if (!link_name("ip-up", &ifname)) return EINVAL;
  int unit = unit_of(ifname);

  std::string link = kLinkPrefix + ifname;
  FILE* f = std::fopen(link.c_str(), "a");
  if (!f) {
    int e = errno;
    std::perror(link.c_str());
    return e;
  }
  std::fclose(f);

  Var local = env_address("ip-up", "IPLOCAL");
  Var remote = env_address("ip-up", "IPREMOTE");
  record_addresses(ifname, unit, local, remote);
  record_dns(ifname, unit, remote);

  // Each PPPoE session keeps its own resume data; units beyond the second
  // session have none of their own and read the first session's file.
  if (tarnNvramConfig_match("wan_proto", "pppoe")) save_session_resume(unit == 1 ? kUnitKeys[1] : kUnitKeys[0]);

  if (unit == 0) {
    wan_up(ifname.c_str());
  } else {
    update_resolv_conf(ifname.c_str());
    mp_start_nat(ifname.c_str());
    register_session2_dns();
  }
  write_uptime(kLinkUpStartPrefix + ifname);
  if (unit != 0) return 0;
  start_second_session();
  return 0;
}

int ppp_ip_down() {
  std::string ifname;
  if (!link_name("ip-down", &ifname)) return EINVAL;
  int unit = unit_of(ifname);

  if (std::getenv("IDLE_TIMEOUT")) {
    log_event("[Internet idle-timeout]", kLogIdleTimeout);
    unsetenv("IDLE_TIMEOUT");
  }

  std::string link = kLinkPrefix + ifname;
  const UnitKeys* k = keys_of(unit);
  // The link's DNS servers, read before its keys are cleared, so that the
  // resolver loses them; WAN down still sees the cleared gateway.
  std::string servers = k ? wan_dns_of_link(ifname.c_str()) : std::string();
  if (unit == 0) {
    set_all(*k, "0.0.0.0");
    wan_down(ifname.c_str(), &servers);
    unlink(link.c_str());
    preset_wan_routes(ifname.c_str());
  } else if (unit == 1) {
    set_all(*k, "0.0.0.0");
    remove_wan_dns(ifname.c_str(), &servers);
    nfApi_natUnhook(ifname.c_str());
    unlink(link.c_str());
  } else {
    unlink(link.c_str());
  }

  std::string upstart = kLinkUpStartPrefix + ifname;
  if (access(upstart.c_str(), F_OK) == 0) unlink(upstart.c_str());

  if (tarnNvramConfig_match("wan_proto", "pppoe")) {
    if (!k) return 0;
    clear_session_resume(*k);
  }
  if (k) set_all(*k, "0.0.0.0");
  return 0;
}

int ip_up_main(int, char**) { return ppp_ip_up(); }
int ip_down_main(int, char**) { return ppp_ip_down(); }
