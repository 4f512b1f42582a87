// printf-style formatting into std::string, and the explicit length limits
// that the system applies to values (a value cut at 99 characters, a name read
// into 20 bytes).
#pragma once

#include <cstddef>
#include <string>

// Formats like snprintf, without a length limit.
std::string strf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The value as a C buffer of |size| bytes would hold it: at most size - 1
// characters. Callers name the buffer size they mean, so the limit is visible.
inline std::string cut(const std::string& value, std::size_t size) {
  return size == 0 ? std::string() : value.substr(0, size - 1);
}
