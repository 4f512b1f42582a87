// NAT control: rebuilds the NAT engine's hooks when the WAN address or the set
// of WAN interfaces changes, sets the VPN pass-through ALGs, programs the DMZ
// host and loads the PPPoE policy table of the multi-session PPPoE.
#include <arpa/inet.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "rc/common/profile.h"
#include "rc/nat/nat.h"

namespace {

// The disable rule carries an address all the same: this constant one.
constexpr char kDmzDisableAddr[] = "192.168.1.2";
constexpr char kDmzSubnetMask[] = "255.255.255.0";

// The policy table holds 64 records indexed by entry number; index 0 is never
// used, so at most 63 entries are loaded.
constexpr int kPolicySlots = 64;

// A pass-through ALG: its key, the ALG switched on or off, and the ALG whose
// packets are passed or dropped with it.
struct PassThrough {
  const char* key;
  const char* alg;
  const char* drop_alg;
};

constexpr PassThrough kPassThroughs[] = {
    {"pptp_passthrough", "PPTP", "PPTP"},
    {"l2tp_passthrough", "L2TP", "L2TP"},
    {"ipsec_passthrough", "IPSEC", "IKE"},
};

struct PolicyProtocol {
  const char* text;
  std::uint8_t code;
};

constexpr PolicyProtocol kPolicyProtocols[] = {
    {"TCP", 6},
    {"UDP", 17},
    {"TCP/UDP", 23},
};

void set_inbound_filter_and_enable() {
  nfApi_natSetInboundFilter(tarnNvramConfig_match("nat_inbound_filtering", "1") ? 1 : 0);
  nfApi_natEnable();
}

// The WAN hooks: the Ethernet WAN interface for a plain connection; for a PPP
// connection the PPP side ("ppp0") and the physical side as they are up.
void hook_wan() {
  std::string wan_ifname = tarnNvramConfig_get("wan_ifname");
  if (!wan_proto_is_ppp()) {
    nfApi_natHook(wan_ifname.c_str());
    return;
  }
  bool ppp_up = tarnNvramConfig_match("first_wan_status", "1");
  if (ppp_up) nfApi_natHook("ppp0");
  if (tarnNvramConfig_match("second_wan_status", "1")) {
    if (!ppp_up) nfApi_natHook(wan_ifname.c_str());
    if (ppp_up || tarnNvramConfig_match("wan_proto", "pptp") || tarnNvramConfig_match("wan_proto", "l2tp")) {
      nfApi_natPptpWanHook(wan_ifname.c_str());
    }
  }
}

void set_pass_through_algs() {
  for (const PassThrough& p : kPassThroughs) {
    bool pass = tarnNvramConfig_match(p.key, "1");
    nfApi_setAlg(p.alg, pass ? 1 : 0);
    nfApi_setDropAlgPacket(p.drop_alg, pass ? 0 : 1);
  }
}

int dmz_disable() {
  nfApi_fwDMZRuleSet(0, 0, inet_addr(kDmzDisableAddr));
  return 0;
}

// The rule for |addr| (network byte order); the disable rule when the engine
// refuses it.
int dmz_set(in_addr_t addr) {
  if (nfApi_fwDMZRuleSet(0, 1, addr) == 1) return 0;
  std::printf("%s: Error setting DMZ.\n", "dmz_init");
  return dmz_disable();
}

}  // namespace

int start_nat() {
  std::string old = cut(tarnNvramConfig_get("wan_ipaddr_old"), 20);
  if (tarnNvramConfig_match("wan_ipaddr", old.c_str()) && old != "0.0.0.0") return 0;
  tarnNvramConfig_set("wan_ipaddr_old", tarnNvramConfig_get("wan_ipaddr").c_str());

  nfApi_natUnhook(nullptr);
  if (!japanese_profile()) nfApi_natLanHook("br0");
  hook_wan();
  if (is_china_specific_support()) set_pass_through_algs();
  tarnNat_DoConnRecovery();
  dmz_init();
  set_inbound_filter_and_enable();
  return 0;
}

int mp_start_nat(const char* ifname) {
  if (!ifname || std::strncmp(ifname, "ppp", 3) != 0) {
    std::fprintf(stderr, "mp_start_nat: %s not a ppp interface.\n", ifname ? ifname : "(null)");
    return -1;
  }
  nfApi_natUnhook(ifname);
  nfApi_natHook(ifname);
  int count = 0;
  nfApi_natWanIfCnt(&count);
  if (count == 1) {
    tarnNat_DoConnRecovery();
    dmz_init();
  }
  set_inbound_filter_and_enable();
  return 0;
}

int dmz_init() {
  if (!tarnNvramConfig_match("fw_dmz_enab", "1")) return dmz_disable();

  std::string dmz_ipaddr = cut(tarnNvramConfig_get("dmz_ipaddr"), 20);
  if (!dmz_ipaddr.empty()) {
    in_addr_t addr = inet_addr(dmz_ipaddr.c_str());
    if (addr == INADDR_NONE) return dmz_disable();
    return dmz_set(addr);
  }

  // A host number on the LAN's /24.
  int n = std::atoi(tarnNvramConfig_get("fw_dmz_ip4").c_str());
  in_addr_t lan = inet_addr(tarnNvramConfig_get("lan_ipaddr").c_str());
  if (n == 0 || lan == INADDR_NONE || static_cast<unsigned>(n) > 254) return dmz_disable();
  std::uint32_t host = (ntohl(lan) & ntohl(inet_addr(kDmzSubnetMask))) | static_cast<std::uint32_t>(n);
  return dmz_set(htonl(host));
}

// The entry is split as strtok_r splits it: the first part is the first token
// delimited by "-" (leading "-" skipped), the second the next token delimited
// by "," (leading "," skipped), and the protocol everything after the comma
// that ends the second part. A second part not ended by a comma leaves no
// protocol at all, and the entry is skipped.
int parse_pppoe_policy(const char* text, PppoePolicy* record) {
  if (!text || !record) return kPolicySkipped;
  std::string value = text;
  if (value.find(',') == std::string::npos) return kPolicySkipped;

  std::size_t begin = value.find_first_not_of('-');
  if (begin == std::string::npos) return kPolicySkipped;
  std::size_t end = value.find('-', begin);
  if (end == std::string::npos) return kPolicySkipped;
  std::string first = value.substr(begin, end - begin);

  begin = value.find_first_not_of(',', end + 1);
  if (begin == std::string::npos) return kPolicySkipped;
  end = value.find(',', begin);
  if (end == std::string::npos) return kPolicySkipped;
  std::string second = value.substr(begin, end - begin);
  std::string rest = value.substr(end + 1);

  const PolicyProtocol* protocol = nullptr;
  for (const PolicyProtocol& p : kPolicyProtocols) {
    if (rest == p.text) protocol = &p;
  }
  if (!protocol) return kPolicyEndOfLoad;

  PppoePolicy r;
  r.protocol = protocol->code;
  if (first.find('.') != std::string::npos) {
    // An address that does not convert would load as 255.255.255.255; the
    // address 255.255.255.255 itself converts and loads.
    in_addr start{};
    if (!inet_aton(first.c_str(), &start)) return kPolicySkipped;
    r.kind = 2;
    r.first_addr = ntohl(start.s_addr);
    r.last_addr = (r.first_addr & 0xffffff00u) | (static_cast<std::uint32_t>(std::atoi(second.c_str())) & 0xffu);
    r.trailing = 2;
  } else {
    r.kind = 3;
    r.first_port = static_cast<std::uint16_t>(std::atoi(first.c_str()));
    r.last_port = static_cast<std::uint16_t>(std::atoi(second.c_str()));
  }
  *record = r;
  return kPolicyAccepted;
}

int load_pppoe_policy() {
  int n = std::atoi(tarnNvramConfig_get("pppoe_policy_num").c_str());
  if (n <= 0) return 0;
  if (n > kPolicySlots - 1) n = kPolicySlots - 1;

  std::array<PppoePolicy, kPolicySlots> table{};
  for (int i = 1; i <= n; ++i) {
    std::string value = cut(tarnNvramConfig_get(strf("pppoe_policy%d", i).c_str()), 64);
    int parsed = parse_pppoe_policy(value.c_str(), &table[i]);
    if (parsed == kPolicyEndOfLoad) return 0;
    if (parsed != kPolicyAccepted) continue;
    const PppoePolicy& r = table[i];
    nfApi_fwPolicyAdd(r.kind, r.name, r.protocol, r.first_port, r.last_port, r.first_addr, r.last_addr,
                      r.trailing);
  }
  return 0;
}
