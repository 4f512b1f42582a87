# tarn_service restart_wan and the DHCP client's events, with the real
# platform: addresses and routes on a veth pair, the store, the files, the
# trace and the event log.
set -e
. "$(dirname "$0")/lib.sh"
export RC_TRACE=/tmp/trace RC_SLEEP_SCALE=0

ip link add eth0 type veth peer name isp0
ip link set isp0 up

# A stand-in DHCP client that records how it was started.
mkdir -p /tmp/bin
cat >/tmp/bin/udhcpc <<'SH'
#!/bin/sh
echo "$*" >/tmp/udhcpc.args
SH
chmod +x /tmp/bin/udhcpc
export PATH=/tmp/bin:$PATH

wait_for_file() {
  for _ in $(seq 1 200); do [ -s "$1" ] && return 0; sleep 0.01; done
  return 1
}

for kv in wan_proto=dhcp wan_ifname=eth0 lan_ifname=br0 wan_hwaddr_sel=0 et1macaddr=02:00:00:00:00:10 \
  system_name=home-gw; do nvram set "$kv"; done

: >/tmp/trace
run /sbin/tarn_service restart_wan
check "restart_wan status and message" "0 Start DHCP client daemon" "$status $out"
check "the DHCP client is started by vector" \
  "eval bg udhcpc -i eth0 -p /var/run/udhcpc0.pid -s /tmp/udhcpc -H home-gw" "$(grep '^eval bg udhcpc' /tmp/trace)"
wait_for_file /tmp/udhcpc.args
check "the client got the hook as its script" "-i eth0 -p /var/run/udhcpc0.pid -s /tmp/udhcpc -H home-gw" "$(cat /tmp/udhcpc.args)"
check "hook links" "/sbin/tarn_service /sbin/tarn_service /sbin/tarn_service" \
  "$(readlink /tmp/udhcpc) $(readlink /tmp/ppp/ip-up) $(readlink /tmp/ppp/ip-down)"
check "the WAN MAC is recorded" "02:00:00:00:00:10" "$(nvram get wan_hwaddr)"

# The DNS relay, started with the LAN services, leaves an empty resolver file.
: >/tmp/resolv.conf

# A lease, as the client hands it to the hook.
: >/tmp/trace
set +e
env interface=eth0 ip=192.0.2.10 subnet=255.255.255.0 router=192.0.2.1 dns="192.0.2.53 192.0.2.54" \
  domain=example.net lease=600 serverid=192.0.2.2 /tmp/udhcpc bound
status=$?
set -e
check "bound status" 0 "$status"
check "lease keys" "192.0.2.10 255.255.255.0 192.0.2.1 192.0.2.53 192.0.2.54 |600|example.net" \
  "$(nvram get wan_ipaddr) $(nvram get wan_netmask) $(nvram get wan_gateway) $(nvram get wan_dns)|$(nvram get wan_lease)|$(nvram get wan_domain)"
check "eth0 holds the leased address" "192.0.2.10/24" "$(ip -4 -o addr show dev eth0 | awk '{print $4}')"
check "default route through the server's router" "default via 192.0.2.1 dev eth0" "$(ip route show default | head -n1 | cut -d' ' -f1-5)"
check_match "the resolver names the servers" "nameserver 192\\.0\\.2\\.53" "$(cat /tmp/resolv.conf 2>/dev/null)"
check_match "connected line in the event log" "0x80003 \\[Internet connected\\] IP address: 192\\.0\\.2\\.10,$" "$(tail -n1 /var/log/events.log)"
check_match "expiry file" "^[0-9]+$" "$(cat /tmp/udhcpc0.expires)"
check "the run is in the trace" "run /tmp/udhcpc bound" "$(head -n1 /tmp/trace)"

# A renewal with other servers.
env interface=eth0 ip=192.0.2.10 subnet=255.255.255.0 router=192.0.2.1 dns="192.0.2.99" /tmp/udhcpc renew
check "renew updates the servers" "192.0.2.99 " "$(nvram get wan_dns)"

# A hostile lease changes nothing that matters.
set +e
env interface=eth0 'ip=192.0.2.11;touch /tmp/pwned' subnet=255.255.255.0 router='$(touch /tmp/pwned)' \
  dns=$'192.0.2.53\nnameserver 6.6.6.6' hostname='`touch /tmp/pwned`' /tmp/udhcpc bound 2>/tmp/err
set -e
check "nothing ran from the lease" "no" "$([ -e /tmp/pwned ] && echo yes || echo no)"
check "the address is kept" "192.0.2.10" "$(nvram get wan_ipaddr)"
check "no injected resolver line" "" "$(grep 6.6.6.6 /tmp/resolv.conf || true)"
check "each refusal is one line" "4" "$(grep -c '^udhcpc: refused ' /tmp/err)"

# The lease ends.
env interface=eth0 /tmp/udhcpc deconfig
check "deconfig clears the keys" "0.0.0.0 0.0.0.0" "$(nvram get wan_ipaddr) $(nvram get wan_gateway)"
check "eth0 has no address" "" "$(ip -4 -o addr show dev eth0)"
check "no default route" "" "$(ip route show default)"
check_match "disconnected line" "0x80004 \\[Internet disconnected\\]$" "$(tail -n1 /var/log/events.log)"

# A static WAN.
for kv in wan_proto=static wan_ipaddr=198.51.100.2 wan_netmask=255.255.255.0 wan_gateway=198.51.100.1; do
  nvram set "$kv"
done
run tarn_service restart_wan
check "static: status" 0 "$status"
check "static: address" "198.51.100.2/24" "$(ip -4 -o addr show dev eth0 | awk '{print $4}')"
check "static: default route" "default via 198.51.100.1 dev eth0" "$(ip route show default | head -n1 | cut -d' ' -f1-5)"
check "static: status key" "1" "$(nvram get static_if_status)"
check_match "static: connected line" "IP address: 198\\.51\\.100\\.2,$" "$(tail -n1 /var/log/events.log)"

finish
