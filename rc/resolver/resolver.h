// The DNS resolver files and relay: /tmp/resolv.conf and its scratch copies,
// the second PPPoE session's server list and its registration with the NAT
// engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// ---- Resolver configuration (resolver.cc) ----------------------------------
//
// dnsmasq answers the LAN and forwards to the servers listed in
// /tmp/resolv.conf, one "nameserver ADDRESS" line each. Every change made
// here is followed by "killall -1 dnsmasq" so that the relay re-reads it.

// Creates an empty /tmp/resolv.conf and starts dnsmasq on `lan_ifname`.
// The runner's result, or the errno when the file cannot be created.
int start_dns_relay();
// Stops dnsmasq and removes /tmp/resolv.conf. The runner's result.
int stop_dns_relay();
// Merges the servers now in force for the link |ifname| that came up into
// /tmp/resolv.conf (and, for "ppp1" in the Japanese profile, writes them to
// /tmp/resolv_session2.conf). 0, or the errno of a file that cannot be
// opened (the relay is then not reloaded).
int update_resolv_conf(const char* ifname);
// Appends "nameserver ADDR" to the resolver file |f| (open for update),
// first ending the file's last line when it has no newline, so that a line
// left without one never swallows the server.
void append_nameserver(std::FILE* f, const std::string& addr);
// The same, unless a "nameserver" line of |f| (each line read as a buffer of
// |line_size| bytes holds it) names |addr| already.
void add_nameserver_unless_listed(std::FILE* f, const std::string& addr, std::size_t line_size);
// Rewrites /tmp/resolv.conf without the servers of the link |ifname| that
// went down; only nameserver lines survive. 0, or the errno of a file that
// cannot be opened.
int remove_wan_dns(const char* ifname);
// The same with the link's servers given: |servers| (a space-separated
// list) when not null, else wan_dns_of_link(|ifname|). The PPP down-hook
// clears the link's keys before the WAN-down actions run, so it reads the
// servers first and hands them in.
int remove_wan_dns(const char* ifname, const std::string* servers);
// The servers that remove_wan_dns takes out for the link |ifname|, as the
// store names them now: `wan_dns`; in the Japanese profile the servers in
// use of the first session, or for "ppp1" of the second.
std::string wan_dns_of_link(const char* ifname);
// Rebuilds /tmp/resolv.conf from the DHCP-learned servers of the physical
// interface beneath the current PPP connection type; mode 1 writes an empty
// list. The relay is not reloaded.
void write_ppp_resolv(int mode);
// 1 when a route on the physical WAN interface (`wan_ifname`) covers the
// dotted IPv4 address |addr|, else 0.
int is_routed_via_wan_if(const char* addr);
// Registers each server of /tmp/resolv_session2.conf with the NAT engine as
// a server of the second PPPoE session.
void register_session2_dns();

// The DNS address registration request of the NAT control device
// /dev/tarn_nat_cli (request 0x80047862). The block is laid out, in native
// byte order and without padding:
//   offset 0    operation (32-bit), 2
//   offset 4    32 argument lengths (32-bit each): 4, 4, then 0
//   offset 132  32 argument pointers: the address of |address|, the address
//               of |zero|, then null
// On the 32-bit device a pointer takes 4 bytes and the block 260. A 64-bit
// build keeps the same fields in the same order with 8-byte pointers (still
// starting at offset 132), 388 bytes in all; the pointers hold the addresses
// of |address| and |zero| inside this same object, so the object must stay
// where it is while the request is issued.
constexpr std::size_t kDnsRegistrationArgs = 32;
constexpr std::size_t kDnsRegistrationPointers = 4 + 4 * kDnsRegistrationArgs;
constexpr std::size_t kDnsRegistrationSize =
    kDnsRegistrationPointers + kDnsRegistrationArgs * sizeof(void*);
struct DnsRegistration {
  std::uint32_t address;  // the server, host byte order (a.b.c.d = a<<24|...)
  std::uint32_t zero;
  unsigned char block[kDnsRegistrationSize];
};
// Fills |request| for the server |host_addr| (host byte order).
void fill_dns_registration(DnsRegistration* request, std::uint32_t host_addr);

// ---- Text readers (any text is safe to give them) --------------------------

// The addresses of a space-separated list, each cut at 99 characters.
std::vector<std::string> walk_address_list(std::string_view list);
// |list| as a buffer of |size| bytes holds it, cut after the last whole
// address that fits: a cut never leaves part of an address behind (a blind
// cut can turn 10.9.9.121 into the valid but wrong 10.9.9.1).
std::string cut_address_list(const std::string& list, std::size_t size);
// The address of a resolver line "nameserver ADDRESS" (tokens separated by
// spaces, tabs and newlines). False for any other line, and for a line that
// holds a NUL byte.
bool parse_nameserver_line(std::string_view line, std::string* address);
// 1 when a line of the kernel route table |table| (/proc/net/route text) on
// interface |ifname| covers |addr| (network byte order), else 0.
int route_table_covers(std::string_view table, std::string_view ifname, std::uint32_t addr);
