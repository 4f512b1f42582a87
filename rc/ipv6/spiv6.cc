// The control layer over the IPv6 packet-inspection device.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "rc/ipv6/ipv6.h"

namespace {

constexpr char kDevice[] = "/dev/spiv6";

// Request numbers: type 0x65, a 4-byte argument.
enum : unsigned long {
  kDumpConnTable = 0x80046500,
  kSpiMode = 0x80046501,
  kLanHook = 0x80046502,
  kWanHook = 0x80046503,
  kDropAll = 0x80046504,
  kWanPing = 0x80046505,
};

// The interface message block: the name's length at offset 4 and the
// address of the name at offset 132 (a pointer as wide as the build's).
constexpr std::size_t kNameLengthOffset = 4;
constexpr std::size_t kNamePointerOffset = 132;
constexpr std::size_t kBlockSize = kNamePointerOffset + sizeof(void*);

// The one way to the device: open it, make one request, report a refusal,
// close it. |missing| is the result when the device cannot be opened.
template <typename Request>
int spiv6_request(const char* op, int missing, Request request) {
  int fd = sys::open_device(kDevice);
  if (fd < 0) {
    std::printf("Can't open device file: %s\n", kDevice);
    return missing;
  }
  int r = request(fd);
  if (r < 0) std::printf("[%s]:ioctl_set_msg failed:%d\n", op, r);
  sys::close_device(fd);
  return 0;
}

int request_value(const char* op, unsigned long request, long value) {
  return spiv6_request(op, 0, [&](int fd) { return sys::ioctl_value(fd, request, value); });
}

int request_hook(const char* op, unsigned long request, const char* ifname) {
  return spiv6_request(op, -1, [&](int fd) {
    unsigned char block[kBlockSize] = {};
    std::int32_t len = static_cast<std::int32_t>(std::strlen(ifname));
    std::memcpy(block + kNameLengthOffset, &len, sizeof len);
    const char* name = ifname;
    std::memcpy(block + kNamePointerOffset, &name, sizeof name);
    return sys::ioctl_block(fd, request, block, sizeof block);
  });
}

}  // namespace

int ipv6_dump_conn_table() { return request_value("ipv6_dump_conn_table", kDumpConnTable, 0); }
int ipv6_spi_mode(int on) { return request_value("ipv6_spi_mode", kSpiMode, on); }
int ipv6_spi_lan_hook(const char* ifname) { return request_hook("ipv6_spi_lan_hook", kLanHook, ifname); }
int ipv6_spi_wan_hook(const char* ifname) { return request_hook("ipv6_spi_wan_hook", kWanHook, ifname); }
int ipv6_drop_all_packet(int drop) { return request_value("ipv6_drop_all_packet", kDropAll, drop); }
int ipv6_enable_wan_ping(int on) { return request_value("ipv6_enable_wan_ping", kWanPing, on); }
