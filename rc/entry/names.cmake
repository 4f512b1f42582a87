# Program names installed in sbin as links to rc: the dispatch table's keywords
# without the five hook names (udhcpc, ip-up, ip-down, ipv6-up, ipv6-down).
set(RC_INSTALLED_NAMES
  read_bd tarn_init version uptime routerinfo ledup leddown restore_bin
  tarn_service dhcp6c_up dhcp6c_down ipv6-conntab autoconfig_wan_up
  autoconfig_wan_down ipv6_drop_all_pkt EnableTrafficRedirect
  EditAuthorizedList EditURLWhiteList lanup landown)
