/*
 * Reads one line with getc: with size 4, "abcdef\n" gives "abc", and the whole line, newline
 * included, is consumed.
 */
#include "rc/common/text.h"

bool read_line(std::FILE* f, std::size_t size, std::string* line) {
  line->clear();
  int c;
  bool any = false;
  while ((c = std::getc(f)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line->size() + 1 < size) line->push_back(static_cast<char>(c));
  }
  return any;
}
