// PPPoE for IPv6: a second, IPv6-only PPPoE session with its own account,
// run by pppdv6 through the discovery client pppoecdv6 on PPP unit 1 (ppp1).
// When its IPv6 control protocol is up, pppdv6 runs ipv6-up, which starts
// DHCPv6 or autoconfiguration on the link.
//
// The account and the service name come from the settings page and end up
// in files that pppdv6, running as root, reads as options: they pass the
// same checks as the IPv4 session's, and a refused value stops the set-up
// before anything is written, so no daemon starts.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "rc/common/refuse.h"
#include "rc/ipv6/ipv6.h"
#include "rc/ppp/ppp.h"

namespace {

constexpr char kOp[] = "start_pppoe_ipv6";
constexpr char kOptions[] = "/tmp/ppp/optionsv6";
constexpr char kPapSecretsV6[] = "/tmp/ppp/pap-secrets-ipv6";
constexpr char kChapSecretsV6[] = "/tmp/ppp/chap-secrets-ipv6";
constexpr char kSession[] = "/tmp/ppp/pppoev6_session";
constexpr char kHookTarget[] = "/sbin/tarn_service";

// wan_ifname is read into a buffer of this size.
constexpr std::size_t kIfnameSize = 16;

// /tmp/ppp/optionsv6, line by line. False when it cannot be written.
bool write_options(const std::string& ifname, const std::string& service, const std::string& user, int mtu,
                   bool japanese) {
  FILE* f = std::fopen(kOptions, "w");
  if (!f) {
    std::perror(kOptions);
    return false;
  }
  std::fputs("defaultroute\n", f);
  if (!service.empty()) {
    std::fprintf(f, "pty 'pppoecdv6 -I %s -S %s -P 1'\n", ifname.c_str(), service.c_str());
  } else {
    std::fprintf(f, "pty 'pppoecdv6 -I %s -P 1'\n", ifname.c_str());
  }
  std::fputs("noauth\n", f);
  std::fprintf(f, "user \"%s\"\n", user.c_str());
  std::fprintf(f, "mtu %d\n", mtu);
  std::fprintf(f, "mru %d\n", mtu);
  std::fputs("holdoff 5\n", f);
  std::fputs("persist\n", f);
  std::fputs("lcp-echo-interval 20\n", f);
  std::fputs("lcp-echo-failure 3\n", f);
  std::fputs("maxfail 0\n", f);
  std::fputs("unit 1\n", f);
  std::fputs(japanese ? "disconnect 'killall pppoecdv6 2> /dev/null'\n" : "disconnect 'killall pppoecdv6'\n", f);
  std::fputs("noipdefault\n", f);
  std::fputs("noip\n", f);
  std::fputs("ipv6 ,\n", f);
  for (const char* line : {"ktune\n", "default-asyncmap\n", "noaccomp\n", "nopcomp\n", "noccp\n", "novj\n",
                           "nobsdcomp\n", "nodeflate\n", "lock\n", "usepeerdns\n"}) {
    std::fputs(line, f);
  }
  std::fclose(f);
  chmod(kOptions, 0666);
  return true;
}

}  // namespace

int start_pppoe_ipv6() {
  PppoeAccount account;
  bool accepted =
      read_pppoe_account(kOp, {"ipv6_pppoe_username", "ipv6_pppoe_passwd", "ipv6_pppoe_servicename"}, &account);

  std::string ifname = cut(tarnNvramConfig_get("wan_ifname"), kIfnameSize);
  accepted = ifname_or_refuse(kOp, "wan_ifname", ifname) && accepted;
  if (!accepted) return -1;

  // The region's cap, as the IPv4 session's; the value is stored back.
  bool japanese = tarnNvramConfig_match("gui_region", "Japanese");
  int mtu = ppp_mtu(tarnNvramConfig_get("wan_mtu"), japanese ? kPppoeMtuCapJapan : kPppoeMtuCap);
  tarnNvramConfig_set("wan_mtu", itoa(mtu).c_str());

  write_session_resume(kSession, tarnNvramConfig_get("pppoev6_server_mac"),
                       tarnNvramConfig_get("pppoev6_session_id"));
  if (!write_options(ifname, account.service, account.user, mtu, japanese)) return -1;
  if (write_ppp_secrets(kPapSecretsV6, "w", account.user, account.passwd) != 0) return -1;
  if (write_ppp_secrets(kChapSecretsV6, "w", account.user, account.passwd) != 0) return -1;

  make_ppp_device_nodes(3);
  symlink(kHookTarget, "/tmp/ppp/ipv6-up");
  symlink(kHookTarget, "/tmp/ppp/ipv6-down");

  const char* argv[] = {"pppdv6", "file", kOptions, nullptr};
  int r = _eval(argv, nullptr, 0, nullptr);
  if (r < 0) {
    std::printf("Failed to execute pppdv6. (%d)\n", r);
  } else {
    std::printf("pppdv6 executed successfully. (%d)\n", r);
  }
  return 0;
}
