#include "rc/entry/pending.h"

#include <cstdio>

namespace {

int pending(const char* name) {
  std::printf("%s: not available in this build\n", name);
  return 22;
}

}  // namespace

int dhcp6c_up_main(int, char**) { return pending("dhcp6c_up"); }
int dhcp6c_down_main(int, char**) { return pending("dhcp6c_down"); }
int ipv6_up_main(int, char**) { return pending("ipv6-up"); }
int ipv6_down_main(int, char**) { return pending("ipv6-down"); }
int autoconfig_wan_up_main(int, char**) { return pending("autoconfig_wan_up"); }
int autoconfig_wan_down_main(int, char**) { return pending("autoconfig_wan_down"); }
