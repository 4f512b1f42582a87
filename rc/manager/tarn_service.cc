// tarn_service: the service manager. Before any sub-command it sets up the
// switch registers, the time zone and daylight saving. "start" is the boot's
// last step: every service, the IPv4 WAN and the IPv6 WAN.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/format.h"
#include "platform/platform.h"
#include "rc/bringup/bringup.h"
#include "rc/common/profile.h"
#include "rc/ipv6/ipv6.h"
#include "rc/lan/lan.h"
#include "rc/manager/manager.h"
#include "rc/nat/nat.h"
#include "rc/routes/routes.h"
#include "rc/wan/wan.h"

namespace {

constexpr char kUsage[] = "usage: rc [start|stop|restart|start_ripd|stop_ripd]\n";
constexpr char kConsole[] = ">/dev/console";
constexpr char kModelName[] = "HX330";

constexpr const char* kAfpDirs[] = {
    "/tmp/netatalk", "/tmp/avahi", "/tmp/avahi/services", "/var/run/avahi-daemon", "/tmp/config",
};
constexpr const char* kAfpFiles[] = {
    "cp -f /usr/config/netatalk/AppleVolumes.default /tmp/netatalk",
    "cp -f /usr/config/avahi/services/http.service /tmp/avahi/services",
    "cp -f /usr/config/avahi/services/smbd.service /tmp/avahi/services",
};
constexpr char kStartAfpd[] = "/bin/nice -n 19 /usr/sbin/afpd -F /etc/netatalk/afpd.conf -P /var/run/afpd.pid -c 7 > /dev/null 2>&1";
constexpr char kStartAvahi[] = "avahi-daemon -f /etc/avahi/avahi-daemon.conf -D";
constexpr char kEnableCaptivePortal[] =
    "wget http://127.0.0.1:5001/fbwifi/enableCaptivePortal --output-document=/tmp/fbwifi/enableCaptivePortal";
constexpr const char* kGpioStart[][4] = {{"gpio", "2", "0", nullptr}, {"gpio", "3", "1", nullptr}};
constexpr const char* kWpsd[] = {"wpsd", nullptr};
constexpr const char* kAgentStart[] = {"gpio 0 1", "killall rorovo", "/opt/rorovo/run-rorovo.sh"};

// The IPv6 conformance test set-up: fixed addresses and forwarding.
constexpr const char* kIpv6ReadyLinks[] = {
    "echo 1 > /proc/sys/net/ipv6/conf/br0/dad_transmits",
    "echo 1 > /proc/sys/net/ipv6/conf/eth0/dad_transmits",
    "ifconfig br0 down",
    "ifconfig eth0 down",
    "ifconfig br0 up",
    "ifconfig eth0 up",
};
#define RC_IPV6READY_ADDR(ifname, net) \
  "ifconfig " ifname " add 3ffe:501:ffff:" net ":2%02x:%02xff:fe%02x:%02x%02x/64"
constexpr const char* kIpv6ReadyForwarding[] = {
    "echo 1 > /proc/sys/net/ipv6/conf/all/forwarding",
    "echo 1 > /proc/sys/net/ipv6/conf/all/accept_source_route",
    "echo 1 > /proc/sys/net/ipv6/conf/br0/accept_source_route",
    "echo 1 > /proc/sys/net/ipv6/conf/eth0/accept_source_route",
};

void run(const char* const argv[]) { _eval(argv, kConsole, 0, nullptr); }

// The IPv6 packet filter module for the mode.
void load_ipv6_spi_module() {
  sys::system("rmmod ipv6_spi.ko");
  if (tarnNvramConfig_match("enable_ap_mode", "1")) {
    sys::system("insmod ipv6_spi.ko working_mode=\"ap\"");
  } else if (!tarnNvramConfig_match("ipv6ready", "1")) {
    sys::system("insmod ipv6_spi.ko");
  }
}

// Apple file sharing: host name, working directories, afpd and avahi.
void start_afp() {
  sys::system(strf("echo %s > /proc/sys/kernel/hostname", kModelName).c_str());
  for (const char* dir : kAfpDirs) ::mkdir(dir, 0777);
  for (const char* command : kAfpFiles) sys::system(command);
  sys::system(kStartAfpd);
  sys::sleep(1);
  sys::system(kStartAvahi);
}


void start_ipv6ready_setup() {
  for (const char* command : kIpv6ReadyLinks) sys::system(command);
  unsigned char lan_mac[6] = {};
  unsigned char wan_mac[6] = {};
  bd_read_eth_mac(lan_mac, wan_mac);
  // Bytes 1 to 5 of each MAC; byte 0 is not used.
  sys::system(strf(RC_IPV6READY_ADDR("eth0", "101"), wan_mac[1], wan_mac[2], wan_mac[3], wan_mac[4], wan_mac[5]).c_str());
  sys::system(strf(RC_IPV6READY_ADDR("br0", "100"), lan_mac[1], lan_mac[2], lan_mac[3], lan_mac[4], lan_mac[5]).c_str());
  for (const char* command : kIpv6ReadyForwarding) sys::system(command);
  sys::system("ifconfig eth0 99.99.99.99");
  sys::sleep(3);
  start_radvd_test_mode();
  if (tarnNvramConfig_match("run_mld", "1")) sys::system("mld &");
}

// Every service, the WAN and the IPv6 WAN, in the boot's order.
void start() {
  reset_ipv6_state();
  ipv6_drop_all_packet(1);
  single_session_pppoe_check();
  if (japanese_profile()) {
    nfApi_fwPolicyClear();
    load_pppoe_policy();
  }
  load_ipv6_spi_module();
  if (tarnNvramConfig_match("afpd_enable", "1")) start_afp();
  mount_openvpn_partition();
  mount_nand_partition();
  start_lan_services();
  if (tarnNvramConfig_match("enable_fbwifi", "1")) {
    fbwifi_active();
    sys::system(kEnableCaptivePortal);
  }
  if (!tarnNvramConfig_match("restart_all_processes", "1")) start_usb();
  sys::system("KC_BONJOUR &");
  sys::system("KC_PRINT &");
  for (const auto& argv : kGpioStart) run(argv);
  start_wan();
  if (!tarnNvramConfig_match("ipv6_proto", "6to4")) {
    sys::sleep(5);
    start_ipv6_wan();
  }
  if (tarnNvramConfig_match("ipv6ready", "1")) start_ipv6ready_setup();
  if (tarnNvramConfig_match("dhcp6c_readylogo", "1")) write_dhcp6c_test_files();
  run(kWpsd);
  if (tarnNvramConfig_match("restart_all_processes", "1")) tarnNvramConfig_set("restart_all_processes", "0");
  for (const char* command : kAgentStart) sys::system(command);
  std::puts("++++++ run-davude.sh ++++++\n");
}

// While all services restart without a reboot only the NAT engine lets go.
void stop() {
  if (tarnNvramConfig_match("restart_all_processes", "1")) {
    nfApi_natUnhook(nullptr);
    nfApi_natLanUnhook(0);
    return;
  }
  stop_lan_services();
  stop_wan();
}

void restart() {
  stop_lan_services();
  stop_wan();
  start_lan_services();
  start_wan();
}

void restart_wan() {
  stop_wan();
  start_wan();
}

void start_ripd() { start_rip(); }

// Both IPv6 LAN daemons again, with the configuration of the current settings.
void restart_dhcp6s() {
  stop_dhcp6s();
  stop_radvd();
  sys::sleep(2);
  start_radvd();
  start_dhcp6s();
}
void stop_ripd() { stop_rip(); }

// The IPv6 WAN again; a 6rd tunnel waits for the IPv4 side to settle.
void restart_ipv6() {
  if (tarnNvramConfig_match("ipv6_proto", "6rd")) sys::sleep(4);
  start_ipv6_wan();
}

struct SubCommand {
  const char* name;
  void (*run)();  // null: not available in this build
  int status;
};

// Compared exactly. start_ripd, stop_ripd and delStaRoute end with 22 after
// doing their work.
constexpr SubCommand kSubCommands[] = {
    {"start", start, 0},
    {"stop", stop, 0},
    {"restart_wan", restart_wan, 0},
    {"restart", restart, 0},
    {"start_ripd", start_ripd, 22},
    {"stop_ripd", stop_ripd, 22},
    {"delStaRoute", replay_option_route_deletions, 22},
    {"restart_ipv6", restart_ipv6, 0},
    {"restart_dhcp6s", restart_dhcp6s, 0},
};

}  // namespace

int tarn_service_main(int argc, char** argv) {
  setup_switch_registers();
  sys_set_timezone();
  if (tarnNvramConfig_match("schedule_daylightadjust", "1")) nfApi_SetDayLightSaving(1);
  if (argc < 2 || !argv[1]) {
    std::fputs(kUsage, stderr);
    return 22;
  }
  for (const SubCommand& c : kSubCommands) {
    if (std::strcmp(argv[1], c.name) != 0) continue;
    if (!c.run) {
      std::printf("tarn_service %s: not available in this build\n", c.name);
      return 22;
    }
    c.run();
    return c.status;
  }
  return 22;
}
