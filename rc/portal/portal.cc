// EnableTrafficRedirect, EditAuthorizedList, EditURLWhiteList: the captive
// portal's redirection switch, authorised-client list and URL whitelist, kept
// by the portal engine of the NAT library. The words come from a command line
// that the portal service builds from web input: each is checked for its
// form before it reaches the engine.
#include "rc/portal/portal.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "platform/platform.h"

namespace {

constexpr const char* kRedirectUsage[] = {
    "Usage: EnableTrafficRedirect <enable> [port] [guest wireless only] [url_ext]",
    " e.g.: EnableTrafficRedirect 1 8000 1",
    "       EnableTrafficRedirect 1 8000 0 \"/fbwifi/forward\"",
    "       EnableTrafficRedirect 0 ",
};

constexpr const char* kAuthorizedUsage[] = {
    "Usage: EditAuthorizedList <operation> <mac>",
    " e.g.: EditAuthorizedList add 001122334455",
    "       EditAuthorizedList delete 001122334455",
    "       EditAuthorizedList show",
    "       EditAuthorizedList clear",
};

// The example site is a placeholder under the reserved .example domain.
constexpr const char* kWhiteListUsage[] = {
    "Usage: EditURLWhiteList <operation> <URL> <match type>",
    " e.g.: EditURLWhiteList add http://www.portal.example/ prefix",
    "       EditURLWhiteList add http://www.portal.example/welcome.html full",
    "       EditURLWhiteList delete http://www.portal.example/ prefix",
    "       EditURLWhiteList show",
    "       EditURLWhiteList clear",
};

// A URL or URL path is at most 1023 characters.
constexpr std::size_t kMaxUrl = 1023;
constexpr char kHttp[] = "http://";
constexpr int kMaxPort = 65535;

template <std::size_t N>
int usage(const char* const (&lines)[N]) {
  for (const char* line : lines) std::puts(line);
  return -1;
}

// A number as atoi reads it (leading blanks, a sign, digits; 0 for none), but
// a value beyond the range of an int stays at its end of the range instead
// of wrapping into it ("4294967297" is no 1).
int read_int(const char* text) {
  long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Every byte a visible ASCII character: no blank, no control character.
bool visible(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

// A URL path for the redirect: "/" first, not "/" last, visible characters.
bool valid_url_ext(std::string_view ext) {
  return ext.size() >= 2 && ext.size() <= kMaxUrl && ext.front() == '/' && ext.back() != '/' &&
         visible(ext);
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Twelve hexadecimal digits, not all zero, into six bytes.
bool parse_mac(const char* text, unsigned char mac[6]) {
  if (std::strlen(text) != 12 || std::strcmp(text, "000000000000") == 0) return false;
  for (int i = 0; i < 6; ++i) {
    int hi = hex_digit(text[2 * i]);
    int lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    mac[i] = static_cast<unsigned char>(hi * 16 + lo);
  }
  return true;
}

}  // namespace

int EnableTrafficRedirect_main(int argc, char** argv) {
  if (argc < 2 || argc > 5) return usage(kRedirectUsage);
  int enable = read_int(argv[1]);
  if (enable != 0 && enable != 1) return usage(kRedirectUsage);
  if (enable == 0) return nfApi_fbcp_set_enable(0, 0, 0, "");

  if (argc < 4) return usage(kRedirectUsage);
  unsigned port = static_cast<unsigned>(read_int(argv[2]));
  if (port > kMaxPort) return usage(kRedirectUsage);
  int guest = read_int(argv[3]) != 0 ? 1 : 0;
  const char* ext = "";
  if (argc == 5) {
    if (!valid_url_ext(argv[4])) return usage(kRedirectUsage);
    ext = argv[4];
  }
  return nfApi_fbcp_set_enable(enable, static_cast<int>(port), guest, ext);
}

int EditAuthorizedList_main(int argc, char** argv) {
  if (argc < 2 || argc > 3) return usage(kAuthorizedUsage);
  std::string_view op = argv[1];
  if (op == "add" || op == "delete") {
    unsigned char mac[6] = {};
    if (argc != 3 || !parse_mac(argv[2], mac)) return usage(kAuthorizedUsage);
    return op == "add" ? nfApi_fbcp_add_mac(mac) : nfApi_fbcp_del_mac(mac);
  }
  if (op == "show") {
    const unsigned char none[6] = {};
    return nfApi_fbcp_add_mac(none);
  }
  if (op == "clear") return nfApi_fbcp_clear_mac(0);
  return usage(kAuthorizedUsage);
}

int EditURLWhiteList_main(int argc, char** argv) {
  if (argc < 2 || argc > 4) return usage(kWhiteListUsage);
  std::string_view op = argv[1];
  if (op == "add" || op == "delete") {
    if (argc < 3) return usage(kWhiteListUsage);
    const char* url = argv[2];
    if (std::strlen(url) > kMaxUrl) {
      std::puts("whitelist too long!");
      return -5;
    }
    if (std::strncmp(url, kHttp, sizeof kHttp - 1) == 0) url += sizeof kHttp - 1;
    // Nothing left after "http://" would ask the engine for the list instead.
    if (*url == '\0' || !visible(url)) {
      std::puts("invalid url!");
      return -1;
    }
    if (op == "delete") return nfApi_fbcp_del_whitelist(url);
    if (argc != 4) return usage(kWhiteListUsage);
    std::string_view match = argv[3];
    if (match == "full") return nfApi_fbcp_add_whitelist(url, 1);
    if (match == "prefix") return nfApi_fbcp_add_whitelist(url, 0);
    return usage(kWhiteListUsage);
  }
  if (op == "show") return nfApi_fbcp_add_whitelist("", 0);
  if (op == "clear") return nfApi_fbcp_clear_whitelist(0);
  return usage(kWhiteListUsage);
}
