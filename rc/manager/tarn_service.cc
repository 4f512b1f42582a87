// tarn_service: the service manager. Before any sub-command it sets up the
// switch registers, the time zone and daylight saving.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "rc/bringup/bringup.h"
#include "rc/ipv6/ipv6.h"
#include "rc/lan/lan.h"
#include "rc/manager/manager.h"
#include "rc/routes/routes.h"
#include "rc/wan/wan.h"

namespace {

constexpr char kUsage[] = "usage: rc [start|stop|restart|start_ripd|stop_ripd]\n";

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
    {"start", nullptr, 0},
    {"stop", nullptr, 0},
    {"restart_wan", restart_wan, 0},
    {"restart", nullptr, 0},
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
