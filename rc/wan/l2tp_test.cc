/*
 * Drives start_l2tp against HandshakeFake, which keeps the store as a key-value table, records
 * each store write, device node, call, shell command, fork, sleep and evaluated program as one
 * journal string, and decides the results of fork and evaluation. Tests call SetUp again to start
 * each case fresh, set store keys, run start(), and then compare three things: the files under
 * /tmp with exact text, the journal's lines and their order, and what was printed on standard
 * output and standard error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "rc/wan/wan.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/handshake_fake.h"
#include "tests/support/journal.h"

namespace {

// The twelve lines expected after the local-address line. Options::text and the literal in the
// first test both use them.
constexpr char kStandardBlock[] =
    "ipcp-accept-remote\nnoipdefault\nktune\ndefault-asyncmap\nnoaccomp\nnopcomp\n"
    "noccp\nnovj\nnobsdcomp\nnodeflate\nlock\nusepeerdns\n";

bool exists(const char* path) { return access(path, F_OK) == 0; }

// Journal lines for the six nodes in the order start_l2tp makes them, masters then slaves. A test
// that expects the whole journal starts from this list.
const std::vector<std::string> kDeviceNodes = {
    "mknod /dev/ptys0 020600 2 48", "mknod /dev/ptys1 020600 2 49", "mknod /dev/ptys2 020600 2 50",
    "mknod /dev/ttys0 020600 3 48", "mknod /dev/ttys1 020600 3 49", "mknod /dev/ttys2 020600 3 50",
};

// The options file, from the parts that vary.
struct Options {
  std::string user = "lac-user";
  int mtu = 1428;
  bool persist = true;
  std::string local = "ipcp-accept-local\n";
  // Holds the lines written after linkname when l2tp_dod is 1: either idle and demand, or a second
  // persist.
  std::string tail;
  // Builds the file in write_options's order, so a case only sets the fields its keys change.
  std::string text() const {
    std::string m = std::to_string(mtu);
    return "defaultroute\npty 'l2tpd -D -c /tmp/l2tp/l2tpd.conf'\nnoauth\nuser \"" + user + "\"\nmtu " + m + "\nmru " +
           m + "\nholdoff 5\n" + (persist ? "persist\n" : "") +
           "lcp-echo-interval 10\nlcp-echo-failure 3\nmaxfail 0\nconnect echo\ndisconnect 'killall l2tpd'\n"
           "lcp-restart 5\nipcp-restart 5\n" +
           local + kStandardBlock + "linkname 0\n" + tail;
  }
};

class L2tpTest : public testing::Test {
 protected:
  // Besides the test runner, cases call this to start over. It removes everything start_l2tp
  // writes and recreates /tmp/ppp, which start_l2tp never makes itself but does make /tmp/l2tp. It
  // also clears each fake hook and counter a case may set, so no lease count or poll hook carries
  // over.
  void SetUp() override {
    std::system("rm -rf /tmp/ppp /tmp/l2tp /tmp/resolv.conf");
    mkdir("/tmp/ppp", 0777);
    reset_tc_once_flag();
    fake.journal.clear();
    fake.sleep_kinds.clear();
    fake.fork_results.clear();
    fake.on_eval = nullptr;
    fake.key = "l2tp_dhcp_enabled";
    fake.lease_after = 2;
    fake.polls = 0;
    fake.on_poll = nullptr;
    fake.nvram = {{"wan_proto", "l2tp"},
                  {"wan_ifname", "vlan2"},
                  {"lan_ifname", "br0"},
                  {"wan_hostname", "home-gw"},
                  {"l2tp_user_name", "lac-user"},
                  {"l2tp_user_passwd", "secret"},
                  {"l2tp_serv_ip", "lns.example.net"},
                  {"l2tp_conn_id", "isp-lns"},
                  {"l2tp_dod", "0"},
                  {"l2tp_localip", "0.0.0.0"},
                  {"l2tp_ip_sel", "1"},
                  {"wan_mtu", "1500"}};
  }
  // The fixed Ethernet side. These are the address, mask and gateway that FixedSide expects in the
  // status file and in the ifconfig line.
  void fixed() {
    fake.nvram["static_l2tp_enable"] = "1";
    fake.nvram["l2tp_user_ip"] = "10.0.0.2";
    fake.nvram["l2tp_user_netmask"] = "255.255.255.0";
    fake.nvram["l2tp_gateway_ip"] = "10.0.0.1";
  }
  // The argument differs from wan_ifname: the set-up uses the stored name
  // for the Ethernet side and the argument only for the link-up.
  void start() {
    // Both streams are captured anew on every call, so a case's checks see only its own run.
    testing::internal::CaptureStderr();
    out = capture_stdout([] { start_l2tp("eth9", 0); });
    err = testing::internal::GetCapturedStderr();
  }
  // Only the presence of this evaluation counts. The result on_eval returns does not matter.
  bool pppd_started() const { return !fake.lines("eval pppd file /tmp/ppp/options").empty(); }

  HandshakeFake fake;
  std::string out, err;
};

TEST_F(L2tpTest, DhcpSideFilesWaitAndDaemon) {
  // With umask 022, fopen alone would leave 0644. The 0666 checks pass only because each file is
  // chmodded after it is closed.
  umask(022);
  start();
  EXPECT_EQ(read_file("/tmp/ppp/l2tpIp"),
            "vlan2\n"
            "l2tp_serv_ip lns.example.net\n"
            "l2tp_user_ip 0.0.0.0\n"
            "l2tp_gateway_ip lns.example.net\n"
            "l2tp_user_netmask 0.0.0.0\n");
  EXPECT_EQ(read_file("/tmp/l2tp/l2tpd.conf"),
            "[lac isp-lns]\n"
            "lns = lns.example.net\n"
            "name = lac-user\n"
            "ppp debug = yes\n"
            "pppoptfile = /tmp/ppp/options\n"
            "length bit = yes\n"
            "require authentication = yes\n");
  EXPECT_EQ(read_file("/tmp/l2tp/l2tpd.info"), "isp-lns");
  // wan_mtu 1500 is capped to 1428 for both mtu and mru.
  EXPECT_EQ(read_file("/tmp/ppp/options"),
            "defaultroute\n"
            "pty 'l2tpd -D -c /tmp/l2tp/l2tpd.conf'\n"
            "noauth\n"
            "user \"lac-user\"\n"
            "mtu 1428\n"
            "mru 1428\n"
            "holdoff 5\n"
            "persist\n"
            "lcp-echo-interval 10\n"
            "lcp-echo-failure 3\n"
            "maxfail 0\n"
            "connect echo\n"
            "disconnect 'killall l2tpd'\n"
            "lcp-restart 5\n"
            "ipcp-restart 5\n"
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
            "linkname 0\n");
  EXPECT_EQ(read_file("/tmp/ppp/pap-secrets"), "\"lac-user\" * \"secret\" *\n");
  EXPECT_EQ(read_file("/tmp/ppp/chap-secrets"), "\"lac-user\" * \"secret\" *\n");
  for (const char* f : {"/tmp/l2tp/l2tpd.conf", "/tmp/l2tp/l2tpd.info", "/tmp/ppp/options", "/tmp/ppp/pap-secrets",
                        "/tmp/ppp/chap-secrets"}) {
    struct stat st;
    ASSERT_EQ(stat(f, &st), 0) << f;
    EXPECT_EQ(st.st_mode & 0777, 0666u) << f;
  }
  std::vector<std::string> expected = kDeviceNodes;
  // The capped MTU is stored first. Then l2tp_dhcp_enabled is cleared, the DHCP client is forked,
  // and the wait sleeps three times. pppd is evaluated only after that.
  for (const char* line : {"nvram set wan_mtu=1428", "nvram set l2tp_dhcp_enabled=0", "fork 1000", "sleep 1", "sleep 1",
                           "sleep 1", "eval pppd file /tmp/ppp/options"}) {
    expected.push_back(line);
  }
  EXPECT_EQ(fake.journal, expected);
  EXPECT_EQ(fake.sleep_kinds, (std::vector<bool>{true, true, false}));
  // With l2tp_dod 0 no link-up follows the evaluation; its result 0 is only printed.
  EXPECT_EQ(out, "Dynamic IP by DHCP client.\npppd executed successfully. (0)\n");
  EXPECT_EQ(err, "");
}

TEST_F(L2tpTest, TheDhcpClientRunsOnTheStoredInterface) {
  // A fork result of 0 sends start_l2tp down the child's branch. The fake's exec fails there, the
  // child reports it on standard error, and pppd is never evaluated.
  fake.fork_results.push_back(0);
  start();
  // udhcpc runs on vlan2 from the store, not on eth9. It gets unit 0's pid file and the stored
  // hostname after -H.
  EXPECT_EQ(fake.lines("exec"), std::vector<std::string>{"exec /usr/sbin/udhcpc udhcpc -i vlan2 -p "
                                                         "/var/run/udhcpc0.pid -s /tmp/udhcpc -H home-gw"});
  EXPECT_EQ(err, "/usr/sbin/udhcpc: No such file or directory\n");
  EXPECT_FALSE(pppd_started());

  // A stale "1" from an earlier lease does not end the wait.
  SetUp();
  // start_l2tp stores 0 under this key before it forks, so the preset 1 is overwritten and the
  // wait lasts all 40 polls.
  fake.nvram["l2tp_dhcp_enabled"] = "1";
  fake.lease_after = 40;
  start();
  EXPECT_EQ(fake.polls, 40);
  EXPECT_TRUE(pppd_started());

  // stop_wan took /tmp/ppp away while the set-up waited.
  SetUp();
  fake.lease_after = 9;
  // Removing /tmp/ppp on the fourth poll is what the wait takes as the WAN stopping. start_l2tp
  // then prints one line and returns without pppd.
  fake.on_poll = [](int n) {
    if (n == 4) std::system("rm -rf /tmp/ppp");
  };
  start();
  EXPECT_EQ(out, "Dynamic IP by DHCP client.\nstart_l2tp: WAN stopped while waiting for the DHCP lease\n");
  EXPECT_FALSE(pppd_started());
}

TEST_F(L2tpTest, FixedSide) {
  fixed();
  // With wan_dns_sel 1 the fixed side takes its DNS servers from wan_dns1.
  fake.nvram["wan_dns_sel"] = "1";
  // 33 characters: the copy holds 31, cut after the last whole address
  // (a blind cut would leave the valid but wrong 192.0.2.1).
  fake.nvram["wan_dns1"] = "10.0.0.53 192.0.2.54 192.0.2.155";
  write_file("/tmp/resolv.conf", "nameserver 10.0.0.53\n");
  start();
  EXPECT_EQ(read_file("/tmp/ppp/l2tpIp"),
            "vlan2\n"
            "l2tp_serv_ip lns.example.net\n"
            "l2tp_user_ip 10.0.0.2\n"
            "l2tp_gateway_ip 10.0.0.1\n"
            "l2tp_user_netmask 255.255.255.0\n");
  // The two whole addresses, each followed by a space: 10 + 11 = 21 characters.
  EXPECT_EQ(fake.nvram["l2tp_dhcp_dns"], "10.0.0.53 192.0.2.54 ");
  EXPECT_EQ(read_file("/tmp/resolv.conf"), "nameserver 10.0.0.53\nnameserver 192.0.2.54\n");
  EXPECT_EQ(fake.lines("shell"), std::vector<std::string>{"shell route add -host 192.0.2.54 gw 10.0.0.1"});
  // The order is address, DNS route, second_wan_status, then add_routes on eth9, the argument, all
  // before pppd.
  EXPECT_TRUE(
      has_in_order(fake.journal,
                   {"call ifconfig vlan2 0x1343 10.0.0.2 255.255.255.0", "shell route add -host 192.0.2.54 gw 10.0.0.1",
                    "nvram set second_wan_status=1", "call add_routes eth9", "eval pppd file /tmp/ppp/options"}));
  EXPECT_TRUE(has_none(fake.journal, "fork"));
  EXPECT_EQ(out, "Static IP by user defined.\npppd executed successfully. (0)\n");

  SetUp();
  fixed();
  fake.nvram["l2tp_gateway_ip"] = "...";
  fake.nvram["l2tp_user_netmask"] = "";
  start();
  EXPECT_EQ(read_file("/tmp/ppp/l2tpIp"),
            "vlan2\nl2tp_serv_ip lns.example.net\nl2tp_user_ip 10.0.0.2\nl2tp_gateway_ip lns.example.net\n"
            "l2tp_user_netmask \n");
  EXPECT_EQ(fake.nvram["l2tp_user_netmask"], "255.0.0.0");
  EXPECT_EQ(fake.lines("call ifconfig"), std::vector<std::string>{"call ifconfig vlan2 0x1343 10.0.0.2 255.0.0.0"});

  SetUp();
  fixed();
  fake.nvram["wan_dns_sel"] = "1";
  fake.nvram["wan_dns1"] = "192.0.2.54";
  // SetUp removed /tmp/resolv.conf, so adding the DNS entry fails with the path on standard error,
  // and pppd is never evaluated.
  start();
  EXPECT_EQ(err, "/tmp/resolv.conf: No such file or directory\n");
  EXPECT_FALSE(pppd_started());
}

TEST_F(L2tpTest, OptionVariants) {
  // wan_mtu is the value the store must hold afterwards. It is written back exactly once, even
  // when it is unchanged.
  struct Case {
    const char* name;
    std::map<std::string, std::string> keys;
    Options options;
    const char* wan_mtu;  // written back in every case
  };
  Options kept;
  kept.mtu = 1400;
  // 1400 is below the cap and is kept.
  Options negative;
  // -5 stays -5: the cap only lowers values above 1428, and the comparison is signed.
  negative.mtu = -5;
  // l2tp_idle_time counts minutes here, so 10 × 60 gives idle 600. The early persist is gone
  // because l2tp_dod is not 0.
  Options demand;
  demand.persist = false;
  demand.tail = "idle 600\ndemand\n";
  // With l2tp_dod 1 and an idle time of 0, persist is written at the tail instead of after
  // holdoff.
  Options demand_no_idle;
  demand_no_idle.persist = false;
  demand_no_idle.tail = "persist\n";
  // l2tp_dod 2 writes neither persist nor demand. DaemonOutcomes shows that pppd is then not
  // evaluated.
  Options no_daemon;
  no_daemon.persist = false;
  // A stored local address with selector 1 is written as the address followed by a colon.
  Options local;
  local.local = "192.0.2.77:\n";
  // Each quote gets a backslash, so the name stays one word inside the user line's quotes.
  Options quoted;
  quoted.user = "say \\\"hi\\\"";
  const Case cases[] = {
      {"mtu 1400 kept and written back", {{"wan_mtu", "1400"}}, kept, "1400"},
      {"the clamp is signed", {{"wan_mtu", "-5"}}, negative, "-5"},
      {"on demand, idle time in minutes", {{"l2tp_dod", "1"}, {"l2tp_idle_time", "10"}}, demand, "1428"},
      {"on demand without idle time", {{"l2tp_dod", "1"}, {"l2tp_idle_time", "0"}}, demand_no_idle, "1428"},
      {"no daemon", {{"l2tp_dod", "2"}}, no_daemon, "1428"},
      {"fixed local address", {{"l2tp_localip", "192.0.2.77"}}, local, "1428"},
      {"selector 0 takes the peer's choice", {{"l2tp_localip", "192.0.2.77"}, {"l2tp_ip_sel", "0"}}, Options(), "1428"},
      {"a quoted user name stays one word", {{"l2tp_user_name", "say \"hi\""}}, quoted, "1428"},
  };
  // Each case starts from SetUp's store and overrides only its own keys. It then checks the whole
  // options file, the stored MTU and the single store write of it.
  for (const Case& c : cases) {
    SetUp();
    for (const auto& [k, v] : c.keys) fake.nvram[k] = v;
    start();
    EXPECT_EQ(read_file("/tmp/ppp/options"), c.options.text()) << c.name;
    EXPECT_EQ(fake.nvram["wan_mtu"], c.wan_mtu) << c.name;
    EXPECT_EQ(fake.lines("nvram set wan_mtu"), std::vector<std::string>{std::string("nvram set wan_mtu=") + c.wan_mtu})
        << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
}

TEST_F(L2tpTest, UserNameAndPassword) {
  // The quote and the dollar are escaped in the secrets and in the options file. l2tpd.conf gets
  // the name as stored.
  fake.nvram["l2tp_user_name"] = "a\"b$c";
  fake.nvram["l2tp_user_passwd"] = "p\"w" + std::string(40, 'x');  // 31 characters kept
  start();
  // The password is cut to 31 characters and then escaped. The quote's backslash adds one, giving
  // 32 in the file.
  std::string line = "\"a\\\"b\\$c\" * \"p\\\"w" + std::string(28, 'x') + "\" *\n";
  EXPECT_EQ(read_file("/tmp/ppp/pap-secrets"), line);
  EXPECT_EQ(read_file("/tmp/ppp/chap-secrets"), line);
  EXPECT_NE(read_file("/tmp/l2tp/l2tpd.conf").find("\nname = a\"b$c\n"), std::string::npos);
  EXPECT_NE(read_file("/tmp/ppp/options").find("\nuser \"a\\\"b\\$c\"\n"), std::string::npos);

  // The escaped name fits 60 characters: an escape pair is never split.
  SetUp();
  // 59 u and a dollar make 60 characters, which survive the cut. Escaping the dollar would need
  // 61, so the pair is dropped from the secrets, while l2tpd.conf still ends in the dollar.
  fake.nvram["l2tp_user_name"] = std::string(59, 'u') + "$";
  start();
  EXPECT_EQ(read_file("/tmp/ppp/pap-secrets"), "\"" + std::string(59, 'u') + "\" * \"secret\" *\n");
  EXPECT_NE(read_file("/tmp/l2tp/l2tpd.conf").find("name = " + std::string(59, 'u') + "$\n"), std::string::npos);
}

TEST_F(L2tpTest, DaemonOutcomes) {
  // A negative result is reported as l2tpd failing, although pppd was evaluated. Any other result
  // counts as success. Only l2tp_dod 1 marks the link up, and l2tp_dod 2 evaluates nothing and
  // prints only the DHCP line.
  struct Case {
    const char* dod;
    int result;
    const char* out;
    bool link_up;
  } cases[] = {
      {"0", 7, "Dynamic IP by DHCP client.\npppd executed successfully. (7)\n", false},
      {"0", -1, "Dynamic IP by DHCP client.\nFailed to execute l2tpd. (-1)\n", false},
      {"1", 0, "Dynamic IP by DHCP client.\npppd executed successfully. (0)\n", true},
      {"2", 0, "Dynamic IP by DHCP client.\n", false},
  };
  for (const Case& c : cases) {
    SetUp();
    fake.nvram["l2tp_dod"] = c.dod;
    // Returns the case's result for any evaluated argv. c outlives the call because start()
    // finishes within the iteration.
    fake.on_eval = [&](const std::vector<std::string>&) { return c.result; };
    start();
    EXPECT_EQ(out, c.out) << c.dod;
    EXPECT_EQ(!has_none(fake.journal, "nvram set first_wan_status=1"), c.link_up) << c.dod;
    EXPECT_EQ(pppd_started(), std::string(c.dod) != "2") << c.dod;
  }
}

TEST_F(L2tpTest, FilesThatCannotBeOpenedStopTheSetUp) {
  struct Case {
    const char* block;
    const char* err;
  } cases[] = {{"/tmp/ppp/l2tpIp", "/tmp/ppp/l2tpIp: Is a directory\n"},
               {"/tmp/l2tp/l2tpd.conf", "/tmp/l2tp/l2tpd.conf: Is a directory\n"},
               {"/tmp/ppp/options", "/tmp/ppp/options: Is a directory\n"},
               {"/tmp/l2tp/l2tpd.info", "/tmp/l2tp/l2tpd.info: Is a directory\n"},
               {"/tmp/ppp/pap-secrets", "/tmp/ppp/pap-secrets: Is a directory\n"},
               {"/tmp/ppp/chap-secrets", "/tmp/ppp/chap-secrets: Is a directory\n"}};
  for (const Case& c : cases) {
    SetUp();
    // /tmp/l2tp is made first so that a directory can stand where one of its files goes. The cases
    // follow the order in which the files are written.
    mkdir("/tmp/l2tp", 0777);
    mkdir(c.block, 0777);
    start();
    EXPECT_EQ(err, c.err);
    // Each blocked path stops the set-up at that write, before the DHCP client's fork and before
    // pppd.
    EXPECT_TRUE(has_none(fake.journal, "fork")) << c.block;
    EXPECT_FALSE(pppd_started()) << c.block;
  }
}

TEST_F(L2tpTest, HostileStoredValuesWriteAndStartNothing) {
  struct Case {
    const char* key;
    std::string value;
    bool fixed;
  } cases[] = {
      {"l2tp_serv_ip", "lns.example.net\nlns = 6.6.6.6", false},
      {"l2tp_serv_ip", "lns.example.net $(reboot)", false},
      {"l2tp_user_name", "u\n[lac evil]", false},
      {"l2tp_user_passwd", "p\rq", false},
      {"l2tp_conn_id", "isp\npppoptfile = /tmp/evil", false},
      {"l2tp_conn_id", "isp] [lac x", false},
      {"l2tp_localip", "1.2.3.4: plugin x.so", false},
      {"wan_ifname", "vlan2;reboot", false},
      {"l2tp_user_ip", "10.0.0.2 up", true},
      {"l2tp_user_netmask", "255.0.0.0\nx", true},
      {"l2tp_gateway_ip", "10.0.0.1 && reboot", true},
      {"wan_dns1", "1.1.1.1 `reboot`", true},
  };
  for (const Case& c : cases) {
    SetUp();
    // Fixed cases also enable wan_dns1, so the address, mask, gateway and DNS values all reach
    // their checks.
    if (c.fixed) {
      fixed();
      fake.nvram["wan_dns_sel"] = "1";
      fake.nvram["wan_dns1"] = "192.0.2.53";
    }
    fake.nvram[c.key] = c.value;
    // An empty resolv.conf that must still be empty afterwards shows that the refusal came before
    // any DNS entry was added.
    write_file("/tmp/resolv.conf", "");
    start();
    // The report must start with the operation, "refused", the key and a space, and must be one
    // line, even when other values are valid.
    EXPECT_EQ(err.rfind(std::string("start_l2tp: refused ") + c.key + " ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    for (const char* f : {"/tmp/ppp/l2tpIp", "/tmp/l2tp/l2tpd.conf", "/tmp/l2tp/l2tpd.info", "/tmp/ppp/options",
                          "/tmp/ppp/pap-secrets"}) {
      EXPECT_FALSE(exists(f)) << c.key << " " << f;
    }
    EXPECT_EQ(read_file("/tmp/resolv.conf"), "") << c.key;
    // An empty journal means no device node, store write, fork or evaluation happened.
    EXPECT_EQ(fake.journal, std::vector<std::string>{}) << c.key;
    EXPECT_EQ(out, "") << c.key;
  }
}

}  // namespace
