// The synchronisation, pool and pipe services through their bound imports, for what the guest
// program cannot show: callers with no thread to block, counts at the edge of 32 bits, the
// optional receive import, and a time-out measured on the virtual clock.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/threadman.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {
namespace {

using quorvex::AllegrexContext;

constexpr std::uint32_t kCannotWait = 0x800201A7;

class SyncServicesTest : public ImportTest {
protected:
    // Registers the module over the NID table, less the rows named in `without`.
    void install(std::initializer_list<std::string_view> without = {}) {
        bind_imports(without);
        register_threadman(*registrar);
        write_cstring(runtime.memory(), kPoolName, "pool", 8);
    }

    std::uint32_t call(std::string_view name, std::initializer_list<std::uint32_t> arguments) {
        return ImportTest::call("ThreadManForUser", name, arguments);
    }

    std::uint32_t word(std::uint32_t address) { return runtime.memory().load32(address); }

    static constexpr std::uint32_t kPipeName = kData + 0x300;  // a pipe must have a name
    static constexpr std::uint32_t kPoolName = kData + 0x340;  // and so must a pool
};

// With no guest thread to put to sleep, a wait is refused, and it must not leave a ticket, a
// request or a waiter behind that would hold up every later caller.
TEST_F(SyncServicesTest, ACallerThatCannotWaitLeavesNothingQueued) {
    install();
    const std::uint32_t fpl = call("sceKernelCreateFpl", {kPoolName, 2, 0, 16, 1, 0});
    ASSERT_LT(fpl, 0x80000000u);
    EXPECT_EQ(call("sceKernelAllocateFpl", {fpl, kData, 0}), 0u);
    EXPECT_EQ(call("sceKernelAllocateFpl", {fpl, kData + 4, 0}), kCannotWait);
    EXPECT_EQ(call("sceKernelFreeFpl", {fpl, word(kData)}), 0u);
    EXPECT_EQ(call("sceKernelTryAllocateFpl", {fpl, kData + 4}), 0u);

    write_cstring(runtime.memory(), kPipeName, "pipe", 8);
    const std::uint32_t pipe = call("sceKernelCreateMsgPipe", {kPipeName, 2, 0, 16, 0});
    EXPECT_EQ(call("sceKernelReceiveMsgPipe", {pipe, kData, 4, 0, 0, 0}), kCannotWait);
    EXPECT_EQ(call("sceKernelTrySendMsgPipe", {pipe, kData, 8, 0, 0}), 0u);
    EXPECT_EQ(call("sceKernelSendMsgPipe", {pipe, kData, 16, 0, 0, 0}), kCannotWait);
    runtime.memory().store32(kData + 0x100, 56);
    EXPECT_EQ(call("sceKernelReferMsgPipeStatus", {pipe, kData + 0x100}), 0u);
    EXPECT_EQ(word(kData + 0x100 + 44), 8u);  // free bytes
    EXPECT_EQ(word(kData + 0x100 + 48), 0u);  // senders
    EXPECT_EQ(word(kData + 0x100 + 52), 0u);  // receivers

    const std::uint32_t sema = call("sceKernelCreateSema", {0, 0, 0, 1, 0});
    EXPECT_EQ(call("sceKernelWaitSema", {sema, 1, 0}), kCannotWait);
    EXPECT_EQ(call("sceKernelSignalSema", {sema, 1}), 0u);
    EXPECT_EQ(call("sceKernelPollSema", {sema, 1}), 0u);  // no stale waiter holds it back
}

TEST_F(SyncServicesTest, SignalsThatWouldWrapTheCountAreRefused) {
    install();
    boot();
    const std::uint32_t sema = call("sceKernelCreateSema", {0, 0, 1, 3, 0});
    EXPECT_EQ(call("sceKernelSignalSema", {sema, 0x7FFFFFFF}), 0x800201AEu);
    EXPECT_EQ(call("sceKernelPollSema", {sema, 2}), 0x800201ADu);
    EXPECT_EQ(call("sceKernelPollSema", {sema, 1}), 0u);  // the count stayed 1
}

TEST_F(SyncServicesTest, ReceiveMbxIsOptionalAndItsCallbackFormStillWorks) {
    install({"sceKernelReceiveMbx"});
    boot();
    EXPECT_FALSE(
        registrar->bound("ThreadManForUser", nid_of("ThreadManForUser", "sceKernelReceiveMbx")));
    EXPECT_TRUE(
        registrar->bound("ThreadManForUser", nid_of("ThreadManForUser", "sceKernelReceiveMbxCB")));
    const std::uint32_t box = call("sceKernelCreateMbx", {0, 0, 0});
    EXPECT_EQ(call("sceKernelSendMbx", {box, 0x08A01230}), 0u);
    EXPECT_EQ(call("sceKernelReceiveMbxCB", {box, kData, 0}), 0u);
    EXPECT_EQ(word(kData), 0x08A01230u);
}

// A send that waits for all of its bytes puts none of them in a buffer they do not fit.
TEST_F(SyncServicesTest, TimedOutSendEndsOnTheVirtualClockWithWhatItMoved) {
    install();
    boot();
    write_cstring(runtime.memory(), kPipeName, "pipe", 8);
    const std::uint32_t pipe = call("sceKernelCreateMsgPipe", {kPipeName, 2, 0, 16, 0});
    EXPECT_EQ(call("sceKernelTrySendMsgPipe", {pipe, kData, 8, 0, 0}), 0u);
    runtime.memory().store32(kData + 0x40, 99);
    runtime.memory().store32(kData + 0x44, 1000);
    const std::uint64_t t0 = kernel.now_us();
    // Nothing else can run: the idle loop moves the clock to the deadline and the wait ends.
    EXPECT_EQ(call("sceKernelSendMsgPipe", {pipe, kData, 16, 0, kData + 0x40, kData + 0x44}),
              0x800201A8u);
    EXPECT_EQ(kernel.now_us() - t0, 1000u);
    EXPECT_EQ(word(kData + 0x40), 0u);
    EXPECT_EQ(word(kData + 0x44), 0u);
    // Only the bytes sent before are in the pipe.
    EXPECT_EQ(call("sceKernelTryReceiveMsgPipe", {pipe, kData + 0x80, 16, 1, kData + 0x40}), 0u);
    EXPECT_EQ(word(kData + 0x40), 8u);
}

// A pool allocation that times out takes its request back: no waiter is left counted or in line.
TEST_F(SyncServicesTest, TimedOutPoolAllocationsLeaveNoWaiter) {
    install();
    boot();
    constexpr std::uint32_t kTimedOut = 0x800201A8, kTimeout = kData + 0x44;
    constexpr std::uint32_t kStatus = kData + 0x100;

    // 0xE0 bytes to use: 0xB8 taken, 0x30 wanted.
    const std::uint32_t vpl = call("sceKernelCreateVpl", {kPoolName, 2, 0, 0x100, 0});
    ASSERT_LT(vpl, 0x80000000u);
    ASSERT_EQ(call("sceKernelTryAllocateVpl", {vpl, 0xB0, kData}), 0u);
    runtime.memory().store32(kTimeout, 1000);
    EXPECT_EQ(call("sceKernelAllocateVpl", {vpl, 40, kData + 4, kTimeout}), kTimedOut);
    EXPECT_EQ(word(kTimeout), 0u);
    runtime.memory().store32(kStatus, 52);
    EXPECT_EQ(call("sceKernelReferVplStatus", {vpl, kStatus}), 0u);
    EXPECT_EQ(word(kStatus + 48), 0u);  // waiting threads

    const std::uint32_t fpl = call("sceKernelCreateFpl", {kPoolName, 2, 0, 16, 1, 0});
    ASSERT_LT(fpl, 0x80000000u);
    ASSERT_EQ(call("sceKernelAllocateFpl", {fpl, kData, 0}), 0u);
    runtime.memory().store32(kTimeout, 1000);
    EXPECT_EQ(call("sceKernelAllocateFpl", {fpl, kData + 4, kTimeout}), kTimedOut);
    EXPECT_EQ(word(kTimeout), 0u);
    runtime.memory().store32(kStatus, 56);
    EXPECT_EQ(call("sceKernelReferFplStatus", {fpl, kStatus}), 0u);
    EXPECT_EQ(word(kStatus + 52), 0u);  // waiting threads
    // No ticket left in line: a freed block goes to the next caller at once.
    EXPECT_EQ(call("sceKernelFreeFpl", {fpl, word(kData)}), 0u);
    EXPECT_EQ(call("sceKernelTryAllocateFpl", {fpl, kData + 4}), 0u);
}

}  // namespace
}  // namespace varnel::testing
