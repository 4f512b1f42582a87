// Option 121 and 33 bytes from a DHCP server, the installation of the table
// they fill, and the replay of a deletion record any local process could
// have written. The first byte picks the option (bit 0) and whether the rest
// after the option's bytes is a deletion record to replay (bit 1); the second
// byte is the option's length.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/fuzz_check.h"
#include "platform/fake_platform.h"
#include "rc/routes/routes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool classless = data[0] & 1;
  const bool replay = data[0] & 2;
  std::size_t len = data[1];
  if (len > size - 2) len = size - 2;
  const unsigned char* option = data + 2;

  FakePlatform fake;
  reset_option_routes();
  (classless ? parse_classless_routes : parse_static_routes)(option, len);

  for (int i = 0; i < kOptionRouteSlots; ++i) {
    const OptionRoute& r = option_route_table()[i];
    if (r.network == 0) continue;
    const std::uint32_t host_bits = ~ntohl(r.netmask);
    fuzz_require((host_bits & (host_bits + 1)) == 0, "a table netmask that is not contiguous",
                 std::to_string(host_bits));
    if (classless) fuzz_require((r.network & ~r.netmask) == 0, "a network with host bits", std::to_string(i));
  }

  add_table_routes();
  // Every deletion the install step records passes the check that the
  // replay applies to the record.
  for (const std::string& l : fake.lines("shell echo 'route del -net ")) {
    std::string line = l.substr(std::string("shell echo '").size());
    line = line.substr(0, line.find('\''));
    fuzz_require(valid_route_deletion(line), "a recorded deletion its own check refuses", line);
  }

  if (replay) {
    const std::uint8_t* rest = option + len;
    std::size_t rest_size = size - 2 - len;
    if (FILE* f = std::fopen("/tmp/delDhcpOptionRoute", "wb")) {
      std::fwrite(rest, 1, rest_size, f);
      std::fclose(f);
    }
    replay_option_route_deletions();
    for (const std::string& l : fake.lines("shell route del")) {
      fuzz_require(valid_route_deletion(std::string_view(l).substr(6)), "a replayed line that is not a deletion", l);
    }
  }
  fuzz_check_journal(fake.journal);
  std::remove("/tmp/delDhcpOptionRoute");
  return 0;
}
