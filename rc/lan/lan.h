// LAN-side daemons and their configuration: RIP routing and the daemons
// that need no configuration file.
#pragma once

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


// ---- OpenVPN server (openvpn.cc) ----

// When `openvpnActive` is "enable": the working certificates in /tmp/openvpn,
// /tmp/server.conf, /tmp/client1.ovpn and /tmp/client2.conf, the service
// port at the NAT engine, the daemon, the TAP interface in br0 (for "tap"),
// and the client bundle in /tmp/openvpn_zip. A stored value that cannot be
// written into the files is refused with one line on standard error, and
// then no file is written and the daemon is not started. Returns 0.
int start_openvpn();
