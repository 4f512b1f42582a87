/*
 * Carries out each platform effect with POSIX and Linux calls: a lazily opened file-backed store,
 * fork and exec for commands, socket ioctls for IPv4 interfaces and routes, and log files that
 * stand in for device-only parts. Environment variables choose the log, board-data and trace
 * paths, falling back to fixed defaults under /var/log and /etc. append_line is shared by record,
 * device_call and nft; each passes its own descriptor member, which is opened on first write and
 * kept open until destruction. Device calls answer from "sim_" store keys, and with
 * RC_NAT_ENGINE=nftables the "nfApi_" calls also run nft through nat_nftables_call and nft.
 */
#include "platform/real_platform.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/format.h"
#include "platform/nat_nftables.h"

namespace {

// An unset variable and one set to the empty string both give |fallback|.
const char* env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// Reads a whole (small) file; empty when unreadable.
std::string slurp(const char* path) {
  std::string out;
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// A null |text| or one that is not dotted IPv4 leaves |out| untouched and gives false; otherwise
// |out| holds an AF_INET address with port 0.
bool parse_addr(const char* text, sockaddr* out) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  if (!text || inet_pton(AF_INET, text, &sin.sin_addr) != 1) return false;
  std::memcpy(out, &sin, sizeof sin);
  return true;
}

}  // namespace

RealPlatform::RealPlatform() = default;

// Closes only the log descriptors that append_line opened lazily; -1 means never opened.
RealPlatform::~RealPlatform() {
  if (trace_fd_ >= 0) ::close(trace_fd_);
  if (standin_fd_ >= 0) ::close(standin_fd_);
  if (nat_log_fd_ >= 0) ::close(nat_log_fd_);
}

// ---- Store -------------------------------------------------------------------

NvramStore& RealPlatform::store() {
  // The store is built on the first call of any store method, not in the constructor.
  if (!store_) store_.emplace(NvramStore::default_running_path(), NvramStore::default_flash_path());
  return *store_;
}

bool RealPlatform::nvram_find(const char* name, std::string_view* value) { return store().get(name, value); }

// A nonzero result is an errno value, which is why strerror can describe it; the caller still gets
// the code.
int RealPlatform::nvram_set(const char* name, const char* value) {
  int r = store().set(name, value);
  if (r != 0) std::fprintf(stderr, "nvram: cannot set %s: %s\n", name, std::strerror(r));
  return r;
}

int RealPlatform::nvram_unset(const char* name) {
  int r = store().unset(name);
  if (r != 0) std::fprintf(stderr, "nvram: cannot unset %s: %s\n", name, std::strerror(r));
  return r;
}

int RealPlatform::nvram_save() {
  int r = store().commit();
  if (r != 0) std::fprintf(stderr, "nvram: cannot commit to %s: %s\n", NvramStore::default_flash_path().c_str(), std::strerror(r));
  return r;
}

// ---- Commands ------------------------------------------------------------------

// Fork and exec; a pipe closed on exec tells the parent whether the program
// could be run, so that a missing program is a negative result, not a status.
int RealPlatform::eval(const char* const argv[], const char* out_path, int* ppid) {
  // Flushes every stdio stream before forking so that buffered output is not written a second time
  // by the child.
  std::fflush(nullptr);
  int pipefd[2];
  // O_CLOEXEC on both ends means a successful exec closes the child's write end, so the parent's
  // read sees end of file.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    return -1;
  }
  // In the child, a redirect target that cannot be opened is ignored, and the program then writes
  // to the inherited stdout and stderr.
  if (pid == 0) {
    ::close(pipefd[0]);
    if (out_path) {
      int fd = ::open(out_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (fd >= 0) {
        ::dup2(fd, STDOUT_FILENO);
        ::dup2(fd, STDERR_FILENO);
        if (fd > STDERR_FILENO) ::close(fd);
      }
    }
    ::execvp(argv[0], const_cast<char* const*>(argv));
    // Only reached when execvp failed: the child sends its errno through the pipe, then exits 127
    // without running atexit handlers.
    int e = errno;
    ssize_t ignored = ::write(pipefd[1], &e, sizeof e);
    (void)ignored;
    ::_exit(127);
  }
  ::close(pipefd[1]);
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(pipefd[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(pipefd[0]);
  // Four bytes read means exec failed. The child is reaped here so that no zombie is left, and the
  // caller gets -1, whether or not it asked for a pid.
  if (n == static_cast<ssize_t>(sizeof child_errno)) {
    std::fprintf(stderr, "_eval: %s: %s\n", argv[0], std::strerror(child_errno));
    ::waitpid(pid, nullptr, 0);
    return -1;
  }
  // Background mode: the caller owns the child and must reap it.
  if (ppid) {
    *ppid = pid;
    return 0;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A child killed by a signal gives -1 rather than a status.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns system()'s raw wait status, which, unlike eval, is not decoded with WEXITSTATUS.
int RealPlatform::shell(const char* command) {
  std::fflush(nullptr);
  return std::system(command);
}

int RealPlatform::fork() {
  std::fflush(nullptr);
  return ::fork();
}

int RealPlatform::execv(const char* path, const char* const argv[]) {
  return ::execv(path, const_cast<char* const*>(argv));
}

int RealPlatform::kill(int pid, int sig) { return ::kill(pid, sig); }

// ---- Event log -----------------------------------------------------------------

int RealPlatform::write_log(const std::string& text, int code) {
  // The path is read at every call, and the file is opened and closed again for each line.
  const char* path = env_or("RC_EVENT_LOG", "/var/log/events.log");
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  // The line is "YYYY-MM-DD HH:MM:SS 0x<code in upper-case hex> <escaped text>", so code 0x80004
  // is written as "0x80004".
  std::string line = strf("%s 0x%X %s\n", when, static_cast<unsigned>(code), journal_escape(text).c_str());
  ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
  return n == static_cast<ssize_t>(line.size()) ? 0 : -1;
}

// ---- Device-only parts -----------------------------------------------------------

void RealPlatform::append_line(int* fd, const char* path, const std::string& line) {
  // The path is used only on the first call or after a failed open, so a later change to the
  // environment variable does not move an already open log.
  if (*fd < 0) *fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (*fd < 0) return;
  std::string l = line + "\n";
  ssize_t ignored = ::write(*fd, l.data(), l.size());
  (void)ignored;
}

// Stand-in for the NAT engine, LEDs, predicates and route tables: writes what
// it was told to the stand-in log, and answers from the store key
// "sim_" + name when one is set, else with the device's usual result.
int RealPlatform::device_call(const char* name, const std::string& args) {
  // With args "0 1" and name "f", the logged line is "f 0 1"; with empty args it is just "f".
  std::string line = args.empty() ? std::string(name) : strf("%s %s", name, args.c_str());
  append_line(&standin_fd_, env_or("RC_STANDIN_LOG", "/var/log/standin.log"), journal_escape(line));
  std::string_view answer;
  std::string key = strf("sim_%s", name);
  int result = device_default_result(name);
  // A store answer is read with atoi, so a non-numeric value becomes 0.
  if (store().get(key, &answer)) result = std::atoi(std::string(answer).c_str());
  const char* engine = std::getenv("RC_NAT_ENGINE");
  // On nft success, or for any other name, the store or default result above still stands; only an
  // nft failure overrides it.
  if (engine && std::strcmp(engine, "nftables") == 0 && std::strncmp(name, "nfApi_", 6) == 0 &&
      !nat_nftables_call(name, args)) {
    // the engine's failure: 0 where 1 means success, else -1
    return device_default_result(name) == 1 ? 0 : -1;
  }
  return result;
}

// Board data ("bd_" names) comes from the board-data file, one "name=value"
// per line; any other answer from the store key "sim_" + name, spaces
// written as "_".
bool RealPlatform::device_data(const std::string& name, std::string* out) {
  // Board data is read once per instance, on the first "bd_" request, so RC_BOARD_DATA must be set
  // before then.
  if (name.compare(0, 3, "bd_") == 0) {
    if (!board_loaded_) {
      board_data_ = slurp(env_or("RC_BOARD_DATA", "/etc/board_data"));
      board_loaded_ = true;
    }
    std::string key = name.substr(3) + "=";
    for (std::size_t pos = 0; pos < board_data_.size();) {
      std::size_t nl = board_data_.find('\n', pos);
      if (nl == std::string::npos) nl = board_data_.size();
      // Matches only at the start of a line: "bd_pin" looks for "pin=", and the line
      // "pin=12345670" gives "12345670". The last line needs no newline.
      if (board_data_.compare(pos, key.size(), key) == 0) {
        *out = board_data_.substr(pos + key.size(), nl - pos - key.size());
        return true;
      }
      pos = nl + 1;
    }
    return false;
  }
  std::string key = "sim_" + name;
  // For example, the name "get_eth_link_status 1" maps to the key "sim_get_eth_link_status_1".
  for (char& c : key) {
    if (c == ' ') c = '_';
  }
  std::string_view v;
  if (!store().get(key, &v)) return false;
  *out = std::string(v);
  return true;
}

// ---- Interfaces and routes ---------------------------------------------------------

int RealPlatform::set_interface(const char* ifname, int flags, const char* addr, const char* netmask) {
  // Names of IFNAMSIZ bytes or more are rejected, so the strncpy below always leaves a terminator.
  // Errors are returned as errno values, not -1.
  if (!ifname || std::strlen(ifname) >= IFNAMSIZ) return EINVAL;
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return errno;
  int error = 0;
  ifreq ifr{};
  std::strncpy(ifr.ifr_name, ifname, IFNAMSIZ - 1);
  ifr.ifr_flags = static_cast<short>(flags);
  // Steps run in order (flags, then address, then netmask) and stop at the first error, so a
  // failed address leaves the flags already applied.
  if (::ioctl(s, SIOCSIFFLAGS, &ifr) != 0) error = errno;
  if (!error && addr) {
    if (!parse_addr(addr, &ifr.ifr_addr)) error = EINVAL;
    else if (::ioctl(s, SIOCSIFADDR, &ifr) != 0) error = errno;
  }
  if (!error && netmask) {
    if (!parse_addr(netmask, &ifr.ifr_netmask)) error = EINVAL;
    else if (::ioctl(s, SIOCSIFNETMASK, &ifr) != 0) error = errno;
  }
  ::close(s);
  if (error) std::fprintf(stderr, "ifconfig %s: %s\n", ifname, std::strerror(error));
  return error;
}

int RealPlatform::change_route(bool add, const char* ifname, int metric, const char* dst, const char* gateway,
                               const char* genmask) {
  rtentry rt{};
  // All three addresses are required; a null or malformed one gives EINVAL before any socket is
  // opened.
  if (!parse_addr(dst, &rt.rt_dst) || !parse_addr(gateway, &rt.rt_gateway) || !parse_addr(genmask, &rt.rt_genmask)) {
    return EINVAL;
  }
  rt.rt_flags = RTF_UP;
  if (reinterpret_cast<sockaddr_in*>(&rt.rt_gateway)->sin_addr.s_addr != 0) rt.rt_flags |= RTF_GATEWAY;
  if (reinterpret_cast<sockaddr_in*>(&rt.rt_genmask)->sin_addr.s_addr == 0xffffffffu) rt.rt_flags |= RTF_HOST;
  // The metric is passed plus one: metric 0 becomes rt_metric 1.
  rt.rt_metric = static_cast<short>(metric + 1);
  char dev[IFNAMSIZ] = {};
  if (ifname && *ifname) {
    std::strncpy(dev, ifname, IFNAMSIZ - 1);
    // rt_dev points at the local buffer, which outlives the ioctl below. An empty or null name
    // leaves the device unset.
    rt.rt_dev = dev;
  }
  int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return errno;
  int error = ::ioctl(s, add ? SIOCADDRT : SIOCDELRT, &rt) == 0 ? 0 : errno;
  ::close(s);
  return error;
}

// ---- Time and system ------------------------------------------------------------------

void RealPlatform::sleep_us(unsigned long long microseconds, bool poll) {
  // A function-local static, so the scale is read from RC_SLEEP_SCALE once per process and shared
  // by every instance. A negative or unparsable value falls back to 1.
  static double scale = -1;
  if (scale < 0) {
    const char* s = std::getenv("RC_SLEEP_SCALE");
    scale = s && *s ? std::strtod(s, nullptr) : 1.0;
    if (!(scale >= 0)) scale = 1.0;
  }
  // With scale 0, a 30-second sleep becomes 0 µs and the loop below is skipped, while a 1-second
  // poll becomes 0 µs and is then raised to 5000.
  unsigned long long us = static_cast<unsigned long long>(static_cast<double>(microseconds) * scale);
  if (poll && us < 5000) us = 5000;  // a polling loop never spins
  timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
  // nanosleep writes the unslept time back into |ts|, so an interrupted sleep resumes for only the
  // remaining time.
  while (us > 0 && ::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

unsigned long RealPlatform::uptime() {
  struct sysinfo si{};
  // A failing sysinfo gives uptime 0.
  return ::sysinfo(&si) == 0 ? static_cast<unsigned long>(si.uptime) : 0;
}

int RealPlatform::settimeofday(long seconds, long microseconds) {
  timeval tv{seconds, microseconds};
  return ::settimeofday(&tv, nullptr);
}

int RealPlatform::settimeofday_zone(const long* seconds, long microseconds, int minutes_west, int dst_type) {
  // The C library takes the zone and the time only in separate calls; the
  // kernel sets the zone first when given both, so that order is kept.
  struct timezone tz{minutes_west, dst_type};
  if (::settimeofday(nullptr, &tz) != 0) return -1;
  if (!seconds) return 0;
  timeval tv{*seconds, microseconds};
  return ::settimeofday(&tv, nullptr);
}

int RealPlatform::sethostname(const char* name) { return ::sethostname(name, std::strlen(name)); }

int RealPlatform::mount(const char* source, const char* target, const char* type, unsigned long flags,
                        const char* data) {
  return ::mount(source, target, type, flags, data);
}

int RealPlatform::mknod(const char* path, unsigned mode, unsigned major, unsigned minor) {
  return ::mknod(path, mode, makedev(major, minor));
}

std::string RealPlatform::read_kernel_table(const char* path) { return slurp(path); }

// ---- Kernel devices ---------------------------------------------------------------------

int RealPlatform::open_device(const char* path) {
  // Remembers the path so that device_path can name the descriptor in journal text.
  int fd = ::open(path, O_RDWR | O_CLOEXEC);
  if (fd >= 0) devices_.emplace_back(fd, path);
  return fd;
}

int RealPlatform::ioctl(int fd, unsigned long request, void* arg, std::size_t /*size*/) {
  return ::ioctl(fd, request, arg);
}

// The descriptor is closed even when it was not opened through open_device.
void RealPlatform::close_device(int fd) {
  for (auto it = devices_.begin(); it != devices_.end(); ++it) {
    if (it->first == fd) {
      devices_.erase(it);
      break;
    }
  }
  ::close(fd);
}

std::string RealPlatform::device_path(int fd) {
  for (const auto& d : devices_) {
    if (d.first == fd) return d.second;
  }
  // An unknown descriptor is named by its number, for example "fd7".
  return strf("fd%d", fd);
}

// ---- Trace ----------------------------------------------------------------------------------

void RealPlatform::record(const std::string& line) {
  // Tracing is off unless RC_TRACE is set and non-empty.
  const char* path = std::getenv("RC_TRACE");
  if (path && *path) append_line(&trace_fd_, path, line);
}

// ---- The lab's NAT engine (RC_NAT_ENGINE=nftables) ----------------------------

// nft with |args| by argument vector, never through a shell; its output and
// the command with its status go to the NAT log ($RC_NAT_LOG, default
// /var/log/nat-nftables.log). The exit status, or -1.
int RealPlatform::nft(const std::vector<std::string>& args) {
  std::string line = "nft";
  for (const std::string& a : args) line += " " + a;
  // The command is logged before it runs, so the log holds it even when fork or exec fails.
  append_line(&nat_log_fd_, env_or("RC_NAT_LOG", "/var/log/nat-nftables.log"), journal_escape(line));
  std::vector<const char*> argv = {"nft"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    // The child's output joins the NAT log only when that log could be opened; otherwise it goes
    // to the inherited streams.
    if (nat_log_fd_ >= 0) {
      ::dup2(nat_log_fd_, STDOUT_FILENO);
      ::dup2(nat_log_fd_, STDERR_FILENO);
    }
    ::execvp("nft", const_cast<char* const*>(argv.data()));
    std::fprintf(stderr, "nft: %s\n", std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // A signal death gives -1; any nonzero code is also appended to the log as "  status N".
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code != 0) append_line(&nat_log_fd_, env_or("RC_NAT_LOG", "/var/log/nat-nftables.log"), strf("  status %d", code));
  return code;
}

bool RealPlatform::nat_nftables_call(const char* name, const std::string& args) {
  std::string refused;
  std::vector<std::vector<std::string>> commands = nat_nftables_commands(name, args, &refused);
  // A refused value stops the call before any nft runs, including the skeleton.
  if (!refused.empty()) {
    std::fprintf(stderr, "%s: refused %s\n", name, refused.c_str());
    return false;
  }
  // A call that maps to no commands, for example setAlg, succeeds without running nft.
  if (commands.empty()) return true;
  if (!nat_ready_) {
    // the table, sets and chains, once per process, in one transaction
    std::vector<std::string> skeleton;
    for (const std::string& command : nat_nftables_skeleton()) {
      // Joining the skeleton's commands with ";" words runs them in one nft invocation. nat_ready_
      // is set only on success, so a failed skeleton is retried on the next call.
      if (!skeleton.empty()) skeleton.push_back(";");
      for (std::string& w : nft_words(command)) skeleton.push_back(std::move(w));
    }
    if (nft(skeleton) != 0) return false;
    nat_ready_ = true;
  }
  bool ok = true;
  for (const std::vector<std::string>& command : commands) {
    // a missing element to delete is already gone: not a failure
    int status = nft(command);
    if (status != 0 && !(command.size() > 0 && command[0] == "delete")) ok = false;
  }
  return ok;
}

// ---- Kernel tables that a kernel may lack (/proc/mtd) ----

bool RealPlatform::open_kernel_table(const char* path, std::string* out) {
  // Opens the file first to tell a missing table apart from an empty one, which slurp alone cannot
  // do.
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  *out = slurp(path);
  return true;
}

// ---- Waiting for a child process ---------------------------------------------

int RealPlatform::waitpid(int pid, int* status) {
  int r;
  // Retries only on EINTR; any other failure returns waitpid's -1 with errno set.
  while ((r = ::waitpid(pid, status, 0)) < 0 && errno == EINTR) {
  }
  return r;
}
