// Where every IPv6 connection type ends: the WAN address, the LAN bridge
// numbered from the LAN prefix, radvd and dhcp6s restarted for it, and the
// inspection device told which interfaces are LAN and WAN; and the way back
// (the addresses applied last are kept in the "_old" keys and deleted next
// time). The LAN prefix recorded last becomes the obsolete prefix that radvd
// announces after a change.
//
// Addresses and lengths come from DHCPv6 servers, PPP peers and the store,
// and go into ifconfig and route commands: each is checked for its place
// first, and a value that fails is refused with a one-line diagnostic.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/format.h"
#include "platform/platform.h"
#include "platform/validate.h"
#include "rc/common/refuse.h"
#include "rc/ipv6/ipv6.h"
#include "rc/lan/lan.h"
#include "rc/resolver/resolver.h"

namespace {

constexpr char kLeases[] = "/tmp/server6.leases";
// The configured interface identifier is read into a buffer of this size.
constexpr std::size_t kInterfaceIdSize = 128;
// wan_ifname is read into a buffer of this size.
constexpr std::size_t kIfnameSize = 32;

std::string get(const char* key) { return tarnNvramConfig_get(key); }
std::string text(const char* s) { return s ? s : ""; }
bool is(const std::string& mode, const char* name) { return mode == name; }

bool ipv6_or_refuse(const char* op, const char* what, const std::string& value) {
  return valid_ipv6(value) || refuse(op, what, value);
}
bool length_or_refuse(const char* op, const char* what, const std::string& value) {
  return valid_prefix_length(value.c_str()) || refuse(op, what, value);
}

// The identifier the LAN addresses end in: the configured one, or the one
// derived from the LAN MAC address. Empty when neither can be had.
std::string interface_id(bool mac_only) {
  std::string id;
  if (!mac_only && tarnNvramConfig_match("ipv6_interfaceid_enable", "1")) {
    id = cut(get("ipv6_interface_id"), kInterfaceIdSize);
  } else if (mac_addr_to_interface_id(get("lan_hwaddr").c_str(), &id) != 0) {
    id.clear();
  }
  return id;
}

void run(const std::string& command) { sys::system(command.c_str()); }

// The radios follow the LAN ports when the advertisements send hosts to the
// DHCPv6 server.
void cycle_radios(const char* updown) {
  if (!tarnNvramConfig_match("RA_AdvManagedFlag", "on")) return;
  if (tarnNvramConfig_match("wla_wlanstate", "Enable")) run(strf("wl %s", updown));
  if (tarnNvramConfig_match("wlg_wlanstate", "Enable")) run(strf("wl -i eth2 %s", updown));
}

// The prefix text of an address and a length as stored; false when either
// is not usable.
bool prefix_text(const std::string& addr, const std::string& len, std::string* out) {
  return valid_prefix_length(len.c_str()) && ipv6_prefix_of(addr.c_str(), std::atoi(len.c_str()), out) == 0;
}

}  // namespace

bool valid_prefix_length(const char* text) {
  if (!text) return false;
  std::size_t n = std::strlen(text);
  if (n == 0 || n > 3 || std::strspn(text, "0123456789") != n) return false;
  return std::atoi(text) <= 128;
}

int apply_ipv6_prefix(const char* mode, const char* wan_ifname, const char* wan_addr, const char* wan_len,
                      const char* lan_prefix, const char* lan_len) {
  const char* op = "apply_ipv6_prefix";
  std::string m = text(mode), n = text(wan_ifname), a = text(wan_addr), al = text(wan_len);
  std::string p = text(lan_prefix), pl = text(lan_len);
  bool wan_step = !is(m, "6to4") && !is(m, "6rd") && !is(m, "autoconfig");
  bool lan_steps = !is(m, "autoconfig_wan");

  // Everything the steps put into commands is checked before the first one.
  if (wan_step && !(ifname_or_refuse(op, "WAN interface", n) && ipv6_or_refuse(op, "WAN address", a) &&
                    length_or_refuse(op, "WAN prefix length", al))) {
    return -1;
  }
  std::string lan_ifname = get("lan_ifname");
  std::string d;  // the LAN address
  if (lan_steps) {
    if (!(ifname_or_refuse(op, "lan_ifname", lan_ifname) && ipv6_or_refuse(op, "LAN prefix", p) &&
          length_or_refuse(op, "LAN prefix length", pl))) {
      return -1;
    }
    if (is(m, "fixed")) {
      d = p;
    } else {
      std::string id = interface_id(false);
      if (create_ipv6_addr(p.c_str(), std::atoi(pl.c_str()), id.c_str(), &d) != 0) {
        refuse(op, "interface identifier", id);
        return -1;
      }
    }
  }

  if (wan_step) {
    run(strf("ifconfig %s add %s/%s", n.c_str(), a.c_str(), al.c_str()));
    tarnNvramConfig_set("ipv6_wan_ipaddr", a.c_str());
    tarnNvramConfig_set("ipv6_wan_length", al.c_str());
    tarnNvramConfig_set("ipv6_wan_ipaddr_old", a.c_str());
    tarnNvramConfig_set("ipv6_wan_length_old", al.c_str());
  }

  if (lan_steps) {
    if (is(m, "fixed")) {
      std::string gateway = get("ipv6_wan_gateway");
      if (!gateway.empty() && ipv6_or_refuse(op, "ipv6_wan_gateway", gateway)) {
        run(strf("route -A inet6 add ::/0 gw %s", gateway.c_str()));
      }
    }
    run(strf("ifconfig %s add %s/%s", lan_ifname.c_str(), d.c_str(), pl.c_str()));
    tarnNvramConfig_set("ipv6_lan_ipaddr", d.c_str());
    tarnNvramConfig_set("ipv6_lan_length", pl.c_str());
    tarnNvramConfig_set("ipv6_lan_ipaddr_old", d.c_str());
    tarnNvramConfig_set("ipv6_lan_length_old", pl.c_str());

    int changed = track_lan_prefix_change(d.c_str(), pl.c_str());
    if (changed) {
      pvDisableLanEthernetPort();
      cycle_radios("down");
      sys::sleep(1);
    }
    if (tarnNvramConfig_match("ipv6_proto", "fixed")) update_resolv_conf(n.c_str());
    run("killall -9 radvd");
    run("killall dhcp6s");
    if (changed) {
      unlink(kLeases);
      sys::sleep(2);
      start_dhcp6s();
      pvEnableLanEthernetPort();
      cycle_radios("up");
      sys::sleep(4);
      start_radvd();
    } else {
      sys::sleep(2);
      start_radvd();
      start_dhcp6s();
    }
  }

  ipv6_spi_lan_hook(lan_ifname.c_str());
  if (tarnNvramConfig_match("ipv6_proto", "pppoe")) {
    ipv6_spi_wan_hook(n.c_str());
  } else if (is(m, "fixed") || is(m, "autoconfig_wan") || is(m, "dhcp")) {
    ipv6_spi_wan_hook(cut(get("wan_ifname"), kIfnameSize).c_str());
  } else if (is(m, "6to4")) {
    ipv6_spi_wan_hook("sit0");
  }
  ipv6_spi_mode(tarnNvramConfig_match("nat_inbound_filtering", "1") ? 1 : 0);
  ipv6_enable_wan_ping(tarnNvramConfig_match("fw_rsp_ping", "1") ? 1 : 0);
  return 0;
}

int remove_old_ipv6_addrs(const char* mode, const char* wan_ifname) {
  const char* op = "remove_old_ipv6_addrs";
  std::string m = text(mode), n = text(wan_ifname);
  std::string wan_old = get("ipv6_wan_ipaddr_old");
  if (!wan_old.empty() && !is(m, "autoconfig")) {
    std::string len = get("ipv6_wan_length_old");
    if (ifname_or_refuse(op, "WAN interface", n) && ipv6_or_refuse(op, "ipv6_wan_ipaddr_old", wan_old) &&
        length_or_refuse(op, "ipv6_wan_length_old", len)) {
      run(strf("ifconfig %s del %s/%s", n.c_str(), wan_old.c_str(), len.c_str()));
    }
    tarnNvramConfig_set("ipv6_wan_ipaddr_old", "");
    tarnNvramConfig_set("ipv6_wan_length_old", "");
  }
  std::string lan_old = get("ipv6_lan_ipaddr_old");
  if (!is(m, "autoconfig_wan") && !lan_old.empty()) {
    std::string lan_ifname = get("lan_ifname"), len = get("ipv6_lan_length_old");
    if (ifname_or_refuse(op, "lan_ifname", lan_ifname) && ipv6_or_refuse(op, "ipv6_lan_ipaddr_old", lan_old) &&
        length_or_refuse(op, "ipv6_lan_length_old", len)) {
      run(strf("ifconfig %s del %s/%s", lan_ifname.c_str(), lan_old.c_str(), len.c_str()));
    }
    tarnNvramConfig_set("ipv6_lan_ipaddr_old", "");
    tarnNvramConfig_set("ipv6_lan_length_old", "");
  }
  if (is(m, "autoconfig") || is(m, "dhcp")) {
    for (const char* key : {"ipv6_lan_ipaddr", "ipv6_lan_length", "ipv6_sip_servers", "ipv6_ntp_servers"}) {
      tarnNvramConfig_set(key, "");
    }
  }
  if (is(m, "dhcp") || is(m, "autoconfig_wan")) {
    tarnNvramConfig_set("ipv6_wan_ipaddr", "");
    tarnNvramConfig_set("ipv6_wan_length", "");
  }
  run("route -A inet6 del ::/0");
  return 0;
}

int track_lan_prefix_change(const char* lan_addr, const char* lan_len) {
  std::string old_addr = get("radvd_lan_new_ipaddr"), old_len = get("radvd_lan_new_ipaddr_length");
  std::string old_text, new_text;
  bool old_ok = prefix_text(old_addr, old_len, &old_text);
  bool new_ok = prefix_text(text(lan_addr), text(lan_len), &new_text);
  int changed = 0;
  if (!old_ok || !new_ok || old_text == new_text) {
    tarnNvramConfig_set("radvd_lan_obsolete_ipaddr", "");
    tarnNvramConfig_set("radvd_lan_obsolete_ipaddr_length", "");
  } else {
    tarnNvramConfig_set("radvd_lan_obsolete_ipaddr", old_addr.c_str());
    tarnNvramConfig_set("radvd_lan_obsolete_ipaddr_length", old_len.c_str());
    changed = 1;
  }
  // A renewal passes the stored LAN address on: one that is no address and
  // length is recorded as none, not carried to the next run.
  bool usable = valid_ipv6(text(lan_addr)) && valid_prefix_length(lan_len);
  tarnNvramConfig_set("radvd_lan_new_ipaddr", usable ? lan_addr : "");
  tarnNvramConfig_set("radvd_lan_new_ipaddr_length", usable ? lan_len : "");
  return changed;
}

int refresh_lan_link_local() {
  const char* op = "refresh_lan_link_local";
  std::string lan_ifname = get("lan_ifname");
  if (!ifname_or_refuse(op, "lan_ifname", lan_ifname)) return 0;
  Inet6LinkLocal current;
  bool have = get_inet6_link_local_info(lan_ifname.c_str(), &current) == 0;
  std::string id = interface_id(tarnNvramConfig_match("ipv6_proto", "fixed"));
  std::string fresh;
  if (create_ipv6_addr("fe80::", 64, id.c_str(), &fresh) != 0) {
    refuse(op, "interface identifier", id);
    return 0;
  }
  if (have && fresh == current.addr) return 0;
  // Without a link-local address there is nothing to delete.
  if (have) run(strf("ifconfig %s del %s/%d", lan_ifname.c_str(), current.addr.c_str(), current.prefix_len));
  run(strf("ifconfig %s add %s/%d", lan_ifname.c_str(), fresh.c_str(), 64));
  return 0;
}
