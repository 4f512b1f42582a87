// Records the program hands to the device's libraries, pinned at the layout
// the device uses (tools/run-arm-tests runs these at the device's word size).
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// The ARP reply control record holds no pointer or long: the same 16400
// bytes on the device and on a 64-bit build.
TEST(DeviceRecords, ArpReplyRecordHasTheDevicesLayout) {
  EXPECT_EQ(offsetof(ArpReplyRecord, enable), 0u);
  EXPECT_EQ(offsetof(ArpReplyRecord, count), 12u);
  EXPECT_EQ(offsetof(ArpReplyRecord, macs), 16u);
  EXPECT_EQ(offsetof(ArpReplyRecord, addrs), 16u + 64 * 128);
  EXPECT_EQ(sizeof(ArpReplyRecord), 16u + 2 * 64 * 128);
}

}  // namespace
