/*
 * Runs start_pppoe against FakePlatform, which holds the store, records store writes, calls,
 * device nodes, forks and evaluations as journal strings, and returns preset results for calls
 * such as is_single_session_pppoe and is_ru_region. SetUp leaves a plain always-on session on
 * eth0, and japanese() adds the second account. Tests compare the written files with exact text,
 * most of it built by FirstOptions. They also check that journal lines come in order and read what
 * start() captured from standard output and standard error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/wan/wan.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/journal.h"

namespace {

// Expected after the local-address line in both sessions' files, and after the IPv6 lines in the
// first session's file when those are present.
constexpr char kStandardBlock[] =
    "ipcp-accept-remote\nnoipdefault\nktune\ndefault-asyncmap\nnoaccomp\nnopcomp\n"
    "noccp\nnovj\nnobsdcomp\nnodeflate\nlock\nusepeerdns\n";

bool exists(const char* path) { return access(path, F_OK) == 0; }

// readlink does not terminate the buffer, so the string is built from the returned length. The
// result is empty when the path is not a link.
std::string link_target(const char* path) {
  char buf[PATH_MAX];
  ssize_t n = readlink(path, buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// The first session's options file, from the parts that vary.
struct FirstOptions {
  // The defaults follow SetUp. No service name gives a pty line without -S, pppoe_dod 0 puts
  // persist after holdoff, and wan_mtu 1500 is capped to 1492.
  std::string pty = "pty 'pppoecd -I eth0'\n";
  std::string user = "user@isp";
  int mtu = 1492;
  bool persist = true;
  std::string disconnect = "disconnect 'killall pppoecd'\n";
  std::string local = "ipcp-accept-local\n";
  // ipv6 and unit stay empty outside the single-session and Japanese cases. tail takes the
  // dial-on-demand lines written after chap-max-challenge.
  std::string ipv6;
  std::string unit;
  std::string tail;
  std::string text() const {
    return "defaultroute\n" + pty + "noauth\nuser \"" + user + "\"\nmtu " + std::to_string(mtu) + "\nmru " +
           std::to_string(mtu) + "\nholdoff 5\n" + (persist ? "persist\n" : "") +
           "lcp-echo-interval 10\nlcp-echo-failure 3\nmaxfail 0\n" + disconnect + local + ipv6 + kStandardBlock + unit +
           "pap-max-authreq 3\nchap-max-challenge 3\n" + tail;
  }
};

class PppoeTest : public testing::Test {
 protected:
  // Looping tests call this again. It resets only /tmp/ppp, the journal and the store.
  // fake.results, fork_results and on_eval keep their values, so cases that use them set them
  // after each call.
  void SetUp() override {
    std::system("rm -rf /tmp/ppp /tmp/resolv.conf");
    mkdir("/tmp/ppp", 0777);
    reset_tc_once_flag();
    fake.journal.clear();
    fake.nvram = {{"wan_proto", "pppoe"},         {"wan_ifname", "eth0"},     {"lan_ifname", "br0"},
                  {"pppoe_username", "user@isp"}, {"pppoe_passwd", "secret"}, {"pppoe_dod", "0"},
                  {"pppoe_localip", "0.0.0.0"},   {"pppoe_ip_sel", "1"},      {"wan_mtu", "1500"}};
  }
  // sku_name JP selects the Japanese profile. peers is made here because start_pppoe opens
  // peers/options without creating its directory.
  void japanese() {
    fake.nvram["sku_name"] = "JP";
    mkdir("/tmp/ppp/peers", 0777);
    for (const auto& [k, v] : std::map<std::string, std::string>{{"pppoe2_username", "flets@ngn"},
                                                                 {"pppoe2_passwd", "guest"},
                                                                 {"pppoe2_dod", "0"},
                                                                 {"pppoe2_localip", "0.0.0.0"}}) {
      fake.nvram[k] = v;
    }
  }
  // Runs start_pppoe; its standard output in |out|, standard error in |err|.
  void start() {
    testing::internal::CaptureStderr();
    // eth0 is both the argument and SetUp's wan_ifname. The interface case changes the stored one
    // to tell the two apart.
    out = capture_stdout([] { start_pppoe("eth0", 0); });
    err = testing::internal::GetCapturedStderr();
  }
  // Only the presence of this evaluation counts, not its result.
  bool pppd_started() const { return !fake.lines("eval pppd file /tmp/ppp/options").empty(); }

  FakePlatform fake;
  std::string out, err;
};

TEST_F(PppoeTest, PlainSessionFilesAndDaemon) {
  // Under umask 022, fopen alone would give 0644. The 0666 checks rely on the chmod after each
  // close.
  umask(022);
  start();
  EXPECT_EQ(read_file("/tmp/ppp/options"),
            "defaultroute\n"
            "pty 'pppoecd -I eth0'\n"
            "noauth\n"
            "user \"user@isp\"\n"
            "mtu 1492\n"
            "mru 1492\n"
            "holdoff 5\n"
            "persist\n"
            "lcp-echo-interval 10\n"
            "lcp-echo-failure 3\n"
            "maxfail 0\n"
            "disconnect 'killall pppoecd'\n"
            "ipcp-accept-local\n"
            "ipcp-accept-remote\n"
            "noipdefault\n"
            "ktune\n"
            "default-asyncmap\n"
            "noaccomp\n"
            "nopcomp\n"
            "noccp\n"
            "novj\n"
            "nobsdcomp\n"
            "nodeflate\n"
            "lock\n"
            "usepeerdns\n"
            "pap-max-authreq 3\n"
            "chap-max-challenge 3\n");
  EXPECT_EQ(read_file("/tmp/ppp/pap-secrets"), "\"user@isp\" * \"secret\" *\n");
  EXPECT_EQ(read_file("/tmp/ppp/chap-secrets"), "\"user@isp\" * \"secret\" *\n");
  for (const char* f : {"/tmp/ppp/options", "/tmp/ppp/pap-secrets", "/tmp/ppp/chap-secrets"}) {
    struct stat st;
    ASSERT_EQ(stat(f, &st), 0) << f;
    EXPECT_EQ(st.st_mode & 0777, 0666u) << f;
  }
  // Unit 0 only: one master and one slave node, made after the options and secrets and before the
  // region check.
  std::vector<std::string> expected = {
      "call is_single_session_pppoe", "nvram set wan_mtu=1492", "mknod /dev/ptys0 020600 2 48",
      "mknod /dev/ttys0 020600 3 48", "call is_ru_region",      "eval pppd file /tmp/ppp/options",
  };
  EXPECT_EQ(fake.journal, expected);
  EXPECT_EQ(out, "pppd executed successfully. (0)\n");
  EXPECT_EQ(err, "");
  // No server MAC or session id is stored, so no resume file is written. Outside the Japanese
  // profile there is no marker either.
  EXPECT_FALSE(exists("/tmp/ppp/pppoe_session"));
  EXPECT_FALSE(exists("/tmp/ppp/no_ppp2"));
  EXPECT_FALSE(exists("/tmp/ppp/ipv6-up"));
}

TEST_F(PppoeTest, OptionVariants) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> keys;
    FirstOptions options;
  };
  FirstOptions service;
  // A double quote in the service name is written unchanged. A single quote, a space or a
  // semicolon is refused instead, as HostileStoredValuesStartNothing shows.
  service.pty = "pty 'pppoecd -I eth0 -S ISP\"svc'\n";
  FirstOptions fixed_local;
  fixed_local.local = "192.0.2.77:\n";
  FirstOptions demand_idle;
  demand_idle.persist = false;
  demand_idle.tail = "idle 300\ndemand\n";
  FirstOptions demand_no_idle;
  demand_no_idle.persist = false;
  demand_no_idle.tail = "persist\n";
  FirstOptions no_daemon;
  no_daemon.persist = false;
  FirstOptions small_mtu;
  small_mtu.mtu = 1400;
  // An empty wan_mtu gives mtu 0 in both the file and the store. A negative one is replaced by the
  // cap, as MtuCapDependsOnTheProfile shows.
  FirstOptions empty_mtu;
  empty_mtu.mtu = 0;
  FirstOptions other_if;
  other_if.pty = "pty 'pppoecd -I vlan2'\n";

  const Case cases[] = {
      {"service name, written unchanged", {{"pppoe_servicename", "ISP\"svc"}}, service},
      {"fixed local address", {{"pppoe_localip", "192.0.2.77"}}, fixed_local},
      {"selector 0 accepts the peer's choice",
       {{"pppoe_localip", "192.0.2.77"}, {"pppoe_ip_sel", "0"}},
       FirstOptions()},
      {"dial on demand with idle time", {{"pppoe_dod", "1"}, {"pppoe_idletime", "300"}}, demand_idle},
      {"dial on demand without idle time", {{"pppoe_dod", "1"}, {"pppoe_idletime", "0"}}, demand_no_idle},
      {"no daemon", {{"pppoe_dod", "2"}}, no_daemon},
      {"mtu kept", {{"wan_mtu", "1400"}}, small_mtu},
      {"mtu empty", {{"wan_mtu", ""}}, empty_mtu},
      {"interface read from the store", {{"wan_ifname", "vlan2"}}, other_if},
  };
  for (const Case& c : cases) {
    SetUp();
    for (const auto& [k, v] : c.keys) fake.nvram[k] = v;
    start();
    // The stored wan_mtu must equal the value written to the file.
    EXPECT_EQ(read_file("/tmp/ppp/options"), c.options.text()) << c.name;
    EXPECT_EQ(fake.nvram["wan_mtu"], std::to_string(c.options.mtu)) << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
}

TEST_F(PppoeTest, MtuCapDependsOnTheProfile) {
  struct Case {
    const char* wan_mtu;
    bool japanese;
    const char* mtu;
  } cases[] = {{"1500", false, "1492"}, {"1500", true, "1454"}, {"1454", true, "1454"},
               {"-5", false, "1492"},   {"-5", true, "1454"},   {"1200", true, "1200"}};
  for (const Case& c : cases) {
    SetUp();
    if (c.japanese) japanese();
    fake.nvram["wan_mtu"] = c.wan_mtu;
    start();
    EXPECT_EQ(fake.nvram["wan_mtu"], c.mtu) << c.wan_mtu;
    std::string lines = std::string("mtu ") + c.mtu + "\nmru " + c.mtu + "\n";
    EXPECT_NE(read_file("/tmp/ppp/options").find(lines), std::string::npos) << c.wan_mtu;
    if (c.japanese) {
      EXPECT_NE(read_file("/tmp/ppp/peers/options").find(lines), std::string::npos) << c.wan_mtu;
    }
  }
}

TEST_F(PppoeTest, UserNameAndPasswordAreEscapedEverywhere) {
  fake.nvram["pppoe_username"] = "a\\b`c";
  fake.nvram["pppoe_passwd"] = "pa\"ss$word";
  start();
  // Backslash, backquote, quote and dollar each get a backslash, in both secrets files and in the
  // options file's user line.
  std::string line = "\"a\\\\b\\`c\" * \"pa\\\"ss\\$word\" *\n";
  EXPECT_EQ(read_file("/tmp/ppp/pap-secrets"), line);
  EXPECT_EQ(read_file("/tmp/ppp/chap-secrets"), line);
  EXPECT_NE(read_file("/tmp/ppp/options").find("user \"a\\\\b\\`c\"\n"), std::string::npos);
  EXPECT_TRUE(pppd_started());
}

TEST_F(PppoeTest, ValuesAreCutAtTheirLimits) {
  fake.nvram["pppoe_username"] = std::string(59, 'u') + "$$";  // the second $ is beyond 60
  fake.nvram["pppoe_passwd"] = std::string(60, 'p');
  fake.nvram["pppoe_servicename"] = std::string(60, 's');
  start();
  std::string user = std::string(59, 'u') + "\\$";
  // 60 characters of password come out as 50, and 60 characters of service name come out as 50 in
  // the pty line.
  EXPECT_EQ(read_file("/tmp/ppp/pap-secrets"), "\"" + user + "\" * \"" + std::string(50, 'p') + "\" *\n");
  FirstOptions o;
  o.user = user;
  o.pty = "pty 'pppoecd -I eth0 -S " + std::string(50, 's') + "'\n";
  EXPECT_EQ(read_file("/tmp/ppp/options"), o.text());
}

TEST_F(PppoeTest, SessionResumeFileFromTheStore) {
  // A resume file appears for a MAC with id 4711, but not for id 0 or an empty MAC. pppd starts in
  // every case.
  struct Case {
    const char* mac;
    const char* id;
    const char* file;  // null: none afterwards
  } cases[] = {{"00:0d:88:01:02:03", "4711", "00:0d:88:01:02:03 4711\n"},
               {"00:0d:88:01:02:03", "0", nullptr},
               {"", "4711", nullptr}};
  for (const Case& c : cases) {
    SetUp();
    fake.nvram["pppoe_server_mac"] = c.mac;
    fake.nvram["pppoe_session_id"] = c.id;
    start();
    if (c.file) {
      EXPECT_EQ(read_file("/tmp/ppp/pppoe_session"), c.file);
    } else {
      EXPECT_FALSE(exists("/tmp/ppp/pppoe_session")) << c.mac << " " << c.id;
    }
    EXPECT_TRUE(pppd_started());
  }
}

TEST_F(PppoeTest, JapaneseProfilePreparesBothSessions) {
  japanese();
  fake.nvram["pppoe_servicename"] = "svc1";
  fake.nvram["pppoe2_servicename"] = "flets";
  fake.nvram["pppoe2_server_mac"] = "00:0d:88:0a:0b:0c";
  fake.nvram["pppoe2_session_id"] = "17";
  // In the second session the idle time is written as stored (600 stays 600), and pppoe2_localip
  // is used without any selector key.
  fake.nvram["pppoe2_dod"] = "1";
  fake.nvram["pppoe2_idletime"] = "600";
  fake.nvram["pppoe2_localip"] = "192.0.2.9";
  start();

  // The first session in the Japanese profile: MTU 1454, a disconnect line with standard error
  // discarded, and unit 0 before the authentication limits.
  FirstOptions first;
  first.pty = "pty 'pppoecd -I eth0 -S svc1'\n";
  first.mtu = 1454;
  first.disconnect = "disconnect 'killall pppoecd 2> /dev/null'\n";
  first.unit = "unit 0\n";
  EXPECT_EQ(read_file("/tmp/ppp/options"), first.text());
  EXPECT_EQ(read_file("/tmp/ppp/peers/options"), std::string("pty '/tmp/pppoecd2 -I eth0 -S flets -P 1'\n"
                                                             "noauth\n"
                                                             "user \"flets@ngn\"\n"
                                                             "mtu 1454\n"
                                                             "mru 1454\n"
                                                             "holdoff 5\n"
                                                             "lcp-echo-interval 20\n"
                                                             "lcp-echo-failure 3\n"
                                                             "maxfail 0\n"
                                                             "disconnect 'killall pppoecd2 2> /dev/null'\n"
                                                             "192.0.2.9:\n") +
                                                     kStandardBlock + "unit 1\nidle 600\ndemand\n");
  // The second account is appended with mode a+, so both secrets files hold the first account's
  // line followed by the second's.
  std::string secrets = "\"user@isp\" * \"secret\" *\n\"flets@ngn\" * \"guest\" *\n";
  EXPECT_EQ(read_file("/tmp/ppp/pap-secrets"), secrets);
  EXPECT_EQ(read_file("/tmp/ppp/chap-secrets"), secrets);
  EXPECT_EQ(read_file("/tmp/ppp/pppoe2_session"), "00:0d:88:0a:0b:0c 17\n");
  struct stat st;
  ASSERT_EQ(stat("/tmp/ppp/peers/options", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  // With two units the nodes come unit by unit, master then slave, all before pppd.
  EXPECT_TRUE(has_in_order(fake.journal, {"nvram set wan_mtu=1454", "mknod /dev/ptys0 020600 2 48",
                                          "mknod /dev/ttys0 020600 3 48", "mknod /dev/ptys1 020600 2 49",
                                          "mknod /dev/ttys1 020600 3 49", "eval pppd file /tmp/ppp/options"}));
  // no_ppp2 is created empty after pppd has been evaluated.
  EXPECT_EQ(read_file("/tmp/ppp/no_ppp2"), "");
  EXPECT_TRUE(exists("/tmp/ppp/no_ppp2"));
}

// gui_region Japanese with sku_name WW still produces peers/options. Neither case stores a second
// MAC or session id, so no pppoe2_session file appears.
TEST_F(PppoeTest, SecondSessionVariants) {
  struct Case {
    std::map<std::string, std::string> keys;
    std::string options;
  } cases[] = {
      // Always on: persist after holdoff; no service name: no -S.
      {{},
       std::string("pty '/tmp/pppoecd2 -I eth0 -P 1'\nnoauth\nuser \"flets@ngn\"\nmtu 1454\nmru 1454\n"
                   "holdoff 5\npersist\nlcp-echo-interval 20\nlcp-echo-failure 3\nmaxfail 0\n"
                   "disconnect 'killall pppoecd2 2> /dev/null'\nipcp-accept-local\n") +
           kStandardBlock + "unit 1\n"},
      // On demand without an idle time: no persist fallback.
      {{{"pppoe2_dod", "1"}, {"pppoe2_idletime", "0"}, {"gui_region", "Japanese"}, {"sku_name", "WW"}},
       std::string("pty '/tmp/pppoecd2 -I eth0 -P 1'\nnoauth\nuser \"flets@ngn\"\nmtu 1454\nmru 1454\n"
                   "holdoff 5\nlcp-echo-interval 20\nlcp-echo-failure 3\nmaxfail 0\n"
                   "disconnect 'killall pppoecd2 2> /dev/null'\nipcp-accept-local\n") +
           kStandardBlock + "unit 1\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    japanese();
    for (const auto& [k, v] : c.keys) fake.nvram[k] = v;
    start();
    EXPECT_EQ(read_file("/tmp/ppp/peers/options"), c.options);
    EXPECT_FALSE(exists("/tmp/ppp/pppoe2_session"));
  }
}

// A result of 1 from is_single_session_pppoe stores pppoe_dod 0 right after the check (journal
// entry 1). So persist replaces the idle lines and the link is not counted as up. Both IPv6 hooks
// link to /sbin/tarn_service.
TEST_F(PppoeTest, SingleSessionIpv6ForcesAnAlwaysOnSession) {
  fake.results["is_single_session_pppoe"] = 1;
  fake.nvram["pppoe_dod"] = "1";
  fake.nvram["pppoe_idletime"] = "300";
  start();
  FirstOptions o;
  o.ipv6 = "+ipv6\nipv6 , \n";
  EXPECT_EQ(read_file("/tmp/ppp/options"), o.text());
  EXPECT_EQ(fake.nvram["pppoe_dod"], "0");
  EXPECT_EQ(fake.journal[1], "nvram set pppoe_dod=0");
  EXPECT_EQ(link_target("/tmp/ppp/ipv6-up"), "/sbin/tarn_service");
  EXPECT_EQ(link_target("/tmp/ppp/ipv6-down"), "/sbin/tarn_service");
  EXPECT_TRUE(pppd_started());
  EXPECT_TRUE(has_none(fake.journal, "nvram set first_wan_status"));
}

TEST_F(PppoeTest, DialOnDemandCountsTheLinkAsUpAfterTheDaemonStarts) {
  fake.nvram["pppoe_dod"] = "1";
  fake.nvram["pppoe_idletime"] = "300";
  start();
  // wan_up's effects come after the evaluation. The success line is printed last.
  EXPECT_TRUE(has_in_order(fake.journal, {"eval pppd file /tmp/ppp/options", "call nfApi_feature_set 0x6",
                                          "nvram set first_wan_status=1", "shell route add default dev ppp0"}));
  // 32 is the length of the success line for result 0.
  EXPECT_EQ(out.substr(out.size() - 32), "pppd executed successfully. (0)\n");
}

// marker tells whether no_ppp2 exists afterwards. In the Japanese profile it is made after the
// evaluation, even when that fails. pppoe_dod 2 or an empty value skips pppd and prints nothing.
TEST_F(PppoeTest, DaemonOutcomes) {
  struct Case {
    const char* dod;
    int result;
    bool japanese;
    const char* out;
    bool marker;
  } cases[] = {
      {"0", 3, false, "pppd executed successfully. (3)\n", false},
      {"0", -1, true, "Failed to execute pppd. (-1)\n", true},
      {"2", 0, true, "", false},
      {"", 0, false, "", false},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.japanese) japanese();
    fake.nvram["pppoe_dod"] = c.dod;
    fake.on_eval = [&](const std::vector<std::string>&) { return c.result; };
    start();
    EXPECT_EQ(out, c.out) << c.dod;
    EXPECT_EQ(exists("/tmp/ppp/no_ppp2"), c.marker) << c.dod;
    EXPECT_EQ(pppd_started(), std::string(c.dod) == "0") << c.dod;
    // Every file is written whatever happens to the daemon.
    EXPECT_TRUE(exists("/tmp/ppp/options"));
    EXPECT_TRUE(exists("/tmp/ppp/chap-secrets"));
    // No case has pppoe_dod 1, so first_wan_status is never set.
    EXPECT_TRUE(has_none(fake.journal, "nvram set first_wan_status"));
  }
}

// options_written tells whether the first options file was finished before the blocked write.
// Device nodes are made only after every file, so no case journals a mknod.
TEST_F(PppoeTest, FilesThatCannotBeOpenedStopTheSetUp) {
  struct Case {
    const char* name;
    bool japanese;
    const char* block;  // a directory in the file's place
    std::string err;
    bool options_written;
  } cases[] = {
      {"options", false, "/tmp/ppp/options", "/tmp/ppp/options: Is a directory\n", false},
      {"pap", false, "/tmp/ppp/pap-secrets", "/tmp/ppp/pap-secrets: Is a directory\n", true},
      {"chap", false, "/tmp/ppp/chap-secrets", "/tmp/ppp/chap-secrets: Is a directory\n", true},
      {"peer options", true, "/tmp/ppp/peers/options", "/tmp/ppp/peers/options: Is a directory\n", true},
  };
  for (const Case& c : cases) {
    SetUp();
    if (c.japanese) japanese();
    mkdir(c.block, 0777);
    start();
    EXPECT_EQ(err, c.err) << c.name;
    EXPECT_FALSE(pppd_started()) << c.name;
    EXPECT_TRUE(has_none(fake.journal, "mknod")) << c.name;
    EXPECT_EQ(exists("/tmp/ppp/options") && !read_file("/tmp/ppp/options").empty(), c.options_written) << c.name;
    EXPECT_FALSE(exists("/tmp/ppp/no_ppp2")) << c.name;
  }
}

// Resume files that cannot be written are reported, but the set-up goes on, unlike options and
// secrets.
TEST_F(PppoeTest, AnUnwritableSessionFileIsReportedAndTheSetUpGoesOn) {
  japanese();
  mkdir("/tmp/ppp/pppoe_session", 0777);
  mkdir("/tmp/ppp/pppoe2_session", 0777);
  fake.nvram["pppoe_server_mac"] = "00:0d:88:01:02:03";
  fake.nvram["pppoe_session_id"] = "9";
  start();
  EXPECT_EQ(err, "/tmp/ppp/pppoe_session: Is a directory\n/tmp/ppp/pppoe2_session: Is a directory\n");
  EXPECT_TRUE(pppd_started());
}

// A refused value is quoted with control characters as escapes, so \r shows as \x0d. A password's
// value is never shown. An empty wan_ifname is refused too.
TEST_F(PppoeTest, HostileStoredValuesStartNothing) {
  struct Case {
    const char* key;
    std::string value;
    const char* err;
  } cases[] = {
      {"pppoe_username", "user\nplugin /tmp/evil.so",
       "start_pppoe: refused pppoe_username \"user\\nplugin /tmp/evil.so\"\n"},
      {"pppoe_passwd", "pw\nnoauth", "start_pppoe: refused pppoe_passwd (a control character; value not shown)\n"},
      {"pppoe_servicename", "svc' plugin '/tmp/evil.so",
       "start_pppoe: refused pppoe_servicename \"svc' plugin '/tmp/evil.so\"\n"},
      {"pppoe_servicename", "svc;reboot", "start_pppoe: refused pppoe_servicename \"svc;reboot\"\n"},
      {"pppoe_servicename", "svc\rx", "start_pppoe: refused pppoe_servicename \"svc\\x0dx\"\n"},
      {"pppoe_localip", "10.0.0.1: plugin x.so", "start_pppoe: refused pppoe_localip \"10.0.0.1: plugin x.so\"\n"},
      {"wan_ifname", "eth0 -X", "start_pppoe: refused wan_ifname \"eth0 -X\"\n"},
      {"wan_ifname", "", "start_pppoe: refused wan_ifname \"\"\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    fake.nvram[c.key] = c.value;
    start();
    EXPECT_EQ(err, c.err) << c.key;
    EXPECT_FALSE(exists("/tmp/ppp/options")) << c.key;
    EXPECT_FALSE(exists("/tmp/ppp/pap-secrets")) << c.key;
    EXPECT_FALSE(pppd_started()) << c.key;
    EXPECT_EQ(out, "") << c.key;
  }
}

TEST_F(PppoeTest, AHostileSecondAccountLeavesTheSecondSessionUnwrittenAndStartsNothing) {
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {{"pppoe2_username", "u\nx"},
               {"pppoe2_passwd", "p\tx"},
               {"pppoe2_servicename", "a b"},
               {"pppoe2_localip", "1.2.3.4 lock"}};
  // The first session's options and secrets are already written when the second account is
  // refused. peers/options, pppd and the marker never follow.
  for (const Case& c : cases) {
    SetUp();
    japanese();
    fake.nvram[c.key] = c.value;
    start();
    EXPECT_EQ(err.rfind(std::string("start_pppoe: refused ") + c.key, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_FALSE(exists("/tmp/ppp/peers/options")) << c.key;
    EXPECT_EQ(read_file("/tmp/ppp/pap-secrets"), "\"user@isp\" * \"secret\" *\n") << c.key;
    EXPECT_FALSE(pppd_started()) << c.key;
    EXPECT_FALSE(exists("/tmp/ppp/no_ppp2")) << c.key;
  }
}

// With a fixed side, only the message is printed and no fork happens.
TEST_F(PppoeTest, RussianVariantEthernetSide) {
  fake.results["is_ru_region"] = 1;
  fake.nvram["wan_hostname"] = "home-gw";

  fake.nvram["static_pppoe_enable"] = "1";
  start();
  EXPECT_EQ(out, "Static IP by user defined.\npppd executed successfully. (0)\n");
  EXPECT_TRUE(has_none(fake.journal, "fork"));

  SetUp();
  fake.results["is_ru_region"] = 1;
  start();
  EXPECT_EQ(out, "Dynamic IP by DHCP client.\npppd executed successfully. (0)\n");
  // pppoe_dhcp_enabled is set to 0 after the device nodes and before the fork. pppd follows
  // without waiting.
  EXPECT_TRUE(
      has_in_order(fake.journal, {"mknod /dev/ttys0 020600 3 48", "call is_ru_region", "nvram set pppoe_dhcp_enabled=0",
                                  "fork 1000", "eval pppd file /tmp/ppp/options"}));

  SetUp();
  fake.results["is_ru_region"] = 1;
  // A failed fork is only printed, and pppd is still evaluated.
  fake.fork_results.push_back(-1);
  start();
  EXPECT_EQ(out,
            "Dynamic IP by DHCP client.\nFork could not create child process (-1)!!\n"
            "pppd executed successfully. (0)\n");
}

TEST_F(PppoeTest, TheDhcpClientChildEndsWhenItsProgramCannotRun) {
  fake.results["is_ru_region"] = 1;
  fake.fork_results.push_back(0);  // the child's side
  // The fake's execv fails: the child reports it and ends before pppd. Run in
  // a process of its own (not a death test: under qemu-arm gtest's death
  // tests print a warning about threads), its output through a pipe.
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  // Flushing first keeps output buffered in the test process from being written again by the
  // child.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(pipefd[1], STDOUT_FILENO);
    ::dup2(pipefd[1], STDERR_FILENO);
    ::close(pipefd[0]);
    // The fake fork returns 0, so this child takes the DHCP client's branch. The tested code's
    // _exit(127) ends only this child.
    start_pppoe("eth0", 0);
    std::fflush(nullptr);
    ::_exit(0);
  }
  ::close(pipefd[1]);
  std::string output;
  char buf[256];
  // Reads until end of file, which comes when the child exits, because the parent closed its own
  // write end.
  for (ssize_t n; (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  // 127 shows the child took the failed-exec path and never went on to pppd.
  EXPECT_EQ(WEXITSTATUS(status), 127);
  EXPECT_NE(output.find("/usr/sbin/udhcpc: No such file or directory"), std::string::npos) << output;
}

}  // namespace
