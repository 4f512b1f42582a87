/*
 * The three stubs share one helper, so their message and their status 22 stay alike; rc_main
 * returns the same 22 for unknown names.
 */
#include "rc/entry/pending.h"

#include <cstdio>

namespace {

int pending(const char* name) {
  std::printf("%s: not available in this build\n", name);
  return 22;
}

}  // namespace

int read_bd_main(int, char**) { return pending("read_bd"); }
int tarn_init_main(int, char**) { return pending("tarn_init"); }
int restore_bin_main(int, char**) { return pending("restore_bin"); }
