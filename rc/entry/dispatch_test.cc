/*
 * Tests the multi-call entry: command_name's stripping of the path, find_program's first-match
 * search over the keyword table, and rc_main's routing. The routing tests cover the exact-name
 * rule for nvram and status 22 for unknown names. Where no handler should run, the tests also
 * check that the fake journal stays empty.
 */
#include "rc/entry/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "tests/support/capture.h"

namespace {

struct NameCase {
  const char* argv0;
  const char* keyword;  // null: no handler
};

TEST(CommandName, IsTheLastPathComponent) {
  EXPECT_STREQ(command_name("/sbin/udhcpc"), "udhcpc");
  EXPECT_STREQ(command_name("udhcpc"), "udhcpc");
  EXPECT_STREQ(command_name("/tmp/ppp/ip-up"), "ip-up");
  // A trailing slash leaves an empty name, which matches no keyword; rc_main reports it as
  // "Unknown action: !".
  EXPECT_STREQ(command_name("/sbin/"), "");
  EXPECT_STREQ(command_name(nullptr), "");
}

TEST(Dispatch, FirstKeywordFoundInTheNameWins) {
  const NameCase cases[] = {
      {"/tmp/udhcpc", "udhcpc"},
      {"udhcpc", "udhcpc"},
      {"/sbin/tarn_service", "tarn_service"},
      {"/tmp/ppp/ip-up", "ip-up"},
      {"/tmp/ppp/ipv6-up", "ipv6-up"},
      {"/tmp/ppp/ipv6-down", "ipv6-down"},
      {"xxledupyy", "ledup"},
      {"my-version-tool", "version"},
      {"ipv6-conntab", "ipv6-conntab"},
      {"ipv6_drop_all_pkt", "ipv6_drop_all_pkt"},
      {"landown", "landown"},
      {"lanup", "lanup"},
      {"EditURLWhiteList", "EditURLWhiteList"},
      {"autoconfig_wan_down", "autoconfig_wan_down"},
      // Two keywords: the earlier one in the table.
      {"uptime_version", "version"},
      {"udhcpc-ip-up", "ip-up"},
      {"/sbin/rc", nullptr},
      {"/sbin/", nullptr},
      {"Version", nullptr},  // case matters
      {"", nullptr},
  };
  for (const NameCase& c : cases) {
    // This composes the two steps as rc_main does. Example: "udhcpc-ip-up" holds both "udhcpc" and
    // "ip-up", and ip-up comes earlier in kPrograms, so it wins; "uptime_version" picks version by
    // the same rule.
    const Program* p = find_program(command_name(c.argv0));
    if (!c.keyword) {
      EXPECT_EQ(p, nullptr) << c.argv0;
    } else {
      ASSERT_NE(p, nullptr) << c.argv0;
      EXPECT_STREQ(p->keyword, c.keyword) << c.argv0;
    }
  }
}

int run(std::vector<std::string> args, std::string* out) { return run_handler(rc_main, std::move(args), out); }

TEST(Dispatch, UnknownNameIsReportedWithStatus22AndNothingElse) {
  FakePlatform fake;
  std::string out;
  EXPECT_EQ(run({"/sbin/rc"}, &out), 22);
  EXPECT_EQ(out, "Unknown action: rc!\n");
  EXPECT_EQ(run({"/usr/sbin/"}, &out), 22);
  EXPECT_EQ(out, "Unknown action: !\n");
  EXPECT_TRUE(fake.journal.empty());
}

// The store command goes by exactly the name "nvram"; a name that merely
// holds it is an unknown action.
TEST(Dispatch, NvramIsExactlyThatName) {
  FakePlatform fake;
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;
    bool usage;
  } cases[] = {
      {{"nvram"}, 1, "", true},
      {{"/usr/sbin/nvram", "bogus"}, 1, "", true},
      {{"/bin/nvram", "get"}, 1, "", true},
      {{"nvramx", "show"}, 22, "Unknown action: nvramx!\n", false},
      {{"/sbin/my-nvram", "show"}, 22, "Unknown action: my-nvram!\n", false},
  };
  for (const auto& c : cases) {
    std::string out;
    int status = 0;
    // The usage line goes to standard error, so it is captured apart from *out, which stays empty
    // in the nvram cases.
    std::string err = capture_stderr([&] { status = run(c.args, &out); });
    EXPECT_EQ(status, c.status) << c.args[0];
    EXPECT_EQ(out, c.out) << c.args[0];
    // Usage is recognised by the start of the captured text; in the unknown-name cases the
    // captured text must not start with it.
    EXPECT_EQ(err.find("usage: nvram ") == 0, c.usage) << c.args[0] << ": " << err;
  }
  // No nvram case, handled or not, reaches the platform.
  EXPECT_TRUE(fake.journal.empty());
}

TEST(Dispatch, HandlerResultIsTheStatus) {
  FakePlatform fake;
  std::string out;
  EXPECT_EQ(run({"/sbin/lanup"}, &out), 0);
  EXPECT_EQ(fake.text(), "call pvEnableLanEthernetPort\n");
  // With no argument this handler also returns 22, so a status of 22 alone does not mean an
  // unknown name.
  EXPECT_EQ(run({"ipv6_drop_all_pkt"}, &out), 22);
}

}  // namespace
