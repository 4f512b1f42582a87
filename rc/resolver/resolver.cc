// The DNS relay and the resolver files: /tmp/resolv.conf (the upstream
// servers dnsmasq forwards to), its scratch copies, and the server list of the
// second PPPoE session, whose servers are also registered with the NAT engine.
//
// Server addresses come from the store (user-entered) and from DHCP and PPP
// peers. Each becomes one "nameserver" line of a file, so an entry that is not
// an IPv4 or IPv6 address in text form is refused with a line on standard
// error and takes no further part.
#include <arpa/inet.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/profile.h"
#include "rc/common/refuse.h"
#include "rc/common/text.h"
#include "rc/resolver/resolver.h"

namespace {

constexpr char kResolvConf[] = "/tmp/resolv.conf";
constexpr char kResolvTmp[] = "/tmp/resolv.tmp";
constexpr char kResolvPpp[] = "/tmp/resolv.ppp";
constexpr char kResolvSession2[] = "/tmp/resolv_session2.conf";
constexpr char kRouteTable[] = "/proc/net/route";
constexpr char kNatDevice[] = "/dev/tarn_nat_cli";
constexpr unsigned long kRegisterDnsRequest = 0x80047862;
constexpr std::int32_t kRegisterDnsOperation = 2;

// Buffer sizes (characters + 1).
constexpr std::size_t kAddressSize = 100;        // one address of a list
constexpr std::size_t kListSize = 256;           // the working list
constexpr std::size_t kPartialListSize = 128;    // each partial list
constexpr std::size_t kResolvLineSize = 100;     // a line of /tmp/resolv.conf
constexpr std::size_t kSession2LineSize = 256;   // a line of the session-2 file
constexpr std::size_t kRouteLineSize = 128;      // a line of /proc/net/route
constexpr std::size_t kIfnameSize = 32;          // wan_ifname

// An address that holds one of these, or is shorter than the shortest
// dotted quad, is never handed to the relay.
constexpr const char* kSpecialAddresses[] = {"0.0.0.0", "127.0.0.1", "255.255.255.255"};
constexpr std::size_t kShortestAddress = 7;

// The PPP connection types: the key that gives them a fixed local address and
// the servers learned by DHCP on the physical interface beneath them.
struct PppType {
  const char* proto;
  const char* static_key;
  const char* dhcp_dns;
};
constexpr PppType kPppTypes[] = {
    {"pptp", "static_pptp_enable", "pptp_dhcp_dns"},
    {"pppoe", "static_pppoe_enable", "pppoe_dhcp_dns"},
    {"l2tp", "static_l2tp_enable", "l2tp_dhcp_dns"},
};

const char* const kDnsmasqReload[] = {"killall", "-1", "dnsmasq", nullptr};
const char* const kDnsmasqStop[] = {"killall", "dnsmasq", nullptr};

// The entry of the current PPP connection type; null for "dhcp", "static"...
const PppType* ppp_type() {
  for (const PppType& t : kPppTypes) {
    if (tarnNvramConfig_match("wan_proto", t.proto)) return &t;
  }
  return nullptr;
}

bool is_proto(const PppType* t, const char* proto) { return t && std::strcmp(t->proto, proto) == 0; }

// The user's servers when |sel| is "1", else the learned ones.
std::string selected_list(const char* sel, const char* user, const char* learned) {
  return tarnNvramConfig_get(tarnNvramConfig_match(sel, "1") ? user : learned);
}

// |list| as a buffer of |size| bytes holds it, cut at the last whole address
// that fits: a cut never leaves part of an address behind.
std::string cut_list(const std::string& list, std::size_t size) {
  if (list.size() < size) return list;
  std::string kept = cut(list, size);
  if (list[kept.size()] != ' ') {
    std::size_t space = kept.rfind(' ');
    kept.erase(space == std::string::npos ? 0 : space + 1);
  }
  return kept;
}

bool valid_server(const std::string& addr, const char* op) {
  return valid_ipv4(addr) || valid_ipv6(addr) || valid_scoped_ipv6(addr) || refuse(op, "server address", addr);
}

bool special_address(const std::string& addr) {
  if (addr.size() < kShortestAddress) return true;
  for (const char* s : kSpecialAddresses) {
    if (addr.find(s) != std::string::npos) return true;
  }
  return false;
}

void reload_dns_relay() { _eval(kDnsmasqReload, ">/dev/console", 0, nullptr); }

// Puts a rebuilt scratch file in place of /tmp/resolv.conf, unless the
// platform's clean-up took care of it.
void install_resolv(const char* scratch) {
  if (cleanResolvDotConf(2, scratch) != -1) return;
  std::remove(kResolvConf);
  std::rename(scratch, kResolvConf);
}

}  // namespace

// ---- Text readers -----------------------------------------------------------

std::string cut_address_list(const std::string& list, std::size_t size) { return cut_list(list, size); }

std::vector<std::string> walk_address_list(std::string_view list) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (;;) {
    while (pos < list.size() && list[pos] == ' ') ++pos;
    std::size_t end = list.find(' ', pos);
    if (end == std::string_view::npos) end = list.size();
    if (end == pos) break;
    out.push_back(cut(std::string(list.substr(pos, end - pos)), kAddressSize));
    pos = end;
  }
  return out;
}

bool parse_nameserver_line(std::string_view line, std::string* address) {
  constexpr std::string_view kSeparators = " \t\n";
  if (line.find('\0') != std::string_view::npos) return false;
  std::string_view tokens[2];
  std::size_t pos = 0;
  for (std::string_view& token : tokens) {
    pos = line.find_first_not_of(kSeparators, pos);
    if (pos == std::string_view::npos) return false;
    std::size_t end = line.find_first_of(kSeparators, pos);
    if (end == std::string_view::npos) end = line.size();
    token = line.substr(pos, end - pos);
    pos = end;
  }
  if (tokens[0] != "nameserver") return false;
  *address = std::string(tokens[1]);
  return true;
}

int route_table_covers(std::string_view table, std::string_view ifname, std::uint32_t addr) {
  std::size_t pos = 0;
  while (pos < table.size()) {
    std::size_t end = table.find('\n', pos);
    if (end == std::string_view::npos) end = table.size();
    std::string line = cut(std::string(table.substr(pos, end - pos)), kRouteLineSize);
    pos = end + 1;
    char iface[kRouteLineSize];
    unsigned dst = 0, gateway = 0, mask = 0;
    int flags = 0, refcnt = 0, use = 0, metric = 0;
    if (std::sscanf(line.c_str(), "%127s %08x %08x %d %d %d %d %08x", iface, &dst, &gateway, &flags, &refcnt,
                    &use, &metric, &mask) != 8) {
      continue;
    }
    if ((dst & mask) == (addr & mask) && ifname == iface) return 1;
  }
  return 0;
}

// ---- The relay --------------------------------------------------------------

int start_dns_relay() {
  std::FILE* f = std::fopen(kResolvConf, "w");
  if (!f) {
    int error = errno;
    std::perror(kResolvConf);
    return error;
  }
  std::fclose(f);
  std::string lan_ifname = tarnNvramConfig_get("lan_ifname");
  const char* argv[] = {"dnsmasq", "-h", "-n", "-c", "0", "-N", "-i", lan_ifname.c_str(),
                        "-r", kResolvConf, "-u", "root", nullptr};
  return _eval(argv, ">/dev/console", 0, nullptr);
}

int stop_dns_relay() {
  int r = _eval(kDnsmasqStop, ">/dev/console", 0, nullptr);
  std::remove(kResolvConf);
  return r;
}

// ---- Merging and removing servers --------------------------------------------

void append_nameserver(std::FILE* f, const std::string& addr) {
  if (std::fseek(f, -1, SEEK_END) == 0 && std::fgetc(f) != '\n') {
    std::fseek(f, 0, SEEK_END);
    std::fputc('\n', f);
  }
  std::fseek(f, 0, SEEK_END);
  std::fprintf(f, "nameserver %s\n", addr.c_str());
}

void add_nameserver_unless_listed(std::FILE* f, const std::string& addr, std::size_t line_size) {
  std::rewind(f);
  std::string line, named;
  while (read_line(f, line_size, &line)) {
    if (parse_nameserver_line(line, &named) && named == addr) return;
  }
  append_nameserver(f, addr);
}

int update_resolv_conf(const char* ifname) {
  const std::string name = ifname ? ifname : "";
  const PppType* ppp = ppp_type();
  std::FILE* session2 = nullptr;
  std::string list;

  if (japanese_profile() && name == "ppp1") {
    session2 = std::fopen(kResolvSession2, "w");
    if (!session2) {
      int error = errno;
      std::perror(kResolvSession2);
      return error;
    }
    list = selected_list("wan2_dns_sel", "wan2_dns1", "wan2_dns");
  } else if (tarnNvramConfig_match("wan_ipaddr", "0.0.0.0")) {
    // No address yet: only the physical side of PPTP and L2TP has servers.
    if (is_proto(ppp, "pptp") || is_proto(ppp, "l2tp")) {
      if (!tarnNvramConfig_match(ppp->static_key, "1")) {
        list = tarnNvramConfig_get(ppp->dhcp_dns);
      } else if (tarnNvramConfig_match("wan_dns_sel", "1")) {
        list = tarnNvramConfig_get("wan_dns1");
      }
    }
  } else if (ppp && tarnNvramConfig_match(ppp->static_key, "1")) {
    // PPP with a fixed local address.
    if (tarnNvramConfig_match("ParentalControl", "1")) {
      list = tarnNvramConfig_get("wan_dns1");
    } else if ((is_proto(ppp, "pptp") && isValidIpAddr(tarnNvramConfig_get("pptp_gateway").c_str())) ||
               (is_proto(ppp, "l2tp") && isValidIpAddr(tarnNvramConfig_get("l2tp_gateway_ip").c_str()))) {
      list = tarnNvramConfig_get("wan_dns");
      if (tarnNvramConfig_match("wan_dns_sel", "1")) list += " " + tarnNvramConfig_get("wan_dns1");
    } else {
      list = selected_list("wan_dns_sel", "wan_dns1", "wan_dns");
    }
  } else {
    list = selected_list("wan_dns_sel", "wan_dns1", "wan_dns");
    if (ppp && tarnNvramConfig_match("wan_dns_sel", "1") && !tarnNvramConfig_match("ParentalControl", "1")) {
      // User servers reached through the physical WAN interface go last.
      std::string user = tarnNvramConfig_get("wan_dns1");
      std::string elsewhere, beneath;
      for (const std::string& addr : walk_address_list(user)) {
        (is_routed_via_wan_if(addr.c_str()) ? beneath : elsewhere) += addr + " ";
      }
      elsewhere = cut_list(elsewhere, kPartialListSize);
      beneath = cut_list(beneath, kPartialListSize);
      list = elsewhere.empty() ? tarnNvramConfig_get("wan_dns") + " " + user : elsewhere + " " + beneath;
    }
    if (ppp) list += " " + tarnNvramConfig_get(ppp->dhcp_dns);
  }

  if (tarnNvramConfig_match("ipv6_proto", "fixed")) {
    std::string pri = tarnNvramConfig_get("ipv6_pri_dns");
    std::string sec = tarnNvramConfig_get("ipv6_sec_dns");
    if (!pri.empty()) list += " " + pri;
    if (!sec.empty()) list += " " + sec;
  }
  list = cut_list(list, kListSize);

  std::FILE* f = std::fopen(kResolvConf, "r+");
  if (!f) {
    int error = errno;
    std::perror(kResolvConf);
    if (session2) std::fclose(session2);
    return error;
  }
  for (const std::string& addr : walk_address_list(list)) {
    if (!valid_server(addr, "update_resolv_conf")) continue;
    bool present = false;
    std::rewind(f);
    std::string line, listed;
    while (read_line(f, kResolvLineSize, &line)) {
      if (parse_nameserver_line(line, &listed) && listed == addr) {
        present = true;
        break;
      }
    }
    if (special_address(addr)) {
      std::printf("Bypass special address '%s'\n", addr.c_str());
    } else if (!present) {
      append_nameserver(f, addr);
    }
    if (session2) std::fprintf(session2, "nameserver %s\n", addr.c_str());
  }
  std::fclose(f);
  if (session2) std::fclose(session2);
  reload_dns_relay();
  return 0;
}

std::string wan_dns_of_link(const char* ifname) {
  const std::string name = ifname ? ifname : "";
  if (!japanese_profile()) return tarnNvramConfig_get("wan_dns");
  if (name == "ppp1") return selected_list("wan2_dns_sel", "wan2_dns1", "wan2_dns");
  return selected_list("wan_dns_sel", "wan_dns1", "wan_dns");
}

int remove_wan_dns(const char* ifname) { return remove_wan_dns(ifname, nullptr); }

int remove_wan_dns(const char* ifname, const std::string* servers) {
  std::FILE* in = std::fopen(kResolvConf, "r");
  if (!in) {
    int error = errno;
    std::perror("fopen /tmp/resolv.conf");
    return error;
  }
  std::FILE* out = std::fopen(kResolvTmp, "w");
  if (!out) {
    int error = errno;
    std::perror("fopen /tmp/resolv.tmp");
    std::fclose(in);
    return error;
  }

  const std::vector<std::string> removed = walk_address_list(servers ? *servers : wan_dns_of_link(ifname));

  std::string line, addr;
  while (read_line(in, kResolvLineSize, &line)) {
    if (!parse_nameserver_line(line, &addr)) continue;
    bool drop = false;
    for (const std::string& r : removed) drop = drop || r == addr;
    if (!drop) std::fprintf(out, "nameserver %s\n", addr.c_str());
  }
  std::fclose(in);
  std::fclose(out);
  install_resolv(kResolvTmp);
  reload_dns_relay();
  return 0;
}

void write_ppp_resolv(int mode) {
  std::string list;
  if (mode != 1) {
    if (const PppType* ppp = ppp_type()) list = tarnNvramConfig_get(ppp->dhcp_dns);
  }
  std::FILE* f = std::fopen(kResolvPpp, "w");
  if (!f) {
    std::perror(kResolvPpp);
    return;
  }
  for (const std::string& addr : walk_address_list(list)) {
    if (valid_server(addr, "write_ppp_resolv")) std::fprintf(f, "nameserver %s\n", addr.c_str());
  }
  std::fclose(f);
  install_resolv(kResolvPpp);
}

// ---- Routes on the physical WAN interface -------------------------------------

int is_routed_via_wan_if(const char* addr) {
  char wan_ifname[kIfnameSize];
  tarnNvramConfig_read("wan_ifname", wan_ifname, sizeof wan_ifname);
  std::string table = sys::read_kernel_table(kRouteTable);
  if (!addr || table.empty()) return 0;
  return route_table_covers(table, wan_ifname, inet_addr(addr));
}

// ---- Second PPPoE session -------------------------------------------------------

void fill_dns_registration(DnsRegistration* request, std::uint32_t host_addr) {
  std::memset(request->block, 0, sizeof request->block);
  request->address = host_addr;
  request->zero = 0;
  const std::int32_t operation = kRegisterDnsOperation;
  const std::int32_t length = sizeof request->address;
  std::memcpy(request->block, &operation, sizeof operation);
  std::memcpy(request->block + 4, &length, sizeof length);
  std::memcpy(request->block + 8, &length, sizeof length);
  const void* pointers[2] = {&request->address, &request->zero};
  std::memcpy(request->block + kDnsRegistrationPointers, pointers, sizeof pointers);
}

void register_session2_dns() {
  std::FILE* f = std::fopen(kResolvSession2, "r");
  if (!f) return;
  std::string line, addr;
  while (read_line(f, kSession2LineSize, &line)) {
    if (!parse_nameserver_line(line, &addr)) continue;
    // Only IPv4 servers can be registered; inet_addr would turn any other
    // text into 255.255.255.255.
    in_addr parsed{};
    if (!inet_aton(addr.c_str(), &parsed)) {
      refuse("register_session2_dns", "server address", addr);
      continue;
    }
    std::uint32_t host_addr = ntohl(parsed.s_addr);
    int fd = sys::open_device(kNatDevice);
    if (fd < 0) continue;
    DnsRegistration request;
    fill_dns_registration(&request, host_addr);
    if (sys::ioctl_block(fd, kRegisterDnsRequest, request.block, sizeof request.block) < 0) {
      std::fprintf(stderr, "error setting ipaddress %08x.\n", host_addr);
    }
    sys::close_device(fd);
  }
  std::fclose(f);
}
