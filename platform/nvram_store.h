// The device's key/value configuration store, kept in files: a running copy on
// RAM-backed storage that every process reads and writes, and a flash copy
// that only a commit writes. See docs/store.md for the format and guarantees.
//
// Many short-lived processes use the store at once and take no locks of their
// own, so the store itself:
//  - writes every change through to the running copy under an exclusive lock
//    on a companion file, after re-reading the copy if another process changed
//    it (no update is ever lost);
//  - replaces files only by rename of a complete new file (a process killed at
//    any moment leaves the old or the new file, never a torn one);
//  - counts every change in a counter in the shared lock file, so that a get
//    notices a change by another process with one memory read (the counter is
//    not the one it saw when it loaded) and re-reads the file only then;
//  - checksums each file's header and entries, and reports and repairs a
//    damaged running copy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class NvramStore {
 public:
  // Paths of the running copy and of the flash copy; the lock file is the
  // running copy's path with ".lock" added.
  NvramStore(std::string running_path, std::string flash_path);
  ~NvramStore();
  NvramStore(const NvramStore&) = delete;
  NvramStore& operator=(const NvramStore&) = delete;

  // $NVRAM_STORE, else /tmp/nvram.store.
  static std::string default_running_path();
  // $NVRAM_FLASH, else /data/nvram.flash.
  static std::string default_flash_path();
  // A name is non-empty text without "=" or control characters.
  static bool valid_name(std::string_view name);

  // The value of |name|; the view stays valid until the next call.
  bool get(std::string_view name, std::string_view* value);
  // 0, or an errno value (EINVAL for a bad name or a value holding NUL).
  int set(std::string_view name, std::string_view value);
  int unset(std::string_view name);
  // Commits the running copy to flash, durably. 0 or an errno value.
  int commit();
  // Calls |visit| for every pair, in store order.
  void for_each(void (*visit)(std::string_view name, std::string_view value, void* ctx), void* ctx);

 private:
  struct Lock;
  bool current();
  bool reload();
  int load_locked();
  void recover_locked(int error, const std::string& why);
  int write_locked(std::string&& data);
  bool find(std::string_view name, std::string_view* value);
  void build_index();
  void open_shared();
  std::uint64_t shared_count() const;
  std::uint64_t count_change();
  void adopt(std::string&& data, std::uint64_t seen);

  std::string running_;
  std::string flash_;
  std::string lock_path_;
  int lock_fd_ = -1;
  std::uint64_t* shared_ = nullptr;  // change counter in the lock file
  bool loaded_ = false;
  std::uint64_t gen_ = 0;   // generation of the loaded file
  std::uint64_t seen_ = 0;  // the change counter when it was loaded
  std::string data_;               // the whole file: header and entries
  std::vector<std::uint32_t> index_;  // open addressing: entry offset + 1
  unsigned linear_lookups_ = 0;
  bool reported_ = false;
};
