// Stands in for the quest, hit-routine and lobby overlays: a library that leaves the game-layer
// hooks it calls undefined, so that loading it resolves them from the program, as a real overlay
// does.
#include <cstdint>

#include "game/hooks/camera_aim.h"
#include "game/hooks/cheats.h"
#include "game/hooks/damage_events.h"
#include "game/hooks/monster_hp.h"
#include "game/hooks/shared_progression.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"

extern "C" int standin_call_imports(quorvex::AllegrexContext* context,
                                    const quorvex::AotFastView* view) {
    varnel::tq::cheat_hook(0x09AC7AD4, *context, *view, 0, 0);
    varnel::tq::damage_events::capture(*context, *view);
    varnel::tq::monster_hp::capture(*context, *view);
    varnel::tq::damage_events::begin_hit(*context, *view);
    varnel::tq::damage_events::commit_hit(*context, *view);
    varnel::tq::camera_aim::bow(*context, *view);
    varnel::tq::camera_aim::bowgun(*context, *view);
    const bool eligible = varnel::tq::solo_guildhall_scaling::eligible(*context, *view);
    const std::uint32_t scaled = varnel::tq::solo_guildhall_scaling::scaled_hp(100);
    const bool allowed = varnel::tq::equipment_transaction_allowed(*view);
    return (eligible ? 0 : 1) + (allowed ? 2 : 0) + (scaled == 65 ? 4 : 0);
}
