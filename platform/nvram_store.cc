#include "platform/nvram_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// File layout: a 24-byte header, then the entries "name=value\0" in order.
// The checksum covers the header's generation (and, through the length that
// starts the sums, its length) as well as the entries. Files of the first
// format, whose checksum covers only the entries, still load.
constexpr char kMagic[8] = {'T', 'N', 'V', 'R', 'A', 'M', '2', '\n'};
constexpr char kFirstMagic[8] = {'T', 'N', 'V', 'R', 'A', 'M', '1', '\n'};
constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kMaxFile = 64u << 20;
// Lookups by a linear walk before the hash index pays for itself: a run that
// reads a few keys never builds it.
constexpr unsigned kLinearLookups = 4;

struct Header {
  char magic[8];
  std::uint64_t gen;
  std::uint32_t length;
  std::uint32_t checksum;
};
static_assert(sizeof(Header) == kHeaderSize, "header layout");

// Fletcher-style sums over 64-bit words: position-sensitive, and cheap
// enough to check on every load. The second sum starts at |seed|: the
// generation (0 in the first format).
std::uint32_t checksum(const char* p, std::size_t n, std::uint64_t seed) {
  std::uint64_t s1 = n, s2 = seed;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    s1 += w;
    s2 += s1;
  }
  for (; i < n; ++i) {
    s1 += static_cast<unsigned char>(p[i]);
    s2 += s1;
  }
  std::uint64_t x = s1 ^ (s2 * 0x9E3779B97F4A7C15ull);
  return static_cast<std::uint32_t>(x ^ (x >> 32));
}

std::string make_file(std::uint64_t gen, std::string_view entries) {
  Header h;
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.gen = gen;
  h.length = static_cast<std::uint32_t>(entries.size());
  h.checksum = checksum(entries.data(), entries.size(), gen);
  std::string data(reinterpret_cast<const char*>(&h), sizeof h);
  data.append(entries.data(), entries.size());
  return data;
}

Header header_of(const std::string& data) {
  Header h;
  std::memcpy(&h, data.data(), sizeof h);
  return h;
}

// Reads and checks a store file. 0, or an errno value with |why| set
// (EINVAL: the file is not a whole store).
int read_file(const std::string& path, std::string* data, std::string* why) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    *why = std::strerror(e);
    return e;
  }
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0) {
    error = errno;
    *why = std::strerror(error);
  } else if (static_cast<std::size_t>(st.st_size) < kHeaderSize || static_cast<std::size_t>(st.st_size) > kMaxFile) {
    error = EINVAL;
    *why = "not a store file (bad size)";
  } else {
    data->resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < data->size()) {
      ssize_t n = ::read(fd, &(*data)[got], data->size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got != data->size()) {
      error = EINVAL;
      *why = "short read";
    }
  }
  ::close(fd);
  if (error) return error;
  Header h = header_of(*data);
  const char* entries = data->data() + kHeaderSize;
  std::size_t n = data->size() - kHeaderSize;
  bool first_format = std::memcmp(h.magic, kFirstMagic, sizeof kFirstMagic) == 0;
  if (!first_format && std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) {
    *why = "not a store file (bad magic)";
    return EINVAL;
  }
  if (h.length != n || (n > 0 && entries[n - 1] != '\0')) {
    *why = "truncated";
    return EINVAL;
  }
  if (h.checksum != checksum(entries, n, first_format ? 0 : h.gen)) {
    *why = "corrupt (checksum mismatch)";
    return EINVAL;
  }
  // Held in the current format from here on, so that a commit writes it.
  if (first_format) *data = make_file(h.gen, std::string_view(entries, n));
  return 0;
}

// Writes |data| to |path| through a complete temporary file and a rename.
int replace_file(const std::string& path, const std::string& data, bool durable) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(tmp.c_str());
      return e;
    }
    done += static_cast<std::size_t>(n);
  }
  if (durable && ::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return e;
  }
  if (::close(fd) != 0) return errno;
  if (::rename(tmp.c_str(), path.c_str()) != 0) return errno;
  if (durable) {
    std::string dir = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return 0;
}

void make_parent_dirs(const std::string& path) {
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
  }
}

std::uint32_t hash_name(const char* p, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(p[i])) * 16777619u;
  return h;
}

}  // namespace

// The exclusive lock every change is made under.
struct NvramStore::Lock {
  explicit Lock(int fd) : fd_(fd) {
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        error = errno;
        break;
      }
    }
    if (fd_ < 0) error = EBADF;
  }
  ~Lock() {
    if (fd_ >= 0 && error == 0) ::flock(fd_, LOCK_UN);
  }
  int fd_;
  int error = 0;
};

NvramStore::NvramStore(std::string running_path, std::string flash_path)
    : running_(std::move(running_path)), flash_(std::move(flash_path)), lock_path_(running_ + ".lock") {}

NvramStore::~NvramStore() {
  if (shared_) ::munmap(shared_, sizeof *shared_);
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::string NvramStore::default_running_path() {
  const char* p = std::getenv("NVRAM_STORE");
  return p && *p ? p : "/tmp/nvram.store";
}

std::string NvramStore::default_flash_path() {
  const char* p = std::getenv("NVRAM_FLASH");
  return p && *p ? p : "/data/nvram.flash";
}

bool NvramStore::valid_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    if (c == '=' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

void NvramStore::open_shared() {
  if (lock_fd_ >= 0) return;
  lock_fd_ = ::open(lock_path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock_fd_ < 0) return;
  struct stat st;
  if (fstat(lock_fd_, &st) == 0 && st.st_size < static_cast<off_t>(sizeof *shared_)) {
    if (::ftruncate(lock_fd_, sizeof *shared_) != 0) return;
  }
  void* m = ::mmap(nullptr, sizeof *shared_, PROT_READ | PROT_WRITE, MAP_SHARED, lock_fd_, 0);
  if (m != MAP_FAILED) shared_ = static_cast<std::uint64_t*>(m);
}

std::uint64_t NvramStore::shared_count() const {
  return shared_ ? __atomic_load_n(shared_, __ATOMIC_ACQUIRE) : 0;
}

// With the lock held, after the running file was replaced: one more change.
std::uint64_t NvramStore::count_change() {
  return shared_ ? __atomic_add_fetch(shared_, 1, __ATOMIC_ACQ_REL) : 0;
}

// |data| is the running copy as it was when the change counter read |seen|.
void NvramStore::adopt(std::string&& data, std::uint64_t seen) {
  data_ = std::move(data);
  gen_ = header_of(data_).gen;
  seen_ = seen;
  loaded_ = true;
  index_.clear();
  linear_lookups_ = 0;
}

// True when the loaded copy is the latest one.
bool NvramStore::current() {
  if (!loaded_) return reload();
  if (shared_ && shared_count() != seen_) return reload();
  return true;
}

// The counter is read before the file: a change that lands in between is
// seen again at the next get, never missed.
bool NvramStore::reload() {
  open_shared();
  std::uint64_t seen = shared_count();
  std::string data, why;
  if (read_file(running_, &data, &why) == 0) {
    adopt(std::move(data), seen);
    return true;
  }
  Lock lock(lock_fd_);
  if (lock.error) {
    // Without the lock file the store can still be read, not repaired.
    if (read_file(flash_, &data, &why) != 0) data = make_file(1, {});
    adopt(std::move(data), seen);
    return true;
  }
  return load_locked() == 0;
}

// With the lock held: makes the loaded copy the running file's content,
// recovering the running file when it is missing or damaged. The loaded copy
// is kept when no change was counted since it was loaded and the file still
// has its generation.
int NvramStore::load_locked() {
  std::uint64_t seen = shared_count();
  if (loaded_ && seen == seen_) {
    int fd = ::open(running_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      Header h;
      ssize_t n = ::pread(fd, &h, sizeof h, 0);
      ::close(fd);
      if (n == static_cast<ssize_t>(sizeof h) && std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.gen == gen_) {
        return 0;
      }
    }
  }
  std::string data, why;
  int error = read_file(running_, &data, &why);
  if (error == 0) {
    adopt(std::move(data), seen);
    return 0;
  }
  recover_locked(error, why);
  return 0;
}

// The running copy is missing (first use after boot), unreadable or damaged:
// start again from flash, or from an empty store, and say so once.
void NvramStore::recover_locked(int error, const std::string& why) {
  if (error != ENOENT && !reported_) {
    std::fprintf(stderr, "nvram: %s: %s; loading %s\n", running_.c_str(), why.c_str(), flash_.c_str());
    reported_ = true;
  }
  std::string data, flash_why;
  int flash_error = read_file(flash_, &data, &flash_why);
  if (flash_error != 0) {
    std::fprintf(stderr, "nvram: %s: %s; starting with an empty store\n", flash_.c_str(), flash_why.c_str());
    data = make_file(0, {});
  }
  // A generation other than the one this process had loaded.
  data = make_file(gen_ + 1, std::string_view(data).substr(kHeaderSize));
  int werr = replace_file(running_, data, false);
  if (werr != 0 && !reported_) {
    std::fprintf(stderr, "nvram: %s: %s\n", running_.c_str(), std::strerror(werr));
    reported_ = true;
  }
  std::uint64_t seen = werr == 0 ? count_change() : shared_count();
  adopt(std::move(data), seen);
}

int NvramStore::write_locked(std::string&& data) {
  int error = replace_file(running_, data, false);
  if (error != 0) return error;
  std::uint64_t seen = count_change();
  adopt(std::move(data), seen);
  return 0;
}

bool NvramStore::get(std::string_view name, std::string_view* value) {
  if (!current()) return false;
  return find(name, value);
}

bool NvramStore::find(std::string_view name, std::string_view* value) {
  const char* base = data_.data();
  const char* end = base + data_.size();
  if (index_.empty() && ++linear_lookups_ <= kLinearLookups) {
    for (const char* p = base + kHeaderSize; p < end;) {
      const char* stop = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
      std::size_t len = static_cast<std::size_t>(stop - p);
      if (len > name.size() && p[name.size()] == '=' && std::memcmp(p, name.data(), name.size()) == 0) {
        *value = std::string_view(p + name.size() + 1, len - name.size() - 1);
        return true;
      }
      p = stop + 1;
    }
    return false;
  }
  if (index_.empty()) build_index();
  std::size_t mask = index_.size() - 1;
  for (std::size_t i = hash_name(name.data(), name.size()) & mask;; i = (i + 1) & mask) {
    std::uint32_t slot = index_[i];
    if (slot == 0) return false;
    const char* p = base + slot - 1;
    if (static_cast<std::size_t>(end - p) > name.size() && p[name.size()] == '=' &&
        std::memcmp(p, name.data(), name.size()) == 0) {
      *value = std::string_view(p + name.size() + 1);
      return true;
    }
  }
}

void NvramStore::build_index() {
  const char* base = data_.data();
  const char* end = base + data_.size();
  std::size_t count = 0;
  for (const char* p = base + kHeaderSize; p < end; ++p) count += (*p == '\0');
  std::size_t size = 16;
  while (size < count * 2) size *= 2;
  index_.assign(size, 0);
  std::size_t mask = size - 1;
  for (const char* p = base + kHeaderSize; p < end;) {
    const char* stop = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(end - p)));
    const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<std::size_t>(stop - p)));
    if (eq) {
      std::size_t i = hash_name(p, static_cast<std::size_t>(eq - p)) & mask;
      while (index_[i] != 0) i = (i + 1) & mask;
      index_[i] = static_cast<std::uint32_t>(p - base) + 1;
    }
    p = stop + 1;
  }
}

int NvramStore::set(std::string_view name, std::string_view value) {
  if (!valid_name(name) || value.find('\0') != std::string_view::npos) return EINVAL;
  open_shared();
  Lock lock(lock_fd_);
  if (lock.error) return lock.error;
  load_locked();
  // The new entries: the old ones with this name's entry replaced in place,
  // or the new entry added at the end.
  std::string_view entries = std::string_view(data_).substr(kHeaderSize);
  std::string out;
  out.reserve(entries.size() + name.size() + value.size() + 2);
  bool replaced = false;
  for (std::size_t pos = 0; pos < entries.size();) {
    std::size_t stop = entries.find('\0', pos);
    std::string_view entry = entries.substr(pos, stop - pos);
    if (entry.size() > name.size() && entry[name.size()] == '=' && entry.substr(0, name.size()) == name) {
      if (!replaced) {
        out.append(name).append(1, '=').append(value).append(1, '\0');
        replaced = true;
      }
    } else {
      out.append(entry).append(1, '\0');
    }
    pos = stop + 1;
  }
  if (!replaced) out.append(name).append(1, '=').append(value).append(1, '\0');
  return write_locked(make_file(gen_ + 1, out));
}

int NvramStore::unset(std::string_view name) {
  if (!valid_name(name)) return EINVAL;
  open_shared();
  Lock lock(lock_fd_);
  if (lock.error) return lock.error;
  load_locked();
  std::string_view entries = std::string_view(data_).substr(kHeaderSize);
  std::string out;
  out.reserve(entries.size());
  bool found = false;
  for (std::size_t pos = 0; pos < entries.size();) {
    std::size_t stop = entries.find('\0', pos);
    std::string_view entry = entries.substr(pos, stop - pos);
    if (entry.size() > name.size() && entry[name.size()] == '=' && entry.substr(0, name.size()) == name) {
      found = true;
    } else {
      out.append(entry).append(1, '\0');
    }
    pos = stop + 1;
  }
  if (!found) return 0;
  return write_locked(make_file(gen_ + 1, out));
}

int NvramStore::commit() {
  open_shared();
  Lock lock(lock_fd_);
  if (lock.error) return lock.error;
  load_locked();
  make_parent_dirs(flash_);
  return replace_file(flash_, data_, true);
}

void NvramStore::for_each(void (*visit)(std::string_view, std::string_view, void*), void* ctx) {
  if (!current()) return;
  std::string_view entries = std::string_view(data_).substr(kHeaderSize);
  for (std::size_t pos = 0; pos < entries.size();) {
    std::size_t stop = entries.find('\0', pos);
    std::string_view entry = entries.substr(pos, stop - pos);
    std::size_t eq = entry.find('=');
    if (eq != std::string_view::npos) visit(entry.substr(0, eq), entry.substr(eq + 1), ctx);
    pos = stop + 1;
  }
}
