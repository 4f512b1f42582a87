# The nvram command and the store's guarantees across processes.
set -e
. "$(dirname "$0")/lib.sh"

for bad in "" "get" "set novalue" "bogus" "get a b" "show x"; do
  set +e
  # shellcheck disable=SC2086
  nvram $bad >/dev/null 2>/tmp/err
  s=$?
  set -e
  check "usage for 'nvram $bad'" "1 usage: nvram [get name] [set name=value] [unset name] [show] [commit]" "$s $(cat /tmp/err)"
done

check "get of an unset name prints an empty line" "$(printf '\n|')" "$(nvram get nothing; printf '|')"
nvram set wan_proto=dhcp
nvram set 'lan_ipaddr=192.168.1.1'
nvram set 'banner=line one
line=two'
check "get" "dhcp" "$(nvram get wan_proto)"
check "values hold newlines and =" "line one
line=two" "$(nvram get banner)"
nvram unset lan_ipaddr
check "show lists every pair" "wan_proto=dhcp
banner=line one
line=two" "$(nvram show 2>/dev/null | grep -v '^cfe_version=')"

nvram set committed=yes
nvram commit
nvram set uncommitted=lost
rm -f /tmp/nvram.store /tmp/nvram.store.lock   # a reboot: RAM-backed storage is empty again
check "committed values survive a boot" "yes|" "$(nvram get committed)|$(nvram get uncommitted)"

# Several processes setting keys at once lose nothing.
pids=
for p in 1 2 3 4 5 6; do
  ( for k in $(seq 1 25); do nvram set "p${p}_k$k=$p.$k"; done ) &
  pids="$pids $!"
done
for pid in $pids; do wait "$pid"; done
check "concurrent sets all present" 150 "$(nvram show | grep -c '^p[1-6]_k')"
check "a sample value" "4.17" "$(nvram get p4_k17)"

# A writer killed at random moments never leaves an unloadable store.
# Each writer is its own process group, so that the kill reaches the set or
# commit it has in flight.
set -m
errors=0
for round in $(seq 1 20); do
  ( i=0; while :; do i=$((i + 1)); nvram set "loop=$i"; [ $((i % 5)) -eq 0 ] && nvram commit; done ) &
  writer=$!
  sleep "0.0$((RANDOM % 9 + 1))"
  kill -KILL -- "-$writer"
  wait "$writer" 2>/dev/null || true
  if ! nvram get p1_k1 >/tmp/got 2>/tmp/err || [ -s /tmp/err ] || [ "$(cat /tmp/got)" != 1.1 ]; then
    errors=$((errors + 1))
    cat /tmp/err
  fi
done
set +m
check "no round left a store that fails to load" 0 "$errors"
rm -f /tmp/nvram.store
check "the flash copy loads after the kills" "yes" "$(nvram get committed 2>/dev/null)"

finish
