// Small conditions that several rooms test.
#pragma once

// The Japanese profile: sku_name "JP", or sku_name "WW" with gui_region
// "Japanese". It brings the second PPPoE session, the PPPoE policy table and
// per-interface NAT hooking.
bool japanese_profile();

// wan_proto is one of the PPP connection types: "pptp", "pppoe", "l2tp".
bool wan_proto_is_ppp();
