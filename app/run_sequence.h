#pragma once
// The main program's run: command line, game folder, executable identity, guest runtime, the
// guest run and the way the process ends. Linked into the program itself, beside the
// translated units it registers.

namespace varnel {

// What main returns: 0 success or help, 1 error, 2 usage error, 3 no code at all and the
// interpreter off, 4 the run stopped with a reason.
int run_program(int argc, char** argv);

}  // namespace varnel
