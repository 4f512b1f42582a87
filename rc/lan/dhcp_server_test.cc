#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "platform/format.h"
#include "platform/platform.h"
#include "rc/lan/lan.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/journal.h"

// The record is exchanged with the platform library as raw bytes: fields in
// this order, no gaps.
static_assert(offsetof(ArpReplyRecord, enable) == 0, "enable first");
static_assert(offsetof(ArpReplyRecord, count) == 12, "count after 12 bytes of enable");
static_assert(offsetof(ArpReplyRecord, macs) == 16, "macs after count");
static_assert(offsetof(ArpReplyRecord, addrs) == 16 + 64 * 128, "addresses after 64 MAC slots");
static_assert(sizeof(ArpReplyRecord) == 16 + 2 * 64 * 128, "no padding");

namespace {

constexpr char kConf[] = "/tmp/udhcpd.conf";
constexpr char kResrv[] = "/tmp/udhcpd_resrv.conf";
constexpr char kLeases[] = "/tmp/udhcpd.leases";

bool exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// A directory with an entry in it: a file that can be neither opened nor
// removed.
void block_path(const char* path) {
  ::mkdir(path, 0755);
  write_file(std::string(path) + "/x", "");
}

void unblock_path(const char* path) {
  std::remove((std::string(path) + "/x").c_str());
  ::rmdir(path);
}

// The file the store below gives, with wins and domain.
const std::string kFullConf =
    "pidfile /tmp/udhcpd.pid\n"
    "start 192.168.1.2\n"
    "end 192.168.1.254\n"
    "interface br0\n"
    "remaining yes\n"
    "lease_file /tmp/udhcpd.leases\n"
    "option subnet 255.255.255.0\n"
    "option router 192.168.1.1\n"
    "option dns 192.168.1.1\n"
    "option lease 86400\n"
    "option wins 192.168.1.9\n"
    "option domain home.example\n";

std::string without_line(const std::string& text, const std::string& line) {
  std::string out = text;
  std::size_t at = out.find(line + "\n");
  if (at != std::string::npos) out.erase(at, line.size() + 1);
  return out;
}

class DhcpServer : public testing::Test {
 protected:
  void SetUp() override {
    Clean();
    fake.nvram = {{"lan_proto", "dhcp"},
                  {"dhcp_start", "192.168.1.2"},
                  {"dhcp_end", "192.168.1.254"},
                  {"lan_ifname", "br0"},
                  {"lan_netmask", "255.255.255.0"},
                  {"lan_ipaddr", "192.168.1.1"},
                  {"lan_lease", "86400"},
                  {"dhcp_wins", "wan"},
                  {"wan_wins", "192.168.1.9"},
                  {"dhcp_domain", "lan"},
                  {"lan_domain", "home.example"},
                  {"arp_enable", "disable"},
                  {"lanip_setup_changed", "0"}};
  }
  void TearDown() override { Clean(); }
  static void Clean() {
    for (const char* p : {kConf, kResrv, kLeases}) {
      unblock_path(p);
      std::remove(p);
    }
  }
  // Runs start_dhcp_server; its standard output and error into out/err.
  int Start() {
    int r = 0;
    err = capture_stderr([&] { out = capture_stdout([&] { r = start_dhcp_server(); }); });
    return r;
  }

  FakePlatform fake;
  std::string out;
  std::string err;
};

TEST_F(DhcpServer, StartPinsReservationsWritesFilesAndStartsWithPortsOff) {
  fake.nvram["arp_enable"] = "enable";
  fake.nvram["dhcp_resrv_ip"] = "192.168.1.50 10.0.0.7";
  fake.nvram["dhcp_resrv_mac"] = "02:AB:cd:00:00:50 02:00:00:00:00:07";
  fake.nvram["lanip_setup_changed"] = "1";

  EXPECT_EQ(Start(), 0);
  // The MAC keeps its case in the command and is lower case in the record.
  EXPECT_EQ(fake.text(),
            "call getReservedAddr\n"
            "shell arp -s 192.168.1.50 02:AB:cd:00:00:50\n"
            "shell arp -s 10.0.0.7 02:00:00:00:00:07\n"
            "call arp_reply_control enable 2 0:02:ab:cd:00:00:50=c0a80132 1:02:00:00:00:00:07=0a000007\n"
            "call pvDisableLanEthernetPort\n"
            "eval console udhcpd /tmp/udhcpd.conf\n"
            "sleep 3\n"
            "nvram set lanip_setup_changed=0\n"
            "nvram commit\n"
            "call pvEnableLanEthernetPort\n");
  EXPECT_EQ(out, "arp -s 192.168.1.50 02:AB:cd:00:00:50\narp -s 10.0.0.7 02:00:00:00:00:07\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(read_file(kConf), kFullConf);
  EXPECT_EQ(read_file(kResrv), "192.168.1.50 10.0.0.7\n02:AB:cd:00:00:50 02:00:00:00:00:07\n");
  ASSERT_TRUE(exists(kLeases));
  EXPECT_EQ(read_file(kLeases), "");
  EXPECT_EQ(fake.nvram["lanip_setup_changed"], "0");
  EXPECT_EQ(fake.saves, 1);
  EXPECT_EQ(fake.slept_us, 3000000u);

  // The flag is one-shot: the next start leaves the store alone, but the
  // ports still go off and on around the daemon's start.
  fake.journal.clear();
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(fake.saves, 1);
  EXPECT_TRUE(has_none(fake.journal, "nvram"));
  EXPECT_TRUE(has_in_order(fake.journal, {"call pvDisableLanEthernetPort", "eval console udhcpd /tmp/udhcpd.conf",
                                          "sleep 3", "call pvEnableLanEthernetPort"}));
}

// The optional lines: the key read is the prefix's value plus "_wins" or
// "_domain"; an empty value (or an unset key) gives no line.
TEST_F(DhcpServer, WinsAndDomainLinesComeFromTheComposedKeys) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> nvram;
    std::string conf;
  };
  const std::string base = without_line(without_line(kFullConf, "option wins 192.168.1.9"),
                                        "option domain home.example");
  const Case cases[] = {
      {"both", {}, kFullConf},
      {"wan_wins empty", {{"wan_wins", ""}}, without_line(kFullConf, "option wins 192.168.1.9")},
      {"wins prefix names an unset key", {{"dhcp_wins", "lan"}}, without_line(kFullConf, "option wins 192.168.1.9")},
      {"domain from another key",
       {{"dhcp_domain", "wan"}, {"wan_domain", "isp.example"}},
       without_line(kFullConf, "option domain home.example") + "option domain isp.example\n"},
      {"neither", {{"dhcp_wins", ""}, {"dhcp_domain", ""}}, base},
  };
  for (const Case& c : cases) {
    SetUp();
    for (const auto& kv : c.nvram) fake.nvram[kv.first] = kv.second;
    EXPECT_EQ(Start(), 0) << c.name;
    EXPECT_EQ(read_file(kConf), c.conf) << c.name;
    EXPECT_EQ(err, "") << c.name;
  }
}

TEST_F(DhcpServer, CutKeyNameIsReadAsCut) {
  // 95 + "_domain" is 102 characters; the key read is its first 99.
  std::string prefix(95, 'k');
  fake.nvram["dhcp_domain"] = prefix;
  fake.nvram[prefix + "_dom"] = "cut.example";
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(read_file(kConf), without_line(kFullConf, "option domain home.example") + "option domain cut.example\n");
}

TEST_F(DhcpServer, WithoutDhcpOnlyTheArpStepsRun) {
  fake.nvram["lan_proto"] = "static";
  fake.nvram["arp_enable"] = "enable";
  fake.nvram["dhcp_resrv_ip"] = "192.168.1.50";
  fake.nvram["dhcp_resrv_mac"] = "02:00:00:00:00:50";
  fake.nvram["lanip_setup_changed"] = "1";
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(fake.text(),
            "call getReservedAddr\n"
            "shell arp -s 192.168.1.50 02:00:00:00:00:50\n"
            "call arp_reply_control enable 1 0:02:00:00:00:00:50=c0a80132\n");
  EXPECT_FALSE(exists(kConf));
  EXPECT_FALSE(exists(kResrv));
  EXPECT_FALSE(exists(kLeases));
  EXPECT_EQ(fake.nvram["lanip_setup_changed"], "1");
}

// ARP entries only for "enable" (exactly); the control call always, with the
// true count, and empty slots otherwise.
TEST_F(DhcpServer, ArpEntriesOnlyWhenEnabled) {
  fake.nvram["dhcp_resrv_ip"] = "192.168.1.50 192.168.1.51";
  fake.nvram["dhcp_resrv_mac"] = "02:00:00:00:00:50 02:00:00:00:00:51";
  struct Case {
    const char* arp_enable;  // null: unset
    const char* control;
  };
  const Case cases[] = {
      {"disable", "call arp_reply_control disable 2"},
      {"Enable", "call arp_reply_control Enable 2"},
      {nullptr, "call arp_reply_control  2"},
      {"enable-and-more-than-eleven", "call arp_reply_control enable-and- 2"},
  };
  for (const Case& c : cases) {
    fake.journal.clear();
    if (c.arp_enable) fake.nvram["arp_enable"] = c.arp_enable; else fake.nvram.erase("arp_enable");
    EXPECT_EQ(Start(), 0);
    EXPECT_TRUE(has_none(fake.journal, "shell")) << c.control;
    EXPECT_EQ(out, "") << c.control;
    EXPECT_EQ(fake.journal[1], c.control);
  }
}

TEST_F(DhcpServer, NoReservationsGiveCountZero) {
  fake.nvram["arp_enable"] = "enable";
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(fake.journal[1], "call arp_reply_control enable 0");
  EXPECT_EQ(read_file(kResrv), "\n\n");
}

// The platform's count is never trusted past the table's 64 entries.
TEST_F(DhcpServer, CountBeyondTheTableIsCutAt64) {
  std::string ips, mac_list;
  for (int i = 0; i < 70; ++i) {
    ips += strf("%s10.0.%d.%d", i ? " " : "", i / 10, i % 10 + 1);
    mac_list += strf("%s02:00:00:00:00:%02x", i ? " " : "", i);
  }
  fake.nvram["arp_enable"] = "enable";
  fake.nvram["dhcp_resrv_ip"] = ips;
  fake.nvram["dhcp_resrv_mac"] = mac_list;
  for (const char* count : {"70", "100000"}) {
    fake.journal.clear();
    fake.data["getReservedAddr count"] = count;
    EXPECT_EQ(Start(), 0);
    EXPECT_EQ(fake.lines("shell arp -s").size(), 64u) << count;
    EXPECT_EQ(fake.lines("shell arp -s").back(), "shell arp -s 10.0.6.4 02:00:00:00:00:3f");
    std::string control = fake.lines("call arp_reply_control").at(0);
    EXPECT_EQ(control.rfind("call arp_reply_control enable 64 0:02:00:00:00:00:00=0a000001 ", 0), 0u) << control;
    EXPECT_NE(control.find(" 63:02:00:00:00:00:3f=0a000604"), std::string::npos);
  }
  // A negative count means no reservations; it is handed on as given.
  fake.journal.clear();
  fake.data["getReservedAddr count"] = "-1";
  EXPECT_EQ(Start(), 0);
  EXPECT_TRUE(has_none(fake.journal, "shell"));
  EXPECT_EQ(fake.journal[1], "call arp_reply_control enable -1");
}

TEST_F(DhcpServer, LeaseFileIsCreatedButNeverTruncated) {
  write_file(kLeases, "lease bytes of the daemon");
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(read_file(kLeases), "lease bytes of the daemon");
}

TEST_F(DhcpServer, FileThatCannotBeOpenedStopsBeforeThePorts) {
  struct Case {
    const char* blocked;
    const char* conf;  // what /tmp/udhcpd.conf holds afterwards (null: absent)
  };
  const Case cases[] = {
      {kLeases, nullptr},
      {kConf, nullptr},
      {kResrv, kFullConf.c_str()},
  };
  for (const Case& c : cases) {
    SetUp();
    fake.journal.clear();
    fake.nvram["lanip_setup_changed"] = "1";
    block_path(c.blocked);
    EXPECT_EQ(Start(), EISDIR) << c.blocked;
    EXPECT_EQ(err, std::string(c.blocked) + ": Is a directory\n");
    EXPECT_EQ(fake.text(), "call getReservedAddr\ncall arp_reply_control disable 0\n") << c.blocked;
    if (c.conf) {
      EXPECT_EQ(read_file(kConf), c.conf);
    } else if (std::strcmp(c.blocked, kConf) != 0) {
      EXPECT_FALSE(exists(kConf));
    }
    EXPECT_EQ(fake.nvram["lanip_setup_changed"], "1");
    TearDown();
  }
}

// Values typed into the web form never add a line to the daemon's files: the
// value is refused with one diagnostic and only its own line is left out
// (the reservation lists keep their line, empty).
TEST_F(DhcpServer, HostileStoredValuesAddNoLine) {
  struct Case {
    const char* key;
    std::string value;
    const char* lost_line;  // the udhcpd.conf line that goes (null: none)
  };
  const Case cases[] = {
      {"dhcp_start", "192.168.1.2\nstatic_lease 02:00:00:00:00:66 192.168.1.66", "start 192.168.1.2"},
      {"dhcp_start", "", "start 192.168.1.2"},
      {"dhcp_end", "192.168.1.254\noption dns 203.0.113.66", "end 192.168.1.254"},
      {"dhcp_end", "192.168.1.254 extra", "end 192.168.1.254"},
      {"lan_ifname", "br0\nsiaddr 203.0.113.66", "interface br0"},
      {"lan_ifname", "../../etc", "interface br0"},
      {"lan_netmask", "255.255.255.0\r\noption router 203.0.113.66", "option subnet 255.255.255.0"},
      {"lan_ipaddr", "192.168.1.1\noption dns 203.0.113.66", "option router 192.168.1.1"},
      {"lan_lease", "86400\nboot_file /evil", "option lease 86400"},
      {"lan_lease", "-1", "option lease 86400"},
      {"lan_lease", "12345678901", "option lease 86400"},
      {"wan_wins", "192.168.1.9\noption dns 203.0.113.66", "option wins 192.168.1.9"},
      {"wan_wins", "wins.example", "option wins 192.168.1.9"},
      {"lan_domain", "home.example\nsname evil", "option domain home.example"},
      {"lan_domain", "home example", "option domain home.example"},
      {"dhcp_resrv_ip", "192.168.1.50\nfoo", nullptr},
      {"dhcp_resrv_mac", "02:00:00:00:00:50\x1b[2J", nullptr},
  };
  for (const Case& c : cases) {
    SetUp();
    fake.journal.clear();
    fake.nvram["dhcp_resrv_ip"] = "192.168.1.50";
    fake.nvram["dhcp_resrv_mac"] = "02:00:00:00:00:50";
    fake.nvram[c.key] = c.value;
    // Without its interface line the daemon would serve eth0, the WAN: a
    // refused lan_ifname starts nothing and leaves the ports alone.
    bool no_interface = std::strcmp(c.key, "lan_ifname") == 0;
    EXPECT_EQ(Start(), no_interface ? -1 : 0) << c.key;
    std::string conf = kFullConf;
    if (c.lost_line) {
      conf = without_line(conf, c.lost_line);
      // lan_ipaddr holds both the router and the DNS line.
      if (std::strcmp(c.key, "lan_ipaddr") == 0) conf = without_line(conf, "option dns 192.168.1.1");
    }
    EXPECT_EQ(read_file(kConf), conf) << c.key << " " << c.value;
    std::string resrv = read_file(kResrv);
    if (std::strcmp(c.key, "dhcp_resrv_ip") == 0) {
      EXPECT_EQ(resrv, "\n02:00:00:00:00:50\n");
    } else if (std::strcmp(c.key, "dhcp_resrv_mac") == 0) {
      EXPECT_EQ(resrv, "192.168.1.50\n\n");
    } else {
      EXPECT_EQ(resrv, "192.168.1.50\n02:00:00:00:00:50\n");
    }
    // One diagnostic line per refusal (lan_ipaddr is refused for each of its
    // two lines).
    EXPECT_EQ(err.rfind(strf("start_dhcp_server: refused %s \"", c.key), 0), 0u) << err;
    std::size_t diagnostics = 0;
    for (char ch : err) diagnostics += ch == '\n';
    EXPECT_EQ(diagnostics, std::strcmp(c.key, "lan_ipaddr") == 0 ? 2u : 1u) << err;
    if (no_interface) {
      EXPECT_EQ(fake.text(), "call getReservedAddr\ncall arp_reply_control disable 1\n");
    } else {
      EXPECT_TRUE(has_in_order(fake.journal, {"call pvDisableLanEthernetPort", "eval console udhcpd /tmp/udhcpd.conf",
                                              "call pvEnableLanEthernetPort"}));
    }
  }
}

// A reserved address or MAC that is not one never adds a word to the shell
// command; the entry is refused, its record slots stay empty, and the other
// entries go on.
TEST_F(DhcpServer, HostileReservationsAddNoShellWord) {
  struct Case {
    const char* addr;
    const char* mac;
    const char* what;
  };
  const Case cases[] = {
      {"192.168.1.5;reboot", "02:00:00:00:00:05", "reserved address"},
      {"$(reboot)", "02:00:00:00:00:05", "reserved address"},
      {"192.168.1.256", "02:00:00:00:00:05", "reserved address"},
      {"192.168.1.5\nreboot", "02:00:00:00:00:05", "reserved address"},
      {"192.168.1.5", "02:00:00:00:00:05;reboot", "reserved MAC"},
      {"192.168.1.5", "02:00:00:00:00:`x`", "reserved MAC"},
      {"192.168.1.5", "02:00:00:00:00:0\n", "reserved MAC"},
      {"192.168.1.5", "02:00:00:00:00:5", "reserved MAC"},
      {"192.168.1.5", "02-00-00-00-00-05", "reserved MAC"},
  };
  fake.nvram["lan_proto"] = "static";
  for (const Case& c : cases) {
    fake.journal.clear();
    fake.nvram["arp_enable"] = "enable";
    fake.nvram["dhcp_resrv_ip"] = strf("%s 192.168.1.60", c.addr);
    fake.nvram["dhcp_resrv_mac"] = strf("%s 02:00:00:00:00:60", c.mac);
    EXPECT_EQ(Start(), 0) << c.addr << " " << c.mac;
    EXPECT_EQ(fake.lines("shell"), std::vector<std::string>{"shell arp -s 192.168.1.60 02:00:00:00:00:60"});
    EXPECT_EQ(out, "arp -s 192.168.1.60 02:00:00:00:00:60\n");
    EXPECT_EQ(err.rfind(strf("start_dhcp_server: refused %s \"", c.what), 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(fake.journal[2], "call arp_reply_control enable 2 1:02:00:00:00:00:60=c0a8013c");
  }
}

TEST_F(DhcpServer, StopAsksForTheLeasesThenStopsTheDaemon) {
  fake.on_eval = [](const std::vector<std::string>& argv) { return argv.size() == 3 ? 5 : 7; };
  EXPECT_EQ(stop_dhcp_server(), 7);
  EXPECT_EQ(fake.text(), "eval console killall -10 udhcpd\neval console killall udhcpd\n");
}

}  // namespace
