// The environment a calling daemon set (the DHCP client, pppd): every value
// there comes from outside and is checked where it is used.
#pragma once

#include <string>

struct EnvVar {
  bool set = false;  // the variable was there (possibly empty)
  std::string value;
};

EnvVar env_var(const char* name);
