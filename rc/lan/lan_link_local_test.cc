/*
 * Checks record_lan_link_local against address tables held by a FakePlatform: each case starts
 * from a store with `lan_ifname` br0 and old values in both address keys, then expects both keys
 * either rewritten from the matching line or left as they were.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/fake_platform.h"
#include "rc/lan/lan.h"

namespace {

// Lines as the kernel writes /proc/net/if_inet6.
constexpr char kBr0Global[] = "fd000001000200030000000000000001 05 40 00 80      br0\n";
// The one br0 line whose first group begins with fe8; its groups 0211 22ff fe33 4455 come back
// with every leading zero in the full form, while the short form drops them and the zero run.
constexpr char kBr0LinkLocal[] = "fe80000000000000021122fffe334455 05 40 20 80      br0\n";
constexpr char kEth0LinkLocal[] = "fe80000000000000021122fffe3344aa 02 40 20 80     eth0\n";
constexpr char kLoopback[] = "00000000000000000000000000000001 01 80 10 80       lo\n";

// The cases follow the search rules: the interface name must match exactly (br01 is not br0), the
// fe8 test ignores case while the full form keeps the groups' case, the first match wins, and a
// last line without its newline is still read.
TEST(RecordLanLinkLocal, FindsTheLanLinkLocalAddress) {
  struct Case {
    const char* name;
    std::string table;
    const char* full;   // empty: the old value stays
    const char* short_form;
  } cases[] = {
      {"after the global address and another interface's link-local",
       std::string(kLoopback) + kEth0LinkLocal + kBr0Global + kBr0LinkLocal,
       "fe80:0000:0000:0000:0211:22ff:fe33:4455", "fe80::211:22ff:fe33:4455"},
      {"before the global address", std::string(kBr0LinkLocal) + kBr0Global,
       "fe80:0000:0000:0000:0211:22ff:fe33:4455", "fe80::211:22ff:fe33:4455"},
      {"upper-case groups", "FE80000000000000021122FFFE334455 05 40 20 80      br0\n",
       "FE80:0000:0000:0000:0211:22FF:FE33:4455", "fe80::211:22ff:fe33:4455"},
      {"the first of two", std::string(kBr0LinkLocal) + "fe800000000000000000000000000001 05 40 20 80      br0\n",
       "fe80:0000:0000:0000:0211:22ff:fe33:4455", "fe80::211:22ff:fe33:4455"},
      {"a last line without its newline", "fe80000000000000021122fffe334455 05 40 20 80      br0",
       "fe80:0000:0000:0000:0211:22ff:fe33:4455", "fe80::211:22ff:fe33:4455"},
      {"none on the LAN interface", std::string(kLoopback) + kEth0LinkLocal + kBr0Global, "", ""},
      {"an interface whose name begins with the LAN's",
       "fe80000000000000021122fffe334455 07 40 20 80     br01\n", "", ""},
      {"no table", "", "", ""},
      {"a line that does not parse", "fe80 br0\n", "", ""},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.nvram = {{"lan_ifname", "br0"},
                  {"lan_ipv6_link_local_addr", "old"},
                  {"lan_ipv6_link_local_addr_short", "old-short"}};
    // For the no-table case nothing is registered for the path.
    if (!c.table.empty()) fake.kernel_tables["/proc/net/if_inet6"] = c.table;
    EXPECT_EQ(record_lan_link_local(), 0) << c.name;
    EXPECT_EQ(fake.nvram["lan_ipv6_link_local_addr"], *c.full ? c.full : "old") << c.name;
    EXPECT_EQ(fake.nvram["lan_ipv6_link_local_addr_short"], *c.short_form ? c.short_form : "old-short") << c.name;
  }
}

// fe8z passes both the four-character group scan and the case-blind fe8 test, so the full form is
// stored, but compression rejects it and the short key keeps old-short.
TEST(RecordLanLinkLocal, FailedCompressionKeepsTheShortForm) {
  FakePlatform fake;
  fake.nvram = {{"lan_ifname", "br0"}, {"lan_ipv6_link_local_addr_short", "old-short"}};
  fake.kernel_tables["/proc/net/if_inet6"] = "fe8z000000000000021122fffe334455 05 40 20 80      br0\n";
  EXPECT_EQ(record_lan_link_local(), 0);
  EXPECT_EQ(fake.nvram["lan_ipv6_link_local_addr"], "fe8z:0000:0000:0000:0211:22ff:fe33:4455");
  EXPECT_EQ(fake.nvram["lan_ipv6_link_local_addr_short"], "old-short");
  // The journal holds exactly one store write, so the short key is never set at all.
  EXPECT_EQ(fake.text(), "nvram set lan_ipv6_link_local_addr=fe8z:0000:0000:0000:0211:22ff:fe33:4455\n");
}

}  // namespace
