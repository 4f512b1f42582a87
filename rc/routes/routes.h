// Routes that a DHCP server hands out in options 121 and 33, and the record
// of their deletion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// ---- Routes from DHCP options (option_routes.cc) ---------------------------
//
// The option-route table lives for one run: the parsers fill it front to
// back, add_table_routes installs what it holds, and every installed route
// leaves a "route del -net N netmask M" line in /tmp/delDhcpOptionRoute for
// replay_option_route_deletions to undo later (in another run).

constexpr int kOptionRouteSlots = 64;
// All three words in network byte order; a network of 0 marks a free slot.
struct OptionRoute {
  std::uint32_t network;  // destination, already masked
  std::uint32_t netmask;
  std::uint32_t gateway;
};

// Classless static routes (option 121, RFC 3442): width byte, the
// significant destination octets, 4 router octets, repeated. Reads only
// |len| bytes at |data|; any bytes are safe.
void parse_classless_routes(const unsigned char* data, std::size_t len);
// Classful static routes (option 33): 4 destination and 4 router octets per
// host route. Reads only |len| bytes at |data|; any bytes are safe.
void parse_static_routes(const unsigned char* data, std::size_t len);
// Installs each complete table entry that is not already up, recording its
// deletion first.
void add_table_routes();
// Runs the recorded deletions and removes the record.
void replay_option_route_deletions();

// The table's 64 entries, and its reset to empty (a new run).
const OptionRoute* option_route_table();
void reset_option_routes();

// ---- Text readers (any text is safe to give them) --------------------------

// True when the `route -n` output |snapshot| has the route to |key| (network
// AND netmask, network byte order) through |gateway| up (flag "U").
bool route_present_in_snapshot(std::string_view snapshot, std::uint32_t key, std::string_view gateway);
// True when |line| is a deletion as add_table_routes records it:
// "route del -net N netmask M" with two dotted-quad addresses.
bool valid_route_deletion(std::string_view line);
