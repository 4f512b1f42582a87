// version, uptime, routerinfo, ledup, leddown, lanup, landown, and the two
// IPv6 inspection commands that only relay to the inspection device.
#include "rc/entry/commands.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "rc/ipv6/ipv6.h"

#ifndef RC_FW_VERSION
#define RC_FW_VERSION "V0.0.0.0"
#endif
#ifndef RC_FW_SUBVERSION
#define RC_FW_SUBVERSION "0.0.0"
#endif

namespace {

constexpr char kProduct[] = "802.11ac Dual Band Gigabit Wireless Router HX330";
constexpr char kBoardId[] = "B07X204K11";

// The factory-data report: each tool prints one item.
constexpr const char* kRouterInfoCommands[] = {
    "version", "burnpin", "burnethermac", "burnboardid", "burnsn",
    "burnssid", "burn5gssid", "burnpass", "burn5gpass", "burnsku",
};

struct LedCommand {
  unsigned code;
  int value;
};

// All LEDs on: GPIO 14 and 15 take the opposite level of the others; the
// switch register 0x18 of page 0x0 drives the port LEDs.
constexpr const char* kLedUpShell[] = {
    "gpio 2 0",  "gpio 3 0",  "gpio 8 0",  "gpio 9 0",  "gpio 12 0", "gpio 13 0",
    "gpio 14 1", "gpio 15 1", "gpio 17 0", "gpio 18 0", "et robowr 0x0 0x18 0x1ff", "et robowr 0x0 0x1a 0x0",
};
constexpr LedCommand kLedUpRadios[] = {{kLedWl0On, 1}, {kLedWl1On, 1}, {kLedWl2On, 1}};

constexpr const char* kLedDownShell[] = {
    "gpio 2 1",  "gpio 3 1",  "gpio 8 1",  "gpio 9 1",  "gpio 12 1", "gpio 13 1",
    "gpio 14 0", "gpio 15 0", "gpio 17 1", "gpio 18 1", "et robowr 0x0 0x18 0x0", "et robowr 0x0 0x1a 0x0",
};
// The second radio first.
constexpr LedCommand kLedDownRadios[] = {{kLedWl1Off, 0}, {kLedWl0Off, 0}, {kLedWl2Off, 0}};

const char* plural(unsigned long n) { return n == 1 ? "" : "s"; }

template <std::size_t N, std::size_t M>
int run_leds(const char* const (&shell)[N], const LedCommand (&radios)[M]) {
  for (const char* command : shell) sys::system(command);
  for (const LedCommand& led : radios) send_wps_led_cmd(led.code, led.value);
  return 0;
}

}  // namespace

int version_main(int, char**) {
  // The whole text in one write: no formatting, no stdio buffer.
  std::string cfe = tarnNvramConfig_get("cfe_version");
  std::string text;
  text.reserve(224 + cfe.size());
  text.append("Release version : ").append(kProduct);
  text.append("\n                  ").append(kBoardId).append("/" RC_FW_VERSION "/" RC_FW_SUBVERSION);
  text.append("\n           Time : " __DATE__ " " __TIME__ "\n    CFE version : ");
  text.append(cfe.empty() ? std::string_view("N/A") : std::string_view(cfe)).append(1, '\n');
  std::fflush(stdout);
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(1, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// A unit is printed whenever the total in that unit is not zero, even when
// its remainder is.
int uptime_main(int, char**) {
  unsigned long s = sys_uptime();
  unsigned long m = s / 60, h = m / 60, d = h / 24;
  if (d) std::printf(" %lu day%s", d, plural(d));
  if (h) std::printf(" %lu hour%s", h % 24, plural(h % 24));
  if (m) std::printf(" %lu minute%s", m % 60, plural(m % 60));
  if (s) std::printf(" %lu second%s", s % 60, plural(s % 60));
  std::printf("\n");
  return 0;
}

int routerinfo_main(int, char**) {
  for (const char* command : kRouterInfoCommands) sys::system(command);
  return 0;
}

int ledup_main(int, char**) { return run_leds(kLedUpShell, kLedUpRadios); }

int leddown_main(int, char**) { return run_leds(kLedDownShell, kLedDownRadios); }

int lanup_main(int, char**) {
  pvEnableLanEthernetPort();
  return 0;
}

int landown_main(int, char**) {
  pvDisableLanEthernetPort();
  return 0;
}

int ipv6_conntab_main(int, char**) {
  ipv6_dump_conn_table();
  return 0;
}

// Exactly one argument: "0" lets IPv6 through, anything else drops it all.
// Any other count does nothing. The status is 22 either way.
int ipv6_drop_all_pkt_main(int argc, char** argv) {
  if (argc == 2) ipv6_drop_all_packet(std::strcmp(argv[1], "0") == 0 ? 0 : 1);
  return 22;
}
