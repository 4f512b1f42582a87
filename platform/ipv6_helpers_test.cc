/*
 * Checks get_inet6_link_local_info against a fake /proc/net/if_inet6 table, then checks
 * create_ipv6_addr and mac_addr_to_interface_id against expected results, including inputs they
 * refuse.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/fake_platform.h"
#include "platform/platform.h"

namespace {

TEST(Ipv6Helpers, LinkLocalInfoFromTheKernelTable) {
  FakePlatform fake;
  // The first br0 line has scope 00 and is passed over, so br0 resolves to the third line.
  fake.kernel_tables["/proc/net/if_inet6"] =
      "20010db8000100020000000000000001 05 40 00 80      br0\n"
      "fe80000000000000021122fffe3344aa 02 40 20 80     eth0\n"
      "fe80000000000000021122fffe334455 05 40 20 80      br0\n";
  Inet6LinkLocal r;
  EXPECT_EQ(get_inet6_link_local_info("br0", &r), 0);
  EXPECT_EQ(r.addr, "fe80::211:22ff:fe33:4455");
  EXPECT_EQ(r.prefix_len, 64);
  EXPECT_EQ(get_inet6_link_local_info("eth0", &r), 0);
  EXPECT_EQ(r.addr, "fe80::211:22ff:fe33:44aa");
  // Names must match whole, so br finds nothing even though br0 exists.
  EXPECT_NE(get_inet6_link_local_info("br", &r), 0);
  EXPECT_NE(get_inet6_link_local_info("wl0", &r), 0);
}

TEST(Ipv6Helpers, AddressesFromPrefixAndIdentifier) {
  struct Case {
    const char* prefix;
    int len;
    const char* ifid;
    int result;
    const char* addr;
  } cases[] = {
      {"fd00:1:2:3::1", 64, "1000", 0, "fd00:1:2:3::1000"},  // the prefix's own host bits give way
      {"fd00:1:2::", 56, "2000", 0, "fd00:1:2::2000"},
      {"fd00:1:2:3f::", 60, "ffff:ffff:ffff:ffff:ffff", 0, "fd00:1:2:3f:ffff:ffff:ffff:ffff"},
      {"fd00:1:2:3::", 64, "not hex", -1, ""},
      {"fd00::zz", 64, "1000", -1, ""},
      {"fd00::", 129, "1000", -1, ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(create_ipv6_addr(c.prefix, c.len, c.ifid, &out), c.result) << c.prefix << "/" << c.len;
    // out is written only on success, so the refused cases expect it to stay empty.
    EXPECT_EQ(out, c.addr) << c.prefix << "/" << c.len;
  }
  std::string id;
  EXPECT_EQ(mac_addr_to_interface_id("02:00:5e:10:00:01", &id), 0);
  EXPECT_EQ(id, "0:5eff:fe10:1");  // the universal/local bit flipped
  // Five groups give sscanf only five conversions, so the address is refused.
  EXPECT_NE(mac_addr_to_interface_id("02:00:5e:10:00", &id), 0);
}

}  // namespace
