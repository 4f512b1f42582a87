// The OpenVPN server for remote access to the LAN: the working certificates,
// the server configuration, two ready-made client configurations, the
// service port at the NAT engine, the daemon, the TAP interface in the LAN
// bridge, and the client bundle that the web interface offers for download.
#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/refuse.h"
#include "rc/lan/lan.h"

namespace {

constexpr char kOp[] = "start_openvpn";
constexpr char kServerConf[] = "/tmp/server.conf";
constexpr char kClient1[] = "/tmp/client1.ovpn";
constexpr char kClient2[] = "/tmp/client2.conf";

// The vendor's dynamic-DNS service names its hosts under this domain. This
// build uses a placeholder under the reserved .example domain.
constexpr char kDdnsDomain[] = "ddns.example";
// The NAT engine's service number of the OpenVPN listen port.
constexpr int kListenPortService = 9;
// Every configuration line is built in a buffer of this size.
constexpr std::size_t kLineBuffer = 512;
constexpr unsigned kDaemonStartSeconds = 4;
constexpr unsigned kMaxHostName = 253;

constexpr char kClockNotSet[] = "[OPENVPN] NTP sync time failed. Get correct system time then reconnect.";

// Working copies, made from the factory copies only when missing.
struct CertCopy {
  const char* working;
  const char* command;
};
constexpr CertCopy kCertCopies[] = {
    {"/tmp/openvpn/ca.crt", "cp -f /usr/local/share/corvane_ca/ca.crt /tmp/openvpn/ca.crt"},
    {"/tmp/openvpn/client.crt", "cp -f /usr/local/share/corvane_ca/client.crt /tmp/openvpn/client.crt"},
    {"/tmp/openvpn/client.key", "cp -f /usr/local/share/corvane_ca/client.key /tmp/openvpn/client.key"},
    {"/tmp/openvpn/dh1024.pem", "cp -f /usr/local/share/corvane_ca/dh1024.pem /tmp/openvpn/dh1024.pem"},
    {"/tmp/openvpn/server.crt", "cp -f /usr/local/share/corvane_ca/server.crt /tmp/openvpn/server.crt"},
    {"/tmp/openvpn/server.key", "cp -f /usr/local/share/corvane_ca/server.key /tmp/openvpn/server.key"},
};

constexpr const char* kServerHead[] = {
    "dh /tmp/openvpn/dh1024.pem",
    "ca /tmp/openvpn/ca.crt",
    "cert /tmp/openvpn/server.crt",
    "key /tmp/openvpn/server.key",
};

// After the port line.
constexpr const char* kServerOptions[] = {
    "keepalive 10 120",
    "verb 5",
    "mute 5",
    "log-append /tmp/openvpn_log",
    "writepid /tmp/openvpnd.pid",
    "mtu-disc yes",
    "topology subnet",
    "script-security 2",
    "cipher AES-128-CBC",
    "auth sha1",
    "tls-server",
    "client-to-client",
    "duplicate-cn",
    "comp-lzo",
    "fast-io",
};

// With redirect-gateway "all": the public address space in seven routes via
// the router, then the redirect itself.
constexpr const char* kRedirectRoutes[] = {
    "64.0.0.0 192.0.0.0", "32.0.0.0 224.0.0.0", "16.0.0.0 240.0.0.0", "8.0.0.0 248.0.0.0",
    "4.0.0.0 252.0.0.0",  "2.0.0.0 254.0.0.0",  "1.0.0.0 255.0.0.0",
};
constexpr char kRedirectGateway[] = "push \"redirect-gateway def1\"";

// After the remote line.
constexpr const char* kClientTail[] = {
    "resolv-retry infinite",
    "nobind",
    "persist-key",
    "persist-tun",
    "ca ca.crt",
    "cert client.crt",
    "key client.key",
    "cipher AES-128-CBC",
    "comp-lzo",
    "verb 5",
};

constexpr const char* kStartDaemon[] = {
    "mkdir /dev/net",
    "mknod -m0600 /dev/net/tun c 10 200",
    "/usr/local/sbin/openvpn /tmp/server.conf &",
};
constexpr const char* kBridgeTap[] = {
    "brctl addif br0 tap0",
    "ifconfig tap0 0.0.0.0 promisc up",
};
constexpr const char* kStageBundle[] = {
    "rm -rf /tmp/openvpn_zip",
    "mkdir /tmp/openvpn_zip",
    ("cp /tmp/client1.ovpn /tmp/openvpn/ca.crt /tmp/openvpn/client.crt /tmp/openvpn/client.key "
     "/tmp/client2.conf /tmp/openvpn_zip"),
};

// What the three files are made of, each value checked for its place.
struct OpenvpnSettings {
  bool routed;  // tun; else bridged (tap)
  bool udp;
  bool redirect_all;
  std::string port;
  std::string route_delay;
  std::string lan_ipaddr;
  std::string lan_netmask;
  std::string remote_host;
};

bool all_digits(std::string_view text, std::size_t max) {
  if (text.empty() || text.size() > max) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A decimal port of 1 to 65535, digits only.
bool valid_port(std::string_view text) {
  if (!all_digits(text, 5)) return false;
  int port = std::atoi(std::string(text).c_str());
  return port >= 1 && port <= 65535;
}

// The pushed route-delay: none, seconds, or seconds and a window.
bool valid_route_delay(std::string_view text) {
  if (text.empty()) return true;
  std::size_t space = text.find(' ');
  if (space == std::string_view::npos) return all_digits(text, 5);
  return all_digits(text.substr(0, space), 5) && all_digits(text.substr(space + 1), 5);
}

// A host name for the remote line: letters, digits, "-" and ".", not
// starting with "-". Empty is written as it is.
bool valid_remote_name(std::string_view text, std::size_t max) {
  if (text.size() > max || (!text.empty() && text.front() == '-')) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!ok) return false;
  }
  return true;
}

bool checked(bool ok, const char* key, const std::string& value) { return ok || refuse(kOp, key, value); }

// The host of the clients' remote line, first matching row: the vendor's
// dynamic-DNS name, another dynamic-DNS name, the WAN address of the
// connection type. False (after the diagnostic) for a value that is no host.
bool read_remote_host(std::string* host) {
  if (tarnNvramConfig_match("ddns_enable", "1")) {
    if (tarnNvramConfig_match("ddns_server", "4")) {
      std::string name = tarnNvramConfig_get("ddns_kestrel_hostname");
      *host = name + "." + kDdnsDomain;
      return checked(valid_remote_name(name, kMaxHostName - sizeof kDdnsDomain), "ddns_kestrel_hostname", name);
    }
    *host = tarnNvramConfig_get("ddns_hostname");
    return checked(valid_remote_name(*host, kMaxHostName), "ddns_hostname", *host);
  }
  const char* key = "wan_ipaddr";
  if (tarnNvramConfig_match("wan_proto", "pppoe")) {
    key = "pppoe_localip";
  } else if (tarnNvramConfig_match("wan_proto", "pptp")) {
    key = "pptp_user_ip";
  } else if (tarnNvramConfig_match("wan_proto", "l2tp")) {
    key = "l2tp_user_ip";
  }
  *host = tarnNvramConfig_get(key);
  // Before the WAN is up the address may still be empty.
  return checked(host->empty() || valid_ipv4(*host), key, *host);
}

// Every stored value that becomes part of a line; false after the one-line
// diagnostic when one of them would add to a line or make a wrong one.
bool read_settings(OpenvpnSettings* s) {
  s->routed = tarnNvramConfig_match("openvpn_iface_type", "tun");
  s->udp = tarnNvramConfig_match("openvpn_protocol", "udp");
  s->redirect_all = tarnNvramConfig_match("openvpn_redirectGW", "all");
  s->port = tarnNvramConfig_get("openvpn_service_port");
  s->route_delay = tarnNvramConfig_get("openvpn_route_delay");
  s->lan_ipaddr = tarnNvramConfig_get("lan_ipaddr");
  s->lan_netmask = tarnNvramConfig_get("lan_netmask");
  return checked(valid_port(s->port), "openvpn_service_port", s->port) &&
         checked(valid_route_delay(s->route_delay), "openvpn_route_delay", s->route_delay) &&
         checked(valid_ipv4(s->lan_ipaddr), "lan_ipaddr", s->lan_ipaddr) &&
         checked(valid_ipv4(s->lan_netmask), "lan_netmask", s->lan_netmask) && read_remote_host(&s->remote_host);
}

// The LAN's network address: the router's address with the host part
// cleared. A client adds the pushed LAN route with it; the router's own
// address with a netmask is no route (the kernel and route.exe refuse it).
std::string lan_network(const std::string& addr, const std::string& mask) {
  in_addr a{};
  in_addr m{};
  inet_aton(addr.c_str(), &a);
  inet_aton(mask.c_str(), &m);
  a.s_addr &= m.s_addr;
  return inet_ntoa(a);
}

void put(std::FILE* f, const std::string& line) { std::fprintf(f, "%s\n", cut(line, kLineBuffer).c_str()); }

void write_server_conf(const OpenvpnSettings& s) {
  std::FILE* f = std::fopen(kServerConf, "w");
  if (!f) return;
  for (const char* line : kServerHead) put(f, line);
  put(f, s.routed ? "dev tun" : "dev tap");
  put(f, s.routed ? "server 192.168.2.0 255.255.255.0" : "server-bridge");
  put(f, s.udp ? "proto udp" : "proto tcp");
  put(f, strf("port %s", s.port.c_str()));
  for (const char* line : kServerOptions) put(f, line);
  put(f, strf("push \"route %s %s\"", lan_network(s.lan_ipaddr, s.lan_netmask).c_str(), s.lan_netmask.c_str()));
  put(f, strf("push \"route-delay %s\"", s.route_delay.c_str()));
  if (s.redirect_all) {
    for (const char* route : kRedirectRoutes) put(f, strf("push \"route %s %s\"", route, s.lan_ipaddr.c_str()));
    put(f, kRedirectGateway);
  }
  std::fclose(f);
}

void write_client_conf(const char* path, bool dev_node, const OpenvpnSettings& s) {
  std::FILE* f = std::fopen(path, "w");
  if (!f) return;
  put(f, "client");
  put(f, s.routed ? "dev tun" : "dev tap");
  put(f, s.udp ? "proto udp" : "proto tcp");
  if (dev_node) put(f, "dev-node KESTREL-VPN");
  put(f, strf("remote %s %s", s.remote_host.c_str(), s.port.c_str()));
  for (const char* line : kClientTail) put(f, line);
  std::fclose(f);
}

template <std::size_t N>
void run_shell(const char* const (&commands)[N]) {
  for (const char* command : commands) sys::system(command);
}

}  // namespace

int start_openvpn() {
  if (!tarnNvramConfig_match("openvpnActive", "enable")) return 0;

  if (std::strtol(tarnNvramConfig_get("ntp_is_synced").c_str(), nullptr, 10) == 0) {
    pavoWriteLog(kClockNotSet, static_cast<int>(std::strlen(kClockNotSet)), kLogVpnClockNotSet);
  }

  for (const CertCopy& copy : kCertCopies) {
    if (::access(copy.working, F_OK) != 0) sys::system(copy.command);
  }

  // A refused value stops the start here: no file is written and the daemon
  // is not started with a configuration that lacks a line.
  OpenvpnSettings settings;
  if (!read_settings(&settings)) return 0;

  write_server_conf(settings);
  write_client_conf(kClient1, true, settings);
  write_client_conf(kClient2, false, settings);

  nfApi_setDeviceListenPort(kListenPortService, std::atoi(settings.port.c_str()), 1);
  if (nfApi_fwEchoRespSet(1) != 1) std::printf("%s: Error setting echo response\n", kOp);

  run_shell(kStartDaemon);
  sys::sleep(kDaemonStartSeconds);
  if (tarnNvramConfig_match("openvpn_iface_type", "tap")) run_shell(kBridgeTap);
  run_shell(kStageBundle);
  return 0;
}
