// A test-only way into the DHCP server's start and stop with the real
// platform, for the check that runs busybox's udhcpd on the files the
// program writes (tests/daemons/udhcpd_test.sh). No program name reaches
// start_dhcp_server yet; this stands in for the service manager's call.
//
//   dhcp_server_harness start|stop
#include <cstdio>
#include <cstring>

#include "platform/real_platform.h"
#include "rc/lan/lan.h"

int main(int argc, char** argv) {
  RealPlatform real;
  set_platform(&real);
  if (argc == 2 && std::strcmp(argv[1], "start") == 0) return start_dhcp_server();
  if (argc == 2 && std::strcmp(argv[1], "stop") == 0) return stop_dhcp_server();
  std::fprintf(stderr, "usage: dhcp_server_harness start|stop\n");
  return 22;
}
