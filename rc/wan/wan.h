// WAN connection operations: NAT hooks, DMZ host and the PPPoE policy table
// of the NAT engine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// ---- NAT, DMZ and ALG hooks (nat.cc) ----

// Rebuilds the NAT hooks for the current connection type after the WAN
// address changed, sets the VPN pass-through ALGs, recovers connections,
// programs the DMZ host and enables NAT. Nothing happens when `wan_ipaddr`
// is the address already applied (and not 0.0.0.0). Returns 0.
int start_nat();
// Hooks one more PPP interface (second PPPoE session). -1 when |ifname| is
// missing or not a "ppp" interface, else 0.
int mp_start_nat(const char* ifname);
// Programs the DMZ host rule from the store, or the disable rule. Returns 0.
int dmz_init();
// Loads the PPPoE policy entries into the engine's policy list (the caller
// clears the list first). Returns 0.
int load_pppoe_policy();

// One policy record as the engine takes it.
struct PppoePolicy {
  std::uint8_t kind = 0;  // 2 address range, 3 port range
  const char* name = "NULL,";
  std::uint8_t protocol = 0;  // 6 TCP, 17 UDP, 23 TCP/UDP
  std::uint16_t first_port = 0;
  std::uint16_t last_port = 0;
  std::uint32_t first_addr = 0;  // host byte order
  std::uint32_t last_addr = 0;   // host byte order
  std::uint8_t trailing = 0;     // 2 for address ranges
};

enum : int {
  kPolicyEndOfLoad = -1,  // unknown protocol: the load stops here
  kPolicySkipped = 0,     // malformed entry, left out
  kPolicyAccepted = 1,    // |record| holds the entry
};
// Reads one entry value "first-second,protocol" (an address range such as
// "10.0.0.5-20,TCP" or a port range such as "1000-2000,UDP"). Any text is
// safe to give it; |record| is filled only for an accepted entry.
int parse_pppoe_policy(const char* text, PppoePolicy* record);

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
// The unit number of "pppN" (ppp0 gives 0, ppp12 gives 12; a number too
// large for an int gives INT_MAX); -1 otherwise.
int ppp_unit_from_name(const char* ifname);

// ---- Connection set-ups ----

// PPPoE, PPTP and L2TP sessions on the Ethernet interface |ifname|; |unit|
// names the DHCP client's pid file.
void start_pppoe(const char* ifname, int unit);
void start_pptp(const char* ifname, int unit);
void start_l2tp(const char* ifname, int unit);

// ---- PPP files (ppp_files.cc) ----
//
// The formats every PPP set-up shares: options files, secrets files,
// session-resume files and the pseudo-terminal nodes. pppd reads options and
// secrets as words separated by blanks and newlines ('#' starts a comment, a
// double-quoted word may hold blanks, a backslash takes the next character
// as itself), so a stored value can add options of its own not only with a
// newline but with a blank or a quote: the checks below keep every value one
// word in its place.

// The MTU caps of the PPP links.
constexpr int kPppoeMtuCap = 1492;
constexpr int kPppoeMtuCapJapan = 1454;
constexpr int kPptpMtuCap = 1436;
constexpr int kL2tpMtuCap = 1428;

// The number at the start of |text| as atoi reads it (blanks, a sign,
// digits), held to the int range instead of overflowing.
int ppp_atoi(std::string_view text);
// The requested MTU |wan_mtu| taken as an unsigned number and held to at
// most |cap|: 0 passes, a negative value becomes the cap.
int ppp_mtu(std::string_view wan_mtu, int cap);

// A backslash before every "$", backquote, double quote and backslash. The
// result is what a zeroed buffer of |size| bytes holds: at most size - 1
// characters, cut before an escape pair that would not fit whole.
std::string ppp_escape(std::string_view text, std::size_t size);

// The standard option block, twelve lines.
void write_ppp_standard_options(FILE* f);
// The local-address line: "ipcp-accept-local" when |accept_local|, else the
// fixed address |local_ip| followed by a colon.
void write_ppp_local_address(FILE* f, bool accept_local, const std::string& local_ip);
// One secrets line for the escaped |user| and |passwd|, the file opened with
// |mode| ("w" or "a+") and set to 0666 after. 0, or the errno of an open
// failure (reported with perror and the path).
int write_ppp_secrets(const char* path, const char* mode, const std::string& user, const std::string& passwd);
// The session-resume file |path|: "MAC SESSION" when |mac| is not empty and
// |session_id| reads as a number other than 0, else created and removed at
// once. An open failure is reported with perror and the path.
void write_session_resume(const char* path, const std::string& mac, const std::string& session_id);
// Fields of a session-resume line: one word each, no blank and no control
// character.
bool valid_session_field(std::string_view field);
// The pseudo-terminal pair ptysN/ttysN for each N below |count|
// (character nodes, mode 0600, majors 2 and 3, minor 48 + N); a failure is
// reported with perror and "Unable to create PATH", and the next is made.
void make_ppp_device_nodes(int count);
void make_ppp_device_node(const char* path, unsigned major, unsigned minor);

// Checks of stored values before they go into an options or secrets file;
// each refusal is one line on standard error naming |op| and |key|.
// A user name or password: no control character (passwords are not shown).
bool ppp_secret_or_refuse(const char* op, const char* key, std::string_view value, bool hide);
// A service name: empty, or letters, digits, "._-+:,/@%=" and the double
// quote (it becomes a word of the discovery client's shell command line).
bool ppp_service_name_or_refuse(const char* op, const char* key, std::string_view value);
// A fixed local address: empty or a dotted quad.
bool ppp_local_ip_or_refuse(const char* op, const char* key, std::string_view value);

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
