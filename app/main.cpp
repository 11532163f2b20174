// SkyreachNative: the main program.

#include "app/run_sequence.h"
#include "mods/game_layer.h"

int main(int argc, char** argv) {
    // Before anything asks the game profile for its slots or starts a thread.
    varnel::tq::install_game_layer();
    return varnel::run_program(argc, argv);
}
