// tarn_init: early initialisation, run once at boot after read_bd and before
// the service manager's start. Resets the WAN status keys, sets the kernel's
// network parameters, enables the LAN ports, imports the board data again,
// sets the clock and time zone, makes the NAT and IPv6 filter device nodes and
// loads the NAT module on a first start, sets the event-log filter, writes the
// parental-control files and loads the file-system modules. A restart without
// reboot (restart_all_processes "1") keeps the clock and skips the one-time
// steps. Nothing is committed to flash.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "rc/bringup/bringup.h"
#include "rc/common/refuse.h"

namespace {

constexpr const char* kVlanSettings[] = {
    "nvram set vlan1ports=\"3 2 1 0 5*\"",
    "nvram set vlan2ports=\"4 5u\"",
    "nvram set vlan1hwname=\"et0\"",
    "nvram set vlan2hwname=\"et0\"",
};

constexpr const char* kKernelSettings[] = {
    "echo 2400 > /proc/sys/net/ipv4/neigh/br0/base_reachable_time",
    "echo 2400 > /proc/sys/net/ipv4/neigh/default/base_reachable_time",
    "echo 1 > /proc/sys/net/ipv4/conf/all/arp_filter",
    "echo 1 > /proc/sys/net/ipv4/conf/all/accept_source_route",
};

// The NAT control device and module, the IPv6 filter device: first start only.
constexpr const char* kOneTimeSetup[] = {
    "/bin/mknod -m 755 /dev/tarn_nat_cli c 100 0",
    "/sbin/insmod /lib/modules/2.6.36.4brcmarm+/kernel/lib/tarn_nat.ko",
    "/bin/mknod -m 755 /dev/spiv6 c 101 0",
};

constexpr char kDnsFilterModule[] = "/sbin/insmod /lib/modules/2.6.36.4brcmarm+/kernel/lib/opendns.ko";

constexpr const char* kFileSystemModules[] = {
    "/sbin/insmod /lib/modules/2.6.36.4brcmarm+/kernel/drivers/ufsd/jnl.ko",
    "/sbin/insmod /lib/modules/2.6.36.4brcmarm+/kernel/drivers/ufsd/ufsd.ko",
};

// 00:00:00 UTC on 1 January 2015; the clock starts at that local time.
constexpr long kClockStart = 1420070400;
// The farthest a zone lies from UTC that the kernel takes: 15 hours.
constexpr long kMaxMinutesWest = 15 * 60;

bool match(const char* name, const char* value) { return tarnNvramConfig_match(name, value) != 0; }

void run_all(const char* const* commands, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) sys::system(commands[i]);
}

template <std::size_t N>
void run_all(const char* const (&commands)[N]) {
  run_all(commands, N);
}

// The decimal value as atoi reads it (a non-number reads as 0), held to the
// range of an int instead of wrapping.
int decimal(const std::string& text) {
  long v = std::strtol(text.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// time_zone is the offset east of UTC in whole hours, with 55 for +5:30,
// -35 for -3:30, 100 for +1 and 101 for +10.
long long minutes_west(int zone) {
  switch (zone) {
    case 100: return -60;
    case 101: return -600;
    case 55: return -330;
    case -35: return 210;
    default: return -60LL * zone;
  }
}

// The zone always; the clock too on a first start, at midnight local time on
// 1 January 2015.
void set_clock_and_zone() {
  std::string zone = tarnNvramConfig_get("time_zone");
  long long minutes = minutes_west(decimal(zone));
  if (minutes < -kMaxMinutesWest || minutes > kMaxMinutesWest) {
    refuse("tarn_init", "time_zone", zone);
    minutes = 0;
  }
  long seconds = kClockStart + 60 * static_cast<long>(minutes);
  const long* time = match("restart_all_processes", "1") ? nullptr : &seconds;
  if (sys::settimeofday_zone(time, 0, static_cast<int>(minutes), 0) < 0) std::perror("settimeofday");
}

void write_file(const char* path, const char* label, const std::string& text) {
  std::FILE* f = std::fopen(path, "w");
  if (!f) {
    std::perror(label);
    return;
  }
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

void write_parental_control_files() {
  write_file("/tmp/opendns.flag", "fopen(opendns.flag)", match("ParentalControl", "1") ? "1" : "0");
  write_file("/tmp/opendns.tbl", "fopen(opendns.tbl)", tarnNvramConfig_get("ParentalCtrl_MAC_ID_tbl"));
  write_file("/tmp/opendns_auth.tbl", "fopen(opendns_auth.tbl)", std::string());
}

}  // namespace

int tarn_init_main(int, char**) {
  if (match("enable_vlan", "enable")) run_all(kVlanSettings);

  if (match("wan_proto", "static")) {
    tarnNvramConfig_set("static_if_status", "0");
  } else {
    tarnNvramConfig_set("wan_ipaddr", "0.0.0.0");
  }
  tarnNvramConfig_set("second_wan_status", "0");
  tarnNvramConfig_set("first_wan_status", "0");

  run_all(kKernelSettings);
  pvEnableLanEthernetPort();
  import_board_data();
  set_clock_and_zone();
  sys::system("echo 1 >/proc/sys/net/ipv4/ip_forward");

  bool restart = match("restart_all_processes", "1");
  if (!restart) run_all(kOneTimeSetup);

  if (tarnNvramConfig_get("log_filter").empty()) {
    tarnNvramConfig_set("log_filter", "65535");
    pavoSetLogFilter(0xFFFF);
  } else {
    pavoSetLogFilter(decimal(tarnNvramConfig_get("log_filter")));
  }

  write_parental_control_files();
  if (!restart && match("ParentalControl", "1")) sys::system(kDnsFilterModule);
  run_all(kFileSystemModules);

  if (match("lanip_changed", "1")) nfApi_natSetWanLanConflictFlag(1);
  return 0;
}
