/*
 * Checks the radvd side of the LAN setup by running the real writers against a faked settings
 * store and comparing /tmp/radvd.conf byte for byte with expected text. Most expected files start
 * from kFixedFile and add or remove pieces, so each case shows exactly which line or block a
 * setting changes. The Radvd fixture removes leftovers before and after each test and captures the
 * file, stdout, stderr and the fake's command journal, in that order, on each Start. Refusals are
 * checked on stderr, the prefix-length message on stdout, and each started command as a "shell
 * ..." line of fake.text().
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/lan/lan.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"

namespace {

using Store = std::map<std::string, std::string>;

// The same path the writers use, so tests can read, block or remove the generated file.
constexpr char kConf[] = "/tmp/radvd.conf";

// A router with a fixed LAN prefix and the factory's advertisement settings.
const Store kFixed = {
    {"ipv6_proto", "fixed"},
    {"lan_ifname", "br0"},
    {"wan_ifname", "eth0"},
    {"wan_proto", "dhcp"},
    {"RA_AdvCurHopLimit", "64"},
    {"RA_MinRtrAdvInterval", "198"},
    {"RA_MaxRtrAdvInterval", "600"},
    {"RA_AdvManagedFlag", "off"},
    {"RA_AdvOtherConfigFlag", "off"},
    {"RA_AdvDefaultLifetime", "1800"},
    {"RA_AdvReachableTime", "0"},
    {"RA_AdvRetransTimer", "0"},
    {"RA_AdvDefaultPreference", "medium"},
    {"RA_AdvOnLink", "on"},
    {"RA_AdvAutonomous", "on"},
    {"RA_AdvValidLifetime", "86400"},
    {"RA_AdvPreferredLifetime", "14400"},
    {"RA_AdvValidLifetime_from_IAPD", "7200"},
    {"RA_AdvPreferredLifetime_from_IAPD", "3600"},
    {"RA_use_dynamic_lifetime", "0"},
    {"ipv6rd_wan_mtu", "1480"},
    {"ipv6_6to4_sla_id", "10"},
    {"ipv6_lan_ipaddr", "fd00:1:2:3:a:b:c:d"},
    {"ipv6_lan_length", "64"},
    {"lan_ipv6_link_local_addr", "fe80::211:22ff:fe33:4455"},
    {"lan_ipv6_link_local_addr1", "fe80::1"},
};

// Returns a copy of |s| with each key of |changes| set, overriding or adding; kFixed itself is
// never modified.
Store with(Store s, const Store& changes) {
  for (const auto& kv : changes) s[kv.first] = kv.second;
  return s;
}

// The interface lines for kFixed in the writer's order; AdvDefaultPreference is always "low" here,
// even though the store holds "medium".
const char kHead[] =
    "interface br0 {\n"
    " AdvSendAdvert on;\n"
    " AdvCurHopLimit 64;\n"
    " MinRtrAdvInterval 198;\n"
    " MaxRtrAdvInterval 600;\n"
    " AdvManagedFlag off;\n"
    " AdvOtherConfigFlag off;\n"
    " AdvDefaultLifetime 1800;\n"
    " AdvReachableTime 0;\n"
    " AdvRetransTimer 0;\n"
    " AdvDefaultPreference low;\n"
    " AdvHomeAgentFlag off;\n";

// Only fits stores where RA_AdvOnLink and RA_AdvAutonomous are both "on", as in kFixed.
std::string prefix_block(const std::string& prefix, const char* valid, const char* preferred) {
  return " prefix " + prefix + " {\n  AdvOnLink on;\n  AdvAutonomous on;\n  AdvValidLifetime " + valid +
         ";\n  AdvPreferredLifetime " + preferred + ";\n };\n";
}

// The lifetime 1200 is twice kFixed's RA_MaxRtrAdvInterval of 600.
std::string rdnss(const std::string& addr) {
  return " RDNSS " + addr + " {\n  AdvRDNSSPreference 0;\n  AdvRDNSSLifetime 1200;\n };\n";
}

// The prefix is the address cut to 64 bits, giving fd00:1:2:3::/64. The DNS server is the full LAN
// address because "fixed" is not a WAN DNS type.
const std::string kFixedFile =
    kHead + prefix_block("fd00:1:2:3::/64", "86400", "14400") + rdnss("fd00:1:2:3:a:b:c:d") + "};\n\n";

// Without the line |line| (once).
std::string without(std::string text, const std::string& line) {
  std::size_t at = text.find(line);
  if (at != std::string::npos) text.erase(at, line.size());
  return text;
}

// Like without, only the first match is changed.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class Radvd : public testing::Test {
 protected:
  // The failed-create test leaves a directory at the path, so both setup and teardown must clear
  // it.
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  // The inner file goes first because rmdir fails on a non-empty directory; the final unlink
  // handles the usual case of a plain file.
  static void Clean() {
    std::string inner = std::string(kConf) + "/x";
    unlink(inner.c_str());
    rmdir(kConf);
    unlink(kConf);
  }
  // start_radvd on |store|: its result; the file, the diagnostics and the
  // journal are kept.
  int Start(const Store& store) {
    // Replacing the whole store means no key from an earlier call carries over.
    fake.nvram = store;
    fake.journal.clear();
    int r = 0;
    // stderr is captured outside stdout, so refusals and perror land in err and the prefix-length
    // printf lands in out.
    err = capture_stderr([&] { out = capture_stdout([&] { r = start_radvd(); }); });
    file = read_file(kConf);
    return r;
  }
  FakePlatform fake;
  std::string file, out, err;
};

// Worked masks: for length 60, byte 7 is 0x3f and the mask 0xff<<4 keeps 0xf0, giving 0x30. For
// 47, byte 5 is 0xab and the mask 0xfe gives 0xaa. For 0, the mask 0xff<<8 narrows to 0 and clears
// everything.
TEST(Ipv6PrefixOf, KeepsTheBitsOfTheLengthOnly) {
  struct Case {
    const char* addr;
    int len;
    int result;
    const char* prefix;
    const char* message;
  } cases[] = {
      {"fd00:1:2:3:a:b:c:d", 64, 0, "fd00:1:2:3::/64", ""},
      {"fd00:1:2:3f::1", 60, 0, "fd00:1:2:30::/60", ""},  // top 4 bits of the eighth byte
      {"2001:db8:ffff:ffff:ffff:ffff:ffff:ffff", 127, 0, "2001:db8:ffff:ffff:ffff:ffff:ffff:fffe/127", ""},
      {"2001:db8::1", 0, 0, "::/0", ""},
      {"2001:db8:aaaa::", 47, 0, "2001:db8:aaaa::/47", ""},
      {"2001:db8:aaab::", 47, 0, "2001:db8:aaaa::/47", ""},
      {"fd00::1", 128, -1, "", "Invalid prefix length (128)!\n"},
      {"fd00::1", -8, -1, "", "Invalid prefix length (-8)!\n"},
      {"fd00::1", -1, -1, "", "Invalid prefix length (-1)!\n"},
      {"not an address", 64, -1, "", ""},
      {"", 64, -1, "", ""},
  };
  // A length of -1 needs its own case: -1/8 is 0 in C++, so only the explicit len<0 test rejects
  // it. A bad address fails silently, after the length check.
  for (const Case& c : cases) {
    std::string prefix;
    int r = 0;
    std::string out = capture_stdout([&] { r = ipv6_prefix_of(c.addr, c.len, &prefix); });
    EXPECT_EQ(r, c.result) << c.addr << "/" << c.len;
    EXPECT_EQ(prefix, c.prefix) << c.addr << "/" << c.len;
    EXPECT_EQ(out, c.message) << c.addr << "/" << c.len;
  }
}

// Only a stored "0" deselects the alternate address; an empty selector still uses it, as the
// autoconfig case shows.
TEST(LanDnsAddress, WanTypesTakeTheAlternateUnlessDeselected) {
  struct Case {
    const char* proto;
    const char* proto_auto;
    const char* dns_sel;
    const char* lan_ipaddr;
    int addr1;
    const char* dns;
  } cases[] = {
      {"dhcp", "", "1", "fd00::1", 1, "fe80::1"},
      {"autoconfig", "", "", "fd00::1", 1, "fe80::1"},
      {"pppoe", "", "1", "fd00::1", 1, "fe80::1"},
      {"6rd", "", "1", "fd00::1", 1, "fe80::1"},
      {"6to4", "", "1", "fd00::1", 1, "fe80::1"},
      {"auto", "dhcp", "1", "fd00::1", 1, "fe80::1"},
      {"auto", "6to4", "1", "fd00::1", 1, "fe80::1"},
      {"auto", "pppoe", "1", "fd00::1", 0, "fd00::1"},  // PPPoE found by detection is not a WAN DNS type
      {"fixed", "", "1", "fd00::1", 0, "fd00::1"},
      {"dhcp", "", "0", "fd00::1", 0, "fd00::1"},
      {"dhcp", "", "0", "", 0, "fe80::211:22ff:fe33:4455"},  // the link-local fallback
      {"fixed", "", "1", "", 0, "fe80::211:22ff:fe33:4455"},
  };
  // A fresh fake per case keeps each case's store separate.
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.nvram = {{"ipv6_proto", c.proto},
                  {"ipv6_proto_auto", c.proto_auto},
                  {"ipv6rd_wan_dns_sel", c.dns_sel},
                  {"ipv6_lan_ipaddr", c.lan_ipaddr},
                  {"lan_ipv6_link_local_addr", "fe80::211:22ff:fe33:4455"},
                  {"lan_ipv6_link_local_addr1", "fe80::1"}};
    std::string label = std::string(c.proto) + "/" + c.proto_auto + " sel " + c.dns_sel;
    EXPECT_EQ(use_lan_dns_addr1(), c.addr1) << label;
    EXPECT_EQ(lan_ipv6_dns_addr(), c.dns) << label;
  }
}

// The forwarding writer overwrites the first byte without truncating, so "0\n" becomes "1\n".
TEST_F(Radvd, FixedPrefixFileForwardingAndStart) {
  write_file("/proc/sys/net/ipv6/conf/all/forwarding", "0\n");
  EXPECT_EQ(Start(kFixed), 0);
  EXPECT_EQ(file, kFixedFile);
  EXPECT_EQ(fake.text(), "shell radvd -d 1 -C /tmp/radvd.conf &\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_file("/proc/sys/net/ipv6/conf/all/forwarding"), "1\n");
}

// kFixed has no ipv6rd_wan_dns_sel, so WAN DNS types take lan_ipv6_link_local_addr1 unless a case
// sets the selector to "0". -D appears only for dynamic lifetimes on a type other than fixed, 6to4
// or 6rd. The subnet id prints in hex, so 10 becomes "a" and 255 becomes "ff".
TEST_F(Radvd, EachBranchOfTheFile) {
  struct Case {
    const char* name;
    Store changes;
    std::string file;
    const char* command;
  } cases[] = {
      {"6to4 over DHCP: the subnet id in hex, the WAN interface as the base",
       {{"ipv6_proto", "6to4"}, {"ipv6rd_wan_dns_sel", "0"}},
       kHead + std::string(" prefix 0:0:0:a::/64 {\n  AdvOnLink on;\n  AdvAutonomous on;\n  AdvRouterAddr off;\n"
                           "  Base6to4Interface eth0;\n  AdvValidLifetime 86400;\n  AdvPreferredLifetime 14400;\n"
                           " };\n") +
           rdnss("fd00:1:2:3:a:b:c:d") + "};\n\n",
       "shell radvd -d 1 -C /tmp/radvd.conf &"},
      {"6to4 found by detection over PPPoE: ppp0 as the base, the alternate DNS, no -D",
       {{"ipv6_proto", "auto"}, {"ipv6_proto_auto", "6to4"}, {"wan_proto", "pppoe"}, {"ipv6_6to4_sla_id", "255"},
        {"RA_use_dynamic_lifetime", "1"}},
       kHead + std::string(" prefix 0:0:0:ff::/64 {\n  AdvOnLink on;\n  AdvAutonomous on;\n  AdvRouterAddr off;\n"
                           "  Base6to4Interface ppp0;\n  AdvValidLifetime 86400;\n  AdvPreferredLifetime 14400;\n"
                           " };\n") +
           rdnss("fe80::1") + "};\n\n",
       "shell radvd -d 1 -C /tmp/radvd.conf &"},
      {"6rd: the link MTU, the static lifetimes even with dynamic ones asked for",
       {{"ipv6_proto", "6rd"}, {"RA_use_dynamic_lifetime", "1"}, {"ipv6rd_wan_dns_sel", "0"}},
       std::string(kHead) + " AdvLinkMTU 1480;\n" + prefix_block("fd00:1:2:3::/64", "86400", "14400") +
           rdnss("fd00:1:2:3:a:b:c:d") + "};\n\n",
       "shell radvd -d 1 -C /tmp/radvd.conf &"},
      {"DHCPv6 with dynamic lifetimes: the delegated lifetimes and -D",
       {{"ipv6_proto", "dhcp"}, {"RA_use_dynamic_lifetime", "1"}},
       kHead + prefix_block("fd00:1:2:3::/64", "7200", "3600") + rdnss("fe80::1") + "};\n\n",
       "shell radvd -d 1 -D -C /tmp/radvd.conf &"},
      {"fixed with dynamic lifetimes asked for: static lifetimes, no -D",
       {{"RA_use_dynamic_lifetime", "1"}},
       kFixedFile,
       "shell radvd -d 1 -C /tmp/radvd.conf &"},
      {"managed flag on: no current prefix",
       {{"RA_AdvManagedFlag", "on"}},
       replaced(kHead, " AdvManagedFlag off;\n", " AdvManagedFlag on;\n") + rdnss("fd00:1:2:3:a:b:c:d") + "};\n\n",
       "shell radvd -d 1 -C /tmp/radvd.conf &"},
      {"a changed prefix: the old one with zero lifetimes after the new one",
       {{"ipv6_lan_ipaddr", "fd00:1:2:4::1"},
        {"radvd_lan_obsolete_ipaddr", "fd00:1:2:3::1"},
        {"radvd_lan_obsolete_ipaddr_length", "64"}},
       kHead + prefix_block("fd00:1:2:4::/64", "86400", "14400") +
           " prefix fd00:1:2:3::/64 {\n  AdvOnLink on;\n  AdvAutonomous off;\n  AdvValidLifetime 0;\n"
           "  AdvPreferredLifetime 0;\n };\n" +
           rdnss("fd00:1:2:4::1") + "};\n\n",
       "shell radvd -d 1 -C /tmp/radvd.conf &"},
      {"no LAN address: no prefix, the link-local address as DNS server",
       {{"ipv6_lan_ipaddr", ""}},
       kHead + rdnss("fe80::211:22ff:fe33:4455") + "};\n\n",
       "shell radvd -d 1 -C /tmp/radvd.conf &"},
      {"a prefix length of 128: no prefix block",
       {{"ipv6_lan_length", "128"}},
       kHead + rdnss("fd00:1:2:3:a:b:c:d") + "};\n\n",
       "shell radvd -d 1 -C /tmp/radvd.conf &"},
      {"no LAN interface: an empty file, radvd all the same",
       {{"lan_ifname", ""}},
       "",
       "shell radvd -d 1 -C /tmp/radvd.conf &"},
  };
  // Start reloads the whole store each time, so every case starts from kFixed plus its own
  // changes.
  for (const Case& c : cases) {
    EXPECT_EQ(Start(with(kFixed, c.changes)), 0) << c.name;
    EXPECT_EQ(file, c.file) << c.name;
    EXPECT_EQ(fake.text(), std::string(c.command) + "\n") << c.name;
  }
  // A length of 128 passes the three-digit check but fails in ipv6_prefix_of, whose message goes
  // to stdout.
  Start(with(kFixed, {{"ipv6_lan_length", "128"}}));
  EXPECT_EQ(out, "Invalid prefix length (128)!\n");
  // The RDNSS lifetime follows the stored interval: 2 * 30 = 60.
  Start(with(kFixed, {{"RA_MaxRtrAdvInterval", "30"}}));
  EXPECT_NE(file.find("  AdvRDNSSLifetime 60;\n"), std::string::npos);
}

TEST_F(Radvd, TypesWithoutAdvertisementsWriteAndStartNothing) {
  for (const Store& changes : std::vector<Store>{{{"ipv6_proto", "disable"}},
                                                 {{"ipv6_proto", "passthrough"}},
                                                 {{"ipv6_proto", "auto"}, {"ipv6_proto_auto", "passthrough"}}}) {
    // Clean is needed before each case, so that access sees whether this run created a file.
    Clean();
    EXPECT_EQ(Start(with(kFixed, changes)), 0);
    EXPECT_EQ(access(kConf, F_OK), -1) << changes.begin()->second;
    EXPECT_EQ(fake.text(), "");
  }
}

// Stored values that would add a line or a word are refused, one line each,
// and leave out only their own line or block.
TEST_F(Radvd, HostileStoredValuesNeverAddALine) {
  const std::string prefix = prefix_block("fd00:1:2:3::/64", "86400", "14400");
  struct Case {
    Store changes;
    std::vector<std::string> left_out;
    std::vector<std::string> refused;
  } cases[] = {
      {{{"RA_AdvCurHopLimit", "64;\n AdvSendAdvert off"}}, {" AdvCurHopLimit 64;\n"}, {"RA_AdvCurHopLimit"}},
      {{{"RA_MinRtrAdvInterval", "198; };\ninterface eth0 {"}}, {" MinRtrAdvInterval 198;\n"},
       {"RA_MinRtrAdvInterval"}},
      {{{"RA_AdvOnLink", "on; AdvAutonomous off"}}, {"  AdvOnLink on;\n"}, {"RA_AdvOnLink"}},
      {{{"RA_AdvValidLifetime", "infinity\r"}}, {"  AdvValidLifetime 86400;\n"}, {"RA_AdvValidLifetime"}},
      {{{"ipv6_lan_length", "64\n};\ninterface eth1 {"}}, {prefix}, {"ipv6_lan_length"}},
      {{{"ipv6_lan_length", "abc"}}, {prefix}, {"ipv6_lan_length"}},
      {{{"ipv6_lan_length", "-8"}}, {prefix}, {"ipv6_lan_length"}},
      // The LAN address is also the DNS address of a fixed prefix.
      {{{"ipv6_lan_ipaddr", "fd00::1\n prefix ::/0 {"}}, {prefix, rdnss("fd00:1:2:3:a:b:c:d")},
       {"ipv6_lan_ipaddr", "DNS address"}},
      {{{"ipv6_proto", "dhcp"}, {"lan_ipv6_link_local_addr1", "fe80::1 {\n};\nRDNSS ::"}},
       {rdnss("fd00:1:2:3:a:b:c:d")},
       {"DNS address"}},
      {{{"ipv6_lan_ipaddr", ""}, {"lan_ipv6_link_local_addr", "$(reboot)"}},
       {prefix, rdnss("fd00:1:2:3:a:b:c:d")},
       {"DNS address"}},
      // No DNS address at all: radvd rejects an RDNSS block without one.
      {{{"ipv6_lan_ipaddr", ""}, {"lan_ipv6_link_local_addr", ""}},
       {prefix, rdnss("fd00:1:2:3:a:b:c:d")},
       {"DNS address"}},
      {{{"radvd_lan_obsolete_ipaddr", "fd00:9::\n"}, {"radvd_lan_obsolete_ipaddr_length", "64"}},
       {},
       {"radvd_lan_obsolete_ipaddr"}},
      {{{"radvd_lan_obsolete_ipaddr", "fd00:9::"}, {"radvd_lan_obsolete_ipaddr_length", "64 {"}},
       {},
       {"radvd_lan_obsolete_ipaddr_length"}},
      {{{"lan_ifname", "br0 {\n};\ninterface eth0"}}, {kFixedFile}, {"lan_ifname"}},
  };
  for (const Case& c : cases) {
    // Labels use the first key in map order, which may not be the only changed key.
    std::string label = c.changes.begin()->first + "=" + c.changes.begin()->second;
    EXPECT_EQ(Start(with(kFixed, c.changes)), 0) << label;
    std::string expected = kFixedFile;
    // Each left-out piece is removed from kFixedFile once. An empty list means the file is
    // unchanged, because kFixedFile has no obsolete-prefix block to lose.
    for (const std::string& l : c.left_out) expected = without(expected, l);
    EXPECT_EQ(file, expected) << label;
    std::string want;
    // Refusal names are joined with no separator, matching how got is built from stderr.
    for (const std::string& what : c.refused) want += "start_radvd: refused " + what;
    std::string got;
    // Keeps each stderr line only up to the quoted value, so the check compares keys and order but
    // not how values are escaped. When no newline is left, nl is npos, substr takes the rest, and
    // at moves to the end.
    for (std::size_t at = 0; at < err.size();) {
      std::size_t nl = err.find('\n', at);
      std::string line = err.substr(at, nl - at);
      got += line.substr(0, line.find(" \""));
      at = nl == std::string::npos ? err.size() : nl + 1;
    }
    EXPECT_EQ(got, want) << label << "\n" << err;
    EXPECT_EQ(fake.text(), "shell radvd -d 1 -C /tmp/radvd.conf &\n") << label;
  }
}

// The subnet id must be 1 to 5 digits and at most 0xffff. Both a non-digit value and 65536 lose
// the whole prefix block, but a bad base interface drops only its own line.
TEST_F(Radvd, HostileSixToFourValues) {
  const Store six_to_four = with(kFixed, {{"ipv6_proto", "6to4"}, {"ipv6rd_wan_dns_sel", "0"}});
  Start(with(six_to_four, {{"ipv6_6to4_sla_id", "1::/0 {\n"}}));
  EXPECT_EQ(file, kHead + rdnss("fd00:1:2:3:a:b:c:d") + "};\n\n");
  EXPECT_EQ(err, "start_radvd: refused ipv6_6to4_sla_id \"1::/0 {\\n\"\n");
  Start(with(six_to_four, {{"ipv6_6to4_sla_id", "65536"}}));
  EXPECT_EQ(file, kHead + rdnss("fd00:1:2:3:a:b:c:d") + "};\n\n");
  Start(with(six_to_four, {{"wan_ifname", "eth0;\n};"}}));
  EXPECT_EQ(file.find("Base6to4Interface"), std::string::npos);
  // The surrounding lines stay next to each other, showing that only the Base6to4Interface line is
  // missing.
  EXPECT_NE(file.find("  AdvRouterAddr off;\n  AdvValidLifetime 86400;\n"), std::string::npos);
  EXPECT_EQ(err, "start_radvd: refused wan_ifname \"eth0;\\n};\"\n");
}

TEST_F(Radvd, FileThatCannotBeCreated) {
  // A directory at the path makes fopen with "w" fail, so create_conf returns the errno, EISDIR.
  mkdir(kConf, 0755);
  std::fclose(std::fopen((std::string(kConf) + "/x").c_str(), "w"));
  EXPECT_EQ(Start(kFixed), EISDIR);
  EXPECT_EQ(err, "/tmp/radvd.conf: Is a directory\n");
  EXPECT_EQ(fake.text(), "");
  fake.journal.clear();
  // Test mode fails the same way before writing or starting anything.
  err = capture_stderr([&] { EXPECT_EQ(start_radvd_test_mode(), EISDIR); });
  EXPECT_EQ(fake.text(), "");
}

// Both blocks come from kFixed, with the stored "medium" preference and a fixed MTU of 1500. The
// LAN block ends with "};\n" and the WAN block with "};\n\n", following kTestBlocks.
const char kTestModeFile[] =
    "interface br0 {\n"
    " AdvSendAdvert on;\n"
    " AdvCurHopLimit 64;\n"
    " MinRtrAdvInterval 198;\n"
    " MaxRtrAdvInterval 600;\n"
    " AdvManagedFlag off;\n"
    " AdvOtherConfigFlag off;\n"
    " AdvDefaultLifetime 1800;\n"
    " AdvReachableTime 0;\n"
    " AdvRetransTimer 0;\n"
    " AdvDefaultPreference medium;\n"
    " AdvHomeAgentFlag off;\n"
    " AdvLinkMTU 1500;\n"
    " prefix 3ffe:501:ffff:100::/64 {\n"
    "  AdvOnLink on;\n"
    "  AdvAutonomous on;\n"
    "  AdvValidLifetime 86400;\n"
    "  AdvPreferredLifetime 14400;\n"
    " };\n"
    "};\n"
    "interface eth0 {\n"
    " AdvSendAdvert on;\n"
    " AdvCurHopLimit 64;\n"
    " MinRtrAdvInterval 198;\n"
    " MaxRtrAdvInterval 600;\n"
    " AdvManagedFlag off;\n"
    " AdvOtherConfigFlag off;\n"
    " AdvDefaultLifetime 1800;\n"
    " AdvReachableTime 0;\n"
    " AdvRetransTimer 0;\n"
    " AdvDefaultPreference medium;\n"
    " AdvHomeAgentFlag off;\n"
    " AdvLinkMTU 1500;\n"
    " prefix 3ffe:501:ffff:101::/64 {\n"
    "  AdvOnLink on;\n"
    "  AdvAutonomous on;\n"
    "  AdvValidLifetime 86400;\n"
    "  AdvPreferredLifetime 14400;\n"
    " };\n"
    "};\n\n";

// Test mode never reads ipv6_proto, so "disable" still writes both blocks and starts radvd.
TEST_F(Radvd, TestModeFileIgnoresTheIpv6Type) {
  fake.nvram = with(kFixed, {{"ipv6_proto", "disable"}});
  EXPECT_EQ(start_radvd_test_mode(), 0);
  EXPECT_EQ(read_file(kConf), kTestModeFile);
  EXPECT_EQ(fake.text(), "shell radvd -d 1 -C /tmp/radvd.conf &\n");
  // A WAN name that would open a block of its own leaves out the WAN block.
  fake.nvram["wan_ifname"] = "eth0 {\n};\ninterface x";
  // The file is reopened with "w", which truncates the earlier output.
  std::string err = capture_stderr([&] { start_radvd_test_mode(); });
  // The expected text is the characters of kTestModeFile before "interface eth0", which is the LAN
  // block alone.
  std::string lan_block(kTestModeFile, std::string(kTestModeFile).find("interface eth0"));
  EXPECT_EQ(read_file(kConf), lan_block);
  EXPECT_EQ(err, "start_radvd_test_mode: refused wan_ifname \"eth0 {\\n};\\ninterface x\"\n");
}

TEST(RadvdStop, KillsByName) {
  FakePlatform fake;
  EXPECT_EQ(stop_radvd(), 0);
  EXPECT_EQ(fake.text(), "shell killall radvd\n");
}

// Debian's radvd in its configuration test mode (-c) on the files of the main
// set-ups and of the conformance test.
TEST_F(Radvd, StockDaemonAcceptsTheFiles) {
  const char* radvd = nullptr;
  // If several paths are executable, the last one found is used.
  for (const char* p : {"/usr/sbin/radvd", "/sbin/radvd", "/usr/local/sbin/radvd"}) {
    if (access(p, X_OK) == 0) radvd = p;
  }
  if (!radvd) GTEST_SKIP() << "radvd is not installed (Debian package radvd; tools/run-tests installs it)";
  struct Case {
    const char* name;
    Store changes;
  } cases[] = {
      {"fixed", {}},
      {"6to4", {{"ipv6_proto", "6to4"}}},
      {"6rd", {{"ipv6_proto", "6rd"}}},
      {"dhcp, dynamic lifetimes", {{"ipv6_proto", "dhcp"}, {"RA_use_dynamic_lifetime", "1"}}},
      {"managed", {{"RA_AdvManagedFlag", "on"}}},
      {"changed prefix",
       {{"ipv6_lan_ipaddr", "fd00:1:2:4::1"},
        {"radvd_lan_obsolete_ipaddr", "fd00:1:2:3::1"},
        {"radvd_lan_obsolete_ipaddr_length", "64"}}},
      {"no LAN address", {{"ipv6_lan_ipaddr", ""}}},
  };
  auto verdict = [&](const std::string& name) {
    // 2>&1 merges the daemon's diagnostics into the captured text, so a failure message shows both
    // the output and the file.
    std::string command = std::string(radvd) + " -c -C " + kConf + " 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) text += buf;
    int status = pclose(p);
    EXPECT_EQ(status, 0) << name << ": " << text << "\n" << read_file(kConf);
    EXPECT_NE(text.find("syntax ok"), std::string::npos) << name << ": " << text;
  };
  for (const Case& c : cases) {
    Start(with(kFixed, c.changes));
    verdict(c.name);
  }
  // Test mode uses the fake's current store, so it is reset from the last Start case first.
  fake.nvram = kFixed;
  start_radvd_test_mode();
  verdict("conformance test");
}

}  // namespace
