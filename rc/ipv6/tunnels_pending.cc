// The IPv6 tunnels over the IPv4 WAN (6to4, 6rd) and the PPPoE session for
// IPv6: not in this build yet. Each call point says so on standard output.
#include <cstdio>

#include "platform/platform.h"
#include "rc/ipv6/ipv6.h"

namespace {

int pending(const char* what) {
  std::printf("%s: not available in this build\n", what);
  return 0;
}

}  // namespace

void start_ipv6_tunnels_over_ipv4() {
  if (tarnNvramConfig_match("ipv6_proto", "6to4") ||
      (tarnNvramConfig_match("ipv6_proto", "auto") && tarnNvramConfig_match("ipv6_proto_auto", "6to4"))) {
    std::printf("6to4 tunnel: not available in this build\n");
  }
  if (tarnNvramConfig_match("ipv6rd_auto_mode", "1")) std::printf("6rd tunnel: not available in this build\n");
}

int start_6to4_tunnel() { return pending("6to4 tunnel start"); }
int stop_6to4_tunnel() { return pending("6to4 tunnel stop"); }
int start_6rd_tunnel() { return pending("6rd tunnel start"); }
int stop_6rd_tunnel() { return pending("6rd tunnel stop"); }
int start_pppoe_ipv6() { return pending("IPv6 PPPoE"); }
