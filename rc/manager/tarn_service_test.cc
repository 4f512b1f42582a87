#include <gtest/gtest.h>
#include <unistd.h>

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

int run(std::vector<std::string> args, std::string* out = nullptr) {
  std::string o;
  return run_handler(tarn_service_main, std::move(args), out ? out : &o);
}

TEST(TarnService, StepsBeforeEverySubCommandAndTheUsage) {
  FakePlatform fake;
  fake.nvram["schedule_daylightadjust"] = "1";
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"tarn_service"}), 22);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "usage: rc [start|stop|restart|start_ripd|stop_ripd]\n");
  std::vector<std::string> expected = {"shell et robowr 0xffff 0xfe 0x0", "call sys_set_timezone",
                                       "call nfApi_SetDayLightSaving 1"};
  EXPECT_EQ(fake.journal, expected);
  fake.journal.clear();
  EXPECT_EQ(run({"tarn_service", "no-such-command"}), 22);
  EXPECT_EQ(fake.journal.size(), 3u);
}

TEST(TarnService, SubCommandStatuses) {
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

}  // namespace
