# Checks for the lab's scenarios: each prints one line with its verdict
# (ok, FAIL with what was expected, or SKIP with the reason); finish prints
# the count and the scenario's verdict and sets the exit status.
lab_passed=0
lab_failed=0
lab_skipped=0

say() { printf '%s\n' "$*"; }
step() { printf '\n== %s\n' "$*"; }

# check DESCRIPTION EXPECTED ACTUAL
check() {
  if [ "$2" = "$3" ]; then
    lab_passed=$((lab_passed + 1))
    printf '  ok    %s\n' "$1"
  else
    lab_failed=$((lab_failed + 1))
    printf '  FAIL  %s\n        expected: %q\n        actual:   %q\n' "$1" "$2" "$3"
  fi
}

# check_match DESCRIPTION REGEX ACTUAL
check_match() {
  if [[ $3 =~ $2 ]]; then
    lab_passed=$((lab_passed + 1))
    printf '  ok    %s\n' "$1"
  else
    lab_failed=$((lab_failed + 1))
    printf '  FAIL  %s\n        expected to match: %s\n        actual: %q\n' "$1" "$2" "$3"
  fi
}

# check_true DESCRIPTION COMMAND...: the command succeeds.
check_true() {
  local desc=$1
  shift
  local out
  if out=$("$@" 2>&1); then
    lab_passed=$((lab_passed + 1))
    printf '  ok    %s\n' "$desc"
  else
    lab_failed=$((lab_failed + 1))
    printf '  FAIL  %s\n        %s failed: %s\n' "$desc" "$*" "$(printf '%s' "$out" | head -n 3)"
  fi
}

# skip DESCRIPTION REASON
skip() {
  lab_skipped=$((lab_skipped + 1))
  printf '  SKIP  %s: %s\n' "$1" "$2"
}

# finish NAME: the closing lines; status 0 when nothing failed.
finish() {
  local verdict=PASS
  [ "$lab_failed" -eq 0 ] || verdict=FAIL
  printf '\n%s passed, %s failed, %s skipped\n' "$lab_passed" "$lab_failed" "$lab_skipped"
  printf 'scenario %s: %s\n' "$1" "$verdict"
  [ "$lab_failed" -eq 0 ]
}
