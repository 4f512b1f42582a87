// The platform of the tests: an in-memory store, every effect recorded in the
// journal in order, answers programmed per test, virtual sleeps and a
// deterministic fork. Constructing one installs it; destroying it puts back
// the platform it replaced.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform_impl.h"

class FakePlatform : public Platform {
 public:
  FakePlatform();
  ~FakePlatform() override;
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // ---- What a test programs and reads ----
  std::vector<std::string> journal;
  std::map<std::string, std::string> nvram;
  // Result of a device-only call by name (default: the device's usual one).
  std::map<std::string, int> results;
  // Data a device-only part hands back, by name (board data "bd_lan_mac"...).
  std::map<std::string, std::string> data;
  // Result of an argument-vector command; given the vector. Default 0.
  std::function<int(const std::vector<std::string>& argv)> on_eval;
  // What a shell command does (write a file...) and its status. Default 0.
  std::function<int(const std::string& command)> on_shell;
  std::map<std::string, std::string> kernel_tables;
  std::set<std::string> missing_devices;  // opening these fails (ENOENT)
  std::map<unsigned long, int> ioctl_results;  // by request number
  std::deque<int> fork_results;  // then 1000, 1001, ...: the parent's view
  unsigned long uptime_seconds = 0;
  unsigned long long slept_us = 0;
  int saves = 0;

  // Journal lines that start with |prefix|, in order.
  std::vector<std::string> lines(const std::string& prefix) const;
  // The whole journal, one line each.
  std::string text() const;

  // ---- Platform ----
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
  // The result is results["settimeofday"] when set (a negative one with EPERM).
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
  Platform* previous_;
  int next_pid_ = 1000;
  int next_fd_ = 100;
  std::map<int, std::string> open_devices_;

 public:
  // ---- Kernel tables that a kernel may lack (/proc/mtd) ----
  // A table absent from |kernel_tables| cannot be opened.
  bool open_kernel_table(const char* path, std::string* out) override;
};
