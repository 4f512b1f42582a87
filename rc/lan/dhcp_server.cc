// The LAN's IPv4 address service: static ARP entries for the reserved
// clients, the reservation list handed to the ARP reply control, and the
// configuration, reservations and start of the DHCP server udhcpd (with the
// LAN switch ports off while it starts); and its stop.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/refuse.h"
#include "rc/lan/lan.h"

namespace {

constexpr char kOp[] = "start_dhcp_server";
constexpr char kConsole[] = ">/dev/console";

constexpr char kLeases[] = "/tmp/udhcpd.leases";
constexpr char kConf[] = "/tmp/udhcpd.conf";
constexpr char kResrvConf[] = "/tmp/udhcpd_resrv.conf";

// The reservation table holds 64 entries of 128-byte slots, whatever count
// the platform reports.
constexpr int kMaxReserved = 64;
constexpr std::size_t kSlot = 128;
// The composed "..._wins" and "..._domain" key names: a 100-byte buffer.
constexpr std::size_t kKeyName = 100;
// `arp_enable` in the ARP reply control record.
constexpr std::size_t kArpEnable = sizeof(ArpReplyRecord::enable);

constexpr unsigned kStartPause = 3;
constexpr int kSigUsr1 = 10;

constexpr const char* kStartUdhcpd[] = {"udhcpd", kConf, nullptr};

// ---- What each stored value must be before it goes into a line ----

// A MAC address as arp takes it: six pairs of hexadecimal digits joined by
// ":", either letter case.
bool valid_mac(std::string_view text) {
  if (text.size() != 17) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool ok = i % 3 == 2 ? text[i] == ':' : std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    if (!ok) return false;
  }
  return true;
}

// A lease time in seconds: 1 to 10 decimal digits.
bool valid_lease(std::string_view text) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A domain name: 1 to 253 letters, digits, ".", "-" and "_".
bool valid_domain(std::string_view text) {
  if (text.empty() || text.size() > 253) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool one_line(std::string_view text) { return !has_control_chars(text); }

// ---- /tmp/udhcpd.conf ----

// A line "KEYWORD VALUE" whose value is the stored key of that name.
struct ConfLine {
  const char* keyword;
  const char* key;
  bool (*valid)(std::string_view);
};

constexpr ConfLine kPoolLines[] = {
    {"start", "dhcp_start", valid_ipv4},
    {"end", "dhcp_end", valid_ipv4},
    {"interface", "lan_ifname", valid_ifname},
};

constexpr ConfLine kOptionLines[] = {
    {"option subnet", "lan_netmask", valid_ipv4},
    {"option router", "lan_ipaddr", valid_ipv4},
    {"option dns", "lan_ipaddr", valid_ipv4},  // the router's own DNS relay
    {"option lease", "lan_lease", valid_lease},
};

// Writes "KEYWORD VALUE\n", or refuses a value that would not be one word of
// one line there: the line is left out and the rest of the file stays.
void write_conf_line(std::FILE* f, const char* keyword, const char* what, const std::string& value,
                     bool (*valid)(std::string_view)) {
  if (!valid(value)) {
    refuse(kOp, what, value);
    return;
  }
  std::fprintf(f, "%s %s\n", keyword, value.c_str());
}

// An optional option whose value is held by the key named "PREFIX_SUFFIX",
// PREFIX being the value of |prefix_key|; no line when that value is empty.
void write_composed_option(std::FILE* f, const char* keyword, const char* prefix_key, const char* suffix,
                           bool (*valid)(std::string_view)) {
  std::string key = cut(strf("%s_%s", tarnNvramConfig_get(prefix_key).c_str(), suffix), kKeyName);
  std::string value = tarnNvramConfig_get(key.c_str());
  if (value.empty()) return;
  write_conf_line(f, keyword, key.c_str(), value, valid);
}

int write_udhcpd_conf() {
  std::FILE* f = std::fopen(kConf, "w");
  if (!f) {
    int err = errno;
    std::perror(kConf);
    return err;
  }
  std::fprintf(f, "pidfile /tmp/udhcpd.pid\n");
  for (const ConfLine& l : kPoolLines) write_conf_line(f, l.keyword, l.key, tarnNvramConfig_get(l.key), l.valid);
  std::fprintf(f, "remaining yes\n");
  std::fprintf(f, "lease_file %s\n", kLeases);
  for (const ConfLine& l : kOptionLines) write_conf_line(f, l.keyword, l.key, tarnNvramConfig_get(l.key), l.valid);
  write_composed_option(f, "option wins", "dhcp_wins", "wins", valid_ipv4);
  write_composed_option(f, "option domain", "dhcp_domain", "domain", valid_domain);
  std::fclose(f);
  return 0;
}

// Line 1 the stored address list, line 2 the MAC list, copied as they are;
// a list that would break its line is refused and its line left empty.
int write_udhcpd_resrv_conf() {
  std::FILE* f = std::fopen(kResrvConf, "w");
  if (!f) {
    int err = errno;
    std::perror(kResrvConf);
    return err;
  }
  for (const char* key : {"dhcp_resrv_ip", "dhcp_resrv_mac"}) {
    std::string value = tarnNvramConfig_get(key);
    if (!one_line(value)) {
      refuse(kOp, key, value);
      value.clear();
    }
    std::fprintf(f, "%s\n", value.c_str());
  }
  std::fclose(f);
  return 0;
}

// ---- Reservations: static ARP entries and the ARP reply control ----

// Pins each reserved client in the ARP table when asked to, and fills the
// record's slots of that entry: the MAC lower-cased, the address as eight
// hexadecimal digits. An entry whose address or MAC is not one would add
// words to the shell command: it is refused and its slots stay empty.
void pin_reserved_client(const char* addr, const char* mac, char* record_mac, char* record_addr) {
  if (!ipv4_or_refuse(kOp, "reserved address", addr)) return;
  if (!valid_mac(mac)) {
    refuse(kOp, "reserved MAC", mac);
    return;
  }
  std::string command = strf("arp -s %s %s", addr, mac);
  std::printf("%s\n", command.c_str());

  int a = 0, b = 0, c = 0, d = 0;
  std::sscanf(addr, "%d.%d.%d.%d", &a, &b, &c, &d);
  std::snprintf(record_addr, kSlot, "%02x%02x%02x%02x", a, b, c, d);
  for (std::size_t i = 0; mac[i]; ++i) record_mac[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(mac[i])));

  sys::system(command.c_str());
}

}  // namespace

int start_dhcp_server() {
  char macs[kMaxReserved][kSlot] = {};
  char addrs[kMaxReserved][kSlot] = {};
  int count = getReservedAddr(macs, addrs);
  // The table has 64 entries: a larger count from the platform reads no
  // further, and the record hands on no more than it holds.
  int entries = count > kMaxReserved ? kMaxReserved : count;

  ArpReplyRecord record{};
  std::string arp_enable = tarnNvramConfig_get("arp_enable");
  if (arp_enable == "enable" && entries > 0) {
    for (int i = 0; i < entries; ++i) {
      macs[i][kSlot - 1] = '\0';
      addrs[i][kSlot - 1] = '\0';
      pin_reserved_client(addrs[i], macs[i], record.macs[i], record.addrs[i]);
    }
  }
  std::string enable = cut(arp_enable, kArpEnable);
  std::memcpy(record.enable, enable.c_str(), enable.size() + 1);
  record.count = count > kMaxReserved ? kMaxReserved : count;
  arp_reply_control(record);

  if (!tarnNvramConfig_match("lan_proto", "dhcp")) return 0;

  // The lease file is created when missing and never truncated here.
  std::FILE* leases = std::fopen(kLeases, "a");
  if (!leases) {
    int err = errno;
    std::perror(kLeases);
    return err;
  }
  std::fclose(leases);
  if (int err = write_udhcpd_conf()) return err;
  if (int err = write_udhcpd_resrv_conf()) return err;
  // Without its interface line udhcpd serves eth0, the WAN: a refused
  // `lan_ifname` (its diagnostic is out) starts nothing.
  if (!valid_ifname(tarnNvramConfig_get("lan_ifname"))) return -1;

  pvDisableLanEthernetPort();
  _eval(kStartUdhcpd, kConsole, 0, nullptr);
  sys::sleep(kStartPause);
  if (tarnNvramConfig_match("lanip_setup_changed", "1")) {
    tarnNvramConfig_set("lanip_setup_changed", "0");
    tarnNvramConfig_save();
  }
  pvEnableLanEthernetPort();
  return 0;
}

int stop_dhcp_server() {
  std::string signal = strf("-%d", kSigUsr1);
  const char* const write_leases[] = {"killall", signal.c_str(), "udhcpd", nullptr};
  const char* const stop[] = {"killall", "udhcpd", nullptr};
  _eval(write_leases, kConsole, 0, nullptr);
  return _eval(stop, kConsole, 0, nullptr);
}
