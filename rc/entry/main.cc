// rc: the router's service-control program. One executable under many names;
// the name picks the job.
#include <cstdlib>
#include <string>

#include "platform/platform_impl.h"
#include "platform/real_platform.h"
#include "rc/entry/dispatch.h"

int main(int argc, char** argv) {
  RealPlatform real;
  set_platform(&real);
  if (const char* trace = std::getenv("RC_TRACE"); trace && *trace) {
    std::string line = "run";
    for (int i = 0; i < argc; ++i) (line += ' ') += argv[i];
    real.record(journal_escape(line));
  }
  return rc_main(argc, argv);
}
