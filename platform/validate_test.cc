/*
 * Unit tests for the validators and for the platform helpers: token splitting, MD5, building IPv6
 * text, MAC parsing, case-insensitive search and the link-local lookup over a faked kernel table.
 * The bad-value lists mix malformed text with shell metacharacters, blanks and embedded NULs.
 * Values with a NUL use the sv suffix so the NUL stays inside the view.
 */
#include "platform/validate.h"

#include <gtest/gtest.h>

#include "platform/fake_platform.h"
#include "platform/platform.h"

namespace {

using namespace std::string_view_literals;

TEST(Validate, Ipv4) {
  // A leading zero in one part is accepted here, while "1.2.3.0004" in the bad list is refused.
  for (const char* ok : {"0.0.0.0", "192.168.1.1", "255.255.255.255", "10.0.0.01"}) {
    EXPECT_TRUE(valid_ipv4(ok)) << ok;
  }
  const std::string_view bad_cases[] = {"",        "1.2.3",      "1.2.3.4.", "1.2.3.256",        "1.2.3.4 ",
                                        " 1.2.3.4", "1.2.3.4;reboot", "1.2.3.4\n", "$(id)", "1..2.3",
                                        "1.2.3.0004", "a.b.c.d",  "1.2.3.-1",  "1.2.3.4\0;reboot"sv};
  for (std::string_view bad : bad_cases) EXPECT_FALSE(valid_ipv4(bad)) << bad;
}

TEST(Validate, Ipv6AndInterfaceNames) {
  EXPECT_TRUE(valid_ipv6("2001:db8::1"));
  EXPECT_TRUE(valid_ipv6("::"));
  EXPECT_FALSE(valid_ipv6("2001:db8::1;x"));
  // A dotted quad on its own is not one of the IPv6 forms inet_pton takes.
  EXPECT_FALSE(valid_ipv6("1.2.3.4"));
  EXPECT_FALSE(valid_ipv6("2001:db8::1\0;reboot"sv));
  // A link-local server with its zone, as a resolver line may name it.
  for (std::string_view ok : {"fe80::1%br0", "fe80::1%eth0.2"}) EXPECT_TRUE(valid_scoped_ipv6(ok)) << ok;
  for (std::string_view bad : {"fe80::1"sv, "fe80::1%"sv, "%br0"sv, "fe80::1%br0;x"sv, "fe80::1%br0 "sv,
                               "1.2.3.4%br0"sv, "fe80::1%br0%br1"sv, "fe80::1%../x"sv, "fe80::1%br0\0x"sv}) {
    EXPECT_FALSE(valid_scoped_ipv6(bad)) << bad;
  }
  for (const char* ok : {"eth0", "ppp1", "br0", "vlan2.10", "sit0"}) EXPECT_TRUE(valid_ifname(ok)) << ok;
  // "averyveryverylongname" has 21 characters, past the 15 a name may have.
  for (const char* bad : {"", "..", ".", "../etc", "a/b", "eth0 x", "eth0\n", "averyveryverylongname", "$(id)"}) {
    EXPECT_FALSE(valid_ifname(bad)) << bad;
  }
}

TEST(Validate, ShellWordsAndControlCharacters) {
  EXPECT_TRUE(shell_safe_word("example.com"));
  EXPECT_TRUE(shell_safe_word("/tmp/a-b_c"));
  for (std::string_view bad : {""sv, "a b"sv, "a;b"sv, "`id`"sv, "$(id)"sv, "a|b"sv, "a&b"sv, "a'b"sv, "a\"b"sv,
                               "a\\b"sv, "a\nb"sv, "*"sv, "a\0;b"sv, "\0"sv}) {
    EXPECT_FALSE(shell_safe_word(bad)) << bad;
  }
  EXPECT_TRUE(has_control_chars("a\nb"));
  EXPECT_TRUE(has_control_chars(std::string_view("a\rb")));
  EXPECT_FALSE(has_control_chars("plain text"));
}

TEST(Helpers, GetTokensSkipsRepeatedSeparatorsAndCutsAt127) {
  char slots[4][128];
  // Leading, repeated and trailing separators produce no empty tokens, so only two are counted.
  EXPECT_EQ(getTokens("  1.1.1.1   8.8.8.8 ", " ", slots, 4), 2);
  EXPECT_STREQ(slots[0], "1.1.1.1");
  EXPECT_STREQ(slots[1], "8.8.8.8");
  // Six words but only four slots: the count stops at the slot limit.
  EXPECT_EQ(getTokens("a b c d e f", " ", slots, 4), 4);
  std::string long_token(300, 'x');
  // The 300-character token fills its 128-byte slot with 127 characters and the terminator.
  EXPECT_EQ(getTokens(long_token.c_str(), " ", slots, 4), 1);
  EXPECT_EQ(std::string(slots[0]), std::string(127, 'x'));
  EXPECT_EQ(getTokens("", " ", slots, 4), 0);
}

TEST(Helpers, Md5MatchesTheReferenceVectors) {
  struct Case {
    const char* input;
    const char* digest;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    // In two pieces, to cross the block boundary unevenly.
    std::string in = c.input;
    // For the 80-digit input, size / 3 is 26. The first piece therefore ends inside the first
    // 64-byte block and the second piece crosses into the next. For the empty input both pieces
    // are zero length.
    MD5Update(&ctx, reinterpret_cast<const unsigned char*>(in.data()), static_cast<unsigned>(in.size() / 3));
    MD5Update(&ctx, reinterpret_cast<const unsigned char*>(in.data() + in.size() / 3),
              static_cast<unsigned>(in.size() - in.size() / 3));
    unsigned char d[16];
    MD5Final(d, &ctx);
    char hex[33];
    // Each snprintf writes two hex digits and a NUL into 3 bytes. The next call overwrites that
    // NUL, and the last call leaves hex[32] as the terminator.
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
    EXPECT_STREQ(hex, c.digest) << c.input;
  }
}

TEST(Helpers, Ipv6Text) {
  std::string out;
  EXPECT_EQ(mac_addr_to_interface_id("00:11:22:33:44:55", &out), 0);
  // Modified EUI-64: ff:fe goes between 22 and 33, and the first byte 00 becomes 02, so the group
  // 0211 prints as 211.
  EXPECT_EQ(out, "211:22ff:fe33:4455");
  EXPECT_EQ(create_ipv6_addr("2001:db8:1:2::", 64, "1000", &out), 0);
  EXPECT_EQ(out, "2001:db8:1:2::1000");
  // The interface id replaces the low 64 bits, so the prefix's ffff beyond /64 is dropped.
  EXPECT_EQ(create_ipv6_addr("2001:db8:1:2:ffff::", 64, "211:22ff:fe33:4455", &out), 0);
  EXPECT_EQ(out, "2001:db8:1:2:211:22ff:fe33:4455");
  EXPECT_EQ(compress_ipv6_addr("fe80:0000:0000:0000:0211:22ff:fe33:4455", &out), 0);
  EXPECT_EQ(out, "fe80::211:22ff:fe33:4455");
  EXPECT_NE(compress_ipv6_addr("nonsense", &out), 0);
  unsigned char mac[6];
  EXPECT_TRUE(ether_atoe("0a:1B:22:33:44:55", mac));
  EXPECT_EQ(mac[1], 0x1b);
  EXPECT_FALSE(ether_atoe("0a:1B:22:33:44", mac));
  // The result compares as the haystack's text from the match onward, "DOWN".
  EXPECT_STREQ(stristr("Link is DOWN", "down"), "DOWN");
  EXPECT_EQ(stristr("Up", "down"), nullptr);
}

// /proc/net/if_inet6 lines: address, index, prefix length, scope, flags,
// name. A line whose address is not hexadecimal is skipped.
TEST(Helpers, LinkLocalAddressFromTheKernelTable) {
  struct Case {
    const char* table;
    int result;
    const char* addr;
  } cases[] = {
      {"20010db8000000000000000000000001 02 40 00 80 br0\n"
       "fe80000000000000021122fffe334455 02 40 20 80 br0\n",
       0, "fe80::211:22ff:fe33:4455"},
      {"fe80000000000000021122fffe334455 03 40 20 80 eth0\n", -1, nullptr},
      {"fe8000000000000002112zzzfe334455 02 40 20 80 br0\n"
       "fe80000000000000021122fffe3344aa 02 40 20 80 br0\n",
       0, "fe80::211:22ff:fe33:44aa"},
      {"fe80000000000000021122fffe3344-1 02 40 20 80 br0\n", -1, nullptr},
      {"fe800000000000000x1122fffe334455 02 40 20 80 br0\n", -1, nullptr},
      {"", -1, nullptr},
  };
  // In the first case the br0 global address is passed over for the fe80 line. A table that leaves
  // no usable br0 line gives -1, the same as an empty table. The cases that give -1 are a
  // different interface, a single line holding -1 or 0x, and the empty table.
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.kernel_tables["/proc/net/if_inet6"] = c.table;
    Inet6LinkLocal record;
    EXPECT_EQ(get_inet6_link_local_info("br0", &record), c.result) << c.table;
    if (c.addr) {
      EXPECT_EQ(record.addr, c.addr) << c.table;
      // Every matching line in the table has prefix length 40 in hex, which is 64.
      EXPECT_EQ(record.prefix_len, 64) << c.table;
    }
  }
}

}  // namespace
