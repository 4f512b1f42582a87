// The journal with the inspection device's hook requests made readable: the
// request block carries the name's length and address, so a hook line shows
// as "ioctl /dev/spiv6 0x80046502 [name of N bytes]".
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/fake_platform.h"

inline std::string ipv6_journal(const FakePlatform& fake) {
  std::string out;
  for (const std::string& line : fake.journal) {
    std::string shown = line;
    for (const char* request : {"ioctl /dev/spiv6 0x80046502 ", "ioctl /dev/spiv6 0x80046503 "}) {
      std::string prefix = request;
      if (line.compare(0, prefix.size(), prefix) != 0 || line.size() < prefix.size() + 16) continue;
      std::uint32_t len = 0;
      for (int i = 0; i < 4; ++i) {
        len |= static_cast<std::uint32_t>(std::strtoul(line.substr(prefix.size() + 8 + 2 * i, 2).c_str(), nullptr, 16))
               << (8 * i);
      }
      shown = prefix + "[name of " + std::to_string(len) + " bytes]";
    }
    out += shown + "\n";
  }
  return out;
}
