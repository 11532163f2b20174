// SkyreachNative: the main program.

#include "app/run_sequence.h"

int main(int argc, char** argv) { return varnel::run_program(argc, argv); }
