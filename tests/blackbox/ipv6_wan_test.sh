# The IPv6 WAN with the real platform: tarn_service restart_ipv6 and the six
# IPv6 hooks under their program names, on a veth pair (eth0) and a bridge
# (br0). Stand-ins on PATH record how the IPv6 daemons were started; the
# addresses land on the interfaces for real.
set -e
. "$(dirname "$0")/lib.sh"
export RC_TRACE=/tmp/trace RC_SLEEP_SCALE=0

ip link add eth0 type veth peer name isp0
ip link add br0 type bridge
for i in eth0 isp0 br0; do
  sysctl -qw net.ipv6.conf.$i.accept_dad=0 || true
  ip link set $i up
done

mkdir -p /tmp/bin
for d in dhcp6c radvd dhcp6s IPv6-relay; do
  cat >/tmp/bin/$d <<SH
#!/bin/sh
echo "\$*" >>/tmp/$d.args
SH
  chmod +x /tmp/bin/$d
done
# rtsol in its detection mode answers as a provider with DHCPv6 would.
cat >/tmp/bin/rtsol <<'SH'
#!/bin/sh
echo "$*" >>/tmp/rtsol.args
case "$1" in -w) echo 2 >/tmp/wan_ipv6_ra_detect.result; echo 1 >/tmp/wan_dhcp6c; echo 0 >/tmp/wan_dhcp6c_iapd ;; esac
SH
chmod +x /tmp/bin/rtsol
export PATH=/tmp/bin:$PATH

wait_for_file() {
  for _ in $(seq 1 200); do [ -s "$1" ] && return 0; sleep 0.01; done
  return 1
}
addrs() { ip -6 addr show dev "$1" scope global | awk '/inet6/ {print $2}' | sort | paste -sd' '; }

for kv in wan_ifname=eth0 lan_ifname=br0 lan_hwaddr=02:11:22:33:44:55 ipv6_proto=dhcp wan_proto=dhcp \
  wan_ipaddr=192.0.2.10 ipv6_system_name=home-gw lan_dhcpsv6_enable=1 lan_dhcpsv6_lifetime=86400 \
  RA_AdvManagedFlag=off RA_AdvOnLink=on RA_AdvAutonomous=on RA_AdvValidLifetime=86400 \
  RA_AdvPreferredLifetime=14400 RA_MaxRtrAdvInterval=600 lan_ipv6_link_local_addr1=fe80::1; do
  nvram set "$kv"
done

check "the hook names that are no daemons' are in /sbin" "yes yes yes yes" \
  "$(for n in dhcp6c_up dhcp6c_down autoconfig_wan_up autoconfig_wan_down; do test -L /sbin/$n && echo yes; done | paste -sd' ')"
check "ipv6-up and ipv6-down stay out of /sbin" "no no" \
  "$(for n in ipv6-up ipv6-down; do test -e /sbin/$n && echo yes || echo no; done | paste -sd' ')"

# ---- restart_ipv6 with DHCPv6 ----
: >/tmp/trace
run /sbin/tarn_service restart_ipv6
check "restart_ipv6 status" 0 "$status"
check "the daemons stopped first" \
  "shell killall dhcp6c|shell killall rtsol|shell killall IPv6-relay|shell killall pppdv6|shell killall dhcp6s|shell killall -9 radvd" \
  "$(grep '^shell killall' /tmp/trace | head -6 | paste -sd'|')"
check "the client's configuration" "interface eth0 {
user-class user_config_file;
request domain-name-servers;
};" "$(cat /tmp/dhcp6c.conf)"
check "the user class" "user_class home-gw" "$(cat /tmp/dhcp6c_user.conf)"
check "dhcp6c and rtsol started" "-c /tmp/dhcp6c.conf -u /tmp/dhcp6c_user.conf eth0|-d -I eth0" \
  "$(cat /tmp/dhcp6c.args /tmp/rtsol.args | paste -sd'|')"
check "the LAN link-local address from the MAC" "yes" \
  "$(ip -6 addr show dev br0 | grep -q 'fe80::11:22ff:fe33:4455/64' && echo yes)"
check "the status keys reset" "DHCP/Auto Config|down" "$(nvram get ipv6_auto_type)|$(nvram get ipv6_6to4_tunnel)"

# ---- dhcp6c_up: the WAN address and a delegated /56 ----
: >/tmp/trace
run dhcp6c_up eth0 2001:db8::10 128 2001:db8:1:200:: 56
check "dhcp6c_up status" 0 "$status"
check "the WAN address" "2001:db8::10/128" "$(addrs eth0)"
check "the LAN address from the prefix" "2001:db8:1:200:11:22ff:fe33:4455/64" "$(addrs br0)"
check "the keys" "2001:db8::10 128 2001:db8:1:200:11:22ff:fe33:4455 64" \
  "$(nvram get ipv6_wan_ipaddr) $(nvram get ipv6_wan_length) $(nvram get ipv6_lan_ipaddr) $(nvram get ipv6_lan_length)"
check "radvd announces the prefix" " prefix 2001:db8:1:200::/64 {" "$(grep ' prefix' /tmp/radvd.conf)"
check "rtsol told to solicit again" "shell killall -SIGUSR1 rtsol" "$(tail -1 /tmp/trace)"

# A hostile server: nothing runs, nothing changes.
rm -f /tmp/pwned
: >/tmp/trace
run dhcp6c_up eth0 '2001:db8::11/128;touch /tmp/pwned;' 128 2001:db8:2:: 64
check "hostile address: status and refusal" '255|dhcp6c_up: refused address "2001:db8::11/128;touch /tmp/pwned;"' \
  "$status|$err"
check "hostile address: nothing ran" "no|" "$(test -e /tmp/pwned && echo yes || echo no)|$(grep -E '^(shell|eval)' /tmp/trace)"
check "hostile address: the addresses stay" "2001:db8::10/128" "$(addrs eth0)"
run dhcp6c_up eth0 2001:db8::11 '128 2001:db8::99/64; touch /tmp/pwned' 2001:db8:2:: 64
check "hostile length refused" "255 no" "$status $(test -e /tmp/pwned && echo yes || echo no)"

# ---- dhcp6c_down: the addresses removed, the LAN services again ----
run dhcp6c_down eth0
check "dhcp6c_down status" 0 "$status"
check "no global addresses left" "|" "$(addrs eth0)|$(addrs br0)"
check "the keys cleared" "||" "$(nvram get ipv6_wan_ipaddr)|$(nvram get ipv6_lan_ipaddr)|$(nvram get ipv6_wan_ipaddr_old)"
run dhcp6c_down
check "dhcp6c_down without its interface" 255 "$status"

# ---- the WAN address by autoconfiguration ----
run autoconfig_wan_up eth0 2001:db8::5 64
check "autoconfig_wan_up" "0 2001:db8::5/64" "$status $(addrs eth0)"
run autoconfig_wan_down eth0
check "autoconfig_wan_down" "0 " "$status $(addrs eth0)"
run autoconfig_wan_up eth0
check "autoconfig_wan_up with too few arguments" 0 "$status"

# ---- pppd's IPv6 hooks (under their hook names only) ----
# pppd runs the hooks through these links (made by the IPv6 PPPoE start).
mkdir -p /tmp/ppp
ln -sf /sbin/tarn_service /tmp/ppp/ipv6-up
ln -sf /sbin/tarn_service /tmp/ppp/ipv6-down
ip link add ppp0 type veth peer name ppp0peer
ip link set ppp0 up
rm -f /tmp/dhcp6c.args /tmp/rtsol.args
: >/tmp/trace
run /tmp/ppp/ipv6-up ppp0 /dev/pts/3 0 fe80::1 fe80::2
check "ipv6-up status" 0 "$status"
check "ipv6-up: the console line, the probe, then the DHCPv6 client" \
  "shell echo 'ipv6up-main argv[1]=ppp0, argv[2]=/dev/pts/3' > /dev/console|shell dhcp6c -c /tmp/dhcp6c.conf ppp0|shell rtsol -w -I ppp0 &|shell dhcp6c -c /tmp/dhcp6c.conf -u /tmp/dhcp6c_user.conf ppp0|shell rtsol -d -I ppp0" \
  "$(grep -E '^shell (echo|dhcp6c|rtsol)' /tmp/trace | paste -sd'|')"
check "ipv6-up: the PPPoE type" dhcp "$(nvram get ipv6_proto_pppoe)"
run /tmp/ppp/ipv6-up "ppp0'; touch /tmp/pwned; '"
check "ipv6-up: hostile interface refused" "255 no" "$status $(test -e /tmp/pwned && echo yes || echo no)"
: >/tmp/trace
echo lease >/tmp/client6.leases1
run /tmp/ppp/ipv6-down ppp0
check "ipv6-down" "0 no" "$status $(test -e /tmp/client6.leases1 && echo yes || echo no)"

# ---- "auto": restart_ipv6 returns, a detached process detects DHCPv6 ----
nvram set ipv6_proto=auto
rm -f /tmp/dhcp6c.args /tmp/rtsol.args
: >/tmp/trace
run /sbin/tarn_service restart_ipv6
check "auto: restart_ipv6 returns at once with 0" 0 "$status"
client_started() { grep -q -- '-u /tmp/dhcp6c_user.conf' /tmp/dhcp6c.args 2>/dev/null; }
for _ in $(seq 1 300); do client_started && break; sleep 0.01; done
check "auto: the probe, then the client detection chose" \
  "-c /tmp/dhcp6c.conf eth0|-c /tmp/dhcp6c.conf -u /tmp/dhcp6c_user.conf eth0" "$(paste -sd'|' /tmp/dhcp6c.args)"
check "auto: the detected type" "dhcp|DHCP" "$(nvram get ipv6_proto_auto)|$(nvram get ipv6_auto_type)"

# ---- restart_ipv6 for 6rd waits for the IPv4 side first ----
nvram set ipv6_proto=6rd
: >/tmp/trace
run /sbin/tarn_service restart_ipv6
check "6rd: the pause before the start" "sleep 4" "$(grep '^sleep' /tmp/trace | head -1)"
check "6rd: no rule configured, the tunnel key still up" "|up" \
  "$(nvram get ipv6_6rd_status)|$(nvram get ipv6_6rd_tunnel)"

# ---- 6rd from a configured rule (the stand-in's rule table) ----
nvram set wan_ipaddr=192.0.2.1
nvram set wan_hwaddr=00:11:22:33:44:55
nvram set sim_getinst_ipv6rd_rules_shared_count=2
nvram set "sim_getinst_ipv6rd_rules_shared_1=1 0 2001:db8::/32 192.0.2.254"
nvram set "sim_getinst_ipv6rd_rules_shared_2=1 0 2001:db8::/32 192.0.2.254;touch_/tmp/pwned"
: >/tmp/trace
run /sbin/tarn_service restart_ipv6
check "6rd: sit0 and the relay route" \
  "shell ifconfig sit0 up|shell route -A inet6 add 2000::/3 gw ::192.0.2.254 dev sit0" \
  "$(grep -E '^shell (ifconfig sit0 up|route -A inet6 add)' /tmp/trace | sort -u | paste -sd'|')"
check "6rd: the derived LAN address" "2001:db8:c000:201:" "$(nvram get ipv6_lan_ipaddr | cut -c1-18)"
check "6rd: each rule's status" "1;1;|up|no" \
  "$(nvram get ipv6_6rd_status)|$(nvram get ipv6_6rd_tunnel)|$(test -e /tmp/pwned && echo yes || echo no)"

finish
