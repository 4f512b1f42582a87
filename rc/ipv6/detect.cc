// Which IPv6 service the provider offers: dhcp6c in a solicit-only mode and
// rtsol in a detection mode probe the link and each leave a number in a
// result file under /tmp. ipv6_auto_mode probes the Ethernet WAN for the
// type "auto"; ipv6_pppoe_mode probes a PPP link when its IPv6 control
// protocol comes up.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/refuse.h"
#include "rc/common/text.h"
#include "rc/ipv6/ipv6.h"

namespace {

constexpr char kRaResult[] = "/tmp/wan_ipv6_ra_detect.result";
constexpr char kDhcpResult[] = "/tmp/wan_dhcp6c";
constexpr char kIapdResult[] = "/tmp/wan_dhcp6c_iapd";
constexpr char kProbeConf[] = "/tmp/dhcp6c.conf";
// A result is read from the first line into a buffer of this size.
constexpr std::size_t kResultSize = 32;
// The probe waits this many seconds for the advertisement result, and stops
// the DHCPv6 client after this many without it.
constexpr int kProbeSeconds = 10;
constexpr int kClientSeconds = 5;
constexpr unsigned kRetryPause = 10;

void delete_results() {
  unlink(kRaResult);
  unlink(kDhcpResult);
  unlink(kIapdResult);
}

bool exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// The number on the first line of a result file; 0 when the file is missing
// or holds no decimal number (the files lie in /tmp, open to anyone).
int read_result(const char* op, const char* path) {
  std::FILE* f = std::fopen(path, "r");
  if (!f) {
    std::perror(path);
    return 0;
  }
  std::string line;
  read_line(f, kResultSize, &line);
  std::fclose(f);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.pop_back();
  std::size_t digits = line.compare(0, 1, "-") == 0 ? 1 : 0;
  if (line.size() == digits || line.size() > 10 || line.find_first_not_of("0123456789", digits) != std::string::npos) {
    refuse(op, path, line);
    return 0;
  }
  return std::atoi(line.c_str());
}

// The probe client's configuration for |ifname|; false (with the message)
// when it cannot be written.
bool write_probe_conf(const char* op, const std::string& ifname) {
  std::FILE* f = std::fopen(kProbeConf, "w");
  if (!f) {
    std::printf("%s: Unable to open '%s', errno=%d\n", op, kProbeConf, errno);
    return false;
  }
  std::fprintf(f, "interface %s {\n", ifname.c_str());
  std::fputs("request domain-name-servers;\n", f);
  std::fputs("solicit-only;\n", f);
  std::fputs("};\n", f);
  std::fclose(f);
  return true;
}

void start_probe_client(const std::string& ifname) {
  if (tarnNvramConfig_match("dhcp6c_debug", "1")) {
    sys::system(strf("dhcp6c -c %s -D -f %s &", kProbeConf, ifname.c_str()).c_str());
  } else {
    sys::system(strf("dhcp6c -c %s %s", kProbeConf, ifname.c_str()).c_str());
  }
}

// Waits for the advertisement result; the client is stopped when none came
// within its time.
void wait_for_results() {
  for (int second = 1; second <= kProbeSeconds; ++second) {
    sys::sleep_poll(1);
    if (exists(kRaResult)) break;
    if (second == kClientSeconds) sys::system("killall dhcp6c");
  }
}

struct Results {
  int ra, dhcp, iapd;
};

Results read_results(const char* op) {
  unlink(kProbeConf);
  return {read_result(op, kRaResult), read_result(op, kDhcpResult), read_result(op, kIapdResult)};
}

void set_auto(const char* proto, const char* type) {
  tarnNvramConfig_set("ipv6_proto_auto", proto);
  tarnNvramConfig_set("ipv6_auto_type", type);
}

bool wan_link_down() {
  std::string state;
  get_eth_link_status(1, &state);
  return stristr(state.c_str(), "Down") != nullptr;
}

}  // namespace

int ipv6_auto_mode() {
  const char* op = "ipv6_auto_mode";
  int r = -1;
  bool retried = false;
  std::string ifname = tarnNvramConfig_get("wan_ifname");
  if (!ifname_or_refuse(op, "wan_ifname", ifname)) return -1;
  for (;;) {
    if (wan_link_down()) {
      set_auto("6to4", "the Internet port is not connected");
      return 2;
    }
    tarnNvramConfig_set("ipv6_auto_type", "Detecting...");
    delete_results();
    if (!write_probe_conf(op, ifname)) return -1;
    sys::system("rtsol -w &");
    sys::usleep(500);
    start_probe_client(ifname);
    wait_for_results();
    Results res = read_results(op);
    if (res.dhcp == 0 && res.ra == 0) {
      if (!retried) {
        std::printf("IPv6 Auto detect as 6to4! Retry in 10 seconds!");
        retried = true;
        sys::sleep(kRetryPause);
        continue;
      }
      r = 2;
      set_auto("6to4", "6to4 Tunnel");
    } else if (res.dhcp != 0) {
      r = 0;
      set_auto("dhcp", "DHCP");
    } else if (res.ra == 2 && res.iapd != 0) {
      r = 1;
      set_auto("autoconfig", "Auto Config");
    } else if (res.ra == 2) {
      r = 3;
      set_auto("passthrough", "Pass Through");
    }
    break;
  }
  std::printf("%s: IPv6 auto detect result: %d\n", op, r);
  unsigned char record[136] = {};
  if (r == 2 && get_6rd_auto_params(record) == 0) {
    r = 4;
    set_auto("6rd", "6rd");
    tarnNvramConfig_set("ipv6rd_auto_mode", "1");
  }
  return r;
}

int ipv6_pppoe_mode(const char* ifname) {
  const char* op = "ipv6_pppoe_mode";
  std::string s = ifname ? ifname : "";
  if (!ifname_or_refuse(op, "interface", s)) return -1;
  delete_results();
  if (!write_probe_conf(op, s)) return -1;
  start_probe_client(s);
  sys::system(strf("rtsol -w -I %s &", s.c_str()).c_str());
  wait_for_results();
  Results res = read_results(op);
  int r = -1;
  if (res.dhcp != 0) {
    tarnNvramConfig_set("ipv6_proto_pppoe", "dhcp");
    r = 0;
  } else if (res.iapd != 0) {
    tarnNvramConfig_set("ipv6_proto_pppoe", "autoconfig");
    if (res.ra != 2) sys::system("route -A inet6 add ::/0 dev ppp1");
    r = 1;
  }
  std::printf("%s: IPv6 PPPOE detect result: %d\n", op, r);
  return r;
}
