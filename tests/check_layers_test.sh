#!/usr/bin/env bash
# tools/check-layers on copies of the program's sources, each with one
# include planted where the floors forbid it (or allow it): the check must
# fail on every forbidden one, name the file, the line and both rooms, and
# pass the allowed ones.
set -u
top=$(cd "$(dirname "$0")/.." && pwd)
. "$top/tests/blackbox/lib.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# file to plant in | included file | expected status | expected text
cases=(
  "rc/nat/nat.cc|rc/manager/manager.h|1|rc/nat/nat.cc:[0-9]+: includes rc/manager/manager.h: rc/nat \(floor 3\) may not use rc/manager \(floor 8, above\)"
  "rc/nat/nat.cc|rc/lan/lan.h|1|rc/nat and rc/lan share floor 3"
  "platform/helpers.cc|rc/common/text.h|1|platform \(floor 1\) may not use rc/common \(floor 2, above\)"
  "rc/wan/wan.h|rc/hooks/hooks.h|1|rc/wan/wan.h:[0-9]+: includes rc/hooks/hooks.h"
  "rc/newroom/thing.cc|rc/common/text.h|1|the folder rc/newroom is not in"
  "rc/hooks/udhcpc.cc|rc/nat/nat.h|0|all pointing down"
  "rc/entry/main.cc|rc/entry/dispatch.h|0|all pointing down"
)
for c in "${cases[@]}"; do
  IFS='|' read -r file target want pattern <<<"$c"
  rm -rf "$work/tree"
  mkdir -p "$work/tree/tools"
  cp -r "$top/platform" "$top/rc" "$work/tree/"
  cp "$top/tools/layers" "$work/tree/tools/"
  mkdir -p "$work/tree/$(dirname "$file")"
  printf '#include "%s"\n' "$target" >>"$work/tree/$file"
  out=$("$top/tools/check-layers" "$work/tree" 2>&1)
  status=$?
  check "$file including $target: status" "$want" "$status"
  check_match "$file including $target: message" "$pattern" "$out"
done

# The table itself is read from -t.
rm -rf "$work/tree"
mkdir -p "$work/tree/rc/a" "$work/tree/rc/b"
printf '#include "rc/b/b.h"\n' >"$work/tree/rc/a/a.cc"
: >"$work/tree/rc/b/b.h"
printf '1 rc/b\n2 rc/a\n' >"$work/down"
printf '1 rc/a\n2 rc/b\n' >"$work/up"
"$top/tools/check-layers" -t "$work/down" "$work/tree" >/dev/null 2>&1
check "a table that puts the included room lower passes" 0 $?
"$top/tools/check-layers" -t "$work/up" "$work/tree" >/dev/null 2>&1
check "a table that puts it higher fails" 1 $?
finish
