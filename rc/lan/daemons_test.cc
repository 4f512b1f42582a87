/*
 * Tests the LAN daemon launchers by running each against a fresh FakePlatform and comparing its
 * journal. There, "eval console" lines stand for commands run with console output, "shell" lines
 * for shell commands. The media server test creates and removes real files at the paths the
 * launcher checks. The hd-idle and lld2d tests cover how stored values shape or block the command.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/lan/lan.h"

namespace {

// The file is created empty or truncated; only whether it exists matters to the launcher.
void touch(const char* path) { std::fclose(std::fopen(path, "w")); }

TEST(LanDaemons, Launchers) {
  struct Case {
    const char* name;
    void (*launcher)();
    const char* journal;
  } cases[] = {
      {"stop_web", stop_web, "eval console killall httpd\n"},
      {"start_upnp", start_upnp, "eval console upnpd\n"},
      {"restart_dhd_monitor", restart_dhd_monitor,
       "eval console killall dhd_monitor\nusleep 300000\neval console /usr/sbin/dhd_monitor\n"},
      {"stop_hd_idle", stop_hd_idle, "shell killall hd-idle\n"},
      {"stop_telnetenabled", stop_telnetenabled, "eval console killall telnetenabled\n"},
      {"restart_time_service", restart_time_service,
       "shell killall -9 timesync\nshell rm -rf /var/run/timesync.pid\nshell /usr/sbin/timesync /sbin/ntpclient &\n"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.on_eval = [](const std::vector<std::string>&) { return 1; };  // results are not used
    c.launcher();
    // Each case gets its own fake, so its journal holds only that launcher's commands, compared as
    // one joined text.
    EXPECT_EQ(fake.text(), c.journal) << c.name;
  }
}

TEST(LanDaemons, MediaServerStartsOnlyWithoutPidFileAndConfiguration) {
  struct Case {
    bool pid_file;
    bool conf_file;
    const char* journal;
  } cases[] = {
      {false, false, "shell dlnad &\nshell httpd -S -E /usr/sbin/ca.pem /usr/sbin/httpsd.pem &\n"},
      {true, false, "shell httpd -S -E /usr/sbin/ca.pem /usr/sbin/httpsd.pem &\n"},
      {false, true, "shell httpd -S -E /usr/sbin/ca.pem /usr/sbin/httpsd.pem &\n"},
      {true, true, "shell httpd -S -E /usr/sbin/ca.pem /usr/sbin/httpsd.pem &\n"},
  };
  ::mkdir("/var/run", 0755);
  // /var/run is created first so the pid file can be touched. Both files are removed after each
  // case, so the next case starts without them.
  for (const Case& c : cases) {
    if (c.pid_file) touch("/var/run/dlnad.pid");
    if (c.conf_file) touch("/tmp/dlnad.conf");
    FakePlatform fake;
    // Only the case with neither file starts dlnad; httpd starts in all four.
    start_web_and_media();
    EXPECT_EQ(fake.text(), c.journal) << c.pid_file << c.conf_file;
    std::remove("/var/run/dlnad.pid");
    std::remove("/tmp/dlnad.conf");
  }
}

TEST(LanDaemons, UpnpStopKillsTheDaemonOnlyWhenTurnedOn) {
  struct Case {
    const char* turn_on;  // null: unset
    const char* journal;
  } cases[] = {
      {"1", "shell killall upnp\neval console killall upnpd\n"},
      {"0", "shell killall upnp\n"},
      {nullptr, "shell killall upnp\n"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    // An unset key and "0" both leave upnpd alone after the upnp killall.
    if (c.turn_on) fake.nvram["upnp_turn_on"] = c.turn_on;
    stop_upnp();
    EXPECT_EQ(fake.text(), c.journal);
  }
}

TEST(LanDaemons, HdIdlePeriodAndLogOption) {
  struct Case {
    const char* period;  // null: unset
    const char* debug;
    const char* shell;
  } cases[] = {
      {"300", "0", "shell hd-idle -i 300 "},
      {"0", nullptr, "shell hd-idle -i 60 "},
      {"", "", "shell hd-idle -i 60 "},
      {nullptr, nullptr, "shell hd-idle -i 60 "},
      {"never", "0", "shell hd-idle -i 60 "},
      {"120s", "1", "shell hd-idle -i 120 -l /tmp/hd-idle.log"},
      {"600", "-2", "shell hd-idle -i 600 -l /tmp/hd-idle.log"},
      {"600", "x", "shell hd-idle -i 600 "},
      {"600; reboot", "1; reboot", "shell hd-idle -i 600 -l /tmp/hd-idle.log"},
  };
  // Both values are read with atoi, so leading digits count: "120s" gives 120 and "600; reboot"
  // gives 600. Text with no leading number gives 0, which makes the period fall back to 60. Any
  // nonzero debug value, even -2, adds the log option; without it the command ends in a space.
  for (const Case& c : cases) {
    FakePlatform fake;
    if (c.period) fake.nvram["hd_idle_period"] = c.period;
    if (c.debug) fake.nvram["hd_idle_debug"] = c.debug;
    start_hd_idle();
    EXPECT_EQ(fake.journal, std::vector<std::string>{c.shell}) << (c.period ? c.period : "unset");
  }
}

TEST(LanDaemons, TelnetEnablerRunsOnlyWhenThePlatformAsks) {
  // Any nonzero answer, 7 included, starts telnetenabled; the query itself is always journaled.
  for (int need : {0, 1, 7}) {
    FakePlatform fake;
    fake.results["need_to_run_telnetenabled"] = need;
    start_telnetenabled();
    EXPECT_EQ(fake.text(), need ? "call need_to_run_telnetenabled\neval console telnetenabled\n"
                                : "call need_to_run_telnetenabled\n");
  }
}

TEST(LanDaemons, Lld2dTakesTheLanInterfaceAsItsOnlyArgument) {
  struct Case {
    std::string lan_ifname;
    const char* journal;
    const char* diagnostic;
  } cases[] = {
      {"br0", "eval console lld2d br0\n", ""},
      {"br-lan.1", "eval console lld2d br-lan.1\n", ""},
      {"br0 -d", "", "start_lld2d: refused lan_ifname \"br0 -d\"\n"},
      {"br0;reboot", "", "start_lld2d: refused lan_ifname \"br0;reboot\"\n"},
      {"$(reboot)", "", "start_lld2d: refused lan_ifname \"$(reboot)\"\n"},
      {"br0\n", "", "start_lld2d: refused lan_ifname \"br0\\n\"\n"},
      {"../../x", "", "start_lld2d: refused lan_ifname \"../../x\"\n"},
  };
  // Names with spaces, shell characters, a newline or slashes are refused with a diagnostic and
  // lld2d is not run; dots and dashes are accepted.
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.nvram["lan_ifname"] = c.lan_ifname;
    // The refusal text goes to stderr, which gtest's capture collects for comparison.
    testing::internal::CaptureStderr();
    start_lld2d();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.diagnostic) << c.lan_ifname;
    EXPECT_EQ(fake.text(), c.journal) << c.lan_ifname;
  }
}

}  // namespace
