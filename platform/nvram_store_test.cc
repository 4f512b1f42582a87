#include "platform/nvram_store.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace {

std::string value_of(NvramStore& store, const char* name) {
  std::string_view v;
  return store.get(name, &v) ? std::string(v) : std::string("<unset>");
}

class StoreTest : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/nvram_test.XXXXXX";
    dir_ = mkdtemp(tmpl);
    running_ = dir_ + "/running";
    flash_ = dir_ + "/flash/nvram";
    // The device's very first use, with no flash copy yet: the store starts
    // empty and says so, once. Its commit leaves an empty flash copy, and
    // each test starts as after a boot: that flash copy, no running copy.
    std::string err = capture_stderr([&] {
      NvramStore first = open();
      std::string_view v;
      first.get("anything", &v);
      EXPECT_EQ(first.commit(), 0);
    });
    EXPECT_EQ(err, "nvram: " + flash_ + ": No such file or directory; starting with an empty store\n");
    unlink(running_.c_str());
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }
  NvramStore open() { return NvramStore(running_, flash_); }

  std::string dir_, running_, flash_;
};

TEST_F(StoreTest, SetGetUnsetAndOverwrite) {
  NvramStore s = open();
  EXPECT_EQ(value_of(s, "wan_proto"), "<unset>");
  EXPECT_EQ(s.set("wan_proto", "dhcp"), 0);
  EXPECT_EQ(s.set("lan_ipaddr", "192.168.1.1"), 0);
  EXPECT_EQ(s.set("empty", ""), 0);
  EXPECT_EQ(s.set("wan_proto", "pppoe"), 0);
  EXPECT_EQ(value_of(s, "wan_proto"), "pppoe");
  EXPECT_EQ(value_of(s, "empty"), "");
  EXPECT_EQ(value_of(s, "wan"), "<unset>");  // a prefix is not a name
  EXPECT_EQ(s.unset("lan_ipaddr"), 0);
  EXPECT_EQ(value_of(s, "lan_ipaddr"), "<unset>");
  EXPECT_EQ(s.unset("never_set"), 0);
}

TEST_F(StoreTest, ValuesMayHoldNewlinesAndEquals) {
  NvramStore s = open();
  ASSERT_EQ(s.set("cert", "-----BEGIN-----\nline=two\n\n-----END-----\n"), 0);
  NvramStore other = open();
  EXPECT_EQ(value_of(other, "cert"), "-----BEGIN-----\nline=two\n\n-----END-----\n");
}

TEST_F(StoreTest, BadNamesAndValuesAreRefused) {
  NvramStore s = open();
  EXPECT_EQ(s.set("", "x"), EINVAL);
  EXPECT_EQ(s.set("a=b", "x"), EINVAL);
  EXPECT_EQ(s.set("a\nb", "x"), EINVAL);
  EXPECT_EQ(s.set("a", std::string_view("x\0y", 3)), EINVAL);
  EXPECT_EQ(value_of(s, "a"), "<unset>");
}

TEST_F(StoreTest, ASetIsSeenByTheNextGetOfAnotherStore) {
  NvramStore reader = open();
  NvramStore writer = open();
  EXPECT_EQ(value_of(reader, "k"), "<unset>");
  for (int i = 0; i < 8; ++i) {  // past the linear lookups, into the index
    ASSERT_EQ(writer.set("k", std::to_string(i)), 0);
    EXPECT_EQ(value_of(reader, "k"), std::to_string(i));
  }
}

TEST_F(StoreTest, ManyKeysAreFoundThroughTheIndex) {
  NvramStore s = open();
  for (int i = 0; i < 300; ++i) ASSERT_EQ(s.set("key" + std::to_string(i), "v" + std::to_string(i)), 0);
  NvramStore other = open();
  for (int i = 0; i < 300; ++i) EXPECT_EQ(value_of(other, ("key" + std::to_string(i)).c_str()), "v" + std::to_string(i));
  EXPECT_EQ(value_of(other, "key300"), "<unset>");
  EXPECT_EQ(value_of(other, "key"), "<unset>");
}

TEST_F(StoreTest, CommitSurvivesABootAndUncommittedChangesDoNot) {
  {
    NvramStore s = open();
    s.set("committed", "yes");
    ASSERT_EQ(s.commit(), 0);
    s.set("uncommitted", "lost");
  }
  // A boot: RAM-backed storage is empty again.
  unlink(running_.c_str());
  unlink((running_ + ".lock").c_str());
  NvramStore s = open();
  EXPECT_EQ(value_of(s, "committed"), "yes");
  EXPECT_EQ(value_of(s, "uncommitted"), "<unset>");
}

TEST_F(StoreTest, ShowListsEveryPairInOrder) {
  NvramStore s = open();
  s.set("b", "2");
  s.set("a", "1");
  s.set("b", "3");
  std::string listed;
  s.for_each([](std::string_view n, std::string_view v, void* ctx) {
    *static_cast<std::string*>(ctx) += std::string(n) + "=" + std::string(v) + ";";
  }, &listed);
  EXPECT_EQ(listed, "b=3;a=1;");
}

// A damaged running copy is reported once, naming the file, and replaced
// by the flash copy, so that the next process loads cleanly.
TEST_F(StoreTest, CorruptRunningCopyFallsBackToFlashAndIsRepaired) {
  {
    NvramStore s = open();
    s.set("from_flash", "1");
    ASSERT_EQ(s.commit(), 0);
    s.set("later", "2");
  }
  std::string data = read_file(running_);
  const struct {
    const char* what;
    std::string content;
  } damages[] = {
      {"flipped byte", [&] { std::string d = data; d[d.size() - 3] ^= 0x20; return d; }()},
      {"damaged generation", [&] { std::string d = data; d[15] = '\xff'; return d; }()},
      {"damaged length", [&] { std::string d = data; d[16] ^= 0x01; return d; }()},
      {"truncated", data.substr(0, data.size() / 2)},
      {"empty", ""},
      {"garbage", "this is not a store\n"},
  };
  for (const auto& damage : damages) {
    write_file(running_, damage.content);
    testing::internal::CaptureStderr();
    NvramStore s = open();
    EXPECT_EQ(value_of(s, "from_flash"), "1") << damage.what;
    EXPECT_EQ(value_of(s, "later"), "<unset>") << damage.what;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(running_), std::string::npos) << damage.what << ": " << err;
    testing::internal::CaptureStderr();
    NvramStore again = open();
    EXPECT_EQ(value_of(again, "from_flash"), "1");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << damage.what;
  }
}

// A file of the store's first format, whose checksum covers only the
// entries, as a little-endian device wrote it with generation |gen|.
std::string first_format_file(std::uint64_t gen) {
  const std::string entries("wan_proto=dhcp\0lan_ipaddr=192.168.1.1\0", 38);
  const std::uint32_t length = 38, checksum = 0x37a9d91e;
  std::string data = "TNVRAM1\n";
  data.append(reinterpret_cast<const char*>(&gen), sizeof gen);
  data.append(reinterpret_cast<const char*>(&length), sizeof length);
  data.append(reinterpret_cast<const char*>(&checksum), sizeof checksum);
  return data + entries;
}

TEST_F(StoreTest, FilesOfTheFirstFormatLoad) {
  mkdir((dir_ + "/flash").c_str(), 0755);
  write_file(flash_, first_format_file(3));
  std::string err = capture_stderr([&] {
    NvramStore boot = open();
    EXPECT_EQ(value_of(boot, "lan_ipaddr"), "192.168.1.1");
    EXPECT_EQ(boot.set("wan_proto", "pppoe"), 0);
    EXPECT_EQ(boot.commit(), 0);
  });
  EXPECT_EQ(err, "");
  NvramStore later = open();
  EXPECT_EQ(value_of(later, "wan_proto"), "pppoe");
  EXPECT_EQ(value_of(later, "lan_ipaddr"), "192.168.1.1");
  unlink(running_.c_str());
  NvramStore reboot = open();
  EXPECT_EQ(value_of(reboot, "wan_proto"), "pppoe");
}

// Whatever generation the loaded file had, even one that a damage left at
// the top of its range, a process sees every later set of another.
TEST_F(StoreTest, ASetIsSeenWhateverTheGenerationOfTheLoadedFile) {
  for (std::uint64_t gen : {std::uint64_t{0}, std::uint64_t{3}, std::uint64_t{1} << 63, ~std::uint64_t{0} - 1,
                            ~std::uint64_t{0}}) {
    unlink(running_.c_str());
    unlink((running_ + ".lock").c_str());
    write_file(running_, first_format_file(gen));
    NvramStore reader = open();
    EXPECT_EQ(value_of(reader, "wan_proto"), "dhcp") << gen;
    NvramStore writer = open();
    for (const char* proto : {"pppoe", "pptp", "l2tp"}) {
      ASSERT_EQ(writer.set("wan_proto", proto), 0);
      EXPECT_EQ(value_of(reader, "wan_proto"), proto) << gen;
    }
    NvramStore later = open();
    EXPECT_EQ(value_of(later, "wan_proto"), "l2tp") << gen;
  }
}

TEST_F(StoreTest, CorruptFlashStartsEmptyAndSaysSo) {
  mkdir((dir_ + "/flash").c_str(), 0755);
  write_file(flash_, "TNVRAM1\nrubbish");
  testing::internal::CaptureStderr();
  NvramStore s = open();
  EXPECT_EQ(value_of(s, "anything"), "<unset>");
  EXPECT_EQ(s.set("k", "v"), 0);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find(flash_), std::string::npos) << err;
  EXPECT_NE(err.find("empty store"), std::string::npos) << err;
}

std::uintmax_t size_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

std::string listing(NvramStore& s) {
  std::string listed;
  s.for_each([](std::string_view n, std::string_view v, void* ctx) {
    *static_cast<std::string*>(ctx) += std::string(n) + "=" + std::string(v) + ";";
  }, &listed);
  return listed;
}

// A process that has read the store writes nothing for a change that changes
// nothing; a real change adds to the file.
TEST_F(StoreTest, AChangeThatChangesNothingWritesNothing) {
  NvramStore s = open();
  ASSERT_EQ(s.set("wan_ipaddr", "192.0.2.10"), 0);
  ASSERT_EQ(s.set("wan_gateway", "192.0.2.1"), 0);
  EXPECT_EQ(value_of(s, "wan_ipaddr"), "192.0.2.10");
  std::uintmax_t before = size_of(running_);
  EXPECT_EQ(s.set("wan_ipaddr", "192.0.2.10"), 0);
  EXPECT_EQ(s.unset("never_set"), 0);
  EXPECT_EQ(size_of(running_), before);
  // Another process's change is seen before the comparison.
  NvramStore other = open();
  ASSERT_EQ(other.set("wan_ipaddr", "192.0.2.99"), 0);
  EXPECT_EQ(s.set("wan_ipaddr", "192.0.2.10"), 0);
  EXPECT_GT(size_of(running_), before);
  NvramStore later = open();
  EXPECT_EQ(value_of(later, "wan_ipaddr"), "192.0.2.10");
}

// What a killed writer leaves past the committed length is not read, not
// reported, and cut by the next set.
TEST_F(StoreTest, ATornTailIsIgnoredAndCutByTheNextWriter) {
  {
    NvramStore s = open();
    ASSERT_EQ(s.set("a", "1"), 0);
    ASSERT_EQ(s.set("b", "2"), 0);
  }
  std::string whole = read_file(running_);
  for (const std::string& tail : {std::string("\x12\x34", 2), std::string(40, '\xff'), std::string("abc=def")}) {
    write_file(running_, whole + tail);
    std::string err = capture_stderr([&] {
      NvramStore s = open();
      EXPECT_EQ(value_of(s, "b"), "2");
      ASSERT_EQ(s.set("c", "3"), 0);
    });
    EXPECT_EQ(err, "");
    std::string now = read_file(running_);
    EXPECT_EQ(now.compare(0, whole.size(), whole), 0);
    // Nothing but the record of c=3: 8 bytes of head, "c", a NUL, "3".
    EXPECT_EQ(now.size(), whole.size() + 11);
    NvramStore later = open();
    EXPECT_EQ(value_of(later, "c"), "3");
    EXPECT_EQ(later.unset("c"), 0);
    whole = read_file(running_);
  }
}

// Many changes of a few names: the log is rewritten, keeps every value and
// the store order, and readers that hold the old log follow.
TEST_F(StoreTest, AGrowingLogIsRewrittenAndReadersFollow) {
  NvramStore writer = open();
  ASSERT_EQ(writer.set("first", "1"), 0);
  ASSERT_EQ(writer.set("second", "2"), 0);
  ASSERT_EQ(writer.set("third", "3"), 0);
  NvramStore reader = open();
  for (const char* name : {"first", "second", "third", "first", "second"}) value_of(reader, name);  // indexed
  std::uintmax_t largest = 0;
  const std::string pad(200, 'p');
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(writer.set("second", pad + std::to_string(i)), 0);
    largest = std::max(largest, size_of(running_));
    if (i % 37 == 0) {
      EXPECT_EQ(value_of(reader, "second"), pad + std::to_string(i)) << i;
    }
  }
  EXPECT_LT(largest, 16u << 10);
  ASSERT_EQ(writer.unset("first"), 0);
  ASSERT_EQ(writer.set("first", "again"), 0);
  EXPECT_EQ(value_of(reader, "second"), pad + "399");
  EXPECT_EQ(listing(reader), "second=" + pad + "399;third=3;first=again;");
  NvramStore later = open();
  EXPECT_EQ(listing(later), "second=" + pad + "399;third=3;first=again;");
}

// A store larger than the buffer it is read through, with a value larger than
// the buffer: every value is found, by the first get and through the index.
TEST_F(StoreTest, ALargeStoreIsReadThroughTheBuffer) {
  const std::string big(100000, 'v');
  {
    NvramStore s = open();
    value_of(s, "load");
    for (int i = 0; i < 9000; ++i) ASSERT_EQ(s.set("key_" + std::to_string(i), "value-" + std::to_string(i)), 0);
    ASSERT_EQ(s.set("big", big), 0);
    ASSERT_EQ(s.set("after_big", "x"), 0);
  }
  ASSERT_GT(size_of(running_), 300000u);
  for (const char* first : {"key_0", "key_8999", "big", "absent"}) {
    NvramStore s = open();
    std::string_view v;
    EXPECT_EQ(s.get(first, &v), std::string(first) != "absent") << first;
    EXPECT_EQ(value_of(s, "big"), big);
    EXPECT_EQ(value_of(s, "after_big"), "x");
    for (int i = 0; i < 9000; i += 997) EXPECT_EQ(value_of(s, ("key_" + std::to_string(i)).c_str()), "value-" + std::to_string(i));
  }
}

// The second format's checksum, as a device wrote it.
std::uint32_t second_format_checksum(const std::string& entries, std::uint64_t gen) {
  std::uint64_t s1 = entries.size(), s2 = gen;
  std::size_t i = 0;
  for (; i + 8 <= entries.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, entries.data() + i, 8);
    s1 += w;
    s2 += s1;
  }
  for (; i < entries.size(); ++i) {
    s1 += static_cast<unsigned char>(entries[i]);
    s2 += s1;
  }
  std::uint64_t x = s1 ^ (s2 * 0x9E3779B97F4A7C15ull);
  return static_cast<std::uint32_t>(x ^ (x >> 32));
}

// Running and flash copies of the second format are read; the running copy
// is rewritten in the current format once, the flash copy at the next commit.
TEST_F(StoreTest, FilesOfTheSecondFormatAreConverted) {
  const std::string entries("wan_proto=dhcp\0banner=a\nb=c\0", 28);
  std::uint64_t gen = 7;
  std::uint32_t length = static_cast<std::uint32_t>(entries.size());
  std::uint32_t sum = second_format_checksum(entries, gen);
  std::string file = "TNVRAM2\n";
  file.append(reinterpret_cast<const char*>(&gen), 8).append(reinterpret_cast<const char*>(&length), 4);
  file.append(reinterpret_cast<const char*>(&sum), 4).append(entries);
  mkdir((dir_ + "/flash").c_str(), 0755);
  for (const std::string& path : {running_, flash_}) {
    unlink(running_.c_str());
    unlink((running_ + ".lock").c_str());
    write_file(path, file);
    std::string err = capture_stderr([&] {
      NvramStore s = open();
      EXPECT_EQ(value_of(s, "banner"), "a\nb=c") << path;
      EXPECT_EQ(listing(s), "wan_proto=dhcp;banner=a\nb=c;") << path;
    });
    EXPECT_EQ(err, "") << path;
    EXPECT_EQ(read_file(running_).substr(0, 8), "TNVRAM3\n") << path;
  }
  NvramStore s = open();
  ASSERT_EQ(s.commit(), 0);
  EXPECT_EQ(read_file(flash_).substr(0, 8), "TNVRAM3\n");
}

// A lock file lost while the running copy stays (or a new one beside it)
// keeps every value, unreported.
TEST_F(StoreTest, ANewLockFileKeepsTheRunningCopy) {
  {
    NvramStore s = open();
    ASSERT_EQ(s.set("a", "1"), 0);
    ASSERT_EQ(s.set("b", "2"), 0);
  }
  unlink((running_ + ".lock").c_str());
  std::string err = capture_stderr([&] {
    NvramStore s = open();
    EXPECT_EQ(value_of(s, "a"), "1");
    EXPECT_EQ(s.set("c", "3"), 0);
    NvramStore other = open();
    EXPECT_EQ(value_of(other, "b"), "2");
    EXPECT_EQ(value_of(other, "c"), "3");
  });
  EXPECT_EQ(err, "");
}

// Several processes setting keys at once: every update survives.
TEST_F(StoreTest, ConcurrentSetsFromSeveralProcessesLoseNothing) {
  constexpr int kProcs = 6, kKeys = 40;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      NvramStore s(running_, flash_);
      int bad = 0;
      for (int k = 0; k < kKeys; ++k) {
        bad += s.set("p" + std::to_string(p) + "_k" + std::to_string(k), std::to_string(p * 1000 + k)) != 0;
        bad += s.set("shared_counter_by_" + std::to_string(p), std::to_string(k)) != 0;
      }
      _exit(bad);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int status;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  NvramStore s = open();
  for (int p = 0; p < kProcs; ++p) {
    for (int k = 0; k < kKeys; ++k) {
      EXPECT_EQ(value_of(s, ("p" + std::to_string(p) + "_k" + std::to_string(k)).c_str()),
                std::to_string(p * 1000 + k));
    }
    EXPECT_EQ(value_of(s, ("shared_counter_by_" + std::to_string(p)).c_str()), std::to_string(kKeys - 1));
  }
}

// A writer killed at random moments of its sets and commits never leaves a
// store that fails to load, and every set it finished is there.
TEST_F(StoreTest, WriterKilledAtRandomMomentsNeverLeavesAnUnloadableStore) {
  {
    NvramStore s = open();
    for (int i = 0; i < 200; ++i) s.set("filler" + std::to_string(i), std::string(40, 'x'));
    s.commit();
  }
  std::mt19937 rng(12345);
  int pipefd[2];
  for (int round = 0; round < 30; ++round) {
    ASSERT_EQ(pipe(pipefd), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipefd[0]);
      NvramStore s(running_, flash_);
      for (int i = 0;; ++i) {
        s.set("round", std::to_string(round));
        s.set("counter", std::to_string(i));
        // Report each finished set, so the parent knows a floor.
        ssize_t w = write(pipefd[1], &i, sizeof i);
        (void)w;
        if (i % 7 == 0) s.commit();
      }
    }
    close(pipefd[1]);
    usleep(std::uniform_int_distribution<int>(0, 20000)(rng));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    int last = -1, v;
    while (read(pipefd[0], &v, sizeof v) == sizeof v) last = v;
    close(pipefd[0]);

    testing::internal::CaptureStderr();
    NvramStore s = open();
    std::string counter = value_of(s, "counter");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "") << "round " << round;
    EXPECT_EQ(value_of(s, "filler199"), std::string(40, 'x'));
    if (last >= 0) {
      EXPECT_GE(std::atoi(counter.c_str()), last) << "round " << round;
      EXPECT_EQ(value_of(s, "round"), std::to_string(round));
    }
    // The flash copy loads too.
    unlink(running_.c_str());
    testing::internal::CaptureStderr();
    NvramStore boot = open();
    EXPECT_EQ(value_of(boot, "filler0"), std::string(40, 'x'));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "round " << round;
  }
}

}  // namespace
