/*
 * Runs tarn_init_main against FakePlatform, whose journal records store writes, shell commands,
 * platform calls and settimeofday, and compares the journal line by line. The tests cover the
 * first-start order, the restart path, the clock for each time_zone form and the refusal of
 * out-of-range zones. They also check that a failing step is reported on stderr while the run
 * still returns 0. The parental-control files are real files under /tmp, so SetUp clears them
 * before each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/bringup/bringup.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/journal.h"

namespace {

// The journal without the board data import (its own tests pin it down).
std::vector<std::string> without_import(const std::vector<std::string>& journal) {
  // Drops lines from the first bd_read_eth_mac call up to the next settimeofday line. That
  // settimeofday line is kept because in_import clears before the push. If no settimeofday follows
  // the import, everything after it is dropped.
  std::vector<std::string> out;
  bool in_import = false;
  for (const std::string& l : journal) {
    if (l == "call bd_read_eth_mac") in_import = true;
    if (in_import && l.rfind("settimeofday", 0) == 0) in_import = false;
    if (!in_import) out.push_back(l);
  }
  return out;
}

int run_tarn_init(std::string* out = nullptr, std::string* err = nullptr) {
  std::string o, e;
  int status = 0;
  // Captures stderr around the handler and stdout through run_handler, so callers can check the
  // refusal and perror messages.
  e = capture_stderr([&] { status = run_handler(tarn_init_main, {"tarn_init"}, &o); });
  if (out) *out = o;
  if (err) *err = e;
  return status;
}

class TarnInit : public testing::Test {
 protected:
  // Calls both unlink and rmdir, since the failure test leaves a directory at one path and a stale
  // file would be read by later assertions.
  void SetUp() override {
    for (const char* f : kFiles) {
      unlink(f);
      rmdir(f);
    }
  }
  static constexpr const char* kFiles[] = {"/tmp/opendns.flag", "/tmp/opendns.tbl", "/tmp/opendns_auth.tbl"};
};

TEST_F(TarnInit, FirstStartInOrder) {
  FakePlatform fake;
  fake.nvram = {{"enable_vlan", "enable"}, {"wan_proto", "dhcp"},       {"time_zone", "-8"},
                {"ParentalControl", "1"}, {"lanip_changed", "1"},       {"restart_all_processes", "0"},
                {"ParentalCtrl_MAC_ID_tbl", "00:11:22:33:44:55,1;"}};
  std::string out;
  EXPECT_EQ(run_tarn_init(&out), 0);
  // dhcp resets wan_ipaddr. time_zone -8 gives 480 minutes west, so the clock is 1420070400 +
  // 480*60 = 1420099200. The unset log_filter is written as 65535.
  std::vector<std::string> expected = {
      "shell nvram set vlan1ports=\"3 2 1 0 5*\"",
      "shell nvram set vlan2ports=\"4 5u\"",
      "shell nvram set vlan1hwname=\"et0\"",
      "shell nvram set vlan2hwname=\"et0\"",
      "nvram set wan_ipaddr=0.0.0.0",
      "nvram set second_wan_status=0",
      "nvram set first_wan_status=0",
      "shell echo 2400 > /proc/sys/net/ipv4/neigh/br0/base_reachable_time",
      "shell echo 2400 > /proc/sys/net/ipv4/neigh/default/base_reachable_time",
      "shell echo 1 > /proc/sys/net/ipv4/conf/all/arp_filter",
      "shell echo 1 > /proc/sys/net/ipv4/conf/all/accept_source_route",
      "call pvEnableLanEthernetPort",
      "settimeofday 1420099200 0 zone 480 0",
      "shell echo 1 >/proc/sys/net/ipv4/ip_forward",
      "shell /bin/mknod -m 755 /dev/tarn_nat_cli c 100 0",
      "shell /sbin/insmod /lib/modules/2.6.36.4brcmarm+/kernel/lib/tarn_nat.ko",
      "shell /bin/mknod -m 755 /dev/spiv6 c 101 0",
      "nvram set log_filter=65535",
      "call pavoSetLogFilter 0xFFFF",
      "shell /sbin/insmod /lib/modules/2.6.36.4brcmarm+/kernel/lib/opendns.ko",
      "shell /sbin/insmod /lib/modules/2.6.36.4brcmarm+/kernel/drivers/ufsd/jnl.ko",
      "shell /sbin/insmod /lib/modules/2.6.36.4brcmarm+/kernel/drivers/ufsd/ufsd.ko",
      "call nfApi_natSetWanLanConflictFlag 1",
  };
  EXPECT_EQ(without_import(fake.journal), expected);
  // The board data is imported again, between the switch ports and the clock.
  EXPECT_TRUE(has_in_order(fake.journal, {"call pvEnableLanEthernetPort", "call bd_read_eth_mac",
                                          "call bd_read_ssid 33 3", "settimeofday 1420099200 0 zone 480 0"}));
  EXPECT_EQ(out.rfind("Reading board data...\n", 0), 0u);
  EXPECT_EQ(read_file("/tmp/opendns.flag"), "1");
  EXPECT_EQ(read_file("/tmp/opendns.tbl"), "00:11:22:33:44:55,1;");
  EXPECT_EQ(access("/tmp/opendns_auth.tbl", F_OK), 0);
  EXPECT_EQ(read_file("/tmp/opendns_auth.tbl"), "");
  // No key is committed to flash.
  EXPECT_EQ(fake.saves, 0);
}

TEST_F(TarnInit, RestartWithoutRebootKeepsTheClockAndSkipsTheOneTimeSteps) {
  FakePlatform fake;
  fake.nvram = {{"wan_proto", "static"},   {"time_zone", "1"},        {"restart_all_processes", "1"},
                {"ParentalControl", "1"},  {"log_filter", "1234"},    {"enable_vlan", "disable"}};
  // The longer old content shows the fopen "w" truncation; the unset table key reads as empty,
  // leaving an empty file.
  write_file("/tmp/opendns.tbl", "old table that is longer\n");
  EXPECT_EQ(run_tarn_init(), 0);
  // Zone 1 gives -60 minutes, and with restart set no time is passed, so only the zone is
  // journalled. log_filter 1234 is 0x4D2. No one-time steps run and opendns.ko is not loaded, even
  // though ParentalControl is 1.
  std::vector<std::string> expected = {
      "nvram set static_if_status=0",
      "nvram set second_wan_status=0",
      "nvram set first_wan_status=0",
      "shell echo 2400 > /proc/sys/net/ipv4/neigh/br0/base_reachable_time",
      "shell echo 2400 > /proc/sys/net/ipv4/neigh/default/base_reachable_time",
      "shell echo 1 > /proc/sys/net/ipv4/conf/all/arp_filter",
      "shell echo 1 > /proc/sys/net/ipv4/conf/all/accept_source_route",
      "call pvEnableLanEthernetPort",
      "settimeofday zone -60 0",
      "shell echo 1 >/proc/sys/net/ipv4/ip_forward",
      "call pavoSetLogFilter 0x4D2",
      "shell /sbin/insmod /lib/modules/2.6.36.4brcmarm+/kernel/drivers/ufsd/jnl.ko",
      "shell /sbin/insmod /lib/modules/2.6.36.4brcmarm+/kernel/drivers/ufsd/ufsd.ko",
  };
  EXPECT_EQ(without_import(fake.journal), expected);
  EXPECT_EQ(read_file("/tmp/opendns.flag"), "1");
  EXPECT_EQ(read_file("/tmp/opendns.tbl"), "");  // truncated: the key is unset
}

TEST_F(TarnInit, ClockAndZoneByTimeZone) {
  struct Case {
    const char* time_zone;  // null: unset
    const char* line;
  } cases[] = {
      {"-8", "settimeofday 1420099200 0 zone 480 0"},
      {"55", "settimeofday 1420050600 0 zone -330 0"},
      {"-35", "settimeofday 1420083000 0 zone 210 0"},
      {"100", "settimeofday 1420066800 0 zone -60 0"},
      {"101", "settimeofday 1420034400 0 zone -600 0"},
      {"8", "settimeofday 1420041600 0 zone -480 0"},
      {"0", "settimeofday 1420070400 0 zone 0 0"},
      {"", "settimeofday 1420070400 0 zone 0 0"},
      {nullptr, "settimeofday 1420070400 0 zone 0 0"},
      {"GMT", "settimeofday 1420070400 0 zone 0 0"},
      {"14", "settimeofday 1420020000 0 zone -840 0"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    if (c.time_zone) fake.nvram["time_zone"] = c.time_zone;
    run_tarn_init();
    EXPECT_EQ(fake.lines("settimeofday"), std::vector<std::string>{c.line}) << (c.time_zone ? c.time_zone : "(unset)");
  }
}

// A zone beyond what the kernel takes (and whose arithmetic would overflow on
// the device's 32-bit long) is refused and the clock set for UTC.
TEST_F(TarnInit, AnImpossibleZoneIsRefused) {
  // 16 and -16 give 960 minutes on either side, and 99999999999 clamps to INT_MAX. -2147483648 and
  // 35791395 give products beyond a 32-bit int. All of them fall outside the 900-minute limit,
  // which is checked before seconds are computed.
  for (const char* zone : {"16", "-16", "99999999999", "-2147483648", "35791395"}) {
    FakePlatform fake;
    fake.nvram["time_zone"] = zone;
    std::string err;
    run_tarn_init(nullptr, &err);
    EXPECT_EQ(fake.lines("settimeofday"), std::vector<std::string>{"settimeofday 1420070400 0 zone 0 0"}) << zone;
    EXPECT_EQ(err, std::string("tarn_init: refused time_zone \"") + zone + "\"\n");
  }
}

TEST_F(TarnInit, FailuresAreReportedAndTheRunGoesOn) {
  FakePlatform fake;
  // A failing settimeofday and an unwritable table must each print one perror line without
  // stopping the later steps.
  fake.results["settimeofday"] = -1;
  fake.nvram["ParentalControl"] = "0";
  mkdir("/tmp/opendns.tbl", 0755);  // cannot be opened for writing
  std::string err;
  EXPECT_EQ(run_tarn_init(nullptr, &err), 0);
  EXPECT_EQ(err,
            "settimeofday: Operation not permitted\n"
            "fopen(opendns.tbl): Is a directory\n");
  EXPECT_EQ(read_file("/tmp/opendns.flag"), "0");
  EXPECT_EQ(access("/tmp/opendns_auth.tbl", F_OK), 0);
  // restart_all_processes is unset, so this is a first start; opendns.ko is absent because
  // ParentalControl is 0.
  EXPECT_EQ(fake.lines("shell /sbin/insmod").size(), 3u);  // NAT and both ufsd modules
  // Removes the directory so that later fopen calls on this path succeed.
  rmdir("/tmp/opendns.tbl");
}

}  // namespace
