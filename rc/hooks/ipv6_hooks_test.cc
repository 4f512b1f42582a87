/*
 * Drives the IPv6 hook entry points through run_handler against a FakePlatform. Its nvram map
 * holds the store, and its journal records as text lines each store write, shell command, sleep,
 * eval, call and ioctl that a handler makes. Each test seeds fake.nvram, runs one handler with
 * argv-style arguments, and compares the journal with the store left behind; the journal is read
 * whole through fake.text() or filtered through ipv6_journal. Ipv6Up adds a shell hook that writes
 * the detection result files when the handler starts rtsol -w, which steers ipv6_up_main to its
 * DHCPv6 or autoconfiguration outcome.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/hooks/hooks.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/ipv6_journal.h"

namespace {

using Store = std::map<std::string, std::string>;
using Args = std::vector<std::string>;

// The store every test starts from. The LAN MAC gives the interface identifier in the expected LAN
// addresses: 02:11:22:33:44:55 has its universal/local bit flipped to 00 and ff:fe inserted in the
// middle, giving 0011:22ff:fe33:4455, written 11:22ff:fe33:4455.
const Store kBase = {{"wan_ifname", "eth0"},
                     {"lan_ifname", "br0"},
                     {"lan_hwaddr", "02:11:22:33:44:55"},
                     {"ipv6_proto", "dhcp"},
                     {"lan_ipv6_link_local_addr1", "fe80::1"}};

// Takes s by value, so kBase is never changed; each key of more is added or overwrites the same
// key in s, so a test can swap ipv6_proto and keep the rest.
Store with(Store s, const Store& more) {
  for (const auto& kv : more) s[kv.first] = kv.second;
  return s;
}

class Ipv6Hooks : public testing::Test {
 protected:
  // The journal is cleared first so that expectations see only this run. The store is not reset,
  // so each test sets fake.nvram itself before calling. Standard output lands in out, standard
  // error in err, and the handler's return value is passed back.
  int Run(int (*handler)(int, char**), const Args& args) {
    fake.journal.clear();
    int r = 0;
    err = capture_stderr([&] { r = run_handler(handler, args, &out); });
    return r;
  }
  FakePlatform fake;
  std::string out, err;
};

// The DHCPv6 type: the WAN address and the LAN numbered from the delegated
// prefix (a /56 numbers a /64), then rtsol told to solicit again.
TEST_F(Ipv6Hooks, Dhcp6cUpAppliesTheAddressAndPrefix) {
  fake.nvram = kBase;
  // After the name come the WAN interface, the WAN address and its length, then the delegated
  // prefix and its length.
  EXPECT_EQ(Run(dhcp6c_up_main, {"dhcp6c_up", "eth0", "2001:db8::10", "128", "2001:db8:1:200::", "56"}), 0);
  std::string j = ipv6_journal(fake);
  // rfind at position 0 matches only at the start, so the WAN address must be the first journal
  // line.
  EXPECT_EQ(j.rfind("shell ifconfig eth0 add 2001:db8::10/128\n", 0), 0u) << j;
  // The /56 prefix 2001:db8:1:200:: is numbered as a /64 and completed with the identifier from
  // lan_hwaddr.
  EXPECT_NE(j.find("shell ifconfig br0 add 2001:db8:1:200:11:22ff:fe33:4455/64\n"), std::string::npos) << j;
  EXPECT_EQ(fake.nvram["ipv6_lan_length"], "64");
  // Signalling rtsol is the handler's last action.
  EXPECT_EQ(fake.journal.back(), "shell killall -SIGUSR1 rtsol");
}

// The prefix-length rule: lengths up to 63 become 64, longer ones stay.
TEST_F(Ipv6Hooks, DelegatedLengthRule) {
  // Each pair is a given length and the LAN length stored for it; "0" is also raised to 64.
  for (auto [given, used] : std::vector<std::pair<std::string, std::string>>{
           {"48", "64"}, {"56", "64"}, {"63", "64"}, {"64", "64"}, {"80", "80"}, {"0", "64"}}) {
    // Reset each round because the previous run wrote ipv6_lan_length. Under autoconfiguration the
    // handler takes only the prefix and its length after the interface.
    fake.nvram = with(kBase, {{"ipv6_proto", "autoconfig"}});
    EXPECT_EQ(Run(dhcp6c_up_main, {"dhcp6c_up", "eth0", "2001:db8:1::", given}), 0);
    EXPECT_EQ(fake.nvram["ipv6_lan_length"], used) << given;
  }
}

// The autoconfiguration type takes only the LAN prefix: no WAN address.
TEST_F(Ipv6Hooks, Dhcp6cUpForAutoconfigurationNumbersTheLanOnly) {
  // With ipv6_proto set to auto, the type is read from ipv6_proto_auto, so this runs the
  // autoconfiguration path.
  fake.nvram = with(kBase, {{"ipv6_proto", "auto"}, {"ipv6_proto_auto", "autoconfig"}});
  EXPECT_EQ(Run(dhcp6c_up_main, {"dhcp6c_up", "eth0", "2001:db8:1::", "64"}), 0);
  std::string j = ipv6_journal(fake);
  // No line names eth0 at all, so the WAN interface is left untouched.
  EXPECT_EQ(j.find("ifconfig eth0"), std::string::npos) << j;
  // The prefix 2001:db8:1:: has a zero fourth group, so the LAN becomes
  // 2001:db8:1:0:11:22ff:fe33:4455/64, and that is the first line.
  EXPECT_EQ(j.rfind("shell ifconfig br0 add 2001:db8:1:0:11:22ff:fe33:4455/64\n", 0), 0u) << j;
  EXPECT_EQ(fake.nvram.count("ipv6_wan_ipaddr"), 0u);
}

// A renewal of the same WAN address only tracks the LAN prefix.
TEST_F(Ipv6Hooks, Dhcp6cUpRenewalTracksThePrefixOnly) {
  // The store as an earlier up left it: the same WAN address already applied, a LAN address, and
  // radvd's current new address.
  fake.nvram = with(kBase, {{"ipv6_wan_ipaddr", "2001:db8::10"},
                            {"ipv6_wan_length", "128"},
                            {"ipv6_lan_ipaddr", "2001:db8:1:200::1"},
                            {"ipv6_lan_length", "64"},
                            {"radvd_lan_new_ipaddr", "2001:db8:1:100::1"},
                            {"radvd_lan_new_ipaddr_length", "64"}});
  EXPECT_EQ(Run(dhcp6c_up_main, {"dhcp6c_up", "eth0", "2001:db8::10", "128", "2001:db8:1:300::", "64"}), 0);
  // The whole journal: the earlier new address becomes the obsolete one, the current LAN address
  // becomes the new one, and rtsol is signalled. No ifconfig runs for either interface.
  EXPECT_EQ(fake.text(),
            "nvram set radvd_lan_obsolete_ipaddr=2001:db8:1:100::1\n"
            "nvram set radvd_lan_obsolete_ipaddr_length=64\n"
            "nvram set radvd_lan_new_ipaddr=2001:db8:1:200::1\n"
            "nvram set radvd_lan_new_ipaddr_length=64\n"
            "shell killall -SIGUSR1 rtsol\n");
}

// The conformance-test set-up: the address as given, on the interface given.
TEST_F(Ipv6Hooks, Dhcp6cUpTestMode) {
  // Test mode needs both keys. It then takes only the interface, the address and its length.
  fake.nvram = with(kBase, {{"dhcp6c_readylogo", "1"}, {"dhcp6c_iana_only", "1"}});
  EXPECT_EQ(Run(dhcp6c_up_main, {"dhcp6c_up", "eth0", "3ffe:501:ffff:101::10", "128"}), 0);
  // Only the address is applied: nothing is stored and rtsol is not signalled.
  EXPECT_EQ(fake.text(), "shell ifconfig eth0 add 3ffe:501:ffff:101::10/128\n");
  // The command is also echoed to standard output.
  EXPECT_EQ(out, "command = 'ifconfig eth0 add 3ffe:501:ffff:101::10/128'\n");
  // Only one of the two keys: the normal path, which wants five arguments.
  fake.nvram = with(kBase, {{"dhcp6c_readylogo", "1"}});
  // With one key only, the handler takes the five-argument path and refuses these four arguments
  // without running anything.
  EXPECT_EQ(Run(dhcp6c_up_main, {"dhcp6c_up", "eth0", "3ffe:501:ffff:101::10", "128"}), -1);
  EXPECT_EQ(fake.text(), "");
}

// Each case gives one argument fewer than its path needs. The dhcp6c handlers return -1 and the
// autoconfig WAN handlers return 0, but every case runs nothing and leaves the store exactly as
// seeded.
TEST_F(Ipv6Hooks, TooFewArguments) {
  struct Case {
    Store store;
    int (*handler)(int, char**);
    Args args;
    int result;
  } cases[] = {
      {kBase, dhcp6c_up_main, {"dhcp6c_up", "eth0", "2001:db8::10", "128", "2001:db8:1::"}, -1},
      {with(kBase, {{"ipv6_proto", "autoconfig"}}), dhcp6c_up_main, {"dhcp6c_up", "eth0", "2001:db8:1::"}, -1},
      {with(kBase, {{"dhcp6c_readylogo", "1"}, {"dhcp6c_iana_only", "1"}}),
       dhcp6c_up_main,
       {"dhcp6c_up", "eth0", "2001:db8::10"},
       -1},
      {kBase, dhcp6c_down_main, {"dhcp6c_down"}, -1},
      {kBase, autoconfig_wan_up_main, {"autoconfig_wan_up", "eth0", "2001:db8::10"}, 0},
      {kBase, autoconfig_wan_down_main, {"autoconfig_wan_down"}, 0},
  };
  for (const Case& c : cases) {
    // Names the handler and the argument count, so a failing case can be found from its trace.
    SCOPED_TRACE(c.args[0] + " with " + std::to_string(c.args.size()));
    fake.nvram = c.store;
    EXPECT_EQ(Run(c.handler, c.args), c.result);
    EXPECT_EQ(fake.text(), "");
    EXPECT_EQ(fake.nvram, c.store);
  }
}

TEST_F(Ipv6Hooks, Dhcp6cDownRemovesByTypeAndRestartsTheLanServices) {
  // The _old keys as an earlier up leaves them; dhcp6c_down builds its removal commands from
  // these.
  const Store applied = with(kBase, {{"ipv6_wan_ipaddr_old", "2001:db8::10"},
                                     {"ipv6_wan_length_old", "128"},
                                     {"ipv6_lan_ipaddr_old", "2001:db8:1::1"},
                                     {"ipv6_lan_length_old", "64"}});
  // The restart that ends every run whatever the type: radvd killed, dhcp6s restarted after one
  // second, radvd started again.
  const std::string tail =
      "shell killall -9 radvd\n"
      "shell killall dhcp6s\n"
      "sleep 1\n"
      "eval bg dhcp6s -c /tmp/dhcp6s.conf\n"
      "shell radvd -d 1 -C /tmp/radvd.conf &\n";
  // DHCPv6, set directly or through auto, removes the WAN and LAN addresses; autoconfiguration
  // removes only the LAN address; fixed removes nothing.
  struct Case {
    Store more;
    std::string removal;
  } cases[] = {
      {{{"ipv6_proto", "dhcp"}}, "shell ifconfig eth0 del 2001:db8::10/128\nshell ifconfig br0 del 2001:db8:1::1/64\n"},
      {{{"ipv6_proto", "auto"}, {"ipv6_proto_auto", "dhcp"}},
       "shell ifconfig eth0 del 2001:db8::10/128\nshell ifconfig br0 del 2001:db8:1::1/64\n"},
      {{{"ipv6_proto", "autoconfig"}}, "shell ifconfig br0 del 2001:db8:1::1/64\n"},
      {{{"ipv6_proto", "fixed"}}, ""},
  };
  for (const Case& c : cases) {
    // The map is ordered, so its first value is ipv6_proto's, which names the case.
    SCOPED_TRACE(c.more.begin()->second);
    fake.nvram = with(applied, c.more);
    EXPECT_EQ(Run(dhcp6c_down_main, {"dhcp6c_down", "eth0"}), 0);
    std::string cmds;
    for (const std::string& l : fake.journal) {
      // Store writes and other entries are dropped, leaving only commands, sleeps and evals.
      if (l.compare(0, 5, "shell") == 0 || l.compare(0, 5, "sleep") == 0 || l.compare(0, 4, "eval") == 0) {
        cmds += l + "\n";
      }
    }
    // The default route is deleted only after a removal, so for fixed the expected text is the
    // restart tail alone.
    EXPECT_EQ(cmds, c.removal + (c.removal.empty() ? "" : "shell route -A inet6 del ::/0\n") + tail);
  }
}

TEST_F(Ipv6Hooks, AutoconfigWanUpAndDown) {
  fake.nvram = kBase;
  // Arguments: interface, address, prefix length.
  EXPECT_EQ(Run(autoconfig_wan_up_main, {"autoconfig_wan_up", "eth0", "2001:db8::5", "64"}), 0);
  // The address is applied and stored both as current and as _old, then four ioctls go to
  // /dev/spiv6.
  EXPECT_EQ(ipv6_journal(fake),
            "shell ifconfig eth0 add 2001:db8::5/64\n"
            "nvram set ipv6_wan_ipaddr=2001:db8::5\n"
            "nvram set ipv6_wan_length=64\n"
            "nvram set ipv6_wan_ipaddr_old=2001:db8::5\n"
            "nvram set ipv6_wan_length_old=64\n"
            "ioctl /dev/spiv6 0x80046502 [name of 3 bytes]\n"
            "ioctl /dev/spiv6 0x80046503 [name of 4 bytes]\n"
            "ioctl /dev/spiv6 0x80046501 0\n"
            "ioctl /dev/spiv6 0x80046505 0\n");
  // Down needs only the interface: the address to delete is read back from the keys written by the
  // up above.
  EXPECT_EQ(Run(autoconfig_wan_down_main, {"autoconfig_wan_down", "eth0"}), 0);
  // The _old keys are cleared before the current ones, and the default route is deleted last.
  EXPECT_EQ(fake.text(),
            "shell ifconfig eth0 del 2001:db8::5/64\n"
            "nvram set ipv6_wan_ipaddr_old=\n"
            "nvram set ipv6_wan_length_old=\n"
            "nvram set ipv6_wan_ipaddr=\n"
            "nvram set ipv6_wan_length=\n"
            "shell route -A inet6 del ::/0\n");
}

// Values from a DHCPv6 server or a PPP peer in every argument that reaches a
// command: refused with one line; nothing is run or stored.
TEST_F(Ipv6Hooks, HostileArgumentsAreRefused) {
  // Shell metacharacters, a space, quotes, a newline, the empty string, a 200-character run and a
  // pipe; each goes into one argument at a time.
  const std::vector<std::string> hostile = {"x;reboot", "$(reboot)",           "`reboot`",      "a b", "'q'", "a\nb",
                                            "",         std::string(200, 'f'), "2001:db8::1|sh"};
  struct Slot {
    int (*handler)(int, char**);
    Store store;
    Args args;
    // The argv position that each hostile value overwrites.
    std::size_t index;
  } slots[] = {
      {dhcp6c_up_main, kBase, {"dhcp6c_up", "eth0", "2001:db8::10", "128", "2001:db8:1::", "64"}, 1},
      {dhcp6c_up_main, kBase, {"dhcp6c_up", "eth0", "2001:db8::10", "128", "2001:db8:1::", "64"}, 2},
      {dhcp6c_up_main, kBase, {"dhcp6c_up", "eth0", "2001:db8::10", "128", "2001:db8:1::", "64"}, 3},
      {dhcp6c_up_main, kBase, {"dhcp6c_up", "eth0", "2001:db8::10", "128", "2001:db8:1::", "64"}, 4},
      {dhcp6c_up_main, kBase, {"dhcp6c_up", "eth0", "2001:db8::10", "128", "2001:db8:1::", "64"}, 5},
      {dhcp6c_up_main, with(kBase, {{"ipv6_proto", "autoconfig"}}), {"dhcp6c_up", "eth0", "2001:db8:1::", "64"}, 2},
      {dhcp6c_up_main, with(kBase, {{"ipv6_proto", "autoconfig"}}), {"dhcp6c_up", "eth0", "2001:db8:1::", "64"}, 3},
      {dhcp6c_up_main,
       with(kBase, {{"dhcp6c_readylogo", "1"}, {"dhcp6c_iana_only", "1"}}),
       {"dhcp6c_up", "eth0", "2001:db8::10", "128"},
       1},
      {dhcp6c_up_main,
       with(kBase, {{"dhcp6c_readylogo", "1"}, {"dhcp6c_iana_only", "1"}}),
       {"dhcp6c_up", "eth0", "2001:db8::10", "128"},
       2},
      {dhcp6c_up_main,
       with(kBase, {{"dhcp6c_readylogo", "1"}, {"dhcp6c_iana_only", "1"}}),
       {"dhcp6c_up", "eth0", "2001:db8::10", "128"},
       3},
      {dhcp6c_down_main, kBase, {"dhcp6c_down", "eth0"}, 1},
      {autoconfig_wan_up_main, kBase, {"autoconfig_wan_up", "eth0", "2001:db8::5", "64"}, 1},
      {autoconfig_wan_up_main, kBase, {"autoconfig_wan_up", "eth0", "2001:db8::5", "64"}, 2},
      {autoconfig_wan_up_main, kBase, {"autoconfig_wan_up", "eth0", "2001:db8::5", "64"}, 3},
      {autoconfig_wan_down_main, kBase, {"autoconfig_wan_down", "eth0"}, 1},
      {ipv6_up_main, kBase, {"ipv6-up", "ppp0", "/dev/pts/1"}, 1},
      {ipv6_up_main, kBase, {"ipv6-up", "ppp0", "/dev/pts/1"}, 2},
  };
  for (const Slot& s : slots) {
    for (const std::string& bad : hostile) {
      // The tty is only shown, in quotes: empty or long is harmless there.
      if (s.handler == ipv6_up_main && s.index == 2 && (bad.empty() || bad[0] == 'f')) continue;
      Args args = s.args;
      args[s.index] = bad;
      SCOPED_TRACE(args[0] + " argument " + std::to_string(s.index) + ": " + bad);
      fake.nvram = s.store;
      // Every refusal returns -1, runs and stores nothing, and writes exactly one stderr line
      // containing ": refused ".
      EXPECT_EQ(Run(s.handler, args), -1);
      EXPECT_EQ(fake.text(), "");
      EXPECT_EQ(fake.nvram, s.store);
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_NE(err.find(": refused "), std::string::npos) << err;
    }
  }
}

// Fixture for ipv6_up_main, whose detection runs rtsol -w and then reads result files under /tmp.
class Ipv6Up : public Ipv6Hooks {
 protected:
  void SetUp() override {
    fake.nvram = kBase;
    // The shell hook answers the detection run by writing the three result files, with the DHCP
    // and IA_PD flags taken from the members a test sets. Every command gets status 0.
    fake.on_shell = [this](const std::string& command) {
      if (command.compare(0, 8, "rtsol -w") == 0) {
        write_file("/tmp/wan_ipv6_ra_detect.result", "2");
        write_file("/tmp/wan_dhcp6c", dhcp);
        write_file("/tmp/wan_dhcp6c_iapd", iapd);
      }
      return 0;
    };
  }
  // The result files are real files, so they are removed to keep one test from steering the next.
  void TearDown() override {
    for (const char* p : {"/tmp/wan_ipv6_ra_detect.result", "/tmp/wan_dhcp6c", "/tmp/wan_dhcp6c_iapd"}) unlink(p);
  }
  // Both flags start at "0", the case where neither client type is detected.
  std::string dhcp = "0", iapd = "0";
};

// The DHCP flag gives type dhcp and the IA_PD flag gives autoconfig; both start dhcp6c with the
// user file and rtsol in daemon mode. With neither flag, the type stays autoconfig and no client
// starts.
TEST_F(Ipv6Up, DetectionChoosesTheClient) {
  struct Case {
    const char* dhcp;
    const char* iapd;
    const char* client;  // the client's start, or ""
    const char* type;
  } cases[] = {
      {"1", "0", "shell dhcp6c -c /tmp/dhcp6c.conf -u /tmp/dhcp6c_user.conf ppp0\nshell rtsol -d -I ppp0\n", "dhcp"},
      {"0", "1", "shell dhcp6c -c /tmp/dhcp6c.conf -u /tmp/dhcp6c_user.conf ppp0\nshell rtsol -d -I ppp0\n",
       "autoconfig"},
      {"0", "0", "", "autoconfig"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    dhcp = c.dhcp;
    iapd = c.iapd;
    fake.nvram = kBase;
    EXPECT_EQ(Run(ipv6_up_main, {"ipv6-up", "ppp0", "/dev/pts/1", "0", "fe80::1", "fe80::2"}), 0);
    // The fixed start of every run: the console note, the default type written, the single-session
    // check, the detection clients, and one second of sleep before the results are read.
    EXPECT_EQ(fake.text(), std::string("shell echo 'ipv6up-main argv[1]=ppp0, argv[2]=/dev/pts/1' > /dev/console\n"
                                       "nvram set ipv6_proto_pppoe=autoconfig\n"
                                       "call is_single_session_pppoe\n"
                                       "shell dhcp6c -c /tmp/dhcp6c.conf ppp0\n"
                                       "shell rtsol -w -I ppp0 &\n"
                                       "sleep 1\n") +
                               (std::string(c.dhcp) == "1" ? "nvram set ipv6_proto_pppoe=dhcp\n" : "") +
                               (std::string(c.iapd) == "1" ? "nvram set ipv6_proto_pppoe=autoconfig\n" : "") +
                               c.client);
    // The type written last is the one left in the store.
    EXPECT_EQ(fake.nvram["ipv6_proto_pppoe"], c.type);
  }
}

TEST_F(Ipv6Up, SingleSessionLetsIpv6PacketsThrough) {
  // The call is_single_session_pppoe now reports 1.
  fake.results["is_single_session_pppoe"] = 1;
  // With only the interface argument, argv[2] is printed as (null).
  EXPECT_EQ(Run(ipv6_up_main, {"ipv6-up", "ppp0"}), 0);
  EXPECT_EQ(fake.journal[0], "shell echo 'ipv6up-main argv[1]=ppp0, argv[2]=(null)' > /dev/console");
  // The fourth journal line is then the ioctl on /dev/spiv6.
  EXPECT_EQ(fake.journal[3], "ioctl /dev/spiv6 0x80046504 0");
}

TEST_F(Ipv6Hooks, Ipv6DownStopsTheClient) {
  // A lease file that ipv6_down must delete.
  write_file("/tmp/client6.leases1", "lease");
  EXPECT_EQ(Run(ipv6_down_main, {"ipv6-down", "ppp0"}), 0);
  // A console note, then dhcp6c, IPv6-relay and rtsol killed in that order.
  EXPECT_EQ(fake.text(),
            "shell echo 'ipv6down-main' > /dev/console\n"
            "shell killall dhcp6c\n"
            "shell killall IPv6-relay\n"
            "shell killall rtsol\n");
  EXPECT_NE(access("/tmp/client6.leases1", F_OK), 0);
}

}  // namespace
