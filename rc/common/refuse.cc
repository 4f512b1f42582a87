/*
 * Checks values from outside and, on a failure, prints one refusal line and returns false, so each
 * check reads as valid(x) || refuse(...).
 */
#include "rc/common/refuse.h"

#include <cstdio>
#include <string>

#include "platform/platform_impl.h"
#include "platform/validate.h"

bool refuse(const char* op, const char* what, std::string_view value) {
  // At most the first 64 bytes are escaped and shown; the "..." on the next line marks that the
  // value was longer.
  std::string shown = journal_escape(value.substr(0, 64));
  std::fprintf(stderr, "%s: refused %s \"%s%s\"\n", op, what, shown.c_str(), value.size() > 64 ? "..." : "");
  return false;
}

bool ipv4_or_refuse(const char* op, const char* what, std::string_view value) {
  return valid_ipv4(value) || refuse(op, what, value);
}

bool ipv4_value_or_refuse(const char* op, const char* what, std::string* value) {
  std::string_view address = without_trailing_space(*value);
  if (!valid_ipv4(address)) return refuse(op, what, *value);
  value->resize(address.size());
  return true;
}

bool ifname_or_refuse(const char* op, const char* what, std::string_view value) {
  return valid_ifname(value) || refuse(op, what, value);
}
