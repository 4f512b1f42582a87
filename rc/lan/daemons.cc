// The LAN daemons that need no configuration file from this program: web and
// media servers, UPnP, the topology responder, the radio monitor, the disk
// idle daemon, the telnet enabler and the time service.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "rc/common/refuse.h"
#include "rc/lan/lan.h"

namespace {

constexpr char kConsole[] = ">/dev/console";

constexpr char kDlnadPid[] = "/var/run/dlnad.pid";
constexpr char kDlnadConf[] = "/tmp/dlnad.conf";
constexpr char kStartDlnad[] = "dlnad &";
constexpr char kStartHttpd[] = "httpd -S -E /usr/sbin/ca.pem /usr/sbin/httpsd.pem &";

constexpr const char* kStopHttpd[] = {"killall", "httpd", nullptr};
constexpr const char* kStartUpnpd[] = {"upnpd", nullptr};
constexpr char kStopUpnp[] = "killall upnp";
constexpr const char* kStopUpnpd[] = {"killall", "upnpd", nullptr};
constexpr const char* kStopDhdMonitor[] = {"killall", "dhd_monitor", nullptr};
constexpr const char* kStartDhdMonitor[] = {"/usr/sbin/dhd_monitor", nullptr};
constexpr unsigned long kDhdMonitorPauseUs = 300000;
constexpr char kStopHdIdle[] = "killall hd-idle";
constexpr int kHdIdleDefaultPeriod = 60;
constexpr char kHdIdleLogOption[] = "-l /tmp/hd-idle.log";
constexpr const char* kStartTelnetenabled[] = {"telnetenabled", nullptr};
constexpr const char* kStopTelnetenabled[] = {"killall", "telnetenabled", nullptr};

// The time-service restart, in this order.
constexpr const char* kTimeServiceRestart[] = {
    "killall -9 timesync",
    "rm -rf /var/run/timesync.pid",
    "/usr/sbin/timesync /sbin/ntpclient &",
};

void run(const char* const argv[]) { _eval(argv, kConsole, 0, nullptr); }

bool exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

bool readable(const char* path) {
  std::FILE* f = std::fopen(path, "r");
  if (!f) return false;
  std::fclose(f);
  return true;
}

}  // namespace

// The media server is started only when no pid file shows it running and its
// configuration file is absent; the web server always.
void start_web_and_media() {
  if (!exists(kDlnadPid) && !readable(kDlnadConf)) sys::system(kStartDlnad);
  sys::system(kStartHttpd);
}

void stop_web() { run(kStopHttpd); }

void start_upnp() { run(kStartUpnpd); }

void stop_upnp() {
  sys::system(kStopUpnp);
  if (tarnNvramConfig_match("upnp_turn_on", "1")) run(kStopUpnpd);
}

void start_lld2d() {
  std::string lan_ifname = tarnNvramConfig_get("lan_ifname");
  // The name is the daemon's only argument: it must be one interface name.
  if (!lan_ifname.empty() && !ifname_or_refuse("start_lld2d", "lan_ifname", lan_ifname)) return;
  const char* argv[] = {"lld2d", lan_ifname.c_str(), nullptr};
  run(argv);
}

void restart_dhd_monitor() {
  run(kStopDhdMonitor);
  sys::usleep(kDhdMonitorPauseUs);
  run(kStartDhdMonitor);
}

void start_hd_idle() {
  int period = std::atoi(tarnNvramConfig_get("hd_idle_period").c_str());
  if (period == 0) period = kHdIdleDefaultPeriod;
  int debug = std::atoi(tarnNvramConfig_get("hd_idle_debug").c_str());
  sys::system(strf("hd-idle -i %d %s", period, debug != 0 ? kHdIdleLogOption : "").c_str());
}

void stop_hd_idle() { sys::system(kStopHdIdle); }

void start_telnetenabled() {
  if (need_to_run_telnetenabled()) run(kStartTelnetenabled);
}

void stop_telnetenabled() { run(kStopTelnetenabled); }

void restart_time_service() {
  for (const char* command : kTimeServiceRestart) sys::system(command);
}
