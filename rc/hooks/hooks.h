// What daemons run on events: the DHCP client's event script and the PPP
// link hooks.
#pragma once

// ---- The DHCP client's event script (udhcpc.cc) ----------------------------

// udhcpc EVENT: "deconfig", "bound" or "renew" (found anywhere in the
// argument, in that order). 22 for a missing or unknown event.
int udhcpc_main(int argc, char** argv);
// The handlers: 0, or an errno value.
int udhcpc_deconfig();
int udhcpc_bound();
// Writes /tmp/udhcpc0.expires: uptime plus |lease| seconds. 0 or an errno.
int write_lease_expiry(unsigned long lease);

// ---- PPP link hooks (ppp_hooks.cc) ----
//
// pppd runs /tmp/ppp/ip-up and /tmp/ppp/ip-down (links to this program) with
// IFNAME, IPLOCAL, IPREMOTE, DNS1, DNS2 and IDLE_TIMEOUT in the environment.

// The link IFNAME came up: marker files, addresses and DNS servers in the
// store, the session-resume data, WAN up (ppp0) or the resolver and NAT
// (other units), and the second PPPoE session's daemon. 0, the errno of the
// link file, or EINVAL for an IFNAME that is not an interface name.
int ppp_ip_up();
// The link IFNAME went down: the idle log line, the store, WAN down (ppp0)
// or the resolver and NAT (ppp1), the marker files and the session-resume
// data. 0, or EINVAL for an IFNAME that is not an interface name.
int ppp_ip_down();
// The program names ip-up and ip-down; the arguments pppd passes are not used.
int ip_up_main(int argc, char** argv);
int ip_down_main(int argc, char** argv);

// ---- The DHCPv6 client's and IPv6 PPP hooks (ipv6_hooks.cc) ----
//
// Run by dhcp6c and pppd with what the DHCPv6 server or the PPP peer
// supplied; an argument that is not what its place needs (an interface name,
// an IPv6 address or prefix, a decimal length of 0 to 128) is refused with a
// one-line diagnostic, and the run changes nothing and ends with -1.

// dhcp6c_up IFNAME ADDR LEN LAN_PREFIX LAN_LEN (the autoconfiguration type:
// dhcp6c_up IFNAME LAN_PREFIX LAN_LEN). 0, or -1 for too few arguments.
int dhcp6c_up_main(int argc, char** argv);
// dhcp6c_down IFNAME. 0, or -1 without the interface.
int dhcp6c_down_main(int argc, char** argv);
// autoconfig_wan_up IFNAME ADDR LEN; autoconfig_wan_down IFNAME. 0 (also
// when arguments are missing).
int autoconfig_wan_up_main(int argc, char** argv);
int autoconfig_wan_down_main(int argc, char** argv);
// ipv6-up IFNAME TTY ... (pppd's IPv6 link hook): detection on the link,
// then the DHCPv6 client it calls for. ipv6-down: the client stopped. 0.
int ipv6_up_main(int argc, char** argv);
int ipv6_down_main(int argc, char** argv);
