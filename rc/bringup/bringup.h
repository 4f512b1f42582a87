// Boot-time bring-up: board data, early initialisation, test defaults.
#pragma once

// The switch register set-up run before every service-manager sub-command:
// VLAN, IGMP proxying and QoS port settings of the switch. Returns 0.
int setup_switch_registers();

// The board data import: MAC addresses, board id, WPS PIN and UUID, the SKU
// record, the per-radio MACs and the preset wireless credentials into the
// store; after a factory reset (load_defaults "1") also the region, time
// zone, 5 GHz channels and live credentials. Nothing is committed. Returns 0.
int import_board_data();

// read_bd: the board data import, the factory record tools, the radio LEDs
// and the RF power table. Status 0.
int read_bd_main(int argc, char** argv);
// tarn_init: early initialisation after read_bd and before the service
// manager's start. Status 0.
int tarn_init_main(int argc, char** argv);
// restore_bin: the production-line configuration, committed to flash.
// Status 0.
int restore_bin_main(int argc, char** argv);
