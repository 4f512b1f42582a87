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
