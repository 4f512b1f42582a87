// The NAT engine: NAT hooks, DMZ host, pass-through ALGs and the PPPoE
// policy table.
#pragma once

#include <cstdint>

// ---- NAT, DMZ and ALG hooks (nat.cc) ----

// Rebuilds the NAT hooks for the current connection type after the WAN
// address changed, sets the VPN pass-through ALGs, recovers connections,
// programs the DMZ host and enables NAT. Nothing happens when `wan_ipaddr`
// is the address already applied (and not 0.0.0.0). Returns 0.
int start_nat();
// Hooks one more PPP interface (second PPPoE session). -1 when |ifname| is
// missing or not a "ppp" interface, else 0.
int mp_start_nat(const char* ifname);
// Programs the DMZ host rule from the store, or the disable rule. Returns 0.
int dmz_init();
// Loads the PPPoE policy entries into the engine's policy list (the caller
// clears the list first). Returns 0.
int load_pppoe_policy();

// One policy record as the engine takes it.
struct PppoePolicy {
  std::uint8_t kind = 0;  // 2 address range, 3 port range
  const char* name = "NULL,";
  std::uint8_t protocol = 0;  // 6 TCP, 17 UDP, 23 TCP/UDP
  std::uint16_t first_port = 0;
  std::uint16_t last_port = 0;
  std::uint32_t first_addr = 0;  // host byte order
  std::uint32_t last_addr = 0;   // host byte order
  std::uint8_t trailing = 0;     // 2 for address ranges
};

enum : int {
  kPolicyEndOfLoad = -1,  // unknown protocol: the load stops here
  kPolicySkipped = 0,     // malformed entry, left out
  kPolicyAccepted = 1,    // |record| holds the entry
};
// Reads one entry value "first-second,protocol" (an address range such as
// "10.0.0.5-20,TCP" or a port range such as "1000-2000,UDP"). Any text is
// safe to give it; |record| is filled only for an accepted entry.
int parse_pppoe_policy(const char* text, PppoePolicy* record);

