# The captive-portal commands under their installed names: usage and status,
# the engine calls in the trace and the stand-in log, the engine's result as
# the exit status.
set -e
. "$(dirname "$0")/lib.sh"
export RC_TRACE=/tmp/trace

: >/tmp/trace
run EnableTrafficRedirect 1 8000 0 /fbwifi/forward
check "redirect on: status" 0 "$status"
check "redirect on: the engine call" "call nfApi_fbcp_set_enable 1 8000 0 /fbwifi/forward" "$(grep '^call' /tmp/trace)"
check "redirect on: the stand-in saw it" "nfApi_fbcp_set_enable 1 8000 0 /fbwifi/forward" "$(tail -n1 /var/log/standin.log)"

: >/tmp/trace
run /sbin/EnableTrafficRedirect 1
check "redirect on without port: status 255" 255 "$status"
check "redirect on without port: usage first line" \
  "Usage: EnableTrafficRedirect <enable> [port] [guest wireless only] [url_ext]" "$(head -n1 <<<"$out")"
check "redirect on without port: four usage lines, no call" "4 0" "$(wc -l <<<"$out") $(grep -c '^call' /tmp/trace || true)"

: >/tmp/trace
run EditAuthorizedList add aabbccddeeff
check "authorise: status and call" "0 call nfApi_fbcp_add_mac AA:BB:CC:DD:EE:FF" "$status $(grep '^call' /tmp/trace)"
run EditAuthorizedList add 'aabbccddee;f'
check "authorise a bad MAC: status 255" 255 "$status"
check "authorise a bad MAC: usage" "Usage: EditAuthorizedList <operation> <mac>" "$(head -n1 <<<"$out")"

: >/tmp/trace
run EditURLWhiteList add http://www.portal.example/ prefix
check "whitelist add: status and call" "0 call nfApi_fbcp_add_whitelist www.portal.example/ 0" "$status $(grep '^call' /tmp/trace)"
run EditURLWhiteList add "$(printf 'x%.0s' $(seq 1024))" full
check "whitelist too long: status 251 and message" "251 whitelist too long!" "$status $out"
run EditURLWhiteList add $'www.portal.example/\nfull' full
check "whitelist with a newline: refused" "255 invalid url!" "$status $out"

# The engine's result is the exit status.
nvram set sim_nfApi_fbcp_clear_whitelist=3
run EditURLWhiteList clear
check "the engine's result is the status" 3 "$status"

finish
