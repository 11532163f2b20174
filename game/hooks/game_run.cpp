/*
 * Fetches `GameRun` from the running kernel's parts, through `kernel()` or a lookup that may find
 * none.
 */
#include "game/hooks/game_run.h"

#include "hle/kernel/kernel.h"

namespace varnel::tq {

GameRun& game_run() { return kernel().parts().get<GameRun>(); }

GameRun* current_game_run() noexcept {
    Kernel* const k = RunningKernel::find();
    return k != nullptr ? &k->parts().get<GameRun>() : nullptr;
}

}  // namespace varnel::tq
