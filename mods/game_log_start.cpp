// Linked into the program only: the game log starts before main, so that it sees everything the
// program prints.
#include "mods/game_log.h"

namespace {

const bool game_log_started = [] {
    varnel::tq::game_log::start();
    return true;
}();

}  // namespace
