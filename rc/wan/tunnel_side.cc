// The Ethernet side beneath a PPTP or L2TP tunnel, the tunnel's status file
// and the start of pppd, shared by both set-ups.
//
// Before the tunnel can be built the Ethernet interface needs an address of
// its own. By DHCP, a client is started in a child process and the set-up
// (itself a child of start_wan) polls the handshake key once a second until
// the client's bound event sets it to "1"; there is no limit, as a lease may
// come late. A fixed address comes from the store, with the user's DNS
// servers added to /tmp/resolv.conf and host routes to those outside the
// fixed subnet.
#include "rc/wan/tunnel_side.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/refuse.h"
#include "rc/common/text.h"
#include "rc/ppp/ppp.h"
#include "rc/resolver/resolver.h"
#include "rc/wan/wan.h"

namespace {

constexpr char kResolvConf[] = "/tmp/resolv.conf";
constexpr char kDhcpClient[] = "/usr/sbin/udhcpc";
constexpr char kDefaultNetmask[] = "255.0.0.0";
constexpr std::size_t kRouteMaskSize = 20;
constexpr int kMaxDnsRoutes = 50;

// A host name: letters, digits, "-", "." and "_", not starting with "-" or
// "." (the server becomes a word of the tunnel client's command line).
bool valid_host_name(const std::string& s) {
  if (s.empty() || s.size() > 63 || s[0] == '-' || s[0] == '.') return false;
  for (char c : s) {
    bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The addresses are checked: inet_addr reads each of them.
bool outside_subnet(const char* other, const std::string& address, const std::string& mask) {
  return ((inet_addr(other) ^ inet_addr(address.c_str())) & inet_addr(mask.c_str())) != 0;
}

// Each server of |dns| on a "nameserver" line of /tmp/resolv.conf, unless a
// line names it already. False when the file cannot be opened.
bool merge_user_dns(const TunnelSide& side, const std::string& dns) {
  FILE* f = std::fopen(kResolvConf, "r+");
  if (!f) {
    std::perror(kResolvConf);
    return false;
  }
  for (const std::string& server : walk_address_list(dns)) add_nameserver_unless_listed(f, server, side.resolv_line_size);
  std::fclose(f);
  return true;
}

// A host route through the fixed gateway to each server outside the subnet.
void add_dns_host_routes(const TunnelSide& side, const TunnelValues& v, const std::string& dns) {
  std::string mask = cut(tarnNvramConfig_get(side.netmask_key), kRouteMaskSize);
  char slots[kMaxDnsRoutes][128];
  int n = getTokens(dns.c_str(), " ", slots, kMaxDnsRoutes);
  for (int i = 0; i < n; ++i) {
    if (slots[i][0] == '\0' || v.gateway.empty() || !outside_subnet(slots[i], v.user_ip, mask)) continue;
    sys::system(strf("route add -host %s gw %s", slots[i], v.gateway.c_str()).c_str());
  }
}

bool start_fixed_side(const TunnelSide& side, const TunnelValues& v, const char* ifname) {
  std::printf("Static IP by user defined.\n");
  std::string netmask = v.netmask;
  if (netmask.empty()) {
    netmask = kDefaultNetmask;
    tarnNvramConfig_set(side.netmask_key, netmask.c_str());
  }
  ifconfig(ifname, kIfUpFlags, v.user_ip.c_str(), netmask.c_str());
  if (tarnNvramConfig_match("wan_dns_sel", "1")) {
    std::string dns = tunnel_dns_copy(side);
    tarnNvramConfig_set(side.dhcp_dns_key, dns.c_str());
    if (!merge_user_dns(side, dns)) return false;
    add_dns_host_routes(side, v, dns);
  }
  return true;
}

// The status file this set-up wrote, as the file system names it.
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool present = false;
};

FileId file_id(const char* path) {
  FileId id;
  struct stat st;
  if (stat(path, &st) == 0) {
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.present = true;
  }
  return id;
}

// stop_wan removes /tmp/ppp, and the next set-up writes a new status file:
// a set-up still waiting then is no longer the WAN's, and must not start a
// second pppd when the new set-up's lease arrives.
bool still_current(const char* path, const FileId& own) {
  FileId now = file_id(path);
  return now.present && now.dev == own.dev && now.ino == own.ino;
}

// The DHCP client in a child process, then the wait for its lease. False in
// the child whose client could not be run, when there is no child, and when
// the WAN was stopped during the wait.
bool start_dhcp_side(const TunnelSide& side, const char* ifname, int unit) {
  std::printf("Dynamic IP by DHCP client.\n");
  std::string hostname = tarnNvramConfig_get("wan_hostname");
  std::string pidfile = strf("/var/run/udhcpc%d.pid", unit);
  const char* argv[] = {"udhcpc",         "-i",   ifname,        "-p",
                        pidfile.c_str(),  "-s",   "/tmp/udhcpc", hostname.empty() ? nullptr : "-H",
                        hostname.c_str(), nullptr};
  tarnNvramConfig_set(side.dhcp_enabled_key, "0");
  int pid = sys::fork();
  if (pid < 0) {
    std::printf("Fork could not create child process (%d)!!\n", pid);
    return false;
  }
  if (pid == 0) {
    sys::execv(kDhcpClient, argv);
    // The child ends with the set-up: it must not start a pppd of its own.
    std::perror(kDhcpClient);
    return false;
  }
  const FileId own = file_id(side.status_path);
  do {
    sys::sleep_poll(1);
    if (!still_current(side.status_path, own)) {
      std::printf("%s: WAN stopped while waiting for the DHCP lease\n", side.op);
      return false;
    }
  } while (!tarnNvramConfig_match(side.dhcp_enabled_key, "1"));
  sys::sleep(1);
  return true;
}

}  // namespace

std::string tunnel_dns_copy(const TunnelSide& side) {
  std::string list = tarnNvramConfig_get("wan_dns1");
  if (list.size() < side.dns_copy_size) return list;
  std::string kept = cut(list, side.dns_copy_size);
  if (list[kept.size()] != ' ') {
    std::size_t space = kept.rfind(' ');
    kept.erase(space == std::string::npos ? 0 : space + 1);
  }
  return kept;
}

bool tunnel_values_or_refuse(const TunnelSide& side, const TunnelValues& v, const char* ifname) {
  std::string server_key = std::string(side.prefix) + "_serv_ip";
  bool ok = valid_ipv4(v.server) || valid_host_name(v.server) || refuse(side.op, server_key.c_str(), v.server);
  ok = ifname_or_refuse(side.op, "wan_ifname", v.wan_ifname) && ok;
  ok = ifname_or_refuse(side.op, "interface", ifname ? ifname : "") && ok;
  if (!v.fixed) return ok;
  ok = ipv4_or_refuse(side.op, side.user_ip_key, v.user_ip) && ok;
  if (!v.netmask.empty()) ok = ipv4_or_refuse(side.op, side.netmask_key, v.netmask) && ok;
  if (!v.gateway.empty() && v.gateway != "...") ok = ipv4_or_refuse(side.op, side.gateway_key, v.gateway) && ok;
  if (tarnNvramConfig_match("wan_dns_sel", "1")) {
    std::string dns = tunnel_dns_copy(side);
    bool all = !has_control_chars(dns);
    for (const std::string& server : walk_address_list(dns)) all = all && valid_ipv4(server);
    ok = (all || refuse(side.op, "wan_dns1", tarnNvramConfig_get("wan_dns1"))) && ok;
  }
  return ok;
}

int write_tunnel_status(const TunnelSide& side, const TunnelValues& v) {
  FILE* f = std::fopen(side.status_path, "w");
  if (!f) {
    int e = errno;
    std::perror(side.status_path);
    return e;
  }
  bool own_gateway = v.fixed && !v.gateway.empty() && v.gateway != "...";
  std::fprintf(f, "%s\n", v.wan_ifname.c_str());
  std::fprintf(f, "%s_serv_ip %s\n", side.prefix, v.server.c_str());
  std::fprintf(f, "%s_user_ip %s\n", side.prefix, v.fixed ? v.user_ip.c_str() : "0.0.0.0");
  std::fprintf(f, "%s_gateway_ip %s\n", side.prefix, own_gateway ? v.gateway.c_str() : v.server.c_str());
  std::fprintf(f, "%s_user_netmask %s\n", side.prefix, v.fixed ? v.netmask.c_str() : "0.0.0.0");
  std::fclose(f);
  return 0;
}

bool start_tunnel_ethernet_side(const TunnelSide& side, const TunnelValues& v, const char* dhcp_ifname,
                                const char* up_ifname, int unit) {
  if (!v.fixed) return start_dhcp_side(side, dhcp_ifname, unit);
  if (!start_fixed_side(side, v, dhcp_ifname)) return false;
  second_wan_up(up_ifname);
  return true;
}

void start_tunnel_pppd(const TunnelSide& side, const char* failure) {
  if (!tarnNvramConfig_match(side.dod_key, "0") && !tarnNvramConfig_match(side.dod_key, "1")) return;
  const char* argv[] = {"pppd", "file", kPppOptions, nullptr};
  int r = _eval(argv, nullptr, 0, nullptr);
  if (r < 0) {
    std::printf("Failed to execute %s. (%d)\n", failure, r);
    return;
  }
  // A demand-dialled link counts as up from the start.
  if (tarnNvramConfig_match(side.dod_key, "1")) wan_up("ppp0");
  std::printf("pppd executed successfully. (%d)\n", r);
}

int tunnel_idle_seconds(const char* key) {
  long long seconds = static_cast<long long>(ppp_atoi(tarnNvramConfig_get(key))) * 60;
  if (seconds > INT_MAX) return INT_MAX;
  if (seconds < INT_MIN) return INT_MIN;
  return static_cast<int>(seconds);
}
