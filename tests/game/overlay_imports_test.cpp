// The hooks that overlays import resolve from a program linked like the main program: a
// stand-in overlay library is loaded and calls each of them once.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "game/hooks/camera_aim.h"
#include "game/hooks/cheats.h"
#include "game/hooks/damage_events.h"
#include "game/hooks/monster_hp.h"
#include "game/hooks/shared_progression.h"
#include "tests/support/guest_fixture.h"

// The program keeps the hooks, as the main program does through the game layer.
extern const void* const kept_hooks[];
const void* const kept_hooks[] = {
    reinterpret_cast<const void*>(&varnel::tq::cheat_hook),
    reinterpret_cast<const void*>(&varnel::tq::camera_aim::bow),
    reinterpret_cast<const void*>(&varnel::tq::camera_aim::bowgun),
    reinterpret_cast<const void*>(&varnel::tq::solo_guildhall_scaling::eligible),
    reinterpret_cast<const void*>(&varnel::tq::solo_guildhall_scaling::scaled_hp),
    reinterpret_cast<const void*>(&varnel::tq::equipment_transaction_allowed),
    reinterpret_cast<const void*>(&varnel::tq::damage_events::capture),
    reinterpret_cast<const void*>(&varnel::tq::damage_events::begin_hit),
    reinterpret_cast<const void*>(&varnel::tq::damage_events::commit_hit),
    reinterpret_cast<const void*>(&varnel::tq::monster_hp::capture),
};

namespace {

TEST(OverlayImports, StandInResolvesAndCallsEachHook) {
    for (int i = 0; i < 10; ++i) ASSERT_NE(kept_hooks[i], nullptr);
    void* library = dlopen(STANDIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Call = int (*)(quorvex::AllegrexContext*, const quorvex::AotFastView*);
    const auto call = reinterpret_cast<Call>(dlsym(library, "standin_call_imports"));
    ASSERT_NE(call, nullptr);
    skrq_test::GuestFixture g;
    const quorvex::AotFastView view = g.view();
    // Nothing is switched on: not eligible, transactions allowed, and the formula answers.
    EXPECT_EQ(call(&g.context, &view), 1 + 2 + 4);
    dlclose(library);
}

}  // namespace
