/*
 * Checks the USB storage bring-up and the NAND partition mount against a FakePlatform whose maps
 * the test fills (nvram, call results, /proc tables) and whose journal records the commands run.
 * start_usb is driven by usb_disk_max_part and read back from its mknod lines, its stdout and the
 * directories it leaves under /tmp/mnt. mount_nand_partition is driven by the /proc/mtd text and
 * the mount result, and read back from the journal and stderr.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/manager/manager.h"
#include "tests/support/capture.h"
#include "tests/support/journal.h"

namespace {

// False both when stat fails, for example when the path does not exist, and when the path names
// something other than a directory.
bool is_dir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The disk nodes asked for, as (major, minor) in order.
std::vector<std::pair<unsigned, unsigned>> disk_numbers(const FakePlatform& fake) {
  std::vector<std::pair<unsigned, unsigned>> numbers;
  // Takes the journal's disk-node lines in the order they were made, so the indexes used by the
  // tests follow the order of creation.
  for (const std::string& line : fake.lines("mknod /dev/sd")) {
    unsigned major = 0, minor = 0;
    char path[64];
    // If a line does not parse, the failure names that line, and a (0, 0) pair is still appended
    // so the count check further on compares the same number of entries.
    EXPECT_EQ(std::sscanf(line.c_str(), "mknod %63s 060600 %u %u", path, &major, &minor), 3) << line;
    numbers.emplace_back(major, minor);
  }
  return numbers;
}

class UsbTable : public testing::Test {
 protected:
  // Every case starts with no /tmp/mnt, so the directory checks only see what start_usb made in
  // that run.
  void SetUp() override { std::system("rm -rf /tmp/mnt"); }
  void TearDown() override { std::system("rm -rf /tmp/mnt"); }
};

TEST_F(UsbTable, NodesAndDirectoriesForEachPartitionCount) {
  // per_disk is the number of nodes and partN directories a single disk gets. Reading the table: a
  // leading number is used and trailing text is ignored ("3x" gives 4). Unset, empty, non-numeric
  // and "0" give only the whole-disk node. Values are capped at 16 and negative values give 0.
  struct Case {
    const char* max_part;  // null: not set
    int per_disk;          // nodes and part directories a disk gets
  } cases[] = {
      {"15", 16}, {"-1", 0}, {nullptr, 1}, {"", 1}, {"0", 1}, {"3", 4}, {"3x", 4},
      // Beyond the table: never more than the 16 minor numbers a disk owns.
      {"16", 16}, {"100", 16}, {"4294967297", 16}, {"99999999999999999999999", 16},
      {"-2", 0}, {"-99999999999999999999999", 0}, {"text", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_part ? c.max_part : "(unset)");
    // TEST_F calls SetUp only once, so each case calls it again to clear the previous case's
    // directories.
    SetUp();
    FakePlatform fake;
    if (c.max_part) fake.nvram["usb_disk_max_part"] = c.max_part;
    capture_stdout([] { start_usb(); });
    std::vector<std::pair<unsigned, unsigned>> numbers = disk_numbers(fake);
    // There are 26 disks, sda to sdz. For example, "3" gives 26 × 4 = 104 nodes, and "-1" gives
    // none.
    ASSERT_EQ(numbers.size(), 26u * c.per_disk);
    std::set<std::pair<unsigned, unsigned>> distinct(numbers.begin(), numbers.end());
    EXPECT_EQ(distinct.size(), numbers.size());  // no two nodes share a device
    for (const auto& [major, minor] : numbers) {
      EXPECT_TRUE(major == 8 || major == 65);
      EXPECT_LT(minor, 256u);
    }
    for (int k = 0; k < 26; ++k) {
      // The usbK directory exists even when per_disk is 0. Only the partN directories follow the
      // count.
      EXPECT_TRUE(is_dir("/tmp/mnt/usb" + std::to_string(k)));
      for (int p = 0; p < 16; ++p) {
        EXPECT_EQ(is_dir("/tmp/mnt/usb" + std::to_string(k) + "/part" + std::to_string(p)), p < c.per_disk);
      }
    }
  }
}

// Each disk owns 16 minors. Disks a to p use major 8, and from q on the minors start again at 0
// under major 65. Worked example: sdr is index 17, so sdr2 is 17 × 16 + 2 = 274, and 274 − 256 =
// 18. sdz15 is 415 − 256 = 159.
TEST_F(UsbTable, MajorAndMinorNumbersOfTheFullTable) {
  FakePlatform fake;
  fake.nvram["usb_disk_max_part"] = "15";
  start_usb();
  std::vector<std::string> nodes = fake.lines("mknod /dev/sd");
  ASSERT_EQ(nodes.size(), 416u);
  EXPECT_EQ(nodes[0], "mknod /dev/sda 060600 8 0");
  EXPECT_EQ(nodes[1], "mknod /dev/sda1 060600 8 1");
  EXPECT_EQ(nodes[15], "mknod /dev/sda15 060600 8 15");
  EXPECT_EQ(nodes[16], "mknod /dev/sdb 060600 8 16");
  EXPECT_EQ(nodes[15 * 16 + 15], "mknod /dev/sdp15 060600 8 255");
  EXPECT_EQ(nodes[16 * 16], "mknod /dev/sdq 060600 65 0");
  EXPECT_EQ(nodes[17 * 16 + 2], "mknod /dev/sdr2 060600 65 18");
  EXPECT_EQ(nodes.back(), "mknod /dev/sdz15 060600 65 159");
}

TEST_F(UsbTable, BringUpOrderAndFailures) {
  FakePlatform fake;
  fake.nvram["usb_disk_max_part"] = "0";
  // Every mknod fails and every shell command starting with /bin/mount fails. The directories
  // /tmp/mnt and usb3 already exist, so making them fails too.
  fake.results["mknod"] = -1;
  fake.on_shell = [](const std::string& command) { return command.rfind("/bin/mount", 0) == 0 ? -1 : 0; };
  ::mkdir("/tmp/mnt", 0777);
  ::mkdir("/tmp/mnt/usb3", 0777);
  std::string out = capture_stdout([] { start_usb(); });
  const std::string modules = "/lib/modules/2.6.36.4brcmarm+/kernel/drivers/";
  std::vector<std::string> expected = {
      "sleep 1",
      "shell insmod " + modules + "usb/core/usbcore.ko",
      "shell insmod " + modules + "usb/host/ehci-hcd.ko",
      "shell insmod " + modules + "usb/host/ohci-hcd.ko",
      "shell insmod " + modules + "usb/storage/usb-storage.ko",
  };
  for (int i = 0; i < 10; ++i) expected.push_back("shell mknod /dev/usblp" + std::to_string(i) + " -m 666 c 180 " + std::to_string(i));
  expected.push_back("shell insmod " + modules + "usbprinter/GPL_NetUSB.ko");
  expected.push_back("shell insmod " + modules + "usbprinter/NetUSB.ko");
  expected.push_back("shell /bin/mount -t usbfs none /proc/bus/usb");
  // With max_part "0" each disk gets only its whole-disk node, at minor (index × 16) mod 256. For
  // example, sdq is 256 mod 256 = 0, under major 65.
  for (char c = 'a'; c <= 'z'; ++c) expected.push_back(std::string("mknod /dev/sd") + c + " 060600 " + (c < 'q' ? "8 " : "65 ") + std::to_string(((c - 'a') * 16) % 256));
  for (const char* command : {"echo 2097152 > /proc/sys/net/core/wmem_max", "echo 2097152 > /proc/sys/net/core/rmem_max",
                              "echo \"4096 65536 2097152\" > /proc/sys/net/ipv4/tcp_wmem",
                              "echo \"4096 65536 2097152\" > /proc/sys/net/ipv4/tcp_rmem",
                              "echo 400 > /proc/sys/net/core/netdev_max_backlog"}) {
    expected.push_back(std::string("shell ") + command);
  }
  EXPECT_EQ(fake.journal, expected);
  // Each failure is reported and the loop goes on.
  EXPECT_NE(out.find("mount usbdevfs failed\nmkdir /tmp/mnt failed\n"), std::string::npos) << out;
  // Nothing is printed between sda and sdb, which shows that usb0 was made without error after
  // sda's failure. Each disk's node comes before its directory.
  EXPECT_NE(out.find("mkdir /tmp/mnt failed\nUnable to create /dev/sda\nUnable to create /dev/sdb\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Unable to create /dev/sdd\n/tmp/mnt/usb3 failed\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Unable to create /dev/sdz\n"), std::string::npos) << out;
  // The partition directory, not_approved19 and the samba directory are still made after all the
  // failures above.
  EXPECT_TRUE(is_dir("/tmp/mnt/usb25/part0"));
  EXPECT_TRUE(is_dir("/tmp/mnt/not_approved19"));
  EXPECT_TRUE(is_dir("/tmp/samba/private"));
}

TEST(NandPartition, FirstBrcmnandLineOfProcMtd) {
  // The prefix "mtd3: 00100000 00020000 \"" is 25 characters. Adding 4100 x's and taking 4095
  // characters as one read leaves 25 + 4100 − 4095 = 30 x's to begin the next piece.
  const std::string long_line = "mtd3: 00100000 00020000 \"" + std::string(4100, 'x') + "brcmnand\"\n";
  struct Case {
    const char* name;
    const char* table;  // null: /proc/mtd cannot be opened
    std::string extra;  // or a longer table
    int mount_result;
    const char* mounted;  // the device mounted, or null
    std::string message;
  } cases[] = {
      {"no table", nullptr, "", 0, nullptr, ""},
      {"match", "dev:    size   erasesize  name\nmtd0: 00080000 00020000 \"cfe\"\nmtd7: 08000000 00020000 \"brcmnand\"\n", "",
       0, "/dev/mtdblock7", ""},
      {"first of two, its mount failing",
       "mtd5: 0 0 \"brcmnand\"\nmtd6: 0 0 \"brcmnand\"\n", "", -1, "/dev/mtdblock5",
       "Mount nflash MTD jffs2 partition /dev/mtdblock5 to /tmp/media/nand failed\n"},
      {"no match: the last line read", "dev:    size   erasesize  name\nmtd0: 00080000 00020000 \"cfe\"\nbrcmnand\n", "", 0,
       nullptr, "Mount nflash MTD jffs2 partition brcmnand\n to /tmp/media/nand failed\n"},
      {"empty table", "", "", 0, nullptr, "Mount nflash MTD jffs2 partition  to /tmp/media/nand failed\n"},
      // The name lies past the read size: the tail is a piece of its own and
      // starts with no "mtd".
      {"name beyond the read size", "", long_line, 0, nullptr,
       "Mount nflash MTD jffs2 partition " + std::string(30, 'x') + "brcmnand\"\n to /tmp/media/nand failed\n"},
      {"number too large", "mtd99999999999: 0 0 \"brcmnand\"", "", 0, nullptr,
       "Mount nflash MTD jffs2 partition mtd99999999999: 0 0 \"brcmnand\" to /tmp/media/nand failed\n"},
      // The kernel writes "mtdN:": a sign or a blank before the number, or
      // no colon after it, is no entry (no "/dev/mtdblock-1").
      {"a sign, a blank or no colon", "mtd-1: 0 0 \"brcmnand\"\nmtd+2: 0 0 \"brcmnand\"\nmtd 3: 0 0 \"brcmnand\"\n"
       "mtd4 0 0 \"brcmnand\"\nmtd5: 0 0 \"brcmnand\"\n", "", 0, "/dev/mtdblock5", ""},
      {"only odd entries", "mtd-1: 0 0 \"brcmnand\"\n", "", 0, nullptr,
       "Mount nflash MTD jffs2 partition mtd-1: 0 0 \"brcmnand\"\n to /tmp/media/nand failed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatform fake;
    // With no table the key is left unset, which the fake treats as a /proc/mtd that cannot be
    // opened.
    if (c.table) fake.kernel_tables["/proc/mtd"] = std::string(c.table) + c.extra;
    fake.results["mount"] = c.mount_result;
    std::string err = capture_stderr([] { mount_nand_partition(); });
    std::vector<std::string> expected = {"shell mkdir /tmp/media/nand"};
    // A mount is only journaled when an entry matched. Its flags are 0 and its data pointer is
    // null.
    if (c.mounted) expected.push_back(std::string("mount ") + c.mounted + " /tmp/media/nand jffs2 0 (null)");
    EXPECT_EQ(fake.journal, expected);
    EXPECT_EQ(err, c.message);
  }
  std::system("rm -rf /tmp/media");
}

}  // namespace
