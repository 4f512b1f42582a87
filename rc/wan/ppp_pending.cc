// Connection set-ups not in this build yet: each says so in one line.
#include <cstdio>

#include "rc/wan/wan.h"

void start_pptp(const char*, int) { std::printf("start_pptp: not available in this build\n"); }
void start_l2tp(const char*, int) { std::printf("start_l2tp: not available in this build\n"); }
