// The one-line diagnostic for a value from outside that is not what its
// place requires; the step that would have used it is skipped.
#pragma once

#include <string>
#include <string_view>

// Prints on standard error: OP: refused WHAT "VALUE" (control characters
// escaped, long values shortened). Returns false, for use in conditions.
bool refuse(const char* op, const char* what, std::string_view value);

// |value| checked for its place; on failure the diagnostic above.
bool ipv4_or_refuse(const char* op, const char* what, std::string_view value);
// An IPv4 address as the C library reads it: white space at the end of
// |value| is dropped (the address is taken without it), then it is checked.
bool ipv4_value_or_refuse(const char* op, const char* what, std::string* value);
bool ifname_or_refuse(const char* op, const char* what, std::string_view value);
