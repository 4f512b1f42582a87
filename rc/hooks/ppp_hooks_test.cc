/*
 * Runs pppd's ip-up and ip-down hooks as pppd would. Link data goes in through environment
 * variables set by link(), real files live under /tmp/ppp and in the resolver files, and store
 * writes and calls go to a FakePlatform journal. SetUp clears the environment and those files and
 * seeds a PPPoE store with an uptime of 4242. Loops call SetUp again so each case starts from the
 * same state. Tests check store keys, marker and uptime files, stderr, and journal order through
 * has_in_order, or the absence of lines through has_none.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/hooks/hooks.h"
#include "rc/wan/wan.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/journal.h"

namespace {

// Every variable the hooks read. They are unset before and after each test so that one value
// cannot leak into the next case or test.
const char* const kPppVars[] = {"IFNAME", "IPLOCAL", "IPREMOTE", "DNS1", "DNS2", "IDLE_TIMEOUT"};

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Index of the first journal line starting with |prefix|; -1 when none.
int index_of(const std::vector<std::string>& journal, const std::string& prefix) {
  for (std::size_t i = 0; i < journal.size(); ++i) {
    if (journal[i].compare(0, prefix.size(), prefix) == 0) return static_cast<int>(i);
  }
  return -1;
}

class PppHooksTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kPppVars) unsetenv(v);
    // Removes what earlier runs left, including any marker, session or uptime file.
    std::system("rm -rf /tmp/ppp /tmp/resolv.conf /tmp/resolv_session2.conf");
    // ip-up creates its link file in this directory and fails with ENOENT without it.
    mkdir("/tmp/ppp", 0777);
    write_file("/tmp/resolv.conf", "");
    reset_tc_once_flag();
    fake.journal.clear();
    fake.saves = 0;
    // The value every linkupstart file is expected to hold, as "4242\n".
    fake.uptime_seconds = 4242;
    // PPPoE by default, so ip-up reads the session file unless a test changes wan_proto.
    fake.nvram = {{"wan_proto", "pppoe"}, {"wan_ifname", "eth0"}, {"lan_ifname", "br0"}, {"pppoe_dod", "0"}};
  }
  void TearDown() override {
    for (const char* v : kPppVars) unsetenv(v);
  }
  // Overwrites each named variable and leaves the others as they are, so two calls add up; any
  // variable never set stays absent.
  void link(std::map<std::string, std::string> vars) {
    for (const auto& [k, v] : vars) setenv(k.c_str(), v.c_str(), 1);
  }
  // Runs a hook as pppd starts it, with its positional arguments.
  int hook(int (*main)(int, char**), const char* name) {
    // The hooks ignore these arguments and take everything from the environment, so IFNAME alone
    // decides the interface.
    std::vector<std::string> args = {name, "ppp0", "/dev/ttys0", "0", "10.0.0.2", "10.0.0.1"};
    int status = 0;
    err = capture_stderr([&] { status = run_handler(main, std::move(args), &out); });
    return status;
  }
  int up() { return hook(ip_up_main, "/tmp/ppp/ip-up"); }
  int down() { return hook(ip_down_main, "/tmp/ppp/ip-down"); }

  FakePlatform fake;
  std::string out, err;
};

TEST_F(PppHooksTest, UpOnPpp0RecordsTheLinkAndRunsWanUp) {
  // The discovery client's "MAC SESSION" line, which ip-up copies into pppoe_server_mac and
  // pppoe_session_id.
  write_file("/tmp/ppp/pppoe_session", "00:0d:88:01:02:03 4711\n");
  link({{"IFNAME", "ppp0"},
        {"IPLOCAL", "198.51.100.7"},
        {"IPREMOTE", "198.51.100.1"},
        {"DNS1", "192.0.2.53"},
        {"DNS2", "192.0.2.54"}});
  EXPECT_EQ(up(), 0);
  EXPECT_EQ(fake.nvram["wan_ipaddr"], "198.51.100.7");
  EXPECT_EQ(fake.nvram["wan_netmask"], "255.255.255.255");
  EXPECT_EQ(fake.nvram["wan_gateway"], "198.51.100.1");
  EXPECT_EQ(fake.nvram["wan_dns"], "192.0.2.53 192.0.2.54");
  EXPECT_EQ(fake.nvram["pppoe_server_mac"], "00:0d:88:01:02:03");
  EXPECT_EQ(fake.nvram["pppoe_session_id"], "4711");
  EXPECT_TRUE(exists("/tmp/ppp/link.ppp0"));
  // The link file is only created, so it is empty.
  EXPECT_EQ(read_file("/tmp/ppp/link.ppp0"), "");
  EXPECT_EQ(read_file("/tmp/ppp/linkupstart.ppp0"), "4242\n");
  // The interface is configured before the keys, and the netmask is written before the address.
  // Resume data and its commit come before WAN up, whose default route and connected log follow.
  EXPECT_TRUE(has_in_order(fake.journal, {
                                             "call ifconfig ppp0 0x1343 198.51.100.7 255.255.255.255",
                                             "nvram set wan_netmask=255.255.255.255",
                                             "nvram set wan_ipaddr=198.51.100.7",
                                             "nvram set wan_gateway=198.51.100.1",
                                             "nvram set wan_dns=192.0.2.53 192.0.2.54",
                                             "nvram set pppoe_server_mac=00:0d:88:01:02:03",
                                             "nvram set pppoe_session_id=4711",
                                             "nvram commit",
                                             "nvram set first_wan_status=1",
                                             "shell route add default dev ppp0",
                                             "log 0x80003 [Internet connected] IP address: 198.51.100.7,",
                                         }));
  // Host routes through the peer are added only for the second session.
  EXPECT_TRUE(has_none(fake.journal, "call route_add"));
  EXPECT_NE(read_file("/tmp/resolv.conf").find("nameserver 192.0.2.53\n"), std::string::npos);
}

TEST_F(PppHooksTest, TheDemandDialAddressIsNotRecorded) {
  // A real address from before, which the demand address must replace with zeros.
  fake.nvram["wan_ipaddr"] = "198.51.100.7";
  link({{"IFNAME", "ppp0"}, {"IPLOCAL", "10.64.64.64"}, {"IPREMOTE", "10.112.112.112"}});
  EXPECT_EQ(up(), 0);
  EXPECT_EQ(fake.nvram["wan_ipaddr"], "0.0.0.0");
  EXPECT_EQ(fake.nvram["wan_netmask"], "0.0.0.0");
  EXPECT_EQ(fake.nvram["wan_gateway"], "10.112.112.112");
  EXPECT_TRUE(has_in_order(
      fake.journal, {"call ifconfig ppp0 0x1343 10.64.64.64 255.255.255.255", "shell route add default dev ppp0"}));
  // WAN up still adds the default route, but no connected log is written.
  EXPECT_TRUE(has_none(fake.journal, "log 0x80003"));
}

TEST_F(PppHooksTest, TheDnsListJoinsWhatThePeerOffered) {
  struct Case {
    const char* dns1;
    const char* dns2;
    const char* list;
  } cases[] = {{"192.0.2.53", "192.0.2.54", "192.0.2.53 192.0.2.54"},
               {nullptr, "192.0.2.54", "192.0.2.54"},
               {"192.0.2.53", nullptr, "192.0.2.53"},
               {nullptr, nullptr, ""},
               // White space at the end, which the C library's parsers pass over.
               {"192.0.2.53 ", "192.0.2.54\n", "192.0.2.53 192.0.2.54"}};
  for (const Case& c : cases) {
    SetUp();
    link({{"IFNAME", "ppp0"}});
    if (c.dns1) setenv("DNS1", c.dns1, 1);
    if (c.dns2) setenv("DNS2", c.dns2, 1);
    EXPECT_EQ(up(), 0);
    EXPECT_EQ(fake.nvram["wan_dns"], c.list);
    // Trailing white space is dropped without a refusal.
    EXPECT_EQ(err.find("refused"), std::string::npos) << err;
  }
}

TEST_F(PppHooksTest, SecondPppdStartsOnceWhenAsked) {
  struct Case {
    const char* flet_sel;
    bool marker;
    bool started;
  } cases[] = {{"fletenable", true, true}, {"fletdisable", true, false}, {"fletenable", false, false}};
  for (const Case& c : cases) {
    SetUp();
    fake.nvram["pppoe_flet_sel"] = c.flet_sel;
    if (c.marker) write_file("/tmp/ppp/no_ppp2", "");
    write_file("/tmp/ppp/pppoe_session", "00:0d:88:01:02:03 4711\n");
    link({{"IFNAME", "ppp0"}, {"IPLOCAL", "198.51.100.7"}});
    EXPECT_EQ(up(), 0);
    // Started at most once per up.
    EXPECT_EQ(fake.lines("shell /sbin/pppd file /tmp/ppp/peers/options &").size(), c.started ? 1u : 0u);
    EXPECT_EQ(err, c.started ? "2nd pppd started.\n" : "");
    // Starting consumes the marker; a marker that was never used stays.
    EXPECT_EQ(exists("/tmp/ppp/no_ppp2"), c.marker && !c.started);
    if (c.started) {
      // After WAN up and the uptime file.
      EXPECT_GT(index_of(fake.journal, "shell /sbin/pppd"), index_of(fake.journal, "log 0x80003"));
    }
  }
}

TEST_F(PppHooksTest, UpOnPpp1UsesTheSecondSessionKeysAndRoutes) {
  // The store has no wan_ keys yet, so any write to them would show in count below.
  fake.nvram["sku_name"] = "JP";
  fake.nvram["pppoe_flet_sel"] = "fletenable";
  write_file("/tmp/ppp/no_ppp2", "");
  write_file("/tmp/ppp/pppoe_session", "00:0d:88:01:02:03 4711\n");
  // Each session has its own file; ppp1 must read pppoe2_session, not the first session's.
  write_file("/tmp/ppp/pppoe2_session", "00:0d:88:0a:0b:0c 17\n");
  link({{"IFNAME", "ppp1"},
        {"IPLOCAL", "203.0.113.5"},
        {"IPREMOTE", "203.0.113.1"},
        {"DNS1", "203.0.113.53"},
        {"DNS2", "203.0.113.54"}});
  EXPECT_EQ(up(), 0);
  EXPECT_EQ(fake.nvram["wan2_ipaddr"], "203.0.113.5");
  EXPECT_EQ(fake.nvram["wan2_netmask"], "255.255.255.255");
  EXPECT_EQ(fake.nvram["wan2_gateway"], "203.0.113.1");
  EXPECT_EQ(fake.nvram["wan2_dns"], "203.0.113.53 203.0.113.54");
  EXPECT_EQ(fake.nvram.count("wan_ipaddr"), 0u);
  // The second session keeps its own resume data.
  EXPECT_EQ(fake.nvram["pppoe2_server_mac"], "00:0d:88:0a:0b:0c");
  EXPECT_EQ(fake.nvram["pppoe2_session_id"], "17");
  EXPECT_EQ(fake.nvram.count("pppoe_server_mac"), 0u);
  // One commit, for the second session's resume data.
  EXPECT_EQ(fake.saves, 1);
  EXPECT_TRUE(has_in_order(fake.journal, {
                                             "call ifconfig ppp1 0x1343 203.0.113.5 255.255.255.255",
                                             "nvram set wan2_gateway=203.0.113.1",
                                             "call route_add ppp1 0 169.254.1.1 203.0.113.1 255.255.255.255",
                                             "nvram set wan2_dns=203.0.113.53 203.0.113.54",
                                             "call route_add ppp1 0 203.0.113.53 203.0.113.1 255.255.255.255",
                                             "call route_add ppp1 0 203.0.113.54 203.0.113.1 255.255.255.255",
                                             "nvram commit",
                                             "call nfApi_natUnhook ppp1",
                                             "call nfApi_natHook ppp1",
                                         }));
  // The resolver before NAT, the session's servers registered after it.
  EXPECT_EQ(read_file("/tmp/resolv_session2.conf"), "nameserver 203.0.113.53\nnameserver 203.0.113.54\n");
  // The ioctl on /dev/tarn_nat_cli comes after the NAT hook.
  EXPECT_GT(index_of(fake.journal, "ioctl /dev/tarn_nat_cli"), index_of(fake.journal, "call nfApi_natHook ppp1"));
  // WAN up does not run for ppp1.
  EXPECT_TRUE(has_none(fake.journal, "nvram set first_wan_status"));
  EXPECT_EQ(read_file("/tmp/ppp/linkupstart.ppp1"), "4242\n");
  // Only ppp0 starts the second daemon.
  EXPECT_TRUE(exists("/tmp/ppp/no_ppp2"));
  EXPECT_TRUE(has_none(fake.journal, "shell /sbin/pppd"));
}

TEST_F(PppHooksTest, SecondSessionDnsRoutes) {
  struct Case {
    std::map<std::string, std::string> keys;
    std::map<std::string, std::string> vars;
    std::vector<std::string> routes;
  } cases[] = {
      // Servers chosen by the user, separated by several blanks.
      {{{"wan2_dns_sel", "1"}, {"wan2_dns1", "  192.0.2.1    192.0.2.2  "}},
       {{"IPREMOTE", "203.0.113.1"}, {"DNS1", "203.0.113.53"}, {"DNS2", "203.0.113.54"}},
       {"call route_add ppp1 0 169.254.1.1 203.0.113.1 255.255.255.255",
        "call route_add ppp1 0 192.0.2.1 203.0.113.1 255.255.255.255",
        "call route_add ppp1 0 192.0.2.2 203.0.113.1 255.255.255.255"}},
      // Only the second server offered.
      {{},
       {{"IPREMOTE", "203.0.113.1"}, {"DNS2", "203.0.113.54"}},
       {"call route_add ppp1 0 169.254.1.1 203.0.113.1 255.255.255.255",
        "call route_add ppp1 0 203.0.113.54 203.0.113.1 255.255.255.255"}},
      // No peer address: no route at all.
      {{{"wan2_dns_sel", "1"}, {"wan2_dns1", "192.0.2.1"}}, {{"DNS1", "203.0.113.53"}}, {}},
      // A stored entry that is not an address is skipped.
      {{{"wan2_dns_sel", "1"}, {"wan2_dns1", "192.0.2.1 dns.example 192.0.2.2"}},
       {{"IPREMOTE", "203.0.113.1"}},
       {"call route_add ppp1 0 169.254.1.1 203.0.113.1 255.255.255.255",
        "call route_add ppp1 0 192.0.2.1 203.0.113.1 255.255.255.255",
        "call route_add ppp1 0 192.0.2.2 203.0.113.1 255.255.255.255"}},
  };
  for (const Case& c : cases) {
    SetUp();
    for (const auto& [k, v] : c.keys) fake.nvram[k] = v;
    // link() does not clear earlier variables, so IFNAME is added to the case's set.
    link(c.vars);
    link({{"IFNAME", "ppp1"}});
    EXPECT_EQ(up(), 0);
    // The exact route lines in order; an empty list means none.
    EXPECT_EQ(fake.lines("call route_add"), c.routes);
  }
}

TEST_F(PppHooksTest, UpOnAFurtherUnitTouchesOnlyTheResolverAndNat) {
  // A unit too large for an int reads as the largest one, as a saturating
  // atoi gives it: a further unit too, never the first.
  for (std::string name : {"ppp2", "ppp99999999999"}) {
    SetUp();
    // Units past the second still read the first session's file and store its resume data.
    write_file("/tmp/ppp/pppoe_session", "00:0d:88:01:02:03 4711\n");
    link({{"IFNAME", name}, {"IPLOCAL", "203.0.113.5"}, {"IPREMOTE", "203.0.113.1"}, {"DNS1", "203.0.113.53"}});
    EXPECT_EQ(up(), 0);
    EXPECT_TRUE(exists("/tmp/ppp/link." + name));
    EXPECT_EQ(read_file("/tmp/ppp/linkupstart." + name), "4242\n");
    // No unit keys exist for these units, so no interface, route or wan key is touched.
    EXPECT_TRUE(has_none(fake.journal, "call ifconfig")) << name;
    EXPECT_TRUE(has_none(fake.journal, "call route_add")) << name;
    EXPECT_TRUE(has_none(fake.journal, "shell route add default")) << name;
    EXPECT_TRUE(has_none(fake.journal, "nvram set wan")) << name;
    // The first session's resume data and commit come before the NAT steps.
    EXPECT_TRUE(has_in_order(fake.journal, {"nvram set pppoe_server_mac=00:0d:88:01:02:03", "nvram commit",
                                            "call nfApi_natUnhook " + name, "call nfApi_natHook " + name}))
        << name;
  }
}

TEST_F(PppHooksTest, UpWithoutAnInterfaceNameWorksOnTheEmptyName) {
  // A non-PPPoE type, so no session file is read.
  fake.nvram["wan_proto"] = "dhcp";
  link({{"IPLOCAL", "198.51.100.7"}});
  EXPECT_EQ(up(), 0);
  // An absent IFNAME is the empty name, so the marker paths end at the dot.
  EXPECT_TRUE(exists("/tmp/ppp/link."));
  EXPECT_TRUE(exists("/tmp/ppp/linkupstart."));
  EXPECT_EQ(fake.nvram["wan_ipaddr"], "198.51.100.7");
  // The empty name leaves two spaces between ifconfig and the flags.
  EXPECT_FALSE(fake.lines("call ifconfig  0x1343 198.51.100.7 255.255.255.255").empty());
  // The empty name is treated as unit 0, and the journal shows a call to nfApi_feature_set.
  EXPECT_FALSE(fake.lines("call nfApi_feature_set").empty());
}

TEST_F(PppHooksTest, SessionResumeDataOnlyForPppoe) {
  // Not PPPoE: the file is not read.
  fake.nvram["wan_proto"] = "pptp";
  link({{"IFNAME", "ppp0"}});
  EXPECT_EQ(up(), 0);
  EXPECT_EQ(fake.saves, 0);
  // The session file is not opened at all, so no error names it.
  EXPECT_EQ(err.find("pppoe_session"), std::string::npos);

  // PPPoE without the file: reported, the hook goes on.
  SetUp();
  link({{"IFNAME", "ppp0"}});
  EXPECT_EQ(up(), 0);
  // perror's line for the missing file is the only output.
  EXPECT_EQ(err, "/tmp/ppp/pppoe_session: No such file or directory\n");
  EXPECT_EQ(fake.saves, 0);
  // WAN up still runs after the failed read.
  EXPECT_FALSE(fake.lines("nvram set first_wan_status=1").empty());
}

TEST_F(PppHooksTest, UpFailsWhenTheLinkFileCannotBeMade) {
  std::system("rm -rf /tmp/ppp");
  link({{"IFNAME", "ppp0"}, {"IPLOCAL", "198.51.100.7"}});
  // The hook returns fopen's errno.
  EXPECT_EQ(up(), ENOENT);
  EXPECT_EQ(err, "/tmp/ppp/link.ppp0: No such file or directory\n");
  // The link file is the first step, so its failure comes before any store write or command.
  EXPECT_TRUE(fake.journal.empty());
}

TEST_F(PppHooksTest, HostileValuesFromThePeer) {
  struct Case {
    std::map<std::string, std::string> vars;
    const char* refusal;
  } cases[] = {
      {{{"IPLOCAL", "198.51.100.7;reboot"}}, "ip-up: refused IPLOCAL \"198.51.100.7;reboot\"\n"},
      {{{"IPREMOTE", "$(reboot)"}}, "ip-up: refused IPREMOTE \"$(reboot)\"\n"},
      {{{"DNS1", "192.0.2.53\nnameserver 6.6.6.6"}, {"DNS2", "192.0.2.54"}},
       "ip-up: refused DNS1 \"192.0.2.53\\nnameserver 6.6.6.6\"\n"},
  };
  for (const Case& c : cases) {
    SetUp();
    // A non-PPPoE type, so the session file's error does not add to err.
    fake.nvram["wan_proto"] = "pptp";
    fake.nvram["wan_ipaddr"] = "0.0.0.0";
    link(c.vars);
    link({{"IFNAME", "ppp0"}});
    EXPECT_EQ(up(), 0);
    EXPECT_EQ(err, c.refusal);
    // A refused address counts as absent: the interface is not configured, no gateway is stored,
    // and wan_ipaddr keeps its seeded 0.0.0.0.
    EXPECT_TRUE(has_none(fake.journal, "call ifconfig"));
    EXPECT_EQ(fake.nvram.count("wan_gateway"), 0u);
    EXPECT_EQ(fake.nvram["wan_ipaddr"], "0.0.0.0");
    // The injected resolver line never reaches the file.
    EXPECT_EQ(read_file("/tmp/resolv.conf").find("6.6.6.6"), std::string::npos);
  }
  // From the last case: DNS1 was refused, so only DNS2 is stored.
  EXPECT_EQ(fake.nvram["wan_dns"], "192.0.2.54");
}

TEST_F(PppHooksTest, AnInterfaceNameThatIsNotOneStaysOutOfThePaths) {
  // Path parts, a space and a newline: none is an interface name.
  for (const char* name : {"../../etc/passwd", "ppp0/../x", "..", "ppp0 x", "ppp0\n"}) {
    SetUp();
    link({{"IFNAME", name}, {"IPLOCAL", "198.51.100.7"}, {"IDLE_TIMEOUT", "1"}});
    // Both hooks check IFNAME first and return EINVAL, with the refusal as the first line.
    EXPECT_EQ(up(), EINVAL) << name;
    EXPECT_EQ(err.rfind("ip-up: refused IFNAME \"", 0), 0u) << err;
    EXPECT_EQ(down(), EINVAL) << name;
    EXPECT_EQ(err.rfind("ip-down: refused IFNAME \"", 0), 0u) << err;
    // Not even ip-down's idle-timeout log is written, since the name is checked before it.
    EXPECT_TRUE(fake.journal.empty()) << name;
    EXPECT_FALSE(exists("/tmp/x"));
  }
}

TEST_F(PppHooksTest, ACorruptSessionFileIsNotStored) {
  // A control byte inside the MAC.
  write_file("/tmp/ppp/pppoe_session", "00:0d\x01:88 4711\n");
  link({{"IFNAME", "ppp0"}});
  EXPECT_EQ(up(), 0);
  // Non-printing bytes are shown escaped in the refusal.
  EXPECT_EQ(err, "ip-up: refused pppoe_server_mac \"00:0d\\x01:88\"\n");
  EXPECT_EQ(fake.nvram.count("pppoe_server_mac"), 0u);
  // A refused field stops both keys and the commit.
  EXPECT_EQ(fake.saves, 0);

  // A line with only the MAC stores an empty session id, as a zeroed
  // buffer would.
  SetUp();
  write_file("/tmp/ppp/pppoe_session", "00:0d:88:01:02:03\n");
  link({{"IFNAME", "ppp0"}});
  EXPECT_EQ(up(), 0);
  EXPECT_EQ(fake.nvram["pppoe_server_mac"], "00:0d:88:01:02:03");
  // sscanf fills only the MAC, and the zeroed session buffer stays empty.
  EXPECT_EQ(fake.nvram["pppoe_session_id"], "");
}

TEST_F(PppHooksTest, TheSessionLineIsReadWithinItsLimits) {
  // One line of at most 39 characters; a session id of at most 7.
  struct Case {
    std::string line;
    const char* mac;
    const char* id;
  } cases[] = {
      {"00:0d:88:01:02:03 123456789\n", "00:0d:88:01:02:03", "1234567"},
      {"00:0d:88:01:02:03 4711 extra\n", "00:0d:88:01:02:03", "4711"},
      {std::string(36, 'a') + " 4711\n", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "47"},
      {"00:0d:88:01:02:03 17\n00:0d:88:0a:0b:0c 18\n", "00:0d:88:01:02:03", "17"},
  };
  for (const Case& c : cases) {
    SetUp();
    write_file("/tmp/ppp/pppoe_session", c.line);
    link({{"IFNAME", "ppp0"}});
    EXPECT_EQ(up(), 0);
    EXPECT_EQ(fake.nvram["pppoe_server_mac"], c.mac) << c.line;
    EXPECT_EQ(fake.nvram["pppoe_session_id"], c.id) << c.line;
    EXPECT_EQ(fake.saves, 1) << c.line;
  }
}

TEST_F(PppHooksTest, AnUnwritableUptimeFileIsReportedAndTheHookGoesOn) {
  // A non-PPPoE type, so err holds only the lines checked below.
  fake.nvram["wan_proto"] = "pptp";
  fake.nvram["pppoe_flet_sel"] = "fletenable";
  write_file("/tmp/ppp/no_ppp2", "");
  // A directory at the uptime file's path makes its fopen fail.
  mkdir("/tmp/ppp/linkupstart.ppp0", 0777);
  link({{"IFNAME", "ppp0"}, {"IPLOCAL", "198.51.100.7"}});
  EXPECT_EQ(up(), 0);
  // The uptime error comes first, then the second pppd still starts.
  EXPECT_EQ(err, "/tmp/ppp/linkupstart.ppp0: Is a directory\n2nd pppd started.\n");
  EXPECT_FALSE(fake.lines("shell /sbin/pppd file /tmp/ppp/peers/options &").empty());
}

TEST_F(PppHooksTest, DownOnPpp0ClearsTheLinkAndRunsWanDown) {
  write_file("/tmp/ppp/link.ppp0", "");
  write_file("/tmp/ppp/linkupstart.ppp0", "100\n");
  write_file("/tmp/ppp/pppoe_session", "00:0d:88:01:02:03 4711\n");
  // The peer's servers leave the resolver with the link, also one that the
  // physical side's DHCP server named as well.
  write_file("/tmp/resolv.conf", "nameserver 192.0.2.53\nnameserver 10.0.0.53\n");
  fake.nvram["wan_dns"] = "192.0.2.53 192.0.2.54";
  fake.nvram["pppoe_dhcp_dns"] = "10.0.0.53 192.0.2.53";
  fake.nvram["wan_gateway"] = "198.51.100.1";
  fake.nvram["pppoe_server_mac"] = "00:0d:88:01:02:03";
  fake.nvram["pppoe_session_id"] = "4711";
  link({{"IFNAME", "ppp0"}, {"IDLE_TIMEOUT", "1"}});
  EXPECT_EQ(down(), 0);
  // ip-down removes IDLE_TIMEOUT from its environment after logging it.
  EXPECT_EQ(std::getenv("IDLE_TIMEOUT"), nullptr);
  // The keys in the order set_all writes them: zeroed before WAN down and again as the hook's last
  // step.
  std::vector<std::string> zero_keys = {"nvram set wan_ipaddr=0.0.0.0", "nvram set wan_netmask=0.0.0.0",
                                        "nvram set wan_gateway=0.0.0.0", "nvram set wan_dns=0.0.0.0",
                                        "nvram set wan_ipaddr_old=0.0.0.0"};
  // The idle log comes before anything else.
  std::vector<std::string> expected = {"log 0x80005 [Internet idle-timeout]"};
  expected.insert(expected.end(), zero_keys.begin(), zero_keys.end());
  for (const char* l :
       {"call route_del ppp0 0 0.0.0.0 0.0.0.0 0.0.0.0", "shell route add default dev ppp0",
        "log 0x80004 [Internet disconnected]", "nvram set first_wan_status=0", "call preset_wan_routes ppp0",
        "nvram set pppoe_server_mac=", "nvram set pppoe_session_id=0", "nvram commit"}) {
    expected.push_back(l);
  }
  expected.insert(expected.end(), zero_keys.begin(), zero_keys.end());
  EXPECT_TRUE(has_in_order(fake.journal, expected));
  // The final zeroing is the last journal entry.
  EXPECT_EQ(fake.journal.back(), "nvram set wan_ipaddr_old=0.0.0.0");
  for (const char* f : {"/tmp/ppp/link.ppp0", "/tmp/ppp/linkupstart.ppp0", "/tmp/ppp/pppoe_session"}) {
    EXPECT_FALSE(exists(f)) << f;
  }
  // One commit, from clearing the resume data.
  EXPECT_EQ(fake.saves, 1);
  EXPECT_EQ(read_file("/tmp/resolv.conf"), "nameserver 10.0.0.53\n");
}

TEST_F(PppHooksTest, DownOnPpp1ClearsTheSecondSession) {
  fake.nvram["sku_name"] = "JP";
  write_file("/tmp/ppp/link.ppp1", "");
  write_file("/tmp/ppp/pppoe2_session", "00:0d:88:0a:0b:0c 17\n");
  write_file("/tmp/ppp/pppoe_session", "00:0d:88:01:02:03 4711\n");
  write_file("/tmp/resolv.conf", "nameserver 203.0.113.53\nnameserver 192.0.2.53\n");
  // Servers chosen by the user are removed from the resolver too.
  fake.nvram["wan2_dns_sel"] = "1";
  fake.nvram["wan2_dns1"] = "203.0.113.53";
  link({{"IFNAME", "ppp1"}});
  EXPECT_EQ(down(), 0);
  // Only the second session's server leaves the resolver.
  EXPECT_EQ(read_file("/tmp/resolv.conf"), "nameserver 192.0.2.53\n");

  // The servers the peer offered, which the hook clears from the store
  // before the resolver is rebuilt.
  SetUp();
  fake.nvram["sku_name"] = "JP";
  fake.nvram["wan2_dns"] = "203.0.113.53 203.0.113.54";
  write_file("/tmp/ppp/link.ppp1", "");
  write_file("/tmp/ppp/pppoe2_session", "00:0d:88:0a:0b:0c 17\n");
  write_file("/tmp/ppp/pppoe_session", "00:0d:88:01:02:03 4711\n");
  write_file("/tmp/resolv.conf", "nameserver 203.0.113.53\nnameserver 192.0.2.53\nnameserver 203.0.113.54\n");
  link({{"IFNAME", "ppp1"}});
  EXPECT_EQ(down(), 0);
  // Keys zeroed, NAT hook removed, the second session's resume data cleared and committed, then
  // keys zeroed again.
  EXPECT_TRUE(has_in_order(
      fake.journal, {"nvram set wan2_ipaddr=0.0.0.0", "nvram set wan2_ipaddr_old=0.0.0.0", "call nfApi_natUnhook ppp1",
                     "nvram set pppoe2_server_mac=", "nvram set pppoe2_session_id=0", "nvram commit",
                     "nvram set wan2_ipaddr=0.0.0.0", "nvram set wan2_ipaddr_old=0.0.0.0"}));
  EXPECT_EQ(read_file("/tmp/resolv.conf"), "nameserver 192.0.2.53\n");
  EXPECT_FALSE(exists("/tmp/ppp/link.ppp1"));
  EXPECT_FALSE(exists("/tmp/ppp/pppoe2_session"));
  // The first session's file is left alone.
  EXPECT_TRUE(exists("/tmp/ppp/pppoe_session"));
  // No log line, no wan_ key and no pppoe_ key is written for ppp1.
  EXPECT_TRUE(has_none(fake.journal, "log "));
  EXPECT_TRUE(has_none(fake.journal, "nvram set wan_"));
  EXPECT_TRUE(has_none(fake.journal, "nvram set pppoe_"));
}

TEST_F(PppHooksTest, DownOnAFurtherUnitRemovesOnlyItsFiles) {
  // Both protocols are run for each unit: with no unit keys, ip-down writes nothing either way.
  for (std::string name : {"ppp2", "ppp99999999999"}) {
    for (const char* proto : {"pppoe", "pptp"}) {
      SetUp();
      fake.nvram["wan_proto"] = proto;
      write_file("/tmp/ppp/link." + name, "");
      write_file("/tmp/ppp/linkupstart." + name, "1\n");
      write_file("/tmp/ppp/pppoe_session", "00:0d:88:01:02:03 4711\n");
      link({{"IFNAME", name}});
      EXPECT_EQ(down(), 0);
      // The only effect is removing the unit's own marker files.
      EXPECT_TRUE(fake.journal.empty()) << name << " " << proto;
      EXPECT_FALSE(exists("/tmp/ppp/link." + name));
      EXPECT_FALSE(exists("/tmp/ppp/linkupstart." + name));
      // The first session's file is left alone.
      EXPECT_TRUE(exists("/tmp/ppp/pppoe_session"));
    }
  }
}

TEST_F(PppHooksTest, DownUnderAnotherPppTypeKeepsTheSessionKeys) {
  // Not PPPoE, so the resume keys are neither cleared nor committed.
  fake.nvram["wan_proto"] = "pptp";
  fake.nvram["pppoe_server_mac"] = "00:0d:88:01:02:03";
  link({{"IFNAME", "ppp0"}});
  EXPECT_EQ(down(), 0);
  EXPECT_EQ(fake.nvram["pppoe_server_mac"], "00:0d:88:01:02:03");
  EXPECT_EQ(fake.saves, 0);
  // No IDLE_TIMEOUT was set, so no idle log is written.
  EXPECT_TRUE(has_none(fake.journal, "log 0x80005"));
  // The final zeroing of the unit keys still ends the run.
  EXPECT_EQ(fake.journal.back(), "nvram set wan_ipaddr_old=0.0.0.0");
  // WAN routes are preset for ppp0 under any type.
  EXPECT_FALSE(fake.lines("call preset_wan_routes ppp0").empty());
}

}  // namespace
