/*
 * Checks text that comes from outside against narrow forms before it is used. IPv4 goes through
 * the platform's isValidIpAddr, IPv6 through inet_pton, and interface names and shell words
 * through fixed character sets. Each address check first refuses three kinds of text: empty text,
 * text longer than the longest form, and text holding a NUL. The NUL check matters because the C
 * string built from the view would end at the NUL.
 */
#include "platform/validate.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace {

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace

bool valid_ipv4(std::string_view text) {
  if (text.empty() || text.size() > 15 || has_nul(text)) return false;
  return isValidIpAddr(std::string(text).c_str()) != 0;
}

bool valid_ipv6(std::string_view text) {
  // 45 is the length of the longest IPv6 text, one ending in a dotted-quad tail.
  if (text.empty() || text.size() > 45 || has_nul(text)) return false;
  unsigned char buf[16];
  return inet_pton(AF_INET6, std::string(text).c_str(), buf) == 1;
}

bool valid_scoped_ipv6(std::string_view text) {
  std::size_t percent = text.find('%');
  if (percent == std::string_view::npos) return false;
  // Only the first % splits the text. A second % ends up in the name and fails valid_ifname, as in
  // "fe80::1%br0%br1". "fe80::1%" leaves an empty name, which also fails.
  return valid_ipv6(text.substr(0, percent)) && valid_ifname(text.substr(percent + 1));
}

std::string_view without_trailing_space(std::string_view text) {
  std::size_t end = text.find_last_not_of(" \t\n\v\f\r");
  // npos means the text is empty or all white space, and both give an empty view.
  return text.substr(0, end == std::string_view::npos ? 0 : end + 1);
}

bool valid_ifname(std::string_view text) {
  if (text.empty() || text.size() > 15 || text == "." || text == "..") return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_' || c == ':';
    if (!ok) return false;
  }
  return true;
}

bool has_control_chars(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

bool shell_safe_word(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              (c != '\0' && std::strchr("._-+:,/@%=", c) != nullptr);
    if (!ok) return false;
  }
  return true;
}
