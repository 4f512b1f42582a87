// The device's key/value configuration store, kept in files: a running copy on
// RAM-backed storage that every process reads and writes, and a flash copy
// that only a commit writes. See docs/store.md for the format and guarantees.
//
// The running copy is a log: a checksummed header, then one record per set or
// unset, each with its own checksum. Many short-lived processes use the store
// at once and take no locks of their own, so the store itself:
//  - appends every change with one write under an exclusive lock on a
//    companion file, at the committed length kept in that file (a change costs
//    the size of its record, not of the store; no update is ever lost);
//  - counts every change in the companion file, mapped into every process, so
//    that a get notices a change by another process with one memory read and
//    then reads only the records added since;
//  - ignores, and the next writer cuts, whatever lies past the committed
//    length (a writer killed in the middle of its write);
//  - rewrites the log with one record per pair when it has grown well past
//    them, and writes the flash copy the same way, each by rename of a
//    complete new file;
//  - reports a damaged running copy once and rebuilds it from flash.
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
  // A set of the value a name already has writes nothing, when this process
  // has read the store.
  int set(std::string_view name, std::string_view value);
  int unset(std::string_view name);
  // Commits the running copy to flash, durably. 0 or an errno value.
  int commit();
  // Calls |visit| for every pair, in store order.
  void for_each(void (*visit)(std::string_view name, std::string_view value, void* ctx), void* ctx);

 private:
  struct Lock;
  struct Shared;
  struct Slot {
    std::uint32_t hash;
    std::uint32_t offset1;  // record offset + 1; 0: empty
  };
  bool current();
  int refresh_locked(bool exclusive);
  bool catch_up_locked();
  int load_locked(bool exclusive);
  void recover_locked(int error, const std::string& why);
  int replace_locked(std::string&& data, std::uint64_t id);
  int change(std::string_view name, std::string_view value, bool unset);
  int append_locked(std::string_view name, std::string_view value, bool unset);
  int compact_locked();
  bool find(std::string_view name, std::uint32_t* offset);
  bool names(std::uint32_t offset, std::string_view name) const;
  bool value_at(std::uint32_t offset, std::string_view* value) const;
  void index_add(std::uint32_t offset);
  void index_insert(std::uint32_t offset, std::uint32_t hash, std::string_view name);
  void build_index();
  void open_shared();
  std::uint64_t next_id() const;
  void forget();
  void adopt_memory(std::string&& data, std::uint64_t id);
  void adopt_file(int fd, std::size_t length, std::size_t records, std::uint64_t id);
  void map_file(int fd, std::size_t length);

  std::string running_;
  std::string flash_;
  std::string lock_path_;
  int lock_fd_ = -1;
  Shared* shared_ = nullptr;  // change counter, committed length, log id
  bool loaded_ = false;
  std::uint64_t id_ = 0;    // id of the loaded log
  std::uint64_t seen_ = 0;  // the change counter when it was last caught up
  // The loaded log up to its committed length: the running file mapped (only
  // the pages a lookup touches are read), or own_.
  const char* base_ = nullptr;
  std::size_t len_ = 0;
  void* map_ = nullptr;
  std::size_t map_size_ = 0;
  std::string own_;
  std::size_t records_ = 0;
  std::vector<Slot> index_;  // open addressing over the names
  std::size_t indexed_ = 0;  // names in the index
  unsigned linear_lookups_ = 0;
  // The name a get asked for, looked up while the log is read.
  std::string_view want_;
  bool want_done_ = false;
  bool want_found_ = false;
  std::uint32_t want_off_ = 0;
  bool reported_ = false;
};
