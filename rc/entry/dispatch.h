// The multi-call entry: the program name picks the handler.
#pragma once

using Handler = int (*)(int argc, char** argv);

struct Program {
  const char* keyword;  // found anywhere in the command name
  Handler handler;
};

// The text after the last "/" of argv[0]; argv[0] itself when it has none.
const char* command_name(const char* argv0);
// The first program whose keyword occurs in |name|; null when none does.
const Program* find_program(const char* name);
// Runs the handler chosen by argv[0]; its result is the exit status (22 for
// an unknown name).
int rc_main(int argc, char** argv);
