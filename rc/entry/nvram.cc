// nvram: the store command in the router convention, one of rc's names.
//   nvram get NAME         the value, or an empty line when unset
//   nvram set NAME=VALUE
//   nvram unset NAME
//   nvram show             every pair, one per line
//   nvram commit           the running store to flash
#include "rc/entry/nvram.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/nvram_store.h"

namespace {

int usage() {
  std::fputs("usage: nvram [get name] [set name=value] [unset name] [show] [commit]\n", stderr);
  return 1;
}

int failed(const char* what, const char* name, int error) {
  std::fprintf(stderr, "nvram: cannot %s %s: %s\n", what, name, std::strerror(error));
  return 1;
}

void print_pair(std::string_view name, std::string_view value, void*) {
  std::fwrite(name.data(), 1, name.size(), stdout);
  std::fputc('=', stdout);
  std::fwrite(value.data(), 1, value.size(), stdout);
  std::fputc('\n', stdout);
}

}  // namespace

int nvram_main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string_view cmd = argv[1];
  NvramStore store(NvramStore::default_running_path(), NvramStore::default_flash_path());
  if (cmd == "get" && argc == 3) {
    std::string_view value;
    if (!store.get(argv[2], &value)) value = std::string_view();
    std::fwrite(value.data(), 1, value.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  if (cmd == "set" && argc == 3) {
    const char* eq = std::strchr(argv[2], '=');
    if (!eq) return usage();
    std::string name(argv[2], static_cast<std::size_t>(eq - argv[2]));
    int r = store.set(name, eq + 1);
    return r == 0 ? 0 : failed("set", name.c_str(), r);
  }
  if (cmd == "unset" && argc == 3) {
    int r = store.unset(argv[2]);
    return r == 0 ? 0 : failed("unset", argv[2], r);
  }
  if (cmd == "show" && argc == 2) {
    store.for_each(print_pair, nullptr);
    return 0;
  }
  if (cmd == "commit" && argc == 2) {
    int r = store.commit();
    return r == 0 ? 0 : failed("commit", "store", r);
  }
  return usage();
}
