/*
 * Formats into a 256-byte stack buffer first and, only when vsnprintf reports a longer result,
 * restarts the arguments and formats again into a string of exactly that length.
 */
#include "platform/format.h"

#include <cstdarg>
#include <cstdio>

std::string strf(const char* fmt, ...) {
  char small[256];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(small, sizeof small, fmt, ap);
  va_end(ap);
  if (n < 0) return std::string();
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, n);
  std::string out(static_cast<std::size_t>(n), '\0');
  va_start(ap, fmt);
  vsnprintf(&out[0], out.size() + 1, fmt, ap);
  va_end(ap);
  return out;
}
