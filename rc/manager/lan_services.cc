// The LAN service start and stop sequences: every LAN-side daemon in the order
// of the operating mode (access point, station, repeater, full router), the
// launchers of the daemons that need nothing from this program, and in the
// full-router branch the traffic-classification files and the bandwidth
// control module.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "rc/common/profile.h"
#include "rc/common/refuse.h"
#include "rc/ipv6/ipv6.h"
#include "rc/lan/lan.h"
#include "rc/manager/manager.h"
#include "rc/resolver/resolver.h"

#ifndef RC_FW_VERSION
#define RC_FW_VERSION "V0.0.0.0"
#endif
#ifndef RC_FW_SUBVERSION
#define RC_FW_SUBVERSION "0.0.0"
#endif

namespace {

constexpr char kConsole[] = ">/dev/console";

// ---- Launchers: one daemon started or stopped each ----
constexpr const char* kCheckDbStart[] = {"check_db", nullptr};
constexpr const char* kSwresetdStart[] = {"swresetd", nullptr};
constexpr const char* kPotStart[] = {"pot", "run", nullptr};
constexpr const char* kTfmeterStart[] = {"tfmeter", "run", nullptr};
constexpr const char* kTfmeterStatistics[] = {"tfmeter", "readstats", nullptr};
constexpr char kTmdStart[] = "/sbin/tmd -t 5 -p /tmp/tmsync.pid &";
constexpr const char* kOpenvpnStop[] = {"killall", "openvpn", nullptr};
constexpr const char* kLld2dStop[] = {"killall", "lld2d", nullptr};
// The "&" is ddnsd's own second argument; no shell sees it.
constexpr const char* kDdnsdStart[] = {"ddnsd", "&", nullptr};
constexpr const char* kDnsRedirectReplydStart[] = {"dnsRedirectReplyd", nullptr};
constexpr const char* kHeartbeatStart[] = {"heartbeat", nullptr};
constexpr const char* kWlanconfigdStart[] = {"wlanconfigd", nullptr};
constexpr const char* kCheckFwStart[] = {"check_fw", nullptr};
constexpr const char* kMeventStart[] = {"mevent", nullptr};
constexpr char kMeventStop[] = "killall mevent";
constexpr const char* kAutoipd[] = {"autoipd", nullptr};

// The bandwidth-control and classification modules the stop sequence removes.
constexpr const char* const kClassificationStop[][3] = {
    {"killall", "iqos_cli", nullptr},
    {"rmmod", "tc_cmd.ko", nullptr},
    {"rmmod", "bw_forward.ko", nullptr},
    {"rmmod", "IDP.ko", nullptr},
};

constexpr char kInitLogFormat[] = "[Initialized, firmware version: %s_%s]";
constexpr char kConnectedLogFormat[] = "[Internet connected] IP address: %s,";
constexpr char kInitLogFailed[] = "Init log send failed";

// ---- Traffic classification ----
constexpr const char* kDpiDirs[] = {
    "/tmp/media/nand/TMDPI/backup",
    "/tmp/media/nand/TMDPI/update",
    "/tmp/media/nand/TMDPI/archive",
};
constexpr const char* kDpiDirsMake[] = {
    "mkdir -p /tmp/media/nand/TMDPI/backup",
    "mkdir -p /tmp/media/nand/TMDPI/update",
    "mkdir -p /tmp/media/nand/TMDPI/archive",
};
constexpr const char* kSavedQosdConf[] = {"rm", "/tmp/media/nand/qosd.conf", nullptr};
// Factory-fresh settings: the saved files go, the shipped ones are used.
constexpr const char* const kBlankRemove[][3] = {
    {"rm", "/tmp/media/nand/qosd.conf", nullptr},
    {"rm", "/tmp/media/nand/rule.trf", nullptr},
    {"rm", "/tmp/media/nand/TmToKstl_dev_mapping", nullptr},
};
constexpr const char* kBlankRemoveDirs[] = {
    "rm /tmp/media/nand/TMDPI/backup/*",
    "rm /tmp/media/nand/TMDPI/update/*",
    "rm /tmp/media/nand/TMDPI/archive/*",
};
constexpr const char* const kBlankCopy[][4] = {
    {"cp", "/usr/sbin/qosd.conf", "/tmp/trend/qosd.conf", nullptr},
    {"cp", "/usr/sbin/rule.trf", "/tmp/trend/rule.trf", nullptr},
    {"cp", "/usr/sbin/TmToKstl_dev_mapping", "/tmp/trend/TmToKstl_dev_mapping", nullptr},
};
constexpr const char* const kSavedCopy[][4] = {
    {"cp", "/tmp/media/nand/qosd.conf", "/tmp/trend/qosd.conf", nullptr},
    {"cp", "/tmp/media/nand/rule.trf", "/tmp/trend/rule.trf", nullptr},
    {"cp", "/tmp/media/nand/TmToKstl_dev_mapping", "/tmp/trend/TmToKstl_dev_mapping", nullptr},
};
constexpr char kSavedArchiveCopy[] = "cp /tmp/media/nand/TMDPI/archive/* /tmp/trend/";
constexpr char kQosdConf[] = "/tmp/trend/qosd.conf";
constexpr char kQosdConfCopy[] = "/tmp/trend/qosd.conf.tmp";
constexpr const char* kQosdConfToCopy[] = {"cp", "/tmp/trend/qosd.conf", "/tmp/trend/qosd.conf.tmp", nullptr};
constexpr const char* kQosdConfCopyRemove[] = {"rm", "/tmp/trend/qosd.conf.tmp", nullptr};
constexpr std::size_t kQosdPiece = 255;  // pieces of at most 254 characters
constexpr unsigned long kBitsPerKbyte = 8000;
constexpr char kSetupStart[] = "/tmp/trend/setup.sh start";
constexpr char kDevWanFormat[] = "echo %s > /sys/module/bw_forward/parameters/dev_wan";
constexpr std::size_t kWanDeviceSize = 32;  // the WAN device name: 31 characters
constexpr unsigned kIqosFeature = 0x4;
constexpr const char* kIqosOn[] = {"echo start > /proc/iqos_ctrl", "echo 83 > /proc/bw_dpi_set"};
constexpr const char* kIqosOff[] = {"echo stop > /proc/iqos_ctrl", "echo 0 > /proc/bw_dpi_set"};

void run(const char* const argv[]) { _eval(argv, kConsole, 0, nullptr); }

bool exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

int log_event(const std::string& text, int code) {
  return pavoWriteLog(text.c_str(), static_cast<int>(text.size()), code);
}

int log_initialized() { return log_event(strf(kInitLogFormat, RC_FW_VERSION, RC_FW_SUBVERSION), kLogInitialized); }

// The daemons every wireless mode starts after the DHCP choice.
void start_wireless_mode_daemons() {
  run(kSwresetdStart);
  start_web_and_media();
  run(kHeartbeatStart);
  run(kWlanconfigdStart);
  run(kPotStart);
  start_lld2d();
  start_telnetenabled();
}

// A LAN address by automatic configuration, or UPnP on the fixed one.
void start_ap_addressing() {
  if (tarnNvramConfig_match("ap_dyn_ip", "1")) {
    tarnNvramConfig_set("lan_ipaddr", "0.0.0.0");
    run(kAutoipd);
  } else {
    start_upnp();
  }
}

void start_access_point_services() {
  start_ap_addressing();
  start_wireless_mode_daemons();
  tarnNvramConfig_set("sche_tmp_set", "0");
  sys::system("scheact");
  sys::system("/usr/sbin/email");
  if (log_initialized() < 0) std::puts(kInitLogFailed);
  if (tarnNvramConfig_match("ap_dyn_ip", "1")) return;
  restart_time_service();
  log_event(strf(kConnectedLogFormat, tarnNvramConfig_get("lan_ipaddr").c_str()), kLogInternetConnected);
}

void start_station_services() {
  start_ap_addressing();
  start_wireless_mode_daemons();
  tarnNvramConfig_set("sche_tmp_set", "0");
  sys::system("scheact");
  sys::system("et robowr 0xFFFF 0xFC 0x1");
  if (log_initialized() < 0) std::puts(kInitLogFailed);
}

// The store key of the WAN device the bandwidth control module classifies.
const char* wan_device_key() { return wan_proto_is_ppp() ? "pppoe_ifname" : "wan_ifname"; }

// That device and the IPv6 WAN devices of the IPv6 type, comma-separated.
std::string wan_device_list(const std::string& device) {
  std::string list = device;
  if (tarnNvramConfig_match("ipv6_proto", "pppoe")) {
    list += ",ppp1";
  } else if (tarnNvramConfig_match("ipv6_proto", "6to4")) {
    list += ",sit0";
  } else if (tarnNvramConfig_match("ipv6_proto", "auto")) {
    list += ",sit0,ppp1";
  }
  return list;
}

// The bandwidth limits in qosd.conf, in kilobytes a second.
unsigned long bandwidth_kbps(const char* manual_key, const char* measured_key) {
  const char* key = tarnNvramConfig_match("qos_manual", "1") ? manual_key : measured_key;
  return std::strtoul(tarnNvramConfig_get(key).c_str(), nullptr, 10) / kBitsPerKbyte;
}

// qosd.conf again from its copy, with the ceilings of the current settings.
// A line is read in pieces; only the first piece of a line can be a ceiling.
bool rewrite_qosd_conf() {
  std::FILE* out = std::fopen(kQosdConf, "w");
  if (!out) {
    std::perror(strf("fopen %s", kQosdConf).c_str());
    return false;
  }
  std::FILE* in = std::fopen(kQosdConfCopy, "r");
  if (!in) {
    std::fclose(out);
    std::perror(strf("fopen %s", kQosdConfCopy).c_str());
    return false;
  }
  const unsigned long down = bandwidth_kbps("qos_bw_downlink_manual", "qos_bw_downlink_ookla");
  const unsigned long up = bandwidth_kbps("qos_bw_uplink_manual", "qos_bw_uplink_ookla");
  char piece[kQosdPiece];
  bool line_start = true;
  while (std::fgets(piece, sizeof piece, in)) {
    const std::size_t n = std::strlen(piece);
    const bool ends_line = n > 0 && piece[n - 1] == '\n';
    const char* key = nullptr;
    unsigned long kbps = 0;
    if (line_start && std::strncmp(piece, "ceil_down=", 10) == 0) {
      key = "ceil_down=";
      kbps = down;
    } else if (line_start && std::strncmp(piece, "ceil_up=", 8) == 0) {
      key = "ceil_up=";
      kbps = up;
    }
    if (!key) {
      std::fputs(piece, out);
      line_start = ends_line;
      continue;
    }
    std::fprintf(out, "%s%lu%s\n", key, kbps, "kbps");
    // The rest of an over-long ceiling line goes with the line it belongs to.
    for (int c = ends_line ? '\n' : std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {
    }
    line_start = true;
  }
  std::fclose(in);
  std::fclose(out);
  run(kQosdConfCopyRemove);
  return true;
}

// The traffic-classification files and the bandwidth control module of the
// full router.
void prepare_traffic_classification() {
  std::puts("Trend iqos support.....");
  bool dirs_missing = false;
  for (const char* dir : kDpiDirs) dirs_missing = dirs_missing || !exists(dir);
  if (dirs_missing) {
    for (const char* command : kDpiDirsMake) sys::system(command);
  }
  if (!tarnNvramConfig_match("broadstream_iqos_enable", "1")) run(kSavedQosdConf);
  const std::string wan_device = cut(tarnNvramConfig_get(wan_device_key()), kWanDeviceSize);
  if (tarnNvramConfig_match("blank_state", "1")) {
    for (const auto& argv : kBlankRemove) run(argv);
    for (const char* command : kBlankRemoveDirs) sys::system(command);
    for (const auto& argv : kBlankCopy) run(argv);
  } else {
    for (const auto& argv : kSavedCopy) run(argv);
    sys::system(kSavedArchiveCopy);
  }
  run(kQosdConfToCopy);
  if (!rewrite_qosd_conf()) return;
  sys::system(kSetupStart);
  // The device name goes into a shell command: it must be an interface name.
  if (ifname_or_refuse("start_lan_services", wan_device_key(), wan_device)) {
    sys::system(strf(kDevWanFormat, wan_device_list(wan_device).c_str()).c_str());
  }
  tarnnat_set_features();
  const bool iqos = tarnNvramConfig_match("broadstream_iqos_enable", "1");
  for (const char* command : iqos ? kIqosOn : kIqosOff) sys::system(command);
}

void start_full_router_services() {
  run(kSwresetdStart);
  run(kDnsRedirectReplydStart);
  start_web_and_media();
  start_dns_relay();
  start_dhcp_server();
  sys::system(kTmdStart);
  run(kMeventStart);
  run(kDdnsdStart);
  start_telnetenabled();
  start_rip();
  run(kHeartbeatStart);
  run(kWlanconfigdStart);
  run(kPotStart);
  run(kTfmeterStart);
  tarnNvramConfig_set("sche_tmp_set", "0");
  sys::system("scheact");
  start_upnp();
  sys::system("/usr/sbin/email");
  start_lld2d();
  log_initialized();
  sys::system("/usr/sbin/acl_logd &");
  if (!tarnNvramConfig_match("ipv6ready", "1")) {
    refresh_lan_link_local();
    record_lan_link_local();
    start_radvd();
    start_dhcp6s();
  }
  prepare_traffic_classification();
  run(kCheckDbStart);
  run(kCheckFwStart);
  start_openvpn();
  add_routes(tarnNvramConfig_get("lan_ifname").c_str());
}

}  // namespace

void tarnnat_set_features() {
  unsigned mask = 0;
  nfApi_feature_get(&mask);
  if (tarnNvramConfig_match("broadstream_iqos_enable", "1")) {
    mask &= ~kIqosFeature;
  } else {
    mask |= kIqosFeature;
  }
  nfApi_feature_set(mask);
}

int start_lan_services() {
  if (tarnNvramConfig_match("run_dhd_monitor", "1")) restart_dhd_monitor();
  run(kTfmeterStatistics);
  start_hd_idle();
  if (tarnNvramConfig_match("enable_ap_mode", "1")) {
    start_access_point_services();
    return 0;
  }
  if (tarnNvramConfig_match("enable_sta_mode", "1")) {
    start_station_services();
    return 0;
  }
  sys::system("et robowr 0xFFFF 0xFC 0x0");
  if (tarnNvramConfig_match("wla_repeater", "1") || tarnNvramConfig_match("wlg_repeater", "1")) {
    start_wireless_mode_daemons();
    return 0;
  }
  start_full_router_services();
  return 0;
}

int stop_lan_services() {
  stop_upnp();
  stop_dhcp_server();
  stop_dns_relay();
  stop_web();
  stop_telnetenabled();
  sys::system(kMeventStop);
  run(kLld2dStop);
  run(kOpenvpnStop);
  for (const auto& argv : kClassificationStop) run(argv);
  stop_hd_idle();
  return 0;
}
