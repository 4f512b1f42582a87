/*
 * Two yes/no tests on store settings, each an OR of exact value matches: the Japanese profile, and
 * a PPP-type WAN protocol.
 */
#include "rc/common/profile.h"

#include "platform/platform.h"

bool japanese_profile() {
  return tarnNvramConfig_match("sku_name", "JP") ||
         (tarnNvramConfig_match("sku_name", "WW") && tarnNvramConfig_match("gui_region", "Japanese"));
}

bool wan_proto_is_ppp() {
  return tarnNvramConfig_match("wan_proto", "pptp") || tarnNvramConfig_match("wan_proto", "pppoe") ||
         tarnNvramConfig_match("wan_proto", "l2tp");
}
