// IPv6 WAN and LAN operations.
#pragma once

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

// ---- Tunnels over the IPv4 WAN ----
// Run at the end of WAN up: the 6to4 tunnel when the IPv6 type calls for it,
// and the 6rd tunnel when its parameters come automatically.
void start_ipv6_tunnels_over_ipv4();

// ---- IPv6 WAN start, state reset, DHCPv6 test files, LAN link-local refresh ----
// The IPv6 WAN of `ipv6_proto`: tears down, resets and starts the one WAN
// mechanism the type asks for. Returns 0.
int start_ipv6_wan();
// The IPv6 status keys and addresses back to their state before any IPv6 WAN
// start. Returns 0.
int reset_ipv6_state();
// The DHCPv6 client's test files of the IPv6 conformance set-up. Returns 0.
int write_dhcp6c_test_files();
// The LAN bridge's link-local address made from its interface identifier.
// Returns 0.
int refresh_lan_link_local();
