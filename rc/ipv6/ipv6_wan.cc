// IPv6 WAN start: every IPv6 daemon and tunnel stopped, the addresses of
// last time removed, the state reset, the LAN side refreshed, then the one
// mechanism `ipv6_proto` asks for (for "auto" after detection, in a detached
// process). Also the IPv6 state reset of the service start, and the PPP
// options rewrite that takes the IPv4 PPP link off dial on demand before a
// tunnel starts.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/refuse.h"
#include "rc/common/text.h"
#include "rc/ipv6/ipv6.h"
#include "rc/lan/lan.h"

namespace {

constexpr char kOptions[] = "/tmp/ppp/options";
constexpr char kOptionsBak[] = "/tmp/ppp/options.bak";
constexpr char kClientLeases[] = "/tmp/client6.leases1";
// Sizes of the buffers the settings are read into.
constexpr std::size_t kNameSize = 32;
// Lines of the PPP options file are read into a buffer of this size.
constexpr std::size_t kOptionsLineSize = 256;

// Detection results.
enum : int { kNone = -1, kDhcp = 0, kAutoconfig = 1, k6to4 = 2, kPassthrough = 3, k6rd = 4 };

struct Override {
  const char* name;
  const char* proto_auto;
  const char* auto_type;
  int result;  // k6to4: straight to the tunnel branch
};
constexpr Override kOverrides[] = {
    {"dhcp", "dhcp", "DHCP", kDhcp},
    {"autoconfig", "autoconfig", "Auto Config", kAutoconfig},
    {"6to4", "6to4", "6to4 Tunnel", k6to4},
    {"passthrough", "passthrough", "Passthrough", kPassthrough},
};

// The dial-on-demand key of each IPv4 PPP type.
struct DemandKey {
  const char* wan_proto;
  const char* key;
};
constexpr DemandKey kDemandKeys[] = {
    {"pppoe", "pppoe_dod"},
    {"pptp", "pptp_dod"},
    {"l2tp", "l2tp_dod"},
};

void run(const std::string& command) { sys::system(command.c_str()); }

// A command shown on standard output before it runs.
void run_shown(const std::string& command) {
  std::printf("command = '%s'\n", command.c_str());
  run(command);
}

std::string read(const char* key, std::size_t size) { return cut(tarnNvramConfig_get(key), size); }

// The IPv4 PPP daemon again, with a persistent link.
void ppp_persist_restart(const char* key) {
  run("killall pppd");
  sys::sleep(3);
  ppp_options_persist();
  tarnNvramConfig_set(key, "0");
  run("pppd file /tmp/ppp/options");
}

int start_tunnel_branch(const std::string& w, const std::string& p) {
  for (const DemandKey& d : kDemandKeys) {
    if (!tarnNvramConfig_match("wan_proto", d.wan_proto)) continue;
    if (!tarnNvramConfig_match(d.key, "0")) ppp_persist_restart(d.key);
    break;
  }
  if (!tarnNvramConfig_match("wan_ipaddr", "0.0.0.0") && !tarnNvramConfig_match("ipv6_6to4_tunnel", "up")) {
    start_6to4_tunnel();
  }
  if (p == "auto") run(strf("rtsol -d -I %s", w.c_str()));
  return 0;
}

// Steps after detection: the override, then the one mechanism.
int start_mechanism(const std::string& w, const std::string& p, int r) {
  bool override_6to4 = false;
  std::string over = read("ipv6_proto_override", kNameSize);
  for (const Override& o : kOverrides) {
    if (over != o.name) continue;
    tarnNvramConfig_set("ipv6_proto_auto", o.proto_auto);
    tarnNvramConfig_set("ipv6_auto_type", o.auto_type);
    if (o.result == k6to4) {
      override_6to4 = true;
    } else {
      r = o.result;
    }
  }

  if (r == k6to4 || p == "6to4" || override_6to4) return start_tunnel_branch(w, p);
  if (p == "fixed") {
    std::string wan_addr = tarnNvramConfig_get("ipv6_wan_ipaddr"), wan_len = tarnNvramConfig_get("ipv6_wan_length");
    std::string lan_addr = tarnNvramConfig_get("ipv6_lan_ipaddr"), lan_len = tarnNvramConfig_get("ipv6_lan_length");
    apply_ipv6_prefix("fixed", w.c_str(), wan_addr.c_str(), wan_len.c_str(), lan_addr.c_str(), lan_len.c_str());
  } else if (r == kPassthrough || p == "passthrough") {
    run("killall dhcp6s");
    run("killall -9 radvd");
    std::string lan_ifname = tarnNvramConfig_get("lan_ifname");
    if (ifname_or_refuse("start_ipv6_wan", "lan_ifname", lan_ifname)) {
      run(strf("IPv6-relay -C %s -S %s", w.c_str(), lan_ifname.c_str()));
    }
  } else if (r == kDhcp || p == "dhcp") {
    start_dhcp6c(w.c_str());
  } else if (r == kAutoconfig || p == "autoconfig") {
    start_dhcp6c_iapd(w.c_str());
  } else if (p == "pppoe") {
    if (!is_single_session_pppoe()) start_pppoe_ipv6();
  } else if (r == k6rd || p == "6rd") {
    start_6rd_tunnel();
  } else {
    run("killall dhcp6s");
    run("killall radvd");
  }
  return 0;
}

}  // namespace

int reset_ipv6_state() {
  if (!tarnNvramConfig_match("ipv6_proto", "fixed")) {
    for (const char* key : {"ipv6_wan_ipaddr", "ipv6_wan_length", "ipv6_lan_ipaddr", "ipv6_lan_length"}) {
      tarnNvramConfig_set(key, "");
    }
  }
  tarnNvramConfig_set("ipv6_proto_auto", "");
  tarnNvramConfig_set("ipv6_auto_type", "DHCP/Auto Config");
  tarnNvramConfig_set("ipv6_6to4_tunnel", "down");
  tarnNvramConfig_set("ipv6_sip_servers", "");
  tarnNvramConfig_set("ipv6_ntp_servers", "");
  tarnNvramConfig_set("RA_use_dynamic_lifetime", "0");
  return 0;
}

int ppp_options_persist() {
  if (std::rename(kOptions, kOptionsBak) == 0) {
    std::FILE* out = std::fopen(kOptions, "w");
    if (out) {
      std::FILE* in = std::fopen(kOptionsBak, "r");
      bool persist = false;
      std::string line;
      while (in && read_line(in, kOptionsLineSize, &line)) {
        if (line.find("demand") != std::string::npos || line.find("idle") != std::string::npos) continue;
        if (line.find("persist") != std::string::npos) persist = true;
        std::fprintf(out, "%s\n", line.c_str());
      }
      if (!persist) std::fputs("persist\n", out);
      if (in) std::fclose(in);
      std::fclose(out);
    }
  }
  unlink(kOptionsBak);
  return 0;
}

int start_ipv6_wan() {
  if (tarnNvramConfig_match("enable_ap_mode", "1") || tarnNvramConfig_match("enable_sta_mode", "1")) return 0;
  std::string w = read("wan_ifname", kNameSize);
  std::string p = read("ipv6_proto", kNameSize);
  // The interface goes into most of the commands below.
  if (!ifname_or_refuse("start_ipv6_wan", "wan_ifname", w)) return -1;

  stop_6to4_tunnel();
  stop_6rd_tunnel();
  if (!is_single_session_pppoe()) {
    run("killall dhcp6c");
    unlink(kClientLeases);
    run("killall rtsol");
  }
  run("killall IPv6-relay");
  run("killall pppdv6");
  run("killall dhcp6s");
  run("killall -9 radvd");
  sys::sleep(1);

  remove_old_ipv6_addrs(p.c_str(), w.c_str());
  reset_ipv6_state();
  refresh_lan_link_local();
  record_lan_link_local();
  if (p != "6to4") {
    start_radvd();
    start_dhcp6s();
  }

  if (p == "disable" || p == "passthrough") {
    ipv6_drop_all_packet(1);
  } else {
    // The WAN's link-local address again, so that the router solicits anew.
    Inet6LinkLocal ll;
    bool have = get_inet6_link_local_info(w.c_str(), &ll) == 0;
    if (have) run_shown(strf("ifconfig %s del %s/64", w.c_str(), ll.addr.c_str()));
    ipv6_drop_all_packet(0);
    if (have) {
      sys::sleep(1);
      run_shown(strf("ifconfig %s add %s/64", w.c_str(), ll.addr.c_str()));
      sys::sleep(3);
    }
  }

  int r = kNone;
  if (p == "auto") {
    int pid = sys::fork();
    if (pid > 0) {
      sys::waitpid(pid, nullptr);
      return 0;
    }
    if (pid == 0) {
      // The child leaves at once; the grandchild, no longer waited for,
      // detects and starts the mechanism (the child itself when it cannot
      // fork again).
      if (sys::fork() > 0) _exit(0);
      r = ipv6_auto_mode();
    }
  }
  start_mechanism(w, p, r);
  return 0;
}
