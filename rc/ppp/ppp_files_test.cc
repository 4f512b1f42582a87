/*
 * Tests of the shared PPP helpers. Escaping, MTU capping, the overflow-free atoi and the unit
 * parser are checked on strings alone. The options, secrets and session-resume tests write real
 * files under /tmp/ppp, which the fixture empties before each test. Device nodes are not created:
 * the fake platform records each mknod in its journal, and refusals are checked through captured
 * standard error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/fake_platform.h"
#include "rc/ppp/ppp.h"
#include "tests/support/files.h"
#include "tests/support/journal.h"

namespace {

// Only the permission bits are returned, and 0 when stat fails, so a missing file can never pass a
// check against 0666.
unsigned file_mode(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? st.st_mode & 0777 : 0;
}

// Each size counts the terminator, so at most size - 1 characters are kept. For abc$ with size 5,
// the three letters fill 3 of 4 places and the escaped dollar pair would need 5, so the result is
// abc; with size 6 the pair fits. Size 0 returns an empty result at once.
TEST(PppEscapeTest, EscapesTheFourCharactersAndKeepsTheRest) {
  struct Case {
    const char* in;
    std::size_t size;
    const char* out;
  } cases[] = {
      {"plain@isp.example", 122, "plain@isp.example"},
      {"pa\"ss$word", 102, "pa\\\"ss\\$word"},
      {"back`tick\\slash", 122, "back\\`tick\\\\slash"},
      {"it's 'quoted' #1 %s", 122, "it's 'quoted' #1 %s"},
      {"", 122, ""},
      // Cut to the buffer, never between a backslash and its character.
      {"abc$", 5, "abc"},
      {"abc$", 6, "abc\\$"},
      {"ab\"cd", 5, "ab\\\""},
      {"x", 0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ppp_escape(c.in, c.size), c.out) << c.in << " " << c.size;
}

TEST(PppEscapeTest, ALongValueOfSpecialCharactersFitsItsBuffer) {
  // 60 characters, every one escaped: 120 fit the 122-byte buffer.
  std::string user(60, '"');
  EXPECT_EQ(ppp_escape(user, 122).size(), 120u);
  // A 61-byte buffer (the L2TP one) keeps 30 whole pairs.
  std::string cut = ppp_escape(user, 61);
  EXPECT_EQ(cut.size(), 60u);
  // The last two characters form a whole pair, so the cut never leaves a lone backslash at the
  // end.
  EXPECT_EQ(cut.substr(58), "\\\"");
}

// ppp_mtu reads the text with ppp_atoi and then compares as unsigned. So -1 becomes 4294967295 and
// gives the cap, empty or non-numeric text reads as 0 and passes as 0, and 99999999999 saturates
// to INT_MAX, which is above every cap.
TEST(PppMtuTest, TheRequestedMtuIsHeldToTheCap) {
  struct Case {
    const char* wan_mtu;
    int cap;
    int mtu;
  } cases[] = {
      {"1500", kPppoeMtuCap, 1492},
      {"1492", kPppoeMtuCap, 1492},
      {"1400", kPppoeMtuCap, 1400},
      {"", kPppoeMtuCap, 0},
      {"abc", kPppoeMtuCap, 0},
      {"0", kPppoeMtuCap, 0},
      {"-1", kPppoeMtuCap, 1492},
      {" 1300x", kPppoeMtuCap, 1300},
      {"99999999999", kPppoeMtuCap, 1492},
      {"1500", kPppoeMtuCapJapan, 1454},
      {"1454", kPppoeMtuCapJapan, 1454},
      {"1453", kPppoeMtuCapJapan, 1453},
      {"1500", kPptpMtuCap, 1436},
      {"1500", kL2tpMtuCap, 1428},
  };
  for (const Case& c : cases) EXPECT_EQ(ppp_mtu(c.wan_mtu, c.cap), c.mtu) << c.wan_mtu << " cap " << c.cap;
}

// Accumulation stops once the value passes INT_MAX + 1, so twenty digits cannot overflow the long
// long, and the result is clamped to INT_MAX or INT_MIN by its sign.
TEST(PppAtoiTest, ReadsLikeAtoiWithoutOverflow) {
  EXPECT_EQ(ppp_atoi("300"), 300);
  EXPECT_EQ(ppp_atoi("  -42abc"), -42);
  EXPECT_EQ(ppp_atoi("+7"), 7);
  EXPECT_EQ(ppp_atoi("x1"), 0);
  EXPECT_EQ(ppp_atoi("99999999999999999999"), 2147483647);
  EXPECT_EQ(ppp_atoi("-99999999999999999999"), -2147483647 - 1);
}

class PppFilesTest : public testing::Test {
 protected:
  // rm -rf followed by mkdir gives every test an empty /tmp/ppp, so files left by an earlier test
  // or run cannot satisfy a check.
  void SetUp() override {
    std::system("rm -rf /tmp/ppp");
    mkdir("/tmp/ppp", 0777);
  }
  // Records platform calls such as mknod in journal, which DeviceNodesInPairs reads.
  FakePlatform fake;
};

TEST_F(PppFilesTest, StandardBlockAndLocalAddressLines) {
  const char* path = "/tmp/ppp/block";
  FILE* f = std::fopen(path, "w");
  ASSERT_TRUE(f);
  write_ppp_local_address(f, true, "192.0.2.7");
  write_ppp_local_address(f, false, "192.0.2.7");
  write_ppp_standard_options(f);
  std::fclose(f);
  EXPECT_EQ(read_file(path),
            "ipcp-accept-local\n192.0.2.7:\n"
            "ipcp-accept-remote\nnoipdefault\nktune\ndefault-asyncmap\nnoaccomp\nnopcomp\n"
            "noccp\nnovj\nnobsdcomp\nnodeflate\nlock\nusepeerdns\n");
}

TEST_F(PppFilesTest, SecretsAreWrittenThenAppendedWithMode0666) {
  // With umask 022, fopen creates the file without group and other write bits, so reading 0666
  // afterwards shows the chmod that follows the close.
  umask(022);
  const char* path = "/tmp/ppp/pap-secrets";
  EXPECT_EQ(write_ppp_secrets(path, "w", "old", "x"), 0);
  // This second w call truncates the first line. Values are written as given, already escaped,
  // between the quotes, and the a+ call then appends its line.
  EXPECT_EQ(write_ppp_secrets(path, "w", "user\\\"1", "pa\\$s"), 0);
  EXPECT_EQ(write_ppp_secrets(path, "a+", "second", "pw2"), 0);
  EXPECT_EQ(read_file(path), "\"user\\\"1\" * \"pa\\$s\" *\n\"second\" * \"pw2\" *\n");
  EXPECT_EQ(file_mode(path), 0666u);

  testing::internal::CaptureStderr();
  // An open in a missing directory returns ENOENT, and perror prints the path with the system
  // message.
  EXPECT_EQ(write_ppp_secrets("/tmp/ppp/missing/chap-secrets", "w", "u", "p"), ENOENT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "/tmp/ppp/missing/chap-secrets: No such file or directory\n");
}

TEST_F(PppFilesTest, SessionResumeFileIsWrittenOnlyForUsableData) {
  const char* path = "/tmp/ppp/pppoe_session";
  struct Case {
    const char* mac;
    const char* id;
    const char* content;  // null: no file afterwards
  } cases[] = {
      {"00:11:22:33:44:55", "4660", "00:11:22:33:44:55 4660\n"},
      {"00:11:22:33:44:55", "0", nullptr},
      {"00:11:22:33:44:55", "", nullptr},
      {"", "4660", nullptr},
      {"00:11:22:33:44:55", "12abc", "00:11:22:33:44:55 12abc\n"},
      // A field that is not one word would add to the line: no resume.
      {"00:11:22:33:44:55\nPADT", "4660", nullptr},
      {"00:11 22", "4660", nullptr},
      {"00:11:22:33:44:55", "1 2", nullptr},
  };
  for (const Case& c : cases) {
    // Each case starts from a stale file, so its absence afterwards shows that the function
    // removed it.
    std::ofstream(path) << "stale 1\n";
    testing::internal::CaptureStderr();
    write_session_resume(path, c.mac, c.id);
    std::string err = testing::internal::GetCapturedStderr();
    if (c.content) {
      EXPECT_EQ(read_file(path), c.content) << c.mac;
    } else {
      EXPECT_NE(access(path, F_OK), 0) << c.mac << " " << c.id;
    }
    // Only values rejected by valid_session_field are reported; an empty MAC or a session id that
    // reads as 0 drops the file without a message. 12abc is kept whole because ppp_atoi reads it
    // as 12.
    bool hostile = std::string(c.mac).find_first_of(" \n") != std::string::npos ||
                   std::string(c.id).find(' ') != std::string::npos;
    EXPECT_EQ(err.empty(), !hostile) << err;
  }

  testing::internal::CaptureStderr();
  write_session_resume("/tmp/ppp/missing/pppoe_session", "00:11:22:33:44:55", "1");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "/tmp/ppp/missing/pppoe_session: No such file or directory\n");
}

TEST_F(PppFilesTest, DeviceNodesInPairs) {
  // Two nodes for each N, in the order ptys then ttys; 020600 is S_IFCHR with mode 0600, and the
  // minors are 48 + N.
  make_ppp_device_nodes(2);
  std::vector<std::string> expected = {"mknod /dev/ptys0 020600 2 48", "mknod /dev/ttys0 020600 3 48",
                                       "mknod /dev/ptys1 020600 2 49", "mknod /dev/ttys1 020600 3 49"};
  EXPECT_EQ(fake.journal, expected);
}

// Secrets may hold quotes, $, backslash and backquote, which escaping handles, but no control
// character. A service name takes the double quote but no single quote, semicolon, dollar,
// parenthesis or blank. A local address must be empty or a dotted quad.
TEST(PppValueChecksTest, ValuesThatWouldNotStayOneWordAreRefused) {
  struct Case {
    bool (*check)(const char*, const char*, std::string_view);
    const char* value;
    bool accepted;
  } cases[] = {
      {[](const char* op, const char* key, std::string_view v) { return ppp_secret_or_refuse(op, key, v, false); },
       "user with \"quotes\" and $ \\ `", true},
      {[](const char* op, const char* key, std::string_view v) { return ppp_secret_or_refuse(op, key, v, false); },
       "user\nplugin /tmp/x.so", false},
      {[](const char* op, const char* key, std::string_view v) { return ppp_secret_or_refuse(op, key, v, false); },
       "tab\there", false},
      {ppp_service_name_or_refuse, "", true},
      {ppp_service_name_or_refuse, "ISP-svc_1.a@b/c", true},
      {ppp_service_name_or_refuse, "svc\"x", true},
      {ppp_service_name_or_refuse, "svc' plugin 'x.so", false},
      {ppp_service_name_or_refuse, "svc;reboot", false},
      {ppp_service_name_or_refuse, "$(reboot)", false},
      {ppp_service_name_or_refuse, "two words", false},
      {ppp_local_ip_or_refuse, "", true},
      {ppp_local_ip_or_refuse, "192.0.2.7", true},
      {ppp_local_ip_or_refuse, "192.0.2.7: plugin x.so", false},
      {ppp_local_ip_or_refuse, "host", false},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(c.check("start_pppoe", "key", c.value), c.accepted) << c.value;
    std::string err = testing::internal::GetCapturedStderr();
    if (c.accepted) {
      EXPECT_EQ(err, "");
    } else {
      // A refusal is a single line that begins with the op, the word refused, the key and the
      // quoted value, and its only newline is at the end.
      EXPECT_EQ(err.rfind("start_pppoe: refused key \"", 0), 0u) << err;
      EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    }
  }
}

TEST(PppValueChecksTest, APasswordIsRefusedWithoutShowingIt) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ppp_secret_or_refuse("start_pppoe", "pppoe_passwd", "s3cret\nx", true));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "start_pppoe: refused pppoe_passwd (a control character; value not shown)\n");
}

// The unit as atoi reads it, saturating where atoi would overflow.
TEST(PppUnitFromName, ReadsTheUnitAfterPpp) {
  // ppp2147483647 is exactly INT_MAX and ppp3x stops at the letter. ppp and pppoe give -1 because
  // the fourth character must be a digit, and null gives -1 before any read.
  struct Case {
    const char* name;
    int unit;
  } cases[] = {{"ppp0", 0},          {"ppp1", 1},   {"ppp12", 12},   {"ppp4294967297", INT_MAX},
               {"ppp99999999999", INT_MAX}, {"ppp2147483647", INT_MAX}, {"ppp3x", 3}, {"ppp", -1},
               {"pppoe", -1},        {"eth0", -1},  {"", -1},        {nullptr, -1}};
  for (const Case& c : cases) EXPECT_EQ(ppp_unit_from_name(c.name), c.unit) << (c.name ? c.name : "null");
}

}  // namespace
