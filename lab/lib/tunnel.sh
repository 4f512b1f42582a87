# What the PPTP and L2TP scenarios share. The set-up runs in a child of
# tarn_service, which (with the Ethernet side by DHCP) starts the DHCP client
# as /usr/sbin/udhcpc by absolute path and waits for the client's bound
# event to set the handshake key; then it starts pppd (lab/shims/pppd
# records it). The lab's own DHCP client shim takes that path in the router.

# tunnel_dhcp_client: /usr/sbin/udhcpc in the router runs lab/shims/udhcpc
# (busybox's client against the ISP's udhcpd, events through the program's
# /tmp/udhcpc).
tunnel_dhcp_client() {
  router sh -c "printf '#!/bin/sh\nexec %s \"\$@\"\n' '$lab_dir/shims/udhcpc' >/usr/sbin/udhcpc && chmod 755 /usr/sbin/udhcpc"
}

# tunnel_restart_wan SECONDS: tarn_service restart_wan, then the wait (at
# most SECONDS) for the set-up's child to report its end; sets $status (of
# tarn_service) and $out (everything both printed).
tunnel_restart_wan() {
  router sh -c ': >/var/log/lab-pppd.log; tarn_service restart_wan >/var/log/lab-restart_wan.out 2>&1' && status=0 ||
    status=$?
  router_wait "$1" '^(pppd executed successfully|Failed to execute)' /var/log/lab-restart_wan.out || true
  out=$(router cat /var/log/lab-restart_wan.out)
}

# trace_in_order LINE|LINE|... [AFTER]: the router's trace holds these lines
# in this order (others may come between), after its first AFTER lines (0);
# prints yes, or how far it got.
trace_in_order() {
  local want=()
  IFS='|' read -r -a want <<<"$1"
  local i=0 line
  while IFS= read -r line; do
    if [ "$i" -lt ${#want[@]} ] && [ "$line" = "${want[$i]}" ]; then i=$((i + 1)); fi
  done < <(router sed -n "$((${2:-0} + 1)),\$p" /tmp/trace)
  if [ "$i" -eq ${#want[@]} ]; then echo yes; else echo "no: missing '${want[$i]}'"; fi
}

# tunnel_has_line FILE LINE: yes when the router's FILE has exactly LINE.
tunnel_has_line() { router grep -qxF -- "$2" "$1" && echo yes || echo no; }

# tunnel_link_up: the emulated PPP link comes up over the tunnel and ip-up
# runs; the checks a user makes on the router.
tunnel_link_up() {
  step "the link comes up: ppp0 $PPP_LOCAL, peer $PPP_REMOTE, DNS $ISP_DNS1 $ISP_DNS2; /tmp/ppp/ip-up"
  ppp_link_up
  printf '%s\n' "$ppp_out" | sed 's/^/  | /'
  check "ip-up ends with status 0" 0 "$ppp_status"
  check "the store holds the link's addresses and servers" "$PPP_LOCAL 255.255.255.255 $PPP_REMOTE $ISP_DNS1 $ISP_DNS2" \
    "$(for k in wan_ipaddr wan_netmask wan_gateway wan_dns; do router nvram get $k; done | paste -sd' ')"
  check "ppp0 holds the local address" "$PPP_LOCAL" "$(router ip -4 -o addr show dev ppp0 | awk '{print $4}' | cut -d/ -f1)"
  check "default route over ppp0" "default dev ppp0" "$(router ip route show default | cut -d' ' -f1-3 | paste -sd'|')"
  check "both sides are up" "1 1" "$(router nvram get first_wan_status) $(router nvram get second_wan_status)"
  check "/tmp/resolv.conf names the peer's servers" "nameserver $ISP_DNS1|nameserver $ISP_DNS2" \
    "$(router cat /tmp/resolv.conf | paste -sd'|')"
  check_true "the router reaches $TEST_ADDR over ppp0" router busybox ping -c 1 -W 3 "$TEST_ADDR"
  check_match "the event log ends with the connected line" \
    "0x80003 \\[Internet connected\\] IP address: ${PPP_LOCAL//./\\.},\$" "$(router tail -n1 /var/log/events.log)"
}

# tunnel_link_down: the link ends and ip-down runs.
tunnel_link_down() {
  step "the link ends: ppp0 down; /tmp/ppp/ip-down"
  ppp_link_down
  printf '%s\n' "$ppp_out" | sed 's/^/  | /'
  check "ip-down ends with status 0" 0 "$ppp_status"
  check "the store's addresses are cleared" "0.0.0.0 0.0.0.0 0.0.0.0 0.0.0.0" \
    "$(for k in wan_ipaddr wan_netmask wan_gateway wan_dns; do router nvram get $k; done | paste -sd' ')"
  check "the PPP side is down, the physical side still up" "0 1" \
    "$(router nvram get first_wan_status) $(router nvram get second_wan_status)"
  check "the link record is removed" "gone" "$(router test -e /tmp/ppp/link.ppp0 && echo there || echo gone)"
  check_match "the event log ends with the disconnected line" '0x80004 \[Internet disconnected\]$' \
    "$(router tail -n1 /var/log/events.log)"
}

# tunnel_end_dhcp_client: the Ethernet side's DHCP client of the DHCP phase
# releases its lease, its deconfig event runs, and it ends, before the
# scenario's next restart_wan. restart_wan only signals it (killall -12
# udhcpc) and goes on: the old client's deconfig could otherwise take the
# new fixed address off eth0 after the set-up put it there.
tunnel_end_dhcp_client() {
  local pid
  pid=$(router cat /var/run/udhcpc0.pid 2>/dev/null) || return 0
  [ -n "$pid" ] || return 0
  router kill -USR2 "$pid" 2>/dev/null || return 0
  router_wait 10 '^deconfig' /var/log/lab-udhcpc.log || true
  router kill "$pid" 2>/dev/null || true
  wait_until 10 eval "! router_pid_running $pid" || true
}
