// The small operator commands handled by the entry itself.
#pragma once

int version_main(int argc, char** argv);
int uptime_main(int argc, char** argv);
int routerinfo_main(int argc, char** argv);
int ledup_main(int argc, char** argv);
int leddown_main(int argc, char** argv);
int lanup_main(int argc, char** argv);
int landown_main(int argc, char** argv);
int ipv6_conntab_main(int argc, char** argv);
int ipv6_drop_all_pkt_main(int argc, char** argv);

// LED driver command codes (code, then a value) of the three radios and the
// dome LEDs.
enum : unsigned {
  kLedWl0On = 0xC0045706,
  kLedWl0Off = 0xC0045707,
  kLedWl1On = 0xC0045708,
  kLedWl1Off = 0xC0045709,
  kLedWl2On = 0xC0045716,
  kLedWl2Off = 0xC0045717,
  kLedDome0On = 0xC004570C,
  kLedDome0Off = 0xC004570D,
  kLedDome1On = 0xC004570E,
  kLedDome1Off = 0xC004570F,
};
