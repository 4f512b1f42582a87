// The store against hostile files: a running copy, flash copy and lock file
// that any local process could have written, then sets, unsets and commits
// from two processes' views of the same store. Whatever the files held,
// every get answers what the last set or unset said (in either view), and a
// commit keeps exactly those pairs.
//
// data[0] bit 0: raw files, cut from data[1..5] lengths (running and flash
// as 16-bit, lock as 8-bit) and the bytes after; else a store built by the
// operations before a "--" line, committed, and then patched: data[1] names
// the file (1 running, 2 flash, 3 lock), data[2] the offset, data[3..10] the
// bytes. The operations follow, one a line: "SNAME=VALUE" / "sNAME=VALUE"
// set through the first / second view, "UNAME" / "uNAME" unset, "C" commit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "platform/nvram_store.h"

namespace {

const std::string kDir = "/tmp/fuzz-store";
const std::string kRunning = kDir + "/running";
const std::string kFlash = kDir + "/flash";

void write_all(const std::string& path, std::string_view bytes) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

void patch(const std::string& path, std::size_t offset, const std::uint8_t* bytes, std::size_t n) {
  int fd = ::open(path.c_str(), O_WRONLY);
  if (fd < 0) return;
  if (::pwrite(fd, bytes, n, static_cast<off_t>(offset)) < 0) {
    // nothing: the patch is best effort
  }
  ::close(fd);
}

void clean() {
  for (const char* suffix : {"", ".lock", ".tmp"}) {
    std::remove((kRunning + suffix).c_str());
    std::remove((kFlash + suffix).c_str());
  }
}

using Pairs = std::map<std::string, std::string>;

Pairs pairs_of(NvramStore& store) {
  Pairs out;
  store.for_each(
      [](std::string_view name, std::string_view value, void* ctx) {
        auto* p = static_cast<Pairs*>(ctx);
        fuzz_require(p->emplace(std::string(name), std::string(value)).second, "a name listed twice", name);
      },
      &out);
  return out;
}

std::string describe(const Pairs& p) {
  std::string s;
  for (const auto& [k, v] : p) s += k + "=" + v + ";";
  return s;
}

// Every pair answers through get, more than once (the first gets walk the
// entries, later ones use the index), and nothing else is listed.
void check_view(NvramStore& store, const Pairs& model, const char* which) {
  fuzz_require(pairs_of(store) == model, which, describe(pairs_of(store)) + " want " + describe(model));
  for (int round = 0; round < 3; ++round) {
    for (const auto& [k, v] : model) {
      std::string_view got;
      fuzz_require(store.get(k, &got) && got == v, "a set pair that get does not answer", k);
    }
  }
}

struct Op {
  char code;
  std::string name;
  std::string value;
};

std::vector<Op> parse_ops(std::string_view text, bool* saw_separator, std::vector<Op>* before) {
  std::vector<Op> ops;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line == "--" && before && !*saw_separator) {
      *saw_separator = true;
      *before = ops;
      ops.clear();
      continue;
    }
    if (line.empty()) continue;
    Op op{line[0], {}, {}};
    std::string_view rest = line.substr(1);
    std::size_t eq = rest.find('=');
    op.name = fuzz_unescape(rest.substr(0, eq));
    if (eq != std::string_view::npos) op.value = fuzz_unescape(rest.substr(eq + 1));
    ops.push_back(op);
  }
  return ops;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 11) return 0;
  ::mkdir(kDir.c_str(), 0700);
  clean();
  const bool raw = data[0] & 1;
  std::string_view script;
  if (raw) {
    std::size_t running = (data[1] << 8 | data[2]), flash = (data[3] << 8 | data[4]), lock = data[5];
    std::string_view rest(reinterpret_cast<const char*>(data + 6), size - 6);
    if (running > rest.size()) running = rest.size();
    write_all(kRunning, rest.substr(0, running));
    rest.remove_prefix(running);
    if (flash > rest.size()) flash = rest.size();
    write_all(kFlash, rest.substr(0, flash));
    rest.remove_prefix(flash);
    if (lock > rest.size()) lock = rest.size();
    write_all(kRunning + ".lock", rest.substr(0, lock));
    rest.remove_prefix(lock);
    script = rest;
  } else {
    std::string_view text(reinterpret_cast<const char*>(data + 11), size - 11);
    bool separated = false;
    std::vector<Op> build;
    std::vector<Op> after = parse_ops(text, &separated, &build);
    if (separated) {
      NvramStore builder(kRunning, kFlash);
      for (const Op& op : build) {
        if (op.code == 'S' || op.code == 's') builder.set(op.name, op.value);
      }
      builder.commit();
    }
    const std::string* files[] = {nullptr, &kRunning, &kFlash, nullptr};
    std::string lock = kRunning + ".lock";
    files[3] = &lock;
    if (const std::string* target = files[data[1] & 3]) patch(*target, data[2], data + 3, 8);
    std::size_t at = text.find("\n--\n");
    script = separated && at != std::string_view::npos ? text.substr(at + 4) : text;
  }

  NvramStore first(kRunning, kFlash);
  NvramStore second(kRunning, kFlash);
  Pairs model = pairs_of(first);
  check_view(second, model, "two views of the same files disagree");

  bool unused = false;
  for (const Op& op : parse_ops(script, &unused, nullptr)) {
    NvramStore& view = (op.code == 's' || op.code == 'u') ? second : first;
    const bool valid = NvramStore::valid_name(op.name);
    if (op.code == 'S' || op.code == 's') {
      int r = view.set(op.name, op.value);
      if (valid && !fuzz_has_nul(op.value)) {
        fuzz_require(r == 0, "a valid set that failed", op.name);
        model[op.name] = op.value;
      } else {
        fuzz_require(r != 0, "an invalid set that succeeded", op.name);
      }
    } else if (op.code == 'U' || op.code == 'u') {
      view.unset(op.name);
      if (valid) model.erase(op.name);
    } else if (op.code == 'C') {
      fuzz_require(view.commit() == 0, "a commit that failed", "");
      // A new boot: the running copy is gone and the flash copy is loaded.
      std::string saved_running = kDir + "/running-kept";
      std::rename(kRunning.c_str(), saved_running.c_str());
      {
        NvramStore boot(kDir + "/boot", kFlash);
        check_view(boot, model, "a commit that does not keep the pairs");
      }
      std::remove((kDir + "/boot").c_str());
      std::remove((kDir + "/boot.lock").c_str());
      std::rename(saved_running.c_str(), kRunning.c_str());
    } else {
      continue;
    }
    check_view(first, model, "the first view after a change");
    check_view(second, model, "the second view after a change");
  }
  clean();
  return 0;
}
