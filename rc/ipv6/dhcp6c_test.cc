/*
 * Tests the DHCPv6 client start functions against a fake platform: each case sets the fake's
 * store, calls a start function, then compares the files written under /tmp and the fake's journal
 * of commands with expected text. The fixture clears both file paths before and after every test,
 * so no check sees an earlier run's files. Other tests cover refused interface and system names,
 * the conformance-test client files and the check for an autoconfiguration IPv6 type.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/fake_platform.h"
#include "rc/ipv6/ipv6.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"

namespace {

constexpr char kConf[] = "/tmp/dhcp6c.conf";
constexpr char kUserConf[] = "/tmp/dhcp6c_user.conf";

class Dhcp6c : public testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  // Both rmdir and unlink are tried, since a test may leave a directory at a path (to make it
  // unwritable) or an ordinary file; whichever call does not fit simply fails.
  static void Clean() {
    for (const char* p : {kConf, kUserConf}) {
      rmdir(p);
      unlink(p);
    }
  }
  FakePlatform fake;
};

TEST_F(Dhcp6c, BothFlavoursWithTheirFilesAndCommands) {
  struct Case {
    const char* name;
    // Both start functions take the interface name and return an int, so each case can pick the
    // one it calls.
    int (*start)(const char*);
    const char* debug;
    const char* conf;
    const char* commands;
  } cases[] = {
      {"DNS only", start_dhcp6c, "0",
       "interface eth0 {\n"
       "user-class user_config_file;\n"
       "request domain-name-servers;\n"
       "};\n",
       "shell dhcp6c -c /tmp/dhcp6c.conf -u /tmp/dhcp6c_user.conf eth0\n"
       "shell rtsol -d -I eth0\n"},
      {"prefix only", start_dhcp6c_iapd, "0",
       "interface eth0 {\n"
       "user-class user_config_file;\n"
       "iapd-only;\n"
       "request prefix-delegation;\n"
       "request domain-name-servers;\n"
       "};\n",
       "shell dhcp6c -c /tmp/dhcp6c.conf -u /tmp/dhcp6c_user.conf eth0\n"
       "shell rtsol -d -I eth0\n"},
      // Debugging: in the foreground with messages, sent to the background by
      // the shell, without the user-class file.
      {"DNS only, debugging", start_dhcp6c, "1", nullptr,
       "shell dhcp6c -c /tmp/dhcp6c.conf -D -f eth0 &\n"
       "shell rtsol -d -I eth0\n"},
      {"prefix only, debugging", start_dhcp6c_iapd, "1", nullptr,
       "shell dhcp6c -c /tmp/dhcp6c.conf -D -f eth0 &\n"
       "shell rtsol -d -I eth0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store is replaced whole and the journal cleared, so an earlier case's debug flag and
    // commands never carry over into this one.
    fake.nvram = {{"ipv6_system_name", "R7000 router"}, {"dhcp6c_debug", c.debug}};
    fake.journal.clear();
    EXPECT_EQ(c.start("eth0"), 0);
    // Debugging cases leave conf null, so the config text is compared only for the two
    // non-debugging cases.
    if (c.conf) {
      EXPECT_EQ(read_file(kConf), c.conf);
    }
    // The user-class file is written in every case, even when the debugging command line does not
    // pass it with -u.
    EXPECT_EQ(read_file(kUserConf), "user_class R7000 router\n");
    EXPECT_EQ(fake.text(), c.commands);
  }
}

TEST_F(Dhcp6c, UnwritableFilesStartNothing) {
  // A directory at the config path makes opening it for writing fail; the printed message carries
  // the errno of that failure.
  mkdir(kConf, 0755);
  std::string out = capture_stdout([&] { EXPECT_EQ(start_dhcp6c_iapd("eth0"), -1); });
  EXPECT_EQ(out, "start_dhcp6c_iapd: Unable to open '/tmp/dhcp6c.conf', errno=21\n");
  rmdir(kConf);
  // With the config path free again, start_dhcp6c gets past the first file and fails on the
  // user-class one, so the config file is opened first, and no command has run.
  mkdir(kUserConf, 0755);
  out = capture_stdout([&] { EXPECT_EQ(start_dhcp6c("eth0"), -1); });
  EXPECT_EQ(out, "start_dhcp6c: Unable to open '/tmp/dhcp6c_user.conf', errno=21\n");
  EXPECT_EQ(fake.text(), "");
}

// An interface from a PPP peer or the store, a system name from the store:
// neither adds a word to the command nor a line to a file.
TEST_F(Dhcp6c, HostileValuesAreRefused) {
  // Names with a command separator, a space and an option, a command substitution, a newline with
  // a closing brace, nothing at all, and a 21-character name.
  for (const char* ifname : {"eth0;reboot", "eth0 -x", "$(reboot)", "eth0\n}", "", "a-very-long-interface"}) {
    SCOPED_TRACE(ifname);
    fake.journal.clear();
    std::string err = capture_stderr([&] { EXPECT_EQ(start_dhcp6c(ifname), -1); });
    // Only the fixed 30-character start of the message is compared, which comes before the refused
    // value.
    EXPECT_EQ(err.compare(0, 30, "start_dhcp6c: refused interfac"), 0) << err;
    EXPECT_EQ(fake.text(), "");
    // The refusal comes before the config file is opened, so the file is never created.
    EXPECT_NE(access(kConf, F_OK), 0);
  }
  // A newline in the system name would add a second user_class line to the user-class file; the
  // message shows the value with the newline escaped.
  fake.nvram = {{"ipv6_system_name", "router\nuser_class other"}};
  std::string err = capture_stderr([&] { EXPECT_EQ(start_dhcp6c_iapd("eth0"), -1); });
  EXPECT_EQ(err, "start_dhcp6c_iapd: refused ipv6_system_name \"router\\nuser_class other\"\n");
  EXPECT_EQ(fake.text(), "");
  EXPECT_NE(access(kUserConf, F_OK), 0);
}

TEST(Dhcp6cTestFiles, SixFilesForTheWanInterface) {
  struct File {
    const char* path;
    const char* body;
  } files[] = {
      {"/tmp/dhcp6c_rfc3315.conf", "iana-only;\n"},
      {"/tmp/dhcp6c_rfc3646_dns.conf", "iana-only;\nrequest domain-name-servers;\n"},
      {"/tmp/dhcp6c_rfc3646_domain.conf", "iana-only;\nrequest domain-list;\n"},
      {"/tmp/dhcp6c_rfc3736_dns.conf", "information-only;\nrequest domain-name-servers;\n"},
      {"/tmp/dhcp6c_rfc3736_domain.conf", "information-only;\nrequest domain-list;\n"},
      {"/tmp/dhcp6c_rfc3736_dns_domain.conf",
       "information-only;\nrequest domain-name-servers;\nrequest domain-list;\n"},
  };
  FakePlatform fake;
  fake.nvram = {{"wan_ifname", "eth0"}};
  // The directory makes only the second path unwritable; the function still returns 0 and the
  // other five files are written.
  mkdir(files[1].path, 0755);  // one that cannot be written is passed over
  EXPECT_EQ(write_dhcp6c_test_files(), 0);
  rmdir(files[1].path);
  for (const File& f : files) {
    // This compares pointers, which match only for the same array element, so exactly the skipped
    // file is left out.
    if (f.path == files[1].path) continue;
    EXPECT_EQ(read_file(f.path), std::string("interface eth0 {\n") + f.body + "};\n") << f.path;
    unlink(f.path);
  }
  // This name would close the interface block and open another; all six files are refused, none is
  // created, and the result is still 0.
  fake.nvram = {{"wan_ifname", "eth0 {\n};\ninterface x"}};
  std::string err = capture_stderr([&] { EXPECT_EQ(write_dhcp6c_test_files(), 0); });
  EXPECT_EQ(err, "write_dhcp6c_test_files: refused wan_ifname \"eth0 {\\n};\\ninterface x\"\n");
  for (const File& f : files) EXPECT_NE(access(f.path, F_OK), 0) << f.path;
}

TEST(Ipv6TypeIsAutoconfig, ThreeWays) {
  struct Case {
    const char* proto;
    const char* pppoe;
    const char* autotype;
    bool result;
  } cases[] = {
      {"autoconfig", "", "", true},          {"pppoe", "autoconfig", "", true},
      {"pppoe", "dhcp", "", false},          {"auto", "", "autoconfig", true},
      {"auto", "autoconfig", "dhcp", false}, {"dhcp", "autoconfig", "autoconfig", false},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    // Only the key that fits ipv6_proto decides: "autoconfig" itself, ipv6_proto_pppoe for
    // "pppoe", ipv6_proto_auto for "auto"; any other type, such as "dhcp", gives false whatever
    // the other keys hold.
    fake.nvram = {{"ipv6_proto", c.proto}, {"ipv6_proto_pppoe", c.pppoe}, {"ipv6_proto_auto", c.autotype}};
    EXPECT_EQ(ipv6_type_is_autoconfig(), c.result) << c.proto << " " << c.pppoe << " " << c.autotype;
  }
}

}  // namespace
