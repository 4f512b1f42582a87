/*
 * Serves a test's platform calls from the maps and hooks the test fills in, and records effects in
 * counters (saves, slept_us) and in journal lines appended by record. Process ids come from one
 * counter starting at 1000 that eval and fork share, and descriptors from another starting at 100,
 * with open_devices_ mapping each open descriptor to its path. The constructor keeps what
 * set_platform returns in previous_ and the destructor puts it back, so stacked instances unwind
 * correctly only when destroyed in reverse order of construction.
 */
#include "platform/fake_platform.h"

#include <cerrno>

FakePlatform::FakePlatform() : previous_(set_platform(this)) {}

FakePlatform::~FakePlatform() { set_platform(previous_); }

std::vector<std::string> FakePlatform::lines(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& l : journal) {
    // A line shorter than the prefix compares unequal, and an empty prefix matches every line.
    if (l.compare(0, prefix.size(), prefix) == 0) out.push_back(l);
  }
  return out;
}

std::string FakePlatform::text() const {
  std::string out;
  for (const std::string& l : journal) out += l + "\n";
  return out;
}

// The view points into the string held in the map, so it stays valid only until that key is set
// again or erased.
bool FakePlatform::nvram_find(const char* name, std::string_view* value) {
  auto it = nvram.find(name);
  if (it == nvram.end()) return false;
  *value = it->second;
  return true;
}

int FakePlatform::nvram_set(const char* name, const char* value) {
  nvram[name] = value;
  return 0;
}

int FakePlatform::nvram_unset(const char* name) {
  nvram.erase(name);
  return 0;
}

int FakePlatform::nvram_save() {
  ++saves;
  return 0;
}

int FakePlatform::eval(const char* const argv[], const char* /*out_path*/, int* ppid) {
  std::vector<std::string> v;
  for (const char* const* a = argv; *a; ++a) v.emplace_back(*a);
  // With a pid asked for and a non-negative result, the command counts as started: it gets the
  // next pid and 0 is returned. So on_eval returning 3 yields 0, while a negative result comes
  // back as is and no pid is handed out.
  int r = on_eval ? on_eval(v) : 0;
  if (ppid && r >= 0) {
    *ppid = next_pid_++;
    return 0;
  }
  return r;
}

int FakePlatform::shell(const char* command) { return on_shell ? on_shell(command) : 0; }

int FakePlatform::fork() {
  // Each programmed result is used once, in order; after that the shared counter is used, so
  // earlier eval calls that asked for a pid shift the numbers.
  if (!fork_results.empty()) {
    int r = fork_results.front();
    fork_results.pop_front();
    return r;
  }
  return next_pid_++;
}

int FakePlatform::execv(const char* /*path*/, const char* const* /*argv*/) {
  errno = ENOENT;
  return -1;
}

int FakePlatform::kill(int /*pid*/, int /*sig*/) { return 0; }

// results["pavoWriteLog"]: a negative one is a log that could not be sent.
int FakePlatform::write_log(const std::string& /*text*/, int /*code*/) {
  auto it = results.find("pavoWriteLog");
  return it != results.end() ? it->second : 0;
}

int FakePlatform::device_call(const char* name, const std::string& /*args*/) {
  auto it = results.find(name);
  // A programmed result takes precedence over device_default_result, which gives 0 for any name it
  // does not list.
  return it != results.end() ? it->second : device_default_result(name);
}

bool FakePlatform::device_data(const std::string& name, std::string* out) {
  auto it = data.find(name);
  if (it == data.end()) return false;
  *out = it->second;
  return true;
}

int FakePlatform::set_interface(const char*, int, const char*, const char*) { return 0; }

int FakePlatform::change_route(bool, const char*, int, const char*, const char*, const char*) { return 0; }

void FakePlatform::sleep_us(unsigned long long microseconds, bool /*poll*/) { slept_us += microseconds; }

unsigned long FakePlatform::uptime() { return uptime_seconds; }

int FakePlatform::settimeofday(long, long) { return 0; }

int FakePlatform::settimeofday_zone(const long*, long, int, int) {
  auto it = results.find("settimeofday");
  if (it == results.end()) return 0;
  // Only a negative programmed result sets errno; a zero or positive one is returned without
  // touching it.
  if (it->second < 0) errno = EPERM;
  return it->second;
}

int FakePlatform::sethostname(const char*) { return 0; }

// results["mount"], results["mknod"]: a failure to program (default 0).
int FakePlatform::mount(const char*, const char*, const char*, unsigned long, const char*) {
  auto it = results.find("mount");
  return it != results.end() ? it->second : 0;
}

int FakePlatform::mknod(const char*, unsigned, unsigned, unsigned) {
  auto it = results.find("mknod");
  return it != results.end() ? it->second : 0;
}

std::string FakePlatform::read_kernel_table(const char* path) {
  auto it = kernel_tables.find(path);
  // An absent table reads as an empty string, the same as an empty table; open_kernel_table tells
  // the two apart.
  return it != kernel_tables.end() ? it->second : std::string();
}

int FakePlatform::open_device(const char* path) {
  if (missing_devices.count(path)) {
    errno = ENOENT;
    return -1;
  }
  // Descriptors are never reused; after close_device the path is gone and device_path gives "?".
  int fd = next_fd_++;
  open_devices_[fd] = path;
  return fd;
}

int FakePlatform::ioctl(int /*fd*/, unsigned long request, void* /*arg*/, std::size_t /*size*/) {
  auto it = ioctl_results.find(request);
  return it != ioctl_results.end() ? it->second : 0;
}

void FakePlatform::close_device(int fd) { open_devices_.erase(fd); }

std::string FakePlatform::device_path(int fd) {
  auto it = open_devices_.find(fd);
  return it != open_devices_.end() ? it->second : "?";
}

void FakePlatform::record(const std::string& line) { journal.push_back(line); }

// ---- Kernel tables that a kernel may lack (/proc/mtd) ----

bool FakePlatform::open_kernel_table(const char* path, std::string* out) {
  auto it = kernel_tables.find(path);
  if (it == kernel_tables.end()) return false;
  *out = it->second;
  return true;
}

// The child ended at once with status 0.
int FakePlatform::waitpid(int pid, int* status) {
  if (status) *status = 0;
  return pid;
}
