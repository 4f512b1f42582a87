/*
 * Reads one environment variable and tells an unset variable apart from one that is set but empty.
 */
#include "rc/common/env.h"

#include <cstdlib>

EnvVar env_var(const char* name) {
  EnvVar v;
  if (const char* s = std::getenv(name)) {
    v.set = true;
    v.value = s;
  }
  return v;
}
