/*
 * Checks start_wan, stop_wan and the second-WAN up and down calls against FakePlatform, which
 * records each nvram write, call, eval, shell command and log line in its journal. SetUp gives
 * every test the same start: the /tmp hook paths removed, an empty resolv.conf, the
 * traffic-control once flag reset and a DHCP configuration on eth0. Tests compare the printed
 * stdout, the symlinks left in /tmp, and the journal, either whole, as an ordered subsequence
 * (has_in_order) or by absence (has_none). Loops over case tables call SetUp again by hand so each
 * case starts from that baseline.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/wan/wan.h"
#include "tests/support/capture.h"
#include "tests/support/journal.h"

namespace {

// readlink does not terminate the buffer, so the string is built from the returned length n. A
// path that is missing or is not a link gives an empty string.
std::string link_target(const char* path) {
  char buf[PATH_MAX];
  ssize_t n = readlink(path, buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

class WanStartTest : public testing::Test {
 protected:
  void SetUp() override {
    // Clears what an earlier test's start left behind, so the link and absence checks see only
    // this test's work.
    std::system("rm -rf /tmp/ppp /tmp/udhcpc /tmp/pppoecd2");
    std::fclose(std::fopen("/tmp/resolv.conf", "w"));  // as the DNS relay's start leaves it
    // Without this reset, an earlier test that spent the once-per-run traffic-control flag would
    // change what start_wan does here.
    reset_tc_once_flag();
    fake.journal.clear();
    fake.nvram = {{"wan_ifname", "eth0"},        {"lan_ifname", "br0"},        {"wan_proto", "dhcp"},
                  {"wan_hwaddr_sel", "0"},       {"et1macaddr", "00:11:22:33:44:56"}, {"sku_lang", "English"},
                  {"wan_ipaddr", "198.51.100.2"}, {"wan_netmask", "255.255.255.0"}};
  }
  // Returns only what start_wan printed to stdout; the journal is read from fake afterwards.
  std::string start() {
    return capture_stdout([] { start_wan(); });
  }
  FakePlatform fake;
};

TEST_F(WanStartTest, DhcpMakesTheHookLinksAndStartsTheClient) {
  fake.nvram["system_name"] = "home-gw";
  // With system_name set, the client launch at the end of the journal carries -H home-gw.
  EXPECT_EQ(start(), "Start DHCP client daemon\n");
  EXPECT_EQ(link_target("/tmp/udhcpc"), "/sbin/tarn_service");
  EXPECT_EQ(link_target("/tmp/ppp/ip-up"), "/sbin/tarn_service");
  EXPECT_EQ(link_target("/tmp/ppp/ip-down"), "/sbin/tarn_service");
  // The peers directory is made only for the Japanese profile; the JP test below checks it and its
  // mode.
  EXPECT_NE(access("/tmp/ppp/peers", F_OK), 0);
  // With wan_hwaddr_sel 0 the MAC comes from et1macaddr, and the region comes from sku_lang. The
  // addresses are zeroed before the interface is raised with no address and the client is
  // launched.
  std::vector<std::string> expected = {
      "nvram set second_wan_status=0",
      "nvram set first_wan_status=0",
      "call nfApi_natSetRegion English",
      "call set_eth_mac eth0 00:11:22:33:44:56",
      "nvram set wan_hwaddr=00:11:22:33:44:56",
      "nvram set wan_ipaddr=0.0.0.0",
      "nvram set wan_netmask=0.0.0.0",
      "nvram set wan_gateway=0.0.0.0",
      "nvram set wan_dns=0.0.0.0",
      "nvram set wan_ipaddr_old=0.0.0.0",
      "call ifconfig eth0 0x1343 (null) (null)",
      "eval bg udhcpc -i eth0 -p /var/run/udhcpc0.pid -s /tmp/udhcpc -H home-gw",
  };
  // Exact equality, so any extra, missing or reordered entry fails.
  EXPECT_EQ(fake.journal, expected);
}

// With wan_hwaddr_sel 1 the MAC comes from wan_hwaddr2. With ipv6ready set, the interface is taken
// down before the client starts. With no system_name there is no -H.
TEST_F(WanStartTest, DhcpWithoutAHostNameEndsAfterTheScript) {
  fake.nvram["wan_hwaddr_sel"] = "1";
  fake.nvram["wan_hwaddr2"] = "02:00:00:00:00:09";
  fake.nvram["ipv6ready"] = "1";
  start();
  EXPECT_TRUE(has_in_order(fake.journal, {"call set_eth_mac eth0 02:00:00:00:00:09",
                                          "eval console ifconfig eth0 down",
                                          "eval bg udhcpc -i eth0 -p /var/run/udhcpc0.pid -s /tmp/udhcpc"}));
  // Checks the last client launch, so a later launch that carried -H would fail the test.
  EXPECT_EQ(fake.lines("eval bg udhcpc").back(), "eval bg udhcpc -i eth0 -p /var/run/udhcpc0.pid -s /tmp/udhcpc");
}

// Unlike DHCP, static keeps wan_ipaddr and sets static_if_status to 0 and then to 1 around
// applying the address, the gateway route and the connected log.
TEST_F(WanStartTest, StaticAppliesTheAddressAndRunsWanUp) {
  fake.nvram["wan_proto"] = "static";
  fake.nvram["wan_gateway"] = "198.51.100.1";
  start();
  EXPECT_EQ(fake.nvram["wan_ipaddr"], "198.51.100.2");
  EXPECT_EQ(fake.nvram["static_if_status"], "1");
  EXPECT_TRUE(has_in_order(fake.journal, {"nvram set static_if_status=0",
                                          "call ifconfig eth0 0x1343 198.51.100.2 255.255.255.0",
                                          "shell route add default gw 198.51.100.1",
                                          "log 0x80003 [Internet connected] IP address: 198.51.100.2,",
                                          "nvram set static_if_status=1"}));
}

// In station and AP modes nothing is journaled. Both repeater modes raise eth0 and bridge it into
// br0. Only the wla case, with lan_hwaddr 00:11:22:33:44:55, also sets br0's MAC.
TEST_F(WanStartTest, ModesWithoutAWan) {
  struct Case {
    std::map<std::string, std::string> keys;
    std::vector<std::string> journal;
  } cases[] = {
      {{{"enable_sta_mode", "1"}, {"wan_proto", "pppoe"}}, {}},
      {{{"enable_ap_mode", "1"}}, {}},
      {{{"wlg_repeater", "1"}, {"lan_hwaddr", "00:00:00:00:00:00"}},
       {"eval console ifconfig eth0 up", "eval console brctl addif br0 eth0"}},
      {{{"wla_repeater", "1"}, {"lan_hwaddr", "00:11:22:33:44:55"}},
       {"eval console ifconfig eth0 up", "eval console brctl addif br0 eth0", "call set_eth_mac br0 00:11:22:33:44:55"}},
  };
  for (const Case& c : cases) {
    SetUp();
    for (const auto& [k, v] : c.keys) fake.nvram[k] = v;
    // Cleared after the keys are set, so the compared journal holds only what start_wan records.
    fake.journal.clear();
    start();
    EXPECT_EQ(fake.journal, c.journal);
    // None of these modes creates the DHCP hook link.
    EXPECT_NE(access("/tmp/udhcpc", F_OK), 0);
  }
}

// The client and the listen port 5050 appear in every case. The monitor runs for bpa_dod 0 or 1,
// and for dod 2 only when run_test is 1. It does not run for dod 2 with run_test 0, nor for dod 3
// with run_test 1.
TEST_F(WanStartTest, BpaStartsTheClientAndTheMonitorWhenAsked) {
  struct Case {
    const char* dod;
    const char* run_test;
    bool monitor;
  } cases[] = {{"0", "0", true}, {"1", "0", true}, {"2", "1", true}, {"2", "0", false}, {"3", "1", false}};
  for (const Case& c : cases) {
    SetUp();
    fake.nvram["wan_proto"] = "bpa";
    fake.nvram["bpa_dod"] = c.dod;
    fake.nvram["run_test"] = c.run_test;
    fake.journal.clear();
    EXPECT_EQ(start(), "");
    EXPECT_TRUE(has_in_order(fake.journal, {"eval bg udhcpc -i eth0 -p /var/run/udhcpc0.pid -s /tmp/udhcpc",
                                            "call nfApi_setDeviceListenPort 1 5050 1"}));
    // The streamed dod and run_test identify the failing case.
    EXPECT_EQ(fake.lines("eval console bpa_monitor").size(), c.monitor ? 1u : 0u) << c.dod << c.run_test;
  }
}

// sku_name JP selects the Japanese region, links the second PPPoE daemon name and makes
// /tmp/ppp/peers.
TEST_F(WanStartTest, JapaneseProfileRegionAndSecondSessionLinks) {
  fake.nvram["sku_name"] = "JP";
  start();
  EXPECT_FALSE(fake.lines("call nfApi_natSetRegion Japanese").empty());
  EXPECT_EQ(link_target("/tmp/pppoecd2"), "/usr/sbin/pppoecd");
  struct stat st;
  ASSERT_EQ(stat("/tmp/ppp/peers", &st), 0);
  // Masks off the file-type bits, leaving the permission bits.
  EXPECT_EQ(st.st_mode & 0777, 0777u);
}

// Because the fake fork returns as the parent, the child's set-up never runs, so no client launch
// is journaled.
TEST_F(WanStartTest, PptpRunsItsSetUpInAChild) {
  fake.nvram["wan_proto"] = "pptp";
  start();  // the fake fork answers as the parent
  EXPECT_FALSE(fake.lines("fork ").empty());
  EXPECT_TRUE(has_none(fake.journal, "eval bg udhcpc"));
}

// An unknown type prints its name, and the journal ends at the ifconfig that raised the interface.
TEST_F(WanStartTest, UnknownProtocolLeavesTheInterfaceUp) {
  fake.nvram["wan_proto"] = "ipoa";
  EXPECT_EQ(start(), "start_wan: Unknown protocol (ipoa)!\n");
  EXPECT_EQ(fake.journal.back(), "call ifconfig eth0 0x1343 (null) (null)");
}

TEST_F(WanStartTest, StopKillsTheDaemonsInOrderAndClears) {
  start();
  fake.journal.clear();
  stop_wan();
  std::vector<std::string> expected = {
      "eval console killall stats",       "eval console killall ntpclient",   "eval console killall ip-up",
      "eval console killall ip-down",     "eval console killall pppoecd",     "eval console killall -12 udhcpc",
      "eval console killall udhcpc",      "eval console killall bpalogin",    "eval console killall bpa_monitor",
      "eval console killall pppd",        "call wait_for_ppp_to_terminate",   "call ifconfig eth0 0x0 0.0.0.0 (null)",
      "eval console rm -rf /tmp/ppp",
  };
  EXPECT_EQ(fake.journal, expected);
  EXPECT_NE(access("/tmp/udhcpc", F_OK), 0);
  fake.nvram["wan_ifname"] = "";
  fake.journal.clear();
  stop_wan();
  EXPECT_TRUE(has_none(fake.journal, "call ifconfig"));
}

// Up marks the physical side, adds routes for the WAN and LAN interfaces, then restarts NAT. Down
// clears the mark and deletes routes; it disables NAT only when first_wan_status is 0.
TEST_F(WanStartTest, PhysicalSideUpAndDown) {
  second_wan_up("eth0");
  EXPECT_TRUE(has_in_order(fake.journal, {"nvram set second_wan_status=1", "call add_routes eth0",
                                          "call add_routes br0", "call nfApi_natUnhook (null)"}));
  for (const char* first : {"0", "1"}) {
    fake.journal.clear();
    fake.nvram["first_wan_status"] = first;
    second_wan_down("eth0");
    std::vector<std::string> expected = {"nvram set second_wan_status=0", "call del_routes eth0"};
    if (std::string(first) == "0") expected.push_back("call nfApi_natDisable");
    EXPECT_EQ(fake.journal, expected);
  }
}

}  // namespace
