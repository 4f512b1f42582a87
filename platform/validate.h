// Checks for values that come from outside (DHCP and PPP peers, stored
// settings) before they reach a shell command, a file line or a path.
#pragma once

#include <string_view>

// A value holding a NUL byte is never valid: whatever reads it as a C string
// would see only the text before the NUL.

// A dotted-quad IPv4 address: four decimal parts of 0 to 255, nothing else.
bool valid_ipv4(std::string_view text);
// An IPv6 address in any textual form inet_pton accepts.
bool valid_ipv6(std::string_view text);
// An IPv6 address with its zone, "ADDRESS%IFNAME" (fe80::1%br0), the form a
// resolver line takes for a link-local server.
bool valid_scoped_ipv6(std::string_view text);
// |text| without the white space at its end. The C library's address parsers
// (inet_aton, inet_addr) stop there, so "192.0.2.1 " is the address 192.0.2.1.
std::string_view without_trailing_space(std::string_view text);
// A network interface name: 1 to 15 characters of letters, digits, ".",
// "-", "_" and ":" (no "/", no "..", no blanks).
bool valid_ifname(std::string_view text);
// True when |text| holds a control character (a newline among them).
bool has_control_chars(std::string_view text);
// A word that the shell reads as itself: letters, digits and "._-+:,/@%=".
bool shell_safe_word(std::string_view text);
