// LAN-side daemons and their configuration: RIP routing and the daemons
// that need no configuration file.
#pragma once

#include <string>

// ---- RIP (rip.cc) ----

// Writes /tmp/zebra.conf and /tmp/ripd.conf (a LAN section, then a WAN
// section) and, when `rip_enable` is 1, starts zebra and ripd. Returns 0, or
// the result of starting ripd.
int start_rip();
// Stops zebra and ripd. Returns 0.
int stop_rip();
// Appends the section of |ifname| to /tmp/ripd.conf; |lan| non-zero for the
// LAN interface. Returns 0, the errno of a file that cannot be opened, or -1
// for a value that cannot be written into the file.
int write_rip_section(const char* ifname, int lan);

// ---- Other LAN daemons (daemons.cc) ----

// The media server, unless it runs or has its configuration, then the web
// server.
void start_web_and_media();
void stop_web();
void start_upnp();
void stop_upnp();
void start_lld2d();
void restart_dhd_monitor();
void start_hd_idle();
void stop_hd_idle();
void start_telnetenabled();
void stop_telnetenabled();
// The time-service restart: kills timesync, removes its pid file and starts
// it again with ntpclient.
void restart_time_service();

// ---- DHCP server (dhcp_server.cc) ----

// Pins the reserved clients in the ARP table when `arp_enable` is "enable",
// hands the reservations to the ARP reply control, and, when `lan_proto` is
// "dhcp", writes /tmp/udhcpd.conf and /tmp/udhcpd_resrv.conf (creating the
// lease file when missing) and starts udhcpd with the LAN switch ports off.
// Returns 0, the errno of a file that cannot be opened, or -1 when
// `lan_ifname` is no interface name (nothing started).
int start_dhcp_server();
// Signals udhcpd to write its leases, then stops it. The second killall's
// result.
int stop_dhcp_server();

// ---- IPv6 LAN services: link-local record, router advertisements, DHCPv6 server ----

// lan_link_local.cc: finds the LAN interface's link-local address in the
// kernel's IPv6 address table (/proc/net/if_inet6) and stores it in
// `lan_ipv6_link_local_addr` (eight four-digit groups) and
// `lan_ipv6_link_local_addr_short` (compressed). Without one, both keys keep
// their values. Returns 0.
int record_lan_link_local();

// radvd.cc: writes /tmp/radvd.conf from the IPv6 settings, switches IPv6
// forwarding on and starts radvd. Returns 0 (also when the IPv6 type needs no
// advertisements), or the errno when the file cannot be created.
int start_radvd();
// The fixed configuration of the IPv6 conformance test set-up (LAN and WAN
// blocks with the 3ffe:501:ffff:100::/64 and :101::/64 prefixes), then
// radvd. Returns 0 or the errno.
int start_radvd_test_mode();
// Runs "killall radvd". Returns 0.
int stop_radvd();
// "PREFIX/LEN": |addr| with every bit past |len| cleared. -1 (with a message
// for a length outside 0..127) when the length or the address is not usable.
int ipv6_prefix_of(const char* addr, int len, std::string* out);
// 1 when the LAN's DNS address is `lan_ipv6_link_local_addr1` (the IPv6 type
// takes its DNS from the WAN side and `ipv6rd_wan_dns_sel` allows it), else 0.
int use_lan_dns_addr1();
// The IPv6 DNS address announced to the LAN: `lan_ipv6_link_local_addr1`
// when use_lan_dns_addr1(), else `ipv6_lan_ipaddr`, else the link-local
// address. As stored: the writers check it before use.
std::string lan_ipv6_dns_addr();

// dhcp6s.cc: writes /tmp/dhcp6s.conf (stateful with an address pool from the
// LAN prefix when `lan_dhcpsv6_enable` is 1, information-only when 0), makes
// sure /tmp/server6.leases exists and starts dhcp6s. Returns 0, 1 when the
// daemon could not be run, or the errno of a file that cannot be opened.
int start_dhcp6s();
// Runs "killall dhcp6s". Returns 0.
int stop_dhcp6s();

// ---- OpenVPN server (openvpn.cc) ----

// When `openvpnActive` is "enable": the working certificates in /tmp/openvpn,
// /tmp/server.conf, /tmp/client1.ovpn and /tmp/client2.conf, the service
// port at the NAT engine, the daemon, the TAP interface in br0 (for "tap"),
// and the client bundle in /tmp/openvpn_zip. A stored value that cannot be
// written into the files is refused with one line on standard error, and
// then no file is written and the daemon is not started. Returns 0.
int start_openvpn();
