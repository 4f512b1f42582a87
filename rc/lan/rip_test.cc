/*
 * Tests for the RIP configuration writer and the daemon start and stop, run against FakePlatform.
 * Its nvram map supplies every setting, its journal records each eval and platform call, and
 * on_eval chooses their results. The files are real, under /tmp, and are read back whole.
 * write_rip_section appends to ripd.conf, so each test first clears the three paths through the
 * fixture, or through WanSection for a single section.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/format.h"
#include "rc/lan/lan.h"

namespace {

using Lines = std::vector<std::string>;

bool exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// A file that is missing reads as an empty string, because the unopened buffer yields no
// characters.
std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lines of |text|; the text ends with a newline when it is not empty.
Lines split_lines(const std::string& text) {
  // A final newline yields no empty last line: "a\nb\n" gives {"a", "b"}, and "" gives {}.
  Lines out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

// A directory with an entry in it stands in for a file that cannot be opened
// (nor removed).
void block_path(const char* path) {
  ::mkdir(path, 0755);
  // The entry inside makes start_rip's std::remove fail on the directory, so the path survives
  // into the section and fopen fails on it.
  std::string inner = std::string(path) + "/x";
  std::fclose(std::fopen(inner.c_str(), "w"));
}

void unblock_path(const char* path) {
  // The entry goes first; rmdir refuses a directory that is not empty.
  std::string inner = std::string(path) + "/x";
  std::remove(inner.c_str());
  ::rmdir(path);
}

// Each test starts from the nvram below and from /tmp holding none of the three files.
class Rip : public testing::Test {
 protected:
  void SetUp() override {
    // Clears anything a crashed earlier test left behind, including a blocked directory.
    Clean();
    fake.nvram = {{"rip_enable", "1"},
                  {"rip_dir", "1"},
                  {"rip_version", "2"},
                  {"rip_multicast", "0"},
                  {"lan_ifname", "br0"},
                  {"wan_ifname", "eth0"},
                  {"wan_proto", "dhcp"},
                  {"lan_ipaddr", "192.168.1.1"},
                  {"lan_netmask", "255.255.255.0"}};
  }
  void TearDown() override { Clean(); }
  static void Clean() {
    for (const char* p : {"/tmp/ripd.conf", "/tmp/zebra.conf", "/tmp/M.conf"}) {
      // Unblocking first lets the same loop clear a directory or a plain file.
      unblock_path(p);
      std::remove(p);
    }
  }
  // The WAN section of eth0 written alone.
  std::string WanSection() {
    // Without this removal the section would append to an earlier one; zebra.conf only gains
    // nothing.
    std::remove("/tmp/ripd.conf");
    write_rip_section("eth0", 0);
    return slurp("/tmp/ripd.conf");
  }
  // perror and refuse both write to stderr, so this is how their diagnostics are checked.
  std::string Stderr(const std::function<void()>& f) {
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
  }

  FakePlatform fake;
};

// Each section has six head lines, then five direction lines and the permit line; the WAN adds the
// LAN deny, for 12 and 13 lines. on_eval shows that start_rip returns ripd's result. The stale
// marker must go, because multicast is 0.
TEST_F(Rip, SendAndReceiveSectionsAreTwelveAndThirteenLines) {
  fake.on_eval = [](const std::vector<std::string>& argv) { return argv[0] == "ripd" ? 3 : 0; };
  std::fclose(std::fopen("/tmp/M.conf", "w"));  // left over from an earlier start
  EXPECT_EQ(start_rip(), 3);
  EXPECT_EQ(slurp("/tmp/ripd.conf"),
            "interface br0\n"
            "router rip\n"
            "redistribute kernel\n"
            "redistribute connected\n"
            "redistribute static\n"
            "network br0\n"
            "interface br0\n"
            "ip rip send version 2\n"
            "ip rip receive version 2\n"
            "router rip\n"
            "distribute-list privatebr0 out br0\n"
            "access-list privatebr0 permit any\n"
            "interface eth0\n"
            "router rip\n"
            "redistribute kernel\n"
            "redistribute connected\n"
            "redistribute static\n"
            "network eth0\n"
            "interface eth0\n"
            "ip rip send version 2\n"
            "ip rip receive version 2\n"
            "router rip\n"
            "distribute-list privateeth0 out eth0\n"
            "access-list privateeth0 deny 192.168.1.1/24\n"
            "access-list privateeth0 permit any\n");
  ASSERT_TRUE(exists("/tmp/zebra.conf"));
  EXPECT_EQ(slurp("/tmp/zebra.conf"), "");
  EXPECT_FALSE(exists("/tmp/M.conf"));
  // The RIP port is opened before either daemon, and zebra starts before ripd.
  EXPECT_EQ(fake.text(),
            "call nfApi_setDeviceListenPort 0 520 1\n"
            "eval console zebra -d -f /tmp/zebra.conf\n"
            "eval console ripd -d -f /tmp/ripd.conf\n");
}

TEST_F(Rip, EachStartRewritesTheFiles) {
  // Each start removes both files first, so the second run matches the first instead of doubling
  // it.
  start_rip();
  std::string first = slurp("/tmp/ripd.conf");
  start_rip();
  EXPECT_EQ(slurp("/tmp/ripd.conf"), first);
}

TEST_F(Rip, DirectionZeroWritesOnlyTheHeadLinesAndStillStartsTheDaemons) {
  fake.nvram["rip_dir"] = "0";
  // Direction 0 takes the switch's default case, and "no router rip" is written because dir > 0
  // fails. rip_enable alone still starts both daemons.
  EXPECT_EQ(start_rip(), 0);
  EXPECT_EQ(slurp("/tmp/ripd.conf"),
            "interface br0\nno router rip\nredistribute kernel\nredistribute connected\nredistribute static\n"
            "network br0\n"
            "interface eth0\nno router rip\nredistribute kernel\nredistribute connected\nredistribute static\n"
            "network eth0\n");
  EXPECT_EQ(fake.lines("eval").size(), 2u);
}

TEST_F(Rip, RipOffWritesTheFilesButStartsNothing) {
  for (const char* enable : {"0", "", "yes"}) {
    fake.journal.clear();
    fake.nvram["rip_enable"] = enable;
    EXPECT_EQ(start_rip(), 0);
    EXPECT_EQ(fake.text(), "") << enable;
    Lines lines = split_lines(slurp("/tmp/ripd.conf"));
    ASSERT_EQ(lines.size(), 25u) << enable;
    EXPECT_EQ(lines[1], "no router rip");
    EXPECT_EQ(lines[13], "no router rip");
  }
}

TEST_F(Rip, PppConnectionsUsePpp0OnTheWan) {
  for (const char* proto : {"pppoe", "pptp", "l2tp"}) {
    fake.nvram["wan_proto"] = proto;
    fake.nvram["rip_dir"] = "0";
    start_rip();
    Lines lines = split_lines(slurp("/tmp/ripd.conf"));
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[6], "interface ppp0") << proto;
    EXPECT_EQ(lines[11], "network ppp0") << proto;
  }
}

// Receive-only denies everything outbound on both sides, and a LAN deny never appears. Send-only
// denies everything inbound, then filters outbound like send-and-receive. The multicast "1" case
// creates the marker and does not change the lines.
TEST_F(Rip, ReceiveOnlyAndSendOnlySections) {
  struct Case {
    const char* dir;
    const char* version;
    const char* multicast;
    int lan;
    std::string tail;  // after the six head lines
  } cases[] = {
      {"2", "2", "0", 1,
       "interface br0\nno ip rip send version\nip rip receive version 2\nrouter rip\n"
       "distribute-list privatebr0 out br0\naccess-list privatebr0 deny any\n"},
      {"2", "1", "1", 0,
       "interface eth0\nno ip rip send version\nip rip receive version 1\nrouter rip\n"
       "distribute-list privateeth0 out eth0\naccess-list privateeth0 deny any\n"},
      {"3", "2", "0", 1,
       "interface br0\nip rip send version 2\nrouter rip\ndistribute-list activebr0 in br0\n"
       "access-list activebr0 deny any\nrouter rip\ndistribute-list privatebr0 out br0\n"
       "access-list privatebr0 permit any\n"},
      {"3", "1", "0", 0,
       "interface eth0\nip rip send version 1\nrouter rip\ndistribute-list activeeth0 in eth0\n"
       "access-list activeeth0 deny any\nrouter rip\ndistribute-list privateeth0 out eth0\n"
       "access-list privateeth0 deny 192.168.1.1/24\naccess-list privateeth0 permit any\n"},
  };
  for (const Case& c : cases) {
    fake.nvram["rip_dir"] = c.dir;
    fake.nvram["rip_version"] = c.version;
    fake.nvram["rip_multicast"] = c.multicast;
    std::remove("/tmp/ripd.conf");
    const char* ifname = c.lan ? "br0" : "eth0";
    EXPECT_EQ(write_rip_section(ifname, c.lan), 0);
    std::string head = strf(
        "interface %s\nrouter rip\nredistribute kernel\nredistribute connected\nredistribute static\nnetwork %s\n",
        ifname, ifname);
    EXPECT_EQ(slurp("/tmp/ripd.conf"), head + c.tail) << c.dir << " " << c.lan;
  }
}

TEST_F(Rip, SendVersionLine) {
  struct Case {
    const char* multicast;
    const char* version;
    const char* line;
  } cases[] = {
      {"0", "2", "ip rip send version 2"},
      {"0", "02", "ip rip send version 2"},
      {"", "2", "ip rip send version 2"},
      {"1", "2", "ip rip send version 2"},
      {"1", "02", "ip rip send version 02"},
      {"0", "1", "ip rip send version 1"},
      {"0", "1 2", "ip rip send version 1 2"},
  };
  for (const Case& c : cases) {
    fake.nvram["rip_multicast"] = c.multicast;
    fake.nvram["rip_version"] = c.version;
    Lines lines = split_lines(WanSection());
    ASSERT_GE(lines.size(), 8u);
    EXPECT_EQ(lines[7], c.line) << c.multicast << " " << c.version;
  }
}

TEST_F(Rip, MulticastMarkerIsCreatedOnlyForMulticast) {
  struct Case {
    const char* multicast;
    bool marker;
  } cases[] = {{"1", true}, {"0", false}, {"", false}, {"2", false}};
  // atoi must give exactly 1, so "2" makes no marker. Each start removes the marker before
  // deciding.
  for (const Case& c : cases) {
    fake.nvram["rip_multicast"] = c.multicast;
    start_rip();
    EXPECT_EQ(exists("/tmp/M.conf"), c.marker) << c.multicast;
  }
}

// Direction 1 is classless only when the version reads exactly 2, and direction 3 when it reads 2
// or more; "" reads as 0. Classful: first part 1–127 gives /8, 128–191 gives /16, 192–223 gives
// /24, and 0 or 224 and above give nothing. Classless counts one bits per part: "255.255" has two
// parts, giving 16, and 1023 & 0xff is 255, giving 32. Field 5 must be exactly "1".
TEST_F(Rip, DenyLineForms) {
  struct Case {
    const char* dir;
    const char* version;
    const char* route;
    const char* deny;  // null: no line
  } cases[] = {
      // Direction 1: classless only for version 2.
      {"1", "2", "172.16.0.0:255.240.0.0:192.168.1.9:2:lab:1:0", "172.16.0.0/12"},
      {"1", "1", "172.16.0.0:255.240.0.0:192.168.1.9:2:lab:1:0", "172.16.0.0/16"},
      {"1", "3", "10.1.0.0:255.255.0.0:192.168.1.9:2:lab:1:0", "10.1.0.0/8"},
      {"1", "", "10.1.0.0:255.255.0.0:192.168.1.9:2:lab:1:0", "10.1.0.0/8"},
      // Direction 3: classful below version 2.
      {"3", "1", "192.168.5.0:255.255.255.128:192.168.1.9:2:lab:1:0", "192.168.5.0/24"},
      {"3", "2", "192.168.5.0:255.255.255.128:192.168.1.9:2:lab:1:0", "192.168.5.0/25"},
      {"3", "3", "192.168.5.0:255.255.255.128:192.168.1.9:2:lab:1:0", "192.168.5.0/25"},
      // Classful bounds.
      {"1", "1", "127.0.0.0:255.0.0.0:g:2:n:1", "127.0.0.0/8"},
      {"1", "1", "1.2.3.0:255.255.255.0:g:2:n:1", "1.2.3.0/8"},
      {"1", "1", "128.1.0.0:255.255.0.0:g:2:n:1", "128.1.0.0/16"},
      {"1", "1", "191.1.0.0:255.255.0.0:g:2:n:1", "191.1.0.0/16"},
      {"1", "1", "223.1.1.0:255.255.255.0:g:2:n:1", "223.1.1.0/24"},
      {"1", "1", "224.0.0.0:240.0.0.0:g:2:n:1", nullptr},
      {"1", "1", "240.1.0.0:255.255.0.0:g:2:n:1", nullptr},
      {"1", "1", "0.1.0.0:255.255.0.0:g:2:n:1", nullptr},
      // The classless form takes any destination.
      {"1", "2", "224.0.0.0:240.0.0.0:g:2:n:1", "224.0.0.0/4"},
      // Prefix length: the one bits of each dotted part.
      {"1", "2", "10.0.0.0:255.0.255.0:g:2:n:1", "10.0.0.0/16"},
      {"1", "2", "10.0.0.0:255.255:g:2:n:1", "10.0.0.0/16"},
      {"1", "2", "10.0.0.0:1023.1023.1023.1023:g:2:n:1", "10.0.0.0/32"},
      // Only private routes are denied.
      {"1", "2", "10.0.0.0:255.0.0.0:g:2:n:0", nullptr},
      {"1", "2", "10.0.0.0:255.0.0.0:g:2:n:11", nullptr},
      {"1", "2", "10.0.0.0:255.0.0.0:g:2:n", nullptr},
  };
  for (const Case& c : cases) {
    fake.nvram["rip_dir"] = c.dir;
    fake.nvram["rip_version"] = c.version;
    fake.nvram["static_route"] = c.route;
    std::string tail = strf("access-list privateeth0 deny 192.168.1.1/24\naccess-list privateeth0 permit any\n");
    if (c.deny) tail = strf("access-list privateeth0 deny %s\n", c.deny) + tail;
    std::string text = WanSection();
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << c.dir << " " << c.version << " " << c.route;
    EXPECT_EQ(text.substr(0, text.size() - tail.size()).find("privateeth0 deny"), std::string::npos) << c.route;
  }
}

TEST_F(Rip, PrivateRoutesInOrderAtMost32AndNeverOnTheLan) {
  std::string routes;
  // 33 routes against a cap of 32 in getTokens: the 33rd is dropped. That leaves 6 head lines + 5
  // direction lines + 32 denies + 2 tail lines = 45, in route order.
  for (int i = 1; i <= 33; ++i) routes += strf("10.%d.0.0:255.255.0.0:192.168.1.9:2:r%d:1:0 ", i, i);
  fake.nvram["static_route"] = routes;
  Lines wan = split_lines(WanSection());
  ASSERT_EQ(wan.size(), 11u + 32u + 2u);
  for (int i = 1; i <= 32; ++i) EXPECT_EQ(wan[10 + i], strf("access-list privateeth0 deny 10.%d.0.0/16", i));
  EXPECT_EQ(wan[43], "access-list privateeth0 deny 192.168.1.1/24");

  // The LAN section skips route denies, and its subnet is 192.168.x, so "10." must not appear at
  // all.
  std::remove("/tmp/ripd.conf");
  write_rip_section("br0", 1);
  EXPECT_EQ(slurp("/tmp/ripd.conf").find("10."), std::string::npos);
}

// An empty field keeps its place: the private flag stays field 5.
TEST_F(Rip, PrivateFlagIsFoundPastEmptyFields) {
  // The first route has an empty gateway, and its flag is still field 5. The second has an empty
  // field 4, and its field 5 is "0". The "1" in its field 6 is never read.
  fake.nvram["static_route"] = "10.1.0.0:255.255.0.0::2:r1:1:0 10.2.0.0:255.255.0.0:192.168.1.9:2::0:1";
  std::string text = WanSection();
  EXPECT_NE(text.find("access-list privateeth0 deny 10.1.0.0/16\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("10.2.0.0"), std::string::npos) << text;
}

TEST_F(Rip, LanDenyPrefixLength) {
  struct Case {
    const char* netmask;  // null: unset
    int prefix;
  } cases[] = {
      {nullptr, 24},          {"", 24},           {"mask", 24},          {"255.255.255.0", 24},
      {"255.255.0.0", 16},    {"255.255.255.255", 32}, {"0.0.0.0", 0},   {"255.0.255.0", 8},
      {"128.0.0.0", 1},       {"127.255.255.255", 0},  {"255.255.255.252", 30},
  };
  for (const Case& c : cases) {
    if (c.netmask) {
      fake.nvram["lan_netmask"] = c.netmask;
    } else {
      fake.nvram.erase("lan_netmask");
    }
    fake.nvram["lan_ipaddr"] = "10.0.0.138";
    std::string text = WanSection();
    EXPECT_NE(text.find(strf("access-list privateeth0 deny 10.0.0.138/%d\n", c.prefix)), std::string::npos)
        << (c.netmask ? c.netmask : "unset");
  }
}

// Each message appears twice because start_rip writes the LAN and then the WAN section, and
// ignores both failures before starting the daemons. With multicast 0 the marker is never opened,
// so blocking it is harmless.
TEST_F(Rip, FileErrorsEndTheSectionAndTheDaemonsStillStart) {
  struct Case {
    const char* blocked;
    const char* multicast;
    const char* message;
    bool ripd_written;
  } cases[] = {
      {"/tmp/ripd.conf", "0", "/tmp/ripd.conf: Is a directory\n", false},
      {"/tmp/zebra.conf", "0", "/tmp/zebra.conf: Is a directory\n", false},
      {"/tmp/M.conf", "1", "/tmp/M.conf: Is a directory\n", false},
      {"/tmp/M.conf", "0", "", true},
  };
  for (const Case& c : cases) {
    Clean();
    fake.journal.clear();
    fake.nvram["rip_multicast"] = c.multicast;
    block_path(c.blocked);
    std::string err = Stderr([] { start_rip(); });
    EXPECT_EQ(err, std::string(c.message) + c.message) << c.blocked;
    EXPECT_EQ(fake.lines("eval").size(), 2u) << c.blocked;
    // A blocked ripd.conf exists as a directory, so its existence says nothing.
    if (std::string(c.blocked) != "/tmp/ripd.conf") {
      // A failed zebra.conf or marker returns before ripd.conf is opened, so the file is never
      // created.
      EXPECT_EQ(exists("/tmp/ripd.conf"), c.ripd_written) << c.blocked;
    }

    std::remove("/tmp/ripd.conf");
    int r = 0;
    Stderr([&] { r = write_rip_section("br0", 1); });
    // The section returns fopen's errno, EISDIR for a directory, or 0 when nothing failed.
    EXPECT_EQ(r, c.message[0] ? EISDIR : 0) << c.blocked;
    unblock_path(c.blocked);
  }
}

TEST_F(Rip, StopKillsZebraThenRipd) {
  EXPECT_EQ(stop_rip(), 0);
  // Zebra is killed before ripd, and stop_rip returns 0 whatever the evals return.
  EXPECT_EQ(fake.text(), "eval console killall zebra\neval console killall ripd\n");
}

// A refused interface name ends its section before ripd.conf is opened, so only the other
// section's interface and network lines remain. A refused rip_version refuses both sections, and
// the file is never created.
TEST_F(Rip, HostileValuesAddNoLine) {
  struct Case {
    const char* key;
    std::string value;
    Lines lines;  // the whole file
    std::string diagnostic;
  } cases[] = {
      {"lan_ifname", "br0\nrouter bgp 1", {"interface eth0", "network eth0"},
       "write_rip_section: refused interface name \"br0\\nrouter bgp 1\"\n"},
      {"lan_ifname", "br0 x", {"interface eth0", "network eth0"},
       "write_rip_section: refused interface name \"br0 x\"\n"},
      {"lan_ifname", std::string(150, 'b'), {"interface eth0", "network eth0"},
       "write_rip_section: refused interface name \"" + std::string(64, 'b') + "...\"\n"},
      {"wan_ifname", "eth0\r\npassword x", {"interface br0", "network br0"},
       "write_rip_section: refused interface name \"eth0\\x0d\\npassword x\"\n"},
      {"rip_version", "2\nredistribute bgp", {},
       "write_rip_section: refused rip_version \"2\\nredistribute bgp\"\n"
       "write_rip_section: refused rip_version \"2\\nredistribute bgp\"\n"},
  };
  for (const Case& c : cases) {
    // SetUp restores the nvram and clears the files, so one case's hostile value cannot reach the
    // next.
    SetUp();
    fake.journal.clear();
    fake.nvram["rip_dir"] = "0";
    fake.nvram[c.key] = c.value;
    std::string err = Stderr([] { start_rip(); });
    Lines kept;
    for (const std::string& l : split_lines(slurp("/tmp/ripd.conf"))) {
      // Only the head's interface and network lines identify which section was written.
      if (l.rfind("interface", 0) == 0 || l.rfind("network", 0) == 0) kept.push_back(l);
    }
    EXPECT_EQ(kept, c.lines) << c.key;
    EXPECT_EQ(err, c.diagnostic) << c.key;
    EXPECT_EQ(fake.lines("eval").size(), 2u);
  }
}

TEST_F(Rip, HostileAddressesGiveNoDenyLine) {
  fake.nvram["lan_ipaddr"] = "192.168.1.1/0\naccess-list privateeth0 permit any";
  fake.nvram["static_route"] =
      "10.0.0.0\naccess-list:255.0.0.0:g:2:n:1:0 10.9.0.0:255.255.0.0:g:2:n:1:0 $(reboot):255.0.0.0:g:2:n:1:0";
  std::string err = Stderr([&] { WanSection(); });
  std::string text = slurp("/tmp/ripd.conf");
  Lines lines = split_lines(text);
  ASSERT_EQ(lines.size(), 13u) << text;
  EXPECT_EQ(lines[11], "access-list privateeth0 deny 10.9.0.0/16");
  EXPECT_EQ(lines[12], "access-list privateeth0 permit any");
  EXPECT_EQ(err,
            "write_rip_section: refused static route destination \"10.0.0.0\\naccess-list\"\n"
            "write_rip_section: refused static route destination \"$(reboot)\"\n"
            "write_rip_section: refused lan_ipaddr \"192.168.1.1/0\\naccess-list privateeth0 permit any\"\n");
}

}  // namespace
