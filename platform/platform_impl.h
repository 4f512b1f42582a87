// The interface behind the calls of platform.h, with two implementations:
// RealPlatform (device, sandbox, lab) and FakePlatform (tests). The calls of
// platform.h write the journal line and forward the effect here, so that both
// implementations describe every effect in the same words.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class Platform {
 public:
  virtual ~Platform() = default;

  // Store. A found value stays valid until the next store call.
  virtual bool nvram_find(const char* name, std::string_view* value) = 0;
  virtual int nvram_set(const char* name, const char* value) = 0;
  virtual int nvram_unset(const char* name) = 0;
  virtual int nvram_save() = 0;

  // Commands. |out_path|: null, or the file that takes the command's output.
  virtual int eval(const char* const argv[], const char* out_path,
                   int* ppid) = 0;
  virtual int shell(const char* command) = 0;
  virtual int fork() = 0;
  virtual int execv(const char* path, const char* const argv[]) = 0;
  virtual int kill(int pid, int sig) = 0;

  virtual int write_log(const std::string& text, int code) = 0;

  // A call into a device-only part (NAT engine, LEDs, predicates, route
  // tables...) described by its journal text; the answer is its result.
  virtual int device_call(const char* name, const std::string& args) = 0;
  // Data a device-only part hands back (board data, counts, link state,
  // rule records). False when it has none.
  virtual bool device_data(const std::string& name, std::string* out) = 0;

  // IPv4 interface and route settings.
  virtual int set_interface(const char* ifname, int flags, const char* addr,
                            const char* netmask) = 0;
  virtual int change_route(bool add, const char* ifname, int metric,
                           const char* dst, const char* gateway,
                           const char* genmask) = 0;

  // |poll|: the wait of a loop polling for another process.
  virtual void sleep_us(unsigned long long microseconds, bool poll) = 0;
  virtual unsigned long uptime() = 0;
  virtual int settimeofday(long seconds, long microseconds) = 0;
  // |seconds| null: the zone only.
  virtual int settimeofday_zone(const long* seconds, long microseconds,
                                int minutes_west, int dst_type) = 0;
  virtual int sethostname(const char* name) = 0;
  virtual int mount(const char* source, const char* target, const char* type,
                    unsigned long flags, const char* data) = 0;
  virtual int mknod(const char* path, unsigned mode, unsigned major,
                    unsigned minor) = 0;
  virtual std::string read_kernel_table(const char* path) = 0;

  virtual int open_device(const char* path) = 0;
  // |size| 0: |arg| is the value itself; otherwise the address of |size| bytes.
  virtual int ioctl(int fd, unsigned long request, void* arg,
                    std::size_t size) = 0;
  virtual void close_device(int fd) = 0;
  virtual std::string device_path(int fd) = 0;

  // One journal line (see docs/trace.md).
  virtual void record(const std::string& line) = 0;

  // ---- Kernel tables that a kernel may lack (/proc/mtd) ----
  // False when |path| cannot be opened; else its text in |out|.
  virtual bool open_kernel_table(const char* path, std::string* out) {
    *out = read_kernel_table(path);
    return !out->empty();
  }

  // ---- Waiting for a child process (the IPv6 WAN's detection fork) ----
  // The child's status as waitpid reports it; -1 on failure.
  virtual int waitpid(int pid, int* status) = 0;
};

// The implementation the calls of platform.h use.
Platform& platform();
// Installs |p| and returns the one it replaces.
Platform* set_platform(Platform* p);

// The result a device-only part gives when nothing else was chosen.
int device_default_result(const char* name);

// A journal line's text with control characters written as escapes, so that
// one effect stays one line.
std::string journal_escape(std::string_view text);
