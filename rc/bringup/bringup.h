// Boot-time bring-up: board data, early initialisation, test defaults.
#pragma once

// The switch register set-up run before every service-manager sub-command:
// VLAN, IGMP proxying and QoS port settings of the switch. Returns 0.
int setup_switch_registers();
