// The PPP formats every PPP session shares (PPPoE, PPTP, L2TP, IPv6 PPPoE):
// options and secrets files, session-resume files, pseudo-terminal nodes and
// interface units.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// ---- PPP files (ppp_files.cc) ----
//
// The formats every PPP set-up shares: options files, secrets files,
// session-resume files and the pseudo-terminal nodes. pppd reads options and
// secrets as words separated by blanks and newlines ('#' starts a comment, a
// double-quoted word may hold blanks, a backslash takes the next character
// as itself), so a stored value can add options of its own not only with a
// newline but with a blank or a quote: the checks below keep every value one
// word in its place.

// The files pppd reads, shared by every IPv4 PPP set-up.
constexpr char kPppOptions[] = "/tmp/ppp/options";
constexpr char kPapSecrets[] = "/tmp/ppp/pap-secrets";
constexpr char kChapSecrets[] = "/tmp/ppp/chap-secrets";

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

// ---- PPPoE accounts ----

// The store keys of one PPPoE account.
struct PppoeAccountKeys {
  const char* user;
  const char* passwd;
  const char* service;
};
struct PppoeAccount {
  std::string service;
  std::string user;    // escaped
  std::string passwd;  // escaped
};
// Reads one account as the PPPoE sessions do: the user name cut at 60
// characters, the password and the service name at 50, user name and
// password escaped; each value checked as above. False after a refusal.
bool read_pppoe_account(const char* op, const PppoeAccountKeys& keys, PppoeAccount* account);

// ---- Interface units ----

// The unit number of "pppN" (ppp0 gives 0, ppp12 gives 12; a number too
// large for an int gives INT_MAX); -1 otherwise.
int ppp_unit_from_name(const char* ifname);
