// The input of the fuzz targets that drive a handler: readable records, one a
// line, so that seeds can be written by hand and read in a finding.
//
//   KIND:NAME=VALUE      KIND is env, nvram, file, arg or table
//
// In VALUE, "\n", "\t", "\\" and "\xHH" stand for those bytes; any other
// byte is itself. A line without ":" or "=" is passed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FuzzRecord {
  std::string kind;
  std::string name;
  std::string value;
};

inline int fuzz_hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline std::string fuzz_unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'n') {
      out += '\n';
    } else if (c == 't') {
      out += '\t';
    } else if (c == 'x' && i + 2 < s.size() && fuzz_hex(s[i + 1]) >= 0 && fuzz_hex(s[i + 2]) >= 0) {
      out += static_cast<char>(fuzz_hex(s[i + 1]) * 16 + fuzz_hex(s[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

inline std::vector<FuzzRecord> fuzz_records(const std::uint8_t* data, std::size_t size) {
  std::vector<FuzzRecord> out;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(pos, end - pos);
    pos = end + 1;
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::size_t eq = line.find('=', colon + 1);
    if (eq == std::string_view::npos) continue;
    out.push_back({std::string(line.substr(0, colon)), std::string(line.substr(colon + 1, eq - colon - 1)),
                   fuzz_unescape(line.substr(eq + 1))});
  }
  return out;
}
