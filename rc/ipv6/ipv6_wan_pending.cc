// The IPv6 WAN operations the service manager calls: not in this build yet.
#include <cstdio>

#include "rc/ipv6/ipv6.h"

int start_ipv6_wan() {
  std::printf("start_ipv6_wan: not available in this build\n");
  return 0;
}

int reset_ipv6_state() {
  std::printf("reset_ipv6_state: not available in this build\n");
  return 0;
}

int write_dhcp6c_test_files() {
  std::printf("write_dhcp6c_test_files: not available in this build\n");
  return 0;
}

int refresh_lan_link_local() {
  std::printf("refresh_lan_link_local: not available in this build\n");
  return 0;
}
