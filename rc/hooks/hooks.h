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
