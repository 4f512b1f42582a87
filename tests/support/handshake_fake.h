// The fake platform with another process beside it: the DHCP client's bound
// event, which sets a handshake key while a set-up polls it. The key turns
// "1" at the |lease_after|-th polling sleep (0: never).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/fake_platform.h"

class HandshakeFake : public FakePlatform {
 public:
  std::string key;
  int lease_after = 3;
  int polls = 0;
  std::vector<bool> sleep_kinds;  // true: a polling sleep
  // What else happens meanwhile, at the Nth polling sleep (from 1).
  std::function<void(int)> on_poll;

  void sleep_us(unsigned long long microseconds, bool poll) override {
    FakePlatform::sleep_us(microseconds, poll);
    sleep_kinds.push_back(poll);
    if (!poll) return;
    ++polls;
    if (on_poll) on_poll(polls);
    if (polls == lease_after) nvram[key] = "1";
  }
};
