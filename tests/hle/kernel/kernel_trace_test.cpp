// The kernel's and the synchronisation trace's diagnostic lines, and the busy clock switched
// off. The switches are read once per process or when a guest system starts, so this
// executable runs with TRACE_KERNEL, TRACE_SYNC, TRACE_SYNC_LIMIT=2 and NO_BUSY_CLOCK set.

#include <chrono>
#include <thread>

#include "hle/kernel/hle_helpers.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {
namespace {

TEST_F(KernelTest, TraceKernelLinesForThreadsBlocksAndBlocks) {
    ::testing::internal::CaptureStderr();
    boot();
    const int uid = kernel.create_thread("worker", kEntry, 40, 0x1000, 0, kGp);
    kernel.start_thread(cpu(), uid, 0, 0);
    kernel.block(cpu(), wait_on(WaitKind::sema, 77), 0);
    kernel.exit_current_thread(cpu(), 5, false);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[kernel] alloc module_start stack size=0x00040000 -> 0x09FC0000 uid=257\n"
              "[kernel] alloc stack:worker size=0x00001000 -> 0x09FBF000 uid=259\n"
              "[kernel] create thread uid=258 name=worker entry=0x08804000 prio=0x00000028\n"
              "[kernel] start thread uid=258 name=worker\n"
              "[kernel] block uid=256 name=module_start wait=sema object=77\n"
              "[kernel] exit thread uid=258 name=worker status=5\n");
}

TEST_F(KernelTest, TraceKernelLinesForCallbacks) {
    boot();
    Callback callback;
    callback.name = "cb";
    callback.handler = 0x08805000;
    callback.thread = kernel.current_uid();
    kernel.callbacks().emplace(300, callback);
    ::testing::internal::CaptureStderr();
    kernel.notify_callback(300, 0x1F);
    kernel.notify_callback(301, 1);  // none: nothing, not even a line
    kernel.deliver_callbacks();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[kernel] notify callback 300 cb arg=0x0000001F\n"
              "[kernel] deliver callback 300 cb\n");
}

TEST(SyncTrace, LinesNameTheCurrentThreadAndStopAtTheBudget) {
    EXPECT_TRUE(trace_sync());
    Kernel kernel;  // no thread runs in it
    ::testing::internal::CaptureStderr();
    log_sync(kernel, "one");
    log_sync(kernel, "two");
    log_sync(kernel, "three");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[sync] interrupt one\n[sync] interrupt two\n");
}

TEST_F(KernelTest, NoBusyClockKeepsVirtualTimeStillWhileAThreadComputes) {
    boot();
    kernel.finish(cpu(), 0);
    kernel.charge_busy_time();
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    kernel.finish(cpu(), 0);
    kernel.charge_busy_time();
    EXPECT_EQ(kernel.now_us(), 0u);
}

}  // namespace
}  // namespace varnel::testing
