/*
 * Tests the LAN start and stop sequences against a FakePlatform: each test fills its nvram map
 * with keys that pick an operating mode, runs start_lan_services or stop_lan_services, and
 * compares the journal of commands the platform received with an expected list. Captured stdout
 * and stderr are checked too. The firmware version in the start-up event differs per build, so
 * without_version masks it before any comparison. The FullRouter fixture creates the NAND
 * classification directories and writes the qosd.conf.tmp copy that the ceiling rewrite reads, and
 * TearDown removes the two qosd files afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/manager/manager.h"
#include "tests/support/capture.h"
#include "tests/support/journal.h"

namespace {

// Returns the whole file as one string; a file that cannot be opened yields an empty string, so a
// missing qosd.conf fails the comparison instead of throwing.
std::string slurp(const char* path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The daemons every wireless mode starts.
const char kWirelessDaemons[] =
    "eval console swresetd\n"
    "shell dlnad &\n"
    "shell httpd -S -E /usr/sbin/ca.pem /usr/sbin/httpsd.pem &\n"
    "eval console heartbeat\n"
    "eval console wlanconfigd\n"
    "eval console pot run\n"
    "eval console lld2d br0\n"
    "call need_to_run_telnetenabled\n";
// Every mode's journal opens with these two commands, before any mode-specific line.
const char kHead[] = "eval console tfmeter readstats\nshell hd-idle -i 60 \n";
// The start-up event, its build's version numbers left out.
const char kInitLog[] = "log 0x80001 [Initialized, firmware version: VERSION]\n";

// Replaces the text between the start-up event's head and the next ']' with VERSION, e.g.
// "...firmware version: V1.2.3_4.5]" becomes "...firmware version: VERSION]". The search resumes
// at at + 1, past the head it just handled. A head with no ']' after it is left unchanged.
std::string without_version(std::string text) {
  const std::string head = "log 0x80001 [Initialized, firmware version: ";
  for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
    std::size_t end = text.find(']', at);
    if (end != std::string::npos) text.replace(at + head.size(), end - at - head.size(), "VERSION");
  }
  return text;
}

// Line-by-line form for journals kept as vectors, so they can be compared with kInitLog minus its
// newline.
std::vector<std::string> without_version(std::vector<std::string> journal) {
  for (std::string& line : journal) line = without_version(line);
  return journal;
}

TEST(LanServices, WirelessModesInTheirOrder) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> keys;
    std::string journal;
  } cases[] = {
      {"access point",
       {{"enable_ap_mode", "1"}, {"enable_sta_mode", "1"}},
       std::string(kHead) + "eval console upnpd\n" + kWirelessDaemons +
           "nvram set sche_tmp_set=0\nshell scheact\nshell /usr/sbin/email\n" + kInitLog +
           "shell killall -9 timesync\nshell rm -rf /var/run/timesync.pid\nshell /usr/sbin/timesync /sbin/ntpclient &\n"
           "log 0x80003 [Internet connected] IP address: 192.168.1.1,\n"},
      // An address by automatic configuration: no time service, no
      // connected event.
      {"access point, dynamic address",
       {{"enable_ap_mode", "1"}, {"ap_dyn_ip", "1"}},
       std::string(kHead) + "nvram set lan_ipaddr=0.0.0.0\neval console autoipd\n" + kWirelessDaemons +
           "nvram set sche_tmp_set=0\nshell scheact\nshell /usr/sbin/email\n" + kInitLog},
      {"station",
       {{"enable_sta_mode", "1"}, {"wla_repeater", "1"}},
       std::string(kHead) + "eval console upnpd\n" + kWirelessDaemons +
           "nvram set sche_tmp_set=0\nshell scheact\nshell et robowr 0xFFFF 0xFC 0x1\n" + kInitLog},
      {"station, dynamic address",
       {{"enable_sta_mode", "1"}, {"ap_dyn_ip", "1"}, {"run_dhd_monitor", "1"}},
       "eval console killall dhd_monitor\nusleep 300000\neval console /usr/sbin/dhd_monitor\n" + std::string(kHead) +
           "nvram set lan_ipaddr=0.0.0.0\neval console autoipd\n" + kWirelessDaemons +
           "nvram set sche_tmp_set=0\nshell scheact\nshell et robowr 0xFFFF 0xFC 0x1\n" + kInitLog},
      // No DHCP server, DNS relay, RIP, UPnP, classification or log.
      {"repeater (2.4 GHz)",
       {{"wlg_repeater", "1"}},
       std::string(kHead) + "shell et robowr 0xFFFF 0xFC 0x0\n" + kWirelessDaemons},
      {"repeater (5 GHz)",
       {{"wla_repeater", "1"}},
       std::string(kHead) + "shell et robowr 0xFFFF 0xFC 0x0\n" + kWirelessDaemons},
  };
  // Each case builds its own FakePlatform, so keys and journal lines from an earlier case take no
  // part.
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.nvram = {{"lan_ifname", "br0"}, {"lan_ipaddr", "192.168.1.1"}};
    for (const auto& [k, v] : c.keys) fake.nvram[k] = v;
    // The return value is checked inside the lambda, and nothing may reach stdout in any wireless
    // mode.
    std::string out = capture_stdout([] { EXPECT_EQ(start_lan_services(), 0); });
    EXPECT_EQ(without_version(fake.text()), c.journal) << c.name;
    EXPECT_EQ(out, "") << c.name;
  }
}

// With only enable_sta_mode set, the init event is the single "log " line. The pattern requires a
// version and a sub-version, both of digits and dots, joined by '_'.
TEST(LanServices, StartUpEventNamesVersionAndSubVersion) {
  FakePlatform fake;
  fake.nvram = {{"lan_ifname", "br0"}, {"enable_sta_mode", "1"}};
  start_lan_services();
  std::vector<std::string> logs = fake.lines("log ");
  // ASSERT stops the test before logs[0] is read from an empty vector.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_TRUE(std::regex_match(logs[0], std::regex("log 0x80001 \\[Initialized, firmware version: V[0-9.]+_[0-9.]+\\]")))
      << logs[0];
}

// pavoWriteLog is made to return -1. "full router" is not a mode key, so setting it selects no
// wireless mode and the full-router path runs; only the two wireless modes may print the failure.
TEST(LanServices, StartUpLogFailureIsReportedInTheWirelessModesOnly) {
  const char* modes[] = {"enable_ap_mode", "enable_sta_mode", "full router"};
  for (const char* mode : modes) {
    FakePlatform fake;
    fake.nvram = {{"lan_ifname", "br0"}, {mode, "1"}, {"ipv6ready", "1"}};
    fake.results["pavoWriteLog"] = -1;
    std::string out;
    // (the full router also reports its missing classification files)
    capture_stderr([&] { out = capture_stdout([] { start_lan_services(); }); });
    bool reported = out.find("Init log send failed\n") != std::string::npos;
    EXPECT_EQ(reported, std::string(mode) != "full router") << mode;
  }
}

// The full router: the classification files on a NAND that has them.
class FullRouter : public testing::Test {
 protected:
  // mkdir results are ignored, so directories left by an earlier run do not stop set-up.
  void SetUp() override {
    ::mkdir("/tmp/trend", 0777);
    for (const char* d : {"/tmp/media", "/tmp/media/nand", "/tmp/media/nand/TMDPI", "/tmp/media/nand/TMDPI/backup",
                          "/tmp/media/nand/TMDPI/update", "/tmp/media/nand/TMDPI/archive"}) {
      ::mkdir(d, 0777);
    }
    // The measured bandwidths are divided by 8000 in the rewrite: 100000000 / 8000 gives
    // ceil_down=12500kbps and 20000000 / 8000 gives ceil_up=2500kbps.
    fake.nvram = {{"lan_ifname", "br0"}, {"wan_ifname", "eth0"}, {"wan_proto", "dhcp"}, {"ipv6ready", "1"},
                  {"qos_bw_downlink_ookla", "100000000"}, {"qos_bw_uplink_ookla", "20000000"}};
    // Feature bits the code reads back; it sets 0x13 | 0x4 = 0x17 when classification is off and
    // keeps 0x13 when it is on.
    fake.data["nfApi_feature_get"] = "0x13";
    // cp is not run here: the copy the rewrite reads is put in place.
    write_copy("max=1\nceil_down=1kbps\nceil_up=1kbps\n");
  }
  // Only the qosd files are removed here; tests that make other files remove them themselves.
  void TearDown() override {
    std::remove("/tmp/trend/qosd.conf");
    std::remove("/tmp/trend/qosd.conf.tmp");
  }
  // The ofstream truncates, so each call leaves exactly the given text in the copy.
  static void write_copy(const std::string& text) { std::ofstream("/tmp/trend/qosd.conf.tmp") << text; }
  // Runs the whole start sequence, requires status 0 and returns what it printed.
  std::string start() {
    return capture_stdout([] { EXPECT_EQ(start_lan_services(), 0); });
  }
  FakePlatform fake;
};

// Setting ipv6ready to "0" together with a fixed LAN IPv6 address and the DHCPv6 server enabled
// adds the radvd and dhcp6s steps to the sequence.
TEST_F(FullRouter, EveryServiceInOrder) {
  fake.nvram["ipv6ready"] = "0";
  fake.nvram["ipv6_proto"] = "fixed";
  fake.nvram["ipv6_lan_ipaddr"] = "fd00:1:2:3::1";
  fake.nvram["ipv6_lan_length"] = "64";
  fake.nvram["lan_dhcpsv6_enable"] = "1";
  fake.nvram["lan_dhcpsv6_lifetime"] = "86400";
  std::string out = start();
  // sizeof kInitLog counts the newline and the terminating NUL, so subtracting 2 keeps the event
  // text without either.
  std::vector<std::string> expected = {
      "eval console tfmeter readstats",
      "shell hd-idle -i 60 ",
      "shell et robowr 0xFFFF 0xFC 0x0",
      "eval console swresetd",
      "eval console dnsRedirectReplyd",
      "shell dlnad &",
      "shell httpd -S -E /usr/sbin/ca.pem /usr/sbin/httpsd.pem &",
      "eval console dnsmasq -h -n -c 0 -N -i br0 -r /tmp/resolv.conf -u root",
      "call getReservedAddr",
      "call arp_reply_control  0",
      "shell /sbin/tmd -t 5 -p /tmp/tmsync.pid &",
      "eval console mevent",
      "eval console ddnsd &",
      "call need_to_run_telnetenabled",
      "eval console heartbeat",
      "eval console wlanconfigd",
      "eval console pot run",
      "eval console tfmeter run",
      "nvram set sche_tmp_set=0",
      "shell scheact",
      "eval console upnpd",
      "shell /usr/sbin/email",
      "eval console lld2d br0",
      std::string(kInitLog, sizeof kInitLog - 2),
      "shell /usr/sbin/acl_logd &",
      "shell ifconfig br0 add fe80::/64",
      "shell radvd -d 1 -C /tmp/radvd.conf &",
      "eval bg dhcp6s -c /tmp/dhcp6s.conf",
      "eval console rm /tmp/media/nand/qosd.conf",
      "eval console cp /tmp/media/nand/qosd.conf /tmp/trend/qosd.conf",
      "eval console cp /tmp/media/nand/rule.trf /tmp/trend/rule.trf",
      "eval console cp /tmp/media/nand/TmToKstl_dev_mapping /tmp/trend/TmToKstl_dev_mapping",
      "shell cp /tmp/media/nand/TMDPI/archive/* /tmp/trend/",
      "eval console cp /tmp/trend/qosd.conf /tmp/trend/qosd.conf.tmp",
      "eval console rm /tmp/trend/qosd.conf.tmp",
      "shell /tmp/trend/setup.sh start",
      "shell echo eth0 > /sys/module/bw_forward/parameters/dev_wan",
      "call nfApi_feature_get",
      "call nfApi_feature_set 0x17",
      "shell echo stop > /proc/iqos_ctrl",
      "shell echo 0 > /proc/bw_dpi_set",
      "eval console check_db",
      "eval console check_fw",
      "call add_routes br0",
  };
  // The vector overload masks the version on the single event line.
  EXPECT_EQ(without_version(fake.journal), expected);
  EXPECT_EQ(out, "Trend iqos support.....\n");
  // The IPv6 steps write these configuration files, and TearDown does not remove them.
  std::remove("/tmp/radvd.conf");
  std::remove("/tmp/dhcp6s.conf");
}

// Manual values go through the same integer division by 8000: 7999 gives 0kbps and 16000 gives
// 2kbps. qos_manual "1" without values gives 0 for both, and qos_manual "0" ignores a manual value
// and keeps the measured 12500 and 2500.
TEST_F(FullRouter, CeilingsFromTheMeasuredOrManualBandwidth) {
  struct Case {
    std::map<std::string, std::string> keys;
    const char* conf;
  } cases[] = {
      {{}, "max=1\nceil_down=12500kbps\nceil_up=2500kbps\n"},
      {{{"qos_manual", "1"}, {"qos_bw_downlink_manual", "7999"}, {"qos_bw_uplink_manual", "16000"}},
       "max=1\nceil_down=0kbps\nceil_up=2kbps\n"},
      {{{"qos_manual", "1"}}, "max=1\nceil_down=0kbps\nceil_up=0kbps\n"},
      {{{"qos_manual", "0"}, {"qos_bw_downlink_manual", "80000"}}, "max=1\nceil_down=12500kbps\nceil_up=2500kbps\n"},
  };
  // Each case copies the fixture's keys into a fresh platform and rewrites the copy, so every run
  // starts from the same three lines.
  for (const Case& c : cases) {
    FakePlatform one;
    one.nvram = fake.nvram;
    for (const auto& [k, v] : c.keys) one.nvram[k] = v;
    write_copy("max=1\nceil_down=1kbps\nceil_up=1kbps\n");
    start();
    EXPECT_EQ(slurp("/tmp/trend/qosd.conf"), c.conf);
  }
}

// Lines are read in pieces of 254 characters: a piece in the middle of a
// long line is never taken for a ceiling line, and the tail of a long
// ceiling line does not survive as a line of its own.
TEST_F(FullRouter, LongLinesStayWhole) {
  // "note=" plus 249 characters fills the first 254-character piece exactly, so the line must come
  // out unchanged even though its second piece begins "ceil_up=".
  std::string long_line = "note=" + std::string(249, 'x') + "ceil_up=5\n";  // "ceil_up=" starts piece 2
  // 311 characters with the newline, so this ceiling line spans two pieces and must be replaced
  // once, with nothing of its tail left.
  std::string long_ceiling = "ceil_down=" + std::string(300, '9') + "\n";
  // The final "last" has no newline and must be copied as it is.
  write_copy(long_line + long_ceiling + "ceil_up=1\nlast");
  start();
  EXPECT_EQ(slurp("/tmp/trend/qosd.conf"), long_line + "ceil_down=12500kbps\nceil_up=2500kbps\nlast");
}

// The WAN device list depends on the protocols: PPPoE with automatic IPv6 lists ppp0,sit0,ppp1;
// L2TP with PPPoE IPv6 lists ppp0,ppp1; 6to4 adds sit0 to eth0. With classification on, feature
// bit 0x4 stays clear (0x13) and the control files get start and 83.
TEST_F(FullRouter, WanDeviceListAndClassificationSwitch) {
  struct Case {
    std::map<std::string, std::string> keys;
    std::vector<std::string> lines;  // in this order
  } cases[] = {
      {{{"wan_proto", "pppoe"}, {"pppoe_ifname", "ppp0"}, {"ipv6_proto", "auto"}},
       {"shell echo ppp0,sit0,ppp1 > /sys/module/bw_forward/parameters/dev_wan"}},
      {{{"wan_proto", "l2tp"}, {"pppoe_ifname", "ppp0"}, {"ipv6_proto", "pppoe"}},
       {"shell echo ppp0,ppp1 > /sys/module/bw_forward/parameters/dev_wan"}},
      {{{"ipv6_proto", "6to4"}}, {"shell echo eth0,sit0 > /sys/module/bw_forward/parameters/dev_wan"}},
      {{{"broadstream_iqos_enable", "1"}},
       {"shell echo eth0 > /sys/module/bw_forward/parameters/dev_wan", "call nfApi_feature_set 0x13",
        "shell echo start > /proc/iqos_ctrl", "shell echo 83 > /proc/bw_dpi_set"}},
  };
  for (const Case& c : cases) {
    FakePlatform one;
    one.nvram = fake.nvram;
    one.data = fake.data;
    for (const auto& [k, v] : c.keys) one.nvram[k] = v;
    // A single ceiling line is enough for the rewrite to run its course.
    write_copy("ceil_up=1\n");
    start();
    EXPECT_TRUE(has_in_order(one.journal, c.lines));
    // The saved settings are kept only while classification is on.
    EXPECT_EQ(one.lines("eval console rm /tmp/media/nand/qosd.conf").size(),
              c.keys.count("broadstream_iqos_enable") ? 0u : 1u);
  }
}

// A wan_ifname containing ';' must never reach a shell command. The refusal goes to stderr and
// does not stop the later steps.
TEST_F(FullRouter, AWanDeviceThatIsNoInterfaceNameStaysOutOfTheShell) {
  fake.nvram["wan_ifname"] = "eth0;reboot";
  std::string err = capture_stderr([this] { start(); });
  EXPECT_TRUE(has_none(fake.journal, "shell echo eth0"));
  EXPECT_NE(err.find("refused wan_ifname"), std::string::npos) << err;
  // The rest of the preparation and of the sequence goes on.
  EXPECT_TRUE(has_in_order(fake.journal, {"shell /tmp/trend/setup.sh start", "call nfApi_feature_set 0x17",
                                          "eval console check_db", "call add_routes br0"}));
}

// With blank_state "1", the saved NAND files and the TMDPI directories are cleared and the shipped
// files from /usr/sbin are copied in. The rm of the saved qosd.conf is expected twice in order.
TEST_F(FullRouter, FactoryFreshSettingsUseTheShippedFiles) {
  fake.nvram["blank_state"] = "1";
  start();
  EXPECT_TRUE(has_in_order(fake.journal, {
                                             "eval console rm /tmp/media/nand/qosd.conf",
                                             "eval console rm /tmp/media/nand/qosd.conf",
                                             "eval console rm /tmp/media/nand/rule.trf",
                                             "eval console rm /tmp/media/nand/TmToKstl_dev_mapping",
                                             "shell rm /tmp/media/nand/TMDPI/backup/*",
                                             "shell rm /tmp/media/nand/TMDPI/update/*",
                                             "shell rm /tmp/media/nand/TMDPI/archive/*",
                                             "eval console cp /usr/sbin/qosd.conf /tmp/trend/qosd.conf",
                                             "eval console cp /usr/sbin/rule.trf /tmp/trend/rule.trf",
                                             "eval console cp /usr/sbin/TmToKstl_dev_mapping /tmp/trend/TmToKstl_dev_mapping",
                                             "eval console cp /tmp/trend/qosd.conf /tmp/trend/qosd.conf.tmp",
                                         }));
  EXPECT_TRUE(has_none(fake.journal, "shell cp /tmp/media/nand/TMDPI/archive/*"));
  // SetUp created the directories, so none have to be made here.
  EXPECT_TRUE(has_none(fake.journal, "shell mkdir -p"));  // the directories are there
}

// Without the copy, the rewrite reports the fopen error on stderr and the module set-up and
// classification switch are skipped. The closing checks and the route step still run.
TEST_F(FullRouter, AMissingCopySkipsTheModuleSetUpButNotTheRest) {
  std::remove("/tmp/trend/qosd.conf.tmp");
  std::string err = capture_stderr([this] { start(); });
  EXPECT_EQ(err, "fopen /tmp/trend/qosd.conf.tmp: No such file or directory\n");
  EXPECT_TRUE(has_none(fake.journal, "shell /tmp/trend/setup.sh"));
  EXPECT_TRUE(has_none(fake.journal, "call nfApi_feature"));
  EXPECT_TRUE(has_none(fake.journal, "shell echo stop"));
  EXPECT_TRUE(has_in_order(fake.journal, {"eval console check_db", "eval console check_fw", "call add_routes br0"}));
}

// Stopping needs only upnp_turn_on. The journal must match this kill and module-removal order
// exactly, and the status must be 0.
TEST(LanServices, StopSequence) {
  FakePlatform fake;
  fake.nvram = {{"upnp_turn_on", "1"}};
  EXPECT_EQ(stop_lan_services(), 0);
  std::vector<std::string> expected = {
      "shell killall upnp",
      "eval console killall upnpd",
      "eval console killall -10 udhcpd",
      "eval console killall udhcpd",
      "eval console killall dnsmasq",
      "eval console killall httpd",
      "eval console killall telnetenabled",
      "shell killall mevent",
      "eval console killall lld2d",
      "eval console killall openvpn",
      "eval console killall iqos_cli",
      "eval console rmmod tc_cmd.ko",
      "eval console rmmod bw_forward.ko",
      "eval console rmmod IDP.ko",
      "shell killall hd-idle",
  };
  EXPECT_EQ(fake.journal, expected);
}

}  // namespace
