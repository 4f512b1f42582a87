/*
 * Tests that drive udhcpc_main the way the DHCP client would, with lease values in the process
 * environment, and read the effects back from a FakePlatform: its nvram map holds the store, and
 * its journal holds shell commands, calls, store writes and log entries in order. Files under /tmp
 * are real and are reset in SetUp, which also seeds the interface keys, wan_proto=dhcp and an
 * uptime of 100 seconds. Each test sets variables with lease(), runs events through event(), then
 * checks store keys, file contents, captured stderr or stdout, and journal order with has_in_order
 * or has_none.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/format.h"
#include "rc/hooks/hooks.h"
#include "rc/routes/routes.h"
#include "rc/wan/wan.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/journal.h"

namespace {

// Every variable the hook reads from the environment. setenv changes the whole process, so SetUp
// and TearDown unset each of them and no value carries over into a later test.
const char* const kLeaseVars[] = {"interface", "ip",     "subnet", "router", "dns",     "wins",   "hostname",
                                  "domain",    "serverid", "lease", "rfc3442", "sroute"};

class UdhcpcTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kLeaseVars) unsetenv(v);
    // Files the hook writes, or reads on a later event, are removed so read_file sees only what
    // this test produced.
    for (const char* f : {"/tmp/resolv.conf", "/tmp/udhcpc0.expires", "/tmp/ppp/dhcpIp", "/tmp/udhcpc.routes",
                          "/tmp/udhcpc.routes2", "/tmp/delDhcpOptionRoute"}) {
      unlink(f);
    }
    // bound_physical_side skips writing /tmp/ppp/dhcpIp when fopen fails, so the directory must
    // exist for the dhcpIp checks to mean anything.
    mkdir("/tmp/ppp", 0777);
    write_file("/tmp/resolv.conf", "");  // as the DNS relay's start leaves it
    reset_option_routes();
    reset_tc_once_flag();
    // write_lease_expiry writes uptime plus lease: a 3600-second lease gives "3700", and
    // deconfig's lease of 0 gives "100".
    fake.uptime_seconds = 100;
    fake.nvram["wan_ifname"] = "eth0";
    fake.nvram["lan_ifname"] = "br0";
    fake.nvram["wan_proto"] = "dhcp";
  }
  void TearDown() override {
    for (const char* v : kLeaseVars) unsetenv(v);
  }

  // setenv with overwrite 1 replaces only the named variables. Variables from an earlier call in
  // the same test stay set, and loops either rely on that or overwrite them.
  void lease(std::map<std::string, std::string> vars) {
    for (const auto& [k, v] : vars) setenv(k.c_str(), v.c_str(), 1);
  }

  // With a null arg, argv holds only the program name, so udhcpc_main sees argc 1 and returns 22.
  // run_handler puts the hook's stdout in out, which the physical-side test compares with its
  // printf lines.
  int event(const char* arg) {
    std::vector<std::string> args = {"/tmp/udhcpc"};
    if (arg) args.push_back(arg);
    return run_handler(udhcpc_main, std::move(args), &out);
  }

  FakePlatform fake;
  std::string out;
};

// udhcpc_main tests strstr for deconfig, then bound, then renew. "rebound" contains "bound" and
// acts, while "nak" and "leasefail" match none, return 22 and leave the journal empty.
TEST_F(UdhcpcTest, EventIsChosenBySubstringDeconfigFirst) {
  struct Case {
    const char* arg;
    int status;
    bool acted;
  } cases[] = {
      {nullptr, 22, false}, {"nak", 22, false},  {"leasefail", 22, false}, {"bound", 0, true},
      {"renew", 0, true},   {"rebound", 0, true}, {"deconfig", 0, true},
  };
  for (const Case& c : cases) {
    fake.journal.clear();
    lease({{"interface", "eth0"}, {"ip", "192.0.2.10"}, {"router", "192.0.2.1"}});
    EXPECT_EQ(event(c.arg), c.status) << (c.arg ? c.arg : "(none)");
    EXPECT_EQ(!fake.journal.empty(), c.acted) << (c.arg ? c.arg : "(none)");
  }
}

// env_trimmed drops the trailing space on ip, subnet and router. wan_dns is set twice: first the
// whole list, then the first three servers, each followed by a space. The expiry is 100 + 3600 =
// 3700.
TEST_F(UdhcpcTest, BoundStoresTheLeaseAndRunsWanUp) {
  lease({{"interface", "eth0"}, {"ip", "192.0.2.10 "}, {"subnet", "255.255.255.0 "}, {"router", "192.0.2.1 "},
         {"dns", "192.0.2.53 192.0.2.54 192.0.2.55 192.0.2.56"}, {"wins", "192.0.2.7"}, {"hostname", "gw1"},
         {"domain", "example.net"}, {"serverid", "192.0.2.2"}, {"lease", "3600"}});
  EXPECT_EQ(event("bound"), 0);
  EXPECT_EQ(fake.nvram["wan_ipaddr"], "192.0.2.10");
  EXPECT_EQ(fake.nvram["dhcp_offer_ip"], "192.0.2.10");
  EXPECT_EQ(fake.nvram["wan_netmask"], "255.255.255.0");
  EXPECT_EQ(fake.nvram["wan_gateway"], "192.0.2.1");
  EXPECT_EQ(fake.nvram["wan_dns"], "192.0.2.53 192.0.2.54 192.0.2.55 ");
  EXPECT_EQ(fake.nvram["wan_wins"], "192.0.2.7");
  EXPECT_EQ(fake.nvram["wan_domain"], "example.net");
  EXPECT_EQ(fake.nvram["dhcp_serv_ip"], "192.0.2.2");
  EXPECT_EQ(fake.nvram["wan_lease"], "3600");
  EXPECT_EQ(read_file("/tmp/udhcpc0.expires"), "3700");
  EXPECT_TRUE(has_in_order(fake.journal, {
                                             "nvram set wan_dns=192.0.2.53 192.0.2.54 192.0.2.55 192.0.2.56",
                                             "nvram set wan_dns=192.0.2.53 192.0.2.54 192.0.2.55 ",
                                             "sethostname gw1",
                                             "call ifconfig eth0 0x1343 192.0.2.10 255.255.255.0",
                                             "call nfApi_feature_set 0x6",
                                             "shell route add -host 192.0.2.1 dev eth0",
                                             "shell route add default gw 192.0.2.1",
                                             "log 0x80003 [Internet connected] IP address: 192.0.2.10,",
                                         }));
}

// The C library's address parsers stop at white space, so an address with
// white space at its end is taken as the address without it, in every mode.
TEST_F(UdhcpcTest, AnAddressWithWhiteSpaceAtItsEndIsTakenWithoutIt) {
  // Each case overrides one variable of an otherwise valid lease. err must stay empty, so trailing
  // tabs, newlines or spaces must be stripped without causing a refusal.
  struct Case {
    const char* proto;
    const char* var;
    const char* value;
    const char* key;
  } cases[] = {
      {"dhcp", "ip", "192.0.2.10  ", "wan_ipaddr"},
      {"dhcp", "subnet", "255.255.255.0\t", "wan_netmask"},
      {"dhcp", "router", "10.0.0.1 \n", "wan_gateway"},
      {"dhcp", "wins", "192.0.2.7 ", "wan_wins"},
      {"dhcp", "serverid", "192.0.2.2\n", "dhcp_serv_ip"},
      {"pptp", "subnet", "255.255.255.0 ", "pptp_user_netmask"},
      {"pppoe", "subnet", "255.255.255.0 ", "pppoe_localnetmask"},
      {"l2tp", "subnet", "255.255.255.0\t", "l2tp_user_netmask"},
      {"pptp", "router", "10.0.0.1\t", "pptp_gateway"},
  };
  for (const Case& c : cases) {
    fake.journal.clear();
    write_file("/tmp/resolv.conf", "");
    fake.nvram["wan_proto"] = c.proto;
    fake.nvram["pptp_serv_ip"] = "10.0.0.9";
    fake.nvram["l2tp_serv_ip"] = "10.0.0.9";
    lease({{"interface", "eth0"}, {"ip", "10.0.0.2"}, {"subnet", "255.255.255.0"}, {"router", "10.0.0.1"},
           {"dns", "10.0.0.53"}, {"wins", "192.0.2.7"}, {"serverid", "192.0.2.2"}});
    setenv(c.var, c.value, 1);
    std::string err = capture_stderr([&] { EXPECT_EQ(event("bound"), 0); });
    std::string expected = c.value;
    // The expected stored value is the case's value with trailing spaces, tabs and newlines
    // removed.
    expected.erase(expected.find_last_not_of(" \t\n") + 1);
    EXPECT_EQ(fake.nvram[c.key], expected) << c.proto << " " << c.var;
    EXPECT_EQ(err, "") << c.proto << " " << c.var;
    if (std::string(c.proto) != "dhcp") {
      // The mask is applied: the interface gets it, the PPP side reads it, and
      // the server and DNS server inside the subnet get no host route.
      EXPECT_FALSE(fake.lines("call ifconfig eth0 0x1343 10.0.0.2 255.255.255.0").empty()) << c.proto;
      EXPECT_EQ(read_file("/tmp/ppp/dhcpIp"),
                "user_ip_addr 10.0.0.2\ngateway_addr 10.0.0.1\nnetmask_addr 255.255.255.0\n")
          << c.proto;
      EXPECT_TRUE(has_none(fake.journal, "shell route add -host")) << c.proto << " " << c.var;
    }
  }
}

// The first three servers, each followed by a space, out of the first 63
// characters: an address the cut runs through is left out whole.
TEST_F(UdhcpcTest, TheServerListKeepsThreeWholeAddresses) {
  struct Case {
    std::string dns;
    const char* wan_dns;
  } cases[] = {
      {"192.0.2.53", "192.0.2.53 "},
      {"192.0.2.53 192.0.2.54 192.0.2.55 192.0.2.56", "192.0.2.53 192.0.2.54 192.0.2.55 "},
      {"192.168.100.101 192.168.100.102" + std::string(19, ' ') + "192.168.100.103",
       "192.168.100.101 192.168.100.102 "},
      {"192.168.100.101 192.168.100.102" + std::string(17, ' ') + "192.168.100.103",
       "192.168.100.101 192.168.100.102 192.168.100.103 "},
  };
  // wan_dns is not cleared between cases; each bound overwrites it.
  for (const Case& c : cases) {
    lease({{"interface", "eth0"}, {"ip", "192.0.2.10"}, {"router", "192.0.2.1"}, {"dns", c.dns}});
    EXPECT_EQ(event("bound"), 0);
    EXPECT_EQ(fake.nvram["wan_dns"], c.wan_dns) << c.dns;
  }
}

// The kernel takes any host name; one that could break a command or a line
// is refused.
TEST_F(UdhcpcTest, HostNamesGivenToTheKernel) {
  // valid_hostname allows at most 63 characters drawn from letters, digits, '-', '.' and '_'. So
  // 63 'h' pass and 64 fail, and a space, ';' or tab fails the character check.
  struct Case {
    std::string hostname;
    bool taken;
  } cases[] = {
      {"gw1", true},
      {"my_router", true},
      {"host-1.example", true},
      {std::string(63, 'h'), true},
      {std::string(64, 'h'), false},
      {"my router", false},
      {"gw;reboot", false},
      {"gw\tx", false},
  };
  for (const Case& c : cases) {
    fake.journal.clear();
    lease({{"interface", "eth0"}, {"ip", "192.0.2.10"}, {"hostname", c.hostname}});
    std::string err = capture_stderr([&] { EXPECT_EQ(event("bound"), 0); });
    EXPECT_EQ(fake.lines("sethostname " + c.hostname).size(), c.taken ? 1u : 0u) << c.hostname;
    // The refusal line must appear exactly when sethostname was not called.
    EXPECT_EQ(err.find("udhcpc: refused hostname") == std::string::npos, c.taken) << c.hostname << ": " << err;
  }
}

TEST_F(UdhcpcTest, BoundWithoutAnAddressKeepsTheOldOne) {
  fake.nvram["wan_ipaddr"] = "198.51.100.9";
  lease({{"interface", "eth0"}, {"dns", "192.0.2.53"}});
  std::string err = capture_stderr([&] { EXPECT_EQ(event("renew"), 0); });
  EXPECT_EQ(err, "wan_up: refused wan_gateway \"\"\n");  // the lease named no router
  EXPECT_EQ(fake.nvram["dhcp_offer_ip"], "0.0.0.0");
  EXPECT_EQ(fake.nvram["wan_ipaddr"], "198.51.100.9");
  EXPECT_EQ(fake.nvram["wan_dns"], "192.0.2.53 ");
  EXPECT_EQ(fake.nvram["wan_domain"], "");
}

// load_option_file reads only when the length is a decimal above 5 and the file holds that many
// bytes. "8" matches the 8-byte file, "5" stops at the n <= 5 test, "20" fails the read count, and
// "x8" is refused as not decimal.
TEST_F(UdhcpcTest, OptionRoutesAreInstalledAfterWanUpOnlyWhenComplete) {
  write_file("/tmp/udhcpc.routes", std::string("\x18\x0a\x00\x00\xc0\xa8\x01\x01", 8));
  struct Case {
    const char* length;
    bool installed;
  } cases[] = {{"8", true}, {"5", false}, {"20", false}, {"x8", false}};
  for (const Case& c : cases) {
    fake.journal.clear();
    reset_option_routes();
    unlink("/tmp/delDhcpOptionRoute");
    lease({{"interface", "eth0"}, {"ip", "192.0.2.10"}, {"rfc3442", c.length}});
    // Stderr is captured to keep the "x8" refusal out of the test output.
    testing::internal::CaptureStderr();
    EXPECT_EQ(event("bound"), 0);
    testing::internal::GetCapturedStderr();
    const std::string add = "shell route add -net 10.0.0.0 netmask 255.255.255.0 gw 192.168.1.1";
    if (c.installed) {
      // bound_plain calls wan_up before add_table_routes, so the connected log line comes before
      // the route.
      EXPECT_TRUE(has_in_order(fake.journal, {"log 0x80003 [Internet connected] IP address: 192.0.2.10,", add}));
    } else {
      EXPECT_TRUE(has_none(fake.journal, "shell route add -net")) << c.length;
    }
  }
}

// Runs for dhcp and static. Both clear the address with a null mask, printed "(null)", write an
// expiry of 0 + 100, and apply every kDeconfigResets entry. Only the non-static protocol resets
// wan_ipaddr and the other WAN keys to 0.0.0.0.
TEST_F(UdhcpcTest, DeconfigClearsTheAddressAndRunsWanDown) {
  for (const char* proto : {"dhcp", "static"}) {
    fake.journal.clear();
    fake.nvram["wan_proto"] = proto;
    fake.nvram["wan_ipaddr"] = "192.0.2.10";
    fake.nvram["wan_gateway"] = "192.0.2.1";
    lease({{"interface", "eth0"}});
    EXPECT_EQ(event("deconfig"), 0);
    EXPECT_TRUE(has_in_order(fake.journal, {"call ifconfig eth0 0x1343 0.0.0.0 (null)",
                                            "call route_del eth0 0 0.0.0.0 192.0.2.1 0.0.0.0",
                                            "log 0x80004 [Internet disconnected]", "nvram set pptp_user_ip=...",
                                            "nvram set l2tp_gateway_ip="}));
    EXPECT_EQ(read_file("/tmp/udhcpc0.expires"), "100");
    EXPECT_EQ(fake.nvram["wan_ipaddr"], std::string(proto) == "static" ? "192.0.2.10" : "0.0.0.0") << proto;
    EXPECT_EQ(fake.nvram["pppoe_localnetmask"], "...");
    EXPECT_EQ(fake.nvram["pppoe_localgateway"], "");
  }
}

// Under pptp, deconfig is expected to take the second-WAN-down branch, which returns before any
// key reset. pptp_user_ip keeps its value and no log entry is written.
TEST_F(UdhcpcTest, DeconfigUnderAPppTypeTakesOnlyThePhysicalSideDown) {
  fake.nvram["wan_proto"] = "pptp";
  fake.nvram["first_wan_status"] = "0";
  fake.nvram["pptp_user_ip"] = "10.0.0.2";
  lease({{"interface", "eth0"}});
  EXPECT_EQ(event("deconfig"), 0);
  EXPECT_TRUE(has_in_order(fake.journal, {"nvram set second_wan_status=0", "call del_routes eth0", "call nfApi_natDisable"}));
  EXPECT_EQ(fake.nvram["pptp_user_ip"], "10.0.0.2");
  EXPECT_TRUE(has_none(fake.journal, "log "));
}

// br0 equals lan_ifname, so bound_bridge runs and ip loses its trailing space. With ap_dyn_dns
// set, the dns list goes to apmode_dns1, and its two servers, separated by two spaces, become two
// nameserver lines.
TEST_F(UdhcpcTest, BridgeModeConfiguresTheLanBridge) {
  fake.nvram["enable_ap_mode"] = "1";
  fake.nvram["ap_dyn_dns"] = "1";
  lease({{"interface", "br0"}, {"ip", "192.168.0.20 "}, {"subnet", "255.255.255.0"}, {"router", "192.168.0.1"},
         {"dns", "192.168.0.1  9.9.9.9"}});
  EXPECT_EQ(event("bound"), 0);
  EXPECT_EQ(fake.nvram["lan_ipaddr"], "192.168.0.20");
  EXPECT_EQ(fake.nvram["apmode_gateway"], "192.168.0.1");
  EXPECT_EQ(read_file("/tmp/resolv.conf"), "nameserver 192.168.0.1\nnameserver 9.9.9.9\n");
  EXPECT_TRUE(has_in_order(fake.journal, {"shell killall zeroconf 2>/dev/null", "sleep 1",
                                          "call ifconfig br0 0x1343 192.168.0.20 255.255.255.0",
                                          "shell killall -SIGUSR2 autoipd 2>/dev/null",
                                          "call route_add br0 0 0.0.0.0 192.168.0.1 0.0.0.0",
                                          "shell killall -9 timesync",
                                          "log 0x80003 [Internet connected] IP address: 192.168.0.20,"}));

  // Another interface: only the address clearing and the expiry file.
  fake.journal.clear();
  // eth1 is not lan_ifname. Deconfig clears the address and writes the expiry before that check,
  // then stops there, and bound_bridge returns 0 before touching anything.
  lease({{"interface", "eth1"}});
  EXPECT_EQ(event("deconfig"), 0);
  EXPECT_EQ(fake.text(), "call ifconfig eth1 0x1343 0.0.0.0 (null)\n");
  EXPECT_EQ(read_file("/tmp/udhcpc0.expires"), "100");
  fake.journal.clear();
  EXPECT_EQ(event("bound"), 0);
  EXPECT_TRUE(fake.journal.empty());
}

// A directory at the resolver path makes fopen with "w+" fail with EISDIR, which bound_bridge
// returns before its log line. renew still returns 0 because udhcpc_main drops udhcpc_bound's
// result there. The rmdir at the end lets later tests create the file again.
TEST_F(UdhcpcTest, BridgeBoundReportsAnUnwritableResolverButRenewStillSucceeds) {
  fake.nvram["enable_sta_mode"] = "1";
  unlink("/tmp/resolv.conf");
  mkdir("/tmp/resolv.conf", 0755);  // cannot be opened as a file
  lease({{"interface", "br0"}, {"ip", "192.168.0.20"}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(event("bound"), EISDIR);
  EXPECT_EQ(event("renew"), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("/tmp/resolv.conf"), std::string::npos);
  EXPECT_TRUE(has_none(fake.journal, "log "));
  rmdir("/tmp/resolv.conf");
}

// The per-type keys and message tag the physical side is expected to use, matching kPhysicalSides.
struct SideCase {
  const char* proto;
  const char* gateway_key;
  const char* dns_key;
  const char* user_key;
  const char* enabled_key;
  const char* tag;
};

TEST_F(UdhcpcTest, PhysicalSideUnderEachPppType) {
  const SideCase cases[] = {
      {"pptp", "pptp_gateway", "pptp_dhcp_dns", "pptp_user_ip", "pptp_dhcp_enabled", "PPTP"},
      {"pppoe", "pppoe_localgateway", "pppoe_dhcp_dns", "pppoe_user_ip", "pppoe_dhcp_enabled", "PPPoE"},
      {"l2tp", "l2tp_gateway_ip", "l2tp_dhcp_dns", "l2tp_user_ip", "l2tp_dhcp_enabled", "L2TP"},
  };
  for (const SideCase& c : cases) {
    fake.journal.clear();
    fake.nvram["wan_proto"] = c.proto;
    fake.nvram["pptp_serv_ip"] = "203.0.113.5";
    fake.nvram["l2tp_serv_ip"] = "203.0.113.5";
    lease({{"interface", "eth0"}, {"ip", "10.0.0.2 "}, {"subnet", "255.255.255.0"}, {"router", "10.0.0.1 "},
           {"dns", "10.0.0.53 198.51.100.53"}});
    EXPECT_EQ(event("bound"), 0) << c.proto;
    EXPECT_EQ(out, strf("[%s] gateway from dhcp: (10.0.0.1)\n[%s] nameserver from dhcp: 10.0.0.53 198.51.100.53\n"
                        "Wins: Got IP of WAN by DHCP client.\n",
                        c.tag, c.tag));
    EXPECT_EQ(read_file("/tmp/ppp/dhcpIp"), "user_ip_addr 10.0.0.2\ngateway_addr 10.0.0.1\nnetmask_addr 255.255.255.0\n");
    EXPECT_EQ(fake.nvram[c.gateway_key], "10.0.0.1");
    EXPECT_EQ(fake.nvram[c.dns_key], "10.0.0.53 198.51.100.53");
    EXPECT_EQ(fake.nvram[c.user_key], "10.0.0.2");
    EXPECT_EQ(fake.nvram[c.enabled_key], "1");
    EXPECT_EQ(fake.nvram["wan_gateway"], "10.0.0.1");
    bool pppoe = std::string(c.proto) == "pppoe";
    std::vector<std::string> routes = fake.lines("shell route add -host");
    std::vector<std::string> expected;
    if (!pppoe) expected.push_back("shell route add -host 203.0.113.5 gw 10.0.0.1");
    expected.push_back("shell route add -host 198.51.100.53 gw 10.0.0.1");  // 10.0.0.53 is inside the subnet
    EXPECT_EQ(routes, expected) << c.proto;
    EXPECT_TRUE(has_in_order(fake.journal, {"call ifconfig eth0 0x1343 10.0.0.2 255.255.255.0",
                                            "nvram set second_wan_status=1", "call add_routes eth0"}));
  }
}

TEST_F(UdhcpcTest, PhysicalSideMergesWanDnsWhenTheServerIsAHostName) {
  fake.nvram["wan_proto"] = "l2tp";
  fake.nvram["l2tp_serv_ip"] = "vpn.example.net";
  fake.nvram["wan_dns_sel"] = "1";
  fake.nvram["wan_dns1"] = "198.51.100.1  198.51.100.2";
  write_file("/tmp/resolv.conf", "nameserver 198.51.100.1\n");
  lease({{"interface", "eth0"}, {"ip", "10.0.0.2"}, {"subnet", "255.255.255.0"}, {"router", "10.0.0.1"}});
  EXPECT_EQ(event("bound"), 0);
  EXPECT_EQ(read_file("/tmp/resolv.conf"), "nameserver 198.51.100.1\nnameserver 198.51.100.2\n");

  // A file whose last line has no newline: the added server starts a line of
  // its own instead of running on after that line.
  write_file("/tmp/resolv.conf", "nameserver 198.51.100.1");
  EXPECT_EQ(event("bound"), 0);
  EXPECT_EQ(read_file("/tmp/resolv.conf"), "nameserver 198.51.100.1\nnameserver 198.51.100.2\n");
}

// Values a hostile DHCP server might send, and the places they reach.
TEST_F(UdhcpcTest, HostileLeaseValuesNeverReachACommandAFileOrTheStore) {
  // Each value is put into each variable under dhcp, pptp and AP mode, on top of an otherwise
  // valid lease. Afterwards no journal line, store value or file may contain the injected text. No
  // store value may hold a newline or any of ;$`|&', and none may exceed 255 characters.
  const char* hostile[] = {
      "192.0.2.1;reboot",
      "$(reboot)",
      "`reboot`",
      "192.0.2.1\nnameserver 6.6.6.6",
      "192.0.2.1 | reboot",
      "192.0.2.1 && reboot",
      "'; reboot; '",
      "",
  };
  // 400 characters exceeds every length limit the hook checks: 63 for host names, 253 for domains,
  // 255 for address lists, and 5 or 10 digits for decimals.
  std::string long_value(400, '1');
  const char* modes[] = {"dhcp", "pptp", "ap"};
  for (const char* mode : modes) {
    for (const char* var : {"ip", "subnet", "router", "dns", "wins", "hostname", "domain", "serverid", "lease",
                            "interface", "rfc3442"}) {
      std::vector<std::string> values(std::begin(hostile), std::end(hostile));
      values.push_back(long_value);
      for (const std::string& value : values) {
        fake.journal.clear();
        // The store is cleared and reseeded for each value, so a key written for one value cannot
        // pass as the next value's effect.
        fake.nvram.clear();
        fake.nvram["lan_ifname"] = "br0";
        fake.nvram["wan_ifname"] = "eth0";
        fake.nvram["wan_proto"] = std::string(mode) == "ap" ? "dhcp" : mode;
        if (std::string(mode) == "ap") {
          fake.nvram["enable_ap_mode"] = "1";
          fake.nvram["ap_dyn_dns"] = "1";
        }
        // A host name here sends pptp mode through merge_wan_dns_into_resolver, so the resolver
        // file is also written in that mode.
        fake.nvram["pptp_serv_ip"] = "vpn.example.net";
        write_file("/tmp/resolv.conf", "");
        unlink("/tmp/ppp/dhcpIp");
        std::string iface = std::string(mode) == "ap" ? "br0" : "eth0";
        lease({{"interface", iface}, {"ip", "10.0.0.2"}, {"subnet", "255.255.255.0"}, {"router", "10.0.0.1"},
               {"dns", "10.0.0.53"}});
        setenv(var, value.c_str(), 1);
        testing::internal::CaptureStderr();
        event("bound");
        std::string err = testing::internal::GetCapturedStderr();
        std::string where = std::string(mode) + " " + var + "=" + value.substr(0, 30);
        for (const std::string& line : fake.journal) {
          EXPECT_EQ(line.find("reboot"), std::string::npos) << where << ": " << line;
          EXPECT_EQ(line.find("6.6.6.6"), std::string::npos) << where << ": " << line;
          EXPECT_EQ(line.find(long_value), std::string::npos) << where << ": " << line;
        }
        for (const auto& [k, v] : fake.nvram) {
          EXPECT_EQ(v.find_first_of("\n;$`|&'"), std::string::npos) << where << ": " << k << "=" << v;
          EXPECT_LE(v.size(), 255u) << where << ": " << k;
        }
        for (const char* file : {"/tmp/resolv.conf", "/tmp/ppp/dhcpIp"}) {
          std::string content = read_file(file);
          EXPECT_EQ(content.find("6.6.6.6"), std::string::npos) << where << ": " << file;
          EXPECT_EQ(content.find("reboot"), std::string::npos) << where << ": " << file;
        }
        // An empty domain passes valid_domain and an empty interface is accepted by
        // event_interface, so neither is expected to be refused; neither is an empty rfc3442.
        bool refused_expected = !(value.empty() && std::string(var) == "domain") &&
                                !(value.empty() && std::string(var) == "interface") &&
                                !(std::string(var) == "rfc3442" && value.empty());
        if (refused_expected && std::string(var) != "interface" && std::string(mode) == "ap" &&
            (std::string(var) == "wins" || std::string(var) == "hostname" || std::string(var) == "domain" ||
             std::string(var) == "serverid" || std::string(var) == "lease")) {
          refused_expected = false;  // bridge mode does not read these
        }
        if (refused_expected && std::string(mode) == "pptp" &&
            (std::string(var) == "wins" || std::string(var) == "hostname" || std::string(var) == "serverid")) {
          refused_expected = false;  // the physical side does not read these
        }
        if (refused_expected) {
          EXPECT_NE(err.find("udhcpc: refused "), std::string::npos) << where << ": " << err;
        }
      }
    }
  }
}

}  // namespace
