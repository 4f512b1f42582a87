// Handlers whose operations are not in this build yet. Each prints one line
// naming itself and ends with status 22; a handler leaves this list when its
// room provides it.
#pragma once

int read_bd_main(int argc, char** argv);
int tarn_init_main(int argc, char** argv);
int restore_bin_main(int argc, char** argv);
