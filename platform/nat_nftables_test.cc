/*
 * Tests nat_nftables_commands against tables of engine calls and their journal arguments. The
 * first test expects each accepted call to give exactly the listed nft lines and leave the refusal
 * text empty. The second expects enable to start by flushing the four base chains in a fixed
 * order, disable to give only those flushes, and a repeated enable to give the same commands. The
 * third expects refused values to give no command and be named in the refusal text.
 */
#include "platform/nat_nftables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The commands as nft reads them: each argument vector joined by spaces.
std::vector<std::string> joined(const std::string& name, const std::string& args, std::string* refused) {
  std::vector<std::string> out;
  for (const auto& argv : nat_nftables_commands(name, args, refused)) {
    std::string line;
    // The space goes in only once the line has text, so {"flush", "set"} becomes "flush set" with
    // no leading blank.
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    out.push_back(line);
  }
  return out;
}

TEST(NatNftables, EngineCallsAsCommands) {
  struct Case {
    const char* name;
    const char* args;
    std::vector<std::string> commands;
  } cases[] = {
      {"nfApi_natHook", "eth0", {"add element ip rc_nat wan_ifs { \"eth0\" }"}},
      {"nfApi_natPptpWanHook", "eth0", {"add element ip rc_nat wan_ifs { \"eth0\" }"}},
      {"nfApi_natUnhook", "(null)", {"flush set ip rc_nat wan_ifs"}},
      {"nfApi_natUnhook", "ppp0", {"delete element ip rc_nat wan_ifs { \"ppp0\" }"}},
      {"nfApi_natLanHook", "br0", {"add element ip rc_nat lan_ifs { \"br0\" }"}},
      {"nfApi_natLanUnhook", "0", {"flush set ip rc_nat lan_ifs"}},
      {"nfApi_natSetInboundFilter", "0", {"flush chain ip rc_nat inbound"}},
      {"nfApi_natSetInboundFilter",
       "1",
       {"flush chain ip rc_nat inbound", "add rule ip rc_nat inbound ct state established,related accept",
        "add rule ip rc_nat inbound drop"}},
      {"nfApi_fwDMZRuleSet", "0 0 192.168.1.2", {"flush chain ip rc_nat dmz"}},
      {"nfApi_fwDMZRuleSet",
       "0 1 198.19.1.10",
       {"flush chain ip rc_nat dmz", "add rule ip rc_nat dmz meta l4proto { tcp, udp } th dport @listen_ports return",
        "add rule ip rc_nat dmz meta l4proto { tcp, udp, icmp } dnat to 198.19.1.10"}},
      {"nfApi_setDeviceListenPort", "1 5050 1", {"add element ip rc_nat listen_ports { 5050 }"}},
      {"nfApi_setDeviceListenPort", "0 520 0", {"delete element ip rc_nat listen_ports { 520 }"}},
      // only recorded
      {"nfApi_setAlg", "PPTP 1", {}},
      {"nfApi_natSetRegion", "US", {}},
  };
  for (const Case& c : cases) {
    std::string refused;
    // Streaming the name and arguments labels a failure with the case that caused it, since
    // several cases share one call name.
    EXPECT_EQ(joined(c.name, c.args, &refused), c.commands) << c.name << " " << c.args;
    // |refused| starts empty, so this checks that an accepted call writes nothing into it.
    EXPECT_EQ(refused, "") << c.name;
  }
}

TEST(NatNftables, EnableWritesTheRulesAfterEmptyingTheBaseChainsAndDisableEmptiesThem) {
  std::string refused;
  std::vector<std::string> enable = joined("nfApi_natEnable", "", &refused);
  std::vector<std::string> flushes = {"flush chain ip rc_nat postrouting", "flush chain ip rc_nat prerouting",
                                      "flush chain ip rc_nat forward", "flush chain ip rc_nat input"};
  // Guards the slice and index below: the first four elements must exist, and enable[4] needs a
  // fifth.
  ASSERT_GT(enable.size(), flushes.size());
  EXPECT_EQ(std::vector<std::string>(enable.begin(), enable.begin() + 4), flushes);
  EXPECT_EQ(enable[4], "add rule ip rc_nat postrouting oifname @wan_ifs masquerade");
  // Disable is the flush prefix of enable alone, so it removes every rule enable wrote.
  EXPECT_EQ(joined("nfApi_natDisable", "", &refused), flushes);
  // the same commands every time: enabling twice leaves one set of rules
  EXPECT_EQ(joined("nfApi_natEnable", "", &refused), enable);
}

// Values that could change an nft command are refused, named, and give none.
TEST(NatNftables, ValuesOutsideWhatTheCallTakesAreRefused) {
  struct Case {
    const char* name;
    const char* args;
    const char* refused;
  } cases[] = {
      {"nfApi_natHook", "eth0\";flush", "interface name \"eth0\";flush\""},
      {"nfApi_natLanHook", "a/b", "interface name \"a/b\""},
      {"nfApi_natHook", "abcdefghijklmnopq", "interface name \"abcdefghijklmnopq\""},
      {"nfApi_fwDMZRuleSet", "0 1 198.19.1", "DMZ address \"198.19.1\""},
      {"nfApi_setDeviceListenPort", "1 70000 1", "port \"70000\""},
      {"nfApi_setDeviceListenPort", "1 -1 1", "port \"-1\""},
  };
  for (const Case& c : cases) {
    std::string refused;
    // A refused value must give no command at all, not a partial list.
    EXPECT_TRUE(nat_nftables_commands(c.name, c.args, &refused).empty()) << c.args;
    // The refusal text quotes the value exactly as given, including characters such as the quote
    // and semicolon in "eth0\";flush".
    EXPECT_EQ(refused, c.refused);
  }
}

}  // namespace
