# Helpers for the black-box tests: each test script runs inside the sandbox
# (tests/CMakeLists.txt starts it there) with the installed names under /sbin.
set -u
failures=0
checks=0

# check DESCRIPTION EXPECTED ACTUAL
check() {
  checks=$((checks + 1))
  if [ "$2" != "$3" ]; then
    failures=$((failures + 1))
    printf 'FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
  else
    printf 'ok: %s\n' "$1"
  fi
}

# check_match DESCRIPTION REGEX ACTUAL
check_match() {
  checks=$((checks + 1))
  if [[ $3 =~ $2 ]]; then
    printf 'ok: %s\n' "$1"
  else
    failures=$((failures + 1))
    printf 'FAIL: %s\n  expected to match: %s\n  actual: %q\n' "$1" "$2" "$3"
  fi
}

# run NAME ARG...: runs /sbin/rc with argv[0] NAME; sets $out, $err, $status.
run() {
  local name=$1
  shift
  local errf
  errf=$(mktemp)
  set +e
  out=$(exec -a "$name" /sbin/rc "$@" 2>"$errf")
  status=$?
  set -e
  err=$(cat "$errf")
  rm -f "$errf"
}

finish() {
  echo "$checks checks, $failures failed"
  [ "$failures" -eq 0 ]
}
