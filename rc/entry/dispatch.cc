#include "rc/entry/dispatch.h"

#include <cstdio>
#include <cstring>

#include "rc/bringup/bringup.h"
#include "rc/entry/commands.h"
#include "rc/entry/nvram.h"
#include "rc/hooks/hooks.h"
#include "rc/manager/manager.h"
#include "rc/portal/portal.h"

namespace {

// Tried in this order; the first keyword found in the name wins. No keyword
// contains one tried before it.
constexpr Program kPrograms[] = {
    {"read_bd", read_bd_main},
    {"tarn_init", tarn_init_main},
    {"version", version_main},
    {"uptime", uptime_main},
    {"routerinfo", routerinfo_main},
    {"ledup", ledup_main},
    {"leddown", leddown_main},
    {"restore_bin", restore_bin_main},
    {"tarn_service", tarn_service_main},
    {"ip-up", ip_up_main},
    {"ip-down", ip_down_main},
    {"udhcpc", udhcpc_main},
    {"dhcp6c_up", dhcp6c_up_main},
    {"dhcp6c_down", dhcp6c_down_main},
    {"ipv6-up", ipv6_up_main},
    {"ipv6-down", ipv6_down_main},
    {"ipv6-conntab", ipv6_conntab_main},
    {"autoconfig_wan_up", autoconfig_wan_up_main},
    {"autoconfig_wan_down", autoconfig_wan_down_main},
    {"ipv6_drop_all_pkt", ipv6_drop_all_pkt_main},
    {"EnableTrafficRedirect", EnableTrafficRedirect_main},
    {"EditAuthorizedList", EditAuthorizedList_main},
    {"EditURLWhiteList", EditURLWhiteList_main},
    {"lanup", lanup_main},
    {"landown", landown_main},
};

}  // namespace

const char* command_name(const char* argv0) {
  if (!argv0) return "";
  const char* slash = std::strrchr(argv0, '/');
  return slash ? slash + 1 : argv0;
}

const Program* find_program(const char* name) {
  for (const Program& p : kPrograms) {
    if (std::strstr(name, p.keyword)) return &p;
  }
  return nullptr;
}

int rc_main(int argc, char** argv) {
  const char* name = command_name(argc > 0 ? argv[0] : nullptr);
  // The store command goes by its own name only: no keyword search, so no
  // other name changes its meaning.
  if (std::strcmp(name, "nvram") == 0) return nvram_main(argc, argv);
  const Program* p = find_program(name);
  if (!p) {
    std::printf("Unknown action: %s!\n", name);
    return 22;
  }
  return p->handler(argc, argv);
}
