// The files pppd reads, in the formats every PPP set-up shares: the options
// file's standard block and local-address line, the secrets files, the
// session-resume file, the escaping of user names and passwords, the MTU
// caps and the pseudo-terminal nodes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <climits>
#include <cstring>
#include <cstdio>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/refuse.h"
#include "rc/ppp/ppp.h"

namespace {

// Every IPv4 options file carries these, in this order.
constexpr const char* kStandardOptions[] = {
    "ipcp-accept-remote\n", "noipdefault\n", "ktune\n", "default-asyncmap\n",
    "noaccomp\n",           "nopcomp\n",     "noccp\n", "novj\n",
    "nobsdcomp\n",          "nodeflate\n",   "lock\n",  "usepeerdns\n",
};

constexpr char kSecretsLine[] = "\"%s\" * \"%s\" *\n";

// Legacy pseudo-terminal numbering: master ptysN (2, 48 + N), slave ttysN
// (3, 48 + N).
constexpr unsigned kPtyMajor = 2;
constexpr unsigned kTtyMajor = 3;
constexpr unsigned kFirstMinor = 48;

bool escaped_by_ppp(char c) { return c == '$' || c == '`' || c == '"' || c == '\\'; }

}  // namespace

int ppp_atoi(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > static_cast<long long>(INT_MAX) + 1) break;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

int ppp_mtu(std::string_view wan_mtu, int cap) {
  unsigned requested = static_cast<unsigned>(ppp_atoi(wan_mtu));
  return requested > static_cast<unsigned>(cap) ? cap : static_cast<int>(requested);
}

std::string ppp_escape(std::string_view text, std::size_t size) {
  std::string out;
  if (size == 0) return out;
  for (char c : text) {
    std::size_t need = escaped_by_ppp(c) ? 2 : 1;
    if (out.size() + need > size - 1) break;
    if (need == 2) out += '\\';
    out += c;
  }
  return out;
}

void write_ppp_standard_options(FILE* f) {
  for (const char* line : kStandardOptions) std::fputs(line, f);
}

void write_ppp_local_address(FILE* f, bool accept_local, const std::string& local_ip) {
  if (accept_local) {
    std::fputs("ipcp-accept-local\n", f);
  } else {
    std::fprintf(f, "%s:\n", local_ip.c_str());
  }
}

int write_ppp_secrets(const char* path, const char* mode, const std::string& user, const std::string& passwd) {
  FILE* f = std::fopen(path, mode);
  if (!f) {
    int e = errno;
    std::perror(path);
    return e;
  }
  std::fprintf(f, kSecretsLine, user.c_str(), passwd.c_str());
  std::fclose(f);
  chmod(path, 0666);
  return 0;
}

bool valid_session_field(std::string_view field) {
  for (unsigned char c : field) {
    if (c <= ' ' || c == 0x7f) return false;
  }
  return true;
}

void write_session_resume(const char* path, const std::string& mac, const std::string& session_id) {
  FILE* f = std::fopen(path, "w");
  if (!f) {
    std::perror(path);
    return;
  }
  bool usable = !mac.empty() && ppp_atoi(session_id) != 0;
  // A field that is not one word would shift or add fields of the line the
  // discovery client reads back: the session then starts afresh.
  if (usable && !valid_session_field(mac)) usable = refuse(path, "server MAC", mac);
  if (usable && !valid_session_field(session_id)) usable = refuse(path, "session id", session_id);
  if (usable) std::fprintf(f, "%s %s\n", mac.c_str(), session_id.c_str());
  std::fclose(f);
  if (!usable) unlink(path);
}

void make_ppp_device_node(const char* path, unsigned major, unsigned minor) {
  if (sys::mknod(path, S_IFCHR | 0600, major, minor) != 0) {
    std::perror(strf("Unable to create %s", path).c_str());
  }
}

void make_ppp_device_nodes(int count) {
  for (int n = 0; n < count; ++n) {
    unsigned minor = kFirstMinor + static_cast<unsigned>(n);
    make_ppp_device_node(strf("/dev/ptys%d", n).c_str(), kPtyMajor, minor);
    make_ppp_device_node(strf("/dev/ttys%d", n).c_str(), kTtyMajor, minor);
  }
}

bool ppp_secret_or_refuse(const char* op, const char* key, std::string_view value, bool hide) {
  if (!has_control_chars(value)) return true;
  if (hide) {
    std::fprintf(stderr, "%s: refused %s (a control character; value not shown)\n", op, key);
    return false;
  }
  return refuse(op, key, value);
}

bool ppp_service_name_or_refuse(const char* op, const char* key, std::string_view value) {
  for (char c : value) {
    if (c != '"' && !shell_safe_word(std::string_view(&c, 1))) return refuse(op, key, value);
  }
  return true;
}

bool ppp_local_ip_or_refuse(const char* op, const char* key, std::string_view value) {
  return value.empty() || valid_ipv4(value) || refuse(op, key, value);
}

// The unit as atoi reads it; one too large for an int reads as the largest
// int (where atoi would overflow), a further unit like any other.
int ppp_unit_from_name(const char* ifname) {
  if (!ifname || std::strncmp(ifname, "ppp", 3) != 0 || !std::isdigit(static_cast<unsigned char>(ifname[3]))) {
    return -1;
  }
  return ppp_atoi(ifname + 3);
}

bool read_pppoe_account(const char* op, const PppoeAccountKeys& keys, PppoeAccount* account) {
  // Read limits (buffers with their terminator), and the escaped forms'
  // buffers, twice as large.
  constexpr std::size_t kUserSize = 61, kPasswdSize = 51, kServiceSize = 51;
  constexpr std::size_t kEscapedUserSize = 122, kEscapedPasswdSize = 102;
  std::string user = cut(tarnNvramConfig_get(keys.user), kUserSize);
  std::string passwd = cut(tarnNvramConfig_get(keys.passwd), kPasswdSize);
  account->service = cut(tarnNvramConfig_get(keys.service), kServiceSize);
  account->user = ppp_escape(user, kEscapedUserSize);
  account->passwd = ppp_escape(passwd, kEscapedPasswdSize);
  bool ok = ppp_secret_or_refuse(op, keys.user, user, false);
  ok = ppp_secret_or_refuse(op, keys.passwd, passwd, true) && ok;
  return ppp_service_name_or_refuse(op, keys.service, account->service) && ok;
}
