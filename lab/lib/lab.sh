# The network lab: an emulated ISP, the router running rc and a LAN host, each
# in its own network namespace, all inside one user namespace that the lab
# creates. A scenario sources this file, calls lab_enter "$@" first (which
# re-runs it inside that user namespace), then lab_up, its checks, and
# lab_down (also run on exit).
#
#   isp namespace            router (tools/sandbox)        lan namespace
#   isp0 198.18.0.1/24  <->  eth0 (WAN)
#        .2 second router    br0 198.19.1.1/24 <- lan0 <->  eth0 198.19.1.10/24
#        .53 .54 DNS         ppp0 (emulated PPP link, scenario pppoe)
#   isp-ppp 100.64.0.1  <->
#
# Addresses are from the benchmarking (198.18.0.0/15) and shared
# (100.64.0.0/10) ranges; they exist only inside these namespaces.

lab_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
PATH=$PATH:/usr/sbin:/sbin
lab_dir=$lab_top/lab

# The installed tree the router runs (sbin/rc and its names, bin/nvram), as
# for tools/sandbox: $RC_PREFIX, else build/stage of the checkout.
# A wrong RC_PREFIX is named and stops the lab: no other tree is taken.
lab_prefix=${RC_PREFIX:-$lab_top/build/stage}
RC_PREFIX=$(cd "$lab_prefix" 2>/dev/null && pwd) ||
  { echo "lab: no installed tree at $lab_prefix (cmake --install BUILD --prefix ...; or set RC_PREFIX)" >&2; exit 2; }
export RC_PREFIX

# The lab's fixed plan, used by the scenarios and the report.
ISP_ROUTER=198.18.0.1
ISP_ROUTER2=198.18.0.2
ISP_DNS1=198.18.0.53
ISP_DNS2=198.18.0.54
ISP_POOL_START=198.18.0.100
ISP_POOL_END=198.18.0.199
ISP_DOMAIN=isp.test
ISP_LEASE=${ISP_LEASE:-600}
# option 121: a network behind the second router; option 33: a host there
OPT121_NET=198.18.64.0
OPT121_WIDTH=18
OPT121_MASK=255.255.192.0
OPT33_HOST=198.18.100.1
TEST_NAME=www.lab.test
TEST_ADDR=198.18.200.80
LAN_ADDR=198.19.1.1
LAN_MASK=255.255.255.0
LAN_HOST=198.19.1.10
PPP_LOCAL=100.64.0.2
PPP_REMOTE=100.64.0.1
# The LAN's IPv6 prefix (documentation range 2001:db8::/32) and the router's
# address in it.
LAN6_PREFIX=2001:db8:19:1::
LAN6_LEN=64
LAN6_ADDR=2001:db8:19:1::1

# Keys every device has from its factory defaults that the WAN actions read:
# neither radio runs WDS (so the WAN-up actions start NAT), no bandwidth
# steering. The scenarios set them with their own keys.
device_defaults=(wla_wds_enable=0 wlg_wds_enable=0 bs_enable=0)

# The router's environment, as the device's programs see it: the sandbox's
# store, a trace, no real sleeps, the lab's shims first on PATH.
router_env=(PATH="$lab_dir/shims:/sbin:/usr/sbin:/bin:/usr/bin" HOME=/root
  NVRAM_STORE=/tmp/nvram.store NVRAM_FLASH=/var/lib/nvram/flash
  RC_TRACE=/tmp/trace RC_SLEEP_SCALE=0)

# lab_enter "$@": run the calling script again inside a new user, mount, pid
# and network namespace, unless it already runs there. Run by root, the user
# namespace maps the host's users and groups 0-65535 onto themselves, with
# setgroups allowed, so that stock daemons can take their own users (frr's
# dry run needs that); run by anyone else, root alone is mapped.
lab_enter() {
  if [ "${LAB_INSIDE:-}" = 1 ]; then
    if [ -n "${LAB_MAP_WAIT:-}" ]; then
      read -r _ <"$LAB_MAP_WAIT"
      unset LAB_MAP_WAIT
    fi
    # LAB_HOLD=DIR (lab/run --keep): the pipe that lab/down writes to, opened
    # read-write so that the open does not wait for a writer.
    if [ -n "${LAB_HOLD:-}" ]; then exec {lab_release_fd}<>"$LAB_HOLD/release"; fi
    return 0
  fi
  command -v unshare >/dev/null || { echo "lab: unshare (util-linux) is missing" >&2; exit 77; }
  # --kill-child: if this process is stopped, the lab's first process is
  # killed, and with it every process and namespace of the lab.
  local ns=(--mount --propagation private --pid --fork --kill-child --mount-proc --net)
  if [ "$(id -u)" -ne 0 ]; then
    if ! unshare --user --map-root-user true 2>/dev/null; then
      echo "lab: this machine does not allow user namespaces" >&2
      exit 77
    fi
    [ -z "${LAB_HOLD:-}" ] || echo "$$" >"$LAB_HOLD/pid"
    LAB_INSIDE=1 exec unshare --user --map-root-user "${ns[@]}" -- "$0" "$@"
  fi
  local wait_dir
  wait_dir=$(mktemp -d)
  mkfifo "$wait_dir/mapped"
  LAB_INSIDE=1 LAB_MAP_WAIT=$wait_dir/mapped unshare --user "${ns[@]}" -- "$0" "$@" &
  local pid=$! self
  [ -z "${LAB_HOLD:-}" ] || echo "$pid" >"$LAB_HOLD/pid"
  self=$(readlink /proc/self/ns/user)
  if ! wait_until 10 eval '[ "$(readlink /proc/'"$pid"'/ns/user)" != "$self" ]' ||
    ! echo "0 0 65536" >"/proc/$pid/uid_map" || ! echo "0 0 65536" >"/proc/$pid/gid_map"; then
    echo "lab: cannot map users into the lab's user namespace" >&2
    kill "$pid" 2>/dev/null
    rm -rf "$wait_dir"
    exit 77
  fi
  echo go >"$wait_dir/mapped"
  rm -rf "$wait_dir"
  trap 'kill -KILL "$pid" 2>/dev/null' INT TERM  # unshare itself ignores INT and TERM
  local status=0
  wait "$pid" || status=$?
  exit "$status"
}

# lab_need PROGRAM...: exit 77 (skipped) naming the missing programs.
lab_need() {
  local missing=() p
  for p in "$@"; do
    [ -x "$p" ] || command -v "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "lab: missing ${missing[*]} (lab/run or tools/run-tests installs them as root)" >&2
    exit 77
  fi
}

# wait_until SECONDS COMMAND...: polls COMMAND until it succeeds; 1 on time-out.
wait_until() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# pid_running PID: true while PID exists and is not a zombie.
pid_running() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# stop_pid PID: SIGTERM, then SIGKILL after 5 s; waits until it is gone.
stop_pid() {
  local pid=$1
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || return 0
  wait_until 5 eval "! pid_running $pid" || kill -9 "$pid" 2>/dev/null
  wait_until 5 eval "! pid_running $pid" || true
}

# router CMD...: runs CMD in the router (its namespaces, the device's
# environment). lan and isp do the same in those namespaces.
router() {
  nsenter -t "$router_pid" --preserve-credentials -U -m -n -p -u -i -r -w -- env -i "${router_env[@]}" "$@"
}
isp() { ip netns exec isp "$@"; }

# router_has REGEX FILE: a line of the router's FILE matches REGEX.
router_has() { router grep -Eq -- "$1" "$2"; }

# router_count REGEX FILE: how many lines of the router's FILE match.
router_count() { router grep -Ec -- "$1" "$2" 2>/dev/null || true; }

# router_wait SECONDS REGEX FILE: waits for such a line.
router_wait() { wait_until "$1" router_has "$2" "$3"; }

# router_pid_running PID: PID runs in the router (not a zombie).
router_pid_running() {
  local state
  state=$(router awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}
lan() { ip netns exec lan "$@"; }

lab_state=/run/lab
isp_pids=()
# Host device nodes the router also needs (net/tun), set before lab_up.
router_devices=()
router_pid=
sandbox_pid=

# lab_up: the three namespaces, their links and the ISP's daemons.
lab_up() {
  if [ ! -x "$RC_PREFIX/sbin/rc" ]; then
    echo "lab: no installed program at $RC_PREFIX (cmake --install BUILD --prefix ...; or set RC_PREFIX)" >&2
    return 2
  fi
  mount -t tmpfs -o mode=755 tmpfs /run
  mkdir -p "$lab_state/isp"
  ip link set lo up

  # The router: a sandbox whose first process holds it open until the lab
  # closes the pipe on its standard input.
  mkfifo "$lab_state/router.hold"
  local dev dev_args=()
  for dev in "${router_devices[@]}"; do dev_args+=(--dev "$dev"); done
  "$lab_top/tools/sandbox" -p "$RC_PREFIX" "${dev_args[@]}" -- bash "$lab_dir/lib/router-init" \
    <"$lab_state/router.hold" >"$lab_state/router.out" 2>&1 &
  sandbox_pid=$!
  exec {lab_hold_fd}>"$lab_state/router.hold"
  if ! wait_until 20 grep -qx 'router ready' "$lab_state/router.out"; then
    echo "lab: the router did not start:" >&2
    cat "$lab_state/router.out" >&2
    return 1
  fi
  router_pid=$(cat "/proc/$sandbox_pid/task/$sandbox_pid/children")
  router_pid=${router_pid%% *}

  echo "$router_pid" >"$lab_state/router.pid"

  ip netns add isp
  ip netns add lan
  isp ip link set lo up
  lan ip link set lo up

  # WAN: router eth0 <-> isp0.
  ip link add eth0 netns "$router_pid" address 02:00:00:00:01:01 type veth peer name isp0 netns isp
  isp ip addr add "$ISP_ROUTER/24" dev isp0
  local a
  for a in "$ISP_ROUTER2" "$ISP_DNS1" "$ISP_DNS2"; do isp ip addr add "$a/24" dev isp0; done
  isp ip link set isp0 up
  # the ISP's side of the world: the test name's address, the networks
  # behind the second router
  isp ip addr add "$TEST_ADDR/32" dev lo

  # LAN: br0 with port lan0 <-> the LAN host's eth0.
  router ip link add br0 type bridge
  ip link add lan0 netns "$router_pid" type veth peer name eth0 netns lan
  router ip link set lan0 master br0
  router ip link set lan0 up
  router ip addr add "$LAN_ADDR/24" dev br0
  router ip link set br0 up
  lan ip addr add "$LAN_HOST/24" dev eth0
  lan ip link set eth0 up
  lan ip route add default via "$LAN_ADDR"
  lab_progress "namespaces up: isp, router (rc in the sandbox), lan"
  [ -z "${LAB_CAPTURE:-}" ] || lab_capture_start

  isp_start_dns
  isp_start_dhcp
  lab_progress "ISP daemons up: dnsmasq (DNS), udhcpd (DHCP)"
  case ${LAB_NAT:-} in
    record) router_nat= ;;
    nftables) router_nat=nftables ;;
  esac
  [ -z "${router_nat:-}" ] || lab_nat_up
}

# lab_progress TEXT: one line of the lab's own progress ("-- lab: TEXT"),
# which lab/run shows with its time.
lab_progress() { printf -- '-- lab: %s\n' "$*"; }

isp_start_dns() {
  # --no-daemon: in the foreground and without the change of user and
  # groups that the user namespace does not allow.
  ip netns exec isp dnsmasq --no-daemon --conf-file=/dev/null --no-resolv --no-hosts \
    --bind-dynamic --listen-address="$ISP_DNS1,$ISP_DNS2" --pid-file="$lab_state/isp/dnsmasq.pid" \
    --address="/$TEST_NAME/$TEST_ADDR" --log-queries --log-facility="$lab_state/isp/dnsmasq.log" 2>"$lab_state/isp/dnsmasq.err" &
  isp_pids+=($!)
  wait_until 10 isp_port_open 53 || { echo "lab: the ISP's DNS server did not start" >&2; return 1; }
}

isp_port_open() { isp ss -lnu "sport = :$1" | grep -q "$ISP_DNS1"; }

isp_start_dhcp() {
  cat >"$lab_state/isp/udhcpd.conf" <<CONF
interface isp0
start $ISP_POOL_START
end $ISP_POOL_END
lease_file $lab_state/isp/udhcpd.leases
pidfile $lab_state/isp/udhcpd.pid
opt router $ISP_ROUTER
opt subnet 255.255.255.0
opt dns $ISP_DNS1 $ISP_DNS2
opt domain $ISP_DOMAIN
opt lease $ISP_LEASE
opt staticroutes $OPT121_NET/$OPT121_WIDTH $ISP_ROUTER2
opt 0x21 $(printf '%02X' ${OPT33_HOST//./ } ${ISP_ROUTER2//./ })
CONF
  : >"$lab_state/isp/udhcpd.leases"
  ip netns exec isp busybox udhcpd -f "$lab_state/isp/udhcpd.conf" >"$lab_state/isp/udhcpd.log" 2>&1 &
  isp_pids+=($!)
  wait_until 10 grep -q started "$lab_state/isp/udhcpd.log" || { echo "lab: the ISP's DHCP server did not start" >&2; return 1; }
}

# lab_down: every process the lab started, by pid, then the namespaces.
lab_down() {
  local pid
  lab_before_down
  # LAB_TRACE_DIR=DIR keeps the router's trace as DIR/SCENARIO.trace.
  if [ -n "${LAB_TRACE_DIR:-}" ] && [ -n "$router_pid" ]; then
    router cat /tmp/trace >"$LAB_TRACE_DIR/$(basename "$0").trace" 2>/dev/null || true
  fi
  for pid in "${isp_pids[@]}"; do stop_pid "$pid"; done
  isp_pids=()
  if [ -n "${lab_hold_fd:-}" ]; then
    exec {lab_hold_fd}>&-
    lab_hold_fd=
  fi
  if [ -n "$sandbox_pid" ]; then
    wait_until 10 eval "! pid_running $sandbox_pid" || stop_pid "$sandbox_pid"
    wait "$sandbox_pid" 2>/dev/null || true
    sandbox_pid=
  fi
  ip netns del isp 2>/dev/null || true
  ip netns del lan 2>/dev/null || true
}

# ---- Keeping what a run left, holding a lab open, packet captures ----

# lab_before_down: what every scenario's end shares, before the namespaces
# go. With LAB_KEEP=DIR, the router's trace, event log, store, stand-in log,
# console and daemon logs are copied there (a file the scenario kept itself
# stays as it is). With LAB_HOLD=DIR (lab/run --keep), the lab then waits,
# namespaces and daemons up, until lab/down writes to DIR/release.
lab_before_down() {
  [ -z "${lab_down_started:-}" ] || return 0
  lab_down_started=1
  if [ -n "${LAB_KEEP:-}" ] && [ -n "$router_pid" ]; then
    lab_keep_file trace cat /tmp/trace
    lab_keep_file events.log cat /var/log/events.log
    lab_keep_file standin.log cat /var/log/standin.log
    lab_keep_file console cat /dev/console
    lab_keep_file store.dump nvram show
    lab_keep_file nft.log cat /var/log/nat-nftables.log
    lab_keep_file nft-ruleset nft list ruleset
    mkdir -p "$LAB_KEEP/logs"
    local f
    for f in $(router sh -c 'ls /var/log 2>/dev/null'); do
      case $f in events.log | standin.log | nat-nftables.log) continue ;; esac
      router cat "/var/log/$f" >"$LAB_KEEP/logs/$f" 2>/dev/null || rm -f "$LAB_KEEP/logs/$f"
    done
    for f in "$lab_state"/isp/*.log "$lab_state"/isp/*.err; do
      [ -s "$f" ] && cp "$f" "$LAB_KEEP/logs/isp-${f##*/}"
    done
  fi
  lab_capture_stop
  if [ -n "${LAB_HOLD:-}" ] && [ -n "${lab_release_fd:-}" ]; then
    : >"$LAB_HOLD/held"
    read -r -u "$lab_release_fd" _ || true
  fi
}

# lab_keep_file NAME CMD...: the router's CMD output as LAB_KEEP/NAME, unless
# the scenario kept that file itself or the output is empty.
lab_keep_file() {
  local name=$1
  shift
  [ ! -e "$LAB_KEEP/$name" ] || return 0
  router "$@" >"$LAB_KEEP/$name" 2>/dev/null || true
  [ -s "$LAB_KEEP/$name" ] || rm -f "$LAB_KEEP/$name"
}

# LAB_CAPTURE=DIR: tcpdump on the ISP's link (isp0) and on the LAN host's
# link (its eth0) into DIR/isp.pcap and DIR/lan.pcap, from the moment the
# links are up until the lab ends.
capture_pids=()
lab_capture_start() {
  command -v tcpdump >/dev/null || { echo "lab: --capture needs tcpdump" >&2; return 0; }
  local side ifname
  for side in isp lan; do
    ifname=isp0
    [ "$side" = isp ] || ifname=eth0
    ip netns exec "$side" tcpdump -i "$ifname" -n -U -Z root -s 0 -w "$LAB_CAPTURE/$side.pcap" \
      2>"$lab_state/tcpdump-$side.err" &
    capture_pids+=($!)
    wait_until 10 grep -q 'listening on' "$lab_state/tcpdump-$side.err" ||
      echo "lab: tcpdump on $side did not start: $(cat "$lab_state/tcpdump-$side.err")" >&2
  done
  lab_progress "capturing the ISP's and the LAN's links: isp.pcap, lan.pcap"
}
lab_capture_stop() {
  local pid
  for pid in "${capture_pids[@]}"; do stop_pid "$pid"; done
  capture_pids=()
}

# ---- The NAT engine carried out with nftables in the router ----

# router_nat=nftables, set by a scenario before lab_up (LAB_NAT=record turns
# it off, LAB_NAT=nftables on for any scenario): the router's programs run
# with RC_NAT_ENGINE=nftables, so that the NAT engine's calls also build the
# rules of nft's table ip rc_nat in the router (docs/platform.md); the
# router forwards IPv4 as the device's kernel does; the ISP serves
# http://www.lab.test/ (busybox httpd on TEST_ADDR, cgi-bin/whoami answers
# with the address the request came from) and the LAN host serves
# http://LAN_HOST:LAN_WEB_PORT/ (the DMZ host's service).
LAN_WEB_PORT=8081
lab_nat_up() {
  if ! command -v nft >/dev/null; then
    echo "lab: nft (Debian's nftables) is missing: the NAT engine's calls are only recorded" >&2
    router_nat=
    return 0
  fi
  if ! router nft add table ip rc_probe >/dev/null 2>&1 || ! router nft delete table ip rc_probe >/dev/null 2>&1; then
    echo "lab: this kernel gives the router no nftables: the NAT engine's calls are only recorded" >&2
    router_nat=
    return 0
  fi
  router_env+=(RC_NAT_ENGINE="$router_nat")
  echo "$router_nat" >"$lab_state/router.nat"  # for lab/enter
  router sysctl -qw net.ipv4.ip_forward=1
  local side dir
  for side in isp lan; do
    dir=$lab_state/$side/www
    mkdir -p "$dir/cgi-bin"
    echo "$side" >"$dir/index.html"
    printf '#!/bin/sh\nprintf "Content-Type: text/plain\\r\\n\\r\\n%%s\\n" "$REMOTE_ADDR"\n' >"$dir/cgi-bin/whoami"
    chmod 755 "$dir/cgi-bin/whoami"
  done
  isp busybox httpd -f -p "$TEST_ADDR:80" -h "$lab_state/isp/www" &
  isp_pids+=($!)
  lan busybox httpd -f -p "$LAN_WEB_PORT" -h "$lab_state/lan/www" &
  isp_pids+=($!)
  wait_until 10 eval 'isp ss -lnt "sport = :80" | grep -q "$TEST_ADDR"' ||
    { echo "lab: the ISP's web server did not start" >&2; return 1; }
  wait_until 10 eval 'lan ss -lnt "sport = :$LAN_WEB_PORT" | grep -q LISTEN' ||
    { echo "lab: the LAN host's web server did not start" >&2; return 1; }
  lab_progress "NAT by nftables in the router; web servers up (ISP, LAN host)"
}
