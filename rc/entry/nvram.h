// The store command, run when the program's name is exactly "nvram".
#pragma once

// get, set, unset, show and commit of the store; 0, or 1 with a diagnostic
// (the usage line for bad usage).
int nvram_main(int argc, char** argv);
