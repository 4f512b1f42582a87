/*
 * Tests drive ipv6_auto_mode and ipv6_pppoe_mode against a FakePlatform that journals nvram
 * writes, shell commands, sleeps and calls as text. A shell hook stands in for the probe daemons:
 * when a command starting "rtsol -w" runs, it writes the next round's Answers into the three
 * result files, and when dhcp6c starts, it keeps a copy of the probe configuration. Each test sets
 * the answers, with one entry per probe round, then checks the return value, the journal, nvram
 * and the captured stdout and stderr. Loops over cases call Clean and reset rounds, so each case
 * starts with no result files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/fake_platform.h"
#include "rc/ipv6/ipv6.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"

namespace {

// These must be the paths detect.cc reads, so that the fake daemons' answers reach read_result.
constexpr char kRa[] = "/tmp/wan_ipv6_ra_detect.result";
constexpr char kDhcp[] = "/tmp/wan_dhcp6c";
constexpr char kIapd[] = "/tmp/wan_dhcp6c_iapd";

// What the probe daemons leave in their result files; null: no file.
struct Answers {
  // Each text is written verbatim, so non-numbers and stray whitespace can be fed to read_result.
  const char* ra;
  const char* dhcp;
  const char* iapd;
};

// rounds counts the probe rounds answered so far; once answers is used up, later rounds leave no
// files, which reads as no answer.
class Detect : public testing::Test {
 protected:
  void SetUp() override {
    Clean();
    fake.nvram = {{"wan_ifname", "eth0"}};
    // rtsol is the last of the probe's two daemons to start: the answers
    // appear then; the probe configuration is kept as dhcp6c saw it.
    fake.on_shell = [this](const std::string& command) {
      // The prefix matches both the plain and the debug command; the copy is taken before
      // read_results unlinks the file, so tests can check both its text and its removal.
      if (command.compare(0, 8, "dhcp6c -") == 0) probe_conf = read_file("/tmp/dhcp6c.conf");
      // Both functions run this before wait_for_results, so the advertisement file already exists
      // at the first one-second poll.
      if (command.compare(0, 8, "rtsol -w") == 0 && rounds < answers.size()) {
        const Answers& a = answers[rounds++];
        if (a.ra) write_file(kRa, a.ra);
        if (a.dhcp) write_file(kDhcp, a.dhcp);
        if (a.iapd) write_file(kIapd, a.iapd);
      }
      // Every command reports exit status 0.
      return 0;
    };
  }
  void TearDown() override { Clean(); }
  // Removing the configuration and all result files keeps a file from an earlier case from
  // counting as an answer.
  static void Clean() {
    for (const char* p : {kRa, kDhcp, kIapd, "/tmp/dhcp6c.conf"}) unlink(p);
  }
  int Auto() {
    int r = 0;
    // perror and refuse messages land in err; printf results land in out.
    err = capture_stderr([&] { out = capture_stdout([&] { r = ipv6_auto_mode(); }); });
    return r;
  }
  int Pppoe(const char* ifname) {
    int r = 0;
    err = capture_stderr([&] { out = capture_stdout([&] { r = ipv6_pppoe_mode(ifname); }); });
    return r;
  }
  FakePlatform fake;
  std::vector<Answers> answers;
  std::size_t rounds = 0;
  std::string probe_conf, out, err;
};

// ra "2" and dhcp "1" take the DHCP branch first (r = 0); the ra file is there after one "sleep
// 1", so the loop breaks and dhcp6c is never killed.
TEST_F(Detect, DhcpAnswerWithTheProbeInOrder) {
  answers = {{"2", "1", "0"}};
  EXPECT_EQ(Auto(), 0);
  EXPECT_EQ(fake.text(),
            "call get_eth_link_status 1\n"
            "nvram set ipv6_auto_type=Detecting...\n"
            "shell rtsol -w &\n"
            "usleep 500\n"
            "shell dhcp6c -c /tmp/dhcp6c.conf eth0\n"
            "sleep 1\n"
            "nvram set ipv6_proto_auto=dhcp\n"
            "nvram set ipv6_auto_type=DHCP\n");
  EXPECT_EQ(probe_conf, "interface eth0 {\nrequest domain-name-servers;\nsolicit-only;\n};\n");
  // read_results unlinks the configuration.
  EXPECT_NE(access("/tmp/dhcp6c.conf", F_OK), 0);
  EXPECT_EQ(out, "ipv6_auto_mode: IPv6 auto detect result: 0\n");
}

// A missing dhcp file (third row) is reported by perror and read as 0.
TEST_F(Detect, EachAnswerGivesItsType) {
  struct Case {
    Answers a;
    int r;
    const char* proto_auto;  // null: not written
    const char* auto_type;
  } cases[] = {
      {{"0", "3", nullptr}, 0, "dhcp", "DHCP"},
      {{"2", "0", "1"}, 1, "autoconfig", "Auto Config"},
      {{"2", nullptr, "0"}, 3, "passthrough", "Pass Through"},
      {{"1", "0", "1"}, -1, nullptr, "Detecting..."},
      // A result file is open to anyone in /tmp: what is not a number counts
      // as no answer.
      {{"2", "1; reboot", "1"}, 1, "autoconfig", "Auto Config"},
      {{"2\n", "x", "7 "}, 1, "autoconfig", "Auto Config"},
  };
  // Fourth row: dhcp 0 and ra 1 match no branch, so r stays -1 and ipv6_auto_type keeps
  // "Detecting...".
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.ra << "/" << (c.a.dhcp ? c.a.dhcp : "-"));
    Clean();
    rounds = 0;
    answers = {c.a};
    fake.nvram = {{"wan_ifname", "eth0"}};
    // Fifth row: "1; reboot" is refused and reads 0, so ra 2 with iapd 1 gives autoconfig. Last
    // row: "2\n" and "7 " are expected to read as 2 and 7, and "x" as 0.
    EXPECT_EQ(Auto(), c.r);
    if (c.proto_auto) {
      EXPECT_EQ(fake.nvram["ipv6_proto_auto"], c.proto_auto);
    } else {
      EXPECT_EQ(fake.nvram.count("ipv6_proto_auto"), 0u);
    }
    EXPECT_EQ(fake.nvram["ipv6_auto_type"], c.auto_type);
    EXPECT_EQ(out, std::string("ipv6_auto_mode: IPv6 auto detect result: ") + std::to_string(c.r) + "\n");
  }
  // err is overwritten by each Auto call, so only the last case's refusal remains.
  EXPECT_EQ(err, "ipv6_auto_mode: refused /tmp/wan_dhcp6c \"x\"\n");
}

// No advertisement and no DHCPv6 answer: the client is stopped after five
// seconds, the probe ends after ten, and runs once more after a pause; then
// 6to4, or 6rd when DHCP supplied its parameters.
TEST_F(Detect, NoAnswersTwiceMeans6to4Or6rd) {
  // With no answers, both rounds poll ten times, killing dhcp6c at second five, and kRetryPause
  // (sleep 10) separates the rounds.
  for (bool six_rd : {false, true}) {
    SCOPED_TRACE(six_rd);
    Clean();
    rounds = 0;
    answers = {};
    fake.journal.clear();
    fake.nvram = {{"wan_ifname", "eth0"}};
    // 0 makes get_6rd_auto_params succeed, which turns result 2 into 4.
    fake.results["get_6rd_auto_params"] = six_rd ? 0 : 1;
    EXPECT_EQ(Auto(), six_rd ? 4 : 2);
    std::string probe =
        "call get_eth_link_status 1\n"
        "nvram set ipv6_auto_type=Detecting...\n"
        "shell rtsol -w &\n"
        "usleep 500\n"
        "shell dhcp6c -c /tmp/dhcp6c.conf eth0\n"
        "sleep 1\nsleep 1\nsleep 1\nsleep 1\nsleep 1\n"
        "shell killall dhcp6c\n"
        "sleep 1\nsleep 1\nsleep 1\nsleep 1\nsleep 1\n";
    std::string tail =
        "nvram set ipv6_proto_auto=6to4\n"
        "nvram set ipv6_auto_type=6to4 Tunnel\n"
        "call get_6rd_auto_params\n";
    if (six_rd) {
      tail +=
          "nvram set ipv6_proto_auto=6rd\n"
          "nvram set ipv6_auto_type=6rd\n"
          "nvram set ipv6rd_auto_mode=1\n";
    }
    EXPECT_EQ(fake.text(), probe + "sleep 10\n" + probe + tail);
    // The retry message has no newline, and the printed result is still 2 when 6rd follows,
    // because the print comes before the 6rd check.
    EXPECT_EQ(out,
              "IPv6 Auto detect as 6to4! Retry in 10 seconds!"
              "ipv6_auto_mode: IPv6 auto detect result: 2\n");
    EXPECT_NE(err.find("/tmp/wan_ipv6_ra_detect.result: No such file or directory\n"), std::string::npos);
  }
}

TEST_F(Detect, WanLinkDownEndsDetectionAs6to4) {
  // stristr ignores case, so "Link DOWN" matches "Down"; the link check comes before any probe, so
  // nothing else is journaled.
  fake.data["get_eth_link_status 1"] = "Link DOWN";
  EXPECT_EQ(Auto(), 2);
  EXPECT_EQ(fake.text(),
            "call get_eth_link_status 1\n"
            "nvram set ipv6_proto_auto=6to4\n"
            "nvram set ipv6_auto_type=the Internet port is not connected\n");
  // The link going down during the retry pause ends it the same way.
  fake.journal.clear();
  fake.data.erase("get_eth_link_status 1");
  // The first round sees the link up; the hook marks it down when dhcp6c is killed at second five,
  // and the check after the retry pause ends with 2. This hook writes no result files.
  fake.on_shell = [this](const std::string& command) {
    if (command == "killall dhcp6c") fake.data["get_eth_link_status 1"] = "Down";
    return 0;
  };
  EXPECT_EQ(Auto(), 2);
  EXPECT_EQ(fake.nvram["ipv6_auto_type"], "the Internet port is not connected");
}

TEST_F(Detect, UnwritableProbeConfiguration) {
  // A directory at that path makes fopen for writing fail with EISDIR, errno 21 on Linux.
  mkdir("/tmp/dhcp6c.conf", 0755);
  EXPECT_EQ(Auto(), -1);
  rmdir("/tmp/dhcp6c.conf");
  EXPECT_EQ(out, "ipv6_auto_mode: Unable to open '/tmp/dhcp6c.conf', errno=21\n");
  // The configuration is written before rtsol, so no command runs.
  EXPECT_EQ(fake.lines("shell").size(), 0u);
}

TEST_F(Detect, HostileWanInterfaceIsRefused) {
  fake.nvram = {{"wan_ifname", "eth0 & reboot"}};
  EXPECT_EQ(Auto(), -1);
  EXPECT_EQ(err, "ipv6_auto_mode: refused wan_ifname \"eth0 & reboot\"\n");
  // The interface is refused before the loop, so even the link status is never asked.
  EXPECT_EQ(fake.text(), "");
}

// Here dhcp6c starts before rtsol. Third row: iapd without ra 2 gives autoconfig plus a default
// route over ppp1. Last row: no DHCP and no iapd leaves -1 and writes nothing.
TEST_F(Detect, PppoeProbe) {
  struct Case {
    Answers a;
    int r;
    const char* type;  // ipv6_proto_pppoe, null: not written
    bool route;
  } cases[] = {
      {{"0", "1", "1"}, 0, "dhcp", false},
      {{"2", "0", "1"}, 1, "autoconfig", false},
      {{"0", "0", "1"}, 1, "autoconfig", true},
      {{"2", "0", "0"}, -1, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r);
    Clean();
    rounds = 0;
    answers = {c.a};
    fake.journal.clear();
    // The PPPoE probe reads no wan_ifname, and without dhcp6c_debug the plain client command is
    // used.
    fake.nvram.clear();
    EXPECT_EQ(Pppoe("ppp0"), c.r);
    std::string expected =
        "shell dhcp6c -c /tmp/dhcp6c.conf ppp0\n"
        "shell rtsol -w -I ppp0 &\n"
        "sleep 1\n";
    if (c.type) expected += std::string("nvram set ipv6_proto_pppoe=") + c.type + "\n";
    if (c.route) expected += "shell route -A inet6 add ::/0 dev ppp1\n";
    EXPECT_EQ(fake.text(), expected);
    EXPECT_EQ(probe_conf, "interface ppp0 {\nrequest domain-name-servers;\nsolicit-only;\n};\n");
    EXPECT_EQ(out, std::string("ipv6_pppoe_mode: IPv6 PPPOE detect result: ") + std::to_string(c.r) + "\n");
  }
  fake.journal.clear();
  std::string e = capture_stderr([&] { EXPECT_EQ(ipv6_pppoe_mode("ppp0;reboot"), -1); });
  EXPECT_EQ(e, "ipv6_pppoe_mode: refused interface \"ppp0;reboot\"\n");
  EXPECT_EQ(fake.text(), "");
}

TEST_F(Detect, DebugProbeClient) {
  answers = {{"2", "1", "0"}};
  fake.nvram["dhcp6c_debug"] = "1";
  EXPECT_EQ(Auto(), 0);
  // The debug flavour adds -D -f and runs in the background.
  EXPECT_EQ(fake.lines("shell dhcp6c"), std::vector<std::string>{"shell dhcp6c -c /tmp/dhcp6c.conf -D -f eth0 &"});
}

}  // namespace
