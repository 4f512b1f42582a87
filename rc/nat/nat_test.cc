/*
 * Drives start_nat, mp_start_nat, dmz_init and the PPPoE policy parser and loader against a
 * FakePlatform. Each test or case builds its own fake, fills its nvram map and sets call results
 * through the results and data maps. It then compares the journal with the expected lines, either
 * whole through text(), or filtered through lines() or hook_lines. The journal records store
 * writes and engine calls in order, but no store reads: a start_nat call that returns early leaves
 * it empty. The cases trace the branches of the code under test, such as the early return, the
 * hook schemes, DMZ address derivation, parser splitting and the load limits.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/format.h"
#include "rc/nat/nat.h"
#include "tests/support/capture.h"

namespace {

using Lines = std::vector<std::string>;

// The hook calls of the journal, in order.
Lines hook_lines(const FakePlatform& fake) {
  // Keeps only the unhook and hook calls, so the hook-scheme cases ignore the ALG, DMZ and enable
  // calls around them.
  Lines out;
  for (const std::string& l : fake.journal) {
    // rfind with position 0 is a starts-with test. The space after nfApi_natHook keeps the match
    // to that exact name.
    if (l.rfind("call nfApi_natUnhook", 0) == 0 || l.rfind("call nfApi_natLanHook", 0) == 0 ||
        l.rfind("call nfApi_natHook ", 0) == 0 || l.rfind("call nfApi_natPptpWanHook", 0) == 0) {
      out.push_back(l);
    }
  }
  return out;
}

// Uses gtest's internal capture, because mp_start_nat reports a refused name on stderr rather than
// through the journal.
std::string stderr_of(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

// The address changes from .9 to .10, so the whole sequence runs. Because dhcp is not PPP, eth0 is
// hooked directly. ipsec_passthrough is unset and so counts as off, which gives IPSEC 0 and a
// dropped IKE. fw_dmz_enab 0 gives the disable rule.
TEST(StartNat, RunsTheWholeSequenceInTheDeviceOrder) {
  FakePlatform fake;
  fake.nvram = {{"wan_ipaddr", "192.0.2.10"}, {"wan_ipaddr_old", "192.0.2.9"}, {"wan_proto", "dhcp"},
                {"wan_ifname", "eth0"},       {"pptp_passthrough", "1"},     {"l2tp_passthrough", "0"},
                {"nat_inbound_filtering", "1"}, {"fw_dmz_enab", "0"}};
  // Sets what the fake's is_china_specific_support returns; without this the ALG calls are left
  // out.
  fake.results["is_china_specific_support"] = 1;
  EXPECT_EQ(start_nat(), 0);
  EXPECT_EQ(fake.text(),
            "nvram set wan_ipaddr_old=192.0.2.10\n"
            "call nfApi_natUnhook (null)\n"
            "call nfApi_natLanHook br0\n"
            "call nfApi_natHook eth0\n"
            "call is_china_specific_support\n"
            "call nfApi_setAlg PPTP 1\n"
            "call nfApi_setDropAlgPacket PPTP 0\n"
            "call nfApi_setAlg L2TP 0\n"
            "call nfApi_setDropAlgPacket L2TP 1\n"
            "call nfApi_setAlg IPSEC 0\n"
            "call nfApi_setDropAlgPacket IKE 1\n"
            "call tarnNat_DoConnRecovery\n"
            "call nfApi_fwDMZRuleSet 0 0 192.168.1.2\n"
            "call nfApi_natSetInboundFilter 1\n"
            "call nfApi_natEnable\n");
  // The new address is now the applied one, so a repeat call with the same wan_ipaddr returns
  // early.
  EXPECT_EQ(fake.nvram["wan_ipaddr_old"], "192.0.2.10");
}

// The first call finds wan_ipaddr_old unset, which does not match, so it runs and stores the
// address. The second call matches and returns with nothing in the journal.
TEST(StartNat, AnUnchangedAddressIsASecondCallThatDoesNothing) {
  FakePlatform fake;
  fake.nvram = {{"wan_ipaddr", "192.0.2.10"}, {"wan_proto", "dhcp"}, {"wan_ifname", "eth0"}};
  start_nat();
  ASSERT_FALSE(fake.journal.empty());
  fake.journal.clear();
  EXPECT_EQ(start_nat(), 0);
  EXPECT_EQ(fake.text(), "");

  // 0.0.0.0 is never taken as applied: every call runs in full.
  fake.nvram["wan_ipaddr"] = "0.0.0.0";
  start_nat();
  fake.journal.clear();
  start_nat();
  EXPECT_EQ(hook_lines(fake), (Lines{"call nfApi_natUnhook (null)", "call nfApi_natLanHook br0",
                                     "call nfApi_natHook eth0"}));
  // One full run after the clear gives exactly one DMZ rule call.
  EXPECT_EQ(fake.lines("call nfApi_fwDMZRuleSet").size(), 1u);
}

// The wan statuses matter only for PPP protocols. For example, pppoe with first 0 and second 1
// hooks eth1 but adds no PptpWanHook, since that needs ppp0 up or a pptp or l2tp protocol. dhcp
// with both statuses at 1 still hooks only eth1.
TEST(StartNat, HookSchemes) {
  struct Case {
    const char* proto;
    const char* first;   // first_wan_status, null: unset
    const char* second;  // second_wan_status
    Lines wan_hooks;
  } cases[] = {
      {"dhcp", "1", "1", {"call nfApi_natHook eth1"}},
      {"static", nullptr, nullptr, {"call nfApi_natHook eth1"}},
      {"pppoe", "1", "0", {"call nfApi_natHook ppp0"}},
      {"pppoe", "1", "1", {"call nfApi_natHook ppp0", "call nfApi_natPptpWanHook eth1"}},
      {"pppoe", "0", "1", {"call nfApi_natHook eth1"}},
      {"pppoe", "0", "0", {}},
      {"pptp", "0", "1", {"call nfApi_natHook eth1", "call nfApi_natPptpWanHook eth1"}},
      {"l2tp", nullptr, "1", {"call nfApi_natHook eth1", "call nfApi_natPptpWanHook eth1"}},
      {"pptp", "1", "0", {"call nfApi_natHook ppp0"}},
      {"l2tp", "1", "1", {"call nfApi_natHook ppp0", "call nfApi_natPptpWanHook eth1"}},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.nvram = {{"wan_ipaddr", "0.0.0.0"}, {"wan_proto", c.proto}, {"wan_ifname", "eth1"}};
    if (c.first) fake.nvram["first_wan_status"] = c.first;
    if (c.second) fake.nvram["second_wan_status"] = c.second;
    start_nat();
    // Every scheme starts by unhooking all interfaces and hooking the LAN bridge.
    Lines expected = {"call nfApi_natUnhook (null)", "call nfApi_natLanHook br0"};
    expected.insert(expected.end(), c.wan_hooks.begin(), c.wan_hooks.end());
    EXPECT_EQ(hook_lines(fake), expected) << c.proto << " " << (c.first ? c.first : "-") << " "
                                          << (c.second ? c.second : "-");
  }
}

// The cases show an sku of JP dropping the LAN hook whatever the region. With sku WW, the Japanese
// region also drops it. With sku NA, the Japanese region keeps it.
TEST(StartNat, JapaneseProfileHasNoLanHook) {
  struct Case {
    const char* sku;
    const char* region;
    bool lan_hook;
  } cases[] = {
      {"JP", nullptr, false},
      {"WW", "Japanese", false},
      {"WW", "English", true},
      {"NA", "Japanese", true},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.nvram = {{"wan_ipaddr", "0.0.0.0"}, {"wan_proto", "dhcp"}, {"wan_ifname", "eth0"}, {"sku_name", c.sku}};
    if (c.region) fake.nvram["gui_region"] = c.region;
    start_nat();
    EXPECT_EQ(fake.lines("call nfApi_natLanHook").size(), c.lan_hook ? 1u : 0u) << c.sku;
  }
}

// Only the exact value "1" switches a pass-through on, so "yes" turns all three off and drops
// their packets. Without China support no ALG call is made at all.
TEST(StartNat, PassThroughAlgsOnlyWithChinaSupport) {
  struct Case {
    int china;
    const char* value;  // all three pass-through keys
    Lines algs;
  } cases[] = {
      {0, "1", {}},
      {1, "1",
       {"call nfApi_setAlg PPTP 1", "call nfApi_setDropAlgPacket PPTP 0", "call nfApi_setAlg L2TP 1",
        "call nfApi_setDropAlgPacket L2TP 0", "call nfApi_setAlg IPSEC 1", "call nfApi_setDropAlgPacket IKE 0"}},
      {1, "yes",
       {"call nfApi_setAlg PPTP 0", "call nfApi_setDropAlgPacket PPTP 1", "call nfApi_setAlg L2TP 0",
        "call nfApi_setDropAlgPacket L2TP 1", "call nfApi_setAlg IPSEC 0", "call nfApi_setDropAlgPacket IKE 1"}},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.nvram = {{"wan_ipaddr", "0.0.0.0"},    {"pptp_passthrough", c.value}, {"l2tp_passthrough", c.value},
                  {"ipsec_passthrough", c.value}};
    fake.results["is_china_specific_support"] = c.china;
    start_nat();
    Lines algs;
    for (const std::string& l : fake.journal) {
      // The substring "Alg" catches both nfApi_setAlg and nfApi_setDropAlgPacket.
      if (l.find("Alg") != std::string::npos) algs.push_back(l);
    }
    EXPECT_EQ(algs, c.algs) << c.china << " " << c.value;
  }
}

TEST(MpStartNat, HooksOnePppInterface) {
  struct Case {
    const char* count;  // hooked WAN interfaces after the hook
    const char* inbound;
    std::string journal;
  } cases[] = {
      {"1", "1",
       "call nfApi_natUnhook ppp1\ncall nfApi_natHook ppp1\ncall nfApi_natWanIfCnt\n"
       "call tarnNat_DoConnRecovery\ncall nfApi_fwDMZRuleSet 0 1 192.168.1.10\n"
       "call nfApi_natSetInboundFilter 1\ncall nfApi_natEnable\n"},
      {"2", "0",
       "call nfApi_natUnhook ppp1\ncall nfApi_natHook ppp1\ncall nfApi_natWanIfCnt\n"
       "call nfApi_natSetInboundFilter 0\ncall nfApi_natEnable\n"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.nvram = {{"wan_ipaddr", "192.0.2.1"}, {"wan_ipaddr_old", "192.0.2.2"}, {"nat_inbound_filtering", c.inbound},
                  {"fw_dmz_enab", "1"},        {"fw_dmz_ip4", "10"},          {"lan_ipaddr", "192.168.1.1"}};
    // The data map supplies the count that nfApi_natWanIfCnt writes through its pointer.
    fake.data["nfApi_natWanIfCnt"] = c.count;
    EXPECT_EQ(mp_start_nat("ppp1"), 0);
    EXPECT_EQ(fake.text(), c.journal) << c.count;
    // mp_start_nat neither reads nor writes the applied-address key.
    EXPECT_EQ(fake.nvram["wan_ipaddr_old"], "192.0.2.2");
  }
}

// The prefix test is case-sensitive and takes exactly "ppp", so "pp0", "PPP0" and the empty name
// fail. A null name is printed as "(null)".
TEST(MpStartNat, RefusesANameThatIsNoPppInterface) {
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {nullptr, "mp_start_nat: (null) not a ppp interface.\n"},
      {"", "mp_start_nat:  not a ppp interface.\n"},
      {"eth0", "mp_start_nat: eth0 not a ppp interface.\n"},
      {"pp0", "mp_start_nat: pp0 not a ppp interface.\n"},
      {"PPP0", "mp_start_nat: PPP0 not a ppp interface.\n"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    int r = 0;
    std::string err = stderr_of([&] { r = mp_start_nat(c.name); });
    EXPECT_EQ(r, -1);
    EXPECT_EQ(err, c.message);
    // A refused name reaches neither the store nor the engine.
    EXPECT_EQ(fake.text(), "");
  }
}

TEST(DmzInit, HostFromAddressOrHostNumber) {
  struct Case {
    const char* enab;
    const char* dmz_ipaddr;
    const char* fw_dmz_ip4;
    const char* lan_ipaddr;
    const char* rule;  // the one DMZ call
  } cases[] = {
      {"1", "192.168.1.50", "10", "192.168.1.1", "0 1 192.168.1.50"},
      {"1", "", "10", "192.168.1.1", "0 1 192.168.1.10"},
      {"1", nullptr, "254", "10.1.2.3", "0 1 10.1.2.254"},
      {"1", nullptr, "1", "172.16.5.200", "0 1 172.16.5.1"},
      {"1", nullptr, "7abc", "192.168.1.1", "0 1 192.168.1.7"},
      // The disable rule.
      {"0", "192.168.1.50", "10", "192.168.1.1", "0 0 192.168.1.2"},
      {nullptr, "192.168.1.50", "10", "192.168.1.1", "0 0 192.168.1.2"},
      {"yes", "192.168.1.50", "10", "192.168.1.1", "0 0 192.168.1.2"},
      {"1", "not-an-address", "10", "192.168.1.1", "0 0 192.168.1.2"},
      {"1", "1.2.3.4;reboot", "10", "192.168.1.1", "0 0 192.168.1.2"},
      {"1", "$(reboot)", "10", "192.168.1.1", "0 0 192.168.1.2"},
      {"1", "255.255.255.255", "10", "192.168.1.1", "0 0 192.168.1.2"},
      {"1", "", "255", "192.168.1.1", "0 0 192.168.1.2"},
      {"1", "", "0", "192.168.1.1", "0 0 192.168.1.2"},
      {"1", "", "", "192.168.1.1", "0 0 192.168.1.2"},
      {"1", "", "-1", "192.168.1.1", "0 0 192.168.1.2"},
      {"1", "", "10", "", "0 0 192.168.1.2"},
      {"1", "", "10", "router", "0 0 192.168.1.2"},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    if (c.enab) fake.nvram["fw_dmz_enab"] = c.enab;
    if (c.dmz_ipaddr) fake.nvram["dmz_ipaddr"] = c.dmz_ipaddr;
    fake.nvram["fw_dmz_ip4"] = c.fw_dmz_ip4;
    fake.nvram["lan_ipaddr"] = c.lan_ipaddr;
    std::string out = capture_stdout([&] { EXPECT_EQ(dmz_init(), 0); });
    EXPECT_EQ(fake.journal, Lines{std::string("call nfApi_fwDMZRuleSet ") + c.rule})
        << (c.dmz_ipaddr ? c.dmz_ipaddr : "-") << " " << c.fw_dmz_ip4 << " " << c.lan_ipaddr;
    // Nothing is printed here, since the engine accepts every rule unless results says otherwise.
    EXPECT_EQ(out, "");
  }
}

TEST(DmzInit, ARefusedRuleIsReportedAndReplacedByTheDisableRule) {
  for (const char* dmz_ipaddr : {"192.168.1.50", ""}) {
    FakePlatform fake;
    fake.nvram = {{"fw_dmz_enab", "1"}, {"dmz_ipaddr", dmz_ipaddr}, {"fw_dmz_ip4", "50"},
                  {"lan_ipaddr", "192.168.1.1"}};
    // The engine refuses the rule, so dmz_set prints its error and falls back to the disable rule.
    // The address path and host number 50 both yield 192.168.1.50.
    fake.results["nfApi_fwDMZRuleSet"] = 0;
    std::string out = capture_stdout([&] { EXPECT_EQ(dmz_init(), 0); });
    EXPECT_EQ(out, "dmz_init: Error setting DMZ.\n");
    EXPECT_EQ(fake.text(), "call nfApi_fwDMZRuleSet 0 1 192.168.1.50\ncall nfApi_fwDMZRuleSet 0 0 192.168.1.2\n");
  }
}

TEST(PppoePolicy, ParsesOneEntry) {
  struct Case {
    const char* text;
    int result;
    const char* call;  // the engine call of an accepted entry
  } cases[] = {
      {"1000-2000,UDP", kPolicyAccepted, "3 NULL, 17 1000 2000 0.0.0.0 0.0.0.0 0"},
      {"10.0.0.5-20,TCP", kPolicyAccepted, "2 NULL, 6 0 0 10.0.0.5 10.0.0.20 2"},
      {"10.0.0.5-276,TCP/UDP", kPolicyAccepted, "2 NULL, 23 0 0 10.0.0.5 10.0.0.20 2"},
      {"192.168.7.200-9,UDP", kPolicyAccepted, "2 NULL, 17 0 0 192.168.7.200 192.168.7.9 2"},
      {"70000-65537,TCP", kPolicyAccepted, "3 NULL, 6 4464 1 0.0.0.0 0.0.0.0 0"},
      {"--80-90,TCP", kPolicyAccepted, "3 NULL, 6 80 90 0.0.0.0 0.0.0.0 0"},
      {"80-,,90,TCP", kPolicyAccepted, "3 NULL, 6 80 90 0.0.0.0 0.0.0.0 0"},
      {"80-90-100,UDP", kPolicyAccepted, "3 NULL, 17 80 90 0.0.0.0 0.0.0.0 0"},
      {"1,2-3,TCP", kPolicyAccepted, "3 NULL, 6 1 3 0.0.0.0 0.0.0.0 0"},
      {"10.5-20,TCP", kPolicyAccepted, "2 NULL, 6 0 0 10.0.0.5 10.0.0.20 2"},  // inet_addr's short form
      {"255.255.255.255-5,TCP", kPolicyAccepted, "2 NULL, 6 0 0 255.255.255.255 255.255.255.5 2"},
      // Skipped.
      {"1000-2000", kPolicySkipped, nullptr},
      {"80,TCP", kPolicySkipped, nullptr},
      {"80-90", kPolicySkipped, nullptr},
      {"-,TCP", kPolicySkipped, nullptr},
      {"80-,,,", kPolicySkipped, nullptr},
      {"", kPolicySkipped, nullptr},
      {"a.b-5,TCP", kPolicySkipped, nullptr},
      // An unknown protocol ends the load.
      {"80-80,ICMP", kPolicyEndOfLoad, nullptr},
      {"80-80,tcp", kPolicyEndOfLoad, nullptr},
      {"80-80,TCP ", kPolicyEndOfLoad, nullptr},
      {"80-80,TCP\n", kPolicyEndOfLoad, nullptr},
      {"80-80,", kPolicyEndOfLoad, nullptr},
      {"80-80,UDP,TCP", kPolicyEndOfLoad, nullptr},
  };
  for (const Case& c : cases) {
    PppoePolicy r;
    // A sentinel: if kind is still 99 afterwards, a rejected entry left the record untouched.
    r.kind = 99;
    EXPECT_EQ(parse_pppoe_policy(c.text, &r), c.result) << c.text;
    if (c.call) {
      std::string got = strf("%u %s %u %u %u %u.%u.%u.%u %u.%u.%u.%u %u", r.kind, r.name, r.protocol, r.first_port,
                             r.last_port, r.first_addr >> 24, (r.first_addr >> 16) & 0xff,
                             (r.first_addr >> 8) & 0xff, r.first_addr & 0xff, r.last_addr >> 24,
                             (r.last_addr >> 16) & 0xff, (r.last_addr >> 8) & 0xff, r.last_addr & 0xff, r.trailing);
      EXPECT_EQ(got, c.call) << c.text;
    } else {
      EXPECT_EQ(r.kind, 99) << c.text;
    }
  }
}

// Every text of up to five characters over the separators, digits and
// protocol letters: the parser reads no byte outside the text and an accepted
// entry is always a whole record.
TEST(PppoePolicy, AnyShortTextIsSafe) {
  const char alphabet[] = "-,./1TCUP";
  // Nine symbols, so up to 9^5 = 59049 texts of length five.
  const int n = static_cast<int>(sizeof alphabet - 1);
  std::string text;
  for (int len = 0; len <= 5; ++len) {
    int total = 1;
    for (int k = 0; k < len; ++k) total *= n;
    for (int code = 0; code < total; ++code) {
      text.clear();
      // Spells code in base n, least significant digit first, so every text of this length is
      // produced once.
      for (int k = 0, c = code; k < len; ++k, c /= n) text += alphabet[c % n];
      PppoePolicy r;
      int result = parse_pppoe_policy(text.c_str(), &r);
      ASSERT_TRUE(result == kPolicyAccepted || result == kPolicySkipped || result == kPolicyEndOfLoad) << text;
      if (result == kPolicyAccepted) {
        EXPECT_TRUE((r.kind == 3 && r.trailing == 0 && r.first_addr == 0 && r.last_addr == 0) ||
                    (r.kind == 2 && r.trailing == 2 && r.first_port == 0 && r.last_port == 0))
            << text;
        EXPECT_TRUE(r.protocol == 6 || r.protocol == 17 || r.protocol == 23) << text;
      }
    }
  }
}

// Entry 2 has no comma and is skipped. Entry 4's ICMP ends the load, so entry 5 is never added.
TEST(PppoePolicy, LoadSkipsMalformedEntriesAndStopsAtAnUnknownProtocol) {
  FakePlatform fake;
  fake.nvram = {{"pppoe_policy_num", "5"},       {"pppoe_policy1", "1000-2000,UDP"},
                {"pppoe_policy2", "no comma"},   {"pppoe_policy3", "10.0.0.5-20,TCP"},
                {"pppoe_policy4", "80-80,ICMP"}, {"pppoe_policy5", "3000-4000,TCP"}};
  EXPECT_EQ(load_pppoe_policy(), 0);
  EXPECT_EQ(fake.text(),
            "call nfApi_fwPolicyAdd 3 NULL, 17 1000 2000 0.0.0.0 0.0.0.0 0\n"
            "call nfApi_fwPolicyAdd 2 NULL, 6 0 0 10.0.0.5 10.0.0.20 2\n");
}

// The count is read with atoi, so empty, "x" and negative values load nothing. 64 and 1000 are
// clamped to 63.
TEST(PppoePolicy, LoadReadsTheCountAndNeverMoreThan63Entries) {
  struct Case {
    const char* num;
    int last_loaded;  // 0: none
  } cases[] = {{"", 0}, {"0", 0}, {"-3", 0}, {"x", 0}, {"2", 2}, {"63", 63}, {"64", 63}, {"1000", 63}};
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.nvram["pppoe_policy_num"] = c.num;
    // A hundred valid entries are present, so only the count and its clamp limit what is loaded.
    for (int i = 1; i <= 100; ++i) fake.nvram[strf("pppoe_policy%d", i)] = strf("%d-%d,TCP", i, i);
    load_pppoe_policy();
    Lines expected;
    for (int i = 1; i <= c.last_loaded; ++i) {
      expected.push_back(strf("call nfApi_fwPolicyAdd 3 NULL, 6 %d %d 0.0.0.0 0.0.0.0 0", i, i));
    }
    EXPECT_EQ(fake.journal, expected) << c.num;
  }
}

// The first value is 2+56+1+4 = 63 characters and loads whole. At 64 characters the read keeps 63,
// so the protocol becomes "UD", an unknown protocol that also stops entry 2.
TEST(PppoePolicy, AnEntryIsReadAtMost63Characters) {
  struct Case {
    std::string value;
    const char* journal;
  } cases[] = {
      {"1-" + std::string(56, '0') + "2,UDP", "call nfApi_fwPolicyAdd 3 NULL, 17 1 2 0.0.0.0 0.0.0.0 0\n"},
      // 64 characters: the protocol is read as "UD".
      {"1-" + std::string(57, '0') + "2,UDP", ""},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.nvram = {{"pppoe_policy_num", "2"}, {"pppoe_policy1", c.value}, {"pppoe_policy2", "5-6,TCP"}};
    load_pppoe_policy();
    std::string expected = c.journal;
    // Entry 2 appears only when entry 1 did not end the load.
    if (!expected.empty()) expected += "call nfApi_fwPolicyAdd 3 NULL, 6 5 6 0.0.0.0 0.0.0.0 0\n";
    EXPECT_EQ(fake.text(), expected) << c.value.size();
  }
}

}  // namespace
