# The boot steps under their program names: read_bd with a board-data file,
# tarn_init, restore_bin; damaged board data.
set -e
. "$(dirname "$0")/lib.sh"
export RC_TRACE=/tmp/trace
export RC_BOARD_DATA=/tmp/board_data
nset() { for kv; do nvram set "$kv"; done; }

# ---- read_bd after a factory reset, with the lab's sample board ----
cp "$RC_SOURCE_DIR/lab/board-data.sample" "$RC_BOARD_DATA"
nset load_defaults=1 enable_sta_mode=0 wan_hwaddr_sel=0 wlg_mode=HT80 wlh_mode=HT80 wl0_radio=1 wl1_radio=1 \
  wl2_radio=0 dome_led_status=ON
: >/tmp/trace
run read_bd
check "read_bd status" 0 "$status"
check "read_bd output" "Reading board data...|WSC UUID: $(nvram get wps_uuid)|### main:1520 Set Normal Power!" \
  "$(paste -sd'|' <<<"$out")"
check "MACs" "02:00:5E:10:00:01 02:00:5E:10:00:00 02:00:5E:0F:FF:FF 02:00:5E:10:00:02" \
  "$(nvram get lan_hwaddr) $(nvram get 1:macaddr) $(nvram get 2:macaddr) $(nvram get wan_hwaddr)"
check "board keys" "HX330_B07X204K11 12345670 WW English 2 0" \
  "$(nvram get board_id) $(nvram get wps_device_pin) $(nvram get sku_name) $(nvram get sku_lang) $(nvram get wla_region) $(nvram get time_zone)"
check_match "WPS UUID" '^0x[0-9a-f]{12}[89ab][0-9a-f]{3}3[0-9a-f]{15}$' "$(nvram get wps_uuid)"
check "live credentials" "KESTREL KESTREL-5G-1 KESTREL-5G-2 44 153" \
  "$(nvram get wla_ssid) $(nvram get wlg_ssid) $(nvram get wlh_ssid) $(nvram get wlg_channel) $(nvram get wlh_channel)"
check "the factory tools, LEDs and power table in order" \
  "eval console pot ntp_record|eval console pot mac_record|call convert_wlan_params|shell gpio 13 0|call send_wps_led_cmd 0xC0045706 1|shell gpio 12 0|call send_wps_led_cmd 0xC0045708 1|shell gpio 16 1|call send_wps_led_cmd 0xC0045717 0|call load_rf_param|call tarnNvramConfig_setPAParam_RU2 0|call send_wps_led_cmd 0xC0045706 0|call send_wps_led_cmd 0xC004570C 3|call send_wps_led_cmd 0xC0045708 0|call send_wps_led_cmd 0xC004570E 3" \
  "$(sed -n '/^eval console pot ntp_record/,$p' /tmp/trace | paste -sd'|')"
check "nothing committed" "" "$(grep -x 'nvram commit' /tmp/trace || true)"

# ---- damaged board data: cut to the buffers or refused, never a new line ----
{
  printf 'lan_mac=00:11:22:33:44:55\nwan_mac=00:11:22:33:44:56\n'
  printf 'board_id=%s\n' "$(printf 'B%.0s' $(seq 80))"
  printf 'pin=1234\r678\n'
  printf 'sku_name=WW\033[2J\n'
  printf 'ssid1=NET\tx\n'
  printf 'ssid2=%s\n' "$(printf 'S%.0s' $(seq 40))"
  printf 'passphrase2=password\n'
} >"$RC_BOARD_DATA"
nvram set wlg_ssid=
run read_bd
check "damaged: read_bd status" 0 "$status"
check "damaged: refusals" \
  'board data: refused PIN "1234\x0d678"|board data: refused SKU name "WW\x1b[2J"|board data: refused ssid of band 1 "NET\tx"' \
  "$(grep 'refused' <<<"$err" | paste -sd'|')"
check "damaged: board id cut to 63 characters" 63 "$(nvram get board_id | tr -d '\n' | wc -c)"
check "damaged: default PIN, empty SKU, empty preset" "73914026||" \
  "$(nvram get wps_device_pin)|$(nvram get sku_name)|$(nvram get wla_preset_ssid)"
check "damaged: band 2 SSID within 32 characters" "SSSSSSSSSSSSSSSSSSSSSSSSSSSSSS-1" "$(nvram get wlg_ssid)"
check "damaged: no control character in the store" 0 "$(nvram show 2>/dev/null | grep -c $'[\x01-\x09\x0b-\x1f\x7f]' || true)"
check "damaged: every line of the store is one entry" 0 "$(nvram show 2>/dev/null | grep -vcE '^[A-Za-z0-9_:]+=' || true)"

# ---- tarn_init: first start ----
cp "$RC_SOURCE_DIR/lab/board-data.sample" "$RC_BOARD_DATA"
nset load_defaults=0 restart_all_processes=0 time_zone=-8 wan_proto=dhcp ParentalControl=1 \
  'ParentalCtrl_MAC_ID_tbl=00:11:22:33:44:55 1' log_filter=
: >/tmp/trace
run tarn_init
check "tarn_init status" 0 "$status"
check "the system clock of the host is out of reach" "settimeofday: Operation not permitted" \
  "$(grep settimeofday <<<"$err")"
check "the clock and zone asked for" "settimeofday 1420099200 0 zone 480 0" "$(grep '^settimeofday' /tmp/trace)"
check "device nodes and modules on a first start" \
  "shell /bin/mknod -m 755 /dev/tarn_nat_cli c 100 0|shell /sbin/insmod /lib/modules/2.6.36.4brcmarm+/kernel/lib/tarn_nat.ko|shell /bin/mknod -m 755 /dev/spiv6 c 101 0|shell /sbin/insmod /lib/modules/2.6.36.4brcmarm+/kernel/lib/opendns.ko|shell /sbin/insmod /lib/modules/2.6.36.4brcmarm+/kernel/drivers/ufsd/jnl.ko|shell /sbin/insmod /lib/modules/2.6.36.4brcmarm+/kernel/drivers/ufsd/ufsd.ko" \
  "$(grep -E '^shell /(bin/mknod|sbin/insmod)' /tmp/trace | paste -sd'|')"
check "no device node was made" "" "$(ls /dev/tarn_nat_cli /dev/spiv6 2>/dev/null || true)"
check "the board data imported again" 1 "$(grep -c '^call bd_read_eth_mac' /tmp/trace)"
check "status keys and log filter" "0.0.0.0 0 0 65535" \
  "$(nvram get wan_ipaddr) $(nvram get first_wan_status) $(nvram get second_wan_status) $(nvram get log_filter)"
check "parental-control files" "1|00:11:22:33:44:55 1|" \
  "$(cat /tmp/opendns.flag)|$(cat /tmp/opendns.tbl)|$(cat /tmp/opendns_auth.tbl)"
check "forwarding on in the sandbox's own network" 1 "$(cat /proc/sys/net/ipv4/ip_forward)"

# ---- tarn_init: a restart without reboot ----
nvram set restart_all_processes=1
: >/tmp/trace
run tarn_init
check "restart: the zone only" "settimeofday zone 480 0" "$(grep '^settimeofday' /tmp/trace)"
check "restart: only the file-system modules" 2 "$(grep -cE '^shell /(bin/mknod|sbin/insmod)' /tmp/trace)"

# ---- restore_bin: the production-line settings survive a reboot ----
nvram set http_passwd=kept
: >/tmp/trace
run restore_bin
check "restore_bin status and output" "0|" "$status|$out"
check "committed once, last" "nvram commit" "$(tail -n1 /tmp/trace)"
rm -f /tmp/nvram.store /tmp/nvram.store.lock   # a reboot: RAM-backed storage is empty again
check "after a reboot" "static 111.111.111.111 255.255.255.0 111.111.111.1 111.111.111.1 10u KESTREL-5G-2 kept" \
  "$(nvram get wan_proto) $(nvram get wan_ipaddr) $(nvram get wan_netmask) $(nvram get wan_gateway) $(nvram get wan_dns1) $(nvram get wl0_chanspec) $(nvram get wlh_ssid) $(nvram get http_passwd)"

finish
