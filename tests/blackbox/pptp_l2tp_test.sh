# tarn_service restart_wan for PPTP and L2TP, with the real platform. The
# set-up runs in a child of tarn_service; with the Ethernet side by DHCP it
# waits for the DHCP client's bound event. pppd is a stand-in that records
# how it was started (the kernel here has no PPP); the DHCP client is a
# stand-in that records its arguments and runs the program's own event hook
# /tmp/udhcpc with a lease, as the real client does, so the handshake key is
# set by the event handling itself. Checked through the store, the files,
# the trace, the interface and the routes.
set -e
. "$(dirname "$0")/lib.sh"
export RC_TRACE=/tmp/trace RC_SLEEP_SCALE=0

ip link add eth0 type veth peer name isp0
ip link set isp0 up

mkdir -p /tmp/bin
cat >/tmp/bin/pppd <<'SH'
#!/bin/sh
echo "$*" >>/tmp/pppd.args
SH
cat >/usr/sbin/udhcpc <<'SH'
#!/bin/sh
echo "$*" >/tmp/udhcpc.args
[ -e /tmp/no-lease ] && exit 0
env -i RC_TRACE=/tmp/trace RC_SLEEP_SCALE=0 NVRAM_STORE="$NVRAM_STORE" NVRAM_FLASH="$NVRAM_FLASH" PATH="$PATH" \
  interface=eth0 ip=198.51.100.20 subnet=255.255.255.0 router=198.51.100.1 dns=198.51.100.53 lease=600 \
  /tmp/udhcpc bound >/tmp/udhcpc.out 2>&1
SH
chmod +x /tmp/bin/pppd /usr/sbin/udhcpc
export PATH=/tmp/bin:$PATH

file_or_none() { if [ -e "$1" ]; then cat "$1"; else echo "(none)"; fi; }

# restart_wan, waiting (at most 60 s) for the set-up's child too: it holds
# the output open until it ends.
restart() {
  local errf
  errf=$(mktemp)
  : >/tmp/pppd.args
  rm -f /tmp/udhcpc.args
  set +e
  out=$(timeout 60 bash -c 'exec -a tarn_service /sbin/rc restart_wan' 2>"$errf")
  status=$?
  set -e
  # The device nodes cannot be made in here, and the switch tool is missing.
  err=$(grep -v -e '^Unable to create /dev/' -e '^sh: 1: et: not found$' "$errf" || true)
  rm -f "$errf"
}

# Lines of the trace from |first| on: "a|b|c" in this order (others between).
trace_in_order() {
  local want=$1 line
  IFS='|' read -r -a lines <<<"$want"
  local i=0
  while IFS= read -r line; do
    [ "$i" -lt ${#lines[@]} ] && [ "$line" = "${lines[$i]}" ] && i=$((i + 1))
  done </tmp/trace
  [ "$i" -eq ${#lines[@]} ] && echo yes || echo "no (matched $i of ${#lines[@]})"
}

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

for kv in wan_ifname=eth0 lan_ifname=br0 wan_hwaddr_sel=0 et1macaddr=02:00:00:00:00:10 wan_hostname=home-gw \
  wan_mtu=1500 pptp_username=vpn-user 'pptp_passwd=pa"ss$word' pptp_serv_ip=vpn.example.net pptp_dod=0 \
  pptp_localip=0.0.0.0 pptp_ip_sel=1 l2tp_user_name=lac-user l2tp_user_passwd=secret l2tp_serv_ip=198.51.100.7 \
  l2tp_conn_id=isp-lns l2tp_dod=0 l2tp_localip=0.0.0.0 l2tp_ip_sel=1; do
  nvram set "$kv"
done

# ---- PPTP, the Ethernet side by DHCP -----------------------------------------

nvram set wan_proto=pptp
: >/tmp/trace
: >/tmp/resolv.conf
restart
check "PPTP/DHCP: status and messages" "0 Dynamic IP by DHCP client.|pppd executed successfully. (0)" \
  "$status $(echo "$out" | paste -sd'|')"
check "PPTP/DHCP: nothing else on standard error" "" "$err"
check "PPTP/DHCP: the client's arguments" "-i eth0 -p /var/run/udhcpc0.pid -s /tmp/udhcpc -H home-gw" \
  "$(file_or_none /tmp/udhcpc.args)"
check "PPTP/DHCP: the key reset, the client started, the lease's key, the wait, then pppd" yes \
  "$(trace_in_order 'nvram set pptp_dhcp_enabled=0|run /tmp/udhcpc bound|nvram set pptp_dhcp_enabled=1|sleep 1|eval pppd file /tmp/ppp/options')"
check "PPTP/DHCP: pppd is started once, with the options file" "file /tmp/ppp/options" "$(cat /tmp/pppd.args)"
check "PPTP/DHCP: eth0 has the leased address" "198.51.100.20/24" "$(ip -4 -o addr show dev eth0 | awk '{print $4}')"
check "PPTP/DHCP: the physical side is up" "1 198.51.100.20" "$(nvram get second_wan_status) $(nvram get pptp_user_ip)"
check "PPTP/DHCP: status file" "eth0
pptp_serv_ip vpn.example.net
pptp_user_ip 0.0.0.0
pptp_gateway_ip vpn.example.net
pptp_user_netmask 0.0.0.0" "$(cat /tmp/ppp/pptpIp)"
check "PPTP/DHCP: options file" "defaultroute
pty 'pptp vpn.example.net --nolaunchpppd'
noauth
user \"vpn-user\"
mtu 1436
mru 1436
holdoff 5
persist
lcp-echo-interval 10
lcp-echo-failure 3
maxfail 0
connect echo
ipcp-accept-local
$standard_block" "$(cat /tmp/ppp/options)"
check "PPTP/DHCP: secrets, password escaped" '"vpn-user" * "pa\"ss\$word" *|"vpn-user" * "pa\"ss\$word" *' \
  "$(cat /tmp/ppp/pap-secrets)|$(cat /tmp/ppp/chap-secrets)"
check "PPTP/DHCP: the MTU is capped and stored" "1436" "$(nvram get wan_mtu)"

# ---- A restart while the set-up still waits ------------------------------------

# No lease for the first start: its set-up waits. The restart stops the WAN
# and starts a new set-up, whose lease must start one pppd, not two.
touch /tmp/no-lease
: >/tmp/pppd.args
rm -f /tmp/udhcpc.args
(exec -a tarn_service /sbin/rc restart_wan >/tmp/first.out 2>&1 &)
for _ in $(seq 1 500); do [ -s /tmp/udhcpc.args ] && break; sleep 0.01; done
rm -f /tmp/no-lease
restart
for _ in $(seq 1 500); do grep -q 'WAN stopped' /tmp/first.out && break; sleep 0.01; done
check "restart while waiting: the first set-up gives up" "start_pptp: WAN stopped while waiting for the DHCP lease" \
  "$(grep 'WAN stopped' /tmp/first.out)"
check "restart while waiting: one pppd" "file /tmp/ppp/options" "$(cat /tmp/pppd.args)"

# ---- PPTP, a fixed address -----------------------------------------------------

for kv in static_pptp_enable=1 pptp_user_ip=10.0.0.2 pptp_user_netmask=255.255.255.0 pptp_gateway=10.0.0.1 \
  wan_dns_sel=1 'wan_dns1=10.0.0.53 192.0.2.53' pptp_dod=1 pptp_idletime=5; do
  nvram set "$kv"
done
echo "nameserver 10.0.0.53" >/tmp/resolv.conf
ip addr flush dev eth0
: >/tmp/trace
restart
check "PPTP/fixed: status and messages" "0 Static IP by user defined.|pppd executed successfully. (0)" \
  "$status $(echo "$out" | paste -sd'|')"
check "PPTP/fixed: no DHCP client" "(none)" "$(file_or_none /tmp/udhcpc.args)"
check "PPTP/fixed: eth0 has the fixed address" "10.0.0.2/24" "$(ip -4 -o addr show dev eth0 | awk '{print $4}')"
check "PPTP/fixed: the user's servers, each once" "nameserver 10.0.0.53|nameserver 192.0.2.53" \
  "$(paste -sd'|' /tmp/resolv.conf)"
check "PPTP/fixed: a host route only to the server outside the subnet" "192.0.2.53 via 10.0.0.1 dev eth0|" \
  "$(ip route show 192.0.2.53 | cut -d' ' -f1-5)|$(ip route show 10.0.0.53)"
check "PPTP/fixed: status file" "eth0
pptp_serv_ip vpn.example.net
pptp_user_ip 10.0.0.2
pptp_gateway_ip 10.0.0.1
pptp_user_netmask 255.255.255.0" "$(cat /tmp/ppp/pptpIp)"
check "PPTP/fixed: on demand, idle time in seconds" "idle 300|demand" "$(tail -n2 /tmp/ppp/options | paste -sd'|')"
check "PPTP/fixed: the DNS copy and the physical side" "10.0.0.53 192.0.2.53 1" \
  "$(nvram get pptp_dhcp_dns) $(nvram get second_wan_status)"
check "PPTP/fixed: on demand the link counts as up after pppd starts" yes \
  "$(trace_in_order 'shell route add -host 192.0.2.53 gw 10.0.0.1|eval pppd file /tmp/ppp/options|nvram set first_wan_status=1')"
ip route del 192.0.2.53 2>/dev/null || true

# ---- L2TP, the Ethernet side by DHCP -------------------------------------------

for kv in wan_proto=l2tp static_l2tp_enable=0 wan_dns_sel=0; do nvram set "$kv"; done
ip addr flush dev eth0
: >/tmp/trace
restart
check "L2TP/DHCP: status and messages" "0 Dynamic IP by DHCP client.|pppd executed successfully. (0)" \
  "$status $(echo "$out" | paste -sd'|')"
check "L2TP/DHCP: the lease's key ends the wait" yes \
  "$(trace_in_order 'nvram set l2tp_dhcp_enabled=0|run /tmp/udhcpc bound|nvram set l2tp_dhcp_enabled=1|eval pppd file /tmp/ppp/options')"
check "L2TP/DHCP: eth0 has the leased address" "198.51.100.20/24" "$(ip -4 -o addr show dev eth0 | awk '{print $4}')"
check "L2TP/DHCP: the leased server is reached directly (inside the subnet)" "" \
  "$(ip route show 198.51.100.7 | grep via || true)"
check "L2TP/DHCP: l2tpd configuration" "[lac isp-lns]
lns = 198.51.100.7
name = lac-user
ppp debug = yes
pppoptfile = /tmp/ppp/options
length bit = yes
require authentication = yes" "$(cat /tmp/l2tp/l2tpd.conf)"
check "L2TP/DHCP: info file, the connection name without a newline" "isp-lns 7" \
  "$(cat /tmp/l2tp/l2tpd.info) $(wc -c </tmp/l2tp/l2tpd.info)"
check "L2TP/DHCP: status file" "eth0
l2tp_serv_ip 198.51.100.7
l2tp_user_ip 0.0.0.0
l2tp_gateway_ip 198.51.100.7
l2tp_user_netmask 0.0.0.0" "$(cat /tmp/ppp/l2tpIp)"
check "L2TP/DHCP: options: pty, MTU and MRU clamped, link name" \
  "pty 'l2tpd -D -c /tmp/l2tp/l2tpd.conf'|mtu 1428|mru 1428|disconnect 'killall l2tpd'|linkname 0" \
  "$(grep -E '^(pty|mtu|mru|disconnect|linkname)' /tmp/ppp/options | paste -sd'|')"
check "L2TP/DHCP: files are mode 0666" "666 666 666 666 666" \
  "$(stat -c %a /tmp/l2tp/l2tpd.conf /tmp/l2tp/l2tpd.info /tmp/ppp/options /tmp/ppp/pap-secrets /tmp/ppp/chap-secrets | paste -sd' ')"
check "L2TP/DHCP: pppd is started with the options file" "file /tmp/ppp/options" "$(cat /tmp/pppd.args)"
check "L2TP/DHCP: the MTU is stored clamped" "1428" "$(nvram get wan_mtu)"

# ---- Hostile settings start nothing ------------------------------------------------

nvram set wan_proto=pptp
for kv in "pptp_serv_ip=vpn.example.net';touch /tmp/pwned;'" $'pptp_username=u\nplugin /tmp/evil.so' \
  'pptp_serv_ip=-oProxyCommand=touch /tmp/pwned'; do
  nvram set pptp_serv_ip=vpn.example.net
  nvram set pptp_username=vpn-user
  nvram set "$kv"
  restart
  key=${kv%%=*}
  check "PPTP $key: refused in one line" "1 1" "$(echo "$err" | grep -c "^start_pptp: refused $key ") $(echo "$err" | wc -l)"
  check "PPTP $key: no file, no client, no daemon" "(none) (none) (none) " \
    "$(file_or_none /tmp/ppp/pptpIp) $(file_or_none /tmp/ppp/options) $(file_or_none /tmp/udhcpc.args) $(cat /tmp/pppd.args)"
done
nvram set pptp_serv_ip=vpn.example.net
nvram set pptp_username=vpn-user

nvram set wan_proto=l2tp
for kv in $'l2tp_conn_id=isp\npppoptfile = /tmp/evil' $'l2tp_serv_ip=lns\nlns = 6.6.6.6' \
  'l2tp_user_name=u"x' ; do
  nvram set l2tp_conn_id=isp-lns
  nvram set l2tp_serv_ip=198.51.100.7
  nvram set "$kv"
  rm -rf /tmp/l2tp
  restart
  key=${kv%%=*}
  if [ "$key" = l2tp_user_name ]; then
    # A quote is not refused: it stays inside its word, escaped.
    check "L2TP quoted user name: one word in the options" 'user "u\"x"' "$(grep '^user ' /tmp/ppp/options)"
    check "L2TP quoted user name: as given to l2tpd" 'name = u"x' "$(grep '^name ' /tmp/l2tp/l2tpd.conf)"
    continue
  fi
  check "L2TP $key: refused in one line" "1 1" "$(echo "$err" | grep -c "^start_l2tp: refused $key ") $(echo "$err" | wc -l)"
  check "L2TP $key: no file, no daemon" "(none) (none) " \
    "$(file_or_none /tmp/l2tp/l2tpd.conf) $(file_or_none /tmp/ppp/options) $(cat /tmp/pppd.args)"
done
check "nothing ran from the settings" "no" "$([ -e /tmp/pwned ] && echo yes || echo no)"

finish
