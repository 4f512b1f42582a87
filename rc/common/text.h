// Reading the program's own text files line by line.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// One line of |f| without its newline, as a buffer of |size| bytes holds it
// (at most size - 1 characters); the rest of a longer line is passed over, so
// that its tail is never taken for a line of its own. NUL bytes are kept, so
// the line's checks see all of it (and refuse it). False at the end of the
// file.
bool read_line(std::FILE* f, std::size_t size, std::string* line);
