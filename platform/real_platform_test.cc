// The real platform's command runner, trace, sleeps and event log, run for
// real inside the sandbox.
#include "platform/real_platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"

namespace {

class RealPlatformTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/real_platform.XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("NVRAM_STORE", (dir_ + "/store").c_str(), 1);
    setenv("NVRAM_FLASH", (dir_ + "/flash").c_str(), 1);
    setenv("RC_TRACE", (dir_ + "/trace").c_str(), 1);
    setenv("RC_EVENT_LOG", (dir_ + "/events").c_str(), 1);
    setenv("RC_STANDIN_LOG", (dir_ + "/standin").c_str(), 1);
    // The platform is created after the environment is set, because its store and logs are opened
    // lazily and read their paths on first use.
    real_ = new RealPlatform;
    previous_ = set_platform(real_);
    // The store's first use without a flash copy says so once.
    std::string err = capture_stderr([] { tarnNvramConfig_get("wan_proto"); });
    EXPECT_EQ(err, "nvram: " + dir_ + "/flash: No such file or directory; starting with an empty store\n");
  }
  // Restores the previous platform before deleting this one, so no call reaches a destroyed
  // instance.
  void TearDown() override {
    set_platform(previous_);
    delete real_;
    for (const char* v : {"NVRAM_STORE", "NVRAM_FLASH", "RC_TRACE", "RC_EVENT_LOG", "RC_STANDIN_LOG"}) unsetenv(v);
    std::system(("rm -rf " + dir_).c_str());
  }
  std::string trace() { return read_file(dir_ + "/trace"); }

  std::string dir_;
  RealPlatform* real_ = nullptr;
  Platform* previous_ = nullptr;
};

TEST_F(RealPlatformTest, EvalWaitsAndReturnsTheExitStatus) {
  const char* argv[] = {"sh", "-c", "exit 3", nullptr};
  // The trace holds the argument vector joined by spaces, and the exit status comes back decoded.
  EXPECT_EQ(_eval(argv, nullptr, 0, nullptr), 3);
  EXPECT_EQ(trace(), "eval sh -c exit 3\n");
}

TEST_F(RealPlatformTest, EvalOfAMissingProgramIsNegative) {
  const char* argv[] = {"no-such-program-here", "x", nullptr};
  testing::internal::CaptureStderr();
  // The exec failure is reported on stderr even when output is redirected, because the parent
  // writes the message, not the child.
  EXPECT_LT(_eval(argv, ">/dev/console", 0, nullptr), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("no-such-program-here"), std::string::npos);
  int pid = -1;
  // Even in background mode a missing program gives a negative result rather than a pid.
  std::string err = capture_stderr([&] { EXPECT_LT(_eval(argv, nullptr, 0, &pid), 0); });
  EXPECT_EQ(err, "_eval: no-such-program-here: No such file or directory\n");
}

TEST_F(RealPlatformTest, EvalInTheBackgroundGivesThePidAndRedirectsToTheConsole) {
  std::string out = dir_ + "/out";
  const char* argv[] = {"sh", "-c", "echo started; echo oops >&2", nullptr};
  int pid = 0;
  // The background child is reaped by the test itself; both stdout and stderr land in the target
  // file, and the trace marks the redirect and "bg".
  EXPECT_EQ(_eval(argv, (">" + out).c_str(), 0, &pid), 0);
  ASSERT_GT(pid, 0);
  int status;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(read_file(out), "started\noops\n");
  EXPECT_EQ(trace(), "eval >" + out + " bg sh -c echo started; echo oops >&2\n");
  const char* console[] = {"echo", "to-console", nullptr};
  EXPECT_EQ(_eval(console, ">/dev/console", 0, nullptr), 0);
  EXPECT_NE(read_file("/dev/console").find("to-console\n"), std::string::npos);
}

TEST_F(RealPlatformTest, ShellRunsTheTextAsGiven) {
  // The shell call returns 0 for a successful command, and the trace keeps the text as given,
  // doubled spaces included.
  EXPECT_EQ(sys::system(("echo 'a  b' > " + dir_ + "/shell").c_str()), 0);
  EXPECT_EQ(read_file(dir_ + "/shell"), "a  b\n");
  EXPECT_EQ(trace(), "shell echo 'a  b' > " + dir_ + "/shell\n");
}

TEST_F(RealPlatformTest, SleepScaleZeroSkipsSleepsButNotPolls) {
  setenv("RC_SLEEP_SCALE", "0", 1);
  // Set before any sleep reads the scale; the trace records the requested seconds, not the scaled
  // ones.
  RealPlatform scaled;  // reads the scale on first sleep
  Platform* old = set_platform(&scaled);
  auto t0 = std::chrono::steady_clock::now();
  sys::sleep(30);
  auto t1 = std::chrono::steady_clock::now();
  sys::sleep_poll(1);
  auto t2 = std::chrono::steady_clock::now();
  set_platform(old);
  unsetenv("RC_SLEEP_SCALE");
  EXPECT_LT(t1 - t0, std::chrono::seconds(5));           // 30 s not slept
  // The 1-second poll scaled by 0 is raised to the 5 ms floor, hence the 4 ms lower bound.
  EXPECT_GE(t2 - t1, std::chrono::milliseconds(4));      // a poll never spins
  EXPECT_EQ(trace(), "sleep 30\nsleep 1\n");
}

TEST_F(RealPlatformTest, EventLogLinesHoldTimeCodeAndText) {
  EXPECT_EQ(pavoWriteLog("[Internet disconnected]", 23, 0x80004), 0);
  std::string log = read_file(dir_ + "/events");
  ASSERT_FALSE(log.empty());
  // Skips the 19-character timestamp "YYYY-MM-DD HH:MM:SS".
  EXPECT_EQ(log.substr(19), " 0x80004 [Internet disconnected]\n");
  EXPECT_EQ(trace(), "log 0x80004 [Internet disconnected]\n");
}

TEST_F(RealPlatformTest, StandInsAnswerFromTheStoreAndRecordWhatTheyWereTold) {
  EXPECT_EQ(is_ru_region(), 0);
  tarnNvramConfig_set("sim_is_ru_region", "1");
  EXPECT_EQ(is_ru_region(), 1);
  EXPECT_EQ(nfApi_fwDMZRuleSet(0, 1, 0x0201A8C0), 1);  // the engine's success
  EXPECT_EQ(read_file(dir_ + "/standin"),
            "is_ru_region\nis_ru_region\nnfApi_fwDMZRuleSet 0 1 192.168.1.2\n");
  std::string state;
  get_eth_link_status(1, &state);
  EXPECT_EQ(state, "Up");
  tarnNvramConfig_set("sim_get_eth_link_status_1", "Down");
  get_eth_link_status(1, &state);
  EXPECT_EQ(state, "Down");
}

TEST_F(RealPlatformTest, BoardDataComesFromTheBoardDataFile) {
  std::ofstream(dir_ + "/board") << "lan_mac=00:11:22:33:44:55\nwan_mac=00:11:22:33:44:56\npin=12345670\n"
                                    "sku_name=WW\nssid1=NET-24\n";
  // Set after the fixture built the platform but before the first board-data read, which is when
  // the file is loaded.
  setenv("RC_BOARD_DATA", (dir_ + "/board").c_str(), 1);
  unsigned char lan[6], wan[6];
  bd_read_eth_mac(lan, wan);
  EXPECT_EQ(lan[5], 0x55);
  EXPECT_EQ(wan[5], 0x56);
  char pin[8];
  EXPECT_EQ(bd_read_pin(pin, sizeof pin), 0);
  // The PIN fills all 8 bytes with no terminator, hence the length-bounded comparison.
  EXPECT_EQ(std::string(pin, 8), "12345670");
  char ssid[33] = {};
  EXPECT_EQ(bd_read_ssid(ssid, sizeof ssid, 1), 0);
  EXPECT_STREQ(ssid, "NET-24");
  // No "ssid3=" line exists, so the read fails.
  EXPECT_LT(bd_read_ssid(ssid, sizeof ssid, 3), 0);
  unsetenv("RC_BOARD_DATA");
}

TEST_F(RealPlatformTest, JournalLinesStayOneLinePerEffect) {
  tarnNvramConfig_set("multi", "a\nb");
  // The newline is escaped only in the journal; the store keeps the value unchanged.
  EXPECT_EQ(trace(), "nvram set multi=a\\nb\n");
  EXPECT_EQ(tarnNvramConfig_get("multi"), "a\nb");
}

// A table that cannot be opened is told apart from an empty one.
TEST_F(RealPlatformTest, KernelTableThatCannotBeOpened) {
  std::string text = "unchanged";
  EXPECT_FALSE(sys::open_kernel_table((dir_ + "/no-such-table").c_str(), &text));
  std::ofstream(dir_ + "/empty").close();
  // An empty file opens and gives empty text, which the base class's default would report as a
  // failure.
  EXPECT_TRUE(sys::open_kernel_table((dir_ + "/empty").c_str(), &text));
  EXPECT_EQ(text, "");
  std::ofstream(dir_ + "/mtd") << "mtd0: 00080000 00020000 \"cfe\"\n";
  EXPECT_TRUE(sys::open_kernel_table((dir_ + "/mtd").c_str(), &text));
  EXPECT_EQ(text, "mtd0: 00080000 00020000 \"cfe\"\n");
  EXPECT_EQ(trace(), "");  // reads leave no trace line
}

}  // namespace

// ---- The lab's NAT engine ----

// With RC_NAT_ENGINE=nftables the engine calls also run nft (here a script
// that records its arguments and fails on a DNAT rule); the trace and the
// stand-in log read as without it.
TEST_F(RealPlatformTest, NftablesEngineRunsNftByVectorAndKeepsTheTrace) {
  std::string bin = dir_ + "/bin";
  mkdir(bin.c_str(), 0755);
  // The fake nft appends its argument count and arguments, one line per run, and exits 1 for any
  // rule containing "dnat".
  write_file(bin + "/nft", "#!/bin/sh\necho \"$#:$*\" >>" + dir_ + "/nft.args\ncase \"$*\" in *dnat*) exit 1 ;; esac\n");
  chmod((bin + "/nft").c_str(), 0755);
  std::string path = std::getenv("PATH");
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  setenv("RC_NAT_ENGINE", "nftables", 1);
  setenv("RC_NAT_LOG", (dir_ + "/nat.log").c_str(), 1);

  // natHook yields one command after the skeleton, and both succeed.
  EXPECT_EQ(nfApi_natHook("eth0"), 0);
  EXPECT_EQ(nfApi_fwDMZRuleSet(0, 1, 0x0A0113C6), 0);  // nft failed: the engine's failure
  // A refused interface name runs no nft at all and gives -1.
  std::string err = capture_stderr([] { EXPECT_EQ(nfApi_natLanHook("br0 x"), -1); });
  EXPECT_EQ(err, "nfApi_natLanHook: refused interface name \"br0 x\"\n");
  EXPECT_EQ(nfApi_setAlg("PPTP", 1), 0);  // only recorded

  setenv("PATH", path.c_str(), 1);
  unsetenv("RC_NAT_ENGINE");
  unsetenv("RC_NAT_LOG");
  EXPECT_EQ(trace(),
            "call nfApi_natHook eth0\ncall nfApi_fwDMZRuleSet 0 1 198.19.1.10\n"
            "call nfApi_natLanHook br0 x\ncall nfApi_setAlg PPTP 1\n");
  EXPECT_EQ(read_file(dir_ + "/standin"),
            "nfApi_natHook eth0\nnfApi_fwDMZRuleSet 0 1 198.19.1.10\nnfApi_natLanHook br0 x\nnfApi_setAlg PPTP 1\n");
  std::string args = read_file(dir_ + "/nft.args");
  std::istringstream lines(args);
  std::vector<std::string> got;
  for (std::string l; std::getline(lines, l);) got.push_back(l);
  // Five runs: the skeleton, one element for natHook, and the DMZ flush plus two rules; natLanHook
  // and setAlg add none.
  ASSERT_EQ(got.size(), 5u) << args;
  // the skeleton once, in one transaction; then one vector per command
  EXPECT_EQ(got[0].substr(0, got[0].find(' ')), "102:add") << got[0];
  EXPECT_EQ(got[1], "8:add element ip rc_nat wan_ifs { \"eth0\" }");
  EXPECT_EQ(got[2], "5:flush chain ip rc_nat dmz");
  EXPECT_EQ(got[3], "15:add rule ip rc_nat dmz meta l4proto { tcp, udp } th dport @listen_ports return");
  EXPECT_EQ(got[4], "15:add rule ip rc_nat dmz meta l4proto { tcp, udp, icmp } dnat to 198.19.1.10");
  // The DMZ dnat rule's exit status 1 is recorded in the NAT log.
  EXPECT_NE(read_file(dir_ + "/nat.log").find("  status 1\n"), std::string::npos);
}
