// The IPv6 tunnels over the IPv4 WAN (6to4, 6rd): not in this build yet.
#include <cstdio>

#include "platform/platform.h"
#include "rc/ipv6/ipv6.h"

void start_ipv6_tunnels_over_ipv4() {
  if (tarnNvramConfig_match("ipv6_proto", "6to4") ||
      (tarnNvramConfig_match("ipv6_proto", "auto") && tarnNvramConfig_match("ipv6_proto_auto", "6to4"))) {
    std::printf("6to4 tunnel: not available in this build\n");
  }
  if (tarnNvramConfig_match("ipv6rd_auto_mode", "1")) std::printf("6rd tunnel: not available in this build\n");
}
