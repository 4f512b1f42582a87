// The PPTP session: pppd runs the PPTP client as its pty, which tunnels to
// the server over the Ethernet WAN interface. Writes the tunnel's status
// file /tmp/ppp/pptpIp, pppd's options and secrets, the pseudo-terminal
// nodes, gives the Ethernet side its address (DHCP or fixed) and starts
// pppd. start_wan runs this in a child process, which may wait long for the
// Ethernet side's lease.
//
// The server, the account and the fixed addresses come from the settings
// page and end up in files pppd reads as options, in the client's command
// line and in route commands: a value that would add a word of its own is
// refused with one line on standard error before anything is written, and
// nothing starts.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "rc/ppp/ppp.h"
#include "rc/wan/tunnel_side.h"
#include "rc/wan/wan.h"

namespace {

constexpr char kOp[] = "start_pptp";
constexpr char kStatus[] = "/tmp/ppp/pptpIp";

constexpr std::size_t kUserSize = 61;
constexpr std::size_t kPasswdSize = 51;
constexpr std::size_t kAddressSize = 32;
constexpr std::size_t kServerSize = 64;
constexpr std::size_t kIfnameSize = 16;
constexpr std::size_t kEscapedUserSize = 122;
constexpr std::size_t kEscapedPasswdSize = 102;
// The MRU line always carries the cap, whatever the MTU.
constexpr int kMru = kPptpMtuCap;

constexpr TunnelSide kSide = {
    kOp,
    "pptp",
    kStatus,
    "static_pptp_enable",
    "pptp_dhcp_enabled",
    "pptp_user_ip",
    "pptp_user_netmask",
    "pptp_gateway",
    "pptp_dhcp_dns",
    "pptp_dod",
    100,
    100,
};

int write_options(const TunnelValues& v, const std::string& user, int mtu) {
  FILE* f = std::fopen(kPppOptions, "w");
  if (!f) {
    int e = errno;
    std::perror(kPppOptions);
    return e;
  }
  std::fputs("defaultroute\n", f);
  std::fprintf(f, "pty 'pptp %s --nolaunchpppd'\n", v.server.c_str());
  std::fputs("noauth\n", f);
  std::fprintf(f, "user \"%s\"\n", user.c_str());
  std::fprintf(f, "mtu %d\n", mtu);
  std::fprintf(f, "mru %d\n", kMru);
  std::fputs("holdoff 5\n", f);
  if (tarnNvramConfig_match("pptp_dod", "0")) std::fputs("persist\n", f);
  std::fputs("lcp-echo-interval 10\n", f);
  std::fputs("lcp-echo-failure 3\n", f);
  std::fputs("maxfail 0\n", f);
  std::fputs("connect echo\n", f);
  bool accept = tarnNvramConfig_match("pptp_localip", "0.0.0.0") || tarnNvramConfig_match("pptp_ip_sel", "0");
  write_ppp_local_address(f, accept, tarnNvramConfig_get("pptp_localip"));
  write_ppp_standard_options(f);
  if (tarnNvramConfig_match("pptp_dod", "1")) {
    int idle = tunnel_idle_seconds("pptp_idletime");
    if (idle != 0) {
      std::fprintf(f, "idle %d\n", idle);
      std::fputs("demand\n", f);
    } else {
      std::fputs("persist\n", f);
    }
  }
  std::fclose(f);
  chmod(kPppOptions, 0666);
  return 0;
}

// The values of the set-up, checked; false after a refusal.
bool read_values(const char* ifname, TunnelValues* v, std::string* user, std::string* passwd) {
  std::string plain_user = cut(tarnNvramConfig_get("pptp_username"), kUserSize);
  std::string plain_passwd = cut(tarnNvramConfig_get("pptp_passwd"), kPasswdSize);
  *user = ppp_escape(plain_user, kEscapedUserSize);
  *passwd = ppp_escape(plain_passwd, kEscapedPasswdSize);
  v->user_ip = cut(tarnNvramConfig_get("pptp_user_ip"), kAddressSize);
  v->server = cut(tarnNvramConfig_get("pptp_serv_ip"), kServerSize);
  v->gateway = cut(tarnNvramConfig_get("pptp_gateway"), kAddressSize);
  v->netmask = cut(tarnNvramConfig_get("pptp_user_netmask"), kAddressSize);
  v->wan_ifname = cut(tarnNvramConfig_get("wan_ifname"), kIfnameSize);
  v->fixed = tarnNvramConfig_match("static_pptp_enable", "1");

  bool ok = ppp_secret_or_refuse(kOp, "pptp_username", plain_user, false);
  ok = ppp_secret_or_refuse(kOp, "pptp_passwd", plain_passwd, true) && ok;
  if (!tarnNvramConfig_match("pptp_localip", "0.0.0.0") && !tarnNvramConfig_match("pptp_ip_sel", "0")) {
    ok = ppp_local_ip_or_refuse(kOp, "pptp_localip", tarnNvramConfig_get("pptp_localip")) && ok;
  }
  return tunnel_values_or_refuse(kSide, *v, ifname) && ok;
}

}  // namespace

void start_pptp(const char* ifname, int unit) {
  TunnelValues v;
  std::string user, passwd;
  if (!read_values(ifname, &v, &user, &passwd)) return;

  std::string wan_mtu = tarnNvramConfig_get("wan_mtu");
  int mtu = ppp_mtu(wan_mtu, kPptpMtuCap);
  if (static_cast<unsigned>(ppp_atoi(wan_mtu)) > static_cast<unsigned>(kPptpMtuCap)) {
    tarnNvramConfig_set("wan_mtu", itoa(kPptpMtuCap).c_str());
  }

  if (write_tunnel_status(kSide, v) != 0) return;
  if (write_options(v, user, mtu) != 0) return;
  if (write_ppp_secrets(kPapSecrets, "w", user, passwd) != 0) return;
  if (write_ppp_secrets(kChapSecrets, "w", user, passwd) != 0) return;
  make_ppp_device_nodes(1);

  if (!start_tunnel_ethernet_side(kSide, v, ifname, ifname, unit)) return;
  start_tunnel_pppd(kSide, "pppd");
}
