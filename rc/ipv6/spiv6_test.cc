#include <gtest/gtest.h>

#include <cstring>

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

TEST(Spiv6, HookBlockHoldsTheNameLengthAndAddress) {
  FakePlatform fake;
  EXPECT_EQ(ipv6_spi_wan_hook("sit0"), 0);
  ASSERT_EQ(fake.journal.size(), 1u);
  const std::string& line = fake.journal[0];
  const std::string prefix = "ioctl /dev/spiv6 0x80046503 ";
  ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
  std::string hex = line.substr(prefix.size());
  EXPECT_EQ(hex.size(), 2 * (132 + sizeof(void*)));
  EXPECT_EQ(hex.substr(0, 16), "0000000004000000");  // length 4 at offset 4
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
