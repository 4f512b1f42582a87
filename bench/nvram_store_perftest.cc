// Store latency with Google Benchmark: get and set in a process that already
// has the store open, with 100, 2,000 and 20,000 keys; a set that is the first
// call of a new process (as `nvram set` does); and the first load of a 64 KB
// store (a new NvramStore over an existing file, then one get).
//
// The files live in a directory made under $TMPDIR (else /tmp) and removed at
// exit. bench/run runs this inside tools/sandbox, whose /tmp is RAM-backed as
// the device's running copy is; elsewhere /tmp may be a disk and set slower.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "platform/nvram_store.h"

namespace {

// Names of 14 characters and values of 16, as a configured router holds:
// 2,000 pairs make 64,000 bytes of entries. bench/run fills the store for its
// rc runs with the same names and values.
constexpr const char* kPrefixes[] = {"wl0_ssid", "wl1_ssid", "wl0_auth", "wl1_auth",
                                     "lan_addr", "wan_mode", "fw_rules", "qos_rule"};

std::string key_name(int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s_%05d", kPrefixes[i % 8], i);
  return buf;
}

std::string value_of(int i, int round) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "val-%06d-%05d", round, i);
  return buf;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "nvram_store_perftest: %s\n", what.c_str());
  std::exit(1);
}

class WorkDir {
 public:
  WorkDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/nvram-perftest.XXXXXX";
    if (!::mkdtemp(tmpl.data())) die("cannot make a directory under " + tmpl);
    path_ = tmpl;
  }
  ~WorkDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

WorkDir& workdir() {
  static WorkDir dir;
  return dir;
}

// A store of |keys| pairs, made once and shared by the benchmarks. Sets
// replace values with values of the same length, so it keeps its size.
struct Store {
  std::string running;
  std::string flash;
  std::vector<std::string> names;
  std::vector<std::size_t> order;  // the names in a shuffled order
};

const Store& store_of(int keys) {
  static std::map<int, std::unique_ptr<Store>> made;
  std::unique_ptr<Store>& s = made[keys];
  if (s) return *s;
  s = std::make_unique<Store>();
  std::string dir = workdir().path() + "/keys-" + std::to_string(keys);
  if (::mkdir(dir.c_str(), 0755) != 0) die("cannot make " + dir);
  s->running = dir + "/nvram.store";
  s->flash = dir + "/nvram.flash";
  NvramStore store(s->running, s->flash);
  {
    // The first use with no flash copy says so on stderr: keep it out of the
    // table.
    std::fflush(stderr);
    int saved = ::dup(2);
    int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) ::dup2(null, 2);
    std::string_view ignored;
    store.get("bench_first_use", &ignored);
    if (saved >= 0) ::dup2(saved, 2);
    if (null >= 0) ::close(null);
    if (saved >= 0) ::close(saved);
  }
  for (int i = 0; i < keys; ++i) {
    s->names.push_back(key_name(i));
    if (int e = store.set(s->names.back(), value_of(i, 0)); e != 0) die("cannot fill " + s->running);
  }
  s->order.resize(s->names.size());
  for (std::size_t i = 0; i < s->order.size(); ++i) s->order[i] = i;
  std::mt19937 rng(12345);
  std::shuffle(s->order.begin(), s->order.end(), rng);
  return *s;
}

long file_size(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// get in a process that has the store open: the names in a shuffled order.
void BM_Get(benchmark::State& state) {
  const Store& s = store_of(static_cast<int>(state.range(0)));
  NvramStore store(s.running, s.flash);
  std::string_view value;
  for (std::size_t i = 0; i < 16; ++i) store.get(s.names[s.order[i % s.order.size()]], &value);
  std::size_t i = 0, missed = 0;
  for (auto _ : state) {
    bool found = store.get(s.names[s.order[i]], &value);
    benchmark::DoNotOptimize(found);
    benchmark::DoNotOptimize(value.data());
    missed += !found;
    if (++i == s.order.size()) i = 0;
  }
  if (missed) state.SkipWithError("a stored name was not found");
  state.counters["file_bytes"] = static_cast<double>(file_size(s.running));
}
BENCHMARK(BM_Get)->Arg(100)->Arg(2000)->Arg(20000)->Unit(benchmark::kNanosecond);

// set in a process that has the store open: replaces a value, in shuffled
// order, alternating between two values of the same length. Each set appends
// one record; now and then one rewrites the log (its cost is in the mean).
void BM_Set(benchmark::State& state) {
  const Store& s = store_of(static_cast<int>(state.range(0)));
  NvramStore store(s.running, s.flash);
  const std::string values[2] = {value_of(1, 1), value_of(2, 2)};
  std::size_t i = 0, round = 0, failed = 0;
  for (auto _ : state) {
    failed += store.set(s.names[s.order[i]], values[round & 1]) != 0;
    if (++i == s.order.size()) {
      i = 0;
      ++round;
    }
  }
  if (failed) state.SkipWithError("set failed");
  state.counters["file_bytes"] = static_cast<double>(file_size(s.running));
}
BENCHMARK(BM_Set)->Arg(100)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// set as the first call of a new process, as `nvram set` makes it: open the
// store, load it, write the new file.
void BM_SetNewProcess(benchmark::State& state) {
  const Store& s = store_of(static_cast<int>(state.range(0)));
  const std::string values[2] = {value_of(3, 3), value_of(4, 4)};
  std::size_t i = 0, failed = 0;
  for (auto _ : state) {
    NvramStore store(s.running, s.flash);
    failed += store.set(s.names[s.order[i % s.order.size()]], values[i & 1]) != 0;
    ++i;
  }
  if (failed) state.SkipWithError("set failed");
}
BENCHMARK(BM_SetNewProcess)->Arg(2000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The first load of the 64 KB store: a new NvramStore over the existing file
// and one get, of a name in the middle of the file or of one it lacks (the
// whole file is walked, as `version` does on a store without cfe_version).
void BM_Load64K(benchmark::State& state, bool hit) {
  const Store& s = store_of(2000);
  std::string name = hit ? s.names[s.names.size() / 2] : std::string("cfe_version");
  std::size_t wrong = 0;
  for (auto _ : state) {
    NvramStore store(s.running, s.flash);
    std::string_view value;
    bool found = store.get(name, &value);
    benchmark::DoNotOptimize(value.data());
    wrong += found != hit;
  }
  if (wrong) state.SkipWithError("unexpected get result");
  state.counters["file_bytes"] = static_cast<double>(file_size(s.running));
}
BENCHMARK_CAPTURE(BM_Load64K, get_middle, true)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Load64K, get_absent, false)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
