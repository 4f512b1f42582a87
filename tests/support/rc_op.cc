// rc_op: runs one of the program's operations by its name, with the real
// platform, as the program itself would run it. For the lab and the daemon
// checks only: it reaches operations that no program name reaches yet (the
// DHCP server and OpenVPN starts belong to the service manager's start
// sequence). Installed into the test stage under libexec/rc-test, never onto
// the device.
//
//   rc_op OPERATION        (start_dhcp_server, stop_dhcp_server, start_openvpn)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform_impl.h"
#include "platform/real_platform.h"
#include "rc/lan/lan.h"

namespace {

struct Operation {
  const char* name;
  int (*run)();
};

constexpr Operation kOperations[] = {
    {"start_dhcp_server", start_dhcp_server},
    {"stop_dhcp_server", stop_dhcp_server},
    {"start_openvpn", start_openvpn},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: rc_op OPERATION\n");
    return 2;
  }
  RealPlatform real;
  set_platform(&real);
  if (const char* trace = std::getenv("RC_TRACE"); trace && *trace) {
    real.record(journal_escape(std::string("run rc_op ") + argv[1]));
  }
  for (const Operation& op : kOperations) {
    if (std::strcmp(op.name, argv[1]) == 0) return op.run();
  }
  std::fprintf(stderr, "rc_op: unknown operation %s\n", argv[1]);
  return 2;
}
