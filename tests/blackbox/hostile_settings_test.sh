# Hostile settings: every store key the program reads, set in turn to each
# payload of a hostile corpus, and the handlers that read it run on it (in
# the sandbox, with the real platform). Checked after every run: no marker
# file appears (no payload ran as a command or named a path), no file under
# /tmp or /var/log gains a line that starts with the payload's own line (no
# payload added a line or a directive), the handler ends by itself and not
# by a signal (no crash, no hang); after every key, the store still loads.
# The captive-portal commands read no key: each is run with every payload as
# its free argument, under the same checks. The number of key x payload x
# handler runs and of portal runs is printed.
set -u
. "$(dirname "$0")/lib.sh"
export RC_TRACE=/tmp/trace RC_SLEEP_SCALE=0
rc_prefix=$(dirname "$(dirname "$(readlink -f /sbin/rc)")")
rc_op=$rc_prefix/libexec/rc-test/rc_op

# Daemons the handlers start, as stand-ins that record nothing and end: the
# sweep is about what the program writes and runs, not the daemons.
mkdir -p /tmp/bin
for d in udhcpc udhcpd radvd dhcp6s dhcp6c rtsol openvpn pppd pppoecd zebra ripd dnsmasq l2tpd pptp brctl insmod rmmod \
  ntpclient timesync httpd upnpd dlnad; do
  printf '#!/bin/sh\nexit 0\n' >/tmp/bin/$d
  chmod +x /tmp/bin/$d
done
export PATH=/tmp/bin:$PATH

# The payloads. Those that would run a command touch /tmp/PWNED; those that
# would add a line start it with INJECTED.
long=$(printf 'A%.0s' $(seq 1 4096))
controls=$(printf '%b' '\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0b\x0c\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f')
payloads=(
  ';touch /tmp/PWNED' '$(touch /tmp/PWNED)' '`touch /tmp/PWNED`' '|touch /tmp/PWNED' '&&touch /tmp/PWNED'
  $'x\nINJECTED directive' $'x\rINJECTED directive' $'1.2.3.4\nINJECTED 1' '"' "'" '\' '%n%s%s%s%n'
  '../../../../tmp/PWNED' '' "$long" "$controls"
)

# The store every run starts from: a router on a DHCP WAN with its LAN.
base=(wan_proto=dhcp wan_ifname=eth0 lan_ifname=br0 lan_ipaddr=192.168.1.1 lan_netmask=255.255.255.0
  lan_proto=dhcp dhcp_start=192.168.1.100 dhcp_end=192.168.1.200 lan_lease=86400 wan_ipaddr=0.0.0.0
  wla_wds_enable=0 wlg_wds_enable=0 bs_enable=0 ipv6_proto=fixed ipv6_lan_ipaddr=2001:db8:1::1
  ipv6_lan_length=64 static_pptp_enable=1 pptp_user_ip=192.0.2.10 pptp_user_netmask=255.255.255.0
  pptp_gateway=192.0.2.1 pptp_serv_ip=192.0.2.2 static_l2tp_enable=1 l2tp_user_ip=192.0.2.10
  l2tp_user_netmask=255.255.255.0 l2tp_gateway_ip=192.0.2.1 l2tp_serv_ip=192.0.2.2 openvpnActive=enable
  ipv6_wan_ipaddr=2001:db8::2 ipv6_wan_length=64 ipv6_wan_gateway=2001:db8::1 lan_hwaddr=02:11:22:33:44:55)
for kv in "${base[@]}"; do nvram set "$kv"; done
nvram commit
reset_store() {
  # The running copy as a boot leaves it: loaded again from flash.
  rm -f /tmp/nvram.store /tmp/nvram.store.lock
}

# The handlers, by the name the key table gives them.
lease() {
  env interface=eth0 ip=192.0.2.10 subnet=255.255.255.0 router=192.0.2.1 dns="192.0.2.53 192.0.2.54" \
    domain=isp.test lease=600 serverid=192.0.2.1 "$@"
}
handler() {
  case $1 in
    dhcp) lease timeout 10 /tmp/udhcpc bound && lease timeout 10 /tmp/udhcpc deconfig ;;
    ppp)
      nvram set wan_proto=pppoe
      env IFNAME=ppp0 IPLOCAL=100.64.0.2 IPREMOTE=100.64.0.1 DNS1=192.0.2.53 timeout 10 /tmp/ppp/ip-up &&
        env IFNAME=ppp0 timeout 10 /tmp/ppp/ip-down ;;
    wan)
      case $2 in pppoe*) nvram set wan_proto=pppoe ;; pptp*) nvram set wan_proto=pptp ;; l2tp*) nvram set wan_proto=l2tp ;; esac
      timeout 10 /sbin/tarn_service restart_wan ;;
    ipv6lan) timeout 10 /sbin/tarn_service restart_dhcp6s ;;
    dhcpd) timeout 10 "$rc_op" start_dhcp_server ;;
    openvpn) timeout 10 "$rc_op" start_openvpn ;;
    boot) timeout 10 /sbin/read_bd && timeout 10 /sbin/tarn_init ;;
    ipv6)
      # The fixed type of the base store; the DHCPv6 client's keys are read
      # by the DHCPv6 type.
      case $2 in
        ipv6_system_name | dhcp6c_debug) nvram set ipv6_proto=dhcp ;;
        ipv6_interface_id) nvram set ipv6_interfaceid_enable=1 ;;
      esac
      timeout 10 /sbin/tarn_service restart_ipv6 ;;
    start)
      # The whole boot's last step, for the keys only it reads.
      case $2 in
        run_mld) nvram set ipv6ready=1 ;;
        pppoe_ifname) nvram set wan_proto=pppoe ;;
        qos_*)
          nvram set broadstream_iqos_enable=1
          case $2 in *_manual) nvram set qos_manual=1 ;; esac
          mkdir -p /tmp/media/nand /tmp/trend
          printf 'ceil_down=1000kbps\nceil_up=1000kbps\n' >/tmp/media/nand/qosd.conf ;;
      esac
      timeout 20 /sbin/tarn_service start ;;
  esac
}

# The hook links the handlers are run by.
mkdir -p /tmp/ppp
for l in /tmp/udhcpc /tmp/ppp/ip-up /tmp/ppp/ip-down; do ln -sf /sbin/tarn_service "$l"; done

# Files that hold a line of a payload's own. The checkout may lie under /tmp
# (the sandbox keeps it visible there): the search leaves it out, so that it
# looks only at what the handlers wrote.
top=$(cd "$(dirname "$0")/../.." && pwd -P)
checkout_root=
case $top in /tmp/?*) rel=${top#/tmp/} && checkout_root=/tmp/${rel%%/*} ;; esac
injected_files() {
  local roots=(/var/log) d
  for d in /tmp/* /tmp/.[!.]*; do
    [ -e "$d" ] && [ "$d" != "$checkout_root" ] && roots+=("$d")
  done
  grep -rlE '^[[:space:]]*INJECTED' "${roots[@]}" --exclude='nvram.store*' 2>/dev/null | head -n 3
}

runs=0
findings=0
finding() {
  findings=$((findings + 1))
  [ "$findings" -le 20 ] && printf 'FINDING: %s=%q via %s: %s\n' "$1" "$2" "$3" "$4"
}
# after_run NAME PAYLOAD HANDLER STATUS: what one run must not have done.
after_run() {
  [ ! -e /tmp/PWNED ] || finding "$1" "$2" "$3" "a payload ran as a command or named a path"
  # 124: timeout ended it; 129 to 192: a signal did (255 is a result of -1).
  if [ "$4" -eq 124 ] || { [ "$4" -gt 128 ] && [ "$4" -le 192 ]; }; then
    finding "$1" "$2" "$3" "status $4 (a crash or a hang)"
  fi
  local hit
  hit=$(injected_files)
  [ -z "$hit" ] || finding "$1" "$2" "$3" "a line of the payload's own in $hit"
}
while read -r key kind handlers; do
  case $key in '' | '#'*) continue ;; esac
  for p in "${payloads[@]}"; do
    for h in $handlers; do
      reset_store
      nvram set "$key=$p" 2>/dev/null
      rm -f /tmp/PWNED
      ( handler "$h" "$key" ) >/dev/null 2>&1 </dev/null
      status=$?
      runs=$((runs + 1))
      after_run "$key" "$p" "$h" "$status"
      # what the handlers wrote, by name (the checkout may lie under /tmp too)
      rm -rf /tmp/ppp/peers /tmp/l2tp /tmp/openvpn /tmp/openvpn_zip /tmp/udhcpd.conf /tmp/udhcpd_resrv.conf \
        /tmp/radvd.conf /tmp/dhcp6s.conf /tmp/server.conf /tmp/client1.ovpn /tmp/client2.conf /tmp/zebra.conf \
        /tmp/ripd.conf /tmp/resolv.conf /tmp/resolv.tmp /tmp/resolv.ppp /tmp/resolv_session2.conf \
        /tmp/dhcp6c.conf /tmp/dhcp6c_user.conf /tmp/trend /tmp/media /tmp/mnt /tmp/samba /tmp/netatalk \
        /tmp/avahi /tmp/fbwifi 2>/dev/null
      : >/var/log/events.log 2>/dev/null
    done
  done
  nvram show >/dev/null 2>&1 || finding "$key" "(all)" "nvram show" "the store no longer loads"
done <<'KEYS'
# key                        kind     handlers that read it
ParentalControl              text     boot dhcp
RA_AdvAutonomous             text     ipv6lan
RA_AdvCurHopLimit            text     ipv6lan
RA_AdvDefaultLifetime        text     ipv6lan
RA_AdvDefaultPreference      text     ipv6lan
RA_AdvManagedFlag            text     ipv6lan ipv6
RA_AdvOnLink                 text     ipv6lan
RA_AdvOtherConfigFlag        text     ipv6lan
RA_AdvPreferredLifetime      text     ipv6lan
RA_AdvPreferredLifetime_from_IAPD text     ipv6lan
RA_AdvReachableTime          text     ipv6lan
RA_AdvRetransTimer           text     ipv6lan
RA_AdvValidLifetime          text     ipv6lan
RA_AdvValidLifetime_from_IAPD text     ipv6lan
RA_MaxRtrAdvInterval         text     ipv6lan
RA_MinRtrAdvInterval         text     ipv6lan
RA_use_dynamic_lifetime      text     ipv6lan
afpd_enable                  number   start
ap_dyn_ip                    number   start
apmode_dns1                  list     dhcp
apmode_gateway               address  dhcp
arp_enable                   number   dhcpd
blank_state                  number   start
board_id                     number   boot
broadstream_iqos_enable      number   start
bs_enable                    number   dhcp
ddns_enable                  number   openvpn
ddns_hostname                name     openvpn
ddns_kestrel_hostname        name     openvpn
ddns_server                  text     openvpn
dhcp                         text     dhcp dhcpd ipv6lan wan
dhcp6c_debug                 number   ipv6
dhcp6c_readylogo             number   start
dhcp6s                       text     ipv6lan
dhcp_domain                  name     dhcpd
dhcp_end                     number   dhcpd
dhcp_offer_ip                address  dhcp
dhcp_resrv_ip                list     dhcpd
dhcp_resrv_mac               list     dhcpd
dhcp_serv_ip                 address  dhcp
dhcp_start                   number   dhcpd
dhcp_wins                    text     dhcpd
dmz_init                     text     dhcp
dmz_ipaddr                   address  dhcp
enable                       text     boot dhcpd openvpn wan
enable_ap_mode               number   dhcp wan
enable_fbwifi                number   start
enable_sta_mode              number   boot dhcp wan
enable_vlan                  text     boot wan
first_wan_status             text     boot dhcp wan
fw_dmz_enab                  text     dhcp
fw_dmz_ip4                   text     dhcp
fw_rsp_ping                  number   ipv6
gui_region                   text     boot dhcp
hd_idle_debug                text     dhcp
hd_idle_period               text     dhcp
ipv6_6to4_sla_id             number   ipv6lan
ipv6_6to4_tunnel             text     ipv6
ipv6_interface_id            address  ipv6
ipv6_interfaceid_enable      number   ipv6
ipv6_lan_ipaddr              address  ipv6lan ipv6
ipv6_lan_ipaddr_old          address  ipv6
ipv6_lan_length              number   ipv6lan ipv6
ipv6_lan_length_old          number   ipv6
ipv6_ntp_servers             list     ipv6lan
ipv6_pri_dns                 list     dhcp ipv6
ipv6_proto                   text     dhcp ipv6lan ipv6
ipv6_proto_auto              text     dhcp ipv6lan ipv6
ipv6_proto_override          name     ipv6
ipv6_sec_dns                 list     dhcp ipv6
ipv6_sip_servers             list     ipv6lan
ipv6_system_name             name     ipv6
ipv6_wan_gateway             address  ipv6
ipv6_wan_ipaddr              address  ipv6
ipv6_wan_ipaddr_old          address  ipv6
ipv6_wan_length              number   ipv6
ipv6_wan_length_old          number   ipv6
ipv6rd_auto_mode             number   dhcp
ipv6rd_wan_dns_sel           number   ipv6lan
ipv6rd_wan_mtu               number   ipv6lan
ipv6ready                    text     boot wan
l2tp                         text     dhcp ipv6lan openvpn wan
l2tp_conn_id                 name     wan
l2tp_dhcp_dns                list     dhcp wan
l2tp_dhcp_enabled            text     dhcp wan
l2tp_dod                     number   dhcp wan
l2tp_gateway_ip              address  dhcp wan
l2tp_idle_time               number   wan
l2tp_ip_sel                  number   wan
l2tp_localip                 address  wan
l2tp_passthrough             text     dhcp
l2tp_serv_ip                 address  dhcp wan
l2tp_user_ip                 address  dhcp openvpn wan
l2tp_user_name               name     wan
l2tp_user_netmask            address  dhcp wan
l2tp_user_passwd             text     wan
l2tpd                        text     wan
lan_dhcpsv6_enable           number   ipv6lan
lan_dhcpsv6_lifetime         text     ipv6lan
lan_hwaddr                   text     boot wan ipv6
lan_ifname                   name     dhcp dhcpd ipv6lan wan ipv6
lan_ipaddr                   address  dhcp dhcpd openvpn
lan_ipv6_link_local_addr     address  ipv6lan
lan_ipv6_link_local_addr1    address  ipv6lan
lan_ipv6_link_local_addr_short text     ipv6lan
lan_lease                    number   dhcpd
lan_netmask                  address  dhcp dhcpd openvpn
lan_proto                    text     dhcpd
lan_wps_oob                  text     boot
lanip_changed                text     boot
lanip_setup_changed          text     dhcpd
log_filter                   text     boot
nat_inbound_filtering        number   ipv6
ntp_is_synced                text     openvpn
ntp_record                   text     boot
ntp_servers                  list     ipv6lan
ntpclient                    text     wan
openvpnActive                text     openvpn
openvpn_iface_type           name     openvpn
openvpn_protocol             text     openvpn
openvpn_redirectGW           text     openvpn
openvpn_route_delay          number   openvpn
openvpn_service_port         number   openvpn
pppoe                        text     dhcp ipv6lan openvpn ppp wan
pppoe2_dod                   number   wan
pppoe2_idletime              number   wan
pppoe2_localip               address  wan
pppoe2_passwd                text     wan
pppoe2_server_mac            text     ppp wan
pppoe2_servicename           name     wan
pppoe2_session_id            number   ppp wan
pppoe2_username              name     wan
pppoe_dhcp_dns               list     dhcp
pppoe_dhcp_enabled           text     dhcp wan
pppoe_dod                    number   dhcp wan
pppoe_flet_sel               number   ppp
pppoe_idletime               number   wan
pppoe_ifname                 name     start
pppoe_ip_sel                 number   wan
pppoe_localgateway           address  dhcp
pppoe_localip                address  openvpn wan
pppoe_localnetmask           address  dhcp wan
pppoe_passwd                 text     wan
pppoe_policy_num             text     dhcp
pppoe_server_mac             text     ppp wan
pppoe_servicename            name     wan
pppoe_session_id             number   ppp wan
pppoe_user_ip                address  dhcp wan
pppoe_username               name     wan
pppoecd                      text     wan
pptp                         text     dhcp ipv6lan openvpn wan
pptp_dhcp_dns                list     dhcp wan
pptp_dhcp_enabled            text     dhcp wan
pptp_dod                     number   dhcp wan
pptp_gateway                 address  dhcp wan
pptp_idletime                number   wan
pptp_ip_sel                  number   wan
pptp_localip                 address  wan
pptp_passthrough             text     dhcp
pptp_passwd                  text     wan
pptp_serv_ip                 address  dhcp wan
pptp_user_ip                 address  dhcp openvpn wan
pptp_user_netmask            address  dhcp wan
pptp_username                name     wan
qos_bw_downlink_manual       number   start
qos_bw_downlink_ookla        number   start
qos_bw_enable                number   dhcp
qos_bw_uplink_manual         number   start
qos_bw_uplink_ookla          number   start
qos_down_streaming_enable    number   dhcp
qos_enable                   number   dhcp wan
qos_manual                   number   start
qos_port                     number   wan
radvd_lan_new_ipaddr         address  ipv6
radvd_lan_new_ipaddr_length  number   ipv6
radvd_lan_obsolete_ipaddr    address  ipv6lan
radvd_lan_obsolete_ipaddr_length number   ipv6lan
region                       text     boot
restart                      text     wan
restart_all_processes        text     boot
restart_dhcp6s               text     wan
restart_ipv6                 text     wan
restart_wan                  text     wan
rip_dir                      text     dhcp
rip_enable                   number   dhcp
rip_multicast                text     dhcp
rip_version                  text     dhcp
ripd                         text     dhcp
router                       text     dhcp
run_dhd_monitor              number   start
run_mld                      number   start
run_test                     text     wan
schedule_daylightadjust      text     wan
second_wan_status            text     boot dhcp wan
sku_lang                     text     boot wan
sku_name                     name     boot dhcp
static                       text     boot dhcp wan
static_if_status             text     boot wan
static_l2tp_enable           number   dhcp wan
static_pppoe_enable          number   dhcp wan
static_pptp_enable           number   dhcp wan
static_route                 text     dhcp
system_name                  name     wan
telnetenabled                text     dhcp
time_zone                    number   boot
traffic_enable               number   dhcp
upnp_turn_on                 text     dhcp
upnpd                        text     dhcp
usb_disk_max_part            number   start
wan2_dns                     list     dhcp ppp
wan2_dns1                    list     dhcp ppp
wan2_dns_sel                 number   dhcp ppp
wan2_gateway                 address  ppp
wan2_ipaddr                  address  ppp
wan2_ipaddr_old              text     ppp
wan2_netmask                 address  ppp
wan_dns                      list     dhcp ppp wan
wan_dns1                     list     dhcp wan
wan_dns_sel                  number   dhcp wan
wan_domain                   name     dhcp
wan_down                     text     dhcp
wan_gateway                  address  dhcp ppp wan
wan_hostname                 name     wan
wan_hwaddr                   text     boot wan
wan_hwaddr2                  text     boot wan
wan_hwaddr_sel               number   boot wan
wan_ifname                   name     dhcp ipv6lan wan ipv6
wan_ipaddr                   address  boot dhcp openvpn ppp wan
wan_ipaddr_old               text     dhcp ppp wan
wan_lease                    number   dhcp
wan_mtu                      number   wan
wan_netmask                  address  dhcp ppp wan
wan_proto                    text     boot dhcp ipv6lan openvpn ppp wan
wan_up                       text     dhcp
wan_wins                     text     dhcp
wla_passphrase               text     boot
wla_preset_passphrase        text     boot
wla_preset_ssid              text     boot
wla_region                   text     boot
wla_repeater                 text     wan
wla_secu_type                name     boot
wla_ssid                     text     boot
wla_wds_enable               number   dhcp
wla_wds_mode                 number   dhcp
wlg_channel                  text     boot
wlg_mode                     number   boot
wlg_passphrase               text     boot
wlg_preset_passphrase        text     boot
wlg_preset_ssid              text     boot
wlg_repeater                 text     wan
wlg_secu_type                name     boot
wlg_ssid                     text     boot
wlg_temp_channel             text     boot
wlg_wds_enable               number   dhcp
wlg_wds_mode                 number   dhcp
wlh_channel                  text     boot
wlh_mode                     number   boot
wlh_passphrase               text     boot
wlh_preset_passphrase        text     boot
wlh_preset_ssid              text     boot
wlh_secu_type                name     boot
wlh_ssid                     text     boot
wlh_temp_channel             text     boot
KEYS

# The captive-portal commands, each with every payload in its free argument
# (the URL path, the MAC, the URL).
portal_runs=0
for c in 'EnableTrafficRedirect 1 8000 1' 'EditAuthorizedList add' 'EditURLWhiteList add PAYLOAD prefix'; do
  for p in "${payloads[@]}"; do
    read -r -a words <<<"$c"
    args=()
    for w in "${words[@]:1}"; do [ "$w" = PAYLOAD ] && args+=("$p") || args+=("$w"); done
    [[ $c == *PAYLOAD* ]] || args+=("$p")
    reset_store
    rm -f /tmp/PWNED
    timeout 10 "/sbin/${words[0]}" "${args[@]}" >/dev/null 2>&1 </dev/null
    status=$?
    portal_runs=$((portal_runs + 1))
    after_run "${words[0]}" "$p" "argument" "$status"
  done
  nvram show >/dev/null 2>&1 || finding "${words[0]}" "(all)" "nvram show" "the store no longer loads"
done

echo "hostile settings: $runs key x payload x handler runs, $portal_runs portal command x payload runs, $findings findings"
check "no payload ran, added a line, crashed or hung, and the store always loaded" 0 "$findings"
finish
