#include "platform/platform_impl.h"

#include <cstdio>

std::string journal_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

namespace {

struct DefaultResult {
  const char* name;
  int result;
};

// What a device-only part answers when no board-data file, store key or test
// chose otherwise: the engine's success values, and the resolver clean-up
// that leaves the installation to the caller.
constexpr DefaultResult kDefaultResults[] = {
    {"nfApi_fwDMZRuleSet", 1},
    {"nfApi_fwEchoRespSet", 1},
    {"cleanResolvDotConf", -1},
    {"get_6rd_auto_params", 1},
};

}  // namespace

int device_default_result(const char* name) {
  for (const DefaultResult& d : kDefaultResults) {
    if (std::string_view(d.name) == name) return d.result;
  }
  return 0;
}
