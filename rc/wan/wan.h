// The IPv4 WAN: start and stop for each connection type, the physical side
// beneath a PPP session, the PPPoE/PPTP/L2TP set-ups, and the actions run
// when the WAN gets or loses its address.
#pragma once

#include <string>

// ---- WAN start and stop (wan_start.cc) ----

// Prepares the WAN interface and starts the connection method of
// `wan_proto`: "dhcp", "static", "bpa", "pppoe", "pptp", "l2tp".
void start_wan();
// Kills every WAN daemon, takes the address off the WAN interface and
// removes the hook links and /tmp/ppp.
void stop_wan();
// The physical side beneath a PPP session came up / went down on |ifname|.
void second_wan_up(const char* ifname);
void second_wan_down(const char* ifname);

// ---- Connection set-ups ----

// PPPoE, PPTP and L2TP sessions on the Ethernet interface |ifname|; |unit|
// names the DHCP client's pid file.
void start_pppoe(const char* ifname, int unit);
void start_pptp(const char* ifname, int unit);
void start_l2tp(const char* ifname, int unit);

// ---- WAN up and WAN down (wan_updown.cc) -----------------------------------

// The WAN got its address on |ifname|: fast-path features, default and
// static routes, resolver, time service, dynamic DNS, NAT, the connected
// log line, RIP, traffic control and the IPv6 tunnels over IPv4.
void wan_up(const char* ifname);
// The WAN lost its address on |ifname|: routes, the PPP redial routes,
// the disconnected log line, then (unless dialling on demand) the resolver
// and NAT. |servers|, when not null, are the link's DNS servers to take out
// of the resolver (see remove_wan_dns).
void wan_down(const char* ifname, const std::string* servers = nullptr);
// Runs the traffic-control script /tmp/tc_cmd when QoS bandwidth control is
// on, waiting up to 11 seconds for it. Returns 0.
int start_tc();
// A new run: traffic control may run once more for a non-PPP type.
void reset_tc_once_flag();

