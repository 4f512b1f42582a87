/*
 * Drives the IPv6 inspection-device calls through FakePlatform, which journals each request as
 * "ioctl DEVICE NUMBER ARGUMENT", plays a missing device through missing_devices and a refusal
 * through ioctl_results. capture_stdout collects the printed diagnostics. Value requests journal
 * their number and integer, while hook requests journal the interface block as hex. A missing
 * device yields -1 only from the two hooks and 0 from the value requests, and a refusal still
 * yields 0 after its message.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/fake_platform.h"
#include "rc/ipv6/ipv6.h"
#include "tests/support/capture.h"

namespace {

TEST(Spiv6, ValueRequestsCarryTheirNumbers) {
  FakePlatform fake;
  ipv6_spi_mode(1);
  ipv6_enable_wan_ping(0);
  ipv6_drop_all_packet(1);
  EXPECT_EQ(fake.text(),
            "ioctl /dev/spiv6 0x80046501 1\n"
            "ioctl /dev/spiv6 0x80046505 0\n"
            "ioctl /dev/spiv6 0x80046504 1\n");
}

// The interface block as the inspection device reads it: the name's length
// at offset 4, the name's address at offset 132, 136 bytes with the device's
// 4-byte pointer (140 on a 64-bit build; tools/run-arm-tests checks the
// device's size).
constexpr std::size_t kHookBlockBytes = sizeof(void*) == 4 ? 136 : 140;

// Renders bytes in memory order as two lowercase hex digits each, matching the journal's block
// text; buf holds two digits and the terminator.
std::string hex_bytes(const void* p, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02x", static_cast<const unsigned char*>(p)[i]);
    out += buf;
  }
  return out;
}

TEST(Spiv6, HookBlockHoldsTheNameLengthAndAddress) {
  FakePlatform fake;
  const char name[] = "sit0";
  EXPECT_EQ(ipv6_spi_wan_hook(name), 0);
  ASSERT_EQ(fake.journal.size(), 1u);
  const std::string& line = fake.journal[0];
  const std::string prefix = "ioctl /dev/spiv6 0x80046503 ";
  ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
  std::string hex = line.substr(prefix.size());
  // The block is 132 bytes plus one pointer, so 272 hex digits on a 4-byte pointer build and 280
  // on an 8-byte one.
  ASSERT_EQ(hex.size(), 2 * kHookBlockBytes);
  // On a little-endian host this is four zero bytes, then the int32 length 4 as 04 00 00 00.
  EXPECT_EQ(hex.substr(0, 16), "0000000004000000");  // length 4 at offset 4
  // Bytes 8 to 131 stay zero because the block is zero-initialised before the two copies.
  EXPECT_EQ(hex.substr(16, 2 * 124), std::string(2 * 124, '0'));
  const char* address = name;
  // The trailing bytes are the caller's buffer address in host order, so the device receives where
  // the name lives rather than its characters.
  EXPECT_EQ(hex.substr(2 * 132), hex_bytes(&address, sizeof address));
}

TEST(Spiv6, HooksFailWhenTheDeviceIsMissing) {
  FakePlatform fake;
  fake.missing_devices.insert("/dev/spiv6");
  int r = 0;
  std::string out = capture_stdout([&] { r = ipv6_spi_lan_hook("br0"); });
  EXPECT_EQ(r, -1);
  EXPECT_EQ(out, "Can't open device file: /dev/spiv6\n");
  out = capture_stdout([&] { r = ipv6_spi_mode(1); });
  EXPECT_EQ(r, 0);
}

// Every operation, by its name in the messages: the device missing, then a
// request the device refuses. Only the two hooks report the missing device in
// their result.
TEST(Spiv6, EachOperationReportsAMissingDeviceAndARefusal) {
  struct Case {
    const char* name;
    unsigned long request;
    int (*run)();
    int missing_result;
  } cases[] = {
      {"ipv6_dump_conn_table", 0x80046500, [] { return ipv6_dump_conn_table(); }, 0},
      {"ipv6_spi_mode", 0x80046501, [] { return ipv6_spi_mode(1); }, 0},
      {"ipv6_spi_lan_hook", 0x80046502, [] { return ipv6_spi_lan_hook("br0"); }, -1},
      {"ipv6_spi_wan_hook", 0x80046503, [] { return ipv6_spi_wan_hook("ppp0"); }, -1},
      {"ipv6_drop_all_packet", 0x80046504, [] { return ipv6_drop_all_packet(0); }, 0},
      {"ipv6_enable_wan_ping", 0x80046505, [] { return ipv6_enable_wan_ping(1); }, 0},
  };
  for (const Case& c : cases) {
    FakePlatform fake;
    fake.missing_devices.insert("/dev/spiv6");
    // Starting at 99 makes a call that left r unassigned fail the comparison.
    int r = 99;
    std::string out = capture_stdout([&] { r = c.run(); });
    EXPECT_EQ(r, c.missing_result) << c.name;
    EXPECT_EQ(out, "Can't open device file: /dev/spiv6\n") << c.name;
    EXPECT_EQ(fake.text(), "") << c.name;

    fake.missing_devices.clear();
    // The refusal is keyed by request number, so only this case's request sees -22.
    fake.ioctl_results[c.request] = -22;
    out = capture_stdout([&] { r = c.run(); });
    EXPECT_EQ(r, 0) << c.name;
    EXPECT_EQ(out, std::string("[") + c.name + "]:ioctl_set_msg failed:-22\n") << c.name;
    ASSERT_EQ(fake.journal.size(), 1u) << c.name;
    char request[32];
    // The journal writes numbers in uppercase hex, and the spaces stop a match inside a longer
    // number.
    std::snprintf(request, sizeof request, " 0x%lX ", c.request);
    EXPECT_NE(fake.journal[0].find(request), std::string::npos) << fake.journal[0];
  }
}

TEST(Spiv6, LanHookBlockCarriesTheLanName) {
  FakePlatform fake;
  EXPECT_EQ(ipv6_spi_lan_hook("br0"), 0);
  ASSERT_EQ(fake.journal.size(), 1u);
  const std::string prefix = "ioctl /dev/spiv6 0x80046502 ";
  ASSERT_EQ(fake.journal[0].compare(0, prefix.size(), prefix), 0) << fake.journal[0];
  EXPECT_EQ(fake.journal[0].substr(prefix.size(), 16), "0000000003000000");  // length 3 at offset 4
}

}  // namespace
