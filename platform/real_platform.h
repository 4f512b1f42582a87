// The platform of the device, the sandbox and the lab: the file-backed store,
// commands by fork and exec, the kernel's interface and route ioctls, and
// small stand-ins for the device-only parts (see docs/platform.md).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/nvram_store.h"
#include "platform/platform_impl.h"

class RealPlatform : public Platform {
 public:
  RealPlatform();
  ~RealPlatform() override;

  bool nvram_find(const char* name, std::string_view* value) override;
  int nvram_set(const char* name, const char* value) override;
  int nvram_unset(const char* name) override;
  int nvram_save() override;

  int eval(const char* const argv[], const char* out_path, int* ppid) override;
  int shell(const char* command) override;
  int fork() override;
  int execv(const char* path, const char* const argv[]) override;
  int kill(int pid, int sig) override;

  int write_log(const std::string& text, int code) override;
  int device_call(const char* name, const std::string& args) override;
  bool device_data(const std::string& name, std::string* out) override;

  int set_interface(const char* ifname, int flags, const char* addr, const char* netmask) override;
  int change_route(bool add, const char* ifname, int metric, const char* dst, const char* gateway,
                   const char* genmask) override;

  void sleep_us(unsigned long long microseconds, bool poll) override;
  unsigned long uptime() override;
  int settimeofday(long seconds, long microseconds) override;
  int settimeofday_zone(const long* seconds, long microseconds, int minutes_west, int dst_type) override;
  int sethostname(const char* name) override;
  int mount(const char* source, const char* target, const char* type, unsigned long flags,
            const char* data) override;
  int mknod(const char* path, unsigned mode, unsigned major, unsigned minor) override;
  std::string read_kernel_table(const char* path) override;

  int open_device(const char* path) override;
  int ioctl(int fd, unsigned long request, void* arg, std::size_t size) override;
  void close_device(int fd) override;
  std::string device_path(int fd) override;

  void record(const std::string& line) override;
  int waitpid(int pid, int* status) override;

 private:
  void append_line(int* fd, const char* path, const std::string& line);
  // The store, opened when a handler first needs it.
  NvramStore& store();

  std::optional<NvramStore> store_;
  int trace_fd_ = -1;
  int standin_fd_ = -1;
  std::vector<std::pair<int, std::string>> devices_;
  std::string board_data_;
  bool board_loaded_ = false;

  // ---- The lab's NAT engine (RC_NAT_ENGINE=nftables) ----
  // Carries out an engine call with nft; false when a command failed or a
  // value was refused.
  bool nat_nftables_call(const char* name, const std::string& args);
  int nft(const std::vector<std::string>& args);
  int nat_log_fd_ = -1;
  bool nat_ready_ = false;

 public:
  // ---- Kernel tables that a kernel may lack (/proc/mtd) ----
  bool open_kernel_table(const char* path, std::string* out) override;
};
