/*
 * Checks tarn_service_main and the steps it drives: the switch register write, the time zone and
 * the daylight-saving call made before any sub-command, each sub-command's exit status, and the
 * order in which start, stop and the restarts call their parts. Each test fills a FakePlatform's
 * nvram and reads its journal in full, through between, or with has_in_order. The Start fixture's
 * base settings (access point mode, restart_all_processes set, a LAN address) keep the start
 * sequence short. Several tests then copy those settings into a fresh FakePlatform per case.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/bringup/bringup.h"
#include "rc/manager/manager.h"
#include "tests/support/capture.h"
#include "tests/support/journal.h"

namespace {

// The sub-command's stdout goes to out, or into a local string that is thrown away when the caller
// does not ask for it.
int run(std::vector<std::string> args, std::string* out = nullptr) {
  std::string o;
  return run_handler(tarn_service_main, std::move(args), out ? out : &o);
}

TEST(TarnService, StepsBeforeEverySubCommandAndTheUsage) {
  FakePlatform fake;
  fake.nvram["schedule_daylightadjust"] = "1";
  testing::internal::CaptureStderr();
  // With no sub-command the exit status is 22. The three setup steps are still journaled, because
  // they run before the arguments are checked.
  EXPECT_EQ(run({"tarn_service"}), 22);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "usage: rc [start|stop|restart|start_ripd|stop_ripd]\n");
  std::vector<std::string> expected = {"shell et robowr 0xffff 0xfe 0x0", "call sys_set_timezone",
                                       "call nfApi_SetDayLightSaving 1"};
  EXPECT_EQ(fake.journal, expected);
  fake.journal.clear();
  EXPECT_EQ(run({"tarn_service", "no-such-command"}), 22);
  // An unknown name also returns 22, but only after the same three setup steps have run.
  EXPECT_EQ(fake.journal.size(), 3u);
}

TEST(TarnService, SubCommandStatuses) {
  // effect is checked as a journal line prefix that has to appear at least once. A null effect
  // means only the status and stderr are checked.
  struct Case {
    const char* sub;
    int status;
    const char* effect;  // a journal line the sub-command leaves
    const char* diagnostics;  // what it says on stderr
  } cases[] = {
      {"restart_wan", 0, "eval console killall pppd", ""},
      {"start_ripd", 22, nullptr, ""},
      {"stop_ripd", 22, nullptr, ""},
      {"delStaRoute", 22, "shell route del -net 10.1.0.0 netmask 255.255.0.0", ""},
      // no LAN address, servers or lifetime in this store: refused, named
      {"restart_dhcp6s", 0, "eval bg dhcp6s -c /tmp/dhcp6s.conf",
       "start_radvd: refused DNS address \"\"\n"
       "start_dhcp6s: refused DNS address \"\"\n"
       "start_dhcp6s: refused lan_dhcpsv6_lifetime \"\"\n"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.nvram = {{"wan_ifname", "eth0"}, {"wan_proto", "dhcp"}, {"lan_ifname", "br0"}};
    // The file is rewritten for each case so that delStaRoute has a line to replay. It is unlinked
    // afterwards so that later tests do not see it.
    std::ofstream("/tmp/delDhcpOptionRoute") << "route del -net 10.1.0.0 netmask 255.255.0.0\n";
    std::string err = capture_stderr([&] { EXPECT_EQ(run({"tarn_service", c.sub}), c.status) << c.sub; });
    EXPECT_EQ(err, c.diagnostics) << c.sub;
    if (c.effect) {
      EXPECT_FALSE(fake.lines(c.effect).empty()) << c.sub;
    }
    unlink("/tmp/delDhcpOptionRoute");
  }
}

TEST(TarnService, RestartDhcp6sStopsBothDaemonsThenStartsRadvdFirst) {
  FakePlatform fake;
  fake.nvram = {{"ipv6_proto", "fixed"}, {"lan_ifname", "br0"}, {"ipv6_lan_ipaddr", "fd00:1:2:3::1"},
                {"ipv6_lan_length", "64"}, {"lan_dhcpsv6_enable", "1"}, {"lan_dhcpsv6_lifetime", "86400"}};
  EXPECT_EQ(run({"tarn_service", "restart_dhcp6s"}), 0);
  // The first two journal lines are the switch register write and the time zone. The daylight call
  // is absent because its key is unset, so what remains is exactly the restart.
  std::vector<std::string> tail(fake.journal.begin() + 2, fake.journal.end());
  std::vector<std::string> expected = {"shell killall dhcp6s", "shell killall radvd", "sleep 2",
                                       "shell radvd -d 1 -C /tmp/radvd.conf &", "eval bg dhcp6s -c /tmp/dhcp6s.conf"};
  EXPECT_EQ(tail, expected);
  unlink("/tmp/radvd.conf");
  unlink("/tmp/dhcp6s.conf");
  unlink("/tmp/server6.leases");
}

TEST(TarnService, RestartWanStopsThenStarts) {
  FakePlatform fake;
  fake.nvram = {{"wan_ifname", "eth0"}, {"wan_proto", "dhcp"}, {"lan_ifname", "br0"}};
  std::string out;
  EXPECT_EQ(run({"tarn_service", "restart_wan"}, &out), 0);
  EXPECT_EQ(out, "Start DHCP client daemon\n");
  EXPECT_TRUE(has_in_order(fake.journal, {"eval console killall pppd", "call wait_for_ppp_to_terminate",
                                          "eval console rm -rf /tmp/ppp", "nvram set second_wan_status=0",
                                          "eval bg udhcpc -i eth0 -p /var/run/udhcpc0.pid -s /tmp/udhcpc"}));
}

TEST(SwitchRegisters, OneRowPerSetting) {
  // Each case lists the exact shell commands for the given keys. With none set, 0x0 is written to
  // 0xfe. qos_port 1 writes 0x2 on its own. A repeater key set next to qos takes it back to 0x1.
  // VLAN with both a repeater and IGMP proxying writes nothing.
  struct Case {
    std::map<std::string, std::string> keys;
    std::vector<std::string> commands;
  } cases[] = {
      {{}, {"et robowr 0xffff 0xfe 0x0"}},
      {{{"qos_port", "1"}}, {"et robowr 0xffff 0xfe 0x2"}},
      {{{"qos_enable", "1"}}, {"et robowr 0xffff 0xfe 0x1"}},
      {{{"qos_enable", "1"}, {"qos_port", "2"}},
       {"et robowr 0x0 0x8 0x1c", "et robowr 0x02 0x03 0x02", "et robowr 0xffff 0xfe 0x3"}},
      {{{"qos_enable", "1"}, {"qos_port", "2"}, {"wla_repeater", "1"}}, {"et robowr 0xffff 0xfe 0x1"}},
      {{{"iptv_enabled", "1"}, {"wlg_repeater", "1"}},
       {"et robowr 0x0 0x8 0x1c", "et robowr 0x02 0x03 0x02", "et robowr 0xffff 0xfe 0x3"}},
      {{{"enable_vlan", "enable"}, {"igmp_proxying_enable", "1"}},
       {"et robowr 0x0 0x8 0x1c", "et robowr 0x02 0x03 0x02", "et robowr 0xffff 0xfa 0x1"}},
      {{{"enable_vlan", "enable"}, {"wla_repeater", "1"}, {"igmp_proxying_enable", "1"}}, {}},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    for (const auto& [k, v] : c.keys) fake.nvram[k] = v;
    EXPECT_EQ(setup_switch_registers(), 0);
    std::vector<std::string> expected;
    for (const std::string& cmd : c.commands) expected.push_back("shell " + cmd);
    EXPECT_EQ(fake.journal, expected);
  }
}

// ---- start, stop, restart ----

std::vector<std::string> between(const std::vector<std::string>& journal, const std::string& from, const std::string& to) {
  // to is searched for only after from, so a to that appears earlier in the journal is ignored.
  auto a = std::find(journal.begin(), journal.end(), from);
  auto b = std::find(a, journal.end(), to);
  // Returns a one-line marker naming both ends instead of throwing, so the EXPECT_EQ that uses it
  // fails with readable text.
  if (a == journal.end() || b == journal.end()) return {"missing " + from + " or " + to};
  return std::vector<std::string>(a + 1, b);
}

class Start : public testing::Test {
 protected:
  Start() {
    // restart_all_processes "1" skips start_usb, and start then sets the flag back to 0. Access
    // point mode picks the access point's LAN services and the "ap" filter module.
    fake.nvram = {{"wan_ifname", "eth0"}, {"wan_proto", "dhcp"}, {"lan_ifname", "br0"}, {"enable_ap_mode", "1"},
                  {"restart_all_processes", "1"}, {"lan_ipaddr", "192.168.1.1"}};
  }
  ~Start() override { std::system("rm -rf /tmp/mnt /tmp/media /tmp/openvpn /tmp/netatalk /tmp/avahi /tmp/config"); }
  int start(std::string* out = nullptr) { return run({"tarn_service", "start"}, out); }
  FakePlatform fake;
};

TEST_F(Start, EveryStepInOrder) {
  // "JP" brings in the policy clear. The afpd, captive portal and readylogo keys each turn on
  // their own branch of start.
  fake.nvram["sku_name"] = "JP";
  fake.nvram["afpd_enable"] = "1";
  fake.nvram["enable_fbwifi"] = "1";
  fake.nvram["dhcp6c_readylogo"] = "1";
  ::mkdir("/tmp/media", 0777);
  fake.kernel_tables["/proc/mtd"] = "dev:    size   erasesize  name\nmtd9: 08000000 00020000 \"brcmnand\"\n";
  std::string out;
  EXPECT_EQ(start(&out), 0);
  std::vector<std::string> expected = {
      "shell et robowr 0xffff 0xfe 0x0",
      "call sys_set_timezone",
      // the IPv6 state reset
      "nvram set ipv6_wan_ipaddr=",
      "nvram set ipv6_wan_length=",
      "nvram set ipv6_lan_ipaddr=",
      "nvram set ipv6_lan_length=",
      "nvram set ipv6_proto_auto=",
      "nvram set ipv6_auto_type=DHCP/Auto Config",
      "nvram set ipv6_6to4_tunnel=down",
      "nvram set ipv6_sip_servers=",
      "nvram set ipv6_ntp_servers=",
      "nvram set RA_use_dynamic_lifetime=0",
      "ioctl /dev/spiv6 0x80046504 1",
      "call single_session_pppoe_check",
      "call nfApi_fwPolicyClear",
      "shell rmmod ipv6_spi.ko",
      "shell insmod ipv6_spi.ko working_mode=\"ap\"",
      "shell echo HX330 > /proc/sys/kernel/hostname",
      "shell cp -f /usr/config/netatalk/AppleVolumes.default /tmp/netatalk",
      "shell cp -f /usr/config/avahi/services/http.service /tmp/avahi/services",
      "shell cp -f /usr/config/avahi/services/smbd.service /tmp/avahi/services",
      "shell /bin/nice -n 19 /usr/sbin/afpd -F /etc/netatalk/afpd.conf -P /var/run/afpd.pid -c 7 > /dev/null 2>&1",
      "sleep 1",
      "shell avahi-daemon -f /etc/avahi/avahi-daemon.conf -D",
      "mount /dev/mtdblock18 /tmp/openvpn jffs2 0 (null)",
      "shell mkdir /tmp/media/nand",
      "mount /dev/mtdblock9 /tmp/media/nand jffs2 0 (null)",
      // the LAN services of the access point
      "eval console tfmeter readstats",
      "shell hd-idle -i 60 ",
      "eval console upnpd",
      "eval console swresetd",
      "shell dlnad &",
      "shell httpd -S -E /usr/sbin/ca.pem /usr/sbin/httpsd.pem &",
      "eval console heartbeat",
      "eval console wlanconfigd",
      "eval console pot run",
      "eval console lld2d br0",
      "call need_to_run_telnetenabled",
      "nvram set sche_tmp_set=0",
      "shell scheact",
      "shell /usr/sbin/email",
      "LOG",
      "shell killall -9 timesync",
      "shell rm -rf /var/run/timesync.pid",
      "shell /usr/sbin/timesync /sbin/ntpclient &",
      "log 0x80003 [Internet connected] IP address: 192.168.1.1,",
      // then
      "call fbwifi_active",
      "shell wget http://127.0.0.1:5001/fbwifi/enableCaptivePortal --output-document=/tmp/fbwifi/enableCaptivePortal",
      "shell KC_BONJOUR &",
      "shell KC_PRINT &",
      "eval console gpio 2 0",
      "eval console gpio 3 1",
      "sleep 5",
      "eval console wpsd",
      "nvram set restart_all_processes=0",
      "shell gpio 0 1",
      "shell killall rorovo",
      "shell /opt/rorovo/run-rorovo.sh",
  };
  std::vector<std::string> journal = fake.journal;
  for (std::string& line : journal) {
    // The 0x80001 log line is replaced by LOG before the exact comparison, so its text is not part
    // of the expected list.
    if (line.rfind("log 0x80001 ", 0) == 0) line = "LOG";
  }
  EXPECT_EQ(journal, expected);
  // The trailing "\n\n" comes from puts, which adds its own newline after the one already in the
  // string.
  EXPECT_EQ(out, "\r\n###################################mount openvpn mtdblock18\r\n++++++ run-davude.sh ++++++\n\n");
  struct stat st;
  for (const char* dir : {"/tmp/netatalk", "/tmp/avahi/services", "/tmp/config", "/tmp/openvpn", "/tmp/media/nand"}) {
    EXPECT_EQ(::stat(dir, &st), 0) << dir;
  }
}

TEST_F(Start, IpV6FilterModuleForTheMode) {
  struct Case {
    std::map<std::string, std::string> keys;
    std::vector<std::string> lines;
  } cases[] = {
      {{{"enable_ap_mode", "1"}, {"ipv6ready", "1"}},
       {"shell rmmod ipv6_spi.ko", "shell insmod ipv6_spi.ko working_mode=\"ap\""}},
      {{{"enable_ap_mode", "0"}, {"ipv6ready", "1"}}, {"shell rmmod ipv6_spi.ko"}},
      {{{"enable_ap_mode", "0"}}, {"shell rmmod ipv6_spi.ko", "shell insmod ipv6_spi.ko"}},
  };
  for (const Case& c : cases) {
    FakePlatform one;
    one.nvram = fake.nvram;
    // Station mode keeps the LAN start short. The window from the PPPoE check to the openvpn mount
    // then holds only the filter module's lines.
    one.nvram["enable_sta_mode"] = "1";  // a short LAN sequence
    for (const auto& [k, v] : c.keys) one.nvram[k] = v;
    // The result is read from one's journal, where the calls made by start() are recorded.
    start();
    EXPECT_EQ(between(one.journal, "call single_session_pppoe_check", "mount /dev/mtdblock18 /tmp/openvpn jffs2 0 (null)"),
              c.lines);
  }
}

TEST_F(Start, UsbOnlyOnAFirstStartAndTheFlagBackToZero) {
  for (const char* flag : {"1", "0", ""}) {
    FakePlatform one;
    one.nvram = fake.nvram;
    one.nvram["restart_all_processes"] = flag;
    // "-1" gives no disk nodes, so the USB branch shows up only through its module loads and the
    // ordering lines below.
    one.nvram["usb_disk_max_part"] = "-1";
    start();
    bool usb = !one.lines("shell insmod /lib/modules/2.6.36.4brcmarm+/kernel/drivers/usb/core/usbcore.ko").empty();
    // An empty flag counts as a first start, the same as "0".
    EXPECT_EQ(usb, std::string(flag) != "1") << flag;
    if (usb) {
      EXPECT_TRUE(has_in_order(one.journal, {"call need_to_run_telnetenabled", "sleep 1",
                                             "shell echo 400 > /proc/sys/net/core/netdev_max_backlog", "shell KC_BONJOUR &"}));
    }
    // The flag is written back only when it was "1". In the other cases it never became "1".
    EXPECT_EQ(one.lines("nvram set restart_all_processes").size(), std::string(flag) == "1" ? 1u : 0u) << flag;
    EXPECT_NE(one.nvram["restart_all_processes"], "1");
  }
}

TEST_F(Start, IpV6WanStartsAfterFiveSecondsExceptFor6to4) {
  for (const char* proto : {"6to4", "dhcp", "auto", ""}) {
    FakePlatform one;
    one.nvram = fake.nvram;
    one.nvram["ipv6_proto"] = proto;
    start();
    // The IPv6 WAN start does nothing visible in the access point's mode of
    // this fixture: its five seconds show the branch.
    EXPECT_EQ(one.lines("sleep 5").size(), std::string(proto) != "6to4" ? 1u : 0u) << proto;
    EXPECT_TRUE(has_in_order(one.journal, {"eval console gpio 3 1", "eval console wpsd"}));
  }
}

TEST_F(Start, Ipv6ReadySetUpAddressesFromTheBoardMacs) {
  struct Case {
    const char* wan_mac;
    const char* lan_mac;
    const char* wan_addr;
    const char* lan_addr;
  } cases[] = {
      {"00:11:22:33:44:55", "00:aa:bb:cc:dd:ee", "shell ifconfig eth0 add 3ffe:501:ffff:101:211:22ff:fe33:4455/64",
       "shell ifconfig br0 add 3ffe:501:ffff:100:2aa:bbff:fecc:ddee/64"},
      // Byte 0 is not used.
      {"f2:11:22:33:44:55", "02:01:02:03:04:05", "shell ifconfig eth0 add 3ffe:501:ffff:101:211:22ff:fe33:4455/64",
       "shell ifconfig br0 add 3ffe:501:ffff:100:201:02ff:fe03:0405/64"},
  };
  for (const Case& c : cases) {
    FakePlatform one;
    one.nvram = fake.nvram;
    one.nvram["enable_ap_mode"] = "0";
    one.nvram["enable_sta_mode"] = "1";
    one.nvram["ipv6ready"] = "1";
    one.nvram["run_mld"] = "1";
    one.data["bd_wan_mac"] = c.wan_mac;
    one.data["bd_lan_mac"] = c.lan_mac;
    start();
    std::vector<std::string> expected = {
        "shell echo 1 > /proc/sys/net/ipv6/conf/br0/dad_transmits",
        "shell echo 1 > /proc/sys/net/ipv6/conf/eth0/dad_transmits",
        "shell ifconfig br0 down",
        "shell ifconfig eth0 down",
        "shell ifconfig br0 up",
        "shell ifconfig eth0 up",
        "call bd_read_eth_mac",
        c.wan_addr,
        c.lan_addr,
        "shell echo 1 > /proc/sys/net/ipv6/conf/all/forwarding",
        "shell echo 1 > /proc/sys/net/ipv6/conf/all/accept_source_route",
        "shell echo 1 > /proc/sys/net/ipv6/conf/br0/accept_source_route",
        "shell echo 1 > /proc/sys/net/ipv6/conf/eth0/accept_source_route",
        "shell ifconfig eth0 99.99.99.99",
        "sleep 3",
    };
    // The window starts after the IPv6 WAN's five-second wait and ends at radvd, so it holds
    // exactly the conformance set-up.
    EXPECT_EQ(between(one.journal, "sleep 5", "shell radvd -d 1 -C /tmp/radvd.conf &"), expected);
    EXPECT_TRUE(has_in_order(one.journal, {"shell radvd -d 1 -C /tmp/radvd.conf &", "shell mld &", "eval console wpsd"}));
  }
  std::remove("/tmp/radvd.conf");
}

TEST(TarnServiceStop, OnlyTheNatEngineLetsGoWhileAllProcessesRestart) {
  FakePlatform fake;
  fake.nvram = {{"restart_all_processes", "1"}, {"wan_ifname", "eth0"}};
  // The LAN and WAN are not stopped while all processes restart. After the two setup steps only
  // the NAT engine's two unhooks are journaled.
  EXPECT_EQ(run({"tarn_service", "stop"}), 0);
  std::vector<std::string> expected = {"shell et robowr 0xffff 0xfe 0x0", "call sys_set_timezone",
                                       "call nfApi_natUnhook (null)", "call nfApi_natLanUnhook 0"};
  EXPECT_EQ(fake.journal, expected);
}

TEST(TarnServiceStop, StopAndRestartOrder) {
  const std::vector<std::string> lan_stop = {"shell killall upnp", "shell killall hd-idle"};
  const std::vector<std::string> wan_stop = {"eval console killall pppd", "eval console rm -rf /tmp/ppp"};
  const std::vector<std::string> lan_start = {"eval console tfmeter readstats", "eval console check_fw"};
  const std::vector<std::string> wan_start = {"eval bg udhcpc -i eth0 -p /var/run/udhcpc0.pid -s /tmp/udhcpc"};
  struct Case {
    const char* sub;
    std::vector<std::vector<std::string>> parts;
  } cases[] = {
      {"stop", {lan_stop, wan_stop}},
      {"restart", {lan_stop, wan_stop, lan_start, wan_start}},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.nvram = {{"wan_ifname", "eth0"}, {"wan_proto", "dhcp"}, {"lan_ifname", "br0"}, {"ipv6ready", "1"},
                  {"restart_all_processes", "0"}};
    std::string out;
    // (the restart's LAN start reports the missing classification files)
    capture_stderr([&] { EXPECT_EQ(run({"tarn_service", c.sub}, &out), 0) << c.sub; });
    std::vector<std::string> order;
    for (const auto& part : c.parts) order.insert(order.end(), part.begin(), part.end());
    // The four lists are joined into one sequence, so restart has to stop the LAN, then the WAN,
    // then start the LAN and then the WAN.
    EXPECT_TRUE(has_in_order(fake.journal, order)) << c.sub;
    EXPECT_TRUE(has_none(fake.journal, "call nfApi_natLanUnhook")) << c.sub;
    if (std::string(c.sub) == "stop") {
      // stop never starts anything: neither the LAN's traffic meter nor the DHCP client.
      EXPECT_TRUE(has_none(fake.journal, "eval console tfmeter")) << c.sub;
      EXPECT_TRUE(has_none(fake.journal, "eval bg udhcpc")) << c.sub;
    }
  }
}

}  // namespace
