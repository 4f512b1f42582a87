/*
 * Runs start_pppoe_ipv6 on the fake platform and checks what it leaves behind: the files under
 * /tmp/ppp and their modes, the hook links, the store, and the journal of store writes, device
 * nodes and evals. The fixture rebuilds /tmp/ppp and seeds an interface and an account before each
 * test. Start clears the journal and captures both output streams around one run.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/fake_platform.h"
#include "rc/ipv6/ipv6.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"

namespace {

bool exists(const char* path) { return access(path, F_OK) == 0; }

// readlink does not end the buffer with a NUL, so the string is cut at the returned count; a
// missing path or a non-link gives an empty string, which fails the comparison.
std::string link_target(const char* path) {
  char buf[PATH_MAX];
  ssize_t n = readlink(path, buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// The options file from the parts that vary.
std::string options(const std::string& pty, const std::string& user, int mtu, const std::string& disconnect) {
  // The pty and disconnect parts bring their own newline, and the MTU fills both mtu and mru.
  // Every other line is spelled out in write_options's order, so any added, dropped or reordered
  // option fails the exact comparisons.
  return "defaultroute\n" + pty + "noauth\nuser \"" + user + "\"\nmtu " + std::to_string(mtu) + "\nmru " +
         std::to_string(mtu) +
         "\nholdoff 5\npersist\nlcp-echo-interval 20\nlcp-echo-failure 3\nmaxfail 0\nunit 1\n" + disconnect +
         "noipdefault\nnoip\nipv6 ,\nktune\ndefault-asyncmap\nnoaccomp\nnopcomp\nnoccp\nnovj\nnobsdcomp\n"
         "nodeflate\nlock\nusepeerdns\n";
}

// The journal lines expected from make_ppp_device_nodes(3): a pty node and a tty node for each of
// three units, in that order.
constexpr char kNodes[] =
    "mknod /dev/ptys0 020600 2 48\n"
    "mknod /dev/ttys0 020600 3 48\n"
    "mknod /dev/ptys1 020600 2 49\n"
    "mknod /dev/ttys1 020600 3 49\n"
    "mknod /dev/ptys2 020600 2 50\n"
    "mknod /dev/ttys2 020600 3 50\n";

class PppoeIpv6 : public testing::Test {
 protected:
  void SetUp() override {
    // Removing and recreating the directory keeps a file from an earlier test, such as a session
    // file, from satisfying or spoiling a check.
    std::system("rm -rf /tmp/ppp");
    mkdir("/tmp/ppp", 0777);
    fake.nvram = {{"wan_ifname", "eth0"},
                  {"wan_mtu", "1500"},
                  {"ipv6_pppoe_username", "v6user@isp"},
                  {"ipv6_pppoe_passwd", "secret"}};
  }
  int Start() {
    fake.journal.clear();
    int r = 0;
    err = capture_stderr([&] { out = capture_stdout([&] { r = start_pppoe_ipv6(); }); });
    return r;
  }
  FakePlatform fake;
  std::string out, err;
};

TEST_F(PppoeIpv6, WritesTheSessionFilesAndStartsPppdv6) {
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(read_file("/tmp/ppp/optionsv6"),
            options("pty 'pppoecdv6 -I eth0 -P 1'\n", "v6user@isp", 1492, "disconnect 'killall pppoecdv6'\n"));
  for (const char* path : {"/tmp/ppp/pap-secrets-ipv6", "/tmp/ppp/chap-secrets-ipv6"}) {
    EXPECT_EQ(read_file(path), "\"v6user@isp\" * \"secret\" *\n") << path;
  }
  for (const char* path : {"/tmp/ppp/optionsv6", "/tmp/ppp/pap-secrets-ipv6", "/tmp/ppp/chap-secrets-ipv6"}) {
    struct stat st {};
    ASSERT_EQ(stat(path, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u) << path;
  }
  EXPECT_EQ(fake.text(), "nvram set wan_mtu=1492\n" + std::string(kNodes) + "eval pppdv6 file /tmp/ppp/optionsv6\n");
  EXPECT_EQ(link_target("/tmp/ppp/ipv6-up"), "/sbin/tarn_service");
  EXPECT_EQ(link_target("/tmp/ppp/ipv6-down"), "/sbin/tarn_service");
  EXPECT_FALSE(exists("/tmp/ppp/pppoev6_session"));
  EXPECT_EQ(out, "pppdv6 executed successfully. (0)\n");
}

TEST_F(PppoeIpv6, ServiceNameRegionAndSession) {
  fake.nvram["ipv6_pppoe_servicename"] = "v6-service";
  fake.nvram["gui_region"] = "Japanese";
  fake.nvram["pppoev6_server_mac"] = "00:11:22:33:44:55";
  fake.nvram["pppoev6_session_id"] = "4660";
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(read_file("/tmp/ppp/optionsv6"), options("pty 'pppoecdv6 -I eth0 -S v6-service -P 1'\n", "v6user@isp",
                                                     1454, "disconnect 'killall pppoecdv6 2> /dev/null'\n"));
  EXPECT_EQ(read_file("/tmp/ppp/pppoev6_session"), "00:11:22:33:44:55 4660\n");
  // A session id of 0 resumes nothing.
  fake.nvram["pppoev6_session_id"] = "0";
  // No SetUp runs between the two starts, so the session file from the first one must have been
  // removed, not just left unwritten.
  EXPECT_EQ(Start(), 0);
  EXPECT_FALSE(exists("/tmp/ppp/pppoev6_session"));
}

TEST_F(PppoeIpv6, MtuIsCappedAndStoredBack) {
  struct Case {
    const char* mtu;
    const char* region;
    int capped;
  } cases[] = {
      {"1500", "", 1492}, {"1500", "Japanese", 1454}, {"1400", "", 1400}, {"", "", 0}, {"-1", "", 1492}, {"abc", "", 0},
  };
  // Empty and non-numeric MTUs come back as 0 and -1 becomes the cap of 1492. Each result is
  // stored back and written to both mtu and mru. A region of "" is simply not Japanese.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mtu);
    fake.nvram["wan_mtu"] = c.mtu;
    fake.nvram["gui_region"] = c.region;
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(fake.nvram["wan_mtu"], std::to_string(c.capped));
    EXPECT_NE(read_file("/tmp/ppp/optionsv6").find("mtu " + std::to_string(c.capped) + "\nmru " +
                                                  std::to_string(c.capped) + "\n"),
              std::string::npos);
  }
}

// The account is escaped for pppd's reading of words; a value that would add
// a word of its own, or a line, stops the set-up before anything is written.
TEST_F(PppoeIpv6, AccountIsEscapedOrRefused) {
  // Quote, dollar, backtick and backslash each gain a backslash inside the quoted word, in the
  // options and the secrets alike.
  fake.nvram["ipv6_pppoe_username"] = "a\"b$c`d\\e";
  fake.nvram["ipv6_pppoe_passwd"] = "p\"w";
  EXPECT_EQ(Start(), 0);
  EXPECT_NE(read_file("/tmp/ppp/optionsv6").find("user \"a\\\"b\\$c\\`d\\\\e\"\n"), std::string::npos);
  EXPECT_EQ(read_file("/tmp/ppp/pap-secrets-ipv6"), "\"a\\\"b\\$c\\`d\\\\e\" * \"p\\\"w\" *\n");

  struct Case {
    const char* key;
    const char* value;
    const char* diagnostic;
  } cases[] = {
      {"ipv6_pppoe_username", "user\nplugin evil.so", "start_pppoe_ipv6: refused ipv6_pppoe_username"},
      {"ipv6_pppoe_passwd", "pw\rx", "start_pppoe_ipv6: refused ipv6_pppoe_passwd (a control character; value not shown)"},
      {"ipv6_pppoe_servicename", "isp' ; reboot '", "start_pppoe_ipv6: refused ipv6_pppoe_servicename"},
      {"wan_ifname", "eth0 -S x", "start_pppoe_ipv6: refused wan_ifname"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    // SetUp is run again by hand so each case starts from the clean directory and the default
    // store, with only its one bad value.
    SetUp();
    fake.nvram[c.key] = c.value;
    EXPECT_EQ(Start(), -1);
    EXPECT_EQ(err.substr(0, std::string(c.diagnostic).size()), c.diagnostic) << err;
    // Refusal comes before the MTU step, so not even the wan_mtu store write is recorded.
    EXPECT_EQ(fake.text(), "");
    EXPECT_FALSE(exists("/tmp/ppp/optionsv6"));
    EXPECT_FALSE(exists("/tmp/ppp/pap-secrets-ipv6"));
    EXPECT_EQ(out, "");
  }
}

TEST_F(PppoeIpv6, FilesThatCannotBeWrittenStopTheSetUp) {
  // Without the directory, the session file's error is printed but does not stop the set-up. The
  // options file's failure does stop it, after the MTU was already stored back.
  std::system("rm -rf /tmp/ppp");
  EXPECT_EQ(Start(), -1);
  EXPECT_EQ(err,
            "/tmp/ppp/pppoev6_session: No such file or directory\n"
            "/tmp/ppp/optionsv6: No such file or directory\n");
  EXPECT_EQ(fake.text(), "nvram set wan_mtu=1492\n");
  // The secrets: a folder in the file's place.
  mkdir("/tmp/ppp", 0777);
  // The PAP file is written and then the CHAP file fails. With the directory present and no
  // session stored, the session step prints nothing.
  mkdir("/tmp/ppp/chap-secrets-ipv6", 0777);
  EXPECT_EQ(Start(), -1);
  EXPECT_EQ(err, "/tmp/ppp/chap-secrets-ipv6: Is a directory\n");
  EXPECT_EQ(fake.lines("eval pppdv6").size(), 0u);
}

TEST_F(PppoeIpv6, DaemonThatCannotRunIsReported) {
  // An eval result of -1 only changes the printed line; start_pppoe_ipv6 still returns 0.
  fake.on_eval = [](const std::vector<std::string>&) { return -1; };
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(out, "Failed to execute pppdv6. (-1)\n");
}

}  // namespace
