# A lab kept up after its scenario (lab/run --keep), on the host's side:
# /var/lib/rc-lab (outside the /run that the lab covers) holds the lab's first process (pid, the host's pid of the
# unshare that made its namespaces), the scenario's name, the report folder
# and the pipe (release) on which lab/down tells the scenario to end. One
# lab at a time.
lab_hold_dir=/var/lib/rc-lab

# lab_kept_running: a kept lab is up.
lab_kept_running() {
  local pid
  pid=$(cat "$lab_hold_dir/pid" 2>/dev/null) || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

# lab_hold_prepare SCENARIO REPORT_DIR: a fresh hold directory.
lab_hold_prepare() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "lab: --keep runs as root" >&2
    return 1
  fi
  rm -rf "$lab_hold_dir"
  mkdir -p "$lab_hold_dir"
  mkfifo "$lab_hold_dir/release"
  echo "$1" >"$lab_hold_dir/scenario"
  echo "$2" >"$lab_hold_dir/report"
  echo "$PWD" >"$lab_hold_dir/top"
}

# lab_scenario_status LOG STATUS: 0 or 1 from the scenario's verdict line in
# LOG, else STATUS.
lab_scenario_status() {
  case $(grep -E '^scenario [^ ]+: ' "$1" | tail -n1) in
    *": PASS") echo 0 ;;
    *": FAIL") echo 1 ;;
    *) echo "$2" ;;
  esac
}
