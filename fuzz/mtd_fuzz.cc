// The /proc/mtd reader of the service manager's start with the table drawn
// from the input (its bytes as they stand): the NAND data partition it finds
// and mounts. Whatever the table, the partition mounted is the first entry
// "mtdN:" (N decimal, read as the reader reads lines) whose line names
// "brcmnand", and no shell command gains an outside word.
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_commands.h"
#include "platform/fake_platform.h"
#include "rc/manager/manager.h"

namespace {

constexpr std::size_t kLineSize = 4096;  // the reader takes 4095 characters at a time

// The device of the first line of |table| that is an "mtdN:" entry naming
// brcmnand, as the reader cuts lines: pieces of at most 4095 characters up to
// and with the newline, each seen up to its first NUL. Empty for none.
std::string expected_device(const std::string& table) {
  std::size_t pos = 0;
  while (pos < table.size()) {
    std::size_t end = table.find('\n', pos);
    end = end == std::string::npos ? table.size() : end + 1;
    if (end - pos > kLineSize - 1) end = pos + kLineSize - 1;
    std::string line = table.substr(pos, end - pos);
    pos = end;
    line.resize(line.find('\0') == std::string::npos ? line.size() : line.find('\0'));
    if (line.compare(0, 3, "mtd") != 0 || line.find("brcmnand") == std::string::npos) continue;
    std::size_t i = 3;
    long long n = 0;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9' && n <= INT_MAX) n = n * 10 + (line[i++] - '0');
    if (i == 3 || i >= line.size() || line[i] != ':' || n > INT_MAX) continue;
    return "/dev/mtdblock" + std::to_string(n);
  }
  return std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FakePlatform fake;
  const std::string table(reinterpret_cast<const char*>(data), size);
  fake.kernel_tables["/proc/mtd"] = table;
  mount_nand_partition();
  fuzz_check_commands(fake.journal);
  std::string mounted;
  for (const std::string& l : fake.journal) {
    if (l.compare(0, 6, "mount ") != 0) continue;
    fuzz_require(mounted.empty(), "a second partition mounted", l);
    mounted = l.substr(6, l.find(' ', 6) - 6);
    fuzz_require(l == "mount " + mounted + " /tmp/media/nand jffs2 0 (null)", "a mount other than the partition's", l);
  }
  const std::string expected = expected_device(table);
  fuzz_require(mounted == expected, "the partition mounted is not the first brcmnand entry",
               "mounted " + mounted + ", expected " + expected);
  return 0;
}
