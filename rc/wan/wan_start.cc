// Starting and stopping the IPv4 WAN connection, and the physical-side link
// operations used beside a PPP session.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/profile.h"
#include "rc/nat/nat.h"
#include "rc/wan/wan.h"

namespace {

// Every hook link made below points at this one program, so it receives the ip-up, ip-down and
// DHCP client events.
constexpr char kHookTarget[] = "/sbin/tarn_service";

// The WAN daemons stop_wan kills by name, in order; the DHCP client's lease
// release (SIGUSR2) goes between pppoecd and udhcpc.
constexpr const char* kWanDaemons[] = {"stats", "ntpclient", "ip-up", "ip-down", "pppoecd",
                                       "udhcpc", "bpalogin", "bpa_monitor", "pppd"};
// If kWanDaemons is reordered, this index must still name "udhcpc", or the release signal would go
// out after the client was already killed.
constexpr std::size_t kReleaseBefore = 5;  // index of "udhcpc"

void run_console(const char* const argv[]) { _eval(argv, ">/dev/console", 0, nullptr); }

void killall(const char* name) {
  const char* argv[] = {"killall", name, nullptr};
  run_console(argv);
}

// Repeater mode: the WAN port joins the LAN bridge, which takes the LAN MAC.
void join_wan_port_to_bridge() {
  std::string lan_ifname = cut(tarnNvramConfig_get("lan_ifname"), 20);
  const char* up[] = {"ifconfig", "eth0", "up", nullptr};
  run_console(up);
  const char* addif[] = {"brctl", "addif", lan_ifname.c_str(), "eth0", nullptr};
  run_console(addif);
  // The buffer starts zeroed, so when the parsed lan_hwaddr is still all zero the bridge keeps the
  // MAC it has.
  unsigned char mac[6] = {};
  ether_atoe(tarnNvramConfig_get("lan_hwaddr").c_str(), mac);
  static const unsigned char zero[6] = {};
  if (std::memcmp(mac, zero, sizeof mac) != 0) set_eth_mac(lan_ifname.c_str(), mac);
}

void make_hook_links() {
  // mkdir's mode is reduced by the umask, so chmod sets 0777 afterwards.
  mkdir("/tmp/ppp", 0777);
  chmod("/tmp/ppp", 0777);
  symlink(kHookTarget, "/tmp/ppp/ip-up");
  symlink(kHookTarget, "/tmp/ppp/ip-down");
  symlink(kHookTarget, "/tmp/udhcpc");
  if (japanese_profile()) {
    mkdir("/tmp/ppp/peers", 0777);
    chmod("/tmp/ppp/peers", 0777);
    symlink("/usr/sbin/pppoecd", "/tmp/pppoecd2");
  }
}

// The DHCP client on the WAN interface, its events delivered to /tmp/udhcpc.
void start_dhcp_client(const std::string& ifname) {
  // Unit 0 gives "/var/run/udhcpc0.pid", the same name start_dhcp_side builds for unit 0.
  std::string pidfile = strf("/var/run/udhcpc%d.pid", 0);
  std::string host = tarnNvramConfig_get("system_name");
  // With an empty host name the nullptr ends argv there, so udhcpc runs without "-H" and
  // host.c_str() is never passed.
  const char* argv[] = {"udhcpc", "-i", ifname.c_str(), "-p", pidfile.c_str(), "-s", "/tmp/udhcpc",
                        host.empty() ? nullptr : "-H", host.c_str(), nullptr};
  int pid = 0;
  _eval(argv, nullptr, 0, &pid);
}

// The PPTP and L2TP set-ups wait for the physical side in a child process.
void start_in_child(void (*setup)(const char*, int), const std::string& ifname) {
  // The parent returns at once, even when fork fails. The child runs the set-up and must exit, or
  // it would go on through the rest of start_wan a second time.
  if (sys::fork() == 0) {
    setup(ifname.c_str(), 0);
    std::exit(0);
  }
}

}  // namespace

void start_wan() {
  // In access-point or station mode there is no WAN to start.
  if (tarnNvramConfig_match("enable_ap_mode", "1") || tarnNvramConfig_match("enable_sta_mode", "1")) return;
  if (tarnNvramConfig_match("wla_repeater", "1") || tarnNvramConfig_match("wlg_repeater", "1")) {
    join_wan_port_to_bridge();
    return;
  }
  tarnNvramConfig_set("second_wan_status", "0");
  tarnNvramConfig_set("first_wan_status", "0");
  make_hook_links();

  std::string region = japanese_profile() ? "Japanese" : tarnNvramConfig_get("sku_lang");
  nfApi_natSetRegion(region.c_str());

  std::string wan_ifname = cut(tarnNvramConfig_get("wan_ifname"), 20);
  std::string wan_proto = cut(tarnNvramConfig_get("wan_proto"), 20);

  // When wan_hwaddr_sel is "0" the factory address is used, otherwise wan_hwaddr2; either choice
  // is stored in wan_hwaddr.
  std::string mac_text =
      cut(tarnNvramConfig_get(tarnNvramConfig_match("wan_hwaddr_sel", "0") ? "et1macaddr" : "wan_hwaddr2"), 20);
  unsigned char mac[6] = {};
  ether_atoe(mac_text.c_str(), mac);
  set_eth_mac(wan_ifname.c_str(), mac);
  tarnNvramConfig_set("wan_hwaddr", mac_text.c_str());

  // The static type keeps its stored address and mask, because the static branch below reads them
  // back.
  if (wan_proto != "static") {
    for (const char* key : {"wan_ipaddr", "wan_netmask", "wan_gateway", "wan_dns"}) tarnNvramConfig_set(key, "0.0.0.0");
  } else {
    tarnNvramConfig_set("static_if_status", "0");
  }
  tarnNvramConfig_set("wan_ipaddr_old", "0.0.0.0");
  ifconfig(wan_ifname.c_str(), kIfUpFlags, nullptr, nullptr);
  if (tarnNvramConfig_match("ipv6ready", "1")) {
    const char* down[] = {"ifconfig", wan_ifname.c_str(), "down", nullptr};
    run_console(down);
  }

  if (wan_proto == "pppoe") {
    // With a fixed PPPoE address, the physical side gets it and is marked up before pppoecd
    // starts.
    if (tarnNvramConfig_match("static_pppoe_enable", "1")) {
      ifconfig(tarnNvramConfig_get("wan_ifname").c_str(), kIfUpFlags, tarnNvramConfig_get("pppoe_user_ip").c_str(),
               tarnNvramConfig_get("pppoe_localnetmask").c_str());
      second_wan_up(wan_ifname.c_str());
    }
    start_pppoe(wan_ifname.c_str(), 0);
  } else if (wan_proto == "dhcp") {
    std::printf("Start DHCP client daemon\n");
    start_dhcp_client(wan_ifname);
  } else if (wan_proto == "pptp") {
    // The PPTP set-up may poll for a DHCP lease without limit, so it runs in a child and start_wan
    // returns.
    start_in_child(start_pptp, wan_ifname);
  } else if (wan_proto == "l2tp") {
    start_in_child(start_l2tp, wan_ifname);
  } else if (wan_proto == "bpa") {
    start_dhcp_client(tarnNvramConfig_get("wan_ifname"));
    nfApi_setDeviceListenPort(1, 5050, 1);
    // The monitor runs for dial modes "0" and "1", and for "2" only while run_test is "1".
    if (tarnNvramConfig_match("bpa_dod", "0") || tarnNvramConfig_match("bpa_dod", "1") ||
        (tarnNvramConfig_match("bpa_dod", "2") && tarnNvramConfig_match("run_test", "1"))) {
      const char* monitor[] = {"bpa_monitor", nullptr};
      run_console(monitor);
    }
  } else if (wan_proto == "static") {
    ifconfig(wan_ifname.c_str(), kIfUpFlags, tarnNvramConfig_get("wan_ipaddr").c_str(),
             tarnNvramConfig_get("wan_netmask").c_str());
    // A static address needs no daemon, so the WAN counts as up as soon as the interface has its
    // address.
    wan_up(wan_ifname.c_str());
    tarnNvramConfig_set("static_if_status", "1");
  } else {
    std::printf("%s: Unknown protocol (%s)!\n", "start_wan", wan_proto.c_str());
  }
}

void stop_wan() {
  for (std::size_t i = 0; i < sizeof kWanDaemons / sizeof kWanDaemons[0]; ++i) {
    if (i == kReleaseBefore) {
      // This builds the string "-12".
      std::string sig = strf("-%d", 12);
      const char* release[] = {"killall", sig.c_str(), "udhcpc", nullptr};
      run_console(release);
    }
    killall(kWanDaemons[i]);
  }
  wait_for_ppp_to_terminate();
  std::string wan_ifname = tarnNvramConfig_get("wan_ifname");
  // With an empty wan_ifname there is no interface to clear, so the step is skipped.
  if (!wan_ifname.empty()) ifconfig(wan_ifname.c_str(), 0, "0.0.0.0", nullptr);
  unlink("/tmp/udhcpc");
  unlink("/tmp/ppp/ip-up");
  unlink("/tmp/ppp/ip-down");
  // Removing /tmp/ppp also deletes the tunnel status file, so a PPTP or L2TP set-up still waiting
  // for its lease sees still_current fail and ends.
  const char* rm[] = {"rm", "-rf", "/tmp/ppp", nullptr};
  run_console(rm);
}

void second_wan_up(const char* ifname) {
  // second_wan_down puts this flag back to "0".
  tarnNvramConfig_set("second_wan_status", "1");
  add_routes(ifname);
  std::string lan_ifname = cut(tarnNvramConfig_get("lan_ifname"), 20);
  add_routes(lan_ifname.c_str());
  start_nat();
}

void second_wan_down(const char* ifname) {
  tarnNvramConfig_set("second_wan_status", "0");
  del_routes(ifname);
  // NAT stays on while first_wan_status is anything other than "0".
  if (tarnNvramConfig_match("first_wan_status", "0")) nfApi_natDisable();
}
