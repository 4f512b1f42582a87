// Storage the start sequence prepares: the OpenVPN and NAND flash partitions,
// and USB storage and printing (modules, device nodes, mount points).
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "rc/manager/manager.h"

namespace {

constexpr unsigned kDirMode = 0777;

constexpr char kOpenvpnDir[] = "/tmp/openvpn";
constexpr char kOpenvpnPartition[] = "/dev/mtdblock18";
constexpr char kOpenvpnMounted[] = "\r\n###################################mount openvpn mtdblock18\r";

constexpr char kNandDir[] = "/tmp/media/nand";
constexpr char kMtdTable[] = "/proc/mtd";
constexpr std::size_t kMtdLineSize = 4096;  // lines read up to 4095 characters
constexpr char kNandMark[] = "brcmnand";
constexpr char kNandMountFailed[] = "Mount nflash MTD jffs2 partition %s to %s failed\n";

#define RC_KERNEL_MODULES "/lib/modules/2.6.36.4brcmarm+/kernel/drivers"
constexpr const char* kUsbModules[] = {
    "insmod " RC_KERNEL_MODULES "/usb/core/usbcore.ko",
    "insmod " RC_KERNEL_MODULES "/usb/host/ehci-hcd.ko",
    "insmod " RC_KERNEL_MODULES "/usb/host/ohci-hcd.ko",
    "insmod " RC_KERNEL_MODULES "/usb/storage/usb-storage.ko",
};
constexpr int kPrinterNodes = 10;
constexpr char kPrinterNodeFormat[] = "mknod /dev/usblp%d -m 666 c 180 %d";
constexpr const char* kPrinterModules[] = {
    "insmod " RC_KERNEL_MODULES "/usbprinter/GPL_NetUSB.ko",
    "insmod " RC_KERNEL_MODULES "/usbprinter/NetUSB.ko",
};
#undef RC_KERNEL_MODULES
constexpr char kMountUsbfs[] = "/bin/mount -t usbfs none /proc/bus/usb";

constexpr char kMountRoot[] = "/tmp/mnt";
constexpr int kUnapprovedDirs = 20;
constexpr int kUsbDisks = 26;             // sda to sdz
constexpr int kDisksOnFirstMajor = 16;    // sda to sdp on major 8, the rest on 65
constexpr unsigned kFirstDiskMajor = 8;
constexpr unsigned kSecondDiskMajor = 65;
constexpr int kMinorsPerDisk = 16;        // the whole disk and 15 partitions
constexpr int kMaxPartition = kMinorsPerDisk - 1;
constexpr unsigned kDiskNodeMode = S_IFBLK | 0600;

constexpr const char* kShareDirs[] = {
    "/tmp/usb_vol_name", "/tmp/samba", "/tmp/samba/share", "/tmp/samba/private", "/tmp/shares",
};
constexpr const char* kNetworkBuffers[] = {
    "echo 2097152 > /proc/sys/net/core/wmem_max",
    "echo 2097152 > /proc/sys/net/core/rmem_max",
    "echo \"4096 65536 2097152\" > /proc/sys/net/ipv4/tcp_wmem",
    "echo \"4096 65536 2097152\" > /proc/sys/net/ipv4/tcp_rmem",
    "echo 400 > /proc/sys/net/core/netdev_max_backlog",
};

bool exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// A directory of the mount tree; "PATH failed" when it cannot be made.
void make_dir_or_report(const std::string& path) {
  if (::mkdir(path.c_str(), kDirMode) != 0) std::printf("%s failed\n", path.c_str());
}

// The next line of |table| from |*pos| as a reader with a buffer of |size|
// bytes gets it: at most size - 1 characters, the newline kept; the rest of a
// longer line comes as the next piece. Text after a NUL byte is not seen.
bool next_piece(const std::string& table, std::size_t* pos, std::size_t size, std::string* piece) {
  if (*pos >= table.size()) return false;
  std::size_t end = table.find('\n', *pos);
  end = end == std::string::npos ? table.size() : end + 1;
  if (end - *pos > size - 1) end = *pos + size - 1;
  piece->assign(table, *pos, end - *pos);
  *pos = end;
  piece->resize(std::strlen(piece->c_str()));
  return true;
}

// The N of a line that starts "mtdN:" as the kernel writes it (decimal
// digits right after "mtd", a colon right after them); false for any other
// line and for a number that does not fit an int. A sign or a blank that a
// looser read would take ("mtd-1:", "mtd 3") names no partition.
bool mtd_number(const std::string& line, int* number) {
  if (line.compare(0, 3, "mtd") != 0) return false;
  std::size_t end = line.find_first_not_of("0123456789", 3);
  if (end == 3 || end == std::string::npos || line[end] != ':') return false;
  errno = 0;
  long long n = std::strtoll(line.c_str() + 3, nullptr, 10);
  if (errno == ERANGE || n > INT_MAX) return false;
  *number = static_cast<int>(n);
  return true;
}

}  // namespace

void mount_openvpn_partition() {
  ::mkdir(kOpenvpnDir, kDirMode);
  sys::mount(kOpenvpnPartition, kOpenvpnDir, "jffs2", 0, nullptr);
  std::puts(kOpenvpnMounted);
}

void mount_nand_partition() {
  sys::system(strf("mkdir %s", kNandDir).c_str());
  std::string table;
  if (!sys::open_kernel_table(kMtdTable, &table)) return;
  std::string line;
  std::size_t pos = 0;
  while (next_piece(table, &pos, kMtdLineSize, &line)) {
    int number = 0;
    if (!mtd_number(line, &number) || line.find(kNandMark) == std::string::npos) continue;
    // Only the first matching partition is tried.
    std::string device = strf("/dev/mtdblock%d", number);
    if (!exists(kNandDir)) ::mkdir(kNandDir, kDirMode);
    if (sys::mount(device.c_str(), kNandDir, "jffs2", 0, nullptr) != 0) {
      std::fprintf(stderr, kNandMountFailed, device.c_str(), kNandDir);
    }
    return;
  }
  std::fprintf(stderr, kNandMountFailed, line.c_str(), kNandDir);
}

int usb_disk_max_part() {
  // As atoi reads it: leading digits, text without any gives 0.
  long parts = std::strtol(tarnNvramConfig_get("usb_disk_max_part").c_str(), nullptr, 10);
  if (parts < 0) return -1;
  if (parts > kMaxPartition) {
    std::printf("usb_disk_max_part %ld: a disk has at most %d partitions\n", parts, kMaxPartition);
    return kMaxPartition;
  }
  return static_cast<int>(parts);
}

void start_usb() {
  sys::sleep(1);
  for (const char* command : kUsbModules) sys::system(command);
  for (int i = 0; i < kPrinterNodes; ++i) sys::system(strf(kPrinterNodeFormat, i, i).c_str());
  for (const char* command : kPrinterModules) sys::system(command);
  if (sys::system(kMountUsbfs) == -1) std::puts("mount usbdevfs failed");
  if (::mkdir(kMountRoot, kDirMode) != 0) std::puts("mkdir /tmp/mnt failed");
  const int last_part = usb_disk_max_part();
  for (int i = 0; i < kUnapprovedDirs; ++i) make_dir_or_report(strf("%s/not_approved%d", kMountRoot, i));
  for (int k = 0; k < kUsbDisks; ++k) {
    const char letter = static_cast<char>('a' + k);
    const unsigned major = k < kDisksOnFirstMajor ? kFirstDiskMajor : kSecondDiskMajor;
    const unsigned base = static_cast<unsigned>(kMinorsPerDisk * k) % 256;
    for (int p = 0; p <= last_part; ++p) {
      std::string node = p == 0 ? strf("/dev/sd%c", letter) : strf("/dev/sd%c%d", letter, p);
      if (sys::mknod(node.c_str(), kDiskNodeMode, major, base + static_cast<unsigned>(p)) != 0) {
        std::printf("Unable to create %s\n", node.c_str());
      }
    }
    make_dir_or_report(strf("%s/usb%d", kMountRoot, k));
    for (int p = 0; p <= last_part; ++p) make_dir_or_report(strf("%s/usb%d/part%d", kMountRoot, k, p));
  }
  for (const char* dir : kShareDirs) ::mkdir(dir, kDirMode);
  for (const char* command : kNetworkBuffers) sys::system(command);
}
