// QUORVEX_INTERPRETER_BUDGET=0 is refused (the budget stays 1024) and
// QUORVEX_INTERPRETER_VERBOSE announces every new entry address.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/base/error.h"
#include "tests/runtime/cpu/interpreter_support.h"

namespace quorvex::interp_test {
namespace {

// The environment of this process, in place before the interpreter first reads its settings.
const bool environment_set = [] {
    setenv("QUORVEX_INTERPRETER_BUDGET", "0", 1);
    setenv("QUORVEX_INTERPRETER_VERBOSE", "1", 1);
    return true;
}();

TEST(InterpreterVerbose, ZeroBudgetSettingKeepsTheDefaultAndEveryNewEntryIsAnnounced) {
    ASSERT_TRUE(environment_set);
    EXPECT_EQ(interpreter_instruction_budget(), 1024u);
    EXPECT_TRUE(interpreter_fallback_enabled());

    GuestMachine machine;
    AllegrexContext& c = machine.cpu();
    machine.place({beq(zero, zero, -1), nop()});  // a loop that never ends by itself
    testing::internal::CaptureStderr();
    const std::uint64_t before = interpreter_stats().instructions;
    ASSERT_EQ(interpret_allegrex(machine.runtime(), c, 0), InterpreterExit::budget_exhausted);
    EXPECT_EQ(interpreter_stats().instructions - before, 1024u);

    c.pc = kCodeBase + 4;
    ASSERT_EQ(interpret_allegrex(machine.runtime(), c, 1), InterpreterExit::budget_exhausted);
    c.pc = kCodeBase;
    ASSERT_EQ(interpret_allegrex(machine.runtime(), c, 2), InterpreterExit::budget_exhausted);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[interpreter] no recompiled function at " + hex32(kCodeBase) +
                  "; interpreting guest code instead\n"
                  "[interpreter] no recompiled function at " +
                  hex32(kCodeBase + 4) + "; interpreting guest code instead\n");
}

}  // namespace
}  // namespace quorvex::interp_test
