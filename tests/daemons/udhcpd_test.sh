# busybox's udhcpd on the files start_dhcp_server writes, inside the sandbox:
# br0 is one end of a veth pair whose other end, lanhost0, plays a LAN
# client with busybox's udhcpc.
#   1. The start as the device makes it (real platform, through the test-only
#      rc_op): the static ARP entry, the trace, the files, and the daemon
#      started as "udhcpd /tmp/udhcpd.conf" (lab/shims/udhcpd adds the
#      reservations as static_lease lines, which busybox needs); a client
#      with the reserved MAC gets the reserved address; the stop ends it.
#   2. The verdict: "busybox udhcpd -f /tmp/udhcpd.conf" on the file itself
#      starts without a complaint and serves a client from the pool with the
#      router, DNS, mask, lease, WINS and domain options.
# Status 77 when the daemon or the link cannot be had here.
#
#   udhcpd_test.sh RC_OP
set -e
. "$(dirname "$0")/../blackbox/lib.sh"
harness=$1
src=$(cd "$(dirname "$0")/../.." && pwd)
export RC_TRACE=/tmp/trace RC_SLEEP_SCALE=0

skip() { echo "SKIP: $*"; exit 77; }
busybox udhcpd --help >/dev/null 2>&1 || skip "busybox has no udhcpd (Debian package busybox-static)"
busybox udhcpc --help >/dev/null 2>&1 || skip "busybox has no udhcpc"
ip link add br0 type veth peer name lanhost0 2>/dev/null || skip "cannot make a veth pair in the sandbox's network namespace"
ip addr add 192.168.1.1/24 dev br0
ip link set br0 up
ip link set lanhost0 up

# The daemon's port is bound on br0 (0043 in /proc/net/udp).
serving() { grep -q ':0043 ' /proc/net/udp; }
wait_for() { for _ in $(seq 1 300); do "$@" && return 0; sleep 0.02; done; return 1; }

# The client: one lease, its options into /tmp/lease.
mkdir -p /tmp/bin
cat >/tmp/bin/lease-script <<'SH'
#!/bin/sh
[ "$1" = bound ] || exit 0
echo "ip=$ip subnet=$subnet router=$router dns=$dns lease=$lease domain=$domain wins=$wins" >/tmp/lease
SH
chmod +x /tmp/bin/lease-script
lease_as() { # MAC
  rm -f /tmp/lease
  ip link set lanhost0 address "$1"
  timeout 30 busybox udhcpc -i lanhost0 -f -q -n -t 5 -T 2 -O wins -s /tmp/bin/lease-script >/tmp/udhcpc.out 2>&1 || true
  cat /tmp/lease 2>/dev/null || echo "no lease: $(tr '\n' '|' </tmp/udhcpc.out)"
}

for kv in lan_proto=dhcp dhcp_start=192.168.1.100 dhcp_end=192.168.1.150 lan_ifname=br0 \
  lan_netmask=255.255.255.0 lan_ipaddr=192.168.1.1 lan_lease=600 dhcp_wins=wan wan_wins=192.168.1.9 \
  dhcp_domain=lan lan_domain=home.test arp_enable=enable "dhcp_resrv_ip=192.168.1.50" \
  "dhcp_resrv_mac=02:00:00:00:00:50" lanip_setup_changed=1; do nvram set "$kv"; done

# ---- 1. The device's start, with the lab's udhcpd ----
ln -s "$src/lab/shims/udhcpd" /tmp/bin/udhcpd
export PATH=/tmp/bin:$PATH
: >/tmp/trace
set +e
out=$("$harness" start_dhcp_server 2>/tmp/start.err)
status=$?
set -e
check "start status and output" "0 arp -s 192.168.1.50 02:00:00:00:00:50" "$status $out"
check "start said nothing on stderr" "" "$(cat /tmp/start.err)"
check "the start's effects, in order" \
  "run rc_op start_dhcp_server|call getReservedAddr|shell arp -s 192.168.1.50 02:00:00:00:00:50|call arp_reply_control enable 1 0:02:00:00:00:00:50=c0a80132|call pvDisableLanEthernetPort|eval console udhcpd /tmp/udhcpd.conf|sleep 3|nvram set lanip_setup_changed=0|nvram commit|call pvEnableLanEthernetPort" \
  "$(paste -sd'|' /tmp/trace)"
check "the reserved client is pinned in the ARP table" "192.168.1.50 lladdr 02:00:00:00:00:50 PERMANENT" \
  "$(ip neigh show dev br0 192.168.1.50 | sed 's/ *$//')"
check "the ARP reply control stand-in got the record" "arp_reply_control enable 1 0:02:00:00:00:00:50=c0a80132" \
  "$(grep arp_reply_control /var/log/standin.log)"
check "the one-shot flag is cleared" "0" "$(nvram get lanip_setup_changed)"
check "reservations file" "192.168.1.50|02:00:00:00:00:50" "$(paste -sd'|' /tmp/udhcpd_resrv.conf)"
check "the shim's reservation line" "static_lease 02:00:00:00:00:50 192.168.1.50" "$(tail -n1 /tmp/udhcpd.conf.lab)"
wait_for serving || true
check "udhcpd runs under its name and wrote its pid file" "udhcpd" \
  "$(cat "/proc/$(cat /tmp/udhcpd.pid 2>/dev/null || echo 0)/comm" 2>/dev/null)"
check "udhcpd listens on the DHCP server port" yes "$(serving && echo yes || echo no)"
check "the reserved client gets its reserved address" \
  "ip=192.168.1.50 subnet=255.255.255.0 router=192.168.1.1 dns=192.168.1.1 lease=600 domain=home.test wins=192.168.1.9" \
  "$(lease_as 02:00:00:00:00:50)"

: >/tmp/trace
set +e
"$harness" stop_dhcp_server >/dev/null 2>&1
status=$?
set -e
check "stop: leases written, then the daemon ended" \
  "0 run rc_op stop_dhcp_server|eval console killall -10 udhcpd|eval console killall udhcpd" "$status $(paste -sd'|' /tmp/trace)"
# A live udhcpd (a zombie waiting to be reaped does not count).
live_udhcpd() { ps -eo comm=,stat= | awk '$1 == "udhcpd" && $2 !~ /^Z/' | grep -q .; }
wait_for eval '! live_udhcpd' || true
check "no daemon left" no "$(live_udhcpd && echo yes || echo no)"

# ---- 2. busybox's udhcpd on the program's file itself ----
cp /tmp/udhcpd.conf /tmp/conf.before
busybox udhcpd -f /tmp/udhcpd.conf >/tmp/udhcpd.out 2>&1 &
pid=$!
wait_for serving || true
check "udhcpd -f serves on the file" yes "$(serving && echo yes || echo no)"
# busybox picks the pool address from the client's MAC.
check_match "a client from the pool gets its lease and options" \
  "^ip=192\\.168\\.1\\.(1[0-4][0-9]|150) subnet=255\\.255\\.255\\.0 router=192\\.168\\.1\\.1 dns=192\\.168\\.1\\.1 lease=600 domain=home\\.test wins=192\\.168\\.1\\.9$" \
  "$(lease_as 02:00:00:00:00:77)"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
# Besides its start, the leases and its end, busybox notes that its default
# lease count (235) is more than the 51 addresses of this pool: a notice,
# not a refused line (docs/lab.md).
verdict=$(grep -v -e '^udhcpd: started, v' -e '^udhcpd: received SIGTERM$' -e '^udhcpd: sending OFFER' \
  -e '^udhcpd: sending ACK' -e '^udhcpd: max_leases=235 is too big, setting to 51$' /tmp/udhcpd.out || true)
check "udhcpd said nothing but its start (no line refused)" "" "$verdict"
echo "udhcpd's messages:"
sed 's/^/  /' /tmp/udhcpd.out
check "the daemon's lease file is the one the program created" yes \
  "$([ -f /tmp/udhcpd.leases ] && echo yes || echo no)"
finish
