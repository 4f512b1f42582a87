// The engine calls as nft commands (see nat_nftables.h and docs/platform.md).
// One table, ip rc_nat: the WAN and LAN interfaces and the device's listen
// ports are sets that the hooks fill; the base chains' rules, written by
// natEnable, refer to those sets and to two chains of their own, dmz (the DMZ
// host) and inbound (the inbound filter), which their calls rewrite.
#include "platform/nat_nftables.h"

#include <cstdlib>

#include "platform/format.h"
#include "platform/validate.h"

namespace {

using Commands = std::vector<std::vector<std::string>>;

constexpr char kTable[] = "rc_nat";

// The rules natEnable writes, chain by chain, in order.
struct Rule {
  const char* chain;
  const char* rule;
};
constexpr Rule kEnabledRules[] = {
    // every WAN interface: the LAN's connections leave with its address
    {"postrouting", "oifname @wan_ifs masquerade"},
    // a new connection from outside: the DMZ host, when one is set
    {"prerouting", "iifname @wan_ifs jump dmz"},
    {"forward", "ct state established,related accept"},
    {"forward", "iifname @lan_ifs oifname @wan_ifs accept"},
    {"forward", "iifname @wan_ifs ct status dnat accept"},
    {"forward", "iifname @wan_ifs jump inbound"},
    {"input", "iifname @wan_ifs th dport @listen_ports accept"},
    {"input", "iifname @wan_ifs jump inbound"},
};
constexpr const char* kBaseChains[] = {"postrouting", "prerouting", "forward", "input"};


// One nft command as its argument vector (the words of the text, whose
// values were checked above).
std::vector<std::string> nft(const std::string& command) { return nft_words(command); }

// A set element change on one interface name.
Commands element(const char* verb, const char* set, const std::string& ifname, std::string* refused) {
  if (!valid_ifname(ifname)) {
    *refused = strf("interface name \"%s\"", ifname.c_str());
    return {};
  }
  return {nft(strf("%s element ip %s %s { \"%s\" }", verb, kTable, set, ifname.c_str()))};
}

// A decimal number from lo to hi, nothing else.
bool number_in(const std::string& text, long lo, long hi, long* out) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *out = std::strtol(text.c_str(), nullptr, 10);
  return *out >= lo && *out <= hi;
}

}  // namespace

std::vector<std::string> nat_nftables_skeleton() {
  return {
      strf("add table ip %s", kTable),
      strf("add set ip %s wan_ifs { type ifname; }", kTable),
      strf("add set ip %s lan_ifs { type ifname; }", kTable),
      strf("add set ip %s listen_ports { type inet_service; }", kTable),
      strf("add chain ip %s dmz", kTable),
      strf("add chain ip %s inbound", kTable),
      strf("add chain ip %s postrouting { type nat hook postrouting priority srcnat; }", kTable),
      strf("add chain ip %s prerouting { type nat hook prerouting priority dstnat; }", kTable),
      strf("add chain ip %s forward { type filter hook forward priority filter; }", kTable),
      strf("add chain ip %s input { type filter hook input priority filter; }", kTable),
  };
}

Commands nat_nftables_commands(const std::string& name, const std::string& args, std::string* refused) {
  refused->clear();
  std::vector<std::string> a = nft_words(args);
  // an interface name is the whole argument text
  if (name == "nfApi_natHook" || name == "nfApi_natPptpWanHook") return element("add", "wan_ifs", args, refused);
  if (name == "nfApi_natUnhook") {
    if (args == "(null)") return {nft(strf("flush set ip %s wan_ifs", kTable))};
    return element("delete", "wan_ifs", args, refused);
  }
  if (name == "nfApi_natLanHook") return element("add", "lan_ifs", args, refused);
  if (name == "nfApi_natLanUnhook") return {nft(strf("flush set ip %s lan_ifs", kTable))};
  if (name == "nfApi_natEnable") {
    Commands out;
    for (const char* chain : kBaseChains) out.push_back(nft(strf("flush chain ip %s %s", kTable, chain)));
    for (const Rule& r : kEnabledRules) out.push_back(nft(strf("add rule ip %s %s %s", kTable, r.chain, r.rule)));
    return out;
  }
  if (name == "nfApi_natDisable") {
    Commands out;
    for (const char* chain : kBaseChains) out.push_back(nft(strf("flush chain ip %s %s", kTable, chain)));
    return out;
  }
  if (name == "nfApi_natSetInboundFilter") {
    if (a.size() != 1) return {};
    Commands out = {nft(strf("flush chain ip %s inbound", kTable))};
    if (a[0] != "0") {
      out.push_back(nft(strf("add rule ip %s inbound ct state established,related accept", kTable)));
      out.push_back(nft(strf("add rule ip %s inbound drop", kTable)));
    }
    return out;
  }
  if (name == "nfApi_fwDMZRuleSet") {  // RULE ENABLE ADDRESS
    if (a.size() != 3) return {};
    if (!valid_ipv4(a[2])) {
      *refused = strf("DMZ address \"%s\"", a[2].c_str());
      return {};
    }
    Commands out = {nft(strf("flush chain ip %s dmz", kTable))};
    if (a[1] != "0") {
      out.push_back(nft(strf("add rule ip %s dmz meta l4proto { tcp, udp } th dport @listen_ports return", kTable)));
      out.push_back(nft(strf("add rule ip %s dmz meta l4proto { tcp, udp, icmp } dnat to %s", kTable, a[2].c_str())));
    }
    return out;
  }
  if (name == "nfApi_setDeviceListenPort") {  // SERVICE PORT ON
    long port = 0;
    if (a.size() != 3) return {};
    if (!number_in(a[1], 1, 65535, &port)) {
      *refused = strf("port \"%s\"", a[1].c_str());
      return {};
    }
    if (a[2] == "0") return {nft(strf("delete element ip %s listen_ports { %ld }", kTable, port))};
    return {nft(strf("add element ip %s listen_ports { %ld }", kTable, port))};
  }
  return {};
}

std::vector<std::string> nft_words(const std::string& text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = text.find_first_not_of(" \t\n", pos);
    if (start == std::string::npos) break;
    std::size_t end = text.find_first_of(" \t\n", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    pos = end;
  }
  return out;
}
