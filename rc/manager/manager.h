// The service manager.
#pragma once

// ---- The service manager (tarn_service.cc) ----

// tarn_service SUB-COMMAND. The exit status of the sub-command (22 for a
// missing or unknown one).
int tarn_service_main(int argc, char** argv);
