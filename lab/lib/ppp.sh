# The PPP daemon's part, played by the lab (this machine's kernel has no
# PPP). A link named ppp0 is a veth pair between the router and the ISP with
# the two ends' addresses as a point-to-point pair. It resolves neighbours by
# ARP, unlike a PPP link: the program brings ppp0 up with the device's flag
# word 0x1343, which has no IFF_NOARP, and a veth without ARP would then not
# reach its peer; the ISP's end answers for every address the ISP holds. The
# hooks /tmp/ppp/ip-up and /tmp/ppp/ip-down are run as pppd runs them:
#
#   arguments:   interface tty speed local-address remote-address ipparam
#   environment: IFNAME DEVICE SPEED IPLOCAL IPREMOTE PEERNAME PPPLOGNAME
#                ORIG_UID PPPD_PID USEPEERDNS DNS1 DNS2 (up), and
#                CONNECT_TIME BYTES_SENT BYTES_RCVD (down)
#
# beside the router's own variables (store, trace), which the device's pppd
# passes on from the program that started it.

PPP_IF=ppp0
PPP_TTY=/dev/ttys0
PPP_SPEED=0

ppp_env() {
  printf '%s\n' "IFNAME=$PPP_IF" "DEVICE=$PPP_TTY" "SPEED=$PPP_SPEED" "IPLOCAL=$PPP_LOCAL" "IPREMOTE=$PPP_REMOTE" \
    PEERNAME=isp PPPLOGNAME=root ORIG_UID=0 PPPD_PID=1 USEPEERDNS=1 "DNS1=$ISP_DNS1" "DNS2=$ISP_DNS2"
}

# ppp_link_up: the link comes up with both addresses, then ip-up runs;
# its output is in $ppp_out, its status in $ppp_status.
ppp_link_up() {
  ip link add "$PPP_IF" netns "$router_pid" address 02:00:00:00:0f:01 type veth peer name isp-ppp \
    netns isp address 02:00:00:00:0f:02
  isp ip addr add "$PPP_REMOTE" peer "$PPP_LOCAL/32" dev isp-ppp
  isp ip link set isp-ppp up
  router ip addr add "$PPP_LOCAL" peer "$PPP_REMOTE/32" dev "$PPP_IF"
  router ip link set "$PPP_IF" up
  local env
  mapfile -t env < <(ppp_env)
  ppp_status=0
  ppp_out=$(router env "${env[@]}" /tmp/ppp/ip-up "$PPP_IF" "$PPP_TTY" "$PPP_SPEED" "$PPP_LOCAL" "$PPP_REMOTE" "" 2>&1) ||
    ppp_status=$?
}

# ppp_link_down: as pppd ends a link: the interface goes down and loses its
# addresses, ip-down runs, then the interface goes away.
ppp_link_down() {
  router ip link set "$PPP_IF" down
  router ip addr flush dev "$PPP_IF"
  local env
  mapfile -t env < <(ppp_env)
  env+=(CONNECT_TIME=1 BYTES_SENT=0 BYTES_RCVD=0)
  ppp_status=0
  ppp_out=$(router env "${env[@]}" /tmp/ppp/ip-down "$PPP_IF" "$PPP_TTY" "$PPP_SPEED" "$PPP_LOCAL" "$PPP_REMOTE" "" 2>&1) ||
    ppp_status=$?
  router ip link del "$PPP_IF"
}

# The IPv6-only session (pppdv6, PPP unit 1): a veth pair ppp1 (router) /
# isp-ppp1 (ISP) with the link-local addresses IPV6CP would give both ends
# and no other (no address of the kernel's own making). The hooks are
# /tmp/ppp/ipv6-up and ipv6-down, run as pppd runs them:
#
#   arguments:   interface tty speed local-link-local remote-link-local ipparam
#   environment: IFNAME DEVICE SPEED LLLOCAL LLREMOTE PEERNAME PPPLOGNAME
#                ORIG_UID PPPD_PID (up), and CONNECT_TIME BYTES_SENT
#                BYTES_RCVD (down)

PPP6_IF=ppp1
PPP6_TTY=/dev/ttys1
PPP6_LOCAL=fe80::200:ff:fe00:1001
PPP6_REMOTE=fe80::200:ff:fe00:1002

ppp6_env() {
  printf '%s\n' "IFNAME=$PPP6_IF" "DEVICE=$PPP6_TTY" "SPEED=$PPP_SPEED" "LLLOCAL=$PPP6_LOCAL" "LLREMOTE=$PPP6_REMOTE" \
    PEERNAME=isp PPPLOGNAME=root ORIG_UID=0 PPPD_PID=1
}

# ppp6_hook HOOK [VAR=VALUE...]: runs /tmp/ppp/HOOK with pppd's arguments;
# its output in $ppp_out, its status in $ppp_status.
ppp6_hook() {
  local hook=$1 env
  shift
  mapfile -t env < <(ppp6_env)
  ppp_status=0
  ppp_out=$(router env "${env[@]}" "$@" "/tmp/ppp/$hook" "$PPP6_IF" "$PPP6_TTY" "$PPP_SPEED" "$PPP6_LOCAL" \
    "$PPP6_REMOTE" "" 2>&1) || ppp_status=$?
}

# ppp6_link: the link exists with both link-local addresses, up; ipv6-up is
# left to the scenario (the ISP's daemons start on isp-ppp1 first).
ppp6_link() {
  ip link add "$PPP6_IF" netns "$router_pid" address 02:00:00:00:10:01 type veth peer name isp-ppp1 \
    netns isp address 02:00:00:00:10:02
  isp ip link set isp-ppp1 addrgenmode none
  router ip link set "$PPP6_IF" addrgenmode none
  isp ip link set isp-ppp1 up
  router ip link set "$PPP6_IF" up
  isp ip -6 addr add "$PPP6_REMOTE/64" dev isp-ppp1 nodad
  router ip -6 addr add "$PPP6_LOCAL/64" dev "$PPP6_IF" nodad
}

# ppp6_link_down: as pppd ends the session: the interface goes down and
# loses its addresses, ipv6-down runs, then the interface goes away.
ppp6_link_down() {
  router ip link set "$PPP6_IF" down
  router ip -6 addr flush dev "$PPP6_IF"
  ppp6_hook ipv6-down CONNECT_TIME=1 BYTES_SENT=0 BYTES_RCVD=0
  router ip link del "$PPP6_IF"
}
