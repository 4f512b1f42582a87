// The IPv6 hooks: dhcp6c reports addresses and prefixes it obtained or lost
// (dhcp6c_up, dhcp6c_down), the WAN address from stateless
// autoconfiguration comes and goes (autoconfig_wan_up, autoconfig_wan_down),
// and pppd's IPv6 link hooks start and stop the DHCPv6 client on a PPP link
// (ipv6-up, ipv6-down).
//
// The arguments come from a DHCPv6 server or a PPP peer and go into ifconfig
// and echo commands and daemon files: each is checked for its place before
// anything is done.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/refuse.h"
#include "rc/hooks/hooks.h"
#include "rc/ipv6/ipv6.h"
#include "rc/lan/lan.h"

namespace {

constexpr char kClientLeases[] = "/tmp/client6.leases1";

enum Kind { kIfname, kAddress, kLength };

struct Arg {
  int index;
  Kind kind;
  const char* what;
};

// Each argument checked for its place; false (refused) at the first that
// fails.
template <std::size_t N>
bool args_or_refuse(const char* op, char** argv, const Arg (&args)[N]) {
  for (const Arg& a : args) {
    const char* v = argv[a.index] ? argv[a.index] : "";
    bool ok = a.kind == kIfname ? valid_ifname(v) : a.kind == kAddress ? valid_ipv6(v) : valid_prefix_length(v);
    if (!ok) return refuse(op, a.what, v);
  }
  return true;
}

// A delegated prefix shorter than /64 numbers the LAN as a /64.
const char* lan_length(const char* len) { return std::atoi(len) > 63 ? len : "64"; }

void run(const std::string& command) { sys::system(command.c_str()); }

}  // namespace

int dhcp6c_up_main(int argc, char** argv) {
  const char* op = "dhcp6c_up";
  if (tarnNvramConfig_match("dhcp6c_readylogo", "1") && tarnNvramConfig_match("dhcp6c_iana_only", "1")) {
    if (argc < 4) return -1;
    constexpr Arg kArgs[] = {{1, kIfname, "interface"}, {2, kAddress, "address"}, {3, kLength, "length"}};
    if (!args_or_refuse(op, argv, kArgs)) return -1;
    std::string command = strf("ifconfig %s add %s/%s", argv[1], argv[2], argv[3]);
    std::printf("command = '%s'\n", command.c_str());
    run(command);
    return 0;
  }
  if (ipv6_type_is_autoconfig()) {
    if (argc < 4) return -1;
    constexpr Arg kArgs[] = {{1, kIfname, "interface"}, {2, kAddress, "LAN prefix"}, {3, kLength, "LAN length"}};
    if (!args_or_refuse(op, argv, kArgs)) return -1;
    if (apply_ipv6_prefix("autoconfig", argv[1], nullptr, nullptr, argv[2], lan_length(argv[3])) != 0) return -1;
  } else {
    if (argc < 6) return -1;
    constexpr Arg kArgs[] = {{1, kIfname, "interface"},
                             {2, kAddress, "address"},
                             {3, kLength, "length"},
                             {4, kAddress, "LAN prefix"},
                             {5, kLength, "LAN length"}};
    if (!args_or_refuse(op, argv, kArgs)) return -1;
    if (tarnNvramConfig_match("ipv6_wan_ipaddr", argv[2]) && tarnNvramConfig_match("ipv6_wan_length", argv[3])) {
      // A renewal of the same WAN address.
      std::string lan_addr = tarnNvramConfig_get("ipv6_lan_ipaddr");
      std::string lan_len = tarnNvramConfig_get("ipv6_lan_length");
      track_lan_prefix_change(lan_addr.c_str(), lan_len.c_str());
    } else if (apply_ipv6_prefix("dhcp", argv[1], argv[2], argv[3], argv[4], lan_length(argv[5])) != 0) {
      return -1;
    }
  }
  run("killall -SIGUSR1 rtsol");
  return 0;
}

int dhcp6c_down_main(int argc, char** argv) {
  if (argc < 2) return -1;
  constexpr Arg kArgs[] = {{1, kIfname, "interface"}};
  if (!args_or_refuse("dhcp6c_down", argv, kArgs)) return -1;
  if (ipv6_type_is_autoconfig()) {
    remove_old_ipv6_addrs("autoconfig", argv[1]);
  } else if (tarnNvramConfig_match("ipv6_proto", "dhcp") ||
             (tarnNvramConfig_match("ipv6_proto", "auto") && tarnNvramConfig_match("ipv6_proto_auto", "dhcp"))) {
    remove_old_ipv6_addrs("dhcp", argv[1]);
  }
  run("killall -9 radvd");
  run("killall dhcp6s");
  sys::sleep(1);
  start_dhcp6s();
  start_radvd();
  return 0;
}

int autoconfig_wan_up_main(int argc, char** argv) {
  if (argc <= 3) return 0;
  constexpr Arg kArgs[] = {{1, kIfname, "interface"}, {2, kAddress, "address"}, {3, kLength, "length"}};
  if (!args_or_refuse("autoconfig_wan_up", argv, kArgs)) return -1;
  return apply_ipv6_prefix("autoconfig_wan", argv[1], argv[2], argv[3], nullptr, nullptr);
}

int autoconfig_wan_down_main(int argc, char** argv) {
  if (argc <= 1) return 0;
  constexpr Arg kArgs[] = {{1, kIfname, "interface"}};
  if (!args_or_refuse("autoconfig_wan_down", argv, kArgs)) return -1;
  remove_old_ipv6_addrs("autoconfig_wan", argv[1]);
  return 0;
}

int ipv6_up_main(int argc, char** argv) {
  const char* op = "ipv6-up";
  const char* ifname = argc > 1 ? argv[1] : nullptr;
  const char* tty = argc > 2 ? argv[2] : nullptr;
  // The interface is probed and handed to the client; the second argument is
  // only shown, inside single quotes.
  if (!ifname || !valid_ifname(ifname)) {
    refuse(op, "interface", ifname ? ifname : "");
    return -1;
  }
  if (tty && *tty && !shell_safe_word(tty)) {
    refuse(op, "argument", tty);
    return -1;
  }
  run(strf("echo 'ipv6up-main argv[1]=%s, argv[2]=%s' > /dev/console", ifname, tty ? tty : "(null)"));
  tarnNvramConfig_set("ipv6_proto_pppoe", "autoconfig");
  if (is_single_session_pppoe()) ipv6_drop_all_packet(0);
  int mode = ipv6_pppoe_mode(ifname);
  if (mode == 0) {
    start_dhcp6c(ifname);
  } else if (mode == 1) {
    start_dhcp6c_iapd(ifname);
  }
  return 0;
}

int ipv6_down_main(int, char**) {
  run("echo 'ipv6down-main' > /dev/console");
  run("killall dhcp6c");
  unlink(kClientLeases);
  run("killall IPv6-relay");
  run("killall rtsol");
  return 0;
}
