/*
 * Tests start_pptp against HandshakeFake, which holds the nvram values, answers fork, sleep, exec
 * and eval, and records each effect as one journal line. Each test sets nvram keys, calls start(),
 * which captures standard output and standard error, then checks the files under /tmp/ppp, the
 * journal's order, the kinds of sleep and the printed lines. Table-driven tests call SetUp again
 * by hand for each case, because gtest runs it only once per TEST_F. Options rebuilds the whole
 * expected options file from the parts that vary, so each case compares the full text.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "rc/wan/wan.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/handshake_fake.h"
#include "tests/support/journal.h"

namespace {

// The twelve lines written after the local-address line, in file order. Options::text appends
// them, and DhcpSideFilesWaitAndDaemon spells out the same lines in full.
constexpr char kStandardBlock[] =
    "ipcp-accept-remote\nnoipdefault\nktune\ndefault-asyncmap\nnoaccomp\nnopcomp\n"
    "noccp\nnovj\nnobsdcomp\nnodeflate\nlock\nusepeerdns\n";

// F_OK asks only whether the path exists, not whether it can be read, so a directory left in a
// file's place also counts.
bool exists(const char* path) { return access(path, F_OK) == 0; }

// The options file, from the parts that vary.
struct Options {
  // These defaults match SetUp's nvram, so Options() is the file that the plain set-up writes.
  std::string server = "vpn.example.net";
  std::string user = "vpn-user";
  // wan_mtu is 1500 in SetUp, above the 1436 cap, so the MTU line gets the cap.
  int mtu = 1436;
  // pptp_dod is "0" in SetUp, which writes persist after holdoff.
  bool persist = true;
  std::string local = "ipcp-accept-local\n";
  // Lines after the standard block; only the on-demand cases fill it.
  std::string tail;
  // The MRU line stays 1436 whatever mtu holds, and the parts join in the same order as the
  // options file.
  std::string text() const {
    return "defaultroute\npty 'pptp " + server + " --nolaunchpppd'\nnoauth\nuser \"" + user + "\"\nmtu " +
           std::to_string(mtu) + "\nmru 1436\nholdoff 5\n" + (persist ? "persist\n" : "") +
           "lcp-echo-interval 10\nlcp-echo-failure 3\nmaxfail 0\nconnect echo\n" + local + kStandardBlock + tail;
  }
};

class PptpTest : public testing::Test {
 protected:
  void SetUp() override {
    // /tmp/resolv.conf is removed too, so a test that never writes it sees the resolver file
    // missing.
    std::system("rm -rf /tmp/ppp /tmp/resolv.conf");
    mkdir("/tmp/ppp", 0777);
    reset_tc_once_flag();
    fake.journal.clear();
    fake.sleep_kinds.clear();
    fake.fork_results.clear();
    fake.results.clear();
    fake.on_eval = nullptr;
    // The fake sets this key to "1" once lease_after polls have been made, as the DHCP client's
    // bound event would.
    fake.key = "pptp_dhcp_enabled";
    fake.lease_after = 3;
    fake.polls = 0;
    fake.on_poll = nullptr;
    fake.nvram = {{"wan_proto", "pptp"},
                  {"wan_ifname", "eth0"},
                  {"lan_ifname", "br0"},
                  {"wan_hostname", "home-gw"},
                  {"pptp_username", "vpn-user"},
                  {"pptp_passwd", "secret"},
                  {"pptp_serv_ip", "vpn.example.net"},
                  {"pptp_dod", "0"},
                  {"pptp_localip", "0.0.0.0"},
                  {"pptp_ip_sel", "1"},
                  {"wan_mtu", "1500"}};
  }
  // The Ethernet side with a fixed address in 10.0.0.0/24.
  void fixed() {
    // The fixed side takes its address, mask and gateway from these keys only when
    // static_pptp_enable is "1".
    fake.nvram["static_pptp_enable"] = "1";
    fake.nvram["pptp_user_ip"] = "10.0.0.2";
    fake.nvram["pptp_user_netmask"] = "255.255.255.0";
    fake.nvram["pptp_gateway"] = "10.0.0.1";
  }
  void start() {
    testing::internal::CaptureStderr();
    // The unit number appears in the DHCP client's pid file name, as udhcpc0.pid here and
    // udhcpc3.pid in TheDhcpClientAndItsChild.
    out = capture_stdout([] { start_pptp("eth0", 0); });
    err = testing::internal::GetCapturedStderr();
  }
  // The eval line appears only when pppd is actually started, so its absence shows that the set-up
  // ended earlier.
  bool pppd_started() const { return !fake.lines("eval pppd file /tmp/ppp/options").empty(); }

  HandshakeFake fake;
  std::string out, err;
};

TEST_F(PptpTest, DhcpSideFilesWaitAndDaemon) {
  // With umask 022, fopen alone gives 0644, so the 0666 checked below shows that chmod ran after
  // each file was closed.
  umask(022);
  start();
  EXPECT_EQ(read_file("/tmp/ppp/pptpIp"),
            "eth0\n"
            "pptp_serv_ip vpn.example.net\n"
            "pptp_user_ip 0.0.0.0\n"
            "pptp_gateway_ip vpn.example.net\n"
            "pptp_user_netmask 0.0.0.0\n");
  EXPECT_EQ(read_file("/tmp/ppp/options"),
            "defaultroute\n"
            "pty 'pptp vpn.example.net --nolaunchpppd'\n"
            "noauth\n"
            "user \"vpn-user\"\n"
            "mtu 1436\n"
            "mru 1436\n"
            "holdoff 5\n"
            "persist\n"
            "lcp-echo-interval 10\n"
            "lcp-echo-failure 3\n"
            "maxfail 0\n"
            "connect echo\n"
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
            "usepeerdns\n");
  EXPECT_EQ(read_file("/tmp/ppp/pap-secrets"), "\"vpn-user\" * \"secret\" *\n");
  EXPECT_EQ(read_file("/tmp/ppp/chap-secrets"), "\"vpn-user\" * \"secret\" *\n");
  // The options file and both secrets files must end up with mode 0666 regardless of the umask.
  for (const char* f : {"/tmp/ppp/options", "/tmp/ppp/pap-secrets", "/tmp/ppp/chap-secrets"}) {
    struct stat st;
    ASSERT_EQ(stat(f, &st), 0) << f;
    EXPECT_EQ(st.st_mode & 0777, 0666u) << f;
  }
  // Three polls until the client's bound event sets the key, one more second,
  // then the daemon.
  std::vector<std::string> expected = {
      "nvram set wan_mtu=1436",
      "mknod /dev/ptys0 020600 2 48",
      "mknod /dev/ttys0 020600 3 48",
      "nvram set pptp_dhcp_enabled=0",
      "fork 1000",
      "sleep 1",
      "sleep 1",
      "sleep 1",
      "sleep 1",
      "eval pppd file /tmp/ppp/options",
  };
  // The cut MTU is written back first. The key is cleared to 0 before the fork, so an old "1" is
  // not read as a lease. Fork returns 1000, which makes the fake act as the parent.
  EXPECT_EQ(fake.journal, expected);
  // Three sleeps marked true for the polls, then one false for the extra second before pppd
  // starts.
  EXPECT_EQ(fake.sleep_kinds, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(out, "Dynamic IP by DHCP client.\npppd executed successfully. (0)\n");
  EXPECT_EQ(err, "");
}

// A stale "1" is overwritten before polling, and 600 polls show that the wait has no limit.
// nullptr leaves the key unset.
TEST_F(PptpTest, TheWaitHasNoLimitAndIgnoresAStaleKey) {
  struct Case {
    const char* before;  // the key's value before the start
    int lease_after;
  } cases[] = {{"1", 1}, {"1", 2}, {"0", 600}, {nullptr, 5}};
  for (const Case& c : cases) {
    SetUp();
    if (c.before) fake.nvram["pptp_dhcp_enabled"] = c.before;
    fake.lease_after = c.lease_after;
    start();
    EXPECT_EQ(fake.polls, c.lease_after);
    // Each poll has one sleep, plus the final second, so 5 polls give 6 sleeps.
    EXPECT_EQ(fake.sleep_kinds.size(), static_cast<std::size_t>(c.lease_after) + 1);
    EXPECT_FALSE(fake.sleep_kinds.back());
    EXPECT_TRUE(pppd_started());
  }
}

// Both changes, made at the second poll, end the wait at once: the status file is gone, or it is
// no longer the one this set-up wrote.
TEST_F(PptpTest, AWaitOutlivedByAWanRestartEndsWithoutADaemon) {
  struct Case {
    const char* name;
    std::function<void()> meanwhile;  // at the second poll
  } cases[] = {
      {"stop_wan removed /tmp/ppp", [] { std::system("rm -rf /tmp/ppp"); }},
      {"a new set-up wrote its own status file",
       [] {
         // The file is removed and then written again, with content unlike what start_pptp wrote.
         unlink("/tmp/ppp/pptpIp");
         write_file("/tmp/ppp/pptpIp", "eth0\n");
       }},
  };
  for (const Case& c : cases) {
    SetUp();
    fake.lease_after = 5;
    // on_poll captures c by reference, which stays valid because start() returns inside the same
    // iteration.
    fake.on_poll = [&](int n) {
      if (n == 2) c.meanwhile();
    };
    start();
    EXPECT_EQ(out, "Dynamic IP by DHCP client.\nstart_pptp: WAN stopped while waiting for the DHCP lease\n") << c.name;
    EXPECT_EQ(fake.polls, 2) << c.name;
    EXPECT_FALSE(pppd_started()) << c.name;
  }
}

// A fork result of 0 makes the fake act as the child. The client binary is absent here, so exec
// fails with perror, and the child returns without polling or starting pppd.
TEST_F(PptpTest, TheDhcpClientAndItsChild) {
  // The child's side: the client's vector, and when it cannot run, the child
  // ends with the set-up (no wait, no daemon).
  fake.fork_results.push_back(0);
  testing::internal::CaptureStderr();
  out = capture_stdout([] { start_pptp("eth0", 3); });
  err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(has_in_order(fake.journal, {"nvram set pptp_dhcp_enabled=0",
                                          "exec /usr/sbin/udhcpc udhcpc -i eth0 -p /var/run/udhcpc3.pid -s "
                                          "/tmp/udhcpc -H home-gw"}));
  EXPECT_EQ(err, "/usr/sbin/udhcpc: No such file or directory\n");
  EXPECT_TRUE(fake.sleep_kinds.empty());
  EXPECT_FALSE(pppd_started());

  SetUp();
  // With an empty hostname, both -H and its value are dropped from the client's arguments.
  fake.nvram["wan_hostname"] = "";
  fake.fork_results.push_back(0);
  start();
  EXPECT_EQ(fake.lines("exec"),
            std::vector<std::string>{"exec /usr/sbin/udhcpc udhcpc -i eth0 -p /var/run/udhcpc0.pid -s /tmp/udhcpc"});

  SetUp();
  // A fork result of -1 prints the failure, and no wait or daemon follows.
  fake.fork_results.push_back(-1);
  start();
  EXPECT_EQ(out, "Dynamic IP by DHCP client.\nFork could not create child process (-1)!!\n");
  EXPECT_TRUE(fake.sleep_kinds.empty());
  EXPECT_FALSE(pppd_started());
}

TEST_F(PptpTest, FixedSideAddressDnsEntriesAndHostRoutes) {
  fixed();
  fake.nvram["wan_dns_sel"] = "1";
  fake.nvram["wan_dns1"] = "192.0.2.53 10.0.0.53  198.51.100.53";
  write_file("/tmp/resolv.conf", "# nameserver 198.51.100.53\nnameserver\t192.0.2.53\n");
  start();
  EXPECT_EQ(read_file("/tmp/ppp/pptpIp"),
            "eth0\n"
            "pptp_serv_ip vpn.example.net\n"
            "pptp_user_ip 10.0.0.2\n"
            "pptp_gateway_ip 10.0.0.1\n"
            "pptp_user_netmask 255.255.255.0\n");
  EXPECT_EQ(read_file("/tmp/resolv.conf"),
            "# nameserver 198.51.100.53\nnameserver\t192.0.2.53\n"
            "nameserver 10.0.0.53\nnameserver 198.51.100.53\n");
  // The DNS list is stored as given, double space included.
  EXPECT_EQ(fake.nvram["pptp_dhcp_dns"], "192.0.2.53 10.0.0.53  198.51.100.53");
  // 10.0.0.53 lies inside the fixed subnet: no host route.
  EXPECT_EQ(fake.lines("shell"), (std::vector<std::string>{"shell route add -host 192.0.2.53 gw 10.0.0.1",
                                                           "shell route add -host 198.51.100.53 gw 10.0.0.1"}));
  EXPECT_TRUE(has_in_order(
      fake.journal,
      {"mknod /dev/ttys0 020600 3 48", "call ifconfig eth0 0x1343 10.0.0.2 255.255.255.0",
       "nvram set pptp_dhcp_dns=192.0.2.53 10.0.0.53  198.51.100.53", "shell route add -host 192.0.2.53 gw 10.0.0.1",
       "nvram set second_wan_status=1", "call add_routes eth0", "eval pppd file /tmp/ppp/options"}));
  // The fixed side never forks or polls, and it goes straight to pppd.
  EXPECT_TRUE(has_none(fake.journal, "fork"));
  EXPECT_TRUE(fake.sleep_kinds.empty());
  EXPECT_EQ(out, "Static IP by user defined.\npppd executed successfully. (0)\n");
  EXPECT_EQ(err, "");
}

// Each case changes a few keys on top of fixed() and starts from an empty resolv.conf.
TEST_F(PptpTest, FixedSideVariants) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> keys;
    std::string status_tail;  // the gateway and netmask lines
    const char* ifconfig;
    std::vector<std::string> routes;
  } cases[] = {
      {"gateway \"...\": the server stands in",
       {{"pptp_gateway", "..."}},
       "pptp_gateway_ip vpn.example.net\npptp_user_netmask 255.255.255.0\n",
       "call ifconfig eth0 0x1343 10.0.0.2 255.255.255.0",
       {}},
      {"no gateway: the server stands in and no host routes",
       {{"pptp_gateway", ""}, {"wan_dns_sel", "1"}, {"wan_dns1", "192.0.2.53"}},
       "pptp_gateway_ip vpn.example.net\npptp_user_netmask 255.255.255.0\n",
       "call ifconfig eth0 0x1343 10.0.0.2 255.255.255.0",
       {}},
      {"no mask: 255.0.0.0 for the interface and the route test, the status file keeps the empty one",
       {{"pptp_user_netmask", ""}, {"wan_dns_sel", "1"}, {"wan_dns1", "10.9.9.9 11.0.0.1"}},
       "pptp_gateway_ip 10.0.0.1\npptp_user_netmask \n",
       "call ifconfig eth0 0x1343 10.0.0.2 255.0.0.0",
       {"shell route add -host 11.0.0.1 gw 10.0.0.1"}},
      {"the user's DNS servers not selected",
       {{"wan_dns_sel", "0"}, {"wan_dns1", "192.0.2.53"}},
       "pptp_gateway_ip 10.0.0.1\npptp_user_netmask 255.255.255.0\n",
       "call ifconfig eth0 0x1343 10.0.0.2 255.255.255.0",
       {}},
  };
  for (const Case& c : cases) {
    SetUp();
    fixed();
    for (const auto& [k, v] : c.keys) fake.nvram[k] = v;
    write_file("/tmp/resolv.conf", "");
    start();
    EXPECT_EQ(read_file("/tmp/ppp/pptpIp"),
              "eth0\npptp_serv_ip vpn.example.net\npptp_user_ip 10.0.0.2\n" + c.status_tail)
        << c.name;
    EXPECT_EQ(fake.lines("call ifconfig"), std::vector<std::string>{c.ifconfig}) << c.name;
    EXPECT_EQ(fake.lines("shell"), c.routes) << c.name;
    EXPECT_TRUE(pppd_started()) << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
  // The last case leaves the stored mask untouched. The next run shows that an empty mask is
  // written back as 255.0.0.0.
  EXPECT_EQ(fake.nvram["pptp_user_netmask"], "255.255.255.0");
  SetUp();
  fixed();
  fake.nvram["pptp_user_netmask"] = "";
  start();
  EXPECT_EQ(fake.nvram["pptp_user_netmask"], "255.0.0.0");
}

// SetUp removed resolv.conf, so with DNS selected the read fails after pptp_dhcp_dns is stored,
// and nothing after it runs.
TEST_F(PptpTest, AnUnreadableResolverFileEndsTheSetUp) {
  fixed();
  fake.nvram["wan_dns_sel"] = "1";
  fake.nvram["wan_dns1"] = "192.0.2.53";
  start();
  EXPECT_EQ(err, "/tmp/resolv.conf: No such file or directory\n");
  EXPECT_EQ(fake.nvram["pptp_dhcp_dns"], "192.0.2.53");
  EXPECT_TRUE(fake.lines("shell").empty());
  EXPECT_TRUE(has_none(fake.journal, "nvram set second_wan_status"));
  EXPECT_FALSE(pppd_started());
  EXPECT_EQ(out, "Static IP by user defined.\n");
}

// Each case gives the nvram changes, the expected options file and the wan_mtu value left
// afterwards.
TEST_F(PptpTest, OptionVariants) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> keys;
    Options options;
    const char* wan_mtu;  // afterwards
  };
  Options small;
  small.mtu = 1400;
  Options empty_mtu;
  // An empty wan_mtu reads as 0, which is written into the MTU line.
  empty_mtu.mtu = 0;
  Options demand;
  demand.persist = false;
  // An idle time of 5 minutes is written as 300 seconds.
  demand.tail = "idle 300\ndemand\n";
  Options demand_no_idle;
  demand_no_idle.persist = false;
  demand_no_idle.tail = "persist\n";
  Options demand_huge;
  demand_huge.persist = false;
  // An idle time of 99999999999 minutes does not fit in an int, so it is held at 2147483647.
  demand_huge.tail = "idle 2147483647\ndemand\n";
  Options no_daemon;
  // pptp_dod "2" is neither 0 nor 1, so neither persist nor demand is written.
  no_daemon.persist = false;
  Options local;
  local.local = "192.0.2.77:\n";
  Options address_server;
  address_server.server = "203.0.113.9";
  Options escaped;
  // In C++ source this literal is a\"b\$c: the quote and the dollar sign each gain a backslash.
  escaped.user = "a\\\"b\\$c";
  // "-5" cast to unsigned exceeds 1436 and is written back as the cap. An empty value is 0, which
  // is not above the cap, so it stays "".
  const Case cases[] = {
      {"mtu 1400 kept, the MRU still 1436", {{"wan_mtu", "1400"}}, small, "1400"},
      {"a negative mtu is a large unsigned one", {{"wan_mtu", "-5"}}, Options(), "1436"},
      {"an empty mtu is 0 and not written back", {{"wan_mtu", ""}}, empty_mtu, ""},
      {"on demand, idle time in minutes", {{"pptp_dod", "1"}, {"pptp_idletime", "5"}}, demand, "1436"},
      {"on demand without idle time", {{"pptp_dod", "1"}, {"pptp_idletime", "0"}}, demand_no_idle, "1436"},
      {"an idle time too large for seconds is held",
       {{"pptp_dod", "1"}, {"pptp_idletime", "99999999999"}},
       demand_huge,
       "1436"},
      {"no daemon", {{"pptp_dod", "2"}}, no_daemon, "1436"},
      {"fixed local address", {{"pptp_localip", "192.0.2.77"}}, local, "1436"},
      {"selector 0 takes the peer's choice", {{"pptp_localip", "192.0.2.77"}, {"pptp_ip_sel", "0"}}, Options(), "1436"},
      {"server by address", {{"pptp_serv_ip", "203.0.113.9"}}, address_server, "1436"},
      {"user name escaped", {{"pptp_username", "a\"b$c"}}, escaped, "1436"},
  };
  for (const Case& c : cases) {
    SetUp();
    for (const auto& [k, v] : c.keys) fake.nvram[k] = v;
    start();
    EXPECT_EQ(read_file("/tmp/ppp/options"), c.options.text()) << c.name;
    EXPECT_EQ(fake.nvram["wan_mtu"], c.wan_mtu) << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
  // 1400 is under the cap, so wan_mtu is not written back at all.
  SetUp();
  fake.nvram["wan_mtu"] = "1400";
  start();
  EXPECT_TRUE(has_none(fake.journal, "nvram set wan_mtu"));
}

TEST_F(PptpTest, SecretsAreEscapedAndCut) {
  // 60 characters fit under kUserSize 61 and are kept whole. The escaped form is 58 u plus \\\`,
  // 62 characters.
  fake.nvram["pptp_username"] = std::string(58, 'u') + "\\`";  // 60 characters
  // The 70-character password is cut to 50 (pa"ss$word plus 40 p), and the cut comes before
  // escaping.
  fake.nvram["pptp_passwd"] = "pa\"ss$word" + std::string(60, 'p');
  start();
  std::string user = std::string(58, 'u') + "\\\\\\`";
  std::string passwd = "pa\\\"ss\\$word" + std::string(40, 'p');
  EXPECT_EQ(read_file("/tmp/ppp/pap-secrets"), "\"" + user + "\" * \"" + passwd + "\" *\n");
  EXPECT_EQ(read_file("/tmp/ppp/chap-secrets"), "\"" + user + "\" * \"" + passwd + "\" *\n");
}

// Only on-demand mode with a non-negative result marks the link up. In persist mode, result 3
// counts as executed but sets no status.
TEST_F(PptpTest, DaemonOutcomes) {
  struct Case {
    const char* dod;
    int result;
    const char* out;
    bool link_up;
  } cases[] = {
      {"0", 3, "Dynamic IP by DHCP client.\npppd executed successfully. (3)\n", false},
      {"0", -1, "Dynamic IP by DHCP client.\nFailed to execute pppd. (-1)\n", false},
      {"1", -1, "Dynamic IP by DHCP client.\nFailed to execute pppd. (-1)\n", false},
      {"1", 0, "Dynamic IP by DHCP client.\npppd executed successfully. (0)\n", true},
  };
  for (const Case& c : cases) {
    SetUp();
    fake.nvram["pptp_dod"] = c.dod;
    fake.on_eval = [&](const std::vector<std::string>&) { return c.result; };
    start();
    EXPECT_EQ(out, c.out) << c.dod << " " << c.result;
    EXPECT_EQ(!has_none(fake.journal, "nvram set first_wan_status=1"), c.link_up) << c.dod << " " << c.result;
  }
  // On demand the link counts as up as soon as pppd runs.
  EXPECT_TRUE(has_in_order(fake.journal, {"eval pppd file /tmp/ppp/options", "nvram set first_wan_status=1",
                                          "shell route add default dev ppp0"}));
}

// fopen on a directory fails with EISDIR. Options are written before the secrets files, so they
// exist in the last two cases.
TEST_F(PptpTest, FilesThatCannotBeOpenedStopTheSetUp) {
  struct Case {
    const char* block;  // a directory in the file's place
    bool options_written;
  } cases[] = {{"/tmp/ppp/pptpIp", false},
               {"/tmp/ppp/options", false},
               {"/tmp/ppp/pap-secrets", true},
               {"/tmp/ppp/chap-secrets", true}};
  for (const Case& c : cases) {
    SetUp();
    mkdir(c.block, 0777);
    start();
    EXPECT_EQ(err, std::string(c.block) + ": Is a directory\n");
    EXPECT_EQ(exists("/tmp/ppp/options") && !read_file("/tmp/ppp/options").empty(), c.options_written) << c.block;
    EXPECT_TRUE(has_none(fake.journal, "mknod")) << c.block;
    EXPECT_TRUE(has_none(fake.journal, "fork")) << c.block;
    EXPECT_FALSE(pppd_started()) << c.block;
  }
}

// Each value is refused before anything happens: no file, no resolv.conf change, an empty journal
// (not even the MTU write-back) and no standard output. The password's value is never echoed.
TEST_F(PptpTest, HostileStoredValuesWriteAndStartNothing) {
  struct Case {
    const char* key;
    std::string value;
    bool fixed;
    const char* err;
  } cases[] = {
      {"pptp_serv_ip", "vpn.example.net' plugin '/tmp/evil.so", false,
       "start_pptp: refused pptp_serv_ip \"vpn.example.net' plugin '/tmp/evil.so\"\n"},
      {"pptp_serv_ip", "203.0.113.9;reboot", false, "start_pptp: refused pptp_serv_ip \"203.0.113.9;reboot\"\n"},
      {"pptp_serv_ip", "--debug", false, "start_pptp: refused pptp_serv_ip \"--debug\"\n"},
      {"pptp_serv_ip", "vpn\nplugin x.so", false, "start_pptp: refused pptp_serv_ip \"vpn\\nplugin x.so\"\n"},
      {"pptp_serv_ip", "", false, "start_pptp: refused pptp_serv_ip \"\"\n"},
      {"pptp_username", "u\nplugin /tmp/evil.so", false,
       "start_pptp: refused pptp_username \"u\\nplugin /tmp/evil.so\"\n"},
      {"pptp_passwd", "pw\nnoauth", false, "start_pptp: refused pptp_passwd (a control character; value not shown)\n"},
      {"pptp_localip", "10.0.0.1: plugin x.so", false, "start_pptp: refused pptp_localip \"10.0.0.1: plugin x.so\"\n"},
      {"wan_ifname", "eth0\nx", false, "start_pptp: refused wan_ifname \"eth0\\nx\"\n"},
      {"pptp_user_ip", "10.0.0.2\ngw 6.6.6.6", true, "start_pptp: refused pptp_user_ip \"10.0.0.2\\ngw 6.6.6.6\"\n"},
      {"pptp_user_netmask", "255.255.255.0 up", true, "start_pptp: refused pptp_user_netmask \"255.255.255.0 up\"\n"},
      {"pptp_gateway", "10.0.0.1;reboot", true, "start_pptp: refused pptp_gateway \"10.0.0.1;reboot\"\n"},
      {"wan_dns1", "192.0.2.53 8.8.8.8;reboot", true, "start_pptp: refused wan_dns1 \"192.0.2.53 8.8.8.8;reboot\"\n"},
      {"wan_dns1", "192.0.2.53\nnameserver 6.6.6.6", true,
       "start_pptp: refused wan_dns1 \"192.0.2.53\\nnameserver 6.6.6.6\"\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    // The fixed-side keys and wan_dns1 are checked only when a fixed address and the user's DNS
    // servers are selected.
    if (c.fixed) {
      fixed();
      fake.nvram["wan_dns_sel"] = "1";
      fake.nvram["wan_dns1"] = "192.0.2.53";
    }
    fake.nvram[c.key] = c.value;
    write_file("/tmp/resolv.conf", "");
    start();
    EXPECT_EQ(err, c.err) << c.key;
    for (const char* f : {"/tmp/ppp/pptpIp", "/tmp/ppp/options", "/tmp/ppp/pap-secrets", "/tmp/ppp/chap-secrets"}) {
      EXPECT_FALSE(exists(f)) << c.key << " " << f;
    }
    EXPECT_EQ(read_file("/tmp/resolv.conf"), "") << c.key;
    EXPECT_EQ(fake.journal, std::vector<std::string>{}) << c.key;
    EXPECT_EQ(out, "") << c.key;
  }
}

// On the DHCP side, the fixed address, mask and gateway are never checked, so values that would
// otherwise be refused pass.
TEST_F(PptpTest, FixedSideValuesAreNotCheckedWhenDhcpGivesTheAddress) {
  fake.nvram["pptp_gateway"] = "...";
  fake.nvram["pptp_user_ip"] = "...";
  fake.nvram["pptp_user_netmask"] = "x y";
  start();
  EXPECT_EQ(err, "");
  EXPECT_TRUE(pppd_started());
}

}  // namespace
