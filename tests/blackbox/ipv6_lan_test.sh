# tarn_service restart_dhcp6s with the real platform: both IPv6 LAN daemons
# stopped, then radvd and dhcp6s started with the configuration of the store.
# Stand-ins on PATH record how each daemon was started.
set -e
. "$(dirname "$0")/lib.sh"
export RC_TRACE=/tmp/trace RC_SLEEP_SCALE=0

mkdir -p /tmp/bin
for d in radvd dhcp6s; do
  cat >/tmp/bin/$d <<SH
#!/bin/sh
echo "\$*" >/tmp/$d.args
SH
  chmod +x /tmp/bin/$d
done
export PATH=/tmp/bin:$PATH

wait_for_file() {
  for _ in $(seq 1 200); do [ -s "$1" ] && return 0; sleep 0.01; done
  return 1
}

for kv in ipv6_proto=fixed lan_ifname=br0 ipv6_lan_ipaddr=fd00:1:2:3::1 ipv6_lan_length=64 \
  RA_AdvCurHopLimit=64 RA_MinRtrAdvInterval=198 RA_MaxRtrAdvInterval=600 RA_AdvManagedFlag=off \
  RA_AdvOtherConfigFlag=off RA_AdvDefaultLifetime=1800 RA_AdvReachableTime=0 RA_AdvRetransTimer=0 \
  RA_AdvOnLink=on RA_AdvAutonomous=on RA_AdvValidLifetime=86400 RA_AdvPreferredLifetime=14400 \
  lan_dhcpsv6_enable=1 lan_dhcpsv6_lifetime=86400; do nvram set "$kv"; done
echo 0 >/proc/sys/net/ipv6/conf/all/forwarding

: >/tmp/trace
run /sbin/tarn_service restart_dhcp6s
check "restart_dhcp6s status" 0 "$status"
check "no refusals" "" "$(printf '%s\n' "$err" | grep refused || true)"
check "the daemons stopped, then radvd and dhcp6s started" \
  "shell killall dhcp6s|shell killall radvd|sleep 2|shell radvd -d 1 -C /tmp/radvd.conf &|eval bg dhcp6s -c /tmp/dhcp6s.conf" \
  "$(grep -E '^(shell (killall|radvd)|sleep|eval bg dhcp6s)' /tmp/trace | paste -sd'|')"
wait_for_file /tmp/radvd.args
wait_for_file /tmp/dhcp6s.args
check "radvd's arguments" "-d 1 -C /tmp/radvd.conf" "$(cat /tmp/radvd.args)"
check "dhcp6s's arguments" "-c /tmp/dhcp6s.conf" "$(cat /tmp/dhcp6s.args)"
check "IPv6 forwarding on" 1 "$(cat /proc/sys/net/ipv6/conf/all/forwarding)"
check "the LAN prefix announced" " prefix fd00:1:2:3::/64 {" "$(grep ' prefix' /tmp/radvd.conf)"
check "the LAN address as the DNS server" " RDNSS fd00:1:2:3::1 {" "$(grep ' RDNSS' /tmp/radvd.conf)"
check "the DHCPv6 pool" "range fd00:1:2:3::1000 to fd00:1:2:3::2000/64;" "$(grep range /tmp/dhcp6s.conf)"
check "the lease file exists" yes "$(test -f /tmp/server6.leases && echo yes)"

# A prefix length that would add lines is refused; the rest is written.
nvram set "ipv6_lan_length=64
};
interface eth9 {"
rm -f /tmp/radvd.args /tmp/dhcp6s.args
run /sbin/tarn_service restart_dhcp6s
check "status with a hostile length" 0 "$status"
check "the refusals" 'start_radvd: refused ipv6_lan_length "64\n};\ninterface eth9 {"|start_dhcp6s: refused ipv6_lan_length "64\n};\ninterface eth9 {"' \
  "$(printf '%s\n' "$err" | grep refused | paste -sd'|')"
check "radvd.conf without the prefix and without the injected interface" "0 1" \
  "$(grep -c ' prefix' /tmp/radvd.conf) $(grep -c '^interface' /tmp/radvd.conf)"
check "dhcp6s.conf without the range" "0 1" "$(grep -c range /tmp/dhcp6s.conf) $(grep -c '^interface' /tmp/dhcp6s.conf)"

# IPv6 off: nothing written, nothing started.
nvram set ipv6_proto=disable
rm -f /tmp/radvd.conf /tmp/dhcp6s.conf
: >/tmp/trace
run /sbin/tarn_service restart_dhcp6s
check "IPv6 off: the daemons are only stopped" "shell killall dhcp6s|shell killall radvd" \
  "$(grep -E '^(shell|eval)' /tmp/trace | grep -v '^shell et ' | paste -sd'|')"
check "IPv6 off: no files" "no no" "$(test -e /tmp/radvd.conf && echo yes || echo no) $(test -e /tmp/dhcp6s.conf && echo yes || echo no)"

finish
