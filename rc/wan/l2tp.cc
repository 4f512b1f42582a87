// The L2TP session: pppd runs the L2TP client l2tpd as its pty, and l2tpd's
// configuration names the server (LNS) and pppd's options file. Writes the
// pseudo-terminal nodes, the tunnel's status file /tmp/ppp/l2tpIp,
// /tmp/l2tp/l2tpd.conf and /tmp/l2tp/l2tpd.info, pppd's options and
// secrets, gives the Ethernet side its address (DHCP or fixed) and starts
// pppd. start_wan runs this in a child process, which may wait long for the
// Ethernet side's lease.
//
// The server, the account, the connection name and the fixed addresses come
// from the settings page and end up in files pppd and l2tpd read, in route
// commands and in the store: a value that would add a word or a line of its
// own is refused with one line on standard error before anything is
// written, and nothing starts. The options file's "user" line carries the
// escaped name, as in every other options file, so that pppd reads the
// name itself and a quote in it cannot end the word.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/refuse.h"
#include "rc/ppp/ppp.h"
#include "rc/wan/tunnel_side.h"
#include "rc/wan/wan.h"

namespace {

constexpr char kOp[] = "start_l2tp";
constexpr char kStatus[] = "/tmp/ppp/l2tpIp";
constexpr char kConfDir[] = "/tmp/l2tp";
constexpr char kConf[] = "/tmp/l2tp/l2tpd.conf";
constexpr char kInfo[] = "/tmp/l2tp/l2tpd.info";

constexpr std::size_t kUserSize = 61;
constexpr std::size_t kPasswdSize = 32;
constexpr std::size_t kAddressSize = 32;
constexpr std::size_t kServerSize = 64;
constexpr std::size_t kConnIdSize = 61;
constexpr std::size_t kIfnameSize = 16;
constexpr std::size_t kEscapedUserSize = 61;
constexpr std::size_t kEscapedPasswdSize = 51;

constexpr TunnelSide kSide = {
    kOp,
    "l2tp",
    kStatus,
    "static_l2tp_enable",
    "l2tp_dhcp_enabled",
    "l2tp_user_ip",
    "l2tp_user_netmask",
    "l2tp_gateway_ip",
    "l2tp_dhcp_dns",
    "l2tp_dod",
    32,
    128,
};

// The pseudo-terminal nodes, each made on its own: the three masters, then
// the three slaves.
struct DeviceNode {
  const char* path;
  unsigned major;
  unsigned minor;
};
constexpr DeviceNode kDeviceNodes[] = {
    {"/dev/ptys0", 2, 48}, {"/dev/ptys1", 2, 49}, {"/dev/ptys2", 2, 50},
    {"/dev/ttys0", 3, 48}, {"/dev/ttys1", 3, 49}, {"/dev/ttys2", 3, 50},
};

// A file of the set-up, opened for writing; null after reporting the path.
FILE* open_for_writing(const char* path) {
  FILE* f = std::fopen(path, "w");
  if (!f) std::perror(path);
  return f;
}

void finish_file(FILE* f, const char* path) {
  std::fclose(f);
  chmod(path, 0666);
}

int write_l2tpd_conf(const TunnelValues& v, const std::string& conn_id, const std::string& user) {
  mkdir(kConfDir, 0777);
  FILE* f = open_for_writing(kConf);
  if (!f) return EIO;
  std::fprintf(f, "[lac %s]\n", conn_id.c_str());
  std::fprintf(f, "lns = %s\n", v.server.c_str());
  std::fprintf(f, "name = %s\n", user.c_str());
  std::fputs("ppp debug = yes\n", f);
  std::fputs("pppoptfile = /tmp/ppp/options\n", f);
  std::fputs("length bit = yes\n", f);
  std::fputs("require authentication = yes\n", f);
  finish_file(f, kConf);
  return 0;
}

int write_options(const std::string& user, int mtu) {
  FILE* f = open_for_writing(kPppOptions);
  if (!f) return EIO;
  std::fputs("defaultroute\n", f);
  std::fputs("pty 'l2tpd -D -c /tmp/l2tp/l2tpd.conf'\n", f);
  std::fputs("noauth\n", f);
  std::fprintf(f, "user \"%s\"\n", user.c_str());
  std::fprintf(f, "mtu %d\n", mtu);
  std::fprintf(f, "mru %d\n", mtu);
  std::fputs("holdoff 5\n", f);
  if (tarnNvramConfig_match("l2tp_dod", "0")) std::fputs("persist\n", f);
  std::fputs("lcp-echo-interval 10\n", f);
  std::fputs("lcp-echo-failure 3\n", f);
  std::fputs("maxfail 0\n", f);
  std::fputs("connect echo\n", f);
  std::fputs("disconnect 'killall l2tpd'\n", f);
  std::fputs("lcp-restart 5\n", f);
  std::fputs("ipcp-restart 5\n", f);
  bool accept = tarnNvramConfig_match("l2tp_localip", "0.0.0.0") || tarnNvramConfig_match("l2tp_ip_sel", "0");
  write_ppp_local_address(f, accept, tarnNvramConfig_get("l2tp_localip"));
  write_ppp_standard_options(f);
  std::fputs("linkname 0\n", f);
  if (tarnNvramConfig_match("l2tp_dod", "1")) {
    int idle = tunnel_idle_seconds("l2tp_idle_time");
    if (idle != 0) {
      std::fprintf(f, "idle %d\n", idle);
      std::fputs("demand\n", f);
    } else {
      std::fputs("persist\n", f);
    }
  }
  finish_file(f, kPppOptions);
  return 0;
}

int write_info(const std::string& conn_id) {
  FILE* f = open_for_writing(kInfo);
  if (!f) return EIO;
  std::fputs(conn_id.c_str(), f);
  finish_file(f, kInfo);
  return 0;
}

// A section name of l2tpd's configuration: one line, no bracket.
bool conn_id_or_refuse(const std::string& conn_id) {
  if (!has_control_chars(conn_id) && conn_id.find_first_of("[]") == std::string::npos) return true;
  return refuse(kOp, "l2tp_conn_id", conn_id);
}

}  // namespace

void start_l2tp(const char* ifname, int unit) {
  TunnelValues v;
  std::string plain_user = cut(tarnNvramConfig_get("l2tp_user_name"), kUserSize);
  std::string plain_passwd = cut(tarnNvramConfig_get("l2tp_user_passwd"), kPasswdSize);
  v.user_ip = cut(tarnNvramConfig_get("l2tp_user_ip"), kAddressSize);
  v.server = cut(tarnNvramConfig_get("l2tp_serv_ip"), kServerSize);
  v.gateway = cut(tarnNvramConfig_get("l2tp_gateway_ip"), kAddressSize);
  std::string conn_id = cut(tarnNvramConfig_get("l2tp_conn_id"), kConnIdSize);
  v.netmask = cut(tarnNvramConfig_get("l2tp_user_netmask"), kAddressSize);
  v.wan_ifname = cut(tarnNvramConfig_get("wan_ifname"), kIfnameSize);
  v.fixed = tarnNvramConfig_match("static_l2tp_enable", "1");

  bool ok = ppp_secret_or_refuse(kOp, "l2tp_user_name", plain_user, false);
  ok = ppp_secret_or_refuse(kOp, "l2tp_user_passwd", plain_passwd, true) && ok;
  ok = conn_id_or_refuse(conn_id) && ok;
  if (!tarnNvramConfig_match("l2tp_localip", "0.0.0.0") && !tarnNvramConfig_match("l2tp_ip_sel", "0")) {
    ok = ppp_local_ip_or_refuse(kOp, "l2tp_localip", tarnNvramConfig_get("l2tp_localip")) && ok;
  }
  if (!tunnel_values_or_refuse(kSide, v, ifname) || !ok) return;

  for (const DeviceNode& n : kDeviceNodes) make_ppp_device_node(n.path, n.major, n.minor);

  std::string user = ppp_escape(plain_user, kEscapedUserSize);
  std::string passwd = ppp_escape(plain_passwd, kEscapedPasswdSize);

  int mtu = ppp_atoi(tarnNvramConfig_get("wan_mtu"));
  if (mtu > kL2tpMtuCap) mtu = kL2tpMtuCap;
  tarnNvramConfig_set("wan_mtu", itoa(mtu).c_str());

  if (write_tunnel_status(kSide, v) != 0) return;
  if (write_l2tpd_conf(v, conn_id, plain_user) != 0) return;
  if (write_options(user, mtu) != 0) return;
  if (write_info(conn_id) != 0) return;
  if (write_ppp_secrets(kPapSecrets, "w", user, passwd) != 0) return;
  if (write_ppp_secrets(kChapSecrets, "w", user, passwd) != 0) return;

  // The DHCP client and the fixed address go on the interface of the store.
  if (!start_tunnel_ethernet_side(kSide, v, v.wan_ifname.c_str(), ifname, unit)) return;
  start_tunnel_pppd(kSide, "l2tpd");
}
