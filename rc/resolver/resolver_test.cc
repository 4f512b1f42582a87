/*
 * Tests the resolver module against a FakePlatform that serves the store (nvram) and the kernel
 * tables, and records each command, platform call and device request in a journal that the tests
 * compare as text. The fixture clears the resolver files and their scratch copies around each
 * test, so each test writes the files it needs with write_file and checks them with read_file. The
 * tests follow the module's path: starting and stopping the relay, choosing the servers for a
 * link, merging them in and removing them, and the physical-side list beneath PPP. They then cover
 * registering second-session servers with the NAT engine through its fixed-layout request block,
 * and finally the text readers that all of these use.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/resolver/resolver.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

constexpr char kResolv[] = "/tmp/resolv.conf";
constexpr char kSession2[] = "/tmp/resolv_session2.conf";
// The journal line that each reloading change leaves behind; tests append "\n" because the fake's
// text ends every entry with one.
constexpr char kReload[] = "eval console killall -1 dnsmasq";

// Every test starts without the resolver files.
class Resolver : public testing::Test {
 protected:
  // remove_all rather than remove, because several tests put a directory where a file belongs so
  // that opening it fails with EISDIR.
  Resolver() {
    for (const char* p : {kResolv, kSession2, "/tmp/resolv.tmp", "/tmp/resolv.ppp"}) fs::remove_all(p);
  }
  // Clearing again on exit keeps such a directory from making a later test's file fail to open.
  ~Resolver() override {
    for (const char* p : {kResolv, kSession2, "/tmp/resolv.tmp", "/tmp/resolv.ppp"}) fs::remove_all(p);
  }
  FakePlatform fake;
};

// /proc/net/route as a little-endian kernel writes it.
constexpr char kRouteHeader[] =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
// 10.0.2.0/24 on eth0, a default route on ppp0.
const std::string kSubnetOnEth0 = std::string(kRouteHeader) +
                                  "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
                                  "eth0\t0002000A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
// A default route on eth0.
const std::string kDefaultOnEth0 =
    std::string(kRouteHeader) + "eth0\t00000000\t0102000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";

// ---- The relay -------------------------------------------------------------

TEST_F(Resolver, StartEmptiesTheFileAndStartsDnsmasqOnTheLan) {
  // The old content must be gone afterwards: starting the relay truncates the file rather than
  // keeping servers from an earlier link.
  write_file(kResolv, "nameserver 1.1.1.1\n");
  fake.nvram["lan_ifname"] = "br0";
  // A runner result of 3, which no open or write could give, shows that start_dns_relay hands back
  // exactly what the command runner returned.
  fake.on_eval = [](const std::vector<std::string>&) { return 3; };
  EXPECT_EQ(start_dns_relay(), 3);
  EXPECT_EQ(read_file(kResolv), "");
  EXPECT_EQ(fake.text(), "eval console dnsmasq -h -n -c 0 -N -i br0 -r /tmp/resolv.conf -u root\n");
}

TEST_F(Resolver, StartReportsAnUnwritableFileAndStartsNothing) {
  // A directory at the file's path makes creation fail. The error goes to stderr as "path:
  // strerror" and its errno becomes the result.
  fs::create_directory(kResolv);
  int r = 0;
  EXPECT_EQ(capture_stderr([&] { r = start_dns_relay(); }), "/tmp/resolv.conf: Is a directory\n");
  EXPECT_EQ(r, EISDIR);
  // The failure comes before dnsmasq is started, so nothing reaches the journal.
  EXPECT_TRUE(fake.journal.empty());
}

TEST_F(Resolver, StopKillsDnsmasqAndRemovesTheFile) {
  write_file(kResolv, "nameserver 1.1.1.1\n");
  // As with start, the result is the runner's, here 1.
  fake.on_eval = [](const std::vector<std::string>&) { return 1; };
  EXPECT_EQ(stop_dns_relay(), 1);
  EXPECT_FALSE(fs::exists(kResolv));
  EXPECT_EQ(fake.text(), "eval console killall dnsmasq\n");
}

// ---- Choosing the list -------------------------------------------------------

TEST_F(Resolver, UpdateChoosesTheListByConnection) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> nvram;
    std::string routes;      // /proc/net/route
    const char* servers;     // the nameserver addresses written, in order
  };
  const std::map<std::string, std::string> learned = {
      {"wan_dns", "1.1.1.1 1.0.0.1"}, {"wan_dns1", "9.9.9.9"}, {"wan_ipaddr", "192.0.2.10"},
      {"pptp_dhcp_dns", "10.1.1.1"},  {"pppoe_dhcp_dns", "10.2.2.2"}, {"l2tp_dhcp_dns", "10.3.3.3"}};
  const Case cases[] = {
      {"dhcp, learned servers", {{"wan_proto", "dhcp"}}, "", "1.1.1.1 1.0.0.1"},
      {"dhcp, user servers", {{"wan_proto", "dhcp"}, {"wan_dns_sel", "1"}}, "", "9.9.9.9"},
      {"static", {{"wan_proto", "static"}}, "", "1.1.1.1 1.0.0.1"},
      {"no address, pptp by dhcp", {{"wan_proto", "pptp"}, {"wan_ipaddr", "0.0.0.0"}}, "", "10.1.1.1"},
      {"no address, fixed l2tp, user servers",
       {{"wan_proto", "l2tp"}, {"wan_ipaddr", "0.0.0.0"}, {"static_l2tp_enable", "1"}, {"wan_dns_sel", "1"}},
       "",
       "9.9.9.9"},
      {"no address, fixed l2tp", {{"wan_proto", "l2tp"}, {"wan_ipaddr", "0.0.0.0"}, {"static_l2tp_enable", "1"}},
       "", ""},
      {"no address, pppoe", {{"wan_proto", "pppoe"}, {"wan_ipaddr", "0.0.0.0"}}, "", ""},
      {"no address, dhcp", {{"wan_proto", "dhcp"}, {"wan_ipaddr", "0.0.0.0"}}, "", ""},
      {"fixed pptp, parental control",
       {{"wan_proto", "pptp"}, {"static_pptp_enable", "1"}, {"ParentalControl", "1"}, {"pptp_gateway", "10.0.0.1"}},
       "",
       "9.9.9.9"},
      {"fixed pptp with gateway, user servers too",
       {{"wan_proto", "pptp"}, {"static_pptp_enable", "1"}, {"pptp_gateway", "10.0.0.1"}, {"wan_dns_sel", "1"}},
       "",
       "1.1.1.1 1.0.0.1 9.9.9.9"},
      {"fixed pptp with gateway", {{"wan_proto", "pptp"}, {"static_pptp_enable", "1"}, {"pptp_gateway", "10.0.0.1"}},
       "", "1.1.1.1 1.0.0.1"},
      {"fixed l2tp, bad gateway",
       {{"wan_proto", "l2tp"}, {"static_l2tp_enable", "1"}, {"l2tp_gateway_ip", "10.0.0"}, {"wan_dns_sel", "1"}},
       "",
       "9.9.9.9"},
      {"fixed pppoe, user servers",
       {{"wan_proto", "pppoe"}, {"static_pppoe_enable", "1"}, {"wan_dns_sel", "1"}}, "", "9.9.9.9"},
      {"dynamic pppoe", {{"wan_proto", "pppoe"}}, "", "1.1.1.1 1.0.0.1 10.2.2.2"},
      {"dynamic pptp, parental control",
       {{"wan_proto", "pptp"}, {"wan_dns_sel", "1"}, {"ParentalControl", "1"}}, kDefaultOnEth0, "9.9.9.9 10.1.1.1"},
      {"dynamic pppoe, user server beneath the wan goes last",
       {{"wan_proto", "pppoe"}, {"wan_dns_sel", "1"}, {"wan_dns1", "8.8.8.8 10.0.2.53 9.9.9.9"}},
       kSubnetOnEth0,
       "8.8.8.8 9.9.9.9 10.0.2.53 10.2.2.2"},
      {"dynamic pppoe, every user server beneath the wan",
       {{"wan_proto", "pppoe"}, {"wan_dns_sel", "1"}, {"wan_dns1", "8.8.8.8 9.9.9.9"}},
       kDefaultOnEth0,
       "1.1.1.1 1.0.0.1 8.8.8.8 9.9.9.9 10.2.2.2"},
      {"fixed ipv6 servers",
       {{"wan_proto", "dhcp"}, {"ipv6_proto", "fixed"}, {"ipv6_pri_dns", "2001:db8:1:2::53"}, {"ipv6_sec_dns", ""}},
       "",
       "1.1.1.1 1.0.0.1 2001:db8:1:2::53"},
      {"fixed ipv6 servers on a link without address",
       {{"wan_proto", "dhcp"}, {"wan_ipaddr", "0.0.0.0"}, {"ipv6_proto", "fixed"}, {"ipv6_pri_dns", "2001:db8::1"},
        {"ipv6_sec_dns", "2001:db8::2"}},
       "",
       "2001:db8::1 2001:db8::2"},
      {"second session outside the japanese profile", {{"wan_proto", "pppoe"}, {"wan2_dns", "7.7.7.7"}}, "",
       "1.1.1.1 1.0.0.1 10.2.2.2"},
      {"fixed ipv6 link-local server with its zone",
       {{"wan_proto", "dhcp"}, {"ipv6_proto", "fixed"}, {"ipv6_pri_dns", "fe80::1%br0"},
        {"ipv6_sec_dns", "fe80::2%eth0;reboot"}},
       "",
       "1.1.1.1 1.0.0.1 fe80::1%br0"},
  };
  for (const Case& c : cases) {
    // Each case builds its own fake, and it is that fake's journal that the case checks, so a
    // reload from an earlier case never counts twice.
    FakePlatform case_fake;
    case_fake.nvram = learned;
    // The route cases only mean something because the physical WAN interface is eth0, the
    // interface named in the route tables.
    case_fake.nvram["wan_ifname"] = "eth0";
    for (const auto& kv : c.nvram) case_fake.nvram[kv.first] = kv.second;
    // An empty table is read as no route at all, so the other cases never move a server for being
    // beneath the wan.
    case_fake.kernel_tables["/proc/net/route"] = c.routes;
    // Each case needs an empty file: the fixture clears only at test start, and servers left from
    // an earlier case would count as already listed and be skipped.
    write_file(kResolv, "");
    std::string expected;
    std::istringstream servers(c.servers);
    for (std::string s; servers >> s;) expected += "nameserver " + s + "\n";
    // The link is "ppp1", but no case sets the Japanese profile, so the second session's keys play
    // no part. stderr is captured only to keep it out of the test output.
    capture_stderr([&] { EXPECT_EQ(update_resolv_conf("ppp1"), 0) << c.name; });
    EXPECT_EQ(read_file(kResolv), expected) << c.name;
    EXPECT_EQ(case_fake.text(), std::string(kReload) + "\n") << c.name;
    EXPECT_FALSE(fs::exists(kSession2)) << c.name;
  }
}

TEST_F(Resolver, RoutedViaWanIfReadsTheKernelTable) {
  struct Case {
    std::string table;
    const char* addr;
    int routed;
  } cases[] = {
      {kSubnetOnEth0, "10.0.2.53", 1},
      {kSubnetOnEth0, "10.0.3.53", 0},  // only ppp0's default route covers it
      {kDefaultOnEth0, "203.0.113.9", 1},
      {"", "10.0.2.53", 0},
      {kRouteHeader, "10.0.2.53", 0},
      {std::string(kRouteHeader) + "eth0.2\t0002000A\t00000000\t0001\t0\t0\t0\t00FFFFFF\n", "10.0.2.53", 0},
      {std::string(kRouteHeader) + "eth0\t0002000A\tzz\n", "10.0.2.53", 0},
  };
  for (const Case& c : cases) {
    fake.nvram["wan_ifname"] = "eth0";
    fake.kernel_tables["/proc/net/route"] = c.table;
    // The address and the table are printed on failure, because the table decides the result.
    EXPECT_EQ(is_routed_via_wan_if(c.addr), c.routed) << c.addr << "\n" << c.table;
  }
}

// ---- Merging -------------------------------------------------------------------

TEST_F(Resolver, UpdateAppendsOnlyAddressesNotListedYet) {
  write_file(kResolv, "search lan\nnameserver\t1.1.1.1\nnameserver 2.2.2.2 # ours\n");
  fake.nvram = {{"wan_proto", "dhcp"}, {"wan_dns", "  1.1.1.1   3.3.3.3 2.2.2.2 3.3.3.3 "}};
  EXPECT_EQ(update_resolv_conf("eth0"), 0);
  EXPECT_EQ(read_file(kResolv), "search lan\nnameserver\t1.1.1.1\nnameserver 2.2.2.2 # ours\nnameserver 3.3.3.3\n");
  EXPECT_EQ(fake.text(), std::string(kReload) + "\n");
}

// A file whose last line has no newline (not one this program wrote): the
// appended server starts a line of its own instead of running on after it.
TEST_F(Resolver, UpdateEndsAnUnfinishedLastLineBeforeAppending) {
  // The file ends without a newline, so the appended server would otherwise run on after 1.1.1.1.
  write_file(kResolv, "nameserver 1.1.1.1");
  fake.nvram = {{"wan_proto", "dhcp"}, {"wan_dns", "3.3.3.3"}};
  EXPECT_EQ(update_resolv_conf("eth0"), 0);
  EXPECT_EQ(read_file(kResolv), "nameserver 1.1.1.1\nnameserver 3.3.3.3\n");
}

TEST_F(Resolver, UpdateBypassesSpecialAddresses) {
  write_file(kResolv, "");
  fake.nvram = {{"wan_proto", "dhcp"}, {"wan_dns", "10.0.0.0 127.0.0.10 ::1 255.255.255.255 192.0.2.53"}};
  // Bypassed addresses are reported on stdout, not stderr, and are never written to the file.
  std::string out = capture_stdout([] { EXPECT_EQ(update_resolv_conf("eth0"), 0); });
  EXPECT_EQ(out,
            "Bypass special address '10.0.0.0'\n"
            "Bypass special address '127.0.0.10'\n"
            "Bypass special address '::1'\n"
            "Bypass special address '255.255.255.255'\n");
  EXPECT_EQ(read_file(kResolv), "nameserver 192.0.2.53\n");
}

TEST_F(Resolver, UpdateWithAnEmptyListStillReloads) {
  write_file(kResolv, "nameserver 1.1.1.1\n");
  fake.nvram = {{"wan_proto", "dhcp"}};
  // The file is untouched, yet the relay is still reloaded.
  EXPECT_EQ(update_resolv_conf("eth0"), 0);
  EXPECT_EQ(read_file(kResolv), "nameserver 1.1.1.1\n");
  EXPECT_EQ(fake.text(), std::string(kReload) + "\n");
}

TEST_F(Resolver, UpdateFailsWhenTheRelayWasNeverStarted) {
  fake.nvram = {{"wan_proto", "dhcp"}, {"wan_dns", "1.1.1.1"}};
  int r = 0;
  // Without the file the update fails with ENOENT: the file is opened for update and not created,
  // so the relay must have been started first.
  EXPECT_EQ(capture_stderr([&] { r = update_resolv_conf("eth0"); }), "/tmp/resolv.conf: No such file or directory\n");
  EXPECT_EQ(r, ENOENT);
  EXPECT_TRUE(fake.journal.empty());
  EXPECT_FALSE(fs::exists(kResolv));
}

TEST_F(Resolver, SecondSessionCopiesEveryAddressInTheJapaneseProfile) {
  // The Japanese profile is recognised either by sku_name "JP" or by gui_region "Japanese" under
  // another sku.
  for (auto profile : {std::map<std::string, std::string>{{"sku_name", "JP"}},
                       std::map<std::string, std::string>{{"sku_name", "WW"}, {"gui_region", "Japanese"}}}) {
    for (const char* sel : {"0", "1"}) {
      FakePlatform case_fake;
      case_fake.nvram = profile;
      case_fake.nvram["wan_proto"] = "pppoe";
      case_fake.nvram["wan_dns"] = "1.1.1.1";
      // wan2_dns_sel "1" takes the user server wan2_dns1; "0" takes the learned wan2_dns.
      case_fake.nvram["wan2_dns_sel"] = sel;
      case_fake.nvram["wan2_dns"] = "5.5.5.5 127.0.0.1 6.6.6.6";
      case_fake.nvram["wan2_dns1"] = "8.8.4.4";
      write_file(kResolv, "nameserver 6.6.6.6\n");
      std::string out = capture_stdout([] { EXPECT_EQ(update_resolv_conf("ppp1"), 0); });
      if (sel[0] == '1') {
        EXPECT_EQ(out, "");
        EXPECT_EQ(read_file(kResolv), "nameserver 6.6.6.6\nnameserver 8.8.4.4\n");
        EXPECT_EQ(read_file(kSession2), "nameserver 8.8.4.4\n");
      } else {
        EXPECT_EQ(out, "Bypass special address '127.0.0.1'\n");
        EXPECT_EQ(read_file(kResolv), "nameserver 6.6.6.6\nnameserver 5.5.5.5\n");
        EXPECT_EQ(read_file(kSession2), "nameserver 5.5.5.5\nnameserver 127.0.0.1\nnameserver 6.6.6.6\n");
      }
      EXPECT_EQ(case_fake.text(), std::string(kReload) + "\n");
    }
  }
}

TEST_F(Resolver, SecondSessionFileThatCannotBeWrittenStopsTheUpdate) {
  fake.nvram = {{"sku_name", "JP"}, {"wan_proto", "pppoe"}, {"wan2_dns", "5.5.5.5"}};
  write_file(kResolv, "nameserver 1.1.1.1\n");
  // The session file is written before any server reaches /tmp/resolv.conf, so its failure leaves
  // resolv.conf as it was and reloads nothing.
  fs::create_directory(kSession2);
  int r = 0;
  EXPECT_EQ(capture_stderr([&] { r = update_resolv_conf("ppp1"); }),
            "/tmp/resolv_session2.conf: Is a directory\n");
  EXPECT_EQ(r, EISDIR);
  EXPECT_EQ(read_file(kResolv), "nameserver 1.1.1.1\n");
  EXPECT_TRUE(fake.journal.empty());
}

TEST_F(Resolver, UpdateRefusesEntriesThatAreNotAddresses) {
  write_file(kResolv, "");
  fake.nvram = {{"sku_name", "JP"},
                {"wan_proto", "pppoe"},
                {"wan2_dns", "1.1.1.1\nnameserver 6.6.6.6 2.2.2.2;reboot $(reboot) `id` " + std::string(120, '1') +
                                 " 3.3.3.3"}};
  std::string err = capture_stderr([] { EXPECT_EQ(update_resolv_conf("ppp1"), 0); });
  EXPECT_EQ(read_file(kResolv), "nameserver 6.6.6.6\nnameserver 3.3.3.3\n");
  EXPECT_EQ(read_file(kSession2), "nameserver 6.6.6.6\nnameserver 3.3.3.3\n");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << err;
  // A newline inside a refused entry is shown escaped, so each refusal stays on one stderr line.
  EXPECT_NE(err.find("update_resolv_conf: refused server address \"1.1.1.1\\nnameserver\""), std::string::npos)
      << err;
  // The shell text is reported as it stands, not run.
  EXPECT_NE(err.find("$(reboot)"), std::string::npos) << err;
}

// A list over 255 characters keeps the addresses that fit whole: a cut in
// the middle of 10.9.9.121 must not leave 10.9.9.1 behind.
TEST_F(Resolver, UpdateCutsAnOverlongListAtAWholeAddress) {
  write_file(kResolv, "");
  std::string list = "111.111.111.111";
  std::string expected = "nameserver 111.111.111.111\n";
  for (int i = 100; i <= 130; ++i) {
    list += " 10.9.9." + std::to_string(i);
    if (i <= 120) expected += "nameserver 10.9.9." + std::to_string(i) + "\n";
  }
  ASSERT_EQ(list.find("10.9.9.121"), 247u);
  fake.nvram = {{"wan_proto", "dhcp"}, {"wan_dns", list}};
  EXPECT_EQ(update_resolv_conf("eth0"), 0);
  EXPECT_EQ(read_file(kResolv), expected);
}

// ---- Removing --------------------------------------------------------------------

TEST_F(Resolver, RemoveKeepsOnlyTheOtherNameserverLines) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> nvram;
    const char* ifname;
    const char* kept;
  } cases[] = {
      {"outside the profile: learned servers only", {{"wan_dns_sel", "1"}}, "ppp0", "9.9.9.9 5.5.5.5 8.8.4.4"},
      {"outside the profile, ppp1 too", {{"wan_dns_sel", "1"}, {"wan2_dns_sel", "1"}}, "ppp1",
       "9.9.9.9 5.5.5.5 8.8.4.4"},
      {"profile, first session, user servers", {{"sku_name", "JP"}, {"wan_dns_sel", "1"}}, "ppp0",
       "1.1.1.1 5.5.5.5 8.8.4.4"},
      {"profile, first session, learned servers", {{"sku_name", "JP"}}, "ppp0", "9.9.9.9 5.5.5.5 8.8.4.4"},
      {"profile, second session, user servers",
       {{"sku_name", "WW"}, {"gui_region", "Japanese"}, {"wan2_dns_sel", "1"}}, "ppp1", "1.1.1.1 9.9.9.9 5.5.5.5"},
      {"profile, second session, learned servers", {{"sku_name", "JP"}}, "ppp1", "1.1.1.1 9.9.9.9 8.8.4.4"},
  };
  for (const Case& c : cases) {
    FakePlatform case_fake;
    case_fake.nvram = {{"wan_dns", "1.1.1.1 "}, {"wan_dns1", "9.9.9.9"}, {"wan2_dns", " 5.5.5.5"},
                       {"wan2_dns1", "8.8.4.4"}};
    for (const auto& kv : c.nvram) case_fake.nvram[kv.first] = kv.second;
    // Only the four well-formed nameserver lines can survive. The search, comment, domain and bare
    // "nameserver" lines are dropped, and survivors are rewritten as "nameserver ADDR" without
    // extra tokens, the last one gaining its newline.
    write_file(kResolv,
               "search lan\n# upstream\nnameserver 1.1.1.1\nnameserver\t9.9.9.9 extra\nnameserver\n"
               "domain home\nnameserver 5.5.5.5\nnameserver 8.8.4.4");
    EXPECT_EQ(remove_wan_dns(c.ifname), 0) << c.name;
    std::string expected;
    std::istringstream kept(c.kept);
    for (std::string s; kept >> s;) expected += "nameserver " + s + "\n";
    EXPECT_EQ(read_file(kResolv), expected) << c.name;
    // The scratch file is gone once its content has been installed.
    EXPECT_FALSE(fs::exists("/tmp/resolv.tmp")) << c.name;
    // The rewrite goes to /tmp/resolv.tmp, is offered to the platform through cleanResolvDotConf,
    // and the relay is reloaded in either case.
    EXPECT_EQ(case_fake.text(), std::string("call cleanResolvDotConf 2 /tmp/resolv.tmp\n") + kReload + "\n")
        << c.name;
  }
}

TEST_F(Resolver, RemoveLeavesTheInstallationToThePlatformWhenItCleansUp) {
  // When the platform call reports 0, the platform is left to install the file: /tmp/resolv.conf
  // stays as it was and the scratch file remains.
  fake.results["cleanResolvDotConf"] = 0;
  fake.nvram = {{"wan_dns", "1.1.1.1"}};
  write_file(kResolv, "nameserver 1.1.1.1\n");
  EXPECT_EQ(remove_wan_dns("eth0"), 0);
  EXPECT_EQ(read_file(kResolv), "nameserver 1.1.1.1\n");
  EXPECT_EQ(read_file("/tmp/resolv.tmp"), "");
  EXPECT_EQ(fake.text(), std::string("call cleanResolvDotConf 2 /tmp/resolv.tmp\n") + kReload + "\n");
}

TEST_F(Resolver, RemoveReportsFilesThatCannotBeOpened) {
  int r = 0;
  EXPECT_EQ(capture_stderr([&] { r = remove_wan_dns("eth0"); }),
            "fopen /tmp/resolv.conf: No such file or directory\n");
  EXPECT_EQ(r, ENOENT);

  write_file(kResolv, "nameserver 1.1.1.1\n");
  // The scratch file is opened after /tmp/resolv.conf, so this second failure leaves resolv.conf
  // untouched and calls nothing.
  fs::create_directory("/tmp/resolv.tmp");
  EXPECT_EQ(capture_stderr([&] { r = remove_wan_dns("eth0"); }), "fopen /tmp/resolv.tmp: Is a directory\n");
  EXPECT_EQ(r, EISDIR);
  EXPECT_EQ(read_file(kResolv), "nameserver 1.1.1.1\n");
  EXPECT_TRUE(fake.journal.empty());
}

// ---- The physical side beneath PPP ------------------------------------------------

TEST_F(Resolver, WritePppResolvInstallsThePhysicalSideServers) {
  struct Case {
    const char* proto;
    int mode;
    const char* servers;
  } cases[] = {
      {"pptp", 2, "10.1.1.1 0.0.0.0"},  // no filtering here
      {"pppoe", 2, "10.2.2.2"},
      {"l2tp", 0, "10.3.3.3"},
      {"pppoe", 1, ""},
      {"dhcp", 2, ""},
  };
  for (const Case& c : cases) {
    FakePlatform case_fake;
    case_fake.nvram = {{"wan_proto", c.proto},
                       {"pptp_dhcp_dns", "10.1.1.1 0.0.0.0"},
                       {"pppoe_dhcp_dns", " 10.2.2.2 "},
                       {"l2tp_dhcp_dns", "10.3.3.3"}};
    write_file(kResolv, "nameserver 1.1.1.1\n");
    write_ppp_resolv(c.mode);
    std::string expected;
    std::istringstream servers(c.servers);
    for (std::string s; servers >> s;) expected += "nameserver " + s + "\n";
    EXPECT_EQ(read_file(kResolv), expected) << c.proto << " " << c.mode;
    EXPECT_FALSE(fs::exists("/tmp/resolv.ppp"));
    // The list goes through /tmp/resolv.ppp and the same platform call, but no reload follows.
    EXPECT_EQ(case_fake.text(), "call cleanResolvDotConf 2 /tmp/resolv.ppp\n") << c.proto << " " << c.mode;
  }
}

TEST_F(Resolver, WritePppResolvRefusesEntriesThatAreNotAddresses) {
  fake.nvram = {{"wan_proto", "pppoe"}, {"pppoe_dhcp_dns", "10.2.2.2\nnameserver 6.6.6.6 $(reboot) 10.2.2.3"}};
  std::string err = capture_stderr([] { write_ppp_resolv(2); });
  EXPECT_EQ(read_file(kResolv), "nameserver 6.6.6.6\nnameserver 10.2.2.3\n");
  EXPECT_EQ(err,
            "write_ppp_resolv: refused server address \"10.2.2.2\\nnameserver\"\n"
            "write_ppp_resolv: refused server address \"$(reboot)\"\n");
}

TEST_F(Resolver, WritePppResolvReportsAnUnwritableScratchFile) {
  fs::create_directory("/tmp/resolv.ppp");
  write_file(kResolv, "nameserver 1.1.1.1\n");
  // A directory at the scratch path fails the write, and the message carries no "fopen" prefix.
  // Nothing is called and resolv.conf is unchanged.
  EXPECT_EQ(capture_stderr([] { write_ppp_resolv(1); }), "/tmp/resolv.ppp: Is a directory\n");
  EXPECT_EQ(read_file(kResolv), "nameserver 1.1.1.1\n");
  EXPECT_TRUE(fake.journal.empty());
}

// ---- Registering second-session servers with the NAT engine ------------------------

std::string hex_words(std::initializer_list<unsigned> words) {
  std::string out;
  for (unsigned w : words) {
    char buf[9];
    // Each word's bytes are written low byte first, as a little-endian host lays them out, so 2
    // gives "02000000".
    std::snprintf(buf, sizeof buf, "%02x%02x%02x%02x", w & 0xff, (w >> 8) & 0xff, (w >> 16) & 0xff, w >> 24);
    out += buf;
  }
  return out;
}

// The block as the device's NAT control device reads it: 260 bytes, the 32
// pointer slots 4 bytes wide from offset 132. A 64-bit build keeps the
// offsets and widens the slots to 8 bytes (388 in all); the ARM run of the
// tests (tools/run-arm-tests) checks the device's sizes.
constexpr std::size_t kBlockBytes = sizeof(void*) == 4 ? 260 : 388;
// 4 bytes of operation plus 32 lengths of 4 bytes each put the first pointer slot at 132.
constexpr std::size_t kSlotsAt = 132;

TEST(DnsRegistration, BlockHoldsOperationLengthsAndPointersToTheArguments) {
  DnsRegistration request;
  // Filling with 0xAA first makes any byte the fill leaves unset show up in the checks below.
  std::memset(&request, 0xAA, sizeof request);
  fill_dns_registration(&request, 0xC0A80101);
  EXPECT_EQ(request.address, 0xC0A80101u);
  EXPECT_EQ(request.zero, 0u);
  EXPECT_EQ(sizeof request.block, kBlockBytes);
  EXPECT_EQ(kDnsRegistrationSize, kBlockBytes);
  // Thirty-three 32-bit words are the operation and the 32 lengths, the 132 bytes before the
  // pointer slots.
  std::int32_t ints[33];
  std::memcpy(ints, request.block, sizeof ints);
  EXPECT_EQ(ints[0], 2);
  EXPECT_EQ(ints[1], 4);
  EXPECT_EQ(ints[2], 4);
  for (int i = 3; i < 33; ++i) EXPECT_EQ(ints[i], 0) << i;
  const void* pointers[32];
  std::memcpy(pointers, request.block + kSlotsAt, sizeof pointers);
  // The slots point into the request itself, which is why it must not move while the request is
  // issued.
  EXPECT_EQ(pointers[0], &request.address);
  EXPECT_EQ(pointers[1], &request.zero);
  for (int i = 2; i < 32; ++i) EXPECT_EQ(pointers[i], nullptr) << i;
  // Only on a 32-bit build can the slots be read as 4-byte words at the device's fixed offsets.
  if constexpr (sizeof(void*) == 4) {
    // On the device: the address's slot at 132, the zero's at 136.
    std::uint32_t slot;
    std::memcpy(&slot, request.block + 132, 4);
    EXPECT_EQ(slot, reinterpret_cast<std::uintptr_t>(&request.address));
    std::memcpy(&slot, request.block + 136, 4);
    EXPECT_EQ(slot, reinterpret_cast<std::uintptr_t>(&request.zero));
  }
}

TEST_F(Resolver, RegisterSendsOneRequestPerIpv4Server) {
  write_file(kSession2,
             "nameserver 192.168.1.1\nsearch lan\nnameserver\nnameserver\t10.0.0.1\n"
             "nameserver 2001:db8::1\nnameserver 1.2.3.4;reboot\n");
  std::string err = capture_stderr([] { register_session2_dns(); });
  EXPECT_EQ(err,
            "register_session2_dns: refused server address \"2001:db8::1\"\n"
            "register_session2_dns: refused server address \"1.2.3.4;reboot\"\n");
  const std::string prefix = "ioctl /dev/tarn_nat_cli 0x80047862 ";
  std::vector<std::string> requests = fake.lines(prefix);
  ASSERT_EQ(requests.size(), 2u) << fake.text();
  // The two requests are all the journal holds, so nothing else is recorded on the way.
  EXPECT_EQ(fake.journal.size(), 2u);
  // The expected head is operation 2, lengths 4 and 4, then 30 zero lengths (120 bytes, 240 hex
  // digits).
  const std::string head = hex_words({2, 4, 4}) + std::string(2 * 4 * 30, '0');
  for (const std::string& line : requests) {
    std::string hex = line.substr(prefix.size());
    ASSERT_EQ(hex.size(), 2 * kBlockBytes);
    EXPECT_EQ(hex.substr(0, head.size()), head);
    // Each byte is two hex digits, so a pointer slot spans 2 * sizeof(void*) characters and the
    // slots start at character 264.
    const std::size_t ptr = 2 * sizeof(void*);
    const std::size_t slots = 2 * kSlotsAt;
    EXPECT_NE(hex.substr(slots, ptr), std::string(ptr, '0'));  // the address
    EXPECT_NE(hex.substr(slots + ptr, ptr), std::string(ptr, '0'));  // the zero
    EXPECT_EQ(hex.substr(slots + 2 * ptr), std::string(30 * ptr, '0'));
  }
}

TEST_F(Resolver, RegisterReportsFailedRequestsAndGoesOn) {
  write_file(kSession2, "nameserver 192.168.1.1\nnameserver 10.0.0.1\n");
  // With every request failing, each server is still tried in turn.
  fake.ioctl_results[0x80047862] = -1;
  EXPECT_EQ(capture_stderr([] { register_session2_dns(); }),
            "error setting ipaddress c0a80101.\nerror setting ipaddress 0a000001.\n");
  EXPECT_EQ(fake.lines("ioctl ").size(), 2u);
}

TEST_F(Resolver, RegisterDoesNothingWithoutTheFileOrTheDevice) {
  // Without the session file nothing happens and nothing is reported.
  register_session2_dns();
  write_file(kSession2, "nameserver 192.168.1.1\n");
  // Without the device the file is read but no request is made, and nothing reaches stderr.
  fake.missing_devices.insert("/dev/tarn_nat_cli");
  EXPECT_EQ(capture_stderr([] { register_session2_dns(); }), "");
  EXPECT_TRUE(fake.journal.empty());
}

// ---- Text readers --------------------------------------------------------------------

TEST(AddressList, WalksSpaceSeparatedAddressesCutAt99) {
  EXPECT_EQ(walk_address_list(""), std::vector<std::string>{});
  EXPECT_EQ(walk_address_list("   "), std::vector<std::string>{});
  EXPECT_EQ(walk_address_list("  a  b c "), (std::vector<std::string>{"a", "b", "c"}));
  // Only spaces separate entries, so a tab stays inside one entry.
  EXPECT_EQ(walk_address_list("a\tb"), std::vector<std::string>{"a\tb"});
  // An entry over 99 characters is cut to its first 99, and the walk goes on to the next entry.
  EXPECT_EQ(walk_address_list(std::string(150, 'x') + " y"),
            (std::vector<std::string>{std::string(99, 'x'), "y"}));
}

// A line holding a NUL byte is no nameserver line: the text after the NUL
// would be lost wherever the address is used as a C string.
TEST(NameserverLine, TakesTheSecondTokenOfANameserverLine) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view line;
    const char* address;  // null: not a nameserver line
  } cases[] = {
      {"nameserver 1.1.1.1", "1.1.1.1"},     {" \tnameserver\t1.1.1.1 extra\n", "1.1.1.1"},
      {"nameserver", nullptr},               {"nameserver \n", nullptr},
      {"search lan", nullptr},               {"nameservers 1.1.1.1", nullptr},
      {"# nameserver 1.1.1.1", nullptr},     {"", nullptr},
      {"nameserver 1.1.1.1\0;reboot"sv, nullptr}, {"nameserver 1.1.1.1 x\0y"sv, nullptr},
  };
  for (const Case& c : cases) {
    std::string addr;
    EXPECT_EQ(parse_nameserver_line(c.line, &addr), c.address != nullptr) << c.line;
    // On a line that is not a nameserver line the output string is not checked, since no value for
    // it is promised.
    if (c.address) {
      EXPECT_EQ(addr, c.address);
    }
  }
}

}  // namespace
