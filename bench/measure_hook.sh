#!/usr/bin/env bash
# measure_hook.sh: the DHCP client's events in plain mode, for bench/run. Runs
# INSIDE tools/sandbox, after measure_rc.sh filled the store (2,000 keys).
#
#   measure_hook.sh OUTDIR
#
# Sets up the WAN as a DHCP client on eth0 (a veth pair in the sandbox's own
# network namespace), then measures with callgrind one `bound` with a new
# lease and one `renew` of the same lease: the instructions of the program's
# own process (the commands it starts are not counted). Appends
# instr_bound and instr_renew to OUTDIR/figures.
set -euo pipefail

if [ "${1:-}" != --clean-env ]; then
  exec env -i PATH="$PATH" NVRAM_STORE="$NVRAM_STORE" NVRAM_FLASH="$NVRAM_FLASH" LC_ALL=C RC_SLEEP_SCALE=0 \
    bash "$0" --clean-env "$@"
fi
shift
out=$1
say() { echo "$1=$2" >>"$out/figures"; }

ip link add eth0 type veth peer name isp0
ip link set isp0 up
for kv in wan_proto=dhcp wan_ifname=eth0 lan_ifname=br0 wan_hwaddr_sel=0 system_name=home-gw; do nvram set "$kv"; done
ln -sf /sbin/rc /tmp/udhcpc
: >/tmp/resolv.conf

lease=(interface=eth0 ip=192.0.2.10 subnet=255.255.255.0 router=192.0.2.1 "dns=192.0.2.53 192.0.2.54"
  domain=example.net lease=600 serverid=192.0.2.2)
env interface=eth0 /tmp/udhcpc deconfig >/dev/null 2>&1 || true

# callgrind follows the process through fork until exec: only the first
# process's own file counts.
measure() {
  local name=$1 event=$2
  rm -f "$out"/callgrind."$name".out*
  env "${lease[@]}" valgrind --tool=callgrind --vgdb=no --callgrind-out-file="$out/callgrind.$name.out.%p" \
    /tmp/udhcpc "$event" >/dev/null 2>"$out/callgrind.$name.log"
  local first
  first=$(sed -n 's/^==\([0-9][0-9]*\)== Callgrind.*/\1/p' "$out/callgrind.$name.log" | head -1)
  local collected
  collected=$(sed -n "s/^==$first== Collected : *\([0-9][0-9]*\).*/\1/p" "$out/callgrind.$name.log" | tail -1)
  [ -n "$collected" ] || { echo "measure_hook.sh: no callgrind total for $name" >&2; cat "$out/callgrind.$name.log" >&2; exit 1; }
  say "instr_$name" "$collected"
}
measure bound bound
[ "$(nvram get wan_ipaddr)" = 192.0.2.10 ] || { echo "measure_hook.sh: bound did not take the lease" >&2; exit 1; }
measure renew renew
