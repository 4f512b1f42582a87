# The installed program under its names: dispatch, the small commands, the
# trace, the inspection device.
set -e
. "$(dirname "$0")/lib.sh"
export RC_TRACE=/tmp/trace

names="read_bd tarn_init version uptime routerinfo ledup leddown restore_bin tarn_service dhcp6c_up
dhcp6c_down ipv6-conntab autoconfig_wan_up autoconfig_wan_down ipv6_drop_all_pkt EnableTrafficRedirect
EditAuthorizedList EditURLWhiteList lanup landown"
missing=
for n in $names; do [ "$(readlink "/sbin/$n")" = rc ] || missing="$missing $n"; done
check "every program name is a link to rc in /sbin" "" "$missing"
hooks=
for n in udhcpc ip-up ip-down ipv6-up ipv6-down; do [ "$(readlink "/sbin/$n" 2>/dev/null)" = rc ] && hooks="$hooks $n"; done
check "the hook names are not installed in /sbin" "" "$hooks"

run /sbin/version
check "version status" 0 "$status"
check_match "version text without cfe_version" $'^Release version : 802\\.11ac Dual Band Gigabit Wireless Router HX330\n                  B07X204K11/[^/]+/[^/]+\n           Time : .+\n    CFE version : N/A$' "$out"
nvram set cfe_version=1.0.37
run version
check_match "version with cfe_version" $'\n    CFE version : 1\\.0\\.37$' "$out"

run /sbin/rc
check "rc itself is unknown" "Unknown action: rc!" "$out"
check "unknown status" 22 "$status"
run /usr/sbin/
check "a name ending in / is empty" "Unknown action: !" "$out"
check "empty name status" 22 "$status"

: >/tmp/trace
run /tmp/xxlanupxx
check "a name containing a keyword runs it" "0 run /tmp/xxlanupxx|call pvEnableLanEthernetPort" "$status $(paste -sd'|' /tmp/trace)"
check "the stand-in recorded the call" "pvEnableLanEthernetPort" "$(tail -n1 /var/log/standin.log)"

run uptime
check_match "uptime format" '^( [0-9]+ days?)?( [0-9]+ hours?)?( [0-9]+ minutes?)?( [0-9]+ seconds?)?$' "$out"

: >/tmp/trace
run leddown
check "leddown status" 0 "$status"
check "leddown runs twelve shell commands then three LED commands" \
  "12 call send_wps_led_cmd 0xC0045709 0|call send_wps_led_cmd 0xC0045707 0|call send_wps_led_cmd 0xC0045717 0" \
  "$(grep -c '^shell ' /tmp/trace) $(grep '^call' /tmp/trace | paste -sd'|')"

# The inspection device: absent, then present but refusing the request.
for args in "0" "yes" "" "0 1"; do
  : >/tmp/trace
  run ipv6_drop_all_pkt $args
  check "ipv6_drop_all_pkt $args: status" 22 "$status"
  case $args in
    0|yes) check "ipv6_drop_all_pkt $args: no device" "Can't open device file: /dev/spiv6" "$out" ;;
    *) check "ipv6_drop_all_pkt $args: nothing done" "|1" "$out|$(wc -l </tmp/trace)" ;;
  esac
done
: >/dev/spiv6
: >/tmp/trace
run ipv6_drop_all_pkt 0
check "a request the device refuses is reported" "[ipv6_drop_all_packet]:ioctl_set_msg failed:-1" "$out"
check "the request in the trace" "ioctl /dev/spiv6 0x80046504 0" "$(tail -n1 /tmp/trace)"
run ipv6-conntab
check "ipv6-conntab status and report" "0 [ipv6_dump_conn_table]:ioctl_set_msg failed:-1" "$status $out"

finish
