// The captive-portal commands with their arguments drawn from the input:
// the first byte picks the command, the rest are the arguments, separated by
// NUL bytes (as the kernel hands them over). Whatever the arguments, every
// engine call and command stays one line and no shell command gains a word.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/fake_platform.h"
#include "rc/portal/portal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  using Main = int (*)(int, char**);
  constexpr Main kCommands[] = {EnableTrafficRedirect_main, EditAuthorizedList_main, EditURLWhiteList_main};
  constexpr const char* kNames[] = {"EnableTrafficRedirect", "EditAuthorizedList", "EditURLWhiteList"};
  const unsigned pick = data[0] % 3;
  std::vector<std::string> args = {kNames[pick]};
  std::string current;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (size > 1) args.push_back(current);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  FakePlatform fake;
  kCommands[pick](static_cast<int>(args.size()), argv.data());
  fuzz_check_journal(fake.journal);
  return 0;
}
