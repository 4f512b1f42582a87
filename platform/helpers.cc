// The pure helpers of the device library: text conversions that ask nothing
// of the device and leave no journal line.
#include <arpa/inet.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/format.h"
#include "platform/platform.h"

int ether_atoe(const char* text, unsigned char out[6]) {
  if (!text) return 0;
  unsigned v[6];
  char tail;
  // The trailing %c turns any character after the sixth group into a seventh conversion, so
  // "02:00:5e:10:00:01x" gives 7 and is rejected; %2x also takes one-digit groups.
  if (std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6) {
    return 0;
  }
  for (int i = 0; i < 6; ++i) out[i] = static_cast<unsigned char>(v[i]);
  return 1;
}

int isValidIpAddr(const char* text) {
  if (!text) return 0;
  const char* p = text;
  for (int part = 0; part < 4; ++part) {
    if (part > 0 && *p++ != '.') return 0;
    int digits = 0;
    unsigned value = 0;
    // Reading up to a fourth digit makes "1234" fail as too long instead of passing as 123
    // followed by other text; "256" fails on its value and "001" passes.
    while (std::isdigit(static_cast<unsigned char>(*p)) && digits < 4) {
      value = value * 10 + static_cast<unsigned>(*p++ - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return 0;
  }
  return *p == '\0';
}

int getTokens(const char* text, const char* seps, char (*slots)[128], int max) {
  if (!text || !seps || !slots) return 0;
  int n = 0;
  const char* p = text;
  while (*p && n < max) {
    p += std::strspn(p, seps);
    if (!*p) break;
    std::size_t len = std::strcspn(p, seps);
    // A token is cut to 127 characters so it fits its 128-byte slot with the NUL, but p skips the
    // whole token, so the rest never becomes a new one; runs of separators yield no empty tokens.
    std::size_t keep = len < 127 ? len : 127;
    std::memcpy(slots[n], p, keep);
    slots[n][keep] = '\0';
    ++n;
    p += len;
  }
  return n;
}

std::string itoa(int value) { return strf("%d", value); }

const char* stristr(const char* haystack, const char* needle) {
  if (!haystack || !needle) return nullptr;
  std::size_t n = std::strlen(needle);
  for (const char* h = haystack; *h; ++h) {
    if (strncasecmp(h, needle, n) == 0) return h;
  }
  // With an empty needle the loop returns the first position, and this line covers an empty
  // haystack, so either way the haystack itself comes back.
  return n == 0 ? haystack : nullptr;
}

int create_ipv6_addr(const char* prefix, int prefix_len, const char* ifid, std::string* out) {
  if (!prefix || !ifid || !out || prefix_len < 0 || prefix_len > 128) return -1;
  in6_addr pre{}, id{};
  std::string id_text = strf("::%s", ifid);
  if (inet_pton(AF_INET6, prefix, &pre) != 1 || inet_pton(AF_INET6, id_text.c_str(), &id) != 1) return -1;
  for (int i = 0; i < 16; ++i) {
    int bits = prefix_len - i * 8;
    // Each byte keeps its top prefix bits. For /60, bytes 0-6 get 0xff, byte 7 gets 0xf0 and the
    // rest get 0, so "fd00:1:2:3f::" with an all-ones identifier keeps 3f in its fourth group.
    unsigned char mask = bits >= 8 ? 0xff : bits <= 0 ? 0 : static_cast<unsigned char>(0xff << (8 - bits));
    pre.s6_addr[i] = static_cast<unsigned char>((pre.s6_addr[i] & mask) | (id.s6_addr[i] & ~mask));
  }
  char buf[INET6_ADDRSTRLEN];
  if (!inet_ntop(AF_INET6, &pre, buf, sizeof buf)) return -1;
  *out = buf;
  return 0;
}

int compress_ipv6_addr(const char* full, std::string* out) {
  in6_addr a{};
  char buf[INET6_ADDRSTRLEN];
  if (!full || !out || inet_pton(AF_INET6, full, &a) != 1 || !inet_ntop(AF_INET6, &a, buf, sizeof buf)) return -1;
  *out = buf;
  return 0;
}

int mac_addr_to_interface_id(const char* mac, std::string* out) {
  unsigned char m[6];
  if (!out || !ether_atoe(mac, m)) return -1;
  // Modified EUI-64: the universal/local bit flipped, ff:fe in the middle.
  *out = strf("%x:%x:%x:%x", ((m[0] ^ 0x02) << 8) | m[1], (m[2] << 8) | 0xff, 0xfe00 | m[3], (m[4] << 8) | m[5]);
  return 0;
}

namespace {

// 32 hexadecimal digits as the 16 bytes of an IPv6 address (%2x alone would
// also take a sign or "0x").
bool hex_address(const char* hex, in6_addr* a) {
  if (std::strlen(hex) != 32 || std::strspn(hex, "0123456789abcdefABCDEF") != 32) return false;
  for (int i = 0; i < 16; ++i) {
    unsigned byte = 0;
    if (std::sscanf(hex + 2 * i, "%2x", &byte) != 1) return false;
    a->s6_addr[i] = static_cast<unsigned char>(byte);
  }
  return true;
}

}  // namespace

int get_inet6_link_local_info(const char* ifname, Inet6LinkLocal* record) {
  if (!ifname || !record) return -1;
  // Lines of /proc/net/if_inet6: address, index, prefix length, scope,
  // flags, name; hexadecimal fields. A line whose address is not 32
  // hexadecimal digits is skipped.
  std::string table = sys::read_kernel_table("/proc/net/if_inet6");
  const char* p = table.c_str();
  while (*p) {
    char hex[33], name[32];
    unsigned index, plen, scope, flags;
    in6_addr a{};
    // The first line whose scope field is 20 (hexadecimal) and whose name equals ifname exactly is
    // used; the prefix length is also read as hexadecimal, so "40" is 64.
    if (std::sscanf(p, "%32s %x %x %x %x %31s", hex, &index, &plen, &scope, &flags, name) == 6 &&
        scope == 0x20 && std::strcmp(name, ifname) == 0 && hex_address(hex, &a)) {
      char buf[INET6_ADDRSTRLEN];
      inet_ntop(AF_INET6, &a, buf, sizeof buf);
      record->addr = buf;
      record->prefix_len = static_cast<int>(plen);
      return 0;
    }
    const char* nl = std::strchr(p, '\n');
    // A last line without a newline is still examined before the loop ends.
    if (!nl) break;
    p = nl + 1;
  }
  return -1;
}
