// The actions common to every connection type when the WAN gets its address
// (WAN up) and when it loses it (WAN down).
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "rc/common/profile.h"
#include "rc/common/refuse.h"
#include "rc/ipv6/ipv6.h"
#include "rc/lan/lan.h"
#include "rc/nat/nat.h"
#include "rc/resolver/resolver.h"
#include "rc/routes/routes.h"
#include "rc/wan/wan.h"

namespace {

// Cleared the first time traffic control runs for a non-PPP type: such a
// type runs the script at most once per run of the program.
bool g_tc_once = true;

// kConnected's %s takes wan_ipaddr in wan_up. kDisconnected24h replaces kDisconnected when
// wan_down finds the auto-disconnect marker file.
constexpr char kConnected[] = "[Internet connected] IP address: %s,";
constexpr char kDisconnected[] = "[Internet disconnected]";
constexpr char kDisconnected24h[] = "[Internet disconnected] 24hr automatic disconnection. ";

// Passes the byte length with the text; code selects the log event kind.
void log_event(const std::string& text, int code) { pavoWriteLog(text.c_str(), static_cast<int>(text.size()), code); }

// The fast-path features the engine may use.
unsigned fast_path_features() {
  // Bit value 1 is set only for dhcp, pppoe or static with bs_enable exactly "0" and none of the
  // traffic, video QoS, streaming QoS or access-control switches on, unless tarnnat_ctf_disable is
  // 1. Value 2 is set unless tarnnat_nat4lanonly_disable is 1, and value 4 unless
  // broadstream_iqos_enable is 1. For example, dhcp with bs_enable 0 gives 0x7 and pptp gives 0x6.
  unsigned word = 0;
  if (!tarnNvramConfig_match("tarnnat_ctf_disable", "1")) {
    bool ctf = (tarnNvramConfig_match("wan_proto", "dhcp") || tarnNvramConfig_match("wan_proto", "pppoe") ||
                tarnNvramConfig_match("wan_proto", "static")) &&
               tarnNvramConfig_match("bs_enable", "0") && !tarnNvramConfig_match("traffic_enable", "1") &&
               !tarnNvramConfig_match("video_qos_enable", "1") &&
               !tarnNvramConfig_match("qos_down_streaming_enable", "1") &&
               !tarnNvramConfig_match("access_control_mode", "1");
    if (ctf) word |= 1;
  }
  if (!tarnNvramConfig_match("tarnnat_nat4lanonly_disable", "1")) word |= 2;
  if (!tarnNvramConfig_match("broadstream_iqos_enable", "1")) word |= 4;
  return word;
}

void add_default_route(const char* ifname) {
  // PPP types get a default route straight out of the named interface, with no gateway. A null
  // name is checked as an empty one, so nothing runs.
  if (wan_proto_is_ppp()) {
    if (ifname_or_refuse("wan_up", "interface", ifname ? ifname : "")) {
      sys::system(strf("route add default dev %s", ifname).c_str());
    }
    return;
  }
  std::string gateway = tarnNvramConfig_get("wan_gateway");
  std::string wan_ifname = tarnNvramConfig_get("wan_ifname");
  if (!ipv4_value_or_refuse("wan_up", "wan_gateway", &gateway) ||
      !ifname_or_refuse("wan_up", "wan_ifname", wan_ifname)) {
    return;
  }
  // The host route to the gateway is added before the default route that uses it as next hop.
  sys::system(strf("route add -host %s dev %s", gateway.c_str(), wan_ifname.c_str()).c_str());
  sys::system(strf("route add default gw %s", gateway.c_str()).c_str());
}

// The dynamic-DNS daemon re-registers the new address on SIGUSR2.
void signal_ddnsd() {
  FILE* f = std::fopen("/var/run/ddnsd.pid", "r");
  if (!f) return;
  // The zeroed buffer keeps a short line terminated. Only the first line is read.
  char line[50] = {};
  bool got = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  if (!got) return;
  // strtol yields 0 for text that is not a number and LONG_MAX on overflow. The range check drops
  // these, negatives and INT_MAX itself, so no signal is sent in those cases.
  long pid = std::strtol(line, nullptr, 10);
  if (pid > 0 && pid < 0x7fffffff) sys::kill(static_cast<int>(pid), 12);
}

// NAT may start unless both bands have WDS enabled in a mode other than 2. One band with WDS at
// exactly "0", or in mode 2, is enough.
bool wds_lets_nat_start() {
  return tarnNvramConfig_match("wla_wds_enable", "0") || tarnNvramConfig_match("wla_wds_mode", "2") ||
         tarnNvramConfig_match("wlg_wds_enable", "0") || tarnNvramConfig_match("wlg_wds_mode", "2");
}

// inet_addr returns network byte order. Only masks and XORs of such values are compared, so the
// byte order does not change the result.
std::uint32_t addr_of(const std::string& text) { return inet_addr(text.c_str()); }

// The route to a PPTP or L2TP server when the link drops: kept through the
// gateway when the server is a configured address outside the gateway's
// subnet; when the server was a host name, its resolved address's route is
// dropped and the default goes back to the PPP link.
void restore_vpn_server_route(const char* serv_key, const char* gateway_key, const char* netmask_key,
                              const char* resolved_file) {
  std::string serv = tarnNvramConfig_get(serv_key);
  std::string gateway = tarnNvramConfig_get(gateway_key);
  if (isValidIpAddr(serv.c_str())) {
    std::uint32_t mask = addr_of(tarnNvramConfig_get(netmask_key));
    if ((mask & (addr_of(gateway) ^ addr_of(serv))) != 0 && isValidIpAddr(gateway.c_str())) {
      sys::system(strf("route add -host %s gw %s", serv.c_str(), gateway.c_str()).c_str());
    }
    // For a literal server address the function returns here, so write_ppp_resolv(2) runs only on
    // the host-name path.
    return;
  }
  // Without the resolved-address file no route changes are made, but write_ppp_resolv(2) still
  // runs.
  if (FILE* f = std::fopen(resolved_file, "r")) {
    char line[20] = {};
    // strcspn cuts the line at the first CR or LF, leaving the bare address.
    if (std::fgets(line, sizeof line, f)) line[std::strcspn(line, "\r\n")] = '\0';
    // The file's text is checked as an address before it reaches the shell. A refused line skips
    // only the deletion; the default route via ppp0 is still added.
    if (isValidIpAddr(gateway.c_str()) && ipv4_or_refuse("wan_down", resolved_file, line)) {
      sys::system(strf("route del %s gw %s", line, gateway.c_str()).c_str());
    }
    sys::system("route add default dev ppp0");
    std::fclose(f);
  }
  write_ppp_resolv(2);
}

// Each PPP type has its own dial-on-demand key, read only when that type is selected.
bool dial_on_demand() {
  return (tarnNvramConfig_match("wan_proto", "pppoe") && tarnNvramConfig_match("pppoe_dod", "1")) ||
         (tarnNvramConfig_match("wan_proto", "pptp") && tarnNvramConfig_match("pptp_dod", "1")) ||
         (tarnNvramConfig_match("wan_proto", "l2tp") && tarnNvramConfig_match("l2tp_dod", "1"));
}

}  // namespace

// Lets tests give each case a fresh once flag.
void reset_tc_once_flag() { g_tc_once = true; }

// Returns 0 on every path. It runs only when qos_bw_enable and qos_enable are both 1. Non-PPP
// types run it at most once until the flag is reset; PPP types run it on every call.
int start_tc() {
  if (!tarnNvramConfig_match("qos_bw_enable", "1") || !tarnNvramConfig_match("qos_enable", "1")) return 0;
  if (!wan_proto_is_ppp()) {
    if (!g_tc_once) return 0;
    g_tc_once = false;
  }
  // The file is checked up to 11 times, with a one-second sleep after each miss, so a missing
  // script costs 11 sleeps before the message below.
  for (int attempt = 0; attempt < 11; ++attempt) {
    if (FILE* f = std::fopen("/tmp/tc_cmd", "r")) {
      std::fclose(f);
      const char* argv[] = {"/bin/sh", "/tmp/tc_cmd", nullptr};
      _eval(argv, ">/dev/console", 0, nullptr);
      std::printf("TC is active.\n");
      return 0;
    }
    sys::sleep(1);
  }
  std::printf("%s is NOT exist!! TC is NOT active!!\n", "/tmp/tc_cmd");
  return 0;
}

void wan_up(const char* ifname) {
  nfApi_feature_set(fast_path_features());
  // For PPP, the resolver is written and the old default route deleted before add_default_route
  // puts the interface route in. first_wan_status marks the PPP side up.
  bool ppp = wan_proto_is_ppp();
  if (ppp) {
    write_ppp_resolv(1);
    sys::system("route delete default");
    tarnNvramConfig_set("first_wan_status", "1");
  }
  add_default_route(ifname);
  add_routes(ifname);
  add_routes(cut(tarnNvramConfig_get("lan_ifname"), 20).c_str());
  update_resolv_conf(ifname);
  restart_time_service();
  signal_ddnsd();

  // Japanese PPPoE starts NAT for this interface alone. Other cases use start_nat, but only when
  // WDS allows it. Japanese non-PPPoE types signal httpd instead.
  bool japanese = japanese_profile();
  if (japanese && tarnNvramConfig_match("wan_proto", "pppoe")) {
    mp_start_nat(ifname);
  } else if (wds_lets_nat_start()) {
    start_nat();
  }
  if (japanese && !tarnNvramConfig_match("wan_proto", "pppoe")) sys::system("killall -SIGWINCH httpd");

  std::string wan_ipaddr = tarnNvramConfig_get("wan_ipaddr");
  // A zero address gives no connected log and no check_fw signal, but RIP, traffic control and the
  // tunnels below still run.
  if (wan_ipaddr != "0.0.0.0") {
    log_event(strf(kConnected, wan_ipaddr.c_str()), kLogInternetConnected);
    sys::system("killall -SIGUSR2 check_fw");
  }
  if (tarnNvramConfig_match("rip_enable", "1")) {
    stop_rip();
    start_rip();
  }
  start_tc();
  start_6to4_tunnel();
  if (tarnNvramConfig_match("ipv6rd_auto_mode", "1")) start_6rd_tunnel();
}

// servers is passed through to remove_wan_dns. The steps run in order: routes, then the type's
// server route, then the DHCP option-route replay, then the log.
void wan_down(const char* ifname, const std::string* servers) {
  std::string text = kDisconnected;
  route_del(ifname, 0, "0.0.0.0", tarnNvramConfig_get("wan_gateway").c_str(), "0.0.0.0");
  del_routes(ifname);
  if (tarnNvramConfig_match("wan_proto", "pptp")) {
    restore_vpn_server_route("pptp_serv_ip", "pptp_gateway", "pptp_user_netmask", "/tmp/ppp/pptpSrvIp");
  } else if (tarnNvramConfig_match("wan_proto", "pppoe")) {
    sys::system("route add default dev ppp0");
    write_ppp_resolv(2);
  } else if (tarnNvramConfig_match("wan_proto", "l2tp")) {
    restore_vpn_server_route("l2tp_serv_ip", "l2tp_gateway_ip", "l2tp_user_netmask", "/tmp/ppp/l2tpSrvIp");
  }
  if (tarnNvramConfig_match("wan_proto", "dhcp")) replay_option_route_deletions();
  if (FILE* f = std::fopen("/tmp/auto_disconn_log", "r")) {
    std::fclose(f);
    // The marker is consumed, so the next down logs the plain line.
    unlink("/tmp/auto_disconn_log");
    text = kDisconnected24h;
  }
  log_event(text, kLogInternetDisconnected);
  // Dial on demand returns after the log, keeping first_wan_status, the DNS servers and NAT as
  // they are.
  if (dial_on_demand()) return;
  if (wan_proto_is_ppp()) tarnNvramConfig_set("first_wan_status", "0");
  remove_wan_dns(ifname, servers);
  std::string proto = cut(tarnNvramConfig_get("wan_proto"), 20);
  // Non-PPP types stop after the DNS removal and leave NAT untouched.
  if (proto != "pptp" && proto != "pppoe" && proto != "l2tp") return;
  // second_wan_status must be exactly "0" to disable NAT. Any other value, or no value, restarts
  // NAT through start_nat for the physical side.
  if (japanese_profile() && proto == "pppoe") {
    nfApi_natUnhook(ifname);
  } else if (tarnNvramConfig_match("second_wan_status", "0")) {
    nfApi_natDisable();
  } else {
    start_nat();
  }
}
