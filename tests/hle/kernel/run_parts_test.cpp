// The per-run parts of the services: made once per store on first use, destroyed newest first,
// handed to typed HLE functions by the binder, and gone when the next guest system starts.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/system/guest_system.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/run_parts.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

// The destructors below append to this list, which outlives any single store, so a test has to
// clear it before it checks an order.
std::vector<std::string> g_destroyed;

struct Counter : RunPart {
    std::uint32_t calls = 0;
};
struct First : RunPart {
    ~First() override { g_destroyed.push_back("first"); }
};
struct Second : RunPart {
    ~Second() override { g_destroyed.push_back("second"); }
};

// Returns the running total, not the step. Through the binder, step comes from the guest's a0, the
// total goes to v0, and counter is the run's own part.
std::uint32_t count_call(Counter& counter, std::uint32_t step) { return counter.calls += step; }

// Only get() makes a part. find() returns null until then, and the same object as get()
// afterwards.
TEST(RunParts, EachPartIsMadeOncePerStoreAndStoresAreApart) {
    RunParts one;
    RunParts two;
    EXPECT_EQ(one.find<Counter>(), nullptr);
    one.get<Counter>().calls = 7;
    EXPECT_EQ(&one.get<Counter>(), one.find<Counter>());
    EXPECT_EQ(one.get<Counter>().calls, 7u);
    EXPECT_EQ(two.find<Counter>(), nullptr);
    EXPECT_EQ(two.get<Counter>().calls, 0u);
}

// The parts are made in opposite orders in the two rounds, so the result must follow the order of
// creation and not the type. The first round ends by clear(), the second by the store's
// destructor.
TEST(RunParts, PartsAreDestroyedNewestFirstAndCanBeMadeAgain) {
    g_destroyed.clear();
    {
        RunParts parts;
        parts.get<Second>();
        parts.get<First>();
        parts.clear();
        EXPECT_EQ(g_destroyed, (std::vector<std::string>{"first", "second"}));
        EXPECT_EQ(parts.find<First>(), nullptr);
        g_destroyed.clear();
        parts.get<First>();
        parts.get<Second>();
    }
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"second", "first"}));
}

// Steps 2 and 3 add up to 5 in both runs. If the part outlived its guest system, the second run
// would end at 10.
TEST(RunParts, TheBinderHandsTheRunsPartAndTheNextRunStartsAfresh) {
    for (int run = 0; run < 2; ++run) {
        GuestSystem system{32u << 20};
        quorvex::AllegrexContext& context = system.runtime().cpu();
        const quorvex::HleFunction call = bind_hle<&count_call>();
        for (std::uint32_t step : {2u, 3u}) {
            context.gpr[quorvex::AllegrexContext::kA0] = step;
            call(system.runtime(), context);
        }
        EXPECT_EQ(context.gpr[quorvex::AllegrexContext::kV0], 5u) << "run " << run;
        EXPECT_EQ(system.kernel().parts().get<Counter>().calls, 5u) << "run " << run;
    }
}

}  // namespace
}  // namespace varnel
