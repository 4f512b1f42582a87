// Shell commands of the program's own with a fixed redirection or a quoted
// message: the check of fuzz_check.h once the program's own parts are set
// aside, so that only outside words are left to find.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"

// Characters of a path the program redirects to (/proc/sys/.../IFNAME/...).
inline bool fuzz_plain_path(std::string_view path) {
  if (path.empty() || path[0] != '/') return false;
  for (char c : path) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string_view("_./-").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

// A command line passes when, after its redirection to a plain path ("> PATH"
// or ">PATH" at the end), it is either one single-quoted echo whose text has
// no quote and no control character, or a line fuzz_shell_line_ok passes.
inline bool fuzz_command_ok(std::string_view line) {
  std::size_t gt = line.rfind('>');
  if (gt != std::string_view::npos && gt > 0 && line[gt - 1] == ' ') {
    std::string_view target = line.substr(gt + 1);
    if (!target.empty() && target[0] == ' ') target.remove_prefix(1);
    if (fuzz_plain_path(target)) line = line.substr(0, gt - 1);
  }
  constexpr std::string_view kEcho = "echo '";
  if (line.size() > kEcho.size() && line.substr(0, kEcho.size()) == kEcho && line.back() == '\'') {
    std::string_view text = line.substr(kEcho.size(), line.size() - kEcho.size() - 1);
    for (char c : text) {
      unsigned char u = static_cast<unsigned char>(c);
      if (c == '\'' || u < 0x20 || u == 0x7f) return false;
    }
    return true;
  }
  return fuzz_shell_line_ok(line);
}

// The journal: every "shell" line passes the check above, and no line holds a
// raw control character.
inline void fuzz_check_commands(const std::vector<std::string>& journal) {
  for (const std::string& l : journal) {
    for (char c : l) {
      if (static_cast<unsigned char>(c) < 0x20) fuzz_fail("raw control character in a journal line", l);
    }
    if (l.compare(0, 6, "shell ") == 0 && !fuzz_command_ok(std::string_view(l).substr(6))) {
      fuzz_fail("shell command with an outside metacharacter", l);
    }
  }
}
