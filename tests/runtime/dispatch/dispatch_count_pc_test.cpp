// Counted pcs (QUORVEX_COUNT_PC=0x08810000,junk,0x10,1,2,3,4,5,6,7 for this executable): the
// list keeps the first eight numbers, skips what is no number, and counts top-level dispatches
// and nested calls alike, which it routes through the runtime.

#include <gtest/gtest.h>

#include "runtime/thread_identity.h"
#include "tests/runtime/dispatch/dispatch_support.h"

namespace quorvex::dispatch_test {
namespace {

TEST(CountPc, TopLevelAndNestedCallsAreCountedInListOrder) {
    Runtime runtime(0x2000000);
    EXPECT_TRUE(runtime.stats_enabled);
    register_sum_unit<CallForm::direct, 3>(runtime);
    ASSERT_EQ(unit_address(3), 0x08810000u);
    prepare_call(runtime, 5);
    runtime.run(unit_address(3), 1000);
    EXPECT_EQ(runtime.stop_reason(), kExitReason);
    EXPECT_EQ(runtime.cpu().gpr[v0], 15u);
    EXPECT_TRUE(runtime.corpus_process().force_runtime_chaining);
    EXPECT_EQ(runtime.chained_calls, 5u);  // still chained, now through the host table

    ::testing::internal::CaptureStderr();
    report_counted_pcs(runtime);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[count-pc] pc=0x08810000 hits=6\n"
              "[count-pc] pc=0x00000010 hits=0\n"
              "[count-pc] pc=0x00000001 hits=0\n"
              "[count-pc] pc=0x00000002 hits=0\n"
              "[count-pc] pc=0x00000003 hits=0\n"
              "[count-pc] pc=0x00000004 hits=0\n"
              "[count-pc] pc=0x00000005 hits=0\n"
              "[count-pc] pc=0x00000006 hits=0\n");
}

}  // namespace
}  // namespace quorvex::dispatch_test
