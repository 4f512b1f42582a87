/*
 * Exercises the option-route parsers, the installer, the `route -n` reader and the deletion replay
 * against a FakePlatform whose journal holds each shell command as text. The route table is a
 * single global that outlives any one test, so the fixture empties it and deletes the record and
 * snapshot files both before and after each test. Parsing tests copy their bytes into an
 * exact-size heap buffer. Install tests have the fake shell write a scripted listing when the
 * snapshot command runs. Replay tests write the record file directly and compare the commands that
 * reach the shell with the refusals printed on stderr.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/routes/routes.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;

// These repeat the paths and the command built into option_routes.cc: the fake shell compares the
// command string exactly, and the fixture deletes these files by name.
constexpr char kRecord[] = "/tmp/delDhcpOptionRoute";
constexpr char kSnapshot[] = "/tmp/formerRouteTbl";
constexpr char kSnapshotCommand[] = "route -n > /tmp/formerRouteTbl";

// inet_ntoa returns a shared static buffer, so the result is copied into a std::string before the
// next call can overwrite it.
std::string dotted(std::uint32_t net_order) {
  in_addr a{};
  a.s_addr = net_order;
  return inet_ntoa(a);
}

// The table's entries that are in use, as "network/netmask via gateway".
std::vector<std::string> stored_routes() {
  std::vector<std::string> out;
  const OptionRoute* table = option_route_table();
  for (int i = 0; i < kOptionRouteSlots; ++i) {
    if (table[i].network == 0) continue;
    out.push_back(dotted(table[i].network) + "/" + dotted(table[i].netmask) + " via " + dotted(table[i].gateway));
  }
  return out;
}

// The parsers get buffers of exactly the size they are told, so that a read
// past the end is a read past the allocation.
void parse(void (*parser)(const unsigned char*, std::size_t), const std::vector<unsigned char>& bytes) {
  // An empty vector still gets a one-byte allocation so the parser receives a non-null pointer
  // with length 0.
  std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size() ? bytes.size() : 1]);
  std::copy(bytes.begin(), bytes.end(), exact.get());
  parser(exact.get(), bytes.size());
}

class OptionRoutes : public testing::Test {
 protected:
  // The table is global and keeps entries across tests; store_route skips occupied slots, so stale
  // entries would shift every position.
  OptionRoutes() {
    reset_option_routes();
    fs::remove_all(kRecord);
    fs::remove_all(kSnapshot);
  }
  ~OptionRoutes() override {
    reset_option_routes();
    fs::remove_all(kRecord);
    fs::remove_all(kSnapshot);
  }
  FakePlatform fake;
};

// ---- Parsing -------------------------------------------------------------------

TEST_F(OptionRoutes, ClasslessBytesBecomeMaskedRoutes) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::vector<std::string> routes;
  } cases[] = {
      {"width 24", {0x18, 0x0a, 0x00, 0x00, 0xc0, 0xa8, 0x01, 0x01}, {"10.0.0.0/255.255.255.0 via 192.168.1.1"}},
      {"width 32 takes four octets",
       {0x20, 0x0a, 0x01, 0x02, 0x03, 0xc0, 0xa8, 0x01, 0x01},
       {"10.1.2.3/255.255.255.255 via 192.168.1.1"}},
      {"width 8", {0x08, 0x0a, 0xc0, 0xa8, 0x01, 0x01}, {"10.0.0.0/255.0.0.0 via 192.168.1.1"}},
      {"width 12 masks the host bits",
       {0x0c, 0x0a, 0xff, 0xc0, 0xa8, 0x01, 0x01},
       {"10.240.0.0/255.240.0.0 via 192.168.1.1"}},
      {"width 25", {0x19, 0xc0, 0x00, 0x02, 0xff, 0x0a, 0x00, 0x00, 0x01}, {"192.0.2.128/255.255.255.128 via 10.0.0.1"}},
      {"a default route is passed over",
       {0x00, 0xc0, 0xa8, 0x01, 0x01, 0x10, 0xac, 0x10, 0xc0, 0xa8, 0x01, 0x02},
       {"172.16.0.0/255.255.0.0 via 192.168.1.2"}},
      {"a default route alone", {0x00, 0xc0, 0xa8, 0x01, 0x01}, {}},
      {"two routes in order",
       {0x18, 0x0a, 0x00, 0x00, 0xc0, 0xa8, 0x01, 0x01, 0x10, 0xac, 0x10, 0xc0, 0xa8, 0x01, 0x02},
       {"10.0.0.0/255.255.255.0 via 192.168.1.1", "172.16.0.0/255.255.0.0 via 192.168.1.2"}},
      {"a width over 32 ends the option",
       {0x18, 0x0a, 0x00, 0x00, 0xc0, 0xa8, 0x01, 0x01, 0x21, 0x0b, 0x00, 0x00, 0x00, 0x00, 0xc0, 0xa8, 0x01, 0x01,
        0x18, 0x0c, 0x00, 0x00, 0xc0, 0xa8, 0x01, 0x01},
       {"10.0.0.0/255.255.255.0 via 192.168.1.1"}},
      {"a route cut short ends the option",
       {0x18, 0x0a, 0x00, 0x00, 0xc0, 0xa8, 0x01, 0x01, 0x18, 0x0b, 0x00, 0x00, 0xc0, 0xa8, 0x01},
       {"10.0.0.0/255.255.255.0 via 192.168.1.1"}},
      {"a destination cut short", {0x18, 0x0a, 0x00, 0x00, 0xc0, 0xa8, 0x01, 0x01, 0x20, 0x0b, 0x00},
       {"10.0.0.0/255.255.255.0 via 192.168.1.1"}},
      {"four bytes are too few", {0x08, 0x0a, 0xc0, 0xa8}, {}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    // Reset per case, since each parse begins at slot 0 but passes over slots still holding a
    // network.
    reset_option_routes();
    parse(parse_classless_routes, c.bytes);
    EXPECT_EQ(stored_routes(), c.routes) << c.name;
  }
}

TEST_F(OptionRoutes, StaticBytesBecomeHostRoutes) {
  // A record is 8 bytes; a 3-byte tail is dropped by the loop condition, 7 bytes make no record,
  // and 4 bytes fail the len < 5 check.
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    std::vector<std::string> routes;
  } cases[] = {
      {"two records",
       {0x0a, 0x00, 0x00, 0x05, 0xc0, 0xa8, 0x01, 0x01, 0xac, 0x10, 0x01, 0x02, 0xc0, 0xa8, 0x01, 0x02},
       {"10.0.0.5/255.255.255.255 via 192.168.1.1", "172.16.1.2/255.255.255.255 via 192.168.1.2"}},
      {"bytes after the last record are ignored",
       {0x0a, 0x00, 0x00, 0x05, 0xc0, 0xa8, 0x01, 0x01, 0xac, 0x10, 0x01},
       {"10.0.0.5/255.255.255.255 via 192.168.1.1"}},
      {"no complete record", {0x0a, 0x00, 0x00, 0x05, 0xc0, 0xa8, 0x01}, {}},
      {"four bytes", {0x0a, 0x00, 0x00, 0x05}, {}},
  };
  for (const Case& c : cases) {
    reset_option_routes();
    parse(parse_static_routes, c.bytes);
    EXPECT_EQ(stored_routes(), c.routes) << c.name;
  }
}

TEST_F(OptionRoutes, StaticRoutesFollowTheClasslessOnes) {
  parse(parse_classless_routes, {0x18, 0x0a, 0x00, 0x00, 0xc0, 0xa8, 0x01, 0x01});
  parse(parse_static_routes, {0x0a, 0x00, 0x00, 0x05, 0xc0, 0xa8, 0x01, 0x01});
  EXPECT_EQ(stored_routes(), (std::vector<std::string>{"10.0.0.0/255.255.255.0 via 192.168.1.1",
                                                       "10.0.0.5/255.255.255.255 via 192.168.1.1"}));
  // The static parser also starts at slot 0, finds it taken by the classless route, and stores
  // into slot 1.
  EXPECT_EQ(dotted(option_route_table()[1].network), "10.0.0.5");
}

TEST_F(OptionRoutes, TheSixtyFifthRouteOverflows) {
  struct Case {
    int classless;
    int classful;
  } cases[] = {{65, 0}, {0, 65}, {60, 5}, {64, 1}};
  for (const Case& c : cases) {
    reset_option_routes();
    std::vector<unsigned char> classless, classful;
    for (int i = 0; i < c.classless; ++i) {
      classless.insert(classless.end(), {0x18, 0x0a, static_cast<unsigned char>(i), 0x00, 0xc0, 0xa8, 0x01, 0x01});
    }
    for (int i = 0; i < c.classful; ++i) {
      classful.insert(classful.end(), {0x0b, 0x00, 0x00, static_cast<unsigned char>(i + 1), 0xc0, 0xa8, 0x01, 0x01});
    }
    std::string out = capture_stdout([&] {
      parse(parse_classless_routes, classless);
      parse(parse_static_routes, classful);
    });
    // Only one message appears: with 65 classless routes the static buffer is empty, and in the
    // mixed cases the classless routes fit and the static parser stops at its first failed store.
    EXPECT_EQ(out, "static routes overlap!\n") << c.classless << "+" << c.classful;
    std::vector<std::string> routes = stored_routes();
    ASSERT_EQ(routes.size(), 64u);
    EXPECT_EQ(routes[0], c.classless ? "10.0.0.0/255.255.255.0 via 192.168.1.1"
                                     : "11.0.0.1/255.255.255.255 via 192.168.1.1");
  }
}

// ---- Installing -------------------------------------------------------------------

constexpr char kRouteN[] =
    "Kernel IP routing table\n"
    "Destination     Gateway         Genmask         Flags Metric Ref    Use Iface\n"
    "0.0.0.0         192.168.1.1     0.0.0.0         UG    0      0        0 eth0\n"
    "10.0.0.0        192.168.1.1     255.255.255.0   UG    0      0        0 eth0\n"
    "127.0.0.0       0.0.0.0         255.0.0.0       U     0      0        0 lo\n"
    "172.16.0.0      192.168.1.9     255.255.0.0     UG    0      0        0 eth0\n"
    "172.16.0.0      192.168.1.2     255.255.0.0     !     0      0        0 eth0\n"
    "172.16.0.0      192.168.1.2     255.255.0.0     UG    0      0        0 eth0\n"
    "192.168.1.0     0.0.0.0         255.255.255.0   U     0      0        0 eth0\n";

// The shell leaves |snapshot| behind for "route -n".
void snapshot_with(FakePlatform& fake, const std::string& snapshot) {
  // Only the exact snapshot command leaves a file; every other command returns 0 and writes
  // nothing.
  fake.on_shell = [snapshot](const std::string& command) {
    if (command == kSnapshotCommand) write_file(kSnapshot, snapshot);
    return 0;
  };
}

TEST_F(OptionRoutes, InstallsEachRouteNotUpAndRecordsItsDeletionFirst) {
  snapshot_with(fake, kRouteN);
  parse(parse_classless_routes,
        {0x18, 0x0a, 0x00, 0x00, 0xc0, 0xa8, 0x01, 0x01,         // up already
         0x18, 0x0a, 0x00, 0x00, 0xc0, 0xa8, 0x01, 0x05,         // same network, another gateway
         0x10, 0xac, 0x10, 0xc0, 0xa8, 0x01, 0x02,               // listed first as not up
         0x18, 0xc0, 0x00, 0x02, 0xc0, 0xa8, 0x01, 0x01,         // absent
         0x01, 0x00, 0xc0, 0xa8, 0x01, 0x01,                     // network 0.0.0.0: never installed
         0x18, 0x0a, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00});       // no gateway: never installed
  add_table_routes();
  EXPECT_EQ(fake.text(),
            "shell route -n > /tmp/formerRouteTbl\n"
            "shell route -n > /tmp/formerRouteTbl\n"
            "shell echo 'route del -net 10.0.0.0 netmask 255.255.255.0' >> /tmp/delDhcpOptionRoute &\n"
            "shell route add -net 10.0.0.0 netmask 255.255.255.0 gw 192.168.1.5\n"
            "shell route -n > /tmp/formerRouteTbl\n"
            "shell echo 'route del -net 172.16.0.0 netmask 255.255.0.0' >> /tmp/delDhcpOptionRoute &\n"
            "shell route add -net 172.16.0.0 netmask 255.255.0.0 gw 192.168.1.2\n"
            "shell route -n > /tmp/formerRouteTbl\n"
            "shell echo 'route del -net 192.0.2.0 netmask 255.255.255.0' >> /tmp/delDhcpOptionRoute &\n"
            "shell route add -net 192.0.2.0 netmask 255.255.255.0 gw 192.168.1.1\n");
  // route_is_up deletes the snapshot after each read, so none is left after the loop.
  EXPECT_FALSE(fs::exists(kSnapshot));
  EXPECT_EQ(stored_routes().size(), 5u);  // the table is left as it was
}

// No on_shell is set, so no snapshot file appears, route_is_up returns false, and the route is
// installed.
TEST_F(OptionRoutes, WithoutASnapshotTheRouteIsInstalled) {
  parse(parse_static_routes, {0x0a, 0x00, 0x00, 0x05, 0xc0, 0xa8, 0x01, 0x01});
  add_table_routes();
  EXPECT_EQ(fake.text(),
            "shell route -n > /tmp/formerRouteTbl\n"
            "shell echo 'route del -net 10.0.0.5 netmask 255.255.255.255' >> /tmp/delDhcpOptionRoute &\n"
            "shell route add -net 10.0.0.5 netmask 255.255.255.255 gw 192.168.1.1\n");
}

TEST(RouteSnapshot, FindsTheFirstLineForTheNetworkAndGateway) {
  // inet_addr yields a network-order word, the same form as the network AND netmask key passed by
  // add_table_routes.
  auto key = [](const char* net) { return inet_addr(net); };
  struct Case {
    std::string snapshot;
    const char* network;
    const char* gateway;
    bool present;
  } cases[] = {
      {kRouteN, "10.0.0.0", "192.168.1.1", true},
      {kRouteN, "10.0.0.0", "192.168.1.5", false},
      {kRouteN, "172.16.0.0", "192.168.1.9", true},
      {kRouteN, "172.16.0.0", "192.168.1.2", false},  // the first such line is not up
      {kRouteN, "127.0.0.0", "0.0.0.0", false},       // loopback lines are passed over
      {kRouteN, "192.168.1.0", "0.0.0.0", true},
      {"", "10.0.0.0", "192.168.1.1", false},
      {"10.0.0.0 192.168.1.1 255.255.255.0\n", "10.0.0.0", "192.168.1.1", false},
      {"10.0.0.9 192.168.1.1 255.255.255.0 U\n", "10.0.0.0", "192.168.1.1", true},
      {"Dx 192.168.1.1 255.255.255.0 U\n", "0.0.0.0", "192.168.1.1", false},
      {std::string(90, ' ') + "10.0.0.0 192.168.1.1 255.255.255.0 U\n", "10.0.0.0", "192.168.1.1", false},
      {"garbage 192.168.1.1 255.255.255.0 U\n", "10.0.0.0", "192.168.1.1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(route_present_in_snapshot(c.snapshot, key(c.network), c.gateway), c.present)
        << c.network << " via " << c.gateway << "\n" << c.snapshot;
  }
}

// ---- Replaying the deletions ------------------------------------------------------------

TEST_F(OptionRoutes, ReplayRunsTheRecordOnceAndRemovesIt) {
  // With no record file fopen fails and nothing runs.
  replay_option_route_deletions();
  EXPECT_TRUE(fake.journal.empty());

  write_file(kRecord,
             "route del -net 10.0.0.0 netmask 255.255.255.0\n"
             "route del -net 10.0.0.5 netmask 255.255.255.255");
  // The last line has no newline and is still run.
  replay_option_route_deletions();
  EXPECT_EQ(fake.text(),
            "shell route del -net 10.0.0.0 netmask 255.255.255.0\n"
            "shell route del -net 10.0.0.5 netmask 255.255.255.255\n");
  EXPECT_FALSE(fs::exists(kRecord));

  fake.journal.clear();
  // The record was removed after the first replay, so a second replay finds nothing.
  replay_option_route_deletions();
  EXPECT_TRUE(fake.journal.empty());
}

TEST_F(OptionRoutes, ReplayRunsOnlyRecordedDeletions) {
  // The std::string with an explicit length of 46 keeps the NUL byte and the ";id" after it inside
  // the line.
  write_file(kRecord,
             "route del -net 10.0.0.0 netmask 255.255.255.0; reboot\n"
             "\n"
             "rm -rf /\n"
             "route del -net 10.0.0.0 netmask 255.255.255.0\n"
             "route del -net $(reboot) netmask 255.255.255.0\n" +
                 std::string(140, 'x') + "\n" + std::string("route del -net 10.0.0.0 netmask 255.0.0.0\0;id\n", 46));
  std::string err = capture_stderr([] { replay_option_route_deletions(); });
  EXPECT_EQ(fake.text(), "shell route del -net 10.0.0.0 netmask 255.255.255.0\n");
  // Five non-empty lines fail the check; the empty line is skipped before validation and prints
  // nothing.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 5) << err;
  EXPECT_EQ(err.substr(0, err.find('\n') + 1),
            "replay_option_route_deletions: refused recorded deletion "
            "\"route del -net 10.0.0.0 netmask 255.255.255.0; reboot\"\n");
  // The record is removed even when some of its lines were refused.
  EXPECT_FALSE(fs::exists(kRecord));
}

TEST(RouteDeletion, AcceptsOnlyTheRecordedForm) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view line;
    bool valid;
  } cases[] = {
      {"route del -net 10.0.0.0 netmask 255.255.255.0\0;reboot"sv, false},
      {"route del -net 10.0.0.0\0 netmask 255.255.255.0"sv, false},
      {"route del -net 10.0.0.0 netmask 255.255.255.0", true},
      {"route del -net 10.0.0.0 netmask 255.255.255.0 ", false},
      {"route del -net 10.0.0.0  netmask 255.255.255.0", false},
      {"route del -net 10.0.0.0 netmask 255.255.255.0\nreboot", false},
      {"route del -net 10.0.0 netmask 255.255.255.0", false},
      {"route del -net 10.0.0.0 netmask", false},
      {"route add -net 10.0.0.0 netmask 255.255.255.0", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(valid_route_deletion(c.line), c.valid) << c.line;
}

}  // namespace
