// The service manager.
#pragma once

// ---- The service manager (tarn_service.cc) ----

// tarn_service SUB-COMMAND. The exit status of the sub-command (22 for a
// missing or unknown one).
int tarn_service_main(int argc, char** argv);

// ---- LAN service start and stop sequences (lan_services.cc) ----

// Every LAN-side daemon in the order of the operating mode: access point
// (`enable_ap_mode`), station (`enable_sta_mode`), repeater (`wla_repeater`
// or `wlg_repeater`) or full router. Returns 0.
int start_lan_services();
// Stops what the start sequence started. Returns 0.
int stop_lan_services();
// Tells the NAT engine whether traffic classification owns the fast path:
// feature bit 0x4 clear with `broadstream_iqos_enable` "1", set otherwise.
void tarnnat_set_features();

// ---- Flash partitions and USB storage (storage.cc) ----

// The OpenVPN partition (/dev/mtdblock18) on /tmp/openvpn.
void mount_openvpn_partition();
// The first "brcmnand" partition of /proc/mtd on /tmp/media/nand.
void mount_nand_partition();
// USB modules, printer and disk nodes, mount points, network buffers.
void start_usb();
// The last partition number each USB disk gets nodes for: `usb_disk_max_part`
// read as a decimal number, -1 (none, not even the whole disk) for a negative
// value, at most 15 (a disk owns 16 minor numbers).
int usb_disk_max_part();
