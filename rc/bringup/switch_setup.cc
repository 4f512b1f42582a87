/*
 * Writes switch registers with the et robowr shell command according to store keys. The VLAN
 * triple is written when VLAN is enabled outside repeater mode. Then, unless IGMP proxying is on,
 * one value chosen from the QoS, qos_port and IPTV keys goes to register 0xfe of page 0xffff.
 */
#include "platform/platform.h"
#include "rc/bringup/bringup.h"

namespace {

bool repeater() { return tarnNvramConfig_match("wla_repeater", "1") || tarnNvramConfig_match("wlg_repeater", "1"); }

void robowr(const char* const (&commands)[3]) {
  for (const char* c : commands) sys::system(c);
}

constexpr const char* kVlanWrites[3] = {"et robowr 0x0 0x8 0x1c", "et robowr 0x02 0x03 0x02",
                                        "et robowr 0xffff 0xfa 0x1"};
constexpr const char* kQosPortWrites[3] = {"et robowr 0x0 0x8 0x1c", "et robowr 0x02 0x03 0x02",
                                           "et robowr 0xffff 0xfe 0x3"};

}  // namespace

int setup_switch_registers() {
  if (tarnNvramConfig_match("enable_vlan", "enable") && !repeater()) robowr(kVlanWrites);
  // With IGMP proxying on, the function returns before any 0xfe write, so QoS and IPTV settings do
  // not reach the switch.
  if (tarnNvramConfig_match("igmp_proxying_enable", "1")) return 0;
  bool qos_port_set = !tarnNvramConfig_get("qos_port").empty();
  if ((tarnNvramConfig_match("qos_enable", "1") && !repeater() && qos_port_set) ||
      tarnNvramConfig_match("iptv_enabled", "1")) {
    robowr(kQosPortWrites);
  } else if (tarnNvramConfig_match("qos_enable", "1")) {
    sys::system("et robowr 0xffff 0xfe 0x1");
  } else if (!qos_port_set) {
    sys::system("et robowr 0xffff 0xfe 0x0");
  } else {
    sys::system("et robowr 0xffff 0xfe 0x2");
  }
  return 0;
}
