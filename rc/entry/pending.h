// Handlers whose operations are not in this build yet. Each prints one line
// naming itself and ends with status 22; a handler leaves this list when its
// room provides it.
#pragma once

int dhcp6c_up_main(int argc, char** argv);
int dhcp6c_down_main(int argc, char** argv);
int ipv6_up_main(int argc, char** argv);
int ipv6_down_main(int argc, char** argv);
int autoconfig_wan_up_main(int argc, char** argv);
int autoconfig_wan_down_main(int argc, char** argv);
