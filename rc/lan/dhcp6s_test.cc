/*
 * Tests start_dhcp6s and stop_dhcp6s against a fake platform: each run loads a stored key set into
 * the fake, starts the server, and compares the written /tmp/dhcp6s.conf, captured standard error
 * and the journal of platform calls with expected text. Every expected file is built from one
 * stateful reference by cutting or swapping exact substrings, so a case shows only what its keys
 * change. The tests share fixed paths under /tmp, so the fixture clears them, including any
 * blocking directory, before and after each test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/lan/lan.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"

namespace {

using Store = std::map<std::string, std::string>;

constexpr char kConf[] = "/tmp/dhcp6s.conf";
constexpr char kLeases[] = "/tmp/server6.leases";

const Store kStateful = {
    {"ipv6_proto", "fixed"},
    {"lan_ifname", "br0"},
    {"ipv6_lan_ipaddr", "fd00:1:2:3::1"},
    {"ipv6_lan_length", "64"},
    {"lan_dhcpsv6_lifetime", "86400"},
    {"lan_dhcpsv6_enable", "1"},
    {"lan_ipv6_link_local_addr", "fe80::211:22ff:fe33:4455"},
    {"lan_ipv6_link_local_addr1", "fe80::1"},
};

// Takes the base by value and overlays the changes: a key in both takes the change's value, and a
// new key is added.
Store with(Store s, const Store& changes) {
  for (const auto& kv : changes) s[kv.first] = kv.second;
  return s;
}

// The file kStateful gives: renew-time is half of the 86400 lifetime (43200), rebind-time three
// quarters (64800), and the pool spans ::1000 to ::2000 inside the LAN's /64 prefix.
const std::string kStatefulFile =
    "interface br0 {\n"
    "option dns_servers fd00:1:2:3::1 ;\n"
    "renew-time 43200 ;\n"
    "rebind-time 64800 ;\n"
    "prefer-life-time 86400 ;\n"
    "valid-life-time 86400 ;\n"
    "allow rapid-commit ;\n"
    "link LAN {\n"
    "pool {\n"
    "range fd00:1:2:3::1000 to fd00:1:2:3::2000/64;\n"
    "};\n"
    "};\n"
    "};\n\n";

// Removes only the first occurrence; text without the line comes back unchanged.
std::string without(std::string text, const std::string& line) {
  std::size_t at = text.find(line);
  if (at != std::string::npos) text.erase(at, line.size());
  return text;
}

// Swaps only the first occurrence, so chained calls each touch one place.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

class Dhcp6s : public testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  // The entry inside a blocking directory goes first so rmdir can succeed, then unlink removes a
  // plain file; every failure is ignored because a path is usually only one of these or absent.
  static void Clean() {
    for (const char* p : {kConf, kLeases}) {
      unlink((std::string(p) + "/x").c_str());
      rmdir(p);
      unlink(p);
    }
  }
  // Replacing the whole store and clearing the journal lets a loop reuse one fixture without
  // values or calls left from the previous case.
  int Start(const Store& store) {
    fake.nvram = store;
    fake.journal.clear();
    int r = 0;
    err = capture_stderr([&] { r = start_dhcp6s(); });
    file = read_file(kConf);
    return r;
  }
  FakePlatform fake;
  std::string file, err;
};

TEST_F(Dhcp6s, StatefulPoolFromThePrefix) {
  EXPECT_EQ(Start(kStateful), 0);
  EXPECT_EQ(file, kStatefulFile);
  EXPECT_EQ(fake.text(), "eval bg dhcp6s -c /tmp/dhcp6s.conf\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(access(kLeases, F_OK), 0);
}

TEST_F(Dhcp6s, EachBranchOfTheFile) {
  // With the server disabled the file keeps everything up to "allow", then sends information-only
  // and closes an empty link block.
  const std::string kStatelessTail = "allow rapid-commit ;\nsend information-only;\nlink LAN {\n};\n};\n\n";
  struct Case {
    const char* name;
    Store changes;
    std::string file;
  } cases[] = {
      {"information only: an empty link block",
       {{"lan_dhcpsv6_enable", "0"}},
       kStatefulFile.substr(0, kStatefulFile.find("allow")) + kStatelessTail},
      {"stateful without a LAN address: a pool without a range, the link-local DNS address",
       {{"ipv6_lan_ipaddr", ""}},
       replaced(without(kStatefulFile, "range fd00:1:2:3::1000 to fd00:1:2:3::2000/64;\n"), "fd00:1:2:3::1 ;",
                "fe80::211:22ff:fe33:4455 ;")},
      {"neither 0 nor 1: no information-only line and no pool",
       {{"lan_dhcpsv6_enable", "2"}},
       kStatefulFile.substr(0, kStatefulFile.find("pool")) + "};\n};\n\n"},
      {"odd lifetime: the times truncate, the life-times as stored",
       {{"lan_dhcpsv6_lifetime", "3601"}},
       replaced(replaced(replaced(replaced(kStatefulFile, "43200", "1800"), "64800", "2700"), "prefer-life-time 86400",
                         "prefer-life-time 3601"),
                "valid-life-time 86400", "valid-life-time 3601")},
      {"the largest lifetime: three times it wraps in 32 bits",
       {{"lan_dhcpsv6_lifetime", "4294967295"}},
       replaced(replaced(replaced(replaced(kStatefulFile, "43200", "2147483647"), "64800", "1073741823"),
                         "prefer-life-time 86400", "prefer-life-time 4294967295"),
                "valid-life-time 86400", "valid-life-time 4294967295")},
      {"SIP and NTP servers, the WAN's DNS address, a /56 pool",
       {{"ipv6_proto", "dhcp"},
        {"ipv6_sip_servers", "2001:db8::5060 2001:db8::5061"},
        {"ipv6_ntp_servers", "2001:db8::123"},
        {"ipv6_lan_length", "56"}},
       replaced(replaced(replaced(kStatefulFile, "option dns_servers fd00:1:2:3::1 ;\n",
                                  "option dns_servers fe80::1 ;\n"
                                  "option sip_servers 2001:db8::5060 2001:db8::5061 ;\n"
                                  "option ntp_servers 2001:db8::123 ;\n"),
                         "to fd00:1:2:3::2000/64", "to fd00:1:2::2000/56"),
                "range fd00:1:2:3::1000", "range fd00:1:2::1000")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Start(with(kStateful, c.changes)), 0) << c.name;
    EXPECT_EQ(file, c.file) << c.name;
    EXPECT_EQ(err, "") << c.name;
    EXPECT_EQ(fake.text(), "eval bg dhcp6s -c /tmp/dhcp6s.conf\n") << c.name;
  }
}

// Disabled, passthrough, and auto resolved to passthrough each return 0 yet create neither file
// and call nothing.
TEST_F(Dhcp6s, TypesWithoutAServerDoNothing) {
  for (const Store& changes : std::vector<Store>{{{"ipv6_proto", "disable"}},
                                                 {{"ipv6_proto", "passthrough"}},
                                                 {{"ipv6_proto", "auto"}, {"ipv6_proto_auto", "passthrough"}}}) {
    EXPECT_EQ(Start(with(kStateful, changes)), 0);
    EXPECT_EQ(access(kConf, F_OK), -1);
    EXPECT_EQ(access(kLeases, F_OK), -1);
    EXPECT_EQ(fake.text(), "");
  }
}

// A failing daemon start returns 1 but leaves an existing lease file's content untouched.
TEST_F(Dhcp6s, LeasesKeptDaemonFailureAndFilesThatCannotBeOpened) {
  write_file(kLeases, "lease 1\n");
  fake.on_eval = [](const std::vector<std::string>&) { return -1; };
  EXPECT_EQ(Start(kStateful), 1);
  EXPECT_EQ(read_file(kLeases), "lease 1\n");

  Clean();
  fake.on_eval = nullptr;
  mkdir(kLeases, 0755);
  write_file(std::string(kLeases) + "/x", "");
  // A blocked lease file stops the start before the configuration is written.
  EXPECT_EQ(Start(kStateful), EISDIR);
  EXPECT_EQ(err, "/tmp/server6.leases: Is a directory\n");
  EXPECT_EQ(access(kConf, F_OK), -1);
  EXPECT_EQ(fake.text(), "");

  Clean();
  mkdir(kConf, 0755);
  write_file(std::string(kConf) + "/x", "");
  EXPECT_EQ(Start(kStateful), EISDIR);
  EXPECT_EQ(err, "/tmp/dhcp6s.conf: Is a directory\n");
  EXPECT_EQ(fake.text(), "");
}

// Stored values that would add a line or a word are refused, one line each,
// and leave out only their own line.
TEST_F(Dhcp6s, HostileStoredValuesNeverAddALine) {
  const std::string range = "range fd00:1:2:3::1000 to fd00:1:2:3::2000/64;\n";
  const std::string dns = "option dns_servers fd00:1:2:3::1 ;\n";
  const std::string lifetimes = "prefer-life-time 86400 ;\nvalid-life-time 86400 ;\n";
  // left_out lists exact substrings of the reference file that must be gone; refused lists the
  // diagnostic subjects in the order they are printed.
  struct Case {
    Store changes;
    std::vector<std::string> left_out;
    std::vector<std::string> refused;
  } cases[] = {
      {{{"ipv6_proto", "dhcp"}, {"lan_ipv6_link_local_addr1", "fe80::1 ;\nsend information-only"}},
       {dns},
       {"DNS address"}},
      {{{"ipv6_sip_servers", "2001:db8::5\noption domain-name x"}}, {}, {"ipv6_sip_servers"}},
      {{{"ipv6_ntp_servers", "2001:db8::7;reboot"}}, {}, {"ipv6_ntp_servers"}},
      {{{"ipv6_ntp_servers", "2001:db8::7 ntp.example"}}, {}, {"ipv6_ntp_servers"}},
      {{{"lan_dhcpsv6_lifetime", "86400\nlink WAN {"}}, {lifetimes}, {"lan_dhcpsv6_lifetime"}},
      {{{"ipv6_lan_length", "64;\n};\npool {"}}, {range}, {"ipv6_lan_length"}},
      {{{"ipv6_lan_length", "129"}}, {range}, {"ipv6_lan_length"}},
      // The LAN address is also the DNS address of a fixed prefix.
      {{{"ipv6_lan_ipaddr", "fd00::1/64 to ::/0;\n"}}, {dns, range}, {"DNS address", "ipv6_lan_ipaddr"}},
      {{{"lan_ifname", "br0 {\n};\ninterface eth0"}}, {kStatefulFile}, {"lan_ifname"}},
  };
  for (const Case& c : cases) {
    // The map is ordered, so the label names the case's last key alphabetically.
    std::string label = c.changes.rbegin()->first + "=" + c.changes.rbegin()->second;
    EXPECT_EQ(Start(with(kStateful, c.changes)), 0) << label;
    std::string expected = kStatefulFile;
    for (const std::string& l : c.left_out) expected = without(expected, l);
    EXPECT_EQ(file, expected) << label;
    std::string want, got;
    for (const std::string& what : c.refused) want += "start_dhcp6s: refused " + what;
    // Each diagnostic line is cut at its quoted value and the prefixes are joined with nothing
    // between them, so both the set and the order of refusals must match exactly.
    for (std::size_t at = 0; at < err.size();) {
      std::size_t nl = err.find('\n', at);
      std::string line = err.substr(at, nl - at);
      got += line.substr(0, line.find(" \""));
      at = nl == std::string::npos ? err.size() : nl + 1;
    }
    EXPECT_EQ(got, want) << label << "\n" << err;
    EXPECT_EQ(fake.text(), "eval bg dhcp6s -c /tmp/dhcp6s.conf\n") << label;
  }
}

// Stopping needs no stored keys: it only kills the daemon by name through the shell.
TEST(Dhcp6sStop, KillsByName) {
  FakePlatform fake;
  EXPECT_EQ(stop_dhcp6s(), 0);
  EXPECT_EQ(fake.text(), "shell killall dhcp6s\n");
}

}  // namespace
