// The IPv4 PPPoE session: pppd's options and secrets files, the
// session-resume file and the pseudo-terminal nodes, the Ethernet-side DHCP
// client of the Russian variant, and pppd itself, which reaches the access
// concentrator through the discovery client pppoecd. In the Japanese profile
// a second session (unit 1) is prepared beside the first; the up-hook of the
// first starts its daemon.
//
// User names, passwords, service names and the fixed local addresses come
// from the settings page and end up in files that pppd, running as root,
// reads as options. A value that would add a word of its own is refused with
// one line on standard error, and the set-up stops as it does when one of
// these files cannot be written: no daemon starts.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "rc/common/profile.h"
#include "rc/common/refuse.h"
#include "rc/ppp/ppp.h"
#include "rc/wan/wan.h"

namespace {

constexpr char kOp[] = "start_pppoe";
constexpr char kHookTarget[] = "/sbin/tarn_service";
constexpr char kPeerOptions[] = "/tmp/ppp/peers/options";
constexpr char kSession[] = "/tmp/ppp/pppoe_session";
constexpr char kSession2[] = "/tmp/ppp/pppoe2_session";
constexpr char kNoPpp2[] = "/tmp/ppp/no_ppp2";

// wan_ifname is read into a buffer of this size.
constexpr std::size_t kIfnameSize = 16;

constexpr PppoeAccountKeys kFirstAccount = {"pppoe_username", "pppoe_passwd", "pppoe_servicename"};
constexpr PppoeAccountKeys kSecondAccount = {"pppoe2_username", "pppoe2_passwd", "pppoe2_servicename"};
using Account = PppoeAccount;

// The local-address line's inputs: "ipcp-accept-local" or the fixed address.
struct LocalAddress {
  bool accept = true;
  std::string ip;
};

void finish_options(FILE* f, const char* path) {
  std::fclose(f);
  chmod(path, 0666);
}

// /tmp/ppp/options, line by line. 0 or the errno of the open failure.
int write_first_options(const std::string& ifname, const Account& a, int mtu, const LocalAddress& local, bool ipv6,
                        bool japanese) {
  FILE* f = std::fopen(kPppOptions, "w");
  if (!f) {
    int e = errno;
    std::perror(kPppOptions);
    return e;
  }
  std::fputs("defaultroute\n", f);
  if (!a.service.empty()) {
    std::fprintf(f, "pty 'pppoecd -I %s -S %s'\n", ifname.c_str(), a.service.c_str());
  } else {
    std::fprintf(f, "pty 'pppoecd -I %s'\n", ifname.c_str());
  }
  std::fputs("noauth\n", f);
  std::fprintf(f, "user \"%s\"\n", a.user.c_str());
  std::fprintf(f, "mtu %d\n", mtu);
  std::fprintf(f, "mru %d\n", mtu);
  std::fputs("holdoff 5\n", f);
  if (tarnNvramConfig_match("pppoe_dod", "0")) std::fputs("persist\n", f);
  std::fputs("lcp-echo-interval 10\n", f);
  std::fputs("lcp-echo-failure 3\n", f);
  std::fputs("maxfail 0\n", f);
  std::fputs(japanese ? "disconnect 'killall pppoecd 2> /dev/null'\n" : "disconnect 'killall pppoecd'\n", f);
  write_ppp_local_address(f, local.accept, local.ip);
  if (ipv6) {
    std::fputs("+ipv6\n", f);
    std::fputs("ipv6 , \n", f);
  }
  write_ppp_standard_options(f);
  if (japanese) std::fputs("unit 0\n", f);
  std::fputs("pap-max-authreq 3\n", f);
  std::fputs("chap-max-challenge 3\n", f);
  if (tarnNvramConfig_match("pppoe_dod", "1")) {
    int idle = ppp_atoi(tarnNvramConfig_get("pppoe_idletime"));
    if (idle != 0) {
      std::fprintf(f, "idle %d\n", idle);
      std::fputs("demand\n", f);
    } else {
      std::fputs("persist\n", f);
    }
  }
  finish_options(f, kPppOptions);
  return 0;
}

// /tmp/ppp/peers/options of the second session, line by line.
int write_second_options(const std::string& ifname, const Account& a, int mtu, const LocalAddress& local) {
  FILE* f = std::fopen(kPeerOptions, "w+");
  if (!f) {
    int e = errno;
    std::perror(kPeerOptions);
    return e;
  }
  if (!a.service.empty()) {
    std::fprintf(f, "pty '/tmp/pppoecd2 -I %s -S %s -P 1'\n", ifname.c_str(), a.service.c_str());
  } else {
    std::fprintf(f, "pty '/tmp/pppoecd2 -I %s -P 1'\n", ifname.c_str());
  }
  std::fputs("noauth\n", f);
  std::fprintf(f, "user \"%s\"\n", a.user.c_str());
  std::fprintf(f, "mtu %d\n", mtu);
  std::fprintf(f, "mru %d\n", mtu);
  std::fputs("holdoff 5\n", f);
  if (tarnNvramConfig_match("pppoe2_dod", "0")) std::fputs("persist\n", f);
  std::fputs("lcp-echo-interval 20\n", f);
  std::fputs("lcp-echo-failure 3\n", f);
  std::fputs("maxfail 0\n", f);
  std::fputs("disconnect 'killall pppoecd2 2> /dev/null'\n", f);
  write_ppp_local_address(f, local.accept, local.ip);
  write_ppp_standard_options(f);
  std::fputs("unit 1\n", f);
  if (tarnNvramConfig_match("pppoe2_dod", "1")) {
    int idle = ppp_atoi(tarnNvramConfig_get("pppoe2_idletime"));
    if (idle != 0) {
      std::fprintf(f, "idle %d\n", idle);
      std::fputs("demand\n", f);
    }
  }
  finish_options(f, kPeerOptions);
  return 0;
}

// The same account line in both secrets files.
int write_secrets(const char* mode, const Account& a) {
  if (int e = write_ppp_secrets(kPapSecrets, mode, a.user, a.passwd)) return e;
  return write_ppp_secrets(kChapSecrets, mode, a.user, a.passwd);
}

// The interface pppoecd is given, read again from the store.
bool read_wan_ifname(std::string* ifname) {
  *ifname = cut(tarnNvramConfig_get("wan_ifname"), kIfnameSize);
  return ifname_or_refuse(kOp, "wan_ifname", *ifname);
}

// Russian variant: the Ethernet side gets an address of its own. A fixed
// one was applied by start_wan; otherwise a DHCP client is started here,
// and its bound event sets pppoe_dhcp_enabled to "1".
void start_ethernet_side(const char* ifname, int unit) {
  if (tarnNvramConfig_match("static_pppoe_enable", "1")) {
    std::printf("Static IP by user defined.\n");
    return;
  }
  std::printf("Dynamic IP by DHCP client.\n");
  std::string key = std::string("wan_") + "hostname";
  std::string hostname = tarnNvramConfig_get(key.c_str());
  std::string pidfile = strf("/var/run/udhcpc%d.pid", unit);
  const char* argv[] = {"udhcpc",         "-i",   ifname ? ifname : "", "-p",
                        pidfile.c_str(),  "-s",   "/tmp/udhcpc",        hostname.empty() ? nullptr : "-H",
                        hostname.c_str(), nullptr};
  tarnNvramConfig_set("pppoe_dhcp_enabled", "0");
  int pid = sys::fork();
  if (pid == 0) {
    sys::execv("/usr/sbin/udhcpc", argv);
    // The child must not go on to start a second pppd.
    std::perror("/usr/sbin/udhcpc");
    _exit(127);
  }
  if (pid < 0) std::printf("Fork could not create child process (%d)!!\n", pid);
}

void start_pppd() {
  const char* argv[] = {"pppd", "file", kPppOptions, nullptr};
  int r = _eval(argv, nullptr, 0, nullptr);
  if (r < 0) {
    std::printf("Failed to execute pppd. (%d)\n", r);
    return;
  }
  // A demand-dialled link counts as up from the start.
  if (tarnNvramConfig_match("pppoe_dod", "1")) wan_up("ppp0");
  std::printf("pppd executed successfully. (%d)\n", r);
}

}  // namespace

void start_pppoe(const char* ifname, int unit) {
  Account account;
  bool accepted = read_pppoe_account(kOp, kFirstAccount, &account);

  bool ipv6 = is_single_session_pppoe() != 0;
  if (ipv6) {
    tarnNvramConfig_set("pppoe_dod", "0");
    symlink(kHookTarget, "/tmp/ppp/ipv6-up");
    symlink(kHookTarget, "/tmp/ppp/ipv6-down");
  }

  std::string wan_ifname;
  accepted = read_wan_ifname(&wan_ifname) && accepted;

  bool japanese = japanese_profile();
  int mtu = ppp_mtu(tarnNvramConfig_get("wan_mtu"), japanese ? kPppoeMtuCapJapan : kPppoeMtuCap);
  tarnNvramConfig_set("wan_mtu", itoa(mtu).c_str());

  write_session_resume(kSession, tarnNvramConfig_get("pppoe_server_mac"), tarnNvramConfig_get("pppoe_session_id"));

  LocalAddress local;
  local.accept = tarnNvramConfig_match("pppoe_localip", "0.0.0.0") || tarnNvramConfig_match("pppoe_ip_sel", "0");
  if (!local.accept) {
    local.ip = tarnNvramConfig_get("pppoe_localip");
    accepted = ppp_local_ip_or_refuse(kOp, "pppoe_localip", local.ip) && accepted;
  }
  if (!accepted) return;
  if (write_first_options(wan_ifname, account, mtu, local, ipv6, japanese) != 0) return;
  if (write_secrets("w", account) != 0) return;

  if (japanese) {
    Account second;
    accepted = read_pppoe_account(kOp, kSecondAccount, &second);
    accepted = read_wan_ifname(&wan_ifname) && accepted;
    write_session_resume(kSession2, tarnNvramConfig_get("pppoe2_server_mac"), tarnNvramConfig_get("pppoe2_session_id"));
    LocalAddress local2;
    local2.accept = tarnNvramConfig_match("pppoe2_localip", "0.0.0.0");
    if (!local2.accept) {
      local2.ip = tarnNvramConfig_get("pppoe2_localip");
      accepted = ppp_local_ip_or_refuse(kOp, "pppoe2_localip", local2.ip) && accepted;
    }
    if (!accepted) return;
    if (write_second_options(wan_ifname, second, mtu, local2) != 0) return;
    if (write_secrets("a+", second) != 0) return;
  }

  make_ppp_device_nodes(japanese ? 2 : 1);

  if (is_ru_region()) start_ethernet_side(ifname, unit);

  if (!tarnNvramConfig_match("pppoe_dod", "0") && !tarnNvramConfig_match("pppoe_dod", "1")) return;
  start_pppd();

  if (japanese) {
    if (FILE* f = std::fopen(kNoPpp2, "w+")) std::fclose(f);
  }
}
