# tarn_service start, stop and restart with the real platform: the order of
# the sequences in the trace, the daemons asked for (recording stand-ins),
# the USB mount points, the flag of a restart without reboot.
set -e
. "$(dirname "$0")/lib.sh"
export RC_TRACE=/tmp/trace RC_SLEEP_SCALE=0

ip link add eth0 type veth peer name isp0
ip link set isp0 up
ip link add br0 type bridge
ip link set br0 up

# Stand-ins for the daemons and device tools: each records its name and
# arguments. They come first on PATH, so no real daemon starts here.
mkdir -p /tmp/bin
for d in udhcpc dnsmasq httpd dlnad upnpd swresetd dnsRedirectReplyd heartbeat wlanconfigd pot tfmeter mevent ddnsd \
  lld2d telnetenabled check_db check_fw wpsd gpio et hd-idle scheact timesync KC_BONJOUR KC_PRINT radvd dhcp6s; do
  printf '#!/bin/sh\necho "%s $*" >>/tmp/standins\n' "$d" >"/tmp/bin/$d"
  chmod +x "/tmp/bin/$d"
done
export PATH=/tmp/bin:$PATH

for kv in wan_proto=dhcp wan_ifname=eth0 lan_ifname=br0 lan_ipaddr=192.0.2.1 usb_disk_max_part=1 \
  restart_all_processes=0 ipv6_proto=6to4; do nvram set "$kv"; done

# in_order FILE LINE...: "in order" when each LINE occurs in FILE after the
# previous one, else "missing: LINE" for the first that does not.
in_order() {
  local file=$1 at=0 n
  shift
  for line in "$@"; do
    n=$(awk -v from="$at" -v want="$line" 'NR > from && $0 == want { print NR; exit }' "$file")
    [ -n "$n" ] || { echo "missing: $line"; return; }
    at=$n
  done
  echo "in order"
}

: >/tmp/trace
: >/tmp/standins
run tarn_service start
check "start status" 0 "$status"
check_match "start ends with the agent line" $'\\+\\+\\+\\+\\+\\+ run-davude\\.sh \\+\\+\\+\\+\\+\\+$' "$out"
check "start order" "in order" "$(in_order /tmp/trace \
  "run tarn_service start" \
  "shell rmmod ipv6_spi.ko" \
  "shell insmod ipv6_spi.ko" \
  "mount /dev/mtdblock18 /tmp/openvpn jffs2 0 (null)" \
  "shell mkdir /tmp/media/nand" \
  "eval console swresetd" \
  "eval console dnsmasq -h -n -c 0 -N -i br0 -r /tmp/resolv.conf -u root" \
  "eval console check_fw" \
  "call add_routes br0" \
  "shell insmod /lib/modules/2.6.36.4brcmarm+/kernel/drivers/usb/core/usbcore.ko" \
  "mknod /dev/sda 060600 8 0" \
  "mknod /dev/sdz1 060600 65 145" \
  "shell KC_BONJOUR &" \
  "eval console gpio 2 0" \
  "eval bg udhcpc -i eth0 -p /var/run/udhcpc0.pid -s /tmp/udhcpc" \
  "eval console wpsd" \
  "shell /opt/rorovo/run-rorovo.sh")"
check "6to4: no IPv6 WAN start" "0" "$(grep -c '^sleep 5$' /tmp/trace || true)"
check "disk nodes: 26 disks, two each" "52" "$(grep -c '^mknod /dev/sd' /tmp/trace)"
check "mount points" "yes no yes" \
  "$([ -d /tmp/mnt/usb25/part1 ] && echo yes || echo no) $([ -d /tmp/mnt/usb0/part2 ] && echo yes || echo no) $([ -d /tmp/mnt/not_approved19 ] && echo yes || echo no)"
check "the daemons were started" "yes yes yes yes" "$(for d in 'dnsmasq -h' 'wpsd' 'gpio 3 1' 'check_fw'; do
  grep -q "^$d" /tmp/standins && printf 'yes ' || printf 'no '; done | sed 's/ $//')"
check "the DNS relay's resolver file" "yes" "$([ -e /tmp/resolv.conf ] && echo yes || echo no)"

# A restart of all processes without reboot: no USB, the flag back to 0; stop
# only unhooks the NAT engine.
nvram set restart_all_processes=1
: >/tmp/trace
run tarn_service stop
check "stop while restarting all processes" "0|run tarn_service stop|call nfApi_natUnhook (null)|call nfApi_natLanUnhook 0" \
  "$status|$(grep -v -e '^shell et robowr' -e '^call sys_set_timezone' /tmp/trace | paste -sd'|')"
: >/tmp/trace
run tarn_service start
check "start while restarting all processes: status and flag" "0 0" "$status $(nvram get restart_all_processes)"
check "no USB bring-up" "0" "$(grep -c -e 'usbcore' -e '^mknod' /tmp/trace || true)"

: >/tmp/trace
: >/tmp/standins
run tarn_service stop
check "stop status" 0 "$status"
check "stop order" "in order" "$(in_order /tmp/trace "shell killall upnp" "eval console killall -10 udhcpd" \
  "eval console killall dnsmasq" "eval console killall httpd" "eval console rmmod IDP.ko" "shell killall hd-idle" \
  "eval console killall pppd" "eval console rm -rf /tmp/ppp")"
check "stop starts nothing" "0 0" "$(grep -c '^eval console tfmeter' /tmp/trace || true) $(grep -c '^eval bg udhcpc' /tmp/trace || true)"
check "the resolver file is gone" "no" "$([ -e /tmp/resolv.conf ] && echo yes || echo no)"

: >/tmp/trace
run tarn_service restart
check "restart status" 0 "$status"
check "restart order" "in order" "$(in_order /tmp/trace "shell killall upnp" "shell killall hd-idle" \
  "eval console rm -rf /tmp/ppp" "eval console tfmeter readstats" "eval console dnsmasq -h -n -c 0 -N -i br0 -r /tmp/resolv.conf -u root" \
  "call add_routes br0" "eval bg udhcpc -i eth0 -p /var/run/udhcpc0.pid -s /tmp/udhcpc")"
check "restart: no USB, no IPv6 WAN, no agent" "0" "$(grep -c -e usbcore -e wpsd -e rorovo /tmp/trace || true)"

# A partition count beyond what a disk's 16 minor numbers hold.
nvram set restart_all_processes=0
nvram set usb_disk_max_part=99999999999999999999
rm -rf /tmp/mnt
: >/tmp/trace
run tarn_service start
check "at most 16 nodes a disk" "416" "$(grep -c '^mknod /dev/sd' /tmp/trace)"
check "the last node" "mknod /dev/sdz15 060600 65 159" "$(grep '^mknod /dev/sd' /tmp/trace | tail -n1)"
check_match "the cut is reported" "usb_disk_max_part [0-9]+: a disk has at most 15 partitions" "$out"

finish
