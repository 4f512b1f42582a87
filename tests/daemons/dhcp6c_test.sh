# Debian's WIDE DHCPv6 client (wide-dhcpv6-client) on the files the program
# writes for dhcp6c, inside the sandbox on a veth pair:
#   1. The files as the device's client gets them: tarn_service restart_ipv6
#      for "dhcp" and "autoconfig", and the probe of ipv6-up, each run with a
#      stand-in dhcp6c that keeps the file it was given.
#   2. The verdict: Debian's dhcp6c stops at the first line that only the
#      device's client knows ("user-class", "iapd-only", "request
#      prefix-delegation", "solicit-only") with a syntax error on that line;
#      without those lines it reads the file and sends its Solicit on eth0.
# Status 77 when the client or the link cannot be had here.
set -e
. "$(dirname "$0")/../blackbox/lib.sh"
export RC_TRACE=/tmp/trace RC_SLEEP_SCALE=0

skip() { echo "SKIP: $*"; exit 77; }
client=$(command -v dhcp6c || echo /usr/sbin/dhcp6c)
[ -x "$client" ] || skip "no dhcp6c (Debian package wide-dhcpv6-client)"
ip link add eth0 type veth peer name isp0 2>/dev/null || skip "cannot make a veth pair in the sandbox's network namespace"
ip link add br0 type veth peer name lan0
for i in eth0 isp0 br0 lan0; do
  sysctl -qw net.ipv6.conf.$i.accept_dad=0 || true
  ip link set $i up
done
mkdir -p /var/lib/dhcpv6 /var/run /tmp/ppp /tmp/bin /tmp/seen

# Stand-ins: dhcp6c keeps its configuration; rtsol's probe reports DHCPv6.
cat >/tmp/bin/dhcp6c <<'SH'
#!/bin/sh
n=$(ls /tmp/seen | wc -l)
cp "$2" /tmp/seen/$n.conf
SH
cat >/tmp/bin/rtsol <<'SH'
#!/bin/sh
case "$1" in -w) echo 2 >/tmp/wan_ipv6_ra_detect.result; echo 1 >/tmp/wan_dhcp6c; echo 0 >/tmp/wan_dhcp6c_iapd ;; esac
SH
for d in radvd dhcp6s; do printf '#!/bin/sh\n' >/tmp/bin/$d; done
chmod +x /tmp/bin/*
for kv in wan_ifname=eth0 lan_ifname=br0 lan_hwaddr=02:11:22:33:44:55 ipv6_system_name=home-gw; do nvram set "$kv"; done

nvram set ipv6_proto=dhcp
PATH=/tmp/bin:$PATH run /sbin/tarn_service restart_ipv6
nvram set ipv6_proto=autoconfig
PATH=/tmp/bin:$PATH run /sbin/tarn_service restart_ipv6
ln -sf /sbin/tarn_service /tmp/ppp/ipv6-up
PATH=/tmp/bin:$PATH run /tmp/ppp/ipv6-up eth0 /dev/pts/0
check "the four files were seen" "0.conf 1.conf 2.conf 3.conf" "$(ls /tmp/seen | paste -sd' ')"
# 0: DNS servers; 1: a delegated prefix; 2: the probe; 3: the client the
# probe chose (DNS servers again).

# run_client FILE: Debian's client in the foreground for a moment; its log.
run_client() {
  set +e
  timeout 3 "$client" -c "$1" -f -D eth0 >/tmp/client.log 2>&1
  set -e
  grep -v cfdebug_print /tmp/client.log || true
}
# restart_ipv6 deleted and added eth0's link-local address again: the client
# sends from it once it is usable.
for _ in $(seq 1 300); do
  ip -6 addr show dev eth0 scope link | grep -q inet6 && ! ip -6 addr show dev eth0 | grep -q tentative && break
  sleep 0.01
done
device_only='^(user-class |iapd-only;|request prefix-delegation;|solicit-only;)'
for f in 0 1 2; do
  first=$(grep -nE "$device_only" /tmp/seen/$f.conf | head -1 | cut -d: -f1)
  log=$(run_client /tmp/seen/$f.conf)
  check_match "file $f: stopped at the device's line $first" "$f.conf $first: syntax error" "$log"
  grep -vE "$device_only" /tmp/seen/$f.conf >/tmp/stock.conf
  log=$(run_client /tmp/stock.conf)
  check "file $f without the device's lines: read" "" "$(printf '%s\n' "$log" | grep -E 'syntax error|failed to parse' || true)"
  check_match "file $f without the device's lines: a Solicit on eth0" "send solicit to ff02::1:2%eth0" "$log"
done

finish
