/*
 * Tests the entry's small commands against a FakePlatform, which the tests expect to record shell
 * commands, calls and ioctls as journal lines. Each test compares the exit status, the printed
 * text and the journal with exact expected values. The tests that loop over cases build a fresh
 * fake for each case, so no journal or store value carries over.
 */
#include "rc/entry/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/platform.h"
#include "tests/support/capture.h"

namespace {

// A local name for run_handler; the tests read the handler's status from its result and the
// printed text from *out.
int run(int (*handler)(int, char**), std::vector<std::string> args, std::string* out) {
  return run_handler(handler, std::move(args), out);
}

TEST(Uptime, PrintsEveryUnitWhoseTotalIsNotZero) {
  struct Case {
    unsigned long seconds;
    const char* text;
  } cases[] = {
      {0, "\n"},
      {1, " 1 second\n"},
      {59, " 59 seconds\n"},
      {60, " 1 minute 0 seconds\n"},
      {61, " 1 minute 1 second\n"},
      {3600, " 1 hour 0 minutes 0 seconds\n"},
      {86400, " 1 day 0 hours 0 minutes 0 seconds\n"},
      {90061, " 1 day 1 hour 1 minute 1 second\n"},
      {2 * 86400 + 2 * 3600 + 2 * 60 + 2, " 2 days 2 hours 2 minutes 2 seconds\n"},
  };
  // Worked case: 3600 gives m = 60, h = 1 and d = 0, so hours, minutes and seconds all print, the
  // last two as 0 because their totals are not zero.
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.uptime_seconds = c.seconds;
    std::string out;
    EXPECT_EQ(run(uptime_main, {"uptime"}, &out), 0);
    EXPECT_EQ(out, c.text) << c.seconds;
  }
}

TEST(Version, PrintsTheFourLinesWithTheCfeVersionOrNA) {
  // An empty value, a set value and an unset value; the test expects N/A for the empty value as
  // for the unset one, because version_main tests only cfe.empty().
  for (const char* cfe : std::initializer_list<const char*>{"", "1.0.37", nullptr}) {
    FakePlatform fake;
    if (cfe) fake.nvram["cfe_version"] = cfe;
    std::string out;
    EXPECT_EQ(run(version_main, {"version"}, &out), 0);
    std::string expected_prefix =
        "Release version : 802.11ac Dual Band Gigabit Wireless Router HX330\n"
        "                  B07X204K11/";
    EXPECT_EQ(out.compare(0, expected_prefix.size(), expected_prefix), 0) << out;
    EXPECT_NE(out.find("\n           Time : "), std::string::npos) << out;
    std::string last = cfe && *cfe ? "    CFE version : 1.0.37\n" : "    CFE version : N/A\n";
    ASSERT_GE(out.size(), last.size());
    EXPECT_EQ(out.substr(out.size() - last.size()), last);
    // Four lines: the product, then board and version, then build time, then CFE version; the
    // version macros and the build time are not compared.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 4);
  }
}

TEST(Leds, UpAndDownRunTheirTablesInOrder) {
  FakePlatform up;
  std::string out;
  EXPECT_EQ(run(ledup_main, {"ledup"}, &out), 0);
  // The shell lines come first in table order, then the three radio LED calls.
  EXPECT_EQ(up.text(),
            "shell gpio 2 0\nshell gpio 3 0\nshell gpio 8 0\nshell gpio 9 0\nshell gpio 12 0\n"
            "shell gpio 13 0\nshell gpio 14 1\nshell gpio 15 1\nshell gpio 17 0\nshell gpio 18 0\n"
            "shell et robowr 0x0 0x18 0x1ff\nshell et robowr 0x0 0x1a 0x0\n"
            "call send_wps_led_cmd 0xC0045706 1\ncall send_wps_led_cmd 0xC0045708 1\n"
            "call send_wps_led_cmd 0xC0045716 1\n");
}

TEST(Leds, DownSwitchesTheSecondRadioFirst) {
  FakePlatform down;
  down.on_shell = [](const std::string&) { return 1; };  // results are not used
  std::string out;
  EXPECT_EQ(run(leddown_main, {"leddown"}, &out), 0);
  std::vector<std::string> expected = {
      "shell gpio 2 1", "shell gpio 3 1", "shell gpio 8 1", "shell gpio 9 1", "shell gpio 12 1",
      "shell gpio 13 1", "shell gpio 14 0", "shell gpio 15 0", "shell gpio 17 1", "shell gpio 18 1",
      "shell et robowr 0x0 0x18 0x0", "shell et robowr 0x0 0x1a 0x0",
      "call send_wps_led_cmd 0xC0045709 0", "call send_wps_led_cmd 0xC0045707 0",
      "call send_wps_led_cmd 0xC0045717 0"};
  // The radio calls follow kLedDownRadios: kLedWl1Off, then kLedWl0Off, then kLedWl2Off.
  EXPECT_EQ(down.journal, expected);
}

TEST(RouterInfo, RunsTheFactoryToolsInOrder) {
  FakePlatform fake;
  std::string out;
  EXPECT_EQ(run(routerinfo_main, {"routerinfo"}, &out), 0);
  std::vector<std::string> expected = {"shell version", "shell burnpin", "shell burnethermac", "shell burnboardid",
                                       "shell burnsn", "shell burnssid", "shell burn5gssid", "shell burnpass",
                                       "shell burn5gpass", "shell burnsku"};
  EXPECT_EQ(fake.journal, expected);
}

TEST(LanPorts, UpAndDownCallTheSwitch) {
  FakePlatform fake;
  std::string out;
  EXPECT_EQ(run(lanup_main, {"lanup"}, &out), 0);
  EXPECT_EQ(run(landown_main, {"landown"}, &out), 0);
  // Both runs share one fake, so the journal holds the enable call followed by the disable call.
  EXPECT_EQ(fake.text(), "call pvEnableLanEthernetPort\ncall pvDisableLanEthernetPort\n");
}

TEST(Ipv6DropAllPkt, OnlyOneArgumentSetsTheSwitch) {
  struct Case {
    std::vector<std::string> args;
    const char* journal;
  } cases[] = {
      {{"ipv6_drop_all_pkt", "0"}, "ioctl /dev/spiv6 0x80046504 0\n"},
      {{"ipv6_drop_all_pkt", "1"}, "ioctl /dev/spiv6 0x80046504 1\n"},
      {{"ipv6_drop_all_pkt", "yes"}, "ioctl /dev/spiv6 0x80046504 1\n"},
      {{"ipv6_drop_all_pkt", "00"}, "ioctl /dev/spiv6 0x80046504 1\n"},
      {{"ipv6_drop_all_pkt"}, ""},
      {{"ipv6_drop_all_pkt", "0", "1"}, ""},
  };
  // "00" is not strcmp-equal to "0", so it drops packets just as "yes" does; with no argument or
  // with two arguments no ioctl is made.
  for (const Case& c : cases) {
    FakePlatform fake;
    std::string out;
    // The status is 22 in every case, with or without an ioctl, so it does not tell the cases
    // apart.
    EXPECT_EQ(run(ipv6_drop_all_pkt_main, c.args, &out), 22);
    EXPECT_EQ(fake.text(), c.journal) << c.args.size();
    EXPECT_EQ(out, "");
  }
}

TEST(Ipv6Device, FailuresAreReportedAndTheCommandCarriesOn) {
  {
    FakePlatform fake;
    // With the device missing, both commands print the open failure and still return their usual
    // 22 and 0.
    fake.missing_devices.insert("/dev/spiv6");
    std::string out;
    EXPECT_EQ(run(ipv6_drop_all_pkt_main, {"ipv6_drop_all_pkt", "1"}, &out), 22);
    EXPECT_EQ(out, "Can't open device file: /dev/spiv6\n");
    EXPECT_EQ(run(ipv6_conntab_main, {"ipv6-conntab"}, &out), 0);
    EXPECT_EQ(out, "Can't open device file: /dev/spiv6\n");
  }
  {
    FakePlatform fake;
    // A failing result for this ioctl code: the dump prints the code it got, and the journal still
    // shows that the request was made.
    fake.ioctl_results[0x80046500] = -5;
    std::string out;
    EXPECT_EQ(run(ipv6_conntab_main, {"ipv6-conntab"}, &out), 0);
    EXPECT_EQ(out, "[ipv6_dump_conn_table]:ioctl_set_msg failed:-5\n");
    EXPECT_EQ(fake.text(), "ioctl /dev/spiv6 0x80046500 0\n");
  }
}

}  // namespace
