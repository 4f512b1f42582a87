// The invariants the fuzz targets hold the program to. A broken one prints
// what broke and aborts, which libFuzzer reports as a finding with the input.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/validate.h"

[[noreturn]] inline void fuzz_fail(const char* what, std::string_view detail) {
  std::string shown;
  for (char c : detail) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f || c == '\\') {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02x", u);
      shown += esc;
    } else {
      shown += c;
    }
  }
  std::fprintf(stderr, "INVARIANT BROKEN: %s: [%s]\n", what, shown.c_str());
  std::abort();
}

inline void fuzz_require(bool ok, const char* what, std::string_view detail) {
  if (!ok) fuzz_fail(what, detail);
}

inline bool fuzz_has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

// A shell command line as the program builds it: after the system's own
// fixed tails (" 2>/dev/null", " &") and its one quoted form (the recorded
// route deletion), no character the shell treats specially is left, so no
// outside value added a word, a command or a redirection.
inline bool fuzz_shell_line_ok(std::string_view line) {
  if (line == "route -n > /tmp/formerRouteTbl") return true;
  constexpr std::string_view kEcho = "echo 'route del -net ";
  constexpr std::string_view kEchoTail = "' >> /tmp/delDhcpOptionRoute &";
  if (line.substr(0, kEcho.size()) == kEcho) {
    if (line.size() < kEcho.size() + kEchoTail.size() ||
        line.substr(line.size() - kEchoTail.size()) != kEchoTail) {
      return false;
    }
    line = line.substr(kEcho.size(), line.size() - kEcho.size() - kEchoTail.size());
  }
  for (std::string_view tail : {std::string_view(" &"), std::string_view(" 2>/dev/null")}) {
    if (line.size() >= tail.size() && line.substr(line.size() - tail.size()) == tail) {
      line.remove_suffix(tail.size());
    }
  }
  for (char c : line) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) return false;
    if (std::string_view(";|&$`<>(){}'\"\\*?[]~!#").find(c) != std::string_view::npos) return false;
  }
  return true;
}

// The journal of the fake platform: every "shell" line passes the check
// above, and no line holds a raw control character.
inline void fuzz_check_journal(const std::vector<std::string>& journal) {
  for (const std::string& l : journal) {
    for (char c : l) {
      if (static_cast<unsigned char>(c) < 0x20) fuzz_fail("raw control character in a journal line", l);
    }
    if (l.compare(0, 6, "shell ") == 0 && !fuzz_shell_line_ok(std::string_view(l).substr(6))) {
      fuzz_fail("shell command with an outside metacharacter", l);
    }
  }
}

// The whole of a file; |exists| tells whether there was one.
inline std::string fuzz_read_file(const char* path, bool* exists = nullptr) {
  std::string all;
  FILE* f = std::fopen(path, "rb");
  if (exists) *exists = f != nullptr;
  if (!f) return all;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) all.append(buf, n);
  std::fclose(f);
  return all;
}

// A resolver file after a run: every line the run wrote that was not in the
// file before it (|before|, what the input left there) is a "nameserver
// ADDRESS" line with a valid address.
inline void fuzz_check_resolver_file(const char* path, const std::string& before) {
  std::string all = fuzz_read_file(path);
  if (all == before) return;
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string::npos) end = all.size();
    std::string_view line(all.data() + pos, end - pos);
    pos = end + 1;
    if (before.find(line) != std::string::npos) continue;  // a line the input put there
    constexpr std::string_view kNs = "nameserver ";
    if (line.substr(0, kNs.size()) != kNs) fuzz_fail("resolver line that is not a nameserver line", line);
    std::string_view addr = line.substr(kNs.size());
    // A server of the file as it was is kept as the file named it (the
    // rewrites keep every nameserver line they do not remove).
    if (!addr.empty() && before.find(addr) != std::string::npos) continue;
    std::size_t pct = addr.find('%');
    std::string_view host = addr.substr(0, pct);
    bool ok = valid_ipv4(host) || valid_ipv6(host);
    if (pct != std::string_view::npos) ok = ok && valid_ipv6(host) && valid_ifname(addr.substr(pct + 1));
    if (!ok) fuzz_fail("resolver line with an invalid address", line);
  }
}

// A stored value's newline never reaches a file: the targets put this mark
// after every newline of a value they store (fuzz_marked), so a file line
// that starts with it came from a value.
constexpr char kFuzzMark[] = "@@INJECTED@@";

inline std::string fuzz_marked(const std::string& value) {
  std::string out;
  for (char c : value) {
    out += c;
    if (c == '\n' || c == '\r') out += kFuzzMark;
  }
  return out;
}

inline void fuzz_check_lines_not_injected(const char* path) {
  bool exists = false;
  std::string all = fuzz_read_file(path, &exists);
  if (!exists) return;
  for (std::size_t at = all.find(kFuzzMark); at != std::string::npos; at = all.find(kFuzzMark, at + 1)) {
    std::size_t line_start = all.find_last_of("\n\r", at == 0 ? 0 : at - 1);
    std::size_t first = line_start == std::string::npos ? 0 : line_start + 1;
    if (all.find_first_not_of(" \t", first) == at) fuzz_fail("a stored value's newline reached a file", path);
  }
}
