#!/usr/bin/env bash
# measure_rc.sh: one store case of bench/run. Runs INSIDE tools/sandbox (bench/run
# starts it there), so the store is the sandbox's private $NVRAM_STORE.
#
#   measure_rc.sh OUTDIR KEYS PEAK_RSS_BINARY WARMUP RUNS MEM_RUNS
#
# Fills the store with KEYS pairs (0: a store file with no pairs), then
# measures `version` (rc under that name), `busybox true` and /bin/true:
# instructions (callgrind), peak memory (GNU time %M and peak_rss's VmHWM, the
# largest of MEM_RUNS runs) and wall time (hyperfine); with a filled store
# also one `nvram set` process (instructions), and with 2,000 keys the DHCP
# client's events (measure_hook.sh). Writes OUTDIR/figures (name=value lines),
# OUTDIR/hyperfine.json and the callgrind files.
set -euo pipefail

# Every program measured gets the same small environment, as a hook run on the
# device does: glibc's start-up walks the environment once per tunable, so a
# large shell environment adds thousands of instructions to each static
# program and would make the figures depend on who runs the bench.
if [ "${1:-}" != --clean-env ]; then
  exec env -i PATH="$PATH" NVRAM_STORE="$NVRAM_STORE" NVRAM_FLASH="$NVRAM_FLASH" LC_ALL=C \
    bash "$0" --clean-env "$@"
fi
shift

out=$1 keys=$2 peak_rss=$3 warmup=$4 runs=$5 mem_runs=$6
mkdir -p "$out"
: >"$out/figures"
say() { echo "$1=$2" >>"$out/figures"; }

[ "${NVRAM_STORE:-}" = /tmp/nvram.store ] || { echo "measure_rc.sh: run me inside tools/sandbox" >&2; exit 2; }

# The store. Its first use makes the running copy (and says on stderr that
# there is no flash copy yet); every run measured below finds the file there.
nvram get bench_first_use >/dev/null 2>&1
# The same names and values as bench/nvram_store_perftest.cc: 14-character
# names, 16-character values, 32 bytes an entry.
prefixes=(wl0_ssid wl1_ssid wl0_auth wl1_auth lan_addr wan_mode fw_rules qos_rule)
for ((i = 0; i < keys; i++)); do
  printf -v name '%s_%05d' "${prefixes[i % 8]}" "$i"
  printf -v value 'val-%06d-%05d' 0 "$i"
  nvram set "$name=$value"
done
have=$(nvram show | wc -l)
[ "$have" -eq "$keys" ] || { echo "measure_rc.sh: store holds $have pairs, not $keys" >&2; exit 1; }
say store_keys "$keys"
say store_bytes "$(stat -c %s "$NVRAM_STORE")"

# The three programs, as hyperfine names them and as they are run.
names=(rc busybox true)
commands=("/sbin/version" "/bin/busybox true" "/bin/true")

# One untimed run: rc must work, and its pages be in the cache.
/sbin/version >"$out/version.stdout" 2>"$out/version.stderr" || { echo "measure_rc.sh: version failed" >&2; cat "$out/version.stderr" >&2; exit 1; }
[ ! -s "$out/version.stderr" ] || { echo "measure_rc.sh: version wrote to stderr:" >&2; cat "$out/version.stderr" >&2; exit 1; }

# Instructions: callgrind's "Collected" total of one run.
for n in 0 1 2; do
  read -r -a cmd <<<"${commands[n]}"
  valgrind --tool=callgrind --vgdb=no --callgrind-out-file="$out/callgrind.${names[n]}.out" \
    "${cmd[@]}" >/dev/null 2>"$out/callgrind.${names[n]}.log"
  collected=$(sed -n 's/.*Collected : *\([0-9][0-9]*\).*/\1/p' "$out/callgrind.${names[n]}.log" | tail -1)
  [ -n "$collected" ] || { echo "measure_rc.sh: no callgrind total for ${names[n]}" >&2; cat "$out/callgrind.${names[n]}.log" >&2; exit 1; }
  say "instr_${names[n]}" "$collected"
done

# Peak memory: the largest of mem_runs runs, by GNU time (wait4's ru_maxrss)
# and by peak_rss (VmHWM of the program as it exits).
for n in 0 1 2; do
  read -r -a cmd <<<"${commands[n]}"
  max_time=0 max_hwm=0
  for ((r = 0; r < mem_runs; r++)); do
    if [ -x /usr/bin/time ]; then
      /usr/bin/time -f %M -o "$out/time.txt" "${cmd[@]}" >/dev/null
      kb=$(tail -1 "$out/time.txt")
      ((kb > max_time)) && max_time=$kb
    fi
    "$peak_rss" "${cmd[@]}" >/dev/null 2>"$out/peak_rss.txt"
    kb=$(sed -n 's/.*vm_hwm_kb=\([0-9][0-9]*\).*/\1/p' "$out/peak_rss.txt")
    [ -n "$kb" ] || { echo "measure_rc.sh: peak_rss failed for ${names[n]}" >&2; cat "$out/peak_rss.txt" >&2; exit 1; }
    ((kb > max_hwm)) && max_hwm=$kb
  done
  rm -f "$out/time.txt" "$out/peak_rss.txt"
  [ -x /usr/bin/time ] && say "rss_time_${names[n]}" "$max_time"
  say "rss_hwm_${names[n]}" "$max_hwm"
done

# One `nvram set` process that changes one value: the instructions of the
# whole process, start-up included.
if [ "$keys" -gt 0 ]; then
  valgrind --tool=callgrind --vgdb=no --callgrind-out-file="$out/callgrind.nvram_set.out" \
    nvram set "wl0_ssid_00000=val-999999-00000" >/dev/null 2>"$out/callgrind.nvram_set.log"
  [ "$(nvram get wl0_ssid_00000)" = val-999999-00000 ] || { echo "measure_rc.sh: nvram set did not set" >&2; exit 1; }
  collected=$(sed -n 's/.*Collected : *\([0-9][0-9]*\).*/\1/p' "$out/callgrind.nvram_set.log" | tail -1)
  [ -n "$collected" ] || { echo "measure_rc.sh: no callgrind total for nvram set" >&2; exit 1; }
  say instr_nvram_set "$collected"
fi

# Wall time: hyperfine, without a shell between it and the program.
args=()
for n in 0 1 2; do args+=(-n "${names[n]}" "${commands[n]}"); done
hyperfine -N --style basic --warmup "$warmup" --runs "$runs" \
  --export-json "$out/hyperfine.json" "${args[@]}" >"$out/hyperfine.log" 2>&1 ||
  { echo "measure_rc.sh: hyperfine failed" >&2; cat "$out/hyperfine.log" >&2; exit 1; }

if [ "$keys" -eq 2000 ]; then
  bash "$(dirname "$0")/measure_hook.sh" "$out" || exit 1
fi
