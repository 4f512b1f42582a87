/*
 * Tests the IPv6 tunnel code against a fake platform. build_6rd_prefix is checked on worked
 * examples, on rules it must refuse, and against a bit-by-bit reference over edge lengths. The
 * 6to4 and 6rd start and stop routines are checked through the command journal, the stored values
 * and the captured diagnostics. Each case resets the fake store from base before it runs, so no
 * case sees another's settings. Run clears the journal before each call, so a later Journal read
 * holds only that call's commands.
 */
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "platform/fake_platform.h"
#include "rc/ipv6/ipv6.h"
#include "tests/support/capture.h"
#include "tests/support/ipv6_journal.h"

namespace {

using Store = std::map<std::string, std::string>;

// The 6rd prefix worked out bit by bit over a 128-bit address, the way the
// addressing plan describes it: the provider's P bits, then the IPv4 address
// without its first M bits. -1 where the delegated prefix exceeds 64 bits.
int reference_6rd(const char* prefix, int p, int m, std::uint32_t v4, std::string* out) {
  // The delegated prefix is P bits plus the 32 - M IPv4 bits left after dropping M. For example, P
  // 40 with M 8 gives 64, while P 64 with M 1 gives 95 and is refused.
  if (p - m + 32 > 64) return -1;
  unsigned char a[16] = {};
  in6_addr given{};
  if (inet_pton(AF_INET6, prefix, &given) != 1) return -1;
  // bit reads bit i counting from the most significant bit of byte 0; set turns on the same bit in
  // the result, which starts all zero.
  auto bit = [](const unsigned char* bytes, int i) { return (bytes[i / 8] >> (7 - i % 8)) & 1; };
  auto set = [&a](int i) { a[i / 8] = static_cast<unsigned char>(a[i / 8] | (0x80 >> (i % 8))); };
  // Only the first P bits of the given prefix are copied, so any set bits it has beyond its length
  // stay zero in the result.
  for (int i = 0; i < p; ++i) {
    if (bit(given.s6_addr, i)) set(i);
  }
  // IPv4 bit i, counted from the top, lands at P + i - M, so bit M goes to position P; with M 32
  // the loop adds nothing.
  for (int i = m; i < 32; ++i) {
    if ((v4 >> (31 - i)) & 1) set(p + i - m);
  }
  char buf[64];
  // Only the first 64 bits are printed, as four unpadded lowercase hex groups each followed by a
  // colon, the same form the expected texts use.
  std::snprintf(buf, sizeof buf, "%x:%x:%x:%x:", a[0] << 8 | a[1], a[2] << 8 | a[3], a[4] << 8 | a[5],
                a[6] << 8 | a[7]);
  *out = buf;
  return p - m + 32;
}

// Trace of the /40 case: 40 - 8 + 32 = 64. 0x0a010203 without its first 8 bits is 0x010203, which
// follows the prefix's 0x01 at bit 32 and gives the groups 101 and 203.
TEST(Build6rdPrefix, WorkedExamples) {
  struct Case {
    const char* rule;
    int mask;
    std::uint32_t v4;
    int delegated;
    const char* text;
  } cases[] = {
      // 2001:db8::/32 with the whole of 192.0.2.1.
      {"2001:db8::/32", 0, 0xc0000201, 64, "2001:db8:c000:201:"},
      // A provider sharing 10.0.0.0/8: only 24 bits follow its /40 prefix.
      {"2001:db8:100::/40", 8, 0x0a010203, 64, "2001:db8:101:203:"},
      // A /56 prefix takes the last 8 bits of the address.
      {"2001:db8:abcd:1200::/56", 24, 0xc6336463, 64, "2001:db8:abcd:1263:"},
      // Prefix bits beyond its length are dropped.
      {"2001:db8:ffff:ffff::/32", 32, 0xc0000201, 32, "2001:db8:0:0:"},
      // "::" in the middle stands for its zero groups.
      {"2001:db8::1:0:0:0:0/64", 32, 0xc0000201, 64, "2001:db8:0:1:"},
      // A shortened form without "::", as the rule pages write it.
      {"2001:db8/32", 0, 0xc0000201, 64, "2001:db8:c000:201:"},
  };
  // For the /56 case, 56 - 24 + 32 = 64 and only the low byte 0x63 is placed, at bits 56..63
  // beside the prefix's 0x12, giving the group 1263.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    std::string out;
    EXPECT_EQ(build_6rd_prefix(&out, c.rule, c.mask, c.v4), c.delegated);
    EXPECT_EQ(out, c.text);
  }
}

// Every combination of the lengths and addresses at the edges, against the
// bit-by-bit reference.
TEST(Build6rdPrefix, EdgeLengthsAgainstTheReference) {
  // Set bits run up to bit 79 of this prefix, so most lengths tried cut through set bits and check
  // that bits past P are dropped.
  const char* kPrefix = "2001:db8:8765:4321:ffff::";
  // P and M take their limits and the values one off them, so both the accepted edge P - M + 32 =
  // 64 (63 with 31) and the refused 65 (64 with 31) are reached.
  for (int p : {0, 1, 15, 16, 17, 32, 56, 63, 64}) {
    for (int m : {0, 1, 8, 31, 32}) {
      for (std::uint32_t v4 : {0x00000000u, 0xffffffffu, 0xc0000201u, 0x80000001u}) {
        SCOPED_TRACE(testing::Message() << "P " << p << " M " << m << " IPv4 " << std::hex << v4);
        std::string expected, out;
        int want = reference_6rd(kPrefix, p, m, v4, &expected);
        std::string rule = std::string(kPrefix) + "/" + std::to_string(p);
        EXPECT_EQ(build_6rd_prefix(&out, rule.c_str(), m, v4), want);
        // When the reference refuses, only the -1 result is compared; the output text is not
        // checked.
        if (want >= 0) {
          EXPECT_EQ(out, expected);
        }
      }
    }
  }
}

// Every rule here is paired with an IPv4 address that is otherwise usable, so each refusal comes
// from the length, the mask length or the rule text alone.
TEST(Build6rdPrefix, RulesItCannotPlaceAreRefused) {
  struct Case {
    const char* rule;
    int mask;
  } cases[] = {
      {"2001:db8::/33", 0},              // 33 + 32 bits do not fit 64
      {"2001:db8::/64", 31},             // 64 + 1
      {"2001:db8::/128", 32},            // longer than the upper half
      {"2001:db8::/32", -1},             // mask lengths outside 0..32
      {"2001:db8::/32", 33},             //
      {"2001:db8::/32", 2147483647},     //
      {"2001:db8::/32", -2147483647 - 1},
      {"2001:db8::/-8", 0},              // lengths are decimals
      {"2001:db8::/3x", 0},              //
      {"2001:db8::/", 0},                // no length
      {"2001:db8::", 0},                 //
      {"2001:db8::/32/1", 0},            // more than one slash
      {"2001:db8/48", 16},               // too few groups for the length
      {"2001:db8:::/32", 0},             // not IPv6
      {"2001:xdb8::/32", 0},             //
      {"12345:db8/32", 0},               //
      {"1:2:3:4:5:6:7:8:9/32", 0},       //
      {"/32", 0},                        //
      {"", 0},                           //
      {"2001:db8::;reboot/32", 0},       //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    std::string out;
    EXPECT_EQ(build_6rd_prefix(&out, c.rule, c.mask, 0xc0000201), -1);
  }
  std::string out;
  // A null rule text also gives -1.
  EXPECT_EQ(build_6rd_prefix(&out, nullptr, 0, 0), -1);
}

// A fixture with the store and the journal in the form the IPv6 tests read.
class Tunnels : public testing::Test {
 protected:
  // The journal is cleared first, so Journal() shows only this call. stdout is captured inside the
  // stderr capture, which leaves printed output in out and diagnostics in err.
  int Run(int (*op)()) {
    fake.journal.clear();
    int r = 0;
    err = capture_stderr([&] { out = capture_stdout([&] { r = op(); }); });
    return r;
  }
  std::string Journal() const { return ipv6_journal(fake); }
  FakePlatform fake;
  std::string out, err;
  // The WAN MAC 00:11:22:33:44:55 gives the identifier 211:22ff:fe33:4455.
  Store base = {{"ipv6_proto", "6to4"},        {"wan_ipaddr", "203.0.113.5"},       {"ipv6_6to4_sla_id", "1"},
                {"wan_hwaddr", "00:11:22:33:44:55"}, {"lan_hwaddr", "02:11:22:33:44:66"}, {"lan_ifname", "br0"},
                {"ipv6_6to4_relay", "0"},      {"ipv6_6to4_router", "192.88.99.1"}};
};

TEST_F(Tunnels, SixToFourAddress) {
  struct Case {
    Store set;
    int result;
    const char* address;
    const char* diagnostic;
  } cases[] = {
      {{}, 0, "2002:CB00:7105:0001:211:22ff:fe33:4455", ""},
      {{{"ipv6_6to4_sla_id", ""}}, 0, "2002:CB00:7105:0000:211:22ff:fe33:4455", ""},
      {{{"ipv6_6to4_sla_id", "65535"}, {"wan_ipaddr", "255.255.255.255"}},
       0,
       "2002:FFFF:FFFF:FFFF:211:22ff:fe33:4455",
       ""},
      // No public address yet: silently nothing.
      {{{"wan_ipaddr", ""}}, -1, "", ""},
      {{{"wan_ipaddr", "0.0.0.0"}}, -1, "", ""},
      {{{"wan_ipaddr", "0.1.2.3"}}, -1, "", ""},
      {{{"wan_ipaddr", "64.64.64.64"}}, -1, "", ""},
      // Stored values that cannot make an address.
      {{{"wan_ipaddr", "203.0.113"}}, -1, "", "start_6to4_tunnel: refused wan_ipaddr \"203.0.113\"\n"},
      {{{"wan_ipaddr", "1.2.3.4;reboot"}}, -1, "", "start_6to4_tunnel: refused wan_ipaddr \"1.2.3.4;reboot\"\n"},
      {{{"ipv6_6to4_sla_id", "65536"}}, -1, "", "start_6to4_tunnel: refused ipv6_6to4_sla_id \"65536\"\n"},
      {{{"ipv6_6to4_sla_id", "-1"}}, -1, "", "start_6to4_tunnel: refused ipv6_6to4_sla_id \"-1\"\n"},
      {{{"wan_hwaddr", "00:11:22"}}, -1, "", "start_6to4_tunnel: refused wan_hwaddr \"00:11:22\"\n"},
  };
  for (const Case& c : cases) {
    fake.nvram = base;
    for (const auto& kv : c.set) fake.nvram[kv.first] = kv.second;
    SCOPED_TRACE(fake.nvram["wan_ipaddr"] + " " + fake.nvram["ipv6_6to4_sla_id"]);
    std::string address;
    err = capture_stderr([&] { EXPECT_EQ(build_6to4_addr(&address), c.result); });
    // The address is compared only on success; on -1 its content is left unchecked.
    if (c.result == 0) {
      EXPECT_EQ(address, c.address);
    }
    EXPECT_EQ(err, c.diagnostic);
  }
}

// The LAN side uses the EUI-64 identifier of lan_hwaddr: 02:11:22:33:44:66 with its 0x02 bit
// flipped gives 0011:22ff:fe33:4466. It is printed as 11:22ff:fe33:4466 under
// 2002:cb00:7105:1::/64, the prefix that SLA 1 selects.
TEST_F(Tunnels, SixToFourStartRaisesSit0AndNumbersTheLan) {
  fake.nvram = base;
  EXPECT_EQ(Run(start_6to4_tunnel), 0);
  std::string j = Journal();
  std::string start =
      "ioctl /dev/spiv6 0x80046504 0\n"
      "shell ifconfig sit0 up\n"
      "shell route -A inet6 add 2000::/3 gw ::192.88.99.1 dev sit0\n"
      "nvram set ipv6_6to4_tunnel=up\n";
  // The first four commands must come in exactly this order and before anything else; later
  // commands are only searched for.
  EXPECT_EQ(j.substr(0, start.size()), start);
  // Prefix application numbers br0 from 2002:cb00:7105:1::/64 and hooks sit0.
  EXPECT_NE(j.find("shell ifconfig br0 add 2002:cb00:7105:1:11:22ff:fe33:4466/64\n"), std::string::npos) << j;
  EXPECT_NE(j.find("ioctl /dev/spiv6 0x80046503 [name of 4 bytes]\n"), std::string::npos) << j;
  EXPECT_EQ(fake.nvram["ipv6_lan_ipaddr"], "2002:cb00:7105:1:11:22ff:fe33:4466");
  EXPECT_EQ(fake.nvram["ipv6_6to4_tunnel"], "up");
}

TEST_F(Tunnels, SixToFourRelayChoice) {
  struct Case {
    Store set;
    const char* route;  // null: no route command
    const char* diagnostic;
  } cases[] = {
      {{{"ipv6_6to4_relay", "1"}, {"ipv6_static_ip", "198.51.100.1"}},
       "shell route -A inet6 add 2000::/3 gw ::198.51.100.1 dev sit0\n",
       ""},
      {{{"ipv6_6to4_router", ""}}, "shell route -A inet6 add 2000::/3 gw :: dev sit0\n", ""},
      {{{"ipv6_6to4_router", "192.88.99.1 dev eth0; reboot"}},
       nullptr,
       "start_6to4_tunnel: refused ipv6_6to4_router \"192.88.99.1 dev eth0; reboot\"\n"},
  };
  // With relay 1 the gateway comes from ipv6_static_ip instead of ipv6_6to4_router. An empty
  // router still gives a route via "::", while a router value that is not a plain address drops
  // only the route command.
  for (const Case& c : cases) {
    fake.nvram = base;
    for (const auto& kv : c.set) fake.nvram[kv.first] = kv.second;
    EXPECT_EQ(Run(start_6to4_tunnel), 0);
    std::string j = Journal();
    if (c.route) {
      EXPECT_NE(j.find(std::string("shell ifconfig sit0 up\n") + c.route), std::string::npos) << j;
    } else {
      EXPECT_EQ(j.find("route -A inet6 add 2000::/3"), std::string::npos) << j;
    }
    // Only the start of err is compared, since further lines may follow the diagnostic. An empty
    // diagnostic compares an empty prefix and so always matches.
    EXPECT_EQ(err.substr(0, std::strlen(c.diagnostic)), c.diagnostic);
    // A refused router still leaves the tunnel marked up.
    EXPECT_EQ(fake.nvram["ipv6_6to4_tunnel"], "up");
  }
}

// With dhcp, auto resolving to dhcp, or 6rd, start_6to4_tunnel issues no command at all and still
// returns 0.
TEST_F(Tunnels, SixToFourStartActsOnlyForItsType) {
  for (const Store& set : {Store{{"ipv6_proto", "dhcp"}}, Store{{"ipv6_proto", "auto"}, {"ipv6_proto_auto", "dhcp"}},
                           Store{{"ipv6_proto", "6rd"}}}) {
    fake.nvram = base;
    for (const auto& kv : set) fake.nvram[kv.first] = kv.second;
    EXPECT_EQ(Run(start_6to4_tunnel), 0);
    EXPECT_EQ(Journal(), "");
  }
  fake.nvram = base;
  fake.nvram["ipv6_proto"] = "auto";
  fake.nvram["ipv6_proto_auto"] = "6to4";
  EXPECT_EQ(Run(start_6to4_tunnel), 0);
  EXPECT_NE(Journal().find("shell ifconfig sit0 up\n"), std::string::npos);
  // Without a public address: packets are let through, sit0 stays down.
  fake.nvram = base;
  fake.nvram["wan_ipaddr"] = "0.0.0.0";
  EXPECT_EQ(Run(start_6to4_tunnel), -1);
  EXPECT_EQ(Journal(), "ioctl /dev/spiv6 0x80046504 0\n");
}

TEST_F(Tunnels, StopsTakeTheTunnelDown) {
  fake.nvram = base;
  // The stop removes this recorded address from the bridge, adding the /64 length to it.
  fake.nvram["ipv6_lan_ipaddr_old"] = "2002:cb00:7105:1:11:22ff:fe33:4466";
  EXPECT_EQ(Run(stop_6to4_tunnel), 0);
  EXPECT_EQ(Journal(),
            "shell ifconfig br0 del 2002:cb00:7105:1:11:22ff:fe33:4466/64\n"
            "shell route -A inet6 del 2000::/3 dev sit0\n"
            "shell ifconfig sit0 down\n"
            "nvram set ipv6_6to4_tunnel=down\n");
  // 6rd: only a tunnel that is up.
  EXPECT_EQ(Run(stop_6rd_tunnel), 0);
  // With ipv6_6rd_tunnel not set to up, stop_6rd_tunnel issues nothing.
  EXPECT_EQ(Journal(), "");
  fake.nvram["ipv6_6rd_tunnel"] = "up";
  // An empty old address leaves out the bridge delete, so only the route and interface commands
  // remain.
  fake.nvram["ipv6_lan_ipaddr_old"] = "";
  EXPECT_EQ(Run(stop_6rd_tunnel), 0);
  EXPECT_EQ(Journal(),
            "shell route -A inet6 del 2000::/3 dev sit0\n"
            "shell ifconfig sit0 down\n"
            "nvram set ipv6_6rd_tunnel=down\n");
  // A recorded address or bridge that is not one is not put into a command.
  for (const Store& set : {Store{{"ipv6_lan_ipaddr_old", "2002::1/64; reboot"}}, Store{{"lan_ifname", "br0 up;x"}}}) {
    fake.nvram = base;
    // A valid old address is set first, so in each case only the one bad value from set keeps the
    // delete line out.
    fake.nvram["ipv6_lan_ipaddr_old"] = "2002::1";
    for (const auto& kv : set) fake.nvram[kv.first] = kv.second;
    EXPECT_EQ(Run(stop_6to4_tunnel), 0);
    EXPECT_EQ(Journal(),
              "shell route -A inet6 del 2000::/3 dev sit0\n"
              "shell ifconfig sit0 down\n"
              "nvram set ipv6_6to4_tunnel=down\n");
    // Each refusal is reported on stderr while the rest of the stop goes ahead.
    EXPECT_NE(err.find("stop_6to4_tunnel: refused"), std::string::npos) << err;
  }
}

// 6rd from the configured rules, one by one.
class SixRd : public Tunnels {
 protected:
  // base is changed before it is copied into nvram, so tests that later reset nvram from base keep
  // the 6rd settings.
  void SetUp() override {
    base["ipv6_proto"] = "6rd";
    base["wan_ipaddr"] = "192.0.2.1";
    fake.nvram = base;
  }
  // The count is the list size, nulls included. A null entry leaves its 1-based index without
  // data, which the start records as an unreadable rule.
  void Rules(std::initializer_list<const char*> rules) {
    fake.data["getinst_ipv6rd_rules_shared count"] = std::to_string(rules.size());
    int i = 1;
    for (const char* r : rules) {
      if (r) fake.data["getinst_ipv6rd_rules_shared " + std::to_string(i)] = r;
      ++i;
    }
  }
};

TEST_F(SixRd, EachRuleGetsItsStatus) {
  // Applied, disabled, unreadable.
  Rules({"1 0 2001:db8::/32 192.0.2.254", "0 0 2001:db8::/32 192.0.2.254", nullptr});
  EXPECT_EQ(Run(start_6rd_tunnel), 0);
  // The status is written per rule, in order, each value followed by ";": 1 for applied, 0 for
  // disabled, -1 for unreadable.
  EXPECT_EQ(fake.nvram["ipv6_6rd_status"], "1;0;-1;");
  EXPECT_EQ(fake.nvram["ipv6_6rd_tunnel"], "up");
  std::string j = Journal();
  // The count read (the call with 0) comes first. Then the status is cleared and the tunnel marked
  // down before any rule is read. The first rule then raises sit0 and routes via its relay.
  std::string head =
      "call getinst_ipv6rd_rules_shared 0\n"
      "nvram set ipv6_6rd_status=\n"
      "nvram set ipv6_6rd_tunnel=down\n"
      "call getinst_ipv6rd_rules_shared 1\n"
      "shell ifconfig sit0 up\n"
      "shell route -A inet6 add 2000::/3 gw ::192.0.2.254 dev sit0\n";
  EXPECT_EQ(j.substr(0, head.size()), head);
  EXPECT_NE(j.find("shell ifconfig br0 add 2001:db8:c000:201:11:22ff:fe33:4466/64\n"), std::string::npos) << j;
  std::string tail =
      "call getinst_ipv6rd_rules_shared 2\n"
      "call getinst_ipv6rd_rules_shared 3\n"
      "nvram set ipv6_6rd_status=1;0;-1;\n"
      "nvram set ipv6_6rd_tunnel=up\n";
  // After the last rule is read, the collected status is stored and the tunnel marked up.
  EXPECT_EQ(j.substr(j.size() - tail.size()), tail);
  // The 6rd type hooks no WAN interface.
  EXPECT_EQ(j.find("0x80046503"), std::string::npos);
}

TEST_F(SixRd, UnusableRulesBringNoTunnelUp) {
  struct Case {
    const char* rule;
    Store set;
    const char* diagnostic;
  } cases[] = {
      {"1 8 2001:db8::/48 192.0.2.254", {}, "start_6rd_tunnel: refused rule 1 with IPv4 mask length 8, prefix \"2001:db8::/48\"\n"},
      {"1 40 2001:db8::/32 192.0.2.254", {}, "start_6rd_tunnel: refused rule 1 with IPv4 mask length 40, prefix \"2001:db8::/32\"\n"},
      {"1 0 2001:db8::/32 255.0.2.254", {}, "start_6rd_tunnel: refused rule 1 relay \"255.0.2.254\"\n"},
      {"1 0 2001:db8::/32 192.0.2.0", {}, "start_6rd_tunnel: refused rule 1 relay \"192.0.2.0\"\n"},
      {"1 0 2001:db8::/32 192.0.2", {}, "start_6rd_tunnel: refused rule 1 relay \"192.0.2\"\n"},
      // A prefix text that fills its place in the record, unterminated.
      {"1 0 2001:0db8:0000:0000:0000:0000:0000:0000/32 192.0.2.254", {},
       "start_6rd_tunnel: refused rule 1 with IPv4 mask length 0, prefix \"2001:0db8:0000:0000:0000:0000:00\"\n"},
      {"1 0 2001:db8::/32 192.0.2.254", {{"wan_ipaddr", "0.0.0.0"}}, ""},
      {"1 0 2001:db8::/32 192.0.2.254", {{"wan_ipaddr", "64.64.64.64"}}, ""},
      {"1 0 2001:db8::/32 192.0.2.254", {{"wan_hwaddr", ""}}, "start_6rd_tunnel: refused wan_hwaddr \"\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    fake.nvram = base;
    for (const auto& kv : c.set) fake.nvram[kv.first] = kv.second;
    Rules({c.rule});
    EXPECT_EQ(Run(start_6rd_tunnel), 0);
    // Each refused rule records -1 and issues no sit0 command, yet the tunnel state still ends up.
    EXPECT_EQ(fake.nvram["ipv6_6rd_status"], "-1;");
    EXPECT_EQ(fake.nvram["ipv6_6rd_tunnel"], "up");
    EXPECT_EQ(Journal().find("sit0"), std::string::npos);
    EXPECT_EQ(err, c.diagnostic);
  }
}

TEST_F(SixRd, RuleCountIsHeldToTheStatusTable) {
  // Rules({}) sets the count to 0 and adds no rule data. Raising the count to 40 then leaves every
  // rule it reads unreadable.
  Rules({});
  fake.data["getinst_ipv6rd_rules_shared count"] = "40";
  EXPECT_EQ(Run(start_6rd_tunnel), 0);
  std::string status;
  // The status holds exactly 32 entries, one per rule read, despite the count of 40.
  for (int i = 0; i < 32; ++i) status += "-1;";
  EXPECT_EQ(fake.nvram["ipv6_6rd_status"], status);
  EXPECT_EQ(err, "start_6rd_tunnel: 40 rules; only the first 32 are used\n");
  EXPECT_EQ(Journal().find("call getinst_ipv6rd_rules_shared 33"), std::string::npos);
  // No rule at all.
  fake.data["getinst_ipv6rd_rules_shared count"] = "0";
  EXPECT_EQ(Run(start_6rd_tunnel), 0);
  EXPECT_EQ(Journal(),
            "call getinst_ipv6rd_rules_shared 0\n"
            "nvram set ipv6_6rd_status=\n"
            "nvram set ipv6_6rd_tunnel=down\n"
            "nvram set ipv6_6rd_status=\n"
            "nvram set ipv6_6rd_tunnel=up\n");
}

TEST_F(SixRd, AutomaticModeTakesTheDhcpRule) {
  fake.nvram["ipv6rd_auto_mode"] = "1";
  // No parameters from DHCP.
  EXPECT_EQ(Run(start_6rd_tunnel), 0);
  EXPECT_EQ(Journal(),
            "call get_6rd_auto_params\n"
            "nvram set ipv6_6rd_status=\n"
            "nvram set ipv6_6rd_tunnel=down\n"
            "nvram set ipv6_6rd_status=\n"
            "nvram set ipv6_6rd_tunnel=up\n");
  // The server's rule: a /40 with the provider's 10.0.0.0/8.
  fake.results["get_6rd_auto_params"] = 0;
  fake.data["get_6rd_auto_params rule"] = "1 8 2001:db8:100::/40 10.0.0.1";
  fake.nvram["wan_ipaddr"] = "10.1.2.3";
  EXPECT_EQ(Run(start_6rd_tunnel), 0);
  EXPECT_EQ(fake.nvram["ipv6_6rd_status"], "1;");
  std::string j = Journal();
  // The shared rule table is not consulted in auto mode.
  EXPECT_EQ(j.find("getinst_ipv6rd_rules_shared"), std::string::npos);
  EXPECT_NE(j.find("shell route -A inet6 add 2000::/3 gw ::10.0.0.1 dev sit0\n"), std::string::npos) << j;
  EXPECT_NE(j.find("shell ifconfig br0 add 2001:db8:101:203:11:22ff:fe33:4466/64\n"), std::string::npos) << j;
}

}  // namespace
