// RIP routing: the configuration of zebra and ripd, with per-interface send
// and receive control and an outbound filter that keeps the LAN subnet and the
// user's private static routes from being advertised on the WAN; and the start
// and stop of the two daemons.
#include <arpa/inet.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/profile.h"
#include "rc/common/refuse.h"
#include "rc/lan/lan.h"

namespace {

constexpr char kZebraConf[] = "/tmp/zebra.conf";
constexpr char kRipdConf[] = "/tmp/ripd.conf";
constexpr char kMulticastMarker[] = "/tmp/M.conf";
constexpr char kConsole[] = ">/dev/console";

constexpr int kMaxStaticRoutes = 32;
constexpr std::size_t kStaticRouteFields = 7;
constexpr int kRipPort = 520;

// The fields of a static route entry by position: an empty field (say, no
// gateway) keeps its place, so the private flag is always field 5 and a
// private route is never advertised for want of a gateway. At most 7 fields,
// each cut at 127 characters.
std::vector<std::string> route_fields(const char* entry) {
  std::vector<std::string> fields;
  std::string_view rest = entry;
  while (fields.size() < kStaticRouteFields) {
    std::size_t colon = rest.find(':');
    fields.push_back(cut(std::string(rest.substr(0, colon)), 128));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return fields;
}

constexpr const char* kZebraStart[] = {"zebra", "-d", "-f", kZebraConf, nullptr};
constexpr const char* kRipdStart[] = {"ripd", "-d", "-f", kRipdConf, nullptr};
constexpr const char* kZebraStop[] = {"killall", "zebra", nullptr};
constexpr const char* kRipdStop[] = {"killall", "ripd", nullptr};

// rip_dir
enum : int {
  kDirSendReceive = 1,
  kDirReceiveOnly = 2,
  kDirSendOnly = 3,
};

int nvram_number(const char* name) { return std::atoi(tarnNvramConfig_get(name).c_str()); }

// Prefix length of the LAN netmask: its leading one bits; 24 when the mask is
// missing or is no address.
int lan_prefix_len(const std::string& netmask) {
  in_addr a{};
  if (netmask.empty() || inet_aton(netmask.c_str(), &a) == 0) return 24;
  std::uint32_t m = ntohl(a.s_addr);
  int n = 0;
  while (n < 32 && (m & (0x80000000u >> n))) ++n;
  return n;
}

// Prefix length of a static route's netmask: the one bits of its four dotted
// parts, each read as a decimal number. Only a part's low eight bits count, so
// that a malformed mask never gives more than 32.
int route_prefix_len(const char* netmask) {
  int bits = 0;
  const char* p = netmask;
  for (int part = 0; part < 4 && p; ++part) {
    unsigned v = static_cast<unsigned>(std::atoi(p)) & 0xffu;
    while (v) {
      bits += static_cast<int>(v & 1u);
      v >>= 1;
    }
    p = std::strchr(p, '.');
    if (p) ++p;
  }
  return bits;
}

// The deny line of one private static route, classless ("D/P") or classful
// (the class of D's first part; none for class D and E destinations).
void write_route_deny(std::FILE* f, const char* ifname, const char* dst, const char* netmask, bool classless) {
  if (!ipv4_or_refuse("write_rip_section", "static route destination", dst)) return;
  if (classless) {
    std::fprintf(f, "access-list private%s deny %s/%d\n", ifname, dst, route_prefix_len(netmask));
    return;
  }
  int first = std::atoi(dst);
  if (first >= 1 && first <= 127) {
    std::fprintf(f, "access-list private%s deny %s/8\n", ifname, dst);
  } else if (first >= 128 && first <= 191) {
    std::fprintf(f, "access-list private%s deny %s/16\n", ifname, dst);
  } else if (first >= 192 && first <= 223) {
    std::fprintf(f, "access-list private%s deny %s/24\n", ifname, dst);
  }
}

// The outbound filter list: on the LAN everything is advertised; on the WAN
// the private static routes and the LAN subnet are not.
void write_private_list(std::FILE* f, const char* ifname, bool lan, char (*routes)[128], int route_count,
                        bool classless) {
  if (!lan) {
    for (int i = 0; i < route_count; ++i) {
      std::vector<std::string> fields = route_fields(routes[i]);
      if (fields.size() > 5 && fields[5] == "1") {
        write_route_deny(f, ifname, fields[0].c_str(), fields[1].c_str(), classless);
      }
    }
    std::string lan_ipaddr = tarnNvramConfig_get("lan_ipaddr");
    if (ipv4_or_refuse("write_rip_section", "lan_ipaddr", lan_ipaddr)) {
      std::fprintf(f, "access-list private%s deny %s/%d\n", ifname, lan_ipaddr.c_str(),
                   lan_prefix_len(tarnNvramConfig_get("lan_netmask")));
    }
  }
  std::fprintf(f, "access-list private%s permit any\n", ifname);
}

void write_send_version(std::FILE* f, const std::string& version) {
  if (nvram_number("rip_multicast") == 0 && std::atoi(version.c_str()) == 2) {
    std::fprintf(f, "ip rip send version 2\n");
  } else {
    std::fprintf(f, "ip rip send version %s\n", version.c_str());
  }
}

// Creates |path| empty, or appends nothing to it; the errno when it cannot be
// opened.
int touch(const char* path, const char* mode) {
  std::FILE* f = std::fopen(path, mode);
  if (!f) {
    int err = errno;
    std::perror(path);
    return err;
  }
  std::fclose(f);
  return 0;
}

}  // namespace

int start_rip() {
  std::string lan_ifname = cut(tarnNvramConfig_get("lan_ifname"), 100);
  std::string wan_ifname = wan_proto_is_ppp() ? "ppp0" : tarnNvramConfig_get("wan_ifname");

  std::remove(kMulticastMarker);
  std::remove(kZebraConf);
  std::remove(kRipdConf);

  write_rip_section(lan_ifname.c_str(), 1);
  write_rip_section(wan_ifname.c_str(), 0);

  if (nvram_number("rip_enable") != 1) return 0;
  nfApi_setDeviceListenPort(0, kRipPort, 1);
  _eval(kZebraStart, kConsole, 0, nullptr);
  return _eval(kRipdStart, kConsole, 0, nullptr);
}

int stop_rip() {
  _eval(kZebraStop, kConsole, 0, nullptr);
  _eval(kRipdStop, kConsole, 0, nullptr);
  return 0;
}

int write_rip_section(const char* ifname, int lan) {
  if (!ifname) return -1;
  char routes[kMaxStaticRoutes][128] = {};
  int route_count = getTokens(tarnNvramConfig_get("static_route").c_str(), " ", routes, kMaxStaticRoutes);

  if (nvram_number("rip_multicast") == 1) {
    if (int err = touch(kMulticastMarker, "w")) return err;
  }
  if (int err = touch(kZebraConf, "a")) return err;

  // The name and the version are written into the file as they are: neither
  // may add a word or a line to it.
  std::string version = tarnNvramConfig_get("rip_version");
  if (*ifname && !ifname_or_refuse("write_rip_section", "interface name", ifname)) return -1;
  if (has_control_chars(version)) {
    refuse("write_rip_section", "rip_version", version);
    return -1;
  }

  std::FILE* f = std::fopen(kRipdConf, "a");
  if (!f) {
    int err = errno;
    std::perror(kRipdConf);
    return err;
  }
  int dir = nvram_number("rip_dir");
  int rip_version = std::atoi(version.c_str());
  std::fprintf(f, "interface %s\n", ifname);
  std::fputs(nvram_number("rip_enable") == 1 && dir > 0 ? "router rip\n" : "no router rip\n", f);
  std::fprintf(f, "redistribute kernel\n");
  std::fprintf(f, "redistribute connected\n");
  std::fprintf(f, "redistribute static\n");
  std::fprintf(f, "network %s\n", ifname);

  switch (dir) {
    case kDirReceiveOnly:
      std::fprintf(f, "interface %s\n", ifname);
      std::fprintf(f, "no ip rip send version\n");
      std::fprintf(f, "ip rip receive version %s\n", version.c_str());
      std::fprintf(f, "router rip\n");
      std::fprintf(f, "distribute-list private%s out %s\n", ifname, ifname);
      std::fprintf(f, "access-list private%s deny any\n", ifname);
      break;
    case kDirSendOnly:
      std::fprintf(f, "interface %s\n", ifname);
      write_send_version(f, version);
      std::fprintf(f, "router rip\n");
      std::fprintf(f, "distribute-list active%s in %s\n", ifname, ifname);
      std::fprintf(f, "access-list active%s deny any\n", ifname);
      std::fprintf(f, "router rip\n");
      std::fprintf(f, "distribute-list private%s out %s\n", ifname, ifname);
      write_private_list(f, ifname, lan != 0, routes, route_count, rip_version >= 2);
      break;
    case kDirSendReceive:
      std::fprintf(f, "interface %s\n", ifname);
      write_send_version(f, version);
      std::fprintf(f, "ip rip receive version %s\n", version.c_str());
      std::fprintf(f, "router rip\n");
      std::fprintf(f, "distribute-list private%s out %s\n", ifname, ifname);
      write_private_list(f, ifname, lan != 0, routes, route_count, rip_version == 2);
      break;
    default:
      break;
  }
  std::fclose(f);
  return 0;
}
