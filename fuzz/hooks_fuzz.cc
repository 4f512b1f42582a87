// The daemons' event hooks with everything outside drawn from the input: the
// DHCP client's events and the PPP link hooks, with their environment, the
// store and the /tmp files they read. Input records (see fuzz_input.h):
//   arg:event=bound|renew|deconfig|ip-up|ip-down   the hook and its event
//   env:NAME=VALUE     nvram:NAME=VALUE     file:PATH=BYTES (under /tmp only)
// Whatever the input, no shell command gains an outside word, the resolver
// files hold only addresses, and the address keys the hook sets are
// addresses.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_tmp.h"
#include "platform/fake_platform.h"
#include "rc/hooks/hooks.h"
#include "rc/routes/routes.h"
#include "rc/wan/wan.h"

namespace {

// Every variable the DHCP client and pppd hand to their hooks.
constexpr const char* kEnvironment[] = {
    "interface", "ip",     "subnet", "router", "dns",    "domain",  "lease",  "hostname",     "serverid",
    "wins",      "rfc3442", "sroute", "IFNAME", "IPLOCAL", "IPREMOTE", "DNS1", "DNS2",       "IDLE_TIMEOUT",
};

// Keys that hold one IPv4 address (or nothing) after any hook run.
constexpr const char* kAddressKeys[] = {
    "wan_ipaddr", "wan_netmask", "wan_gateway", "dhcp_serv_ip", "dhcp_offer_ip", "lan_ipaddr",
    "lan_netmask", "apmode_gateway", "wan2_ipaddr", "wan2_gateway", "pptp_user_ip", "pptp_user_netmask",
    "l2tp_user_ip", "l2tp_user_netmask", "pppoe_localip", "pppoe_localnetmask", "pptp_gateway",
    "pppoe_localgateway", "l2tp_gateway_ip", "pppoe_user_ip",
};
// Keys that hold a space-separated list of addresses.
constexpr const char* kListKeys[] = {"wan_dns",       "wan2_dns",       "apmode_dns1",  "wan_wins",
                                     "pptp_dhcp_dns", "pppoe_dhcp_dns", "l2tp_dhcp_dns"};

void check_store(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after) {
  for (const char* key : kAddressKeys) {
    auto it = after.find(key);
    if (it == after.end()) continue;
    auto was = before.find(key);
    if (was != before.end() && was->second == it->second) continue;  // left as the input had it
    // "..." is the system's own mark for no address.
    fuzz_require(it->second.empty() || it->second == "..." || valid_ipv4(it->second),
                 "an address key set to a non-address",
                 std::string(key) + "=" + it->second);
  }
  for (const char* key : kListKeys) {
    auto it = after.find(key);
    if (it == after.end()) continue;
    auto was = before.find(key);
    if (was != before.end() && was->second == it->second) continue;
    std::string item;
    for (std::size_t i = 0; i <= it->second.size(); ++i) {
      char c = i < it->second.size() ? it->second[i] : ' ';
      if (c != ' ') {
        item += c;
        continue;
      }
      if (!item.empty()) {
        fuzz_require(valid_ipv4(item) || valid_ipv6(item), "an address list key set with a non-address",
                     std::string(key) + "=" + it->second);
      }
      item.clear();
    }
  }
  std::set<std::string> stored;  // values the store held: copies of them are no finding
  for (const auto& kv : before) stored.insert(kv.second);
  for (const auto& [key, value] : after) {
    auto was = before.find(key);
    if ((was != before.end() && was->second == value) || stored.count(value)) continue;
    fuzz_require(!has_control_chars(value) && !fuzz_has_nul(value), "a key set with a control character",
                 key);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz_clean_tmp();
  for (const char* name : kEnvironment) ::unsetenv(name);
  FakePlatform fake;
  reset_option_routes();
  reset_tc_once_flag();
  std::string event = "bound";
  for (const FuzzRecord& r : fuzz_records(data, size)) {
    if (r.kind == "env" && !r.name.empty() && r.name.find('=') == std::string::npos && !fuzz_has_nul(r.name) &&
        !fuzz_has_nul(r.value)) {
      ::setenv(r.name.c_str(), r.value.c_str(), 1);
    } else if (r.kind == "nvram" && !fuzz_has_nul(r.name) && !fuzz_has_nul(r.value)) {
      fake.nvram[r.name] = r.value;
    } else if (r.kind == "file" && fuzz_safe_tmp_path(r.name)) {
      fuzz_write_file(r.name, r.value);
    } else if (r.kind == "arg" && r.name == "event") {
      event = r.value;
    } else if (r.kind == "table" && !fuzz_has_nul(r.name)) {
      fake.kernel_tables[r.name] = r.value;
    }
  }
  const std::map<std::string, std::string> before = fake.nvram;
  const std::string resolv_before = fuzz_read_file("/tmp/resolv.conf");
  const std::string session2_before = fuzz_read_file("/tmp/resolv_session2.conf");
  std::string program = event == "ip-up" || event == "ip-down" ? event : "udhcpc";
  char* argv[] = {program.data(), event.data(), nullptr};
  int status = 0;
  if (event == "ip-up") {
    status = ip_up_main(1, argv);
  } else if (event == "ip-down") {
    status = ip_down_main(1, argv);
  } else {
    status = udhcpc_main(2, argv);
  }
  (void)status;

  fuzz_check_journal(fake.journal);
  fuzz_check_resolver_file("/tmp/resolv.conf", resolv_before);
  fuzz_check_resolver_file("/tmp/resolv_session2.conf", session2_before);
  check_store(before, fake.nvram);
  return 0;
}
