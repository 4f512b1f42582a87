// IPv6 WAN and LAN operations.
#pragma once

#include <cstdint>
#include <string>

// ---- The IPv6 packet-inspection device (/dev/spiv6) ----
// Each opens the device, makes one request, reports a failure on standard
// output and closes it. Results: 0; the two hooks give -1 when the device
// cannot be opened.
int ipv6_dump_conn_table();
int ipv6_spi_mode(int on);
int ipv6_spi_lan_hook(const char* ifname);
int ipv6_spi_wan_hook(const char* ifname);
int ipv6_drop_all_packet(int drop);
int ipv6_enable_wan_ping(int on);

// ---- The IPv6 WAN: addresses and prefixes (prefix.cc) ----
//
// Modes of apply_ipv6_prefix: "fixed", "dhcp", "autoconfig",
// "autoconfig_wan", "6to4", "6rd". Absent arguments are null.

// A prefix length as the commands take it: 1 to 3 decimal digits, 0 to 128.
bool valid_prefix_length(const char* text);
// Adds the WAN address (all modes but "6to4", "6rd", "autoconfig"), numbers
// the LAN bridge from the LAN prefix and the interface identifier (all modes
// but "autoconfig_wan"), restarts radvd and dhcp6s (the LAN ports and, with
// managed advertisements, the radios cycled when the prefix changed) and
// hooks the inspection device. 0, or -1 when an argument or setting the
// mode uses is refused (then nothing is changed).
int apply_ipv6_prefix(const char* mode, const char* wan_ifname, const char* wan_addr, const char* wan_len,
                      const char* lan_prefix, const char* lan_len);
// Deletes the addresses applied last (the WAN one unless |mode| is
// "autoconfig", the LAN one unless it is "autoconfig_wan"), clears the keys
// of |mode| and the IPv6 default route. 0.
int remove_old_ipv6_addrs(const char* mode, const char* wan_ifname);
// Records |lan_addr|/|lan_len| as the LAN prefix; when it differs from the
// one recorded before, that one becomes the obsolete prefix radvd announces.
// 1 when the prefix changed, else 0.
int track_lan_prefix_change(const char* lan_addr, const char* lan_len);
// The LAN bridge's link-local address made from the interface identifier
// (fe80::/64). 0.
int refresh_lan_link_local();

// ---- The IPv6 WAN: the DHCPv6 client (dhcp6c.cc) ----

// Writes /tmp/dhcp6c.conf and /tmp/dhcp6c_user.conf for |ifname| and starts
// dhcp6c, then rtsol. start_dhcp6c asks for DNS servers; start_dhcp6c_iapd
// for a delegated prefix only (the WAN address comes from autoconfiguration).
// 0, or -1 when a file cannot be written or |ifname| is refused.
int start_dhcp6c(const char* ifname);
int start_dhcp6c_iapd(const char* ifname);
// The client files of the DHCPv6 conformance tests, for `wan_ifname`. 0.
int write_dhcp6c_test_files();
// The IPv6 type is stateless autoconfiguration ("autoconfig", or PPPoE or
// auto detection that chose it).
bool ipv6_type_is_autoconfig();

// ---- The IPv6 WAN: start and reset (ipv6_wan.cc) ----

// Stops every IPv6 daemon and tunnel, removes the old addresses, resets the
// state, refreshes the LAN side and starts the mechanism of `ipv6_proto`
// ("auto": detection in a detached process). 0; -1 when `wan_ifname` is
// refused.
int start_ipv6_wan();
// The IPv6 status keys back to their start values. 0.
int reset_ipv6_state();
// /tmp/ppp/options without its dial-on-demand lines ("demand", "idle") and
// with "persist". 0.
int ppp_options_persist();

// ---- The IPv6 WAN: connection-type detection (detect.cc) ----

// Probes the WAN (`wan_ifname`) with dhcp6c and rtsol: -1 none, 0 DHCPv6,
// 1 autoconfiguration, 2 6to4, 3 pass-through, 4 6rd.
int ipv6_auto_mode();
// The same probe on a PPP link: 0 DHCPv6, 1 autoconfiguration, -1 none.
int ipv6_pppoe_mode(const char* ifname);

// ---- The IPv6 WAN: tunnels over the IPv4 WAN (tunnels.cc) ----

// The 6to4 address: "2002:AABB:CCDD:SSSS:" with the public IPv4 address
// `wan_ipaddr` and the subnet `ipv6_6to4_sla_id`, then the identifier of
// `wan_hwaddr`. 0, or -1 when the WAN has no usable address (or a setting is
// refused).
int build_6to4_addr(std::string* out);
// The upper 64 bits of a 6rd address as "%x:%x:%x:%x:": the first P bits of
// |rule_prefix| ("PREFIX/P"), then the low 32 - |v4_mask_len| bits of |ipv4|
// (host order), then zeros. Returns the delegated length P - M + 32, or -1
// when the rule cannot be placed (a length out of range, a delegated length
// over 64, a prefix that is not IPv6).
int build_6rd_prefix(std::string* out, const char* rule_prefix, int v4_mask_len, std::uint32_t ipv4);
// Raises sit0 with the route to the relay and numbers the LAN from the
// derived address. 6to4: only when the IPv6 type is 6to4 (or detected as
// 6to4); -1 when the WAN has no usable address. 6rd: every rule in turn
// (or the one from DHCP), `ipv6_6rd_status` records each rule's result. The
// stops take the LAN address, the route and sit0 down (6rd only when it is
// up). All give 0 otherwise.
int start_6to4_tunnel();
int stop_6to4_tunnel();
int start_6rd_tunnel();
int stop_6rd_tunnel();

// ---- The IPv6 WAN: PPPoE for IPv6 (pppoe_ipv6.cc) ----

// The IPv6-only PPPoE session (unit 1): /tmp/ppp/optionsv6, its secrets
// files, the session-resume file, the pseudo-terminal nodes and the IPv6
// hook links, then pppdv6. 0, or -1 when the options or a secrets file
// cannot be written or a setting is refused.
int start_pppoe_ipv6();
