#include "platform/nvram_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// The log: a 24-byte header (magic, id, base length, checksum of the first
// 20 bytes), then records. A record: its checksum (4 bytes), the value's
// length with the top bit set for an unset (4 bytes), the name and a NUL, the
// value. A record's checksum covers all of it but the checksum itself, and is
// seeded with the log's id and the record's offset, so that a record is only
// valid in the log and at the place it was written for. The base length is
// the size the log had when it was written whole: everything before it must
// be valid; after it come the appended records, up to the committed length
// kept in the lock file. See docs/store.md.
constexpr char kMagic[8] = {'T', 'N', 'V', 'R', 'A', 'M', '3', '\n'};
// Files of the earlier formats: a header and "name=value\0" entries.
constexpr char kSecondMagic[8] = {'T', 'N', 'V', 'R', 'A', 'M', '2', '\n'};
constexpr char kFirstMagic[8] = {'T', 'N', 'V', 'R', 'A', 'M', '1', '\n'};
constexpr std::size_t kHeaderSize = 24;
constexpr std::size_t kRecordHead = 8;
constexpr std::uint32_t kUnsetBit = 0x80000000u;
constexpr std::size_t kMaxFile = 64u << 20;
// The log is written anew, one record per pair, when it has grown by half of
// its base length and this much.
constexpr std::size_t kCompactSlack = 4096;
// Lookups by a linear walk before the hash index pays for itself: a run that
// reads a few keys never builds it.
constexpr unsigned kLinearLookups = 4;
// Logs larger than this are read through a small buffer rather than through
// the mapping, so that reading them costs no more memory than the buffer.
constexpr std::size_t kStreamAbove = 256u << 10;
// refresh_locked's answer when only the exclusive lock can settle the file.
constexpr int kNeedExclusive = -1;

struct Header {
  char magic[8];
  std::uint64_t id;
  std::uint32_t base;
  std::uint32_t checksum;
};
static_assert(sizeof(Header) == kHeaderSize, "header layout");

// The header of the earlier formats.
struct OldHeader {
  char magic[8];
  std::uint64_t gen;
  std::uint32_t length;
  std::uint32_t checksum;
};
static_assert(sizeof(OldHeader) == kHeaderSize, "old header layout");

// Fletcher-style sums over 64-bit words: position-sensitive, and cheap
// enough to check on every load. The second sum starts at |seed|.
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

std::uint32_t header_checksum(const Header& h) {
  return checksum(reinterpret_cast<const char*>(&h), offsetof(Header, checksum), 0);
}

bool header_ok(const Header& h) {
  return std::memcmp(h.magic, kMagic, sizeof kMagic) == 0 && h.checksum == header_checksum(h) &&
         h.base >= kHeaderSize;
}

// The same sums for the log's records, with the last partial word taken
// whole, zero-filled.
std::uint32_t record_checksum(std::uint64_t id, std::size_t offset, const char* body, std::size_t n) {
  std::uint64_t s1 = n, s2 = id ^ (static_cast<std::uint64_t>(offset) * 0x9E3779B97F4A7C15ull);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, body + i, 8);
    s1 += w;
    s2 += s1;
  }
  if (i < n) {
    // The last partial word: its bytes as the word's first, the rest zero
    // (read as the last eight bytes, shifted, when there are eight).
    std::uint64_t w = 0;
    if (n >= 8) {
      std::memcpy(&w, body + n - 8, 8);
      unsigned drop = static_cast<unsigned>(8 - (n - i)) * 8;
      if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        w >>= drop;
      } else {
        w <<= drop;
      }
    } else {
      std::memcpy(&w, body + i, n - i);
    }
    s1 += w;
    s2 += s1;
  }
  std::uint64_t x = s1 ^ (s2 * 0x9E3779B97F4A7C15ull);
  return static_cast<std::uint32_t>(x ^ (x >> 32));
}

std::uint32_t load32(const char* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// What check_record answers when the record runs past the bytes at hand.
constexpr std::size_t kMore = ~std::size_t{0};

// The size of the record at |r|, of which |avail| bytes are at hand and which
// lies at offset |at| of the log |id|; 0 when it is not a valid record, kMore
// when it runs past |avail|. Its checksum is only checked when |verify|.
std::size_t check_record(const char* r, std::size_t avail, std::size_t at, std::uint64_t id, bool verify = true) {
  if (avail < kRecordHead + 2) return kMore;
  std::uint32_t vword = load32(r + 4);
  std::uint32_t vlen = vword & ~kUnsetBit;
  if ((vword & kUnsetBit) && vlen != 0) return 0;
  const char* name = r + kRecordHead;
  const char* nul = static_cast<const char*>(std::memchr(name, '\0', avail - kRecordHead));
  if (!nul) return kMore;
  if (nul == name) return 0;
  std::size_t after = static_cast<std::size_t>(nul + 1 - r);
  if (vlen > avail - after) return kMore;
  std::size_t size = after + vlen;
  if (verify && load32(r) != record_checksum(id, at, r + 4, size - 4)) return 0;
  return size;
}

// The offset of the first byte of [from, end) of the log |p| that does not
// start a valid record; |end| when they all are.
std::size_t valid_end(const char* p, std::size_t from, std::size_t end, std::uint64_t id) {
  while (from < end) {
    std::size_t size = check_record(p + from, end - from, from, id);
    if (size == 0 || size == kMore) break;
    from += size;
  }
  return from;
}

// Reads the records of [from, to) of the log |id| open on |fd| through a
// small buffer, so that reading a large store costs no more memory than the
// buffer; calls visit(offset, record, size) for each. The offset of the
// first byte that does not start a valid record; |to| when they all are.
template <typename Visit>
std::size_t scan(int fd, std::uint64_t id, std::size_t from, std::size_t to, bool verify, Visit&& visit) {
  std::size_t cap = std::min<std::size_t>(to - from, 64u << 10);
  std::unique_ptr<char[]> buf(new char[cap]);
  std::size_t pos = from, have = 0, cur = 0;  // buf[0] is at offset pos
  while (pos + cur < to) {
    std::size_t size = check_record(buf.get() + cur, have - cur, pos + cur, id, verify);
    if (size == 0) break;
    if (size != kMore) {
      visit(pos + cur, buf.get() + cur, size);
      cur += size;
      continue;
    }
    if (pos + have >= to) break;  // the last record is not whole
    std::memmove(buf.get(), buf.get() + cur, have - cur);
    pos += cur;
    have -= cur;
    cur = 0;
    if (have == cap) {
      std::size_t bigger = std::min(cap * 2, to - pos);
      std::unique_ptr<char[]> grown(new char[bigger]);
      std::memcpy(grown.get(), buf.get(), have);
      buf = std::move(grown);
      cap = bigger;
    }
    ssize_t n = ::pread(fd, buf.get() + have, std::min(cap - have, to - pos - have), static_cast<off_t>(pos + have));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<std::size_t>(n);
  }
  return pos + cur;
}

// The same walk over a log in memory.
template <typename Visit>
std::size_t scan_memory(const char* p, std::uint64_t id, std::size_t from, std::size_t to, bool verify, Visit&& visit) {
  while (from < to) {
    std::size_t size = check_record(p + from, to - from, from, id, verify);
    if (size == 0 || size == kMore) break;
    visit(from, p + from, size);
    from += size;
  }
  return from;
}

void append_record(std::string* out, std::uint64_t id, std::size_t at, std::string_view name, std::string_view value,
                   bool unset) {
  std::size_t off = out->size();
  std::uint32_t vword = unset ? kUnsetBit : static_cast<std::uint32_t>(value.size());
  out->append(kRecordHead, '\0');
  std::memcpy(&(*out)[off + 4], &vword, 4);
  out->append(name.data(), name.size()).append(1, '\0').append(value.data(), value.size());
  std::uint32_t sum = record_checksum(id, at + off, out->data() + off + 4, out->size() - off - 4);
  std::memcpy(&(*out)[off], &sum, 4);
}

// A record of a checked log.
struct Record {
  std::string_view name;
  std::string_view value;
  bool unset;
  std::size_t size;
};

Record record_at(const char* p, std::size_t off) {
  std::uint32_t vword = load32(p + off + 4);
  const char* name = p + off + kRecordHead;
  std::size_t nlen = std::strlen(name);
  std::size_t vlen = vword & ~kUnsetBit;
  return {std::string_view(name, nlen), std::string_view(name + nlen + 1, vlen), (vword & kUnsetBit) != 0,
          kRecordHead + nlen + 1 + vlen};
}

// A hash of a name, eight bytes at a time.
std::uint32_t hash_name(const char* p, std::size_t n) {
  std::uint64_t h = n * 0x9E3779B97F4A7C15ull;
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
  }
  if (i < n) {
    // The last partial word; with eight bytes or more, the last eight again.
    std::uint64_t w = 0;
    if (n >= 8) {
      std::memcpy(&w, p + n - 8, 8);
    } else {
      std::memcpy(&w, p + i, n - i);
    }
    h = (h ^ w) * 0xff51afd7ed558ccdull;
  }
  // Every input bit into the low bits the index uses.
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return static_cast<std::uint32_t>(h);
}

struct Pair {
  std::string_view name;
  std::string_view value;
};

// The pairs of a checked log, in store order: the order in which each name
// was last set while unset.
std::vector<Pair> collect(const char* log, std::size_t length) {
  struct Entry {
    Pair pair;
    bool live;
  };
  std::vector<Entry> entries;
  std::size_t records = 0;
  for (std::size_t off = kHeaderSize; off < length; off += record_at(log, off).size) ++records;
  std::size_t size = 16;
  while (size < records * 2) size *= 2;
  std::vector<std::uint32_t> table(size, 0);  // entry index + 1
  for (std::size_t off = kHeaderSize; off < length;) {
    Record r = record_at(log, off);
    off += r.size;
    std::size_t i = hash_name(r.name.data(), r.name.size()) & (size - 1);
    while (table[i] != 0 && entries[table[i] - 1].pair.name != r.name) i = (i + 1) & (size - 1);
    Entry* e = table[i] ? &entries[table[i] - 1] : nullptr;
    if (r.unset) {
      if (e) e->live = false;
    } else if (e && e->live) {
      e->pair.value = r.value;
    } else {
      entries.push_back({{r.name, r.value}, true});
      table[i] = static_cast<std::uint32_t>(entries.size());
    }
  }
  std::vector<Pair> pairs;
  pairs.reserve(entries.size());
  for (const Entry& e : entries) {
    if (e.live) pairs.push_back(e.pair);
  }
  return pairs;
}

// A whole log with one record per pair.
std::string make_log(std::uint64_t id, const std::vector<Pair>& pairs) {
  std::size_t size = kHeaderSize;
  for (const Pair& p : pairs) size += kRecordHead + p.name.size() + 1 + p.value.size();
  std::string out;
  out.reserve(size);
  out.append(kHeaderSize, '\0');
  for (const Pair& p : pairs) append_record(&out, id, 0, p.name, p.value, false);
  Header h;
  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.id = id;
  h.base = static_cast<std::uint32_t>(out.size());
  h.checksum = header_checksum(h);
  std::memcpy(&out[0], &h, sizeof h);
  return out;
}

Header header_of(const std::string& data) {
  Header h;
  std::memcpy(&h, data.data(), sizeof h);
  return h;
}

// Reads a whole store file. 0, or an errno value with |why| set (EINVAL: the
// file is not a whole store).
int read_whole(const std::string& path, std::string* data, std::string* why) {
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
  return error;
}

// Checks a file of the earlier formats, whose pairs are then read by
// old_pairs. 0 or EINVAL with |why| set.
int check_old(const std::string& data, std::string* why) {
  OldHeader h;
  std::memcpy(&h, data.data(), sizeof h);
  bool first = std::memcmp(h.magic, kFirstMagic, sizeof kFirstMagic) == 0;
  const char* entries = data.data() + kHeaderSize;
  std::size_t n = data.size() - kHeaderSize;
  if (h.length != n || (n > 0 && entries[n - 1] != '\0')) {
    *why = "truncated";
    return EINVAL;
  }
  // The first format's checksum covers the entries only; the second's the
  // generation and length too.
  if (h.checksum != checksum(entries, n, first ? 0 : h.gen)) {
    *why = "corrupt (checksum mismatch)";
    return EINVAL;
  }
  return 0;
}

std::vector<Pair> old_pairs(const std::string& data) {
  std::vector<Pair> pairs;
  std::string_view entries = std::string_view(data).substr(kHeaderSize);
  for (std::size_t pos = 0; pos < entries.size();) {
    std::size_t stop = entries.find('\0', pos);
    std::string_view entry = entries.substr(pos, stop - pos);
    std::size_t eq = entry.find('=');
    if (eq != std::string_view::npos && eq > 0) pairs.push_back({entry.substr(0, eq), entry.substr(eq + 1)});
    pos = stop + 1;
  }
  return pairs;
}

bool is_old(const std::string& data) {
  return std::memcmp(data.data(), kFirstMagic, sizeof kFirstMagic) == 0 ||
         std::memcmp(data.data(), kSecondMagic, sizeof kSecondMagic) == 0;
}

// Checks the header and the whole part of a log: 0 or EINVAL with |why| set.
int check_log(const std::string& data, std::string* why) {
  if (std::memcmp(data.data(), kMagic, sizeof kMagic) != 0) {
    *why = "not a store file (bad magic)";
    return EINVAL;
  }
  Header h = header_of(data);
  if (!header_ok(h)) {
    *why = "corrupt (bad header)";
    return EINVAL;
  }
  if (h.base > data.size()) {
    *why = "truncated";
    return EINVAL;
  }
  if (valid_end(data.data(), kHeaderSize, h.base, h.id) != h.base) {
    *why = "corrupt (checksum mismatch)";
    return EINVAL;
  }
  return 0;
}

// The pairs of a store file of any format (the flash copy): 0, or an errno
// value with |why| set. |storage| holds the bytes the pairs point into.
int read_pairs(const std::string& path, std::string* storage, std::vector<Pair>* pairs, std::string* why) {
  if (int e = read_whole(path, storage, why)) return e;
  if (is_old(*storage)) {
    if (int e = check_old(*storage, why)) return e;
    *pairs = old_pairs(*storage);
    return 0;
  }
  if (int e = check_log(*storage, why)) return e;
  storage->resize(header_of(*storage).base);
  *pairs = collect(storage->data(), storage->size());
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

int write_at(int fd, const char* p, std::size_t n, std::size_t off) {
  while (n > 0) {
    ssize_t w = ::pwrite(fd, p, n, static_cast<off_t>(off));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return w < 0 ? errno : EIO;
    p += w;
    n -= static_cast<std::size_t>(w);
    off += static_cast<std::size_t>(w);
  }
  return 0;
}

void make_parent_dirs(const std::string& path) {
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
  }
}

}  // namespace

// The lock file's content, mapped into every process that uses the store.
// Written only under the exclusive lock.
struct NvramStore::Shared {
  std::uint64_t count;   // one more with every change
  std::uint64_t length;  // the committed length of the log
  std::uint64_t id;      // the id in the header of the log it belongs to
};

namespace {

std::uint64_t load(const std::uint64_t* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
void store(std::uint64_t* p, std::uint64_t v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }

}  // namespace

// The lock every access is made under: shared to read, exclusive to change.
struct NvramStore::Lock {
  Lock(int fd, int op) : fd_(fd) { take(op); }
  void take(int op) {
    if (fd_ < 0) {
      error = EBADF;
      return;
    }
    while (::flock(fd_, op) != 0) {
      if (errno != EINTR) {
        error = errno;
        return;
      }
    }
    error = 0;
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
  if (map_) ::munmap(map_, map_size_);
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
  if (fstat(lock_fd_, &st) == 0 && st.st_size < static_cast<off_t>(sizeof(Shared))) {
    if (::ftruncate(lock_fd_, sizeof(Shared)) != 0) return;
  }
  void* m = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED, lock_fd_, 0);
  if (m != MAP_FAILED) shared_ = static_cast<Shared*>(m);
}

// A log id other than the loaded one's and the lock file's.
std::uint64_t NvramStore::next_id() const {
  std::uint64_t id = id_;
  if (shared_ && load(&shared_->id) > id) id = load(&shared_->id);
  return id + 1 == 0 ? 1 : id + 1;
}

void NvramStore::forget() {
  if (map_) ::munmap(map_, map_size_);
  map_ = nullptr;
  map_size_ = 0;
  std::string().swap(own_);
  base_ = nullptr;
  len_ = 0;
  loaded_ = false;
  records_ = 0;
  std::vector<Slot>().swap(index_);
  indexed_ = 0;
  linear_lookups_ = 0;
}

// The loaded log is |data|, held in memory.
void NvramStore::adopt_memory(std::string&& data, std::uint64_t id) {
  forget();
  own_ = std::move(data);
  base_ = own_.data();
  len_ = own_.size();
  for (std::size_t off = kHeaderSize; off < len_; off += record_at(base_, off).size) ++records_;
  id_ = id;
  loaded_ = true;
}

// The loaded log is the file open on |fd|, |length| bytes of it, of |records|
// records. Only the pages a lookup touches are read into memory.
void NvramStore::adopt_file(int fd, std::size_t length, std::size_t records, std::uint64_t id) {
  if (base_ && len_ == length) {
    // Mapped already, to be checked.
    std::vector<Slot>().swap(index_);
    indexed_ = 0;
    linear_lookups_ = 0;
  } else {
    forget();
    map_file(fd, length);
  }
  id_ = id;
  loaded_ = true;
  records_ = records;
}

// Maps the log open on |fd| with room to grow, so that appends seldom need
// a new mapping; reads it into memory when it cannot be mapped.
void NvramStore::map_file(int fd, std::size_t length) {
  if (map_) ::munmap(map_, map_size_);
  map_ = nullptr;
  std::size_t size = (length + length / 2 + (64u << 10) + 4095) & ~std::size_t{4095};
  void* m = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (m != MAP_FAILED) {
    map_ = m;
    map_size_ = size;
    std::string().swap(own_);
    base_ = static_cast<const char*>(m);
  } else {
    own_.resize(length);
    std::size_t got = 0;
    while (got < length) {
      ssize_t n = ::pread(fd, &own_[got], length - got, static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    base_ = own_.data();
  }
  len_ = length;
}

// True when the loaded log is the latest one: one memory read, unless
// another process changed the store since.
bool NvramStore::current() {
  if (loaded_ && (!shared_ || load(&shared_->count) == seen_)) return true;
  open_shared();
  Lock lock(lock_fd_, LOCK_SH);
  if (lock.error || !shared_) {
    // Without the lock file the store can still be read, not repaired.
    std::string data, why;
    std::vector<Pair> pairs;
    if (read_whole(running_, &data, &why) == 0 && check_log(data, &why) == 0) {
      Header h = header_of(data);
      data.resize(valid_end(data.data(), h.base, data.size(), h.id));
      adopt_memory(std::move(data), h.id);
    } else {
      std::string storage;
      if (read_pairs(flash_, &storage, &pairs, &why) != 0) pairs.clear();
      adopt_memory(make_log(1, pairs), 1);
    }
    return true;
  }
  if (refresh_locked(false) == kNeedExclusive) {
    lock.take(LOCK_EX);
    if (lock.error) return loaded_;
    refresh_locked(true);
  }
  return loaded_;
}

// With the lock held: makes the loaded log the committed one, reading only
// the records added since when it can. kNeedExclusive when the file must be
// recovered, converted or adopted and only a shared lock is held.
int NvramStore::refresh_locked(bool exclusive) {
  std::uint64_t count = load(&shared_->count);
  std::uint64_t id = load(&shared_->id);
  std::uint64_t length = load(&shared_->length);
  if (loaded_ && id == id_ && id != 0) {
    if (count == seen_ && length == len_) return 0;
    if (length > len_ && catch_up_locked()) {
      seen_ = count;
      return 0;
    }
  }
  return load_locked(exclusive);
}

// Reads the records appended to the loaded log since it was read; false when
// they are not all there and valid.
bool NvramStore::catch_up_locked() {
  std::size_t from = len_;
  std::size_t to = static_cast<std::size_t>(load(&shared_->length));
  if (to > kMaxFile) return false;
  int fd = ::open(running_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  Header h;
  std::size_t added = 0;
  bool ok = ::pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) && header_ok(h) && h.id == id_ &&
            scan(fd, id_, from, to, true, [&](std::size_t, const char*, std::size_t) { ++added; }) == to;
  if (ok) {
    if (!map_ || to > map_size_) {
      map_file(fd, to);
    } else {
      len_ = to;
    }
  }
  ::close(fd);
  if (!ok) return false;
  records_ += added;
  if (!index_.empty()) {
    for (std::size_t off = from; off < to; off += record_at(base_, off).size) index_add(static_cast<std::uint32_t>(off));
  }
  return true;
}

// With the lock held: reads the whole log. A missing, damaged or old-format
// file, or one the lock file does not describe, is settled under the
// exclusive lock (kNeedExclusive under the shared one). The name a get asked
// for is looked up on the way.
int NvramStore::load_locked(bool exclusive) {
  std::uint64_t count = load(&shared_->count);
  std::uint64_t id = load(&shared_->id);
  std::size_t length = static_cast<std::size_t>(load(&shared_->length));
  std::string why;
  int error = 0;
  int fd = ::open(running_.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st;
  Header h{};
  std::size_t size = 0;
  if (fd < 0 || fstat(fd, &st) != 0) {
    error = errno;
    why = std::strerror(error);
  } else if ((size = static_cast<std::size_t>(st.st_size)) < kHeaderSize || size > kMaxFile) {
    error = EINVAL;
    why = "not a store file (bad size)";
  } else if (::pread(fd, &h, sizeof h, 0) != static_cast<ssize_t>(sizeof h)) {
    error = EINVAL;
    why = "short read";
  } else if (std::memcmp(h.magic, kFirstMagic, sizeof kFirstMagic) == 0 ||
             std::memcmp(h.magic, kSecondMagic, sizeof kSecondMagic) == 0) {
    ::close(fd);
    if (!exclusive) return kNeedExclusive;
    std::string data;
    error = read_whole(running_, &data, &why);
    if (error == 0) error = check_old(data, &why);
    if (error == 0) {
      // Read once in an earlier format: written anew as a log.
      std::uint64_t new_id = next_id();
      return replace_locked(make_log(new_id, old_pairs(data)), new_id);
    }
    fd = -1;
  } else if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0) {
    error = EINVAL;
    why = "not a store file (bad magic)";
  } else if (!header_ok(h)) {
    error = EINVAL;
    why = "corrupt (bad header)";
  } else if (h.base > size) {
    error = EINVAL;
    why = "truncated";
  }
  std::size_t records = 0;
  std::string_view want = want_;
  auto note = [&](std::size_t off, const char* r, std::size_t size) {
    ++records;
    if (!want.empty() && kRecordHead + want.size() < size && r[kRecordHead + want.size()] == '\0' &&
        std::memcmp(r + kRecordHead, want.data(), want.size()) == 0) {
      want_found_ = true;
      want_off_ = static_cast<std::uint32_t>(off);
    }
  };
  // A small log is checked through the mapping it is then read through.
  auto check = [&](std::size_t to) {
    if (to > kStreamAbove) return scan(fd, h.id, kHeaderSize, to, true, note);
    forget();
    map_file(fd, to);
    return scan_memory(base_, h.id, kHeaderSize, to, true, note);
  };
  if (error == 0) {
    want_found_ = false;
    if (h.id == id && id != 0) {
      if (length < h.base || length > size) {
        error = EINVAL;
        why = "truncated";
      } else if (check(length) != length) {
        error = EINVAL;
        why = "corrupt (checksum mismatch)";
      } else {
        adopt_file(fd, length, records, h.id);
        seen_ = count;
        want_done_ = !want.empty();
      }
    } else if (id != 0 && size != h.base) {
      // The lock file describes another log, and this one is not a whole
      // file as a rewrite leaves it.
      error = EINVAL;
      why = "corrupt (not the log the lock file names)";
    } else if (!exclusive) {
      ::close(fd);
      return kNeedExclusive;
    } else {
      // A log the lock file does not describe: the lock file is new (its
      // records up to the first that is not whole count), or a rewrite was
      // killed before it noted the new log in the lock file.
      std::size_t end = check(size);
      if (end < h.base) {
        error = EINVAL;
        why = "corrupt (checksum mismatch)";
      } else {
        adopt_file(fd, end, records, h.id);
        store(&shared_->length, end);
        store(&shared_->id, h.id);
        seen_ = __atomic_add_fetch(&shared_->count, 1, __ATOMIC_ACQ_REL);
        want_done_ = !want.empty();
      }
    }
  }
  if (fd >= 0) ::close(fd);
  if (error == 0) return 0;
  forget();
  if (!exclusive) return kNeedExclusive;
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
  std::string storage, flash_why;
  std::vector<Pair> pairs;
  if (read_pairs(flash_, &storage, &pairs, &flash_why) != 0) {
    std::fprintf(stderr, "nvram: %s: %s; starting with an empty store\n", flash_.c_str(), flash_why.c_str());
    pairs.clear();
  }
  std::uint64_t id = next_id();
  std::string data = make_log(id, pairs);
  int werr = replace_locked(std::string(data), id);
  if (werr != 0) {
    if (!reported_) {
      std::fprintf(stderr, "nvram: %s: %s\n", running_.c_str(), std::strerror(werr));
      reported_ = true;
    }
    adopt_memory(std::move(data), id);
    seen_ = load(&shared_->count);
  }
}

// With the exclusive lock: |data|, a whole log with |id|, becomes the
// running copy.
int NvramStore::replace_locked(std::string&& data, std::uint64_t id) {
  int error = replace_file(running_, data, false);
  if (error != 0) return error;
  store(&shared_->length, data.size());
  store(&shared_->id, id);
  seen_ = __atomic_add_fetch(&shared_->count, 1, __ATOMIC_ACQ_REL);
  adopt_memory(std::move(data), id);
  return 0;
}

bool NvramStore::get(std::string_view name, std::string_view* value) {
  want_ = name;
  want_done_ = false;
  bool ok = current();
  want_ = std::string_view();
  if (!ok) return false;
  std::uint32_t off = 0;
  bool found = want_done_ ? want_found_ : find(name, &off);
  if (want_done_) off = want_off_;
  want_done_ = false;
  return found && value_at(off, value);
}

bool NvramStore::value_at(std::uint32_t offset, std::string_view* value) const {
  Record r = record_at(base_, offset);
  if (r.unset) return false;
  *value = r.value;
  return true;
}

bool NvramStore::names(std::uint32_t offset, std::string_view name) const {
  const char* p = base_ + offset + kRecordHead;
  return offset + kRecordHead + name.size() < len_ && std::memcmp(p, name.data(), name.size()) == 0 &&
         p[name.size()] == '\0';
}

// The offset of the last record of |name| in the loaded log. A log held in
// memory is walked for the first few lookups; otherwise, and after that, a
// hash index answers.
bool NvramStore::find(std::string_view name, std::uint32_t* offset) {
  if (index_.empty() && !map_ && ++linear_lookups_ <= kLinearLookups) {
    bool found = false;
    for (std::size_t off = kHeaderSize; off < len_; off += record_at(base_, off).size) {
      if (names(static_cast<std::uint32_t>(off), name)) {
        *offset = static_cast<std::uint32_t>(off);
        found = true;
      }
    }
    return found;
  }
  if (index_.empty()) build_index();
  std::uint32_t hash = hash_name(name.data(), name.size());
  std::size_t mask = index_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = index_[i];
    if (slot.offset1 == 0) return false;
    if (slot.hash == hash && names(slot.offset1 - 1, name)) {
      *offset = slot.offset1 - 1;
      return true;
    }
  }
}

// Notes the record at |offset| as its name's last.
void NvramStore::index_add(std::uint32_t offset) {
  Record r = record_at(base_, offset);
  index_insert(offset, hash_name(r.name.data(), r.name.size()), r.name);
}

void NvramStore::index_insert(std::uint32_t offset, std::uint32_t hash, std::string_view name) {
  if ((indexed_ + 1) * 4 > index_.size() * 3) {
    // Twice the size, from the hashes alone.
    std::vector<Slot> old;
    old.swap(index_);
    index_.assign(old.empty() ? 16 : old.size() * 2, Slot{0, 0});
    std::size_t mask = index_.size() - 1;
    for (const Slot& s : old) {
      if (s.offset1 == 0) continue;
      std::size_t i = s.hash & mask;
      while (index_[i].offset1 != 0) i = (i + 1) & mask;
      index_[i] = s;
    }
  }
  std::size_t mask = index_.size() - 1;
  std::size_t i = hash & mask;
  for (; index_[i].offset1 != 0; i = (i + 1) & mask) {
    if (index_[i].hash == hash && names(index_[i].offset1 - 1, name)) {
      index_[i].offset1 = offset + 1;
      return;
    }
  }
  index_[i] = Slot{hash, offset + 1};
  ++indexed_;
}

// The index over the loaded log. A mapped log is read through a small
// buffer, so that only the pages of names that share a hash are touched.
void NvramStore::build_index() {
  std::size_t size = 16;
  while (size * 3 < records_ * 4 + 4) size *= 2;
  index_.assign(size, Slot{0, 0});
  indexed_ = 0;
  int fd = map_ && len_ > kStreamAbove ? ::open(running_.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  std::size_t done = kHeaderSize;
  if (fd >= 0) {
    done = scan(fd, id_, kHeaderSize, len_, false, [&](std::size_t off, const char* r, std::size_t) {
      std::string_view name(r + kRecordHead);
      index_insert(static_cast<std::uint32_t>(off), hash_name(name.data(), name.size()), name);
    });
    ::close(fd);
  }
  // What the buffer did not read (a log in memory, or a file that could not
  // be opened again): from memory.
  for (std::size_t off = done; off < len_; off += record_at(base_, off).size) index_add(static_cast<std::uint32_t>(off));
}

int NvramStore::set(std::string_view name, std::string_view value) {
  if (!valid_name(name) || value.find('\0') != std::string_view::npos || value.size() >= kUnsetBit) return EINVAL;
  return change(name, value, false);
}

int NvramStore::unset(std::string_view name) {
  if (!valid_name(name)) return EINVAL;
  return change(name, {}, true);
}

// A set or an unset. A process that has read the store brings it up to date
// and writes nothing when the change would change nothing; one that has not
// (`nvram set`) appends its record without reading the store.
int NvramStore::change(std::string_view name, std::string_view value, bool unset) {
  open_shared();
  Lock lock(lock_fd_, LOCK_EX);
  if (lock.error) return lock.error;
  if (!shared_) return EIO;
  if (loaded_) {
    refresh_locked(true);
    std::uint32_t off;
    std::string_view old;
    bool has = find(name, &off) && value_at(off, &old);
    if (unset ? !has : has && old == value) return 0;
  }
  return append_locked(name, value, unset);
}

// With the exclusive lock: appends one record at the committed length,
// cutting whatever a killed writer left past it, then counts the change.
int NvramStore::append_locked(std::string_view name, std::string_view value, bool unset) {
  int fd = -1;
  Header h{};
  std::size_t length = 0;
  for (int attempt = 0;; ++attempt) {
    length = static_cast<std::size_t>(load(&shared_->length));
    fd = ::open(running_.c_str(), O_RDWR | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && ::pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h) && header_ok(h) &&
        h.id == load(&shared_->id) && h.id != 0 && length >= h.base && fstat(fd, &st) == 0 &&
        static_cast<std::size_t>(st.st_size) >= length) {
      if (static_cast<std::size_t>(st.st_size) > length && ::ftruncate(fd, static_cast<off_t>(length)) != 0) {
        int e = errno;
        ::close(fd);
        return e;
      }
      break;
    }
    if (fd >= 0) ::close(fd);
    if (attempt > 0) return EIO;
    // Not the log the lock file describes: read it whole (recovering,
    // converting or adopting it) first.
    load_locked(true);
  }
  std::string record;
  record.reserve(kRecordHead + name.size() + 1 + value.size());
  append_record(&record, h.id, length, name, value, unset);
  std::size_t end = length + record.size();
  if (end > kMaxFile) {
    ::close(fd);
    return EFBIG;
  }
  int error = write_at(fd, record.data(), record.size(), length);
  if (error != 0) {
    ::close(fd);
    return error;
  }
  bool was_current = loaded_ && id_ == h.id && len_ == length;
  store(&shared_->length, end);
  std::uint64_t count = __atomic_add_fetch(&shared_->count, 1, __ATOMIC_ACQ_REL);
  if (was_current) {
    if (map_ && end <= map_size_) {
      len_ = end;
    } else if (map_) {
      map_file(fd, end);
    } else {
      own_.append(record);
      base_ = own_.data();
      len_ = end;
    }
    seen_ = count;
    ++records_;
    if (!index_.empty()) index_add(static_cast<std::uint32_t>(length));
  }
  ::close(fd);
  if (end > h.base + h.base / 2 + kCompactSlack) compact_locked();
  return 0;
}

// With the exclusive lock: the log written anew with one record per pair.
// Not being able to shrink it is no reason to fail the change just made.
int NvramStore::compact_locked() {
  if (refresh_locked(true) != 0 || !loaded_) return EIO;
  std::uint64_t id = next_id();
  return replace_locked(make_log(id, collect(base_, len_)), id);
}

int NvramStore::commit() {
  open_shared();
  Lock lock(lock_fd_, LOCK_EX);
  if (lock.error) return lock.error;
  if (!shared_) return EIO;
  refresh_locked(true);
  make_parent_dirs(flash_);
  return replace_file(flash_, make_log(id_, collect(base_, len_)), true);
}

void NvramStore::for_each(void (*visit)(std::string_view, std::string_view, void*), void* ctx) {
  if (!current()) return;
  for (const Pair& p : collect(base_, len_)) visit(p.name, p.value, ctx);
}
