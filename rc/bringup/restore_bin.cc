// restore_bin: the production-line configuration. A static WAN address in the
// 111.111.111.0/24 test network, telnet and the NMRP test mode, fixed region,
// country and channels on the three radios, neutral receive-gain and
// calibration parameters; then the store is committed to flash.
#include "platform/platform.h"
#include "rc/bringup/bringup.h"

namespace {

struct Setting {
  const char* name;
  const char* value;
};

// In the order of their first write on the device.
constexpr Setting kProductionSettings[] = {
    {"boot_wait", "on"},
    {"telnetd_enable", "1"},
    {"nmrp_test_mode", "1"},
    {"wan_dns_sel", "1"},
    {"fixed_region", "1"},
    {"wl0_nbw_cap", "1"},
    {"wl_nbw_cap", "1"},
    {"dual_5g_band", "1"},
    {"wan_proto", "static"},
    {"wan_ipaddr", "111.111.111.111"},
    {"wan_netmask", "255.255.255.0"},
    {"wan_gateway", "111.111.111.1"},
    {"wan_dns1", "111.111.111.1"},
    {"wl0_bw_cap", "3"},
    {"wl_bw_cap", "3"},
    {"wl0_channel", "10"},
    {"wl_channel", "10"},
    {"wl_chanspec", "10"},
    {"wla_channel", "10"},
    {"wl0_chanspec", "10u"},
    {"wl0_nctrlsb", "upper"},
    {"wl_nctrlsb", "upper"},
    {"wl1_channel", "44"},
    {"wl1_chanspec", "44"},
    {"wl1_nctrlsb", "ul"},
    {"wl2_nctrlsb", "ul"},
    {"wla_mode", "300Mbps"},
    {"wlg_channel", "161"},
    {"0:ccode", "Q2"},
    {"1:ccode", "Q2"},
    {"2:ccode", "Q2"},
    {"wl0_country_code", "Q2"},
    {"wl1_country_code", "Q2"},
    {"wl2_country_code", "Q2"},
    {"0:regrev", "86"},
    {"1:regrev", "86"},
    {"2:regrev", "86"},
    {"wl0_country_rev", "86"},
    {"wl1_country_rev", "86"},
    {"wl2_country_rev", "86"},
    {"wl0_obss_coex", "0"},
    {"wl1_obss_coex", "0"},
    {"wl2_obss_coex", "0"},
    {"wl_5g_bandsteering", "0"},
    {"1:rpcal2g", "0"},
    {"2:rpcal5gb0", "0"},
    {"2:rpcal5gb1", "0"},
    {"2:rpcal5gb2", "0"},
    {"2:rpcal5gb3", "0"},
    {"0:rpcal5gb0", "0"},
    {"0:rpcal5gb1", "0"},
    {"0:rpcal5gb2", "0"},
    {"0:rpcal5gb3", "0"},
    {"wl2_channel", "157"},
    {"wl2_chanspec", "157"},
    {"wlh_channel", "157"},
    {"wl2_ssid", "KESTREL-5G-2"},
    {"wlh_ssid", "KESTREL-5G-2"},
    {"wla_region", "11"},
    {"wlg_mode", "HT80"},
    {"wlh_mode", "HT80"},
    {"1:rxgainerr2ga0", "63"},
    {"1:rxgainerr2ga1", "31"},
    {"1:rxgainerr2ga2", "31"},
    {"2:rxgainerr5ga0", "63,63,63,63"},
    {"0:rxgainerr5ga0", "63,63,63,63"},
    {"2:rxgainerr5ga1", "31,31,31,31"},
    {"2:rxgainerr5ga2", "31,31,31,31"},
    {"0:rxgainerr5ga1", "31,31,31,31"},
    {"0:rxgainerr5ga2", "31,31,31,31"},
};

}  // namespace

int restore_bin_main(int, char**) {
  for (const Setting& s : kProductionSettings) tarnNvramConfig_set(s.name, s.value);
  tarnNvramConfig_save();
  return 0;
}
