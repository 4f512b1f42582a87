#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/wan/wan.h"
#include "tests/support/capture.h"
#include "tests/support/journal.h"

namespace {

class WanUpDownTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test then decides which of these inputs exist. The L2TP server file is not in this
    // list; the test that writes it removes it at its end.
    for (const char* f : {"/var/run/ddnsd.pid", "/tmp/tc_cmd", "/tmp/auto_disconn_log", "/tmp/ppp/pptpSrvIp",
                          "/tmp/delDhcpOptionRoute"}) {
      unlink(f);
    }
    // Truncates resolv.conf to empty for the resolver update that wan_up performs.
    std::ofstream("/tmp/resolv.conf", std::ios::trunc);  // as the DNS relay's start leaves it
    mkdir("/var/run", 0755);
    // /tmp/ppp must exist for the tests that write the PPTP or L2TP server files into it.
    mkdir("/tmp/ppp", 0777);
    reset_tc_once_flag();
    fake.journal.clear();
    fake.nvram = {{"wan_proto", "dhcp"},   {"wan_ifname", "eth0"},     {"lan_ifname", "br0"},
                  {"wan_gateway", "192.0.2.1"}, {"wan_ipaddr", "192.0.2.10"}, {"bs_enable", "0"},
                  {"wla_wds_enable", "0"}, {"wlg_wds_enable", "0"}};
  }
  // up() and down() return only stdout, and both default to eth0. The PPP tests pass ppp0 instead.
  std::string up(const char* ifname = "eth0") {
    return capture_stdout([&] { wan_up(ifname); });
  }
  std::string down(const char* ifname = "eth0") {
    return capture_stdout([&] { wan_down(ifname); });
  }
  FakePlatform fake;
};

// The feature call is always the first journal entry of wan_up. Starting from the 0x7 baseline,
// pptp and l2tp lose value 1 (giving 0x6) and nat4lanonly_disable removes 2 (giving 0x5). With
// iqos on as well, 4 is also removed, leaving 0x1.
TEST_F(WanUpDownTest, FastPathFeatureWord) {
  struct Case {
    std::map<std::string, std::string> keys;
    const char* word;
  } cases[] = {
      {{}, "0x7"},
      {{{"tarnnat_ctf_disable", "1"}}, "0x6"},
      {{{"wan_proto", "pptp"}}, "0x6"},
      {{{"wan_proto", "l2tp"}}, "0x6"},
      {{{"wan_proto", "pppoe"}}, "0x7"},
      {{{"wan_proto", "static"}}, "0x7"},
      {{{"bs_enable", "1"}}, "0x6"},
      {{{"traffic_enable", "1"}}, "0x6"},
      {{{"access_control_mode", "1"}}, "0x6"},
      {{{"tarnnat_nat4lanonly_disable", "1"}}, "0x5"},
      {{{"broadstream_iqos_enable", "1"}, {"tarnnat_nat4lanonly_disable", "1"}}, "0x1"},
  };
  for (const Case& c : cases) {
    SetUp();
    for (const auto& [k, v] : c.keys) fake.nvram[k] = v;
    fake.journal.clear();
    up();
    // ASSERT ends the case before journal[0] could index an empty vector.
    ASSERT_FALSE(fake.journal.empty());
    EXPECT_EQ(fake.journal[0], std::string("call nfApi_feature_set ") + c.word);
  }
}

// With pid 4321 in the file, a kill with signal 12 must come after the time-service restart and
// before NAT. The bare unhook entry is start_nat's. DHCP never touches first_wan_status.
TEST_F(WanUpDownTest, UpForDhcpRoutesResolverNatAndTheConnectedLine) {
  std::ofstream("/var/run/ddnsd.pid") << "4321\n";
  fake.nvram["rip_enable"] = "1";
  up();
  EXPECT_TRUE(has_in_order(fake.journal, {
                                             "shell route add -host 192.0.2.1 dev eth0",
                                             "shell route add default gw 192.0.2.1",
                                             "call add_routes eth0",
                                             "call add_routes br0",
                                             "shell killall -9 timesync",
                                             "shell rm -rf /var/run/timesync.pid",
                                             "shell /usr/sbin/timesync /sbin/ntpclient &",
                                             "kill 4321 12",
                                             "call nfApi_natUnhook (null)",
                                             "log 0x80003 [Internet connected] IP address: 192.0.2.10,",
                                             "shell killall -SIGUSR2 check_fw",
                                         }));
  EXPECT_TRUE(has_none(fake.journal, "nvram set first_wan_status"));
}

// The old default route is deleted before the PPP side is marked and the interface route is added.
TEST_F(WanUpDownTest, UpForPppoeReplacesTheDefaultRouteAndMarksThePppSide) {
  fake.nvram["wan_proto"] = "pppoe";
  up("ppp0");
  EXPECT_TRUE(has_in_order(fake.journal, {"shell route delete default", "nvram set first_wan_status=1",
                                          "shell route add default dev ppp0", "call add_routes ppp0"}));
}

// WAN up ends with the tunnels over the new IPv4 address: 6to4 when the IPv6
// type is 6to4, 6rd when its rule comes from DHCP.
TEST_F(WanUpDownTest, UpStartsTheIpv6Tunnels) {
  // The MAC and the 6to4 router give the tunnel steps their inputs. In the first pass ipv6_proto
  // is unset, so neither tunnel starts.
  fake.nvram["wan_hwaddr"] = "00:11:22:33:44:55";
  fake.nvram["ipv6_6to4_router"] = "192.88.99.1";
  fake.nvram["ipv6_6to4_relay"] = "0";
  // Stderr is captured to hold the IPv6 daemons' complaints about missing settings.
  capture_stderr([&] { up(); });  // (radvd and dhcp6s lack settings here)
  EXPECT_TRUE(has_none(fake.journal, "shell ifconfig sit0 up"));
  EXPECT_TRUE(has_none(fake.journal, "call get_6rd_auto_params"));

  fake.nvram["ipv6_proto"] = "6to4";
  fake.journal.clear();
  capture_stderr([&] { up(); });
  EXPECT_TRUE(has_in_order(fake.journal, {"log 0x80003 [Internet connected] IP address: 192.0.2.10,",
                                          "shell ifconfig sit0 up",
                                          "shell route -A inet6 add 2000::/3 gw ::192.88.99.1 dev sit0",
                                          "nvram set ipv6_6to4_tunnel=up"}));

  fake.nvram["ipv6_proto"] = "6rd";
  fake.nvram["ipv6rd_auto_mode"] = "1";
  fake.results["get_6rd_auto_params"] = 0;
  fake.data["get_6rd_auto_params rule"] = "1 0 2001:db8::/32 192.0.2.254";
  fake.journal.clear();
  capture_stderr([&] { up(); });
  EXPECT_TRUE(has_in_order(fake.journal, {"call get_6rd_auto_params", "shell ifconfig sit0 up",
                                          "shell route -A inet6 add 2000::/3 gw ::192.0.2.254 dev sit0",
                                          "nvram set ipv6_6rd_status=1;"}));
}

// A zero address suppresses the log and the check_fw signal. WDS on both bands in modes 1 and 0
// blocks start_nat, so neither NAT entry appears, while RIP is still restarted.
TEST_F(WanUpDownTest, UpWithoutAnAddressOrWithWdsOnBothBands) {
  fake.nvram["wan_ipaddr"] = "0.0.0.0";
  fake.nvram["wla_wds_enable"] = "1";
  fake.nvram["wlg_wds_enable"] = "1";
  fake.nvram["wla_wds_mode"] = "1";
  fake.nvram["wlg_wds_mode"] = "0";
  fake.nvram["rip_enable"] = "1";
  up();
  EXPECT_TRUE(has_none(fake.journal, "log "));
  EXPECT_TRUE(has_none(fake.journal, "shell killall -SIGUSR2 check_fw"));
  EXPECT_TRUE(has_none(fake.journal, "call nfApi_natEnable"));
  EXPECT_TRUE(has_none(fake.journal, "call nfApi_natUnhook"));
  // Passes when either zebra line appears.
  EXPECT_FALSE(fake.lines("eval console killall zebra").empty() && fake.lines("eval console zebra").empty())
      << "RIP is still restarted";
}

TEST_F(WanUpDownTest, JapanesePppoeHooksOnlyItsInterface) {
  fake.nvram["sku_name"] = "JP";
  fake.nvram["wan_proto"] = "pppoe";
  up("ppp0");
  // Japanese PPPoE unhooks and then hooks ppp0 only and does not signal httpd. The same profile
  // with DHCP does signal it.
  EXPECT_TRUE(has_in_order(fake.journal, {"call nfApi_natUnhook ppp0", "call nfApi_natHook ppp0"}));
  EXPECT_TRUE(has_none(fake.journal, "shell killall -SIGWINCH httpd"));
  fake.journal.clear();
  fake.nvram["wan_proto"] = "dhcp";
  up();
  EXPECT_FALSE(fake.lines("shell killall -SIGWINCH httpd").empty());
}

TEST_F(WanUpDownTest, BadDdnsPidFilesSendNoSignal) {
  // No signal is sent in these cases: the empty file fails fgets; "0", "-5" and "abc" parse to
  // nonpositive values; the long number overflows to LONG_MAX, outside the range.
  for (const char* content : {"", "0\n", "-5\n", "abc\n", "99999999999999999999\n"}) {
    std::ofstream("/var/run/ddnsd.pid") << content;
    fake.journal.clear();
    up();
    EXPECT_TRUE(has_none(fake.journal, "kill ")) << content;
  }
}

// The first call finds no script and sleeps 11 times. The spent flag makes the next non-PPP call
// silent even with the script present. PPPoE runs the script on each call, and qos_enable 0 stops
// everything.
TEST_F(WanUpDownTest, TrafficControlRunsOnceForNonPppTypesAndWaitsElevenTimes) {
  fake.nvram["qos_bw_enable"] = "1";
  fake.nvram["qos_enable"] = "1";
  std::string out = capture_stdout([] { start_tc(); });
  EXPECT_EQ(out, "/tmp/tc_cmd is NOT exist!! TC is NOT active!!\n");
  EXPECT_EQ(fake.lines("sleep 1").size(), 11u);
  fake.journal.clear();
  std::ofstream("/tmp/tc_cmd") << "true\n";
  EXPECT_EQ(capture_stdout([] { start_tc(); }), "");  // the once flag is spent
  fake.nvram["wan_proto"] = "pppoe";
  for (int i = 0; i < 2; ++i) EXPECT_EQ(capture_stdout([] { start_tc(); }), "TC is active.\n");
  EXPECT_EQ(fake.lines("eval console /bin/sh /tmp/tc_cmd").size(), 2u);
  fake.nvram["qos_enable"] = "0";
  EXPECT_EQ(capture_stdout([] { start_tc(); }), "");
}

// A stored gateway is an address, taken without white space at its end.
TEST_F(WanUpDownTest, UpRefusesAStoredGatewayThatIsNotAnAddress) {
  struct Case {
    const char* gateway;
    bool refused;
  } cases[] = {{"192.0.2.1; reboot", true}, {"192.0.2.1\nreboot", true}, {"192.0.2.1 ", false},
               {"192.0.2.1\t\n", false}};
  for (const Case& c : cases) {
    SetUp();
    fake.nvram["wan_gateway"] = c.gateway;
    // Refusal messages go to stderr and are matched by the text "refused wan_gateway".
    testing::internal::CaptureStderr();
    up();
    std::string err = testing::internal::GetCapturedStderr();
    // Embedded shell syntax or a newline is refused. Trailing spaces, tabs or a newline are not,
    // and the routes use the trimmed address.
    EXPECT_EQ(err.find("refused wan_gateway") != std::string::npos, c.refused) << c.gateway << ": " << err;
    if (c.refused) {
      EXPECT_TRUE(has_none(fake.journal, "shell route add")) << c.gateway;
    } else {
      EXPECT_TRUE(has_in_order(fake.journal, {"shell route add -host 192.0.2.1 dev eth0",
                                              "shell route add default gw 192.0.2.1"}))
          << c.gateway;
    }
  }
}

TEST_F(WanUpDownTest, DownForDhcpRemovesRoutesLogsAndStopsBeforeNat) {
  // Each line of this file is replayed as a shell command after del_routes and before the log.
  std::ofstream("/tmp/delDhcpOptionRoute") << "route del -net 10.0.0.0 netmask 255.255.255.0\n";
  down();
  EXPECT_TRUE(has_in_order(fake.journal, {"call route_del eth0 0 0.0.0.0 192.0.2.1 0.0.0.0", "call del_routes eth0",
                                          "shell route del -net 10.0.0.0 netmask 255.255.255.0",
                                          "log 0x80004 [Internet disconnected]"}));
  // For DHCP, down stops before any NAT or first_wan_status step.
  EXPECT_TRUE(has_none(fake.journal, "call nfApi_natDisable"));
  EXPECT_TRUE(has_none(fake.journal, "nvram set first_wan_status"));
}

TEST_F(WanUpDownTest, DownAfterTheDailyDisconnectionConsumesTheMarker) {
  std::ofstream("/tmp/auto_disconn_log") << "";
  down();
  // The marker, even empty, selects the 24-hour text and is deleted; the second down logs the
  // plain line.
  EXPECT_FALSE(fake.lines("log 0x80004 [Internet disconnected] 24hr automatic disconnection. ").empty());
  EXPECT_NE(access("/tmp/auto_disconn_log", F_OK), 0);
  fake.journal.clear();
  down();
  EXPECT_FALSE(fake.lines("log 0x80004 [Internet disconnected]").empty());
}

TEST_F(WanUpDownTest, DownForPppTypes) {
  // expected must appear in order; each absent text must not appear at all. In the Japanese case,
  // gui_region Japanese is enough even with sku_name WW.
  struct Case {
    std::map<std::string, std::string> keys;
    std::vector<std::string> expected;
    std::vector<std::string> absent;
  } cases[] = {
      // PPPoE: redial default route; the physical side decides NAT.
      {{{"wan_proto", "pppoe"}, {"second_wan_status", "0"}},
       {"shell route add default dev ppp0", "log 0x80004 [Internet disconnected]", "nvram set first_wan_status=0",
        "call nfApi_natDisable"},
       {}},
      {{{"wan_proto", "pppoe"}, {"second_wan_status", "1"}},
       {"nvram set first_wan_status=0", "call nfApi_natUnhook (null)"},
       {"call nfApi_natDisable"}},
      // Dial on demand keeps the PPP side, resolver and NAT.
      {{{"wan_proto", "pppoe"}, {"pppoe_dod", "1"}},
       {"log 0x80004 [Internet disconnected]"},
       {"nvram set first_wan_status", "call nfApi_natDisable"}},
      // Japanese PPPoE unhooks just this interface.
      {{{"wan_proto", "pppoe"}, {"sku_name", "WW"}, {"gui_region", "Japanese"}},
       {"call nfApi_natUnhook ppp0"},
       {"call nfApi_natDisable"}},
      // PPTP server outside the gateway's subnet keeps its host route.
      {{{"wan_proto", "pptp"}, {"pptp_serv_ip", "203.0.113.5"}, {"pptp_gateway", "10.0.0.1"},
        {"pptp_user_netmask", "255.255.255.0"}, {"second_wan_status", "0"}},
       {"shell route add -host 203.0.113.5 gw 10.0.0.1", "call nfApi_natDisable"},
       {"shell route add default dev ppp0"}},
      // Inside the subnet: nothing in that step.
      {{{"wan_proto", "pptp"}, {"pptp_serv_ip", "10.0.0.9"}, {"pptp_gateway", "10.0.0.1"},
        {"pptp_user_netmask", "255.255.255.0"}},
       {"log 0x80004 [Internet disconnected]"},
       {"shell route add -host", "shell route add default dev ppp0"}},
  };
  for (const Case& c : cases) {
    SetUp();
    for (const auto& [k, v] : c.keys) fake.nvram[k] = v;
    down("ppp0");
    EXPECT_TRUE(has_in_order(fake.journal, c.expected));
    for (const std::string& a : c.absent) EXPECT_TRUE(has_none(fake.journal, a));
  }
}

// A host name is not an address, so the resolved-address file supplies the route to delete. The
// default route via ppp0 follows.
TEST_F(WanUpDownTest, DownForL2tpWithAServerNameUsesTheResolvedAddressFile) {
  fake.nvram["wan_proto"] = "l2tp";
  fake.nvram["l2tp_serv_ip"] = "lns.example.net";
  fake.nvram["l2tp_gateway_ip"] = "10.0.0.1";
  std::ofstream("/tmp/ppp/l2tpSrvIp") << "203.0.113.7\n";
  down("ppp0");
  EXPECT_TRUE(has_in_order(fake.journal, {"shell route del 203.0.113.7 gw 10.0.0.1", "shell route add default dev ppp0"}));
  // A resolved-address file that is not an address is refused.
  fake.journal.clear();
  // A refused file line skips only the deletion; the default route via ppp0 is still added.
  std::ofstream("/tmp/ppp/l2tpSrvIp") << "1.2.3.4;reboot\n";
  testing::internal::CaptureStderr();
  down("ppp0");
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(has_none(fake.journal, "shell route del 1.2.3.4"));
  EXPECT_FALSE(fake.lines("shell route add default dev ppp0").empty());
  // Removed here because SetUp does not delete this file.
  unlink("/tmp/ppp/l2tpSrvIp");
}

}  // namespace
