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
  ASSERT_EQ(hex.size(), 2 * kHookBlockBytes);
  EXPECT_EQ(hex.substr(0, 16), "0000000004000000");  // length 4 at offset 4
  EXPECT_EQ(hex.substr(16, 2 * 124), std::string(2 * 124, '0'));
  const char* address = name;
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

}  // namespace
