/*
 * Drives start_openvpn against a FakePlatform that holds the store and records shell commands,
 * calls, sleeps and log writes in a journal, while the three configuration files are real files
 * under /tmp. Each test starts and ends with those files and the working certificates removed. The
 * cases check the files line by line, the order of the start sequence, and which stored values
 * choose the mode, protocol and remote host. They also check that every refused value stops the
 * start before any file, call or daemon command.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/fake_platform.h"
#include "rc/lan/lan.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"
#include "tests/support/journal.h"

namespace {

// These paths must match the ones start_openvpn writes, or the checks read files that were never
// written.
constexpr char kServer[] = "/tmp/server.conf";
constexpr char kClient1[] = "/tmp/client1.ovpn";
constexpr char kClient2[] = "/tmp/client2.conf";

// stat also succeeds on a directory, so a path turned into a directory still counts as existing.
bool exists(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}

// Server lines 1 to 4 and 8 to 22: the same in every mode.
constexpr char kServerHead[] =
    "dh /tmp/openvpn/dh1024.pem\n"
    "ca /tmp/openvpn/ca.crt\n"
    "cert /tmp/openvpn/server.crt\n"
    "key /tmp/openvpn/server.key\n";
// A copy of the fifteen option lines that follow the port line; it has to change together with the
// list that start_openvpn writes.
constexpr char kServerOptions[] =
    "keepalive 10 120\n"
    "verb 5\n"
    "mute 5\n"
    "log-append /tmp/openvpn_log\n"
    "writepid /tmp/openvpnd.pid\n"
    "mtu-disc yes\n"
    "topology subnet\n"
    "script-security 2\n"
    "cipher AES-128-CBC\n"
    "auth sha1\n"
    "tls-server\n"
    "client-to-client\n"
    "duplicate-cn\n"
    "comp-lzo\n"
    "fast-io\n";
constexpr char kClientTail[] =
    "resolv-retry infinite\n"
    "nobind\n"
    "persist-key\n"
    "persist-tun\n"
    "ca ca.crt\n"
    "cert client.crt\n"
    "key client.key\n"
    "cipher AES-128-CBC\n"
    "comp-lzo\n"
    "verb 5\n";

// The table tests call SetUp again for each case, so it must fully reset what an earlier case
// changed.
class Openvpn : public testing::Test {
 protected:
  // Also between the cases of a table: fresh files, store and journal.
  void SetUp() override {
    // Files left behind by an earlier test would otherwise turn up in this one, and the
    // certificate copies would be skipped.
    Clean();
    fake.journal.clear();
    // The defaults give a routed UDP server on 1194 with no redirect and a synced clock. DDNS is
    // off and the WAN is dhcp, so the clients' remote host is `wan_ipaddr`.
    fake.nvram = {{"openvpnActive", "enable"},
                  {"ntp_is_synced", "1"},
                  {"openvpn_iface_type", "tun"},
                  {"openvpn_protocol", "udp"},
                  {"openvpn_service_port", "1194"},
                  {"openvpn_route_delay", "5"},
                  {"openvpn_redirectGW", "none"},
                  {"lan_ipaddr", "192.168.1.1"},
                  {"lan_netmask", "255.255.255.0"},
                  {"ddns_enable", "0"},
                  {"wan_proto", "dhcp"},
                  {"wan_ipaddr", "198.51.100.7"}};
  }
  void TearDown() override { Clean(); }
  static void Clean() {
    for (const char* p : {kServer, kClient1, kClient2}) {
      // The file inside comes out first, because the skip test turns kServer into a directory and
      // std::remove only removes an empty one.
      std::remove((std::string(p) + "/x").c_str());
      std::remove(p);
    }
    // Removing the working copies makes every test start with them missing, so the six copy
    // commands run unless a test writes one.
    for (const char* f : {"ca.crt", "client.crt", "client.key", "dh1024.pem", "server.crt", "server.key"}) {
      std::remove((std::string("/tmp/openvpn/") + f).c_str());
    }
    // The directory goes last, once the files in it are gone.
    std::remove("/tmp/openvpn");
  }
  // start_openvpn's standard error; its result must be 0.
  std::string Start() {
    // -1 until start_openvpn runs, so a call that never happens fails the check below.
    int status = -1;
    std::string err = capture_stderr([&] { status = start_openvpn(); });
    EXPECT_EQ(status, 0);
    return err;
  }
  // Line |n| (from 1) of |path|.
  static std::string Line(const char* path, int n) {
    std::string text = read_file(path);
    std::size_t at = 0;
    // Passes over n-1 newlines: for n=3 in "a\nb\nc" the position ends at 4, the start of "c".
    for (int i = 1; i < n && at != std::string::npos; ++i) {
      at = text.find('\n', at);
      if (at != std::string::npos) ++at;
    }
    if (at == std::string::npos || at >= text.size()) return "<none>";
    // For a last line without a newline find gives npos, and substr stops at the end of the text.
    return text.substr(at, text.find('\n', at) - at);
  }

  FakePlatform fake;
};

TEST_F(Openvpn, RoutedUdpFilesAndStartSequence) {
  EXPECT_EQ(Start(), "");
  EXPECT_EQ(read_file(kServer), std::string(kServerHead) +
                                    "dev tun\n"
                                    "server 192.168.2.0 255.255.255.0\n"
                                    "proto udp\n"
                                    "port 1194\n" +
                                    kServerOptions +
                                    "push \"route 192.168.1.0 255.255.255.0\"\n"
                                    "push \"route-delay 5\"\n");
  std::string client_head = "client\ndev tun\nproto udp\n";
  std::string remote = "remote 198.51.100.7 1194\n";
  EXPECT_EQ(read_file(kClient1), client_head + "dev-node KESTREL-VPN\n" + remote + kClientTail);
  EXPECT_EQ(read_file(kClient2), client_head + remote + kClientTail);
  // The whole journal in order. There is no log line because the clock is synced, all six copies
  // run because no working copy exists, and the wait comes after the daemon launch and before the
  // bundle. There is no brctl step with tun.
  EXPECT_EQ(fake.text(),
            "shell cp -f /usr/local/share/corvane_ca/ca.crt /tmp/openvpn/ca.crt\n"
            "shell cp -f /usr/local/share/corvane_ca/client.crt /tmp/openvpn/client.crt\n"
            "shell cp -f /usr/local/share/corvane_ca/client.key /tmp/openvpn/client.key\n"
            "shell cp -f /usr/local/share/corvane_ca/dh1024.pem /tmp/openvpn/dh1024.pem\n"
            "shell cp -f /usr/local/share/corvane_ca/server.crt /tmp/openvpn/server.crt\n"
            "shell cp -f /usr/local/share/corvane_ca/server.key /tmp/openvpn/server.key\n"
            "call nfApi_setDeviceListenPort 9 1194 1\n"
            "call nfApi_fwEchoRespSet 1\n"
            "shell mkdir /dev/net\n"
            "shell mknod -m0600 /dev/net/tun c 10 200\n"
            "shell /usr/local/sbin/openvpn /tmp/server.conf &\n"
            "sleep 4\n"
            "shell rm -rf /tmp/openvpn_zip\n"
            "shell mkdir /tmp/openvpn_zip\n"
            "shell cp /tmp/client1.ovpn /tmp/openvpn/ca.crt /tmp/openvpn/client.crt /tmp/openvpn/client.key "
            "/tmp/client2.conf /tmp/openvpn_zip\n");
}

TEST_F(Openvpn, BridgedTcpWithTheRedirectRoutes) {
  fake.nvram["openvpn_iface_type"] = "tap";
  fake.nvram["openvpn_protocol"] = "tcp";
  fake.nvram["openvpn_redirectGW"] = "all";
  fake.nvram["openvpn_service_port"] = "443";
  fake.nvram["openvpn_route_delay"] = "10 30";
  fake.nvram["lan_ipaddr"] = "10.7.3.1";
  fake.nvram["lan_netmask"] = "255.255.0.0";
  EXPECT_EQ(Start(), "");
  EXPECT_EQ(read_file(kServer), std::string(kServerHead) +
                                    "dev tap\n"
                                    "server-bridge\n"
                                    "proto tcp\n"
                                    "port 443\n" +
                                    kServerOptions +
                                    "push \"route 10.7.0.0 255.255.0.0\"\n"
                                    "push \"route-delay 10 30\"\n"
                                    "push \"route 64.0.0.0 192.0.0.0 10.7.3.1\"\n"
                                    "push \"route 32.0.0.0 224.0.0.0 10.7.3.1\"\n"
                                    "push \"route 16.0.0.0 240.0.0.0 10.7.3.1\"\n"
                                    "push \"route 8.0.0.0 248.0.0.0 10.7.3.1\"\n"
                                    "push \"route 4.0.0.0 252.0.0.0 10.7.3.1\"\n"
                                    "push \"route 2.0.0.0 254.0.0.0 10.7.3.1\"\n"
                                    "push \"route 1.0.0.0 255.0.0.0 10.7.3.1\"\n"
                                    "push \"redirect-gateway def1\"\n");
  std::string client_head = "client\ndev tap\nproto tcp\n";
  std::string remote = "remote 198.51.100.7 443\n";
  EXPECT_EQ(read_file(kClient1), client_head + "dev-node KESTREL-VPN\n" + remote + kClientTail);
  EXPECT_EQ(read_file(kClient2), client_head + remote + kClientTail);
  // Joining tap0 to br0 comes after the four-second wait and before the bundle is staged.
  EXPECT_TRUE(has_in_order(fake.journal, {"call nfApi_setDeviceListenPort 9 443 1", "sleep 4",
                                          "shell brctl addif br0 tap0", "shell ifconfig tap0 0.0.0.0 promisc up",
                                          "shell rm -rf /tmp/openvpn_zip"}));
}

TEST_F(Openvpn, ModeProtocolAndBridgeFollowTheirKeys) {
  struct Case {
    const char* iface;
    const char* protocol;
    const char* dev;
    const char* server;
    const char* proto;
    bool bridged;
  } cases[] = {
      {"tun", "udp", "dev tun", "server 192.168.2.0 255.255.255.0", "proto udp", false},
      {"tap", "udp", "dev tap", "server-bridge", "proto udp", true},
      // Bridged files, but only exactly "tap" joins the interface to br0.
      {"", "tcp", "dev tap", "server-bridge", "proto tcp", false},
      {"TAP", "", "dev tap", "server-bridge", "proto tcp", false},
      {"tun ", "UDP", "dev tap", "server-bridge", "proto tcp", false},
  };
  for (const Case& c : cases) {
    // Files are not removed between these cases; each start overwrites all three.
    fake.journal.clear();
    fake.nvram["openvpn_iface_type"] = c.iface;
    fake.nvram["openvpn_protocol"] = c.protocol;
    EXPECT_EQ(Start(), "");
    std::string label = std::string("iface \"") + c.iface + "\" protocol \"" + c.protocol + "\"";
    EXPECT_EQ(Line(kServer, 5), c.dev) << label;
    EXPECT_EQ(Line(kServer, 6), c.server) << label;
    EXPECT_EQ(Line(kServer, 7), c.proto) << label;
    for (const char* client : {kClient1, kClient2}) {
      EXPECT_EQ(Line(client, 2), c.dev) << label;
      EXPECT_EQ(Line(client, 3), c.proto) << label;
    }
    EXPECT_EQ(Line(kClient1, 4), "dev-node KESTREL-VPN");
    EXPECT_EQ(fake.lines("shell brctl").size(), c.bridged ? 1u : 0u) << label;
    EXPECT_EQ(fake.lines("shell ifconfig tap0").size(), c.bridged ? 1u : 0u) << label;
  }
}

// The first row needs `ddns_enable` 1 and `ddns_server` 4, which wins over `ddns_hostname`.
// `ddns_enable` 0 or "yes" falls through to the WAN address, and an unknown `wan_proto` such as
// bpa uses `wan_ipaddr`.
TEST_F(Openvpn, RemoteLineTakesTheFirstMatchingRow) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> keys;
    const char* remote;
  } cases[] = {
      {{{"ddns_enable", "1"}, {"ddns_server", "4"}, {"ddns_kestrel_hostname", "myhome"}, {"ddns_hostname", "x.org"}},
       "remote myhome.ddns.example 1194"},
      {{{"ddns_enable", "1"}, {"ddns_server", "2"}, {"ddns_hostname", "home.dyn.example"}},
       "remote home.dyn.example 1194"},
      {{{"ddns_enable", "0"}, {"ddns_server", "4"}, {"wan_proto", "pppoe"}, {"pppoe_localip", "203.0.113.5"}},
       "remote 203.0.113.5 1194"},
      {{{"wan_proto", "pptp"}, {"pptp_user_ip", "203.0.113.6"}}, "remote 203.0.113.6 1194"},
      {{{"wan_proto", "l2tp"}, {"l2tp_user_ip", "203.0.113.7"}}, "remote 203.0.113.7 1194"},
      {{{"wan_proto", "static"}}, "remote 198.51.100.7 1194"},
      {{{"ddns_enable", "yes"}, {"wan_proto", "bpa"}}, "remote 198.51.100.7 1194"},
      // Before the WAN is up its address may be empty: written as it is.
      {{{"wan_ipaddr", ""}}, "remote  1194"},
  };
  for (const Case& c : cases) {
    // Resets the store so keys set by an earlier case cannot pick the row for this one.
    SetUp();
    for (const auto& kv : c.keys) fake.nvram[kv.first] = kv.second;
    EXPECT_EQ(Start(), "") << c.remote;
    EXPECT_EQ(Line(kClient1, 5), c.remote);
    EXPECT_EQ(Line(kClient2, 4), c.remote);
  }
}

// Only the missing working copies are copied from the factory copies, in table order; the files
// written here keep their content.
TEST_F(Openvpn, ExistingWorkingCertificatesAreKept) {
  ::mkdir("/tmp/openvpn", 0755);
  write_file("/tmp/openvpn/ca.crt", "ours");
  write_file("/tmp/openvpn/dh1024.pem", "ours");
  write_file("/tmp/openvpn/server.key", "ours");
  Start();
  EXPECT_EQ(fake.lines("shell cp -f"),
            (std::vector<std::string>{
                "shell cp -f /usr/local/share/corvane_ca/client.crt /tmp/openvpn/client.crt",
                "shell cp -f /usr/local/share/corvane_ca/client.key /tmp/openvpn/client.key",
                "shell cp -f /usr/local/share/corvane_ca/server.crt /tmp/openvpn/server.crt",
            }));
}

// Anything but exactly "enable" returns before any work, so the unsynced clock is not logged
// either and the journal stays empty.
TEST_F(Openvpn, ServiceOffDoesNothing) {
  for (const char* active : {"disable", "", "Enable", "1"}) {
    fake.nvram["openvpnActive"] = active;
    fake.nvram["ntp_is_synced"] = "0";
    EXPECT_EQ(Start(), "");
    EXPECT_EQ(fake.text(), "") << active;
    EXPECT_FALSE(exists(kServer));
    EXPECT_FALSE(exists(kClient1));
  }
}

TEST_F(Openvpn, UnsyncedClockIsLoggedAndTheStartGoesOn) {
  // An empty value, a missing key (nullptr) and "no" all parse to 0, just like "0", and so count
  // as unsynced.
  for (const char* synced : std::initializer_list<const char*>{"0", "", nullptr, "no"}) {
    fake.journal.clear();
    if (synced) {
      fake.nvram["ntp_is_synced"] = synced;
    } else {
      fake.nvram.erase("ntp_is_synced");
    }
    Start();
    ASSERT_FALSE(fake.journal.empty());
    // The log write is the first journal line, ahead of the certificate copies.
    EXPECT_EQ(fake.journal[0],
              "log 0x8001E [OPENVPN] NTP sync time failed. Get correct system time then reconnect.");
    EXPECT_EQ(fake.lines("shell /usr/local/sbin/openvpn").size(), 1u);
  }
}

TEST_F(Openvpn, EchoReplyFailureIsReportedAndTheStartGoesOn) {
  // Any result other than 1 counts as a failure; the message goes to standard output and the
  // daemon still starts.
  fake.results["nfApi_fwEchoRespSet"] = 0;
  std::string out = capture_stdout([&] { Start(); });
  EXPECT_EQ(out, "start_openvpn: Error setting echo response\n");
  EXPECT_TRUE(has_in_order(fake.journal, {"call nfApi_fwEchoRespSet 1", "shell /usr/local/sbin/openvpn /tmp/server.conf &",
                                          "shell rm -rf /tmp/openvpn_zip"}));
}

TEST_F(Openvpn, AFileThatCannotBeOpenedIsSkipped) {
  ::mkdir(kServer, 0755);
  write_file(std::string(kServer) + "/x", "");
  // The unopened server file is skipped without a diagnostic; both client files are still written
  // and the daemon still starts.
  EXPECT_EQ(Start(), "");
  EXPECT_EQ(Line(kClient1, 1), "client");
  EXPECT_EQ(Line(kClient2, 1), "client");
  EXPECT_EQ(fake.lines("shell /usr/local/sbin/openvpn").size(), 1u);
}

// A value that would add a line or a word, or make a line the daemon or the
// client cannot read, stops the start before any file is written.
TEST_F(Openvpn, HostileValuesAreRefusedAndNothingStarts) {
  // One character over the limit: 253 minus sizeof "ddns.example" (13, counting the terminator)
  // leaves room for 240.
  std::string long_name(241, 'a');
  struct Case {
    std::vector<std::pair<const char*, const char*>> keys;
    // Ports fail on anything but one to five digits in 1 to 65535 (sign, hex, space, six digits,
    // empty); route-delays fail on a quote, on an empty part between two spaces, or on words.
    // Addresses must be dotted IPv4, and host names allow only letters, digits, "-" and ".".
    const char* refused;  // the key named in the diagnostic
  } cases[] = {
      {{{"openvpn_service_port", "1194\npush \"route 0.0.0.0 0.0.0.0\""}}, "openvpn_service_port"},
      {{{"openvpn_service_port", "0"}}, "openvpn_service_port"},
      {{{"openvpn_service_port", "65536"}}, "openvpn_service_port"},
      {{{"openvpn_service_port", "-1"}}, "openvpn_service_port"},
      {{{"openvpn_service_port", "1194 "}}, "openvpn_service_port"},
      {{{"openvpn_service_port", "+1194"}}, "openvpn_service_port"},
      {{{"openvpn_service_port", "0x50"}}, "openvpn_service_port"},
      {{{"openvpn_service_port", "999999"}}, "openvpn_service_port"},
      {{{"openvpn_service_port", ""}}, "openvpn_service_port"},
      {{{"openvpn_route_delay", "5\"\nscript-security 3\nup \"/bin/sh"}}, "openvpn_route_delay"},
      {{{"openvpn_route_delay", "5\""}}, "openvpn_route_delay"},
      {{{"openvpn_route_delay", "5  30"}}, "openvpn_route_delay"},
      {{{"openvpn_route_delay", "five"}}, "openvpn_route_delay"},
      {{{"lan_ipaddr", "192.168.1.1\"\npush \"redirect-gateway def1"}}, "lan_ipaddr"},
      {{{"lan_ipaddr", "192.168.1.256"}}, "lan_ipaddr"},
      {{{"lan_ipaddr", ""}}, "lan_ipaddr"},
      {{{"lan_netmask", "255.255.255.0 vpn_gateway"}}, "lan_netmask"},
      {{{"lan_netmask", "255.255.255.0\r"}}, "lan_netmask"},
      {{{"ddns_enable", "1"}, {"ddns_server", "4"}, {"ddns_kestrel_hostname", "a\nup /bin/sh"}},
       "ddns_kestrel_hostname"},
      {{{"ddns_enable", "1"}, {"ddns_server", "4"}, {"ddns_kestrel_hostname", long_name.c_str()}},
       "ddns_kestrel_hostname"},
      {{{"ddns_enable", "1"}, {"ddns_server", "1"}, {"ddns_hostname", "home.example 1 udp"}}, "ddns_hostname"},
      {{{"ddns_enable", "1"}, {"ddns_server", "1"}, {"ddns_hostname", "-home.example"}}, "ddns_hostname"},
      {{{"ddns_enable", "1"}, {"ddns_server", "1"}, {"ddns_hostname", "home;reboot"}}, "ddns_hostname"},
      {{{"wan_proto", "pppoe"}, {"pppoe_localip", "203.0.113.5\nremote evil.example"}}, "pppoe_localip"},
      {{{"wan_proto", "pptp"}, {"pptp_user_ip", "host.example"}}, "pptp_user_ip"},
      {{{"wan_proto", "l2tp"}, {"l2tp_user_ip", "1.2.3"}}, "l2tp_user_ip"},
      {{{"wan_ipaddr", "198.51.100.7 1194\nremote 203.0.113.66"}}, "wan_ipaddr"},
  };
  for (const Case& c : cases) {
    SetUp();
    fake.journal.clear();
    for (const auto& kv : c.keys) fake.nvram[kv.first] = kv.second;
    std::string err = Start();
    std::string prefix = std::string("start_openvpn: refused ") + c.refused + " \"";
    // The diagnostic must begin with the operation, "refused" and the key, then the quoted value.
    EXPECT_EQ(err.compare(0, prefix.size(), prefix), 0) << err;
    // Even a value with embedded newlines gives exactly one line on standard error.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    for (const char* p : {kServer, kClient1, kClient2}) EXPECT_FALSE(exists(p)) << c.refused << " " << p;
    // No NAT-engine call is made. The certificate copies are shell commands that run before the
    // settings are read, so they may still appear in the journal.
    EXPECT_TRUE(has_none(fake.journal, "call")) << c.refused;
    EXPECT_TRUE(has_none(fake.journal, "shell /usr/local/sbin/openvpn")) << c.refused;
    EXPECT_TRUE(has_none(fake.journal, "shell rm -rf /tmp/openvpn_zip")) << c.refused;
  }
}

// Values on the edge of each rule pass. A leading zero is written as stored in the files, and an
// empty route-delay leaves the pushed quotes empty.
TEST_F(Openvpn, ValuesAtTheEdgesAreAccepted) {
  struct Case {
    const char* key;
    const char* value;
    const char* line;  // in the server file, or the client's remote line
  } cases[] = {
      {"openvpn_service_port", "1", "port 1"},
      {"openvpn_service_port", "65535", "port 65535"},
      {"openvpn_service_port", "01194", "port 01194"},
      {"openvpn_route_delay", "", "push \"route-delay \""},
      {"openvpn_route_delay", "0 0", "push \"route-delay 0 0\""},
      {"wan_ipaddr", "0.0.0.0", "remote 0.0.0.0 1194"},
  };
  for (const Case& c : cases) {
    SetUp();
    fake.nvram[c.key] = c.value;
    EXPECT_EQ(Start(), "") << c.key << "=" << c.value;
    std::string server = read_file(kServer);
    std::string client = read_file(kClient2);
    // Port and route-delay lines are in the server file and the remote line is in the client file,
    // so a case passes on either.
    EXPECT_TRUE(server.find(std::string(c.line) + "\n") != std::string::npos ||
                client.find(std::string(c.line) + "\n") != std::string::npos)
        << c.line;
  }
  SetUp();
  fake.nvram["openvpn_service_port"] = "01194";
  Start();
  // The NAT engine gets the port as parsed by atoi, so "01194" arrives as 1194.
  EXPECT_EQ(fake.lines("call nfApi_setDeviceListenPort"),
            std::vector<std::string>{"call nfApi_setDeviceListenPort 9 1194 1"});
  // The longest dynamic-DNS name that keeps the host within 253 characters.
  SetUp();
  // 240 characters, a dot and the 12 characters of ddns.example make exactly 253.
  std::string name(240, 'a');
  fake.nvram["ddns_enable"] = "1";
  fake.nvram["ddns_server"] = "4";
  fake.nvram["ddns_kestrel_hostname"] = name;
  EXPECT_EQ(Start(), "");
  EXPECT_EQ(Line(kClient2, 4), "remote " + name + ".ddns.example 1194");
}

}  // namespace
