// rc: the router's service-control program. One executable under many names;
// the name picks the job. Under the name "nvram" it is the store command,
// which needs neither the platform nor the trace.
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform_impl.h"
#include "platform/real_platform.h"
#include "rc/entry/dispatch.h"
#include "rc/entry/nvram.h"

int main(int argc, char** argv) {
  if (std::strcmp(command_name(argc > 0 ? argv[0] : nullptr), "nvram") == 0) return nvram_main(argc, argv);
  RealPlatform real;
  set_platform(&real);
  if (const char* trace = std::getenv("RC_TRACE"); trace && *trace) {
    std::string line = "run";
    for (int i = 0; i < argc; ++i) (line += ' ') += argv[i];
    real.record(journal_escape(line));
  }
  return rc_main(argc, argv);
}
