// Routes that a DHCP server hands out: classless static routes (option 121,
// RFC 3442) and classful static routes (option 33). The DHCP client leaves the
// raw option bytes in files; the event script hands them to the parsers here,
// which fill the run's route table. Each table route that is not already up
// is installed, after its deletion has been appended to
// /tmp/delDhcpOptionRoute; a later run (deconfig, WAN down, delStaRoute)
// replays that record to take the routes away again.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/refuse.h"
#include "rc/common/text.h"
#include "rc/routes/routes.h"

namespace {

constexpr char kDeletionRecord[] = "/tmp/delDhcpOptionRoute";
constexpr char kSnapshot[] = "/tmp/formerRouteTbl";
constexpr char kSnapshotCommand[] = "route -n > /tmp/formerRouteTbl";

// Buffer sizes (characters + 1).
constexpr std::size_t kSnapshotLineSize = 100;
constexpr std::size_t kRecordLineSize = 128;

// Bytes of one option-33 record, and of a classless default route (width
// byte and router), which is passed over.
constexpr std::size_t kStaticRecord = 8;
constexpr std::size_t kClasslessDefault = 5;
constexpr std::size_t kRouterOctets = 4;
constexpr unsigned kMaxWidth = 32;

OptionRoute g_table[kOptionRouteSlots];

// Stores a route in the first free entry at or after |*next| and moves
// |*next| past it. False, with the message, when the table is full.
bool store_route(int* next, std::uint32_t network, std::uint32_t netmask, std::uint32_t gateway) {
  while (*next < kOptionRouteSlots && g_table[*next].network != 0) ++*next;
  if (*next >= kOptionRouteSlots) {
    std::puts("static routes overlap!");
    return false;
  }
  g_table[(*next)++] = OptionRoute{network, netmask, gateway};
  return true;
}

// Four octets as they come, most significant first: a network-order word.
std::uint32_t octets(const unsigned char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

std::string dotted(std::uint32_t net_order) {
  unsigned char b[4];
  std::memcpy(b, &net_order, sizeof b);
  return strf("%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
}

bool parse_ipv4(std::string_view text, std::uint32_t* net_order) {
  in_addr a{};
  if (!valid_ipv4(text) || !inet_aton(std::string(text).c_str(), &a)) return false;
  *net_order = a.s_addr;
  return true;
}

// The next field of |line| at |*pos| (fields separated by blanks).
std::string_view next_field(std::string_view line, std::size_t* pos) {
  constexpr std::string_view kBlanks = " \t";
  std::size_t start = line.find_first_not_of(kBlanks, *pos);
  if (start == std::string_view::npos) {
    *pos = line.size();
    return {};
  }
  std::size_t end = line.find_first_of(kBlanks, start);
  if (end == std::string_view::npos) end = line.size();
  *pos = end;
  return line.substr(start, end - start);
}

// Whether the route to |key| through |gateway| is already up, by the kernel's
// own listing.
bool route_is_up(std::uint32_t key, const std::string& gateway) {
  sys::system(kSnapshotCommand);
  std::FILE* f = std::fopen(kSnapshot, "r");
  if (!f) return false;
  std::string snapshot, line;
  while (read_line(f, kSnapshotLineSize, &line)) snapshot += line + "\n";
  std::fclose(f);
  std::remove(kSnapshot);
  return route_present_in_snapshot(snapshot, key, gateway);
}

}  // namespace

const OptionRoute* option_route_table() { return g_table; }

void reset_option_routes() { std::memset(g_table, 0, sizeof g_table); }

void parse_classless_routes(const unsigned char* data, std::size_t len) {
  if (!data || len <= 4) return;
  int next = 0;
  std::size_t pos = 0;
  while (pos < len) {
    unsigned width = data[pos];
    if (width == 0) {
      pos += kClasslessDefault;
      continue;
    }
    if (width > kMaxWidth) return;
    std::size_t significant = (width + 7) / 8;
    if (len - pos < 1 + significant + kRouterOctets) return;
    unsigned char destination[4] = {};
    std::memcpy(destination, data + pos + 1, significant);
    std::uint32_t netmask = htonl(0xFFFFFFFFu << (kMaxWidth - width));
    std::uint32_t network = octets(destination) & netmask;
    std::uint32_t gateway = octets(data + pos + 1 + significant);
    if (!store_route(&next, network, netmask, gateway)) return;
    pos += 1 + significant + kRouterOctets;
  }
}

void parse_static_routes(const unsigned char* data, std::size_t len) {
  if (!data || len < 5) return;
  int next = 0;
  for (std::size_t pos = 0; len - pos >= kStaticRecord; pos += kStaticRecord) {
    if (!store_route(&next, octets(data + pos), 0xFFFFFFFFu, octets(data + pos + 4))) return;
  }
}

bool route_present_in_snapshot(std::string_view snapshot, std::uint32_t key, std::string_view gateway) {
  std::size_t pos = 0;
  while (pos < snapshot.size()) {
    std::size_t end = snapshot.find('\n', pos);
    if (end == std::string_view::npos) end = snapshot.size();
    std::string_view line = snapshot.substr(pos, end - pos).substr(0, kSnapshotLineSize - 1);
    pos = end + 1;
    if (line.empty() || line[0] == 'K' || line[0] == 'D' || line.substr(0, 9) == "127.0.0.0") continue;
    std::size_t at = 0;
    std::string_view destination = next_field(line, &at);
    std::string_view via = next_field(line, &at);
    std::string_view genmask = next_field(line, &at);
    std::string_view flags = next_field(line, &at);
    std::uint32_t dst = 0, mask = 0;
    if (flags.empty() || !parse_ipv4(destination, &dst) || !parse_ipv4(genmask, &mask)) continue;
    if ((mask & dst) == key && via == gateway) return flags.find('U') != std::string_view::npos;
  }
  return false;
}

void add_table_routes() {
  for (const OptionRoute& r : g_table) {
    if (!r.network || !r.netmask || !r.gateway) continue;
    const std::string network = dotted(r.network);
    const std::string netmask = dotted(r.netmask);
    const std::string gateway = dotted(r.gateway);
    const std::string add =
        strf("route add -net %s netmask %s gw %s", network.c_str(), netmask.c_str(), gateway.c_str());
    if (route_is_up(r.network & r.netmask, gateway)) continue;
    sys::system(strf("echo 'route del -net %s netmask %s' >> /tmp/delDhcpOptionRoute &", network.c_str(),
                     netmask.c_str())
                    .c_str());
    sys::system(add.c_str());
  }
}

bool valid_route_deletion(std::string_view line) {
  constexpr std::string_view kHead = "route del -net ";
  constexpr std::string_view kMiddle = " netmask ";
  if (line.substr(0, kHead.size()) != kHead) return false;
  line.remove_prefix(kHead.size());
  std::size_t middle = line.find(kMiddle);
  if (middle == std::string_view::npos) return false;
  return valid_ipv4(line.substr(0, middle)) && valid_ipv4(line.substr(middle + kMiddle.size()));
}

void replay_option_route_deletions() {
  std::FILE* f = std::fopen(kDeletionRecord, "r");
  if (!f) return;
  std::string line;
  while (read_line(f, kRecordLineSize, &line)) {
    if (line.empty()) continue;
    // Only the deletions the install step writes are run: the record lies in
    // /tmp and its lines go to a root shell.
    if (!valid_route_deletion(line)) {
      refuse("replay_option_route_deletions", "recorded deletion", line);
      continue;
    }
    sys::system(line.c_str());
  }
  std::fclose(f);
  std::remove(kDeletionRecord);
}
