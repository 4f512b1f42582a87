# tarn_service restart_wan for PPPoE and pppd's link hooks, with the real
# platform: pppd and the DHCP client are stand-ins that record how they were
# started (the kernel here has no PPP); the links are veth interfaces named as
# pppd names them. Checked through the store, the files, the trace and the
# event log.
set -e
. "$(dirname "$0")/lib.sh"
export RC_TRACE=/tmp/trace RC_SLEEP_SCALE=0

ip link add eth0 type veth peer name isp0
ip link set isp0 up

# pppd as the set-up starts it (by search path) and as the up-hook starts the
# second session's (/sbin/pppd, which is private to the sandbox).
mkdir -p /tmp/bin
cat >/tmp/bin/pppd <<'SH'
#!/bin/sh
echo "$*" >>/tmp/pppd.args
SH
cat >/usr/sbin/pppd <<'SH'
#!/bin/sh
echo "$*" >>/tmp/pppd2.args
SH
cat >/usr/sbin/udhcpc <<'SH'
#!/bin/sh
echo "$*" >/tmp/udhcpc.args
SH
chmod +x /tmp/bin/pppd /usr/sbin/pppd /usr/sbin/udhcpc
export PATH=/tmp/bin:$PATH

wait_for_file() {
  for _ in $(seq 1 200); do [ -s "$1" ] && return 0; sleep 0.01; done
  return 1
}
# NAME=VALUE is in the flash copy: read through a running copy of its own,
# which its first use loads from flash.
flash_has() {
  rm -f /tmp/flash_check.store /tmp/flash_check.store.lock
  [ "$(NVRAM_STORE=/tmp/flash_check.store nvram get "${1%%=*}" 2>/dev/null)" = "${1#*=}" ]
}
file_or_none() { if [ -e "$1" ]; then cat "$1"; else echo "(none)"; fi; }

standard_block='ipcp-accept-remote
noipdefault
ktune
default-asyncmap
noaccomp
nopcomp
noccp
novj
nobsdcomp
nodeflate
lock
usepeerdns'

for kv in wan_proto=pppoe wan_ifname=eth0 lan_ifname=br0 wan_hwaddr_sel=0 et1macaddr=02:00:00:00:00:10 \
  pppoe_username=user@isp 'pppoe_passwd=pa"ss$word' pppoe_servicename=ISP-1 pppoe_dod=0 \
  pppoe_localip=0.0.0.0 pppoe_ip_sel=1 wan_mtu=1500 pppoe_server_mac=00:0d:88:01:02:03 pppoe_session_id=4711; do
  nvram set "$kv"
done

# ---- The set-up --------------------------------------------------------------

: >/tmp/trace
run /sbin/tarn_service restart_wan
check "restart_wan status and message" "0 pppd executed successfully. (0)" "$status $out"
check "the device nodes cannot be made in here, and each failure says so" \
  "Unable to create /dev/ptys0: Operation not permitted|Unable to create /dev/ttys0: Operation not permitted" \
  "$(echo "$err" | grep '^Unable' | paste -sd'|')"
check "pppd is started with the options file" "file /tmp/ppp/options" "$(cat /tmp/pppd.args)"
check "the start is in the trace" "eval pppd file /tmp/ppp/options" "$(grep '^eval pppd' /tmp/trace)"
check "options file" "defaultroute
pty 'pppoecd -I eth0 -S ISP-1'
noauth
user \"user@isp\"
mtu 1492
mru 1492
holdoff 5
persist
lcp-echo-interval 10
lcp-echo-failure 3
maxfail 0
disconnect 'killall pppoecd'
ipcp-accept-local
$standard_block
pap-max-authreq 3
chap-max-challenge 3" "$(cat /tmp/ppp/options)"
check "secrets files, password escaped" '"user@isp" * "pa\"ss\$word" *|"user@isp" * "pa\"ss\$word" *' \
  "$(cat /tmp/ppp/pap-secrets)|$(cat /tmp/ppp/chap-secrets)"
check "files are mode 0666" "666 666 666" \
  "$(stat -c %a /tmp/ppp/options /tmp/ppp/pap-secrets /tmp/ppp/chap-secrets | paste -sd' ')"
check "session-resume file" "00:0d:88:01:02:03 4711" "$(cat /tmp/ppp/pppoe_session)"
check "the MTU is written back" "1492" "$(nvram get wan_mtu)"
check "no second session outside the Japanese profile" "(none)" "$(file_or_none /tmp/ppp/no_ppp2)"

# ---- The link comes up -------------------------------------------------------

ip link add ppp0 type veth peer name peer0
ip link set peer0 up
: >/tmp/resolv.conf
# pppoecd has a new session by now.
echo "00:0d:88:aa:bb:cc 99" >/tmp/ppp/pppoe_session
: >/tmp/trace
set +e
env IFNAME=ppp0 IPLOCAL=198.51.100.7 IPREMOTE=198.51.100.1 DNS1=192.0.2.53 DNS2=192.0.2.54 \
  /tmp/ppp/ip-up ppp0 /dev/ttys0 0 198.51.100.7 198.51.100.1 >/tmp/out 2>/tmp/err
status=$?
set -e
check "ip-up status" 0 "$status"
check "the run is in the trace" "run /tmp/ppp/ip-up ppp0 /dev/ttys0 0 198.51.100.7 198.51.100.1" "$(head -n1 /tmp/trace)"
check "address keys" "198.51.100.7 255.255.255.255 198.51.100.1|192.0.2.53 192.0.2.54" \
  "$(nvram get wan_ipaddr) $(nvram get wan_netmask) $(nvram get wan_gateway)|$(nvram get wan_dns)"
check "ppp0 holds the local address" "198.51.100.7/32" "$(ip -4 -o addr show dev ppp0 | awk '{print $4}')"
check "default route over the link" "default dev ppp0" "$(ip route show default | head -n1 | cut -d' ' -f1-3)"
check "the resolver names the peer's servers" "nameserver 192.0.2.53|nameserver 192.0.2.54" \
  "$(grep -E '192\.0\.2\.5[34]' /tmp/resolv.conf | paste -sd'|')"
check "link file" "yes" "$([ -f /tmp/ppp/link.ppp0 ] && echo yes || echo no)"
check_match "uptime at link-up" "^[0-9]+$" "$(cat /tmp/ppp/linkupstart.ppp0)"
check "session-resume keys saved" "00:0d:88:aa:bb:cc 99" "$(nvram get pppoe_server_mac) $(nvram get pppoe_session_id)"
check "and committed" "yes" "$(flash_has pppoe_session_id=99 && echo yes || echo no)"
check_match "connected line" "0x80003 \\[Internet connected\\] IP address: 198\\.51\\.100\\.7,$" "$(tail -n1 /var/log/events.log)"
check "no second daemon" "(none)" "$(file_or_none /tmp/pppd2.args)"

# ---- Hostile values from the peer change nothing -----------------------------

set +e
env IFNAME='../../../tmp/pwned' IPLOCAL=198.51.100.8 /tmp/ppp/ip-up ppp0 >/dev/null 2>/tmp/err
status=$?
set -e
check "an IFNAME that is not an interface name is refused" "22 1" "$status $(grep -c '^ip-up: refused IFNAME ' /tmp/err)"
set +e
env IFNAME=ppp0 'IPLOCAL=198.51.100.9;touch /tmp/pwned' 'IPREMOTE=$(touch /tmp/pwned)' \
  DNS1=$'192.0.2.99\nnameserver 6.6.6.6' /tmp/ppp/ip-up >/dev/null 2>/tmp/err
set -e
check "nothing ran from the peer's values" "no" "$([ -e /tmp/pwned ] && echo yes || echo no)"
check "the recorded address is kept" "198.51.100.7 198.51.100.1" "$(nvram get wan_ipaddr) $(nvram get wan_gateway)"
check "no injected resolver line" "" "$(grep 6.6.6.6 /tmp/resolv.conf || true)"
check "each refusal is one line" "3" "$(grep -c '^ip-up: refused ' /tmp/err)"

# ---- The link goes down after its idle time ----------------------------------

env IFNAME=ppp0 IDLE_TIMEOUT=1 /tmp/ppp/ip-down ppp0 /dev/ttys0 0 198.51.100.7 198.51.100.1
check "down clears the address keys" "0.0.0.0 0.0.0.0 0.0.0.0 0.0.0.0" \
  "$(nvram get wan_ipaddr) $(nvram get wan_gateway) $(nvram get wan_dns) $(nvram get wan_ipaddr_old)"
check "link files and session file removed" "(none) (none) (none)" \
  "$(file_or_none /tmp/ppp/link.ppp0) $(file_or_none /tmp/ppp/linkupstart.ppp0) $(file_or_none /tmp/ppp/pppoe_session)"
check "session-resume keys cleared and committed" "|0 yes" \
  "$(nvram get pppoe_server_mac)|$(nvram get pppoe_session_id) $(flash_has pppoe_session_id=0 && echo yes || echo no)"
check "idle time-out then disconnection in the event log" \
  "0x80005 [Internet idle-timeout]|0x80004 [Internet disconnected]" \
  "$(tail -n2 /var/log/events.log | cut -d' ' -f3- | paste -sd'|')"
check "the link's routes are preset" "call preset_wan_routes ppp0" "$(grep '^call preset_wan_routes' /tmp/trace | tail -n1)"

# ---- Hostile settings start nothing ------------------------------------------

for kv in $'pppoe_username=user\nplugin /tmp/evil.so' "pppoe_servicename=x';touch /tmp/pwned;'" \
  'pppoe_localip=192.0.2.1: plugin /tmp/evil.so'; do
  nvram set pppoe_servicename=ISP-1
  nvram set pppoe_username=user@isp
  nvram set "$kv"
  : >/tmp/pppd.args
  run tarn_service restart_wan
  key=${kv%%=*}
  check "$key: refused in one line" "1" "$(echo "$err" | grep -c "^start_pppoe: refused $key ")"
  check "$key: no options file, no daemon" "(none) " "$(file_or_none /tmp/ppp/options) $(cat /tmp/pppd.args)"
done
for kv in pppoe_servicename=ISP-1 pppoe_username=user@isp pppoe_localip=0.0.0.0; do nvram set "$kv"; done
check "nothing ran from the settings" "no" "$([ -e /tmp/pwned ] && echo yes || echo no)"

# ---- Japanese profile: two sessions ------------------------------------------

for kv in sku_name=JP pppoe_flet_sel=fletenable pppoe2_username=flets@ngn pppoe2_passwd=guest pppoe2_dod=0 \
  pppoe2_localip=0.0.0.0 pppoe2_servicename= pppoe2_server_mac=00:0d:88:0a:0b:0c pppoe2_session_id=17; do
  nvram set "$kv"
done
: >/tmp/pppd.args
run tarn_service restart_wan
check "JP: status and message" "0 pppd executed successfully. (0)" "$status $out"
check "JP: four device node messages" "4" "$(echo "$err" | grep -c '^Unable to create /dev/[pt]tys[01]: ')"
check "JP: first session's unit and disconnect lines" "disconnect 'killall pppoecd 2> /dev/null'|unit 0" \
  "$(grep -E '^(disconnect|unit)' /tmp/ppp/options | paste -sd'|')"
check "JP: second session's options" "pty '/tmp/pppoecd2 -I eth0 -P 1'
noauth
user \"flets@ngn\"
mtu 1454
mru 1454
holdoff 5
persist
lcp-echo-interval 20
lcp-echo-failure 3
maxfail 0
disconnect 'killall pppoecd2 2> /dev/null'
ipcp-accept-local
$standard_block
unit 1" "$(cat /tmp/ppp/peers/options)"
check "JP: both accounts in the secrets" '"user@isp" * "pa\"ss\$word" *|"flets@ngn" * "guest" *' \
  "$(paste -sd'|' /tmp/ppp/chap-secrets)"
check "JP: second session-resume file" "00:0d:88:0a:0b:0c 17" "$(cat /tmp/ppp/pppoe2_session)"
check "JP: the marker for the second session" "" "$(file_or_none /tmp/ppp/no_ppp2)"

: >/tmp/resolv.conf
echo "00:0d:88:aa:bb:cc 99" >/tmp/ppp/pppoe_session
set +e
env IFNAME=ppp0 IPLOCAL=198.51.100.7 IPREMOTE=198.51.100.1 DNS1=192.0.2.53 /tmp/ppp/ip-up >/dev/null 2>/tmp/err
set -e
wait_for_file /tmp/pppd2.args || true
check "JP: the first up starts the second daemon" "file /tmp/ppp/peers/options" "$(cat /tmp/pppd2.args 2>/dev/null)"
check "JP: and says so" "1" "$(grep -c '^2nd pppd started\.$' /tmp/err)"
check "JP: the marker is consumed" "(none)" "$(file_or_none /tmp/ppp/no_ppp2)"

ip link add ppp1 type veth peer name peer1
ip link set peer1 up
echo "00:0d:88:0a:0b:0d 18" >/tmp/ppp/pppoe2_session
: >/tmp/trace
env IFNAME=ppp1 IPLOCAL=203.0.113.5 IPREMOTE=203.0.113.1 DNS1=203.0.113.53 DNS2=203.0.113.54 \
  /tmp/ppp/ip-up ppp1 /dev/ttys1 0 203.0.113.5 203.0.113.1
check "ppp1: second session keys" "203.0.113.5 255.255.255.255 203.0.113.1|203.0.113.53 203.0.113.54" \
  "$(nvram get wan2_ipaddr) $(nvram get wan2_netmask) $(nvram get wan2_gateway)|$(nvram get wan2_dns)"
check "ppp1: the first session keeps its address" "198.51.100.7" "$(nvram get wan_ipaddr)"
check "ppp1: host routes through the peer" \
  "call route_add ppp1 0 169.254.1.1 203.0.113.1 255.255.255.255|call route_add ppp1 0 203.0.113.53 203.0.113.1 255.255.255.255|call route_add ppp1 0 203.0.113.54 203.0.113.1 255.255.255.255" \
  "$(grep '^call route_add' /tmp/trace | paste -sd'|')"
check "ppp1: its own session-resume keys" "00:0d:88:0a:0b:0d 18|00:0d:88:aa:bb:cc" \
  "$(nvram get pppoe2_server_mac) $(nvram get pppoe2_session_id)|$(nvram get pppoe_server_mac)"
check "ppp1: the session's servers" "nameserver 203.0.113.53|nameserver 203.0.113.54" \
  "$(paste -sd'|' /tmp/resolv_session2.conf)"
check "ppp1: hooked into NAT" "call nfApi_natHook ppp1" "$(grep '^call nfApi_natHook' /tmp/trace)"

env IFNAME=ppp1 /tmp/ppp/ip-down ppp1 /dev/ttys1 0 203.0.113.5 203.0.113.1
check "ppp1 down: keys cleared" "0.0.0.0 0.0.0.0||0" \
  "$(nvram get wan2_ipaddr) $(nvram get wan2_ipaddr_old)|$(nvram get pppoe2_server_mac)|$(nvram get pppoe2_session_id)"
check "ppp1 down: the first session is untouched" "198.51.100.7 00:0d:88:aa:bb:cc" \
  "$(nvram get wan_ipaddr) $(nvram get pppoe_server_mac)"
check "ppp1 down: files removed" "(none) (none)" \
  "$(file_or_none /tmp/ppp/link.ppp1) $(file_or_none /tmp/ppp/pppoe2_session)"

# ---- Russian variant: a DHCP client on the Ethernet side ---------------------

for kv in sku_name=WW sim_is_ru_region=1 static_pppoe_enable=0 wan_hostname=home-gw; do nvram set "$kv"; done
: >/tmp/trace
run tarn_service restart_wan
check "RU: status and messages" "0 Dynamic IP by DHCP client.|pppd executed successfully. (0)" \
  "$status $(echo "$out" | paste -sd'|')"
wait_for_file /tmp/udhcpc.args || true
check "RU: the client runs with the hook as its script" "-i eth0 -p /var/run/udhcpc0.pid -s /tmp/udhcpc -H home-gw" \
  "$(cat /tmp/udhcpc.args 2>/dev/null)"
check "RU: the handshake key is reset" "0" "$(nvram get pppoe_dhcp_enabled)"
check "RU: one daemon start" "1" "$(grep -c '^eval pppd file' /tmp/trace)"

nvram set wan_hostname=
rm -f /tmp/udhcpc.args
run tarn_service restart_wan
wait_for_file /tmp/udhcpc.args || true
check "RU: without a host name the client gets no -H" "-i eth0 -p /var/run/udhcpc0.pid -s /tmp/udhcpc" \
  "$(cat /tmp/udhcpc.args 2>/dev/null)"

finish
