// The LAN link-local address record: the router's link-local address on the
// LAN bridge, as the kernel lists it, kept in the store for the services that
// announce it (router advertisements and the DHCPv6 server fall back to it).
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "rc/lan/lan.h"

namespace {

constexpr char kIfInet6[] = "/proc/net/if_inet6";
// The table is read a line at a time into a buffer of this size.
constexpr std::size_t kLineSize = 128;

}  // namespace

int record_lan_link_local() {
  char lan_ifname[32];
  tarnNvramConfig_read("lan_ifname", lan_ifname, sizeof lan_ifname);
  std::string table = sys::read_kernel_table(kIfInet6);
  std::size_t pos = 0;
  while (pos < table.size()) {
    std::size_t nl = table.find('\n', pos);
    if (nl == std::string::npos) nl = table.size();
    // The part of a longer line past the buffer is passed over.
    std::string line = cut(table.substr(pos, nl - pos), kLineSize);
    pos = nl + 1;

    char g[8][5];
    char name[21];
    unsigned index, plen, scope, flags;
    if (std::sscanf(line.c_str(), "%4s%4s%4s%4s%4s%4s%4s%4s %08x %02x %02x %02x %20s", g[0], g[1], g[2], g[3],
                    g[4], g[5], g[6], g[7], &index, &plen, &scope, &flags, name) != 13) {
      continue;
    }
    if (std::strcmp(name, lan_ifname) != 0 || strncasecmp(g[0], "fe8", 3) != 0) continue;

    std::string full = strf("%s:%s:%s:%s:%s:%s:%s:%s", g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7]);
    tarnNvramConfig_set("lan_ipv6_link_local_addr", full.c_str());
    std::string shortened;
    if (compress_ipv6_addr(full.c_str(), &shortened) == 0) {
      tarnNvramConfig_set("lan_ipv6_link_local_addr_short", shortened.c_str());
    }
    break;
  }
  return 0;
}
