/*
 * Feeds the IPv6 prefix code store contents built from kBase plus per-case keys. It then compares
 * the fake's journal, usually through ipv6_journal, with the expected shell commands, store
 * writes, sleeps, calls and device ioctls in their order. The Prefix fixture removes the DHCPv6
 * lease file before each test and captures both output streams around apply_ipv6_prefix; the
 * free-standing tests make a fresh FakePlatform for each case. Cases follow each mode's WAN and
 * LAN steps, a changed LAN prefix, fixed addressing, configured identifiers, old-address removal,
 * link-local refresh and the refusal of values that would add words or lines to a command.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/ipv6/ipv6.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/ipv6_journal.h"

namespace {

using Store = std::map<std::string, std::string>;

// A router on eth0 and br0 whose LAN identifier comes from its MAC address
// (02:11:22:33:44:55 gives 11:22ff:fe33:4455).
const Store kBase = {
    {"lan_ifname", "br0"},
    {"wan_ifname", "eth0"},
    {"lan_hwaddr", "02:11:22:33:44:55"},
    {"ipv6_proto", "dhcp"},
    {"nat_inbound_filtering", "1"},
    {"fw_rsp_ping", "0"},
    {"lan_dhcpsv6_enable", "1"},
    {"lan_dhcpsv6_lifetime", "86400"},
    {"lan_ipv6_link_local_addr1", "fe80::1"},
};

// Takes the base by value and lets later keys win, so kBase itself is never changed.
Store with(Store s, const Store& more) {
  for (const auto& kv : more) s[kv.first] = kv.second;
  return s;
}

// The fake records an interface name only by its length, so eth0, ppp1 and sit0 all give the same
// WAN hook line.
constexpr char kLanHook[] = "ioctl /dev/spiv6 0x80046502 [name of 3 bytes]\n";
constexpr char kWanHookEth0[] = "ioctl /dev/spiv6 0x80046503 [name of 4 bytes]\n";
// With kBase's nat_inbound_filtering 1 and fw_rsp_ping 0, these are the SPI-mode line and then the
// WAN-ping line, the last two lines of every successful application.
constexpr char kSpiOnPingOff[] =
    "ioctl /dev/spiv6 0x80046501 1\n"
    "ioctl /dev/spiv6 0x80046505 0\n";
// The unchanged-prefix order: both daemons killed, a two-second wait, then radvd before dhcp6s.
constexpr char kServicesUnchanged[] =
    "shell killall -9 radvd\n"
    "shell killall dhcp6s\n"
    "sleep 2\n"
    "shell radvd -d 1 -C /tmp/radvd.conf &\n"
    "eval bg dhcp6s -c /tmp/dhcp6s.conf\n";

class Prefix : public testing::Test {
 protected:
  // Removing the lease file first keeps a file from an earlier run from affecting a test.
  void SetUp() override { unlink("/tmp/server6.leases"); }
  int Apply(const char* mode, const char* n, const char* a, const char* al, const char* p, const char* pl) {
    int r = 0;
    err = capture_stderr([&] { out = capture_stdout([&] { r = apply_ipv6_prefix(mode, n, a, al, p, pl); }); });
    return r;
  }
  FakePlatform fake;
  std::string out, err;
};

// The DHCPv6 mode on a first application: WAN address, the LAN address from
// the delegated prefix and the identifier, both recorded, no prefix change
// (nothing recorded before), the services restarted, the device hooked.
TEST_F(Prefix, DhcpFirstApplication) {
  // Nothing is recorded under radvd_lan_new_ipaddr, so no old prefix text can be made, no change
  // is reported and the obsolete keys are cleared. The LAN address is the :200:: /64 followed by
  // the MAC's identifier.
  fake.nvram = kBase;
  EXPECT_EQ(Apply("dhcp", "eth0", "2001:db8::10", "128", "2001:db8:1:200::", "64"), 0);
  EXPECT_EQ(ipv6_journal(fake), std::string("shell ifconfig eth0 add 2001:db8::10/128\n"
                                            "nvram set ipv6_wan_ipaddr=2001:db8::10\n"
                                            "nvram set ipv6_wan_length=128\n"
                                            "nvram set ipv6_wan_ipaddr_old=2001:db8::10\n"
                                            "nvram set ipv6_wan_length_old=128\n"
                                            "shell ifconfig br0 add 2001:db8:1:200:11:22ff:fe33:4455/64\n"
                                            "nvram set ipv6_lan_ipaddr=2001:db8:1:200:11:22ff:fe33:4455\n"
                                            "nvram set ipv6_lan_length=64\n"
                                            "nvram set ipv6_lan_ipaddr_old=2001:db8:1:200:11:22ff:fe33:4455\n"
                                            "nvram set ipv6_lan_length_old=64\n"
                                            "nvram set radvd_lan_obsolete_ipaddr=\n"
                                            "nvram set radvd_lan_obsolete_ipaddr_length=\n"
                                            "nvram set radvd_lan_new_ipaddr=2001:db8:1:200:11:22ff:fe33:4455\n"
                                            "nvram set radvd_lan_new_ipaddr_length=64\n") +
                                    kServicesUnchanged + kLanHook + kWanHookEth0 + kSpiOnPingOff);
  EXPECT_EQ(err, "");
}

// A new prefix: the LAN ports (and with managed advertisements the enabled
// radios) go down, the DHCPv6 leases are dropped, dhcp6s comes before radvd,
// and radvd announces the old prefix as obsolete.
TEST_F(Prefix, ChangedPrefixCyclesPortsAndRadiosAndDeprecatesTheOldOne) {
  // The recorded :100:: /64 differs from the applied :200:: /64, so a change is reported. With
  // managed advertisements on and only wla enabled, plain wl down and wl up appear, with no eth2
  // line.
  fake.nvram = with(kBase, {{"radvd_lan_new_ipaddr", "2001:db8:1:100:11:22ff:fe33:4455"},
                            {"radvd_lan_new_ipaddr_length", "64"},
                            {"RA_AdvManagedFlag", "on"},
                            {"wla_wlanstate", "Enable"},
                            {"wlg_wlanstate", "Disable"}});
  write_file("/tmp/server6.leases", "old lease\n");
  // autoconfig skips the WAN step, so its null address and length are never checked.
  EXPECT_EQ(Apply("autoconfig", "eth0", nullptr, nullptr, "2001:db8:1:200::", "64"), 0);
  EXPECT_EQ(ipv6_journal(fake),
            "shell ifconfig br0 add 2001:db8:1:200:11:22ff:fe33:4455/64\n"
            "nvram set ipv6_lan_ipaddr=2001:db8:1:200:11:22ff:fe33:4455\n"
            "nvram set ipv6_lan_length=64\n"
            "nvram set ipv6_lan_ipaddr_old=2001:db8:1:200:11:22ff:fe33:4455\n"
            "nvram set ipv6_lan_length_old=64\n"
            "nvram set radvd_lan_obsolete_ipaddr=2001:db8:1:100:11:22ff:fe33:4455\n"
            "nvram set radvd_lan_obsolete_ipaddr_length=64\n"
            "nvram set radvd_lan_new_ipaddr=2001:db8:1:200:11:22ff:fe33:4455\n"
            "nvram set radvd_lan_new_ipaddr_length=64\n"
            "call pvDisableLanEthernetPort\n"
            "shell wl down\n"
            "sleep 1\n"
            "shell killall -9 radvd\n"
            "shell killall dhcp6s\n"
            "sleep 2\n"
            "eval bg dhcp6s -c /tmp/dhcp6s.conf\n"
            "call pvEnableLanEthernetPort\n"
            "shell wl up\n"
            "sleep 4\n"
            "shell radvd -d 1 -C /tmp/radvd.conf &\n" +
                std::string(kLanHook) + kSpiOnPingOff);
  EXPECT_EQ(read_file("/tmp/server6.leases"), "");  // removed, then created empty by dhcp6s's start
  // Managed advertisements send hosts to dhcp6s for the new prefix.
  std::string conf = read_file("/tmp/radvd.conf");
  // The old prefix is announced with a valid lifetime of 0.
  EXPECT_NE(conf.find(" prefix 2001:db8:1:100::/64 {\n  AdvOnLink on;\n  AdvAutonomous off;\n  AdvValidLifetime 0;"),
            std::string::npos)
      << conf;
  // dhcp6s's range comes from the new prefix.
  EXPECT_NE(read_file("/tmp/dhcp6s.conf").find("range 2001:db8:1:200::"), std::string::npos);
}

// Which steps each mode takes, and where the WAN hook goes.
TEST_F(Prefix, EachModeAddsWhatItOwnsAndHooksItsWan) {
  struct Case {
    const char* mode;
    const char* proto;
    const char* n;
    const char* a;
    const char* al;
    const char* p;
    bool wan_address;
    bool lan_address;
    const char* wan_hook;  // the hook line, or "" for none
  } cases[] = {
      {"dhcp", "dhcp", "eth0", "2001:db8::10", "128", "2001:db8:1::", true, true, kWanHookEth0},
      {"autoconfig", "autoconfig", "eth0", nullptr, nullptr, "2001:db8:1::", false, true, ""},
      {"autoconfig_wan", "autoconfig", "eth0", "2001:db8::10", "64", nullptr, true, false, kWanHookEth0},
      {"6to4", "6to4", nullptr, nullptr, nullptr, "2002:c000:20a::1", false, true,
       "ioctl /dev/spiv6 0x80046503 [name of 4 bytes]\n"},
      {"6rd", "6rd", nullptr, nullptr, nullptr, "2001:db8:c000:20a::", false, true, ""},
      // IPv6 over PPPoE hooks the PPP link the client ran on.
      {"autoconfig", "pppoe", "ppp1", nullptr, nullptr, "2001:db8:1::", false, true,
       "ioctl /dev/spiv6 0x80046503 [name of 4 bytes]\n"},
      {"dhcp", "pppoe", "ppp10", "2001:db8::10", "128", "2001:db8:1::", true, true,
       "ioctl /dev/spiv6 0x80046503 [name of 5 bytes]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.proto);
    fake.nvram = with(kBase, {{"ipv6_proto", c.proto}});
    fake.journal.clear();
    // A case without a LAN prefix also passes no length, because autoconfig_wan skips the LAN
    // checks.
    ASSERT_EQ(Apply(c.mode, c.n, c.a, c.al, c.p, c.p ? "64" : nullptr), 0);
    std::string j = ipv6_journal(fake);
    // eth0 and ppp10 are the only WAN names used with a WAN address; the ppp1 case has none.
    EXPECT_EQ(j.find("shell ifconfig eth0 add") != std::string::npos ||
                  j.find("shell ifconfig ppp10 add") != std::string::npos,
              c.wan_address);
    // kBase has no _old keys, so this key exists only if the WAN step wrote it.
    EXPECT_EQ(fake.nvram.count("ipv6_wan_ipaddr_old") == 1, c.wan_address);
    EXPECT_EQ(j.find("shell ifconfig br0 add") != std::string::npos, c.lan_address);
    EXPECT_EQ(j.find("radvd") != std::string::npos, c.lan_address);
    // Every run ends with the LAN hook, its WAN hook if any, then the two mode lines. pppoe hooks
    // the given name whatever the mode, 6to4 hooks sit0, and 6rd and plain autoconfig hook
    // nothing.
    std::string hooks = std::string(kLanHook) + c.wan_hook + kSpiOnPingOff;
    ASSERT_GE(j.size(), hooks.size());
    EXPECT_EQ(j.substr(j.size() - hooks.size()), hooks);
  }
}

// "fixed": the LAN address as configured, the default route when a gateway
// is set, the resolver refreshed; the MAC plays no part.
TEST_F(Prefix, FixedTakesTheConfiguredAddressAndGateway) {
  for (const char* gateway : {"2001:db8::1", ""}) {
    SCOPED_TRACE(gateway);
    // fw_rsp_ping 1 turns the ping line to 1, as checked below.
    fake.nvram = with(kBase, {{"ipv6_proto", "fixed"}, {"ipv6_wan_gateway", gateway}, {"fw_rsp_ping", "1"}});
    fake.journal.clear();
    ASSERT_EQ(Apply("fixed", "eth0", "2001:db8::2", "64", "2001:db8:5::1", "64"), 0);
    std::string j = ipv6_journal(fake);
    std::string route = "shell route -A inet6 add ::/0 gw 2001:db8::1\n";
    std::string lan = "shell ifconfig br0 add 2001:db8:5::1/64\n";
    EXPECT_EQ(j.find(route) != std::string::npos, *gateway != 0);
    if (*gateway) {
      // The default route is added before the LAN address.
      EXPECT_LT(j.find(route), j.find(lan));
    }
    EXPECT_NE(j.find(lan), std::string::npos) << j;
    EXPECT_NE(j.find("ioctl /dev/spiv6 0x80046505 1\n"), std::string::npos);
    // fixed takes the prefix argument as the address itself, with no identifier appended.
    EXPECT_EQ(fake.nvram["ipv6_lan_ipaddr"], "2001:db8:5::1");
  }
}

// A prefix shorter than /64 keeps its length; the configured identifier
// replaces the MAC's when enabled.
TEST_F(Prefix, ConfiguredInterfaceIdentifier) {
  fake.nvram = with(kBase, {{"ipv6_interfaceid_enable", "1"}, {"ipv6_interface_id", "0:0:0:1"}});
  ASSERT_EQ(Apply("autoconfig", "eth0", nullptr, nullptr, "2001:db8:1:200::", "56"), 0);
  // 2001:db8:1:200:: with the identifier 0:0:0:1 gives 2001:db8:1:200::1, and the /56 is stored
  // unchanged.
  EXPECT_EQ(fake.nvram["ipv6_lan_ipaddr"], "2001:db8:1:200::1");
  EXPECT_EQ(fake.nvram["ipv6_lan_length"], "56");
}

// Values from a DHCPv6 server or the store that would add a word to a
// command: refused with one line, nothing done.
TEST_F(Prefix, HostileValuesAreRefusedAndChangeNothing) {
  // Shell separators, substitutions, a space, a quote, a newline, the empty string, 300
  // characters, a length over 128, a sign and a trailing space.
  const std::vector<std::string> hostile = {"2001:db8::1;reboot",
                                            "$(reboot)",
                                            "2001:db8::1 -x",
                                            "'2001:db8::1'",
                                            "2001:db8::1\nreboot",
                                            "`reboot`",
                                            "",
                                            std::string(300, '1'),
                                            "129",
                                            "-1",
                                            "64 "};
  struct Slot {
    const char* name;
    int index;  // 0 interface, 1 address, 2 length, 3 prefix, 4 prefix length
  } slots[] = {{"interface", 0}, {"address", 1}, {"length", 2}, {"prefix", 3}, {"prefix length", 4}};
  for (const Slot& s : slots) {
    for (const std::string& bad : hostile) {
      // 129 and -1 are skipped only in the interface slot; they stay bad as addresses and lengths.
      if (s.index == 0 && (bad == "129" || bad == "-1")) continue;  // names an interface may have
      SCOPED_TRACE(std::string(s.name) + ": " + bad);
      // Every other slot keeps a valid value, so the one bad value is what gets refused.
      const char* v[5] = {"eth0", "2001:db8::10", "128", "2001:db8:1::", "64"};
      v[s.index] = bad.c_str();
      fake.nvram = kBase;
      fake.journal.clear();
      EXPECT_EQ(Apply("dhcp", v[0], v[1], v[2], v[3], v[4]), -1);
      // No journal line and an unchanged store show that every check runs before the first step; a
      // single newline means a single diagnostic.
      EXPECT_EQ(fake.text(), "");
      EXPECT_EQ(fake.nvram, kBase);
      EXPECT_NE(err.find("apply_ipv6_prefix: refused "), std::string::npos);
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
  }
}

// A stored lan_ifname and a configured identifier are checked too; the identifier is refused when
// create_ipv6_addr cannot use it.
TEST_F(Prefix, HostileStoredSettingsAreRefused) {
  struct Case {
    Store store;
    const char* diagnostic;
  } cases[] = {
      {{{"lan_ifname", "br0;reboot"}}, "apply_ipv6_prefix: refused lan_ifname \"br0;reboot\"\n"},
      {{{"ipv6_interfaceid_enable", "1"}, {"ipv6_interface_id", "1;reboot"}},
       "apply_ipv6_prefix: refused interface identifier \"1;reboot\"\n"},
  };
  for (const Case& c : cases) {
    fake.nvram = with(kBase, c.store);
    fake.journal.clear();
    EXPECT_EQ(Apply("autoconfig", "eth0", nullptr, nullptr, "2001:db8:1::", "64"), -1);
    EXPECT_EQ(fake.text(), "");
    EXPECT_EQ(err, c.diagnostic);
  }
  // A hostile gateway loses only its route.
  fake.nvram = with(kBase, {{"ipv6_proto", "fixed"}, {"ipv6_wan_gateway", "2001:db8::1 dev lo; reboot"}});
  fake.journal.clear();
  // The rest of the fixed set-up still runs and the call returns 0.
  EXPECT_EQ(Apply("fixed", "eth0", "2001:db8::2", "64", "2001:db8:5::1", "64"), 0);
  EXPECT_EQ(ipv6_journal(fake).find("route -A inet6 add"), std::string::npos);
  EXPECT_EQ(err.substr(0, err.find('\n') + 1),
            "apply_ipv6_prefix: refused ipv6_wan_gateway \"2001:db8::1 dev lo; reboot\"\n");
}

// For the same /56, 2001:db8:1:2::1 and :3::1 both reduce to 2001:db8:1::/56, so nothing changed.
// A length of 128 passes valid_prefix_length, but ipv6_prefix_of prints its message and fails, so
// the obsolete keys are cleared. A recorded length of "64\n}" fails the length check with no
// message, and the last two cases record empty new keys.
TEST(LanPrefixTracking, ReportsAChangeOnlyForAnotherPrefix) {
  struct Case {
    const char* name;
    const char* old_addr;
    const char* old_len;
    const char* addr;
    const char* len;
    int changed;
    const char* message;
    // What is recorded as the new prefix when not |addr| and |len|.
    const char* recorded_addr = nullptr;
    const char* recorded_len = nullptr;
  } cases[] = {
      {"nothing recorded", "", "", "2001:db8:1:2::1", "64", 0, ""},
      {"same /64, other identifier", "2001:db8:1:2::1", "64", "2001:db8:1:2::99", "64", 0, ""},
      {"another /64", "2001:db8:1:2::1", "64", "2001:db8:1:3::1", "64", 1, ""},
      {"same /56", "2001:db8:1:2::1", "56", "2001:db8:1:3::1", "56", 0, ""},
      {"another length", "2001:db8:1::1", "56", "2001:db8:1::1", "64", 1, ""},
      {"unusable length", "2001:db8:1:2::1", "128", "2001:db8:1:3::1", "64", 0, "Invalid prefix length (128)!\n"},
      {"a recorded length that would add a line", "2001:db8:1:2::1", "64\n}", "2001:db8:1:3::1", "64", 0, ""},
      // The address comes from the store on a renewal: one that is no address
      // or length is not carried on to the next run.
      {"an address that is no address", "2001:db8:1:2::1", "64", "2001:db8:1:3::1\ninterface eth9", "64", 0, "", "",
       ""},
      {"a length that is no length", "2001:db8:1:2::1", "64", "2001:db8:1:3::1", "64;", 0, "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    // Each case gets a fresh store holding only the recorded prefix; every other key read is
    // absent.
    fake.nvram = {{"radvd_lan_new_ipaddr", c.old_addr}, {"radvd_lan_new_ipaddr_length", c.old_len}};
    int r = -1;
    std::string out = capture_stdout([&] { r = track_lan_prefix_change(c.addr, c.len); });
    EXPECT_EQ(r, c.changed);
    EXPECT_EQ(out, c.message);
    // The obsolete keys take the old recorded pair only on a change and are empty otherwise.
    EXPECT_EQ(fake.nvram["radvd_lan_obsolete_ipaddr"], c.changed ? c.old_addr : "");
    EXPECT_EQ(fake.nvram["radvd_lan_obsolete_ipaddr_length"], c.changed ? c.old_len : "");
    EXPECT_EQ(fake.nvram["radvd_lan_new_ipaddr"], c.recorded_addr ? c.recorded_addr : c.addr);
    EXPECT_EQ(fake.nvram["radvd_lan_new_ipaddr_length"], c.recorded_len ? c.recorded_len : c.len);
  }
}

// Each mode deletes the _old addresses it owns and clears some current keys; fixed deletes both
// but clears no current key.
TEST(OldAddressRemoval, EachModeDeletesAndClearsItsOwn) {
  const Store applied = {{"lan_ifname", "br0"},          {"ipv6_wan_ipaddr_old", "2001:db8::10"},
                         {"ipv6_wan_length_old", "128"}, {"ipv6_lan_ipaddr_old", "2001:db8:1::1"},
                         {"ipv6_lan_length_old", "64"},  {"ipv6_wan_ipaddr", "2001:db8::10"},
                         {"ipv6_wan_length", "128"},     {"ipv6_lan_ipaddr", "2001:db8:1::1"},
                         {"ipv6_lan_length", "64"},      {"ipv6_sip_servers", "s"},
                         {"ipv6_ntp_servers", "n"}};
  const std::string wan_del = "shell ifconfig eth0 del 2001:db8::10/128\n";
  const std::string lan_del = "shell ifconfig br0 del 2001:db8:1::1/64\n";
  const std::string route = "shell route -A inet6 del ::/0\n";
  struct Case {
    const char* mode;
    bool wan, lan;
    std::vector<const char*> cleared;
  } cases[] = {
      {"dhcp",
       true,
       true,
       {"ipv6_lan_ipaddr", "ipv6_lan_length", "ipv6_sip_servers", "ipv6_ntp_servers", "ipv6_wan_ipaddr",
        "ipv6_wan_length"}},
      {"autoconfig", false, true, {"ipv6_lan_ipaddr", "ipv6_lan_length", "ipv6_sip_servers", "ipv6_ntp_servers"}},
      {"autoconfig_wan", true, false, {"ipv6_wan_ipaddr", "ipv6_wan_length"}},
      {"fixed", true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    FakePlatform fake;
    fake.nvram = applied;
    EXPECT_EQ(remove_old_ipv6_addrs(c.mode, "eth0"), 0);
    std::string j = fake.text();
    std::string cmds;
    for (const std::string& l : fake.lines("shell")) cmds += l + "\n";
    // Only shell lines are compared, and the default-route delete comes last whatever the mode.
    EXPECT_EQ(cmds, (c.wan ? wan_del : "") + (c.lan ? lan_del : "") + route);
    // autoconfig leaves the WAN _old pair in place, and autoconfig_wan leaves the LAN pair.
    EXPECT_EQ(fake.nvram["ipv6_wan_ipaddr_old"], c.wan ? "" : "2001:db8::10");
    EXPECT_EQ(fake.nvram["ipv6_lan_ipaddr_old"], c.lan ? "" : "2001:db8:1::1");
    Store expected = applied;
    if (c.wan) expected["ipv6_wan_ipaddr_old"] = expected["ipv6_wan_length_old"] = "";
    if (c.lan) expected["ipv6_lan_ipaddr_old"] = expected["ipv6_lan_length_old"] = "";
    for (const char* k : c.cleared) expected[k] = "";
    // The whole store is compared, so no key beyond those listed may change.
    EXPECT_EQ(fake.nvram, expected);
  }
}

TEST(OldAddressRemoval, HostileRecordedValuesLoseTheirCommandOnly) {
  FakePlatform fake;
  fake.nvram = {{"lan_ifname", "br0"},
                {"ipv6_wan_ipaddr_old", "2001:db8::10;reboot"},
                {"ipv6_wan_length_old", "128"},
                {"ipv6_lan_ipaddr_old", "2001:db8:1::1"},
                {"ipv6_lan_length_old", "64 $(reboot)"}};
  // Refused values lose only their ifconfig del. Both _old pairs are still cleared, so the bad
  // values are not tried again.
  std::string err = capture_stderr([&] { remove_old_ipv6_addrs("dhcp", "eth0"); });
  EXPECT_EQ(err,
            "remove_old_ipv6_addrs: refused ipv6_wan_ipaddr_old \"2001:db8::10;reboot\"\n"
            "remove_old_ipv6_addrs: refused ipv6_lan_length_old \"64 $(reboot)\"\n");
  EXPECT_EQ(fake.lines("shell"), std::vector<std::string>{"shell route -A inet6 del ::/0"});
  EXPECT_EQ(fake.nvram["ipv6_wan_ipaddr_old"], "");
  EXPECT_EQ(fake.nvram["ipv6_lan_length_old"], "");
}

TEST(LanLinkLocalRefresh, FollowsTheInterfaceIdentifier) {
  // Lines in /proc/net/if_inet6's layout: the address as 32 hex digits, then the index, the prefix
  // length in hex (40 is 64), the scope, the flags and the name.
  const std::string mac_line = "fe80000000000000001122fffe334455 05 40 20 80      br0\n";
  const std::string other_line = "fe800000000000000000000000000001 05 40 20 80      br0\n";
  struct Case {
    const char* name;
    std::string table;
    Store store;
    const char* commands;
  } cases[] = {
      {"already the MAC's", mac_line, {}, ""},
      {"another one",
       other_line,
       {},
       "shell ifconfig br0 del fe80::1/64\nshell ifconfig br0 add fe80::11:22ff:fe33:4455/64\n"},
      {"the configured identifier",
       mac_line,
       {{"ipv6_interfaceid_enable", "1"}, {"ipv6_interface_id", "0:0:0:1"}},
       "shell ifconfig br0 del fe80::11:22ff:fe33:4455/64\nshell ifconfig br0 add fe80::1/64\n"},
      {"fixed keeps the MAC's",
       mac_line,
       {{"ipv6_interfaceid_enable", "1"}, {"ipv6_interface_id", "0:0:0:1"}, {"ipv6_proto", "fixed"}},
       ""},
      {"none yet", "", {}, "shell ifconfig br0 add fe80::11:22ff:fe33:4455/64\n"},
  };
  // fixed derives the identifier from the MAC only, so the configured one is ignored; with no
  // link-local address there is only an add.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    fake.nvram = with({{"lan_ifname", "br0"}, {"lan_hwaddr", "02:11:22:33:44:55"}}, c.store);
    // The fake serves this text as the kernel's table, so the current address is read from it.
    fake.kernel_tables["/proc/net/if_inet6"] = c.table;
    EXPECT_EQ(refresh_lan_link_local(), 0);
    EXPECT_EQ(fake.text(), c.commands);
  }
}

TEST(LanLinkLocalRefresh, HostileIdentifierLeavesTheAddress) {
  FakePlatform fake;
  fake.nvram = {{"lan_ifname", "br0"}, {"ipv6_interfaceid_enable", "1"}, {"ipv6_interface_id", "1/64; reboot"}};
  fake.kernel_tables["/proc/net/if_inet6"] = "fe800000000000000000000000000001 05 40 20 80      br0\n";
  std::string err = capture_stderr([&] { refresh_lan_link_local(); });
  // The identifier is refused before any delete, so the current fe80::1 stays.
  EXPECT_EQ(err, "refresh_lan_link_local: refused interface identifier \"1/64; reboot\"\n");
  EXPECT_EQ(fake.text(), "");
}

TEST(PrefixLength, DecimalUpTo128) {
  // Leading zeros pass, as in 056, since only digits and at most three characters are checked
  // before the value.
  for (const char* ok : {"0", "64", "128", "056"}) EXPECT_TRUE(valid_prefix_length(ok)) << ok;
  // Signs, spaces, hex and 1000 fail the digit or length test, the empty string fails as empty,
  // and 129 fails the range.
  for (const char* bad : {"", "129", "1000", "-1", "+64", "64 ", " 64", "6a", "0x40"}) {
    EXPECT_FALSE(valid_prefix_length(bad)) << bad;
  }
  EXPECT_FALSE(valid_prefix_length(nullptr));
}

}  // namespace
