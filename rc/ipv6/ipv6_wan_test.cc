/*
 * Tests start_ipv6_wan, reset_ipv6_state and ppp_options_persist on the fake platform by comparing
 * its journal of shell commands, store writes, device requests, sleeps and forks with expected
 * text. Each expected journal is built from shared pieces in a fixed order: the teardown, the
 * old-address removal for the type, the state reset with the LAN link-local keys, the LAN
 * services, the WAN link-local cycle, then what the type starts. The fake's /proc/net/if_inet6
 * table supplies the link-local addresses. A derived fixture scripts fork results and a shell hook
 * that leaves detection result files, so the parent, grandchild and failed-fork paths of "auto"
 * can each be followed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/fake_platform.h"
#include "rc/ipv6/ipv6.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/ipv6_journal.h"

namespace {

using Store = std::map<std::string, std::string>;

// Link-local addresses of the WAN (fe80::2) and of the LAN bridge, whose
// address already follows its MAC (02:11:22:33:44:55).
constexpr char kIfInet6[] =
    "fe800000000000000000000000000002 02 40 20 80     eth0\n"
    "fe80000000000000001122fffe334455 05 40 20 80      br0\n";

const Store kBase = {{"wan_ifname", "eth0"},           {"lan_ifname", "br0"},
                     {"lan_hwaddr", "02:11:22:33:44:55"}, {"wan_hwaddr", "02:11:22:33:44:56"},
                     {"wan_proto", "dhcp"},            {"wan_ipaddr", "192.0.2.10"},
                     {"lan_ipv6_link_local_addr1", "fe80::1"}};

// s is taken by value, so kBase never changes; keys in |more| replace or add. Nesting two calls
// lets a case add its type and then its own keys.
Store with(Store s, const Store& more) {
  for (const auto& kv : more) s[kv.first] = kv.second;
  return s;
}

// The teardown and the LAN side every start goes through (no old addresses
// recorded, no tunnel). The old-address removal clears the keys of the type
// it is given, then the default route goes.
constexpr char kTeardown[] =
    "shell route -A inet6 del 2000::/3 dev sit0\n"
    "shell ifconfig sit0 down\n"
    "nvram set ipv6_6to4_tunnel=down\n"
    "call is_single_session_pppoe\n"
    "shell killall dhcp6c\n"
    "shell killall rtsol\n"
    "shell killall IPv6-relay\n"
    "shell killall pppdv6\n"
    "shell killall dhcp6s\n"
    "shell killall -9 radvd\n"
    "sleep 1\n";
// None of the tested types here is "fixed", so the reset clears the four address keys. The last
// two keys come from br0's line in kIfInet6: the full form writes every group as four digits,
// while the short form fe80::11:22ff:fe33:4455 drops leading zeros and the zero run.
constexpr char kReset[] =
    "nvram set ipv6_wan_ipaddr=\n"
    "nvram set ipv6_wan_length=\n"
    "nvram set ipv6_lan_ipaddr=\n"
    "nvram set ipv6_lan_length=\n"
    "nvram set ipv6_proto_auto=\n"
    "nvram set ipv6_auto_type=DHCP/Auto Config\n"
    "nvram set ipv6_6to4_tunnel=down\n"
    "nvram set ipv6_sip_servers=\n"
    "nvram set ipv6_ntp_servers=\n"
    "nvram set RA_use_dynamic_lifetime=0\n"
    "nvram set lan_ipv6_link_local_addr=fe80:0000:0000:0000:0011:22ff:fe33:4455\n"
    "nvram set lan_ipv6_link_local_addr_short=fe80::11:22ff:fe33:4455\n";
// "dhcp" clears the LAN and WAN keys, "autoconfig" only the LAN ones, and any other type ("auto",
// "fixed", "6to4"…) none; every type ends with the default route deleted.
std::string removal(const std::string& proto) {
  std::string lan =
      "nvram set ipv6_lan_ipaddr=\n"
      "nvram set ipv6_lan_length=\n"
      "nvram set ipv6_sip_servers=\n"
      "nvram set ipv6_ntp_servers=\n";
  std::string keys = proto == "dhcp"         ? lan + "nvram set ipv6_wan_ipaddr=\nnvram set ipv6_wan_length=\n"
                     : proto == "autoconfig" ? lan
                                             : "";
  return keys + "shell route -A inet6 del ::/0\n";
}

// Started for every type but "6to4"; the 6to4 cases below have no such lines.
constexpr char kLanServices[] =
    "shell radvd -d 1 -C /tmp/radvd.conf &\n"
    "eval bg dhcp6s -c /tmp/dhcp6s.conf\n";
// eth0's fe80::2 is deleted, the device request of ipv6_drop_all_packet(0) goes between, then the
// address comes back after one second and a three-second wait follows.
constexpr char kWanLinkLocal[] =
    "shell ifconfig eth0 del fe80::2/64\n"
    "ioctl /dev/spiv6 0x80046504 0\n"
    "sleep 1\n"
    "shell ifconfig eth0 add fe80::2/64\n"
    "sleep 3\n";

class Ipv6Wan : public testing::Test {
 protected:
  void SetUp() override {
    // eth0 gets fe80::2 and br0 its MAC-derived address, unless a test replaces this table.
    fake.kernel_tables["/proc/net/if_inet6"] = kIfInet6;
    // No leases file is left from an earlier test; tests that need one write it themselves.
    unlink("/tmp/client6.leases1");
    mkdir("/tmp/ppp", 0755);
  }
  int Start(const Store& store) {
    fake.nvram = store;
    fake.journal.clear();
    int r = 0;
    // stderr is captured around stdout so both streams of one start are kept; the next Start
    // overwrites out and err.
    err = capture_stderr([&] { out = capture_stdout([&] { r = start_ipv6_wan(); }); });
    return r;
  }
  // The journal after the common part, which must come first.
  std::string After(const std::string& common) {
    std::string j = ipv6_journal(fake);
    EXPECT_EQ(j.compare(0, common.size(), common), 0) << j;
    // When the journal is shorter than the common part, the whole journal is returned, so the
    // failed check above is followed by a readable mismatch rather than an out-of-range substr.
    return j.size() >= common.size() ? j.substr(common.size()) : j;
  }
  FakePlatform fake;
  std::string out, err;
};

TEST_F(Ipv6Wan, DhcpStartsTheClientAfterTheTeardown) {
  // The leases file is written before the start and must be gone afterwards; its removal is not
  // journaled, so only the file check shows it.
  write_file("/tmp/client6.leases1", "lease");
  EXPECT_EQ(Start(with(kBase, {{"ipv6_proto", "dhcp"}})), 0);
  EXPECT_EQ(ipv6_journal(fake), std::string(kTeardown) + removal("dhcp") + kReset + kLanServices + kWanLinkLocal +
                                    "shell dhcp6c -c /tmp/dhcp6c.conf -u /tmp/dhcp6c_user.conf eth0\n"
                                    "shell rtsol -d -I eth0\n");
  EXPECT_NE(access("/tmp/client6.leases1", F_OK), 0);
  // Only run_shown prints, so for "dhcp" stdout holds just the two link-local commands.
  EXPECT_EQ(out, std::string() +
                     "command = 'ifconfig eth0 del fe80::2/64'\n"
                     "command = 'ifconfig eth0 add fe80::2/64'\n");
}

// What each type starts after the common part.
TEST_F(Ipv6Wan, EachTypeStartsItsMechanism) {
  // Each case gives the journal after the reset. For "passthrough" and "disable" the drop request
  // with 1 follows directly, with no LAN services and no link-local cycle; the 6to4 cases have no
  // LAN services lines.
  struct Case {
    const char* proto;
    Store more;
    std::string rest;
    const char* printed;  // beyond the link-local commands
    bool starts = false;  // |rest| is how the journal after the common part starts
  } cases[] = {
      {"autoconfig",
       {},
       std::string(kLanServices) + kWanLinkLocal +
           "shell dhcp6c -c /tmp/dhcp6c.conf -u /tmp/dhcp6c_user.conf eth0\n"
           "shell rtsol -d -I eth0\n",
       ""},
      {"passthrough",
       {},
       "ioctl /dev/spiv6 0x80046504 1\n"
       "shell killall dhcp6s\n"
       "shell killall -9 radvd\n"
       "shell IPv6-relay -C eth0 -S br0\n",
       ""},
      {"disable",
       {},
       "ioctl /dev/spiv6 0x80046504 1\n"
       "shell killall dhcp6s\n"
       "shell killall radvd\n",
       ""},
      // The IPv6-only session (its files: pppoe_ipv6_test.cc).
      {"pppoe",
       {},
       std::string(kLanServices) + kWanLinkLocal + "call is_single_session_pppoe\nnvram set wan_mtu=0\n",
       "pppdv6 executed successfully. (0)\n", true},
      // No 6rd rule configured: the tunnel key still ends "up".
      {"6rd",
       {},
       std::string(kLanServices) + kWanLinkLocal +
           "call getinst_ipv6rd_rules_shared 0\n"
           "nvram set ipv6_6rd_status=\n"
           "nvram set ipv6_6rd_tunnel=down\n"
           "nvram set ipv6_6rd_status=\n"
           "nvram set ipv6_6rd_tunnel=up\n",
       ""},
      // The IPv4 WAN has no address yet: WAN up starts the tunnel later.
      {"6to4", {{"wan_ipaddr", "0.0.0.0"}}, kWanLinkLocal, ""},
      // The tunnel's own steps: tunnels_test.cc.
      {"6to4", {}, std::string(kWanLinkLocal) + "ioctl /dev/spiv6 0x80046504 0\nshell ifconfig sit0 up\n", "", true},
      // A tunnel recorded as up is stopped first, so it comes up again.
      {"6to4",
       {{"ipv6_6to4_tunnel", "up"}},
       std::string(kWanLinkLocal) + "ioctl /dev/spiv6 0x80046504 0\nshell ifconfig sit0 up\n",
       "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proto);
    EXPECT_EQ(Start(with(with(kBase, {{"ipv6_proto", c.proto}}), c.more)), 0);
    std::string after = After(std::string(kTeardown) + removal(c.proto) + kReset);
    // With starts set, only the first c.rest.size() characters are compared, so steps that other
    // test files check (PPPoE files, tunnel details) may follow.
    EXPECT_EQ(c.starts ? after.substr(0, c.rest.size()) : after, c.rest);
    // The two printed link-local commands are expected exactly when rest contains the delete,
    // followed by whatever the type prints.
    std::string link_local =
        c.rest.find("ifconfig eth0 del") != std::string::npos
            ? "command = 'ifconfig eth0 del fe80::2/64'\ncommand = 'ifconfig eth0 add fe80::2/64'\n"
            : "";
    EXPECT_EQ(out, link_local + c.printed);
  }
}

TEST_F(Ipv6Wan, FixedAppliesTheConfiguredAddresses) {
  EXPECT_EQ(Start(with(kBase, {{"ipv6_proto", "fixed"},
                               {"ipv6_wan_ipaddr", "2001:db8::2"},
                               {"ipv6_wan_length", "64"},
                               {"ipv6_lan_ipaddr", "2001:db8:5::1"},
                               {"ipv6_lan_length", "64"},
                               {"ipv6_wan_gateway", "2001:db8::1"}})),
            0);
  std::string j = ipv6_journal(fake);
  // The reset keeps the configured addresses; the application follows the
  // WAN link-local cycle.
  EXPECT_EQ(j.find("nvram set ipv6_wan_ipaddr=\n"), std::string::npos);
  std::size_t cycle = j.find(kWanLinkLocal);
  ASSERT_NE(cycle, std::string::npos) << j;
  std::string applied =
      "shell ifconfig eth0 add 2001:db8::2/64\n"
      "nvram set ipv6_wan_ipaddr=2001:db8::2\n"
      "nvram set ipv6_wan_length=64\n";
  // The WAN address and its two keys come immediately after the cycle.
  EXPECT_EQ(j.substr(cycle + std::strlen(kWanLinkLocal), applied.size()), applied);
  // The gateway route and the LAN bridge address appear as two adjacent lines, in that order.
  EXPECT_NE(j.find("shell route -A inet6 add ::/0 gw 2001:db8::1\nshell ifconfig br0 add 2001:db8:5::1/64\n"),
            std::string::npos);
}

// The addresses recorded last time go before anything is reset.
TEST_F(Ipv6Wan, OldAddressesAreRemovedFirst) {
  EXPECT_EQ(Start(with(kBase, {{"ipv6_proto", "dhcp"},
                               {"ipv6_wan_ipaddr_old", "2001:db8::10"},
                               {"ipv6_wan_length_old", "128"},
                               {"ipv6_lan_ipaddr_old", "2001:db8:1::1"},
                               {"ipv6_lan_length_old", "64"}})),
            0);
  std::string j = ipv6_journal(fake);
  // The WAN delete directly follows the teardown's one-second sleep, so the old address goes only
  // after every daemon is killed.
  std::size_t del = j.find("sleep 1\nshell ifconfig eth0 del 2001:db8::10/128\n");
  EXPECT_NE(del, std::string::npos) << j;
  // The 6to4 stop takes the old LAN address down first, tunnel or not; the
  // removal does it again after the WAN address.
  EXPECT_EQ(j.find("shell ifconfig br0 del 2001:db8:1::1/64\n"), 0u) << j;
  // Searching from 1 skips the 6to4 stop's occurrence at position 0 and finds the removal's.
  std::size_t lan_del = j.find("shell ifconfig br0 del 2001:db8:1::1/64\n", 1);
  // The WAN delete comes first, then the LAN delete, and both come before the reset's first store
  // write.
  EXPECT_LT(del, lan_del);
  EXPECT_LT(lan_del, j.find("nvram set ipv6_proto_auto="));
}

TEST_F(Ipv6Wan, SingleSessionPppoeKeepsTheClient) {
  // With the fake reporting a single-session PPPoE link, the teardown neither kills dhcp6c nor
  // rtsol nor removes the leases, and start_mechanism skips start_pppoe_ipv6.
  fake.results["is_single_session_pppoe"] = 1;
  write_file("/tmp/client6.leases1", "lease");
  EXPECT_EQ(Start(with(kBase, {{"ipv6_proto", "pppoe"}})), 0);
  EXPECT_EQ(fake.lines("shell killall dhcp6c").size(), 0u);
  EXPECT_EQ(fake.lines("shell killall rtsol").size(), 0u);
  EXPECT_EQ(access("/tmp/client6.leases1", F_OK), 0);
  EXPECT_EQ(out.find("IPv6 PPPoE"), std::string::npos);
  // The teardown kept the leases file, so the test removes it here for the tests that follow.
  unlink("/tmp/client6.leases1");
}

TEST_F(Ipv6Wan, AccessPointAndStationModesDoNothing) {
  for (const char* key : {"enable_ap_mode", "enable_sta_mode"}) {
    EXPECT_EQ(Start(with(kBase, {{"ipv6_proto", "dhcp"}, {key, "1"}})), 0);
    // The mode check returns before any command, so nothing reaches the journal.
    EXPECT_EQ(fake.text(), "");
  }
}

TEST_F(Ipv6Wan, WanWithoutLinkLocalOnlyLetsPacketsThrough) {
  // Only br0 appears in the table, so eth0 has no link-local address: neither delete nor add runs,
  // and neither does either sleep.
  fake.kernel_tables["/proc/net/if_inet6"] = "fe80000000000000001122fffe334455 05 40 20 80      br0\n";
  EXPECT_EQ(Start(with(kBase, {{"ipv6_proto", "dhcp"}})), 0);
  std::string j = ipv6_journal(fake);
  EXPECT_EQ(j.find("ifconfig eth0"), std::string::npos) << j;
  // The drop request with 0 then lies directly between the LAN services and dhcp6c.
  EXPECT_NE(j.find(std::string(kLanServices) + "ioctl /dev/spiv6 0x80046504 0\nshell dhcp6c"), std::string::npos) << j;
}

TEST_F(Ipv6Wan, HostileWanInterfaceIsRefused) {
  EXPECT_EQ(Start(with(kBase, {{"ipv6_proto", "dhcp"}, {"wan_ifname", "eth0;reboot"}})), -1);
  EXPECT_EQ(err, "start_ipv6_wan: refused wan_ifname \"eth0;reboot\"\n");
  // The refusal comes before the first stop, so nothing reaches the journal.
  EXPECT_EQ(fake.text(), "");
}

// "auto": the parent waits for its child and returns; the grandchild detects
// (here: a DHCPv6 answer) and starts that type; without a fork there is no
// detection, and nothing is started.
class Ipv6WanAuto : public Ipv6Wan {
 protected:
  void SetUp() override {
    Ipv6Wan::SetUp();
    // The result files appear only when the detection's "rtsol -w &" runs, so no file from before
    // the start can feed it; every command reports 0.
    fake.on_shell = [](const std::string& command) {
      if (command == "rtsol -w &") {
        write_file("/tmp/wan_ipv6_ra_detect.result", "2");
        write_file("/tmp/wan_dhcp6c", "1");
        write_file("/tmp/wan_dhcp6c_iapd", "0");
      }
      return 0;
    };
  }
  void TearDown() override {
    // The result files are removed so the next detection starts with none.
    for (const char* p : {"/tmp/wan_ipv6_ra_detect.result", "/tmp/wan_dhcp6c", "/tmp/wan_dhcp6c_iapd"}) unlink(p);
  }
  // For "auto", removal() yields only the default route deletion.
  const std::string before_fork = std::string(kTeardown) + removal("auto") + kReset + kLanServices + kWanLinkLocal;
};

TEST_F(Ipv6WanAuto, ParentWaitsForTheChildOnly) {
  // A positive pid makes this process the parent: it waits for that pid (journaled as fork and
  // wait) and returns 0 without detecting.
  fake.fork_results = {1234};
  EXPECT_EQ(Start(with(kBase, {{"ipv6_proto", "auto"}})), 0);
  EXPECT_EQ(After(before_fork), "fork 1234\nwait 1234\n");
}

TEST_F(Ipv6WanAuto, GrandchildDetectsAndStartsTheType) {
  // The first 0 sends the process down the child path; the second fork also gives 0, which is not
  // above 0, so the process does not exit but goes on as the grandchild, detecting and starting
  // the type inside the test.
  fake.fork_results = {0, 0};
  EXPECT_EQ(Start(with(kBase, {{"ipv6_proto", "auto"}})), 0);
  std::string rest = After(before_fork);
  // The detection begins with a link check and the "Detecting..." status.
  EXPECT_EQ(rest.find("call get_eth_link_status 1\nnvram set ipv6_auto_type=Detecting...\n"), 0u) << rest;
  ASSERT_NE(rest.find("nvram set ipv6_proto_auto=dhcp"), std::string::npos) << rest;
  EXPECT_EQ(rest.substr(rest.find("nvram set ipv6_proto_auto=dhcp")),
            "nvram set ipv6_proto_auto=dhcp\n"
            "nvram set ipv6_auto_type=DHCP\n"
            "shell dhcp6c -c /tmp/dhcp6c.conf -u /tmp/dhcp6c_user.conf eth0\n"
            "shell rtsol -d -I eth0\n");
}

TEST_F(Ipv6WanAuto, NoForkMeansNoDetection) {
  // A failed fork is neither parent nor child: r stays kNone, and with "auto" and no result
  // start_mechanism reaches its last branch, killing dhcp6s and radvd.
  fake.fork_results = {-1};
  EXPECT_EQ(Start(with(kBase, {{"ipv6_proto", "auto"}})), 0);
  EXPECT_EQ(After(before_fork), "fork -1\nshell killall dhcp6s\nshell killall radvd\n");
}

// The override: after detection, its type wins; "6to4" goes to the tunnel
// branch, which solicits on the WAN for "auto".
TEST_F(Ipv6WanAuto, OverrideTable) {
  struct Case {
    const char* override;
    const char* proto_auto;
    const char* auto_type;
    std::string rest;
  } cases[] = {
      {"passthrough", "passthrough", "Passthrough",
       "shell killall dhcp6s\nshell killall -9 radvd\nshell IPv6-relay -C eth0 -S br0\n"},
      {"autoconfig", "autoconfig", "Auto Config",
       "shell dhcp6c -c /tmp/dhcp6c.conf -u /tmp/dhcp6c_user.conf eth0\nshell rtsol -d -I eth0\n"},
      // (the IPv4 WAN has no address yet, so the tunnel waits for WAN up)
      {"6to4", "6to4", "6to4 Tunnel", "shell rtsol -d -I eth0\n"},
      {"something else", "dhcp", "DHCP",
       "shell dhcp6c -c /tmp/dhcp6c.conf -u /tmp/dhcp6c_user.conf eth0\nshell rtsol -d -I eth0\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.override);
    fake.fork_results = {0, 0};
    EXPECT_EQ(Start(with(kBase, {{"ipv6_proto", "auto"}, {"ipv6_proto_override", c.override}, {"wan_ipaddr", "0.0.0.0"}})),
              0);
    std::string j = ipv6_journal(fake);
    std::string detected = "nvram set ipv6_auto_type=DHCP\n";
    // The first "DHCP" write is the detection's own, so everything after it is the override's
    // effect and the mechanism start.
    std::size_t at = j.find(detected);
    ASSERT_NE(at, std::string::npos) << j;
    std::string tail = j.substr(at + detected.size());
    std::string set =
        std::string("nvram set ipv6_proto_auto=") + c.proto_auto + "\nnvram set ipv6_auto_type=" + c.auto_type + "\n";
    // "something else" matches no table entry, so nothing is written and the detected DHCPv6 type
    // starts.
    if (std::string(c.override) == "something else") set = "";
    EXPECT_EQ(tail, set + c.rest);
    // The final value is the override's type, or "DHCP" left by the detection.
    EXPECT_EQ(fake.nvram["ipv6_auto_type"], c.auto_type);
  }
}

class PppPersist : public testing::Test {
 protected:
  void SetUp() override {
    mkdir("/tmp/ppp", 0755);
    // Each test starts without an options file.
    unlink("/tmp/ppp/options");
  }
  void TearDown() override { unlink("/tmp/ppp/options"); }
  FakePlatform fake;
};

TEST_F(PppPersist, DemandAndIdleLinesGoPersistComesOnce) {
  struct Case {
    std::string before;
    std::string after;
  } cases[] = {
      {"noauth\ndemand\nidle 300\nuser \"a\"\nktune\n", "noauth\nuser \"a\"\nktune\npersist\n"},
      {"persist\nholdoff 10\nidle 60\n", "persist\nholdoff 10\n"},
      {"", "persist\n"},
      // A line longer than the reader's buffer is cut, never split in two.
      {std::string(300, 'x') + "\ndemand\n", std::string(255, 'x') + "\npersist\n"},
  };
  for (const Case& c : cases) {
    write_file("/tmp/ppp/options", c.before);
    EXPECT_EQ(ppp_options_persist(), 0);
    // The file is rebuilt through a backup: demand and idle lines are dropped, and persist is
    // appended only when no kept line contains it. The 300-character line comes back as 255
    // characters, the reader's 256-byte buffer less its terminator.
    EXPECT_EQ(read_file("/tmp/ppp/options"), c.after);
    // The backup is removed after every rewrite.
    EXPECT_NE(access("/tmp/ppp/options.bak", F_OK), 0);
  }
  // No options file: nothing is made.
  unlink("/tmp/ppp/options");
  // The rename fails, so no new file is opened; the backup unlink still runs, and the result is 0.
  EXPECT_EQ(ppp_options_persist(), 0);
  EXPECT_NE(access("/tmp/ppp/options", F_OK), 0);
}

// 6to4 over a dial-on-demand PPP link: pppd again, persistent, once.
TEST_F(PppPersist, TunnelBranchTakesThePppLinkOffDemand) {
  write_file("/tmp/ppp/options", "demand\nidle 600\nuser x\n");
  fake.kernel_tables["/proc/net/if_inet6"] = kIfInet6;
  // (the IPv4 WAN has no address yet, so the tunnel waits for WAN up)
  fake.nvram =
      with(kBase, {{"ipv6_proto", "6to4"}, {"wan_proto", "pppoe"}, {"pppoe_dod", "1"}, {"wan_ipaddr", "0.0.0.0"}});
  std::string out = capture_stdout([&] { EXPECT_EQ(start_ipv6_wan(), 0); });
  std::string j = ipv6_journal(fake);
  std::string branch =
      "shell killall pppd\n"
      "sleep 3\n"
      "nvram set pppoe_dod=0\n"
      "shell pppd file /tmp/ppp/options\n";
  ASSERT_GE(j.size(), branch.size());
  EXPECT_EQ(j.substr(j.size() - branch.size()), branch);
  // The demand and idle lines are gone and persist is added, since no line had it.
  EXPECT_EQ(read_file("/tmp/ppp/options"), "user x\npersist\n");
  EXPECT_EQ(fake.nvram["pppoe_dod"], "0");
  // Already persistent: pppd is left alone.
  fake.journal.clear();
  // The store still holds pppoe_dod "0" from the first start, so the tunnel branch skips the
  // restart.
  capture_stdout([&] { start_ipv6_wan(); });
  EXPECT_EQ(std::count(fake.journal.begin(), fake.journal.end(), "shell killall pppd"), 0);
}

TEST(Ipv6StateReset, FixedKeepsItsAddresses) {
  for (const char* proto : {"fixed", "dhcp"}) {
    FakePlatform fake;
    fake.nvram = {{"ipv6_proto", proto},
                  {"ipv6_wan_ipaddr", "2001:db8::2"},
                  {"ipv6_lan_ipaddr", "2001:db8:5::1"},
                  {"ipv6_6to4_tunnel", "up"},
                  {"RA_use_dynamic_lifetime", "1"}};
    EXPECT_EQ(reset_ipv6_state(), 0);
    bool fixed = std::string(proto) == "fixed";
    // Only "fixed" keeps the address keys; every other key is reset for both types.
    EXPECT_EQ(fake.nvram["ipv6_wan_ipaddr"], fixed ? "2001:db8::2" : "");
    EXPECT_EQ(fake.nvram["ipv6_lan_ipaddr"], fixed ? "2001:db8:5::1" : "");
    EXPECT_EQ(fake.nvram["ipv6_auto_type"], "DHCP/Auto Config");
    EXPECT_EQ(fake.nvram["ipv6_6to4_tunnel"], "down");
    EXPECT_EQ(fake.nvram["RA_use_dynamic_lifetime"], "0");
  }
}

}  // namespace
