// What the PPTP and L2TP set-ups share: the Ethernet side beneath the
// tunnel (an address by DHCP, with the wait for the lease, or a fixed one
// with DNS entries and host routes), the tunnel's status file, the checks of
// the stored values, and the start of pppd.
#pragma once

#include <cstddef>
#include <string>

// The store keys and limits of one tunnel type.
struct TunnelSide {
  const char* op;                // the set-up's name in diagnostics
  const char* prefix;            // "pptp", "l2tp": the status file's keys
  const char* status_path;       // the status file
  const char* static_key;        // "1": the Ethernet side has a fixed address
  const char* dhcp_enabled_key;  // the DHCP handshake key
  const char* user_ip_key;
  const char* netmask_key;
  const char* gateway_key;
  const char* dhcp_dns_key;      // the copy of the user's DNS servers
  const char* dod_key;           // "0" always on, "1" on demand
  std::size_t dns_copy_size;     // buffer of the wan_dns1 copy
  std::size_t resolv_line_size;  // buffer of a resolver line read back
};

// The stored values one set-up reads, with the limits of its buffers.
struct TunnelValues {
  std::string wan_ifname;
  std::string server;
  std::string user_ip;
  std::string netmask;
  std::string gateway;
  bool fixed = false;  // the static key is "1"
};

// The user's DNS servers as the set-up copies them: |size| bytes, cut at
// the last whole address.
std::string tunnel_dns_copy(const TunnelSide& side);

// Refuses (one line each) a server that is neither a dotted quad nor a host
// name, a `wan_ifname` or |ifname| that is not an interface name and, with
// a fixed address, an address, mask, gateway or user DNS list that is not
// one; true when every value may go into the files and commands.
bool tunnel_values_or_refuse(const TunnelSide& side, const TunnelValues& v, const char* ifname);

// The status file: interface, server, the Ethernet side's address, gateway
// and mask. 0, or the errno of an open failure (reported).
int write_tunnel_status(const TunnelSide& side, const TunnelValues& v);

// The Ethernet side: a DHCP client on |dhcp_ifname| and the wait for the
// handshake key (which ends early, with a line on standard output, when the
// WAN is stopped meanwhile: stop_wan removes the status file), or the fixed
// address on |dhcp_ifname| with the user's DNS
// servers and their host routes, then the physical side's link-up on
// |up_ifname|. False when the set-up must end here (no fork, the client's
// own process, /tmp/resolv.conf unreadable).
bool start_tunnel_ethernet_side(const TunnelSide& side, const TunnelValues& v, const char* dhcp_ifname,
                                const char* up_ifname, int unit);

// pppd with /tmp/ppp/options when the dial mode is "0" or "1"; on demand the
// link counts as up at once. |failure| is the message of a failed start.
void start_tunnel_pppd(const TunnelSide& side, const char* failure);

// The "idle" option's seconds for an idle time stored in minutes, held to
// the int range.
int tunnel_idle_seconds(const char* key);
