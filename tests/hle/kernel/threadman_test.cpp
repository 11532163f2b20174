// The thread-manager module through its bound imports, as a guest calls them: argument
// registers in, v0 (and v1) and guest memory out.

#include <gtest/gtest.h>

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

// Drives the thread-manager imports one at a time and checks what a guest would see: the answer in
// v0 (and v1), guest memory, and the kernel's own thread, timer and callback records. Each test
// starts with a booted thread named module_start, id 256, as the caller. No guest code runs
// between calls, so a thread switch shows up as a new current thread whose registers are then the
// ones in cpu(), and the tests play the other thread's part themselves. Status records and outputs
// share the memory at kData, so a later refer() overwrites what an earlier one returned.
class ThreadmanTest : public ImportTest {
protected:
    // The thread that boot() makes current is the caller of every import below; without it there
    // would be no thread to suspend, delay or report on.
    ThreadmanTest() {
        boot();
        bind_imports();
        register_threadman(*registrar);
    }

    // Calls the import with the arguments in a0.. and answers v0.
    std::uint32_t call(std::string_view name, std::initializer_list<std::uint32_t> arguments = {},
                       std::string_view module = "ThreadManForUser") {
        // The qualified name is needed because this overload hides the base class's call. The
        // module moves to the end so that it can default.
        return ImportTest::call(module, name, arguments);
    }

    std::uint32_t word(std::uint32_t address) { return runtime.memory().load32(address); }

    // Uses one fixed buffer, so a second name replaces the first. It lies past the 256 bytes that
    // refer() clears.
    std::uint32_t put_name(const std::string& name) {
        write_cstring(memory(), kData + 0x800, name, 64);
        return kData + 0x800;
    }

    // The status record of `uid` with size field `size`.
    std::uint32_t refer(std::int32_t uid, std::uint32_t size = 104) {
        // Clears first, then stores the size, since the size word is the first word of the cleared
        // range. Bytes the import leaves alone therefore read 0, not data from an earlier call.
        memory().zero(kData, 256);
        memory().store32(kData, size);
        EXPECT_EQ(call("sceKernelReferThreadStatus", {static_cast<std::uint32_t>(uid), kData}), 0u);
        return kData;
    }
};

// The status word is a set of bits: running 1, ready 2, waiting 4, suspended 8. A ready thread
// that is suspended shows 2 + 8 = 10.
TEST_F(ThreadmanTest, StatusRecordShowsStatusBitsAndWaitTypes) {
    Thread& suspended = spawn("suspended", 40);
    Thread& sleeper = spawn("sleeper", 40);
    park(sleeper, wait_on(WaitKind::sleep, 0));
    EXPECT_EQ(call("sceKernelSuspendThread", {static_cast<std::uint32_t>(suspended.uid)}), 0u);

    struct Case {
        std::int32_t uid;
        std::uint32_t status;
        std::uint32_t wait_type;
    };
    // Ids 0 and 256 must give the same record, because 0 stands for the calling thread.
    for (const Case c :
         {Case{0, 1, 0}, Case{256, 1, 0}, Case{suspended.uid, 10, 0}, Case{sleeper.uid, 4, 1}}) {
        const std::uint32_t record = refer(c.uid);
        EXPECT_EQ(word(record + 40), c.status) << c.uid;
        EXPECT_EQ(word(record + 68), c.wait_type) << c.uid;
        EXPECT_EQ(word(record), 104u);
    }
    EXPECT_EQ(call("sceKernelReferThreadStatus", {999, kData}), kernel_error::unknown_thread);
}

// The size word is both input and output: it caps how many bytes are written and then reads the
// full record size. The 0xEE fill shows where writing stopped.
TEST_F(ThreadmanTest, StatusRecordSizeLimitsWhatIsWritten) {
    memory().zero(kData, 256);
    for (std::uint32_t i = 4; i < 256; ++i) memory().store8(kData + i, 0xEE);
    memory().store32(kData, 0);
    EXPECT_EQ(call("sceKernelReferThreadStatus", {0, kData}), 0u);
    EXPECT_EQ(memory().load8(kData + 4), 0xEEu);  // size 0 writes nothing

    memory().store32(kData, 200);
    EXPECT_EQ(call("sceKernelReferThreadStatus", {0, kData}), 0u);
    EXPECT_EQ(word(kData), 104u);  // the size word reads the record's own size
    // Byte 103 held 0xEE before the call, so the 0 proves that the last byte of the record was
    // written.
    EXPECT_EQ(memory().load8(kData + 103), 0u);
    EXPECT_EQ(memory().load8(kData + 104), 0xEEu);  // 104 bytes, not 200

    // A smaller size takes that many bytes of the record, and the size word still reads 104.
    for (std::uint32_t i = 4; i < 256; ++i) memory().store8(kData + i, 0xEE);
    memory().store32(kData, 82);
    EXPECT_EQ(call("sceKernelReferThreadStatus", {0, kData}), 0u);
    EXPECT_EQ(word(kData), 104u);
    // The status is stored low byte first from offset 80: A4, 01, 02, 80. A size of 82 lets A4 and
    // 01 through and cuts off the rest, so byte 82 keeps its fill.
    EXPECT_EQ(memory().load8(kData + 81), 0x01u);  // exit status 0x800201A4, its low half
    EXPECT_EQ(memory().load8(kData + 82), 0xEEu);
}

// Two limits apply to a 40-character name: the kernel's thread keeps 32 characters, while the
// 32-byte field in the record keeps 31 and a terminator.
TEST_F(ThreadmanTest, LongNameShowsItsFirst31Characters) {
    const std::string name(40, 'n');
    const std::uint32_t uid =
        call("sceKernelCreateThread", {put_name(name), 0x08804400, 40, 0x1000, 0});
    ASSERT_LT(uid, 0x80000000u);
    EXPECT_EQ(kernel.find_thread(static_cast<std::int32_t>(uid))->name, std::string(32, 'n'));
    const std::uint32_t record = refer(static_cast<std::int32_t>(uid));
    // Reads up to 64 bytes, more than the field holds, so a missing terminator would show up as a
    // longer or different text.
    EXPECT_EQ(read_cstring(memory(), record + 4, 64), std::string(31, 'n'));
    // The name field begins at offset 4, so its last byte is 4 + 31 = 35.
    EXPECT_EQ(memory().load8(record + 35), 0u);
}

TEST_F(ThreadmanTest, ClockConversions) {
    memory().zero(kData, 16);
    // Low word 0 and high word 1 make 2^32 = 4294967296 microseconds, which splits into 4294
    // seconds and 967296 microseconds.
    EXPECT_EQ(call("sceKernelSysClock2USecWide", {0, 1, kData, kData + 4}), 0u);
    EXPECT_EQ(word(kData), 4294u);
    EXPECT_EQ(word(kData + 4), 967296u);
    EXPECT_EQ(call("sceKernelSysClock2USecWide", {5, 0, 0, 0}), 0u);  // no outputs

    // A wide result returns its high half in v1. The 0x77 put there first proves that the call
    // writes the zero, and that 0xFFFFFFFF is widened without its sign.
    cpu().gpr[AllegrexContext::kV1] = 0x77;
    EXPECT_EQ(call("sceKernelUSec2SysClockWide", {0xFFFFFFFF}), 0xFFFFFFFFu);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV1], 0u);

    // This form takes the address of the 64-bit clock, low word first. 2500000 microseconds give 2
    // whole seconds, and the NULL microsecond output is skipped.
    memory().store32(kData + 8, 2500000);
    memory().store32(kData + 12, 0);
    EXPECT_EQ(call("sceKernelSysClock2USec", {kData + 8, kData, 0}), 0u);
    EXPECT_EQ(word(kData), 2u);

    // The system time counts from the console's uptime when the program started.
    constexpr std::uint64_t kUptimeAtStart = 183566489;
    EXPECT_EQ(call("sceKernelGetSystemTimeLow"), kUptimeAtStart);
    // Goes past 32 bits on purpose: the low call must drop the high word, and the wide call must
    // put that 1 in v1.
    kernel.advance_clock(0x100000005ull);
    EXPECT_EQ(call("sceKernelGetSystemTimeLow"), 5u + kUptimeAtStart);
    EXPECT_EQ(call("sceKernelGetSystemTimeWide"), 5u + kUptimeAtStart);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV1], 1u);
}

// With overlapping ranges the order of copying is visible. From 1 2 3 4 5, each byte read has just
// been overwritten with 1, so all five end as 1; a copy that respects overlap would give 1 1 2 3
// 4.
TEST_F(ThreadmanTest, MemcpyCopiesForwardsByteByByte) {
    for (std::uint32_t i = 0; i < 5; ++i)
        memory().store8(kData + i, static_cast<std::uint8_t>(i + 1));
    EXPECT_EQ(call("sceKernelMemcpy", {kData + 1, kData, 4}, "Kernel_Library"), kData + 1);
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(memory().load8(kData + i), 1u) << i;
    // Only the low byte of the fill value counts, so 0x1AB stores 0xAB. The fourth byte keeps its
    // 1 because the length is 3.
    EXPECT_EQ(call("sceKernelMemset", {kData, 0x1AB, 3}, "Kernel_Library"), kData);
    EXPECT_EQ(memory().load8(kData + 2), 0xABu);
    EXPECT_EQ(memory().load8(kData + 3), 1u);
}

TEST_F(ThreadmanTest, DelayOfZeroWaitsOneMicrosecond) {
    // Gives the kernel another thread to run. With none, the idle loop would move the clock to the
    // deadline and the wait would be over before it could be inspected.
    spawn("other", 50);
    // Taken before the call, since the delay makes another thread current.
    const std::int32_t self = kernel.current_uid();
    call("sceKernelDelayThread", {0});
    const Thread& thread = *kernel.find_thread(self);
    ASSERT_EQ(thread.status, ThreadStatus::waiting);
    // The deadline is a point on the virtual clock, which still reads 0 here, so the shortest wait
    // ends at 1.
    EXPECT_EQ(thread.wait.deadline, std::optional<std::uint64_t>(1));
}

TEST_F(ThreadmanTest, WaitThreadEndShowsItsTargetInTheStatusRecord) {
    Thread& worker = spawn("worker", 50);
    const std::int32_t self = kernel.current_uid();
    // A pointer to a time-out of 0 polls and returns at once, whereas a NULL pointer, as used
    // further down, waits without limit.
    memory().store32(kData + 0x200, 0);
    EXPECT_EQ(
        call("sceKernelWaitThreadEnd", {static_cast<std::uint32_t>(worker.uid), kData + 0x200}),
        kernel_error::wait_timeout);  // a time-out of 0 on a live thread
    EXPECT_EQ(call("sceKernelWaitThreadEnd", {static_cast<std::uint32_t>(self), 0}),
              kernel_error::illegal_thread);

    // The answer is not checked here: the caller is now blocked, and its v0 is filled in only when
    // the worker ends.
    call("sceKernelWaitThreadEnd", {static_cast<std::uint32_t>(worker.uid), 0});
    ASSERT_EQ(current_name(), "worker");
    // This call is made as the worker, looking at the blocked caller. Status 4 is waiting, wait
    // type 9 is a wait for a thread's end, and the next word holds the id waited for.
    const std::uint32_t record = refer(self);
    EXPECT_EQ(word(record + 40), 4u);
    EXPECT_EQ(word(record + 68), 9u);
    EXPECT_EQ(word(record + 72), static_cast<std::uint32_t>(worker.uid));
    // Still running as the worker: its exit status of 42 becomes the answer of the caller's wait,
    // and the caller is current again.
    call("sceKernelExitThread", {42});
    EXPECT_EQ(kernel.current_uid(), self);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 42u);
}

TEST_F(ThreadmanTest, WaitThreadEndOnEndedAndDeletedThreads) {
    Thread& ended = spawn("ended", 50);
    // Sets the ended state by hand, so the wait finds a finished thread and answers with its
    // status without blocking.
    ended.status = ThreadStatus::dormant;
    ended.exit_status = 9;
    EXPECT_EQ(call("sceKernelWaitThreadEnd", {static_cast<std::uint32_t>(ended.uid), 0}), 9u);

    Thread& doomed = spawn("doomed", 50);
    // Copied because the Thread that the reference names is gone after the exit-and-delete call.
    const std::int32_t doomed_uid = doomed.uid;
    const std::int32_t self = kernel.current_uid();
    call("sceKernelWaitThreadEnd", {static_cast<std::uint32_t>(doomed_uid), 0});
    ASSERT_EQ(current_name(), "doomed");
    // It ends and is deleted while the caller waits: the wait ends with its exit status.
    call("sceKernelExitDeleteThread", {5});
    EXPECT_EQ(kernel.find_thread(doomed_uid), nullptr);
    EXPECT_EQ(kernel.current_uid(), self);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 5u);
}

TEST_F(ThreadmanTest, ReleaseWaitThreadEndsAnyWaitWithItsCode) {
    Thread& blocked = spawn("blocked", 50);
    // No semaphore with id 999 is created here: the release acts on the thread's wait and does not
    // need the object behind it.
    park(blocked, wait_on(WaitKind::sema, 999));
    EXPECT_EQ(call("sceKernelReleaseWaitThread", {static_cast<std::uint32_t>(blocked.uid)}), 0u);
    EXPECT_EQ(blocked.status, ThreadStatus::ready);
    EXPECT_EQ(v0_of(blocked), 0x800201AAu);
    EXPECT_EQ(call("sceKernelReleaseWaitThread", {999}), kernel_error::unknown_thread);
}

TEST_F(ThreadmanTest, StackFreeSizeOfTheCallerAndOfAnotherThread) {
    // The free size is the low end that still holds the fill, whatever the stack pointer says.
    Thread& other = spawn("other", 50);
    // Stack pointer and first used byte disagree on purpose: 0x300 against 0x700. The expected
    // answer of 0x700 shows that the fill is scanned.
    other.context.gpr[AllegrexContext::kSp] = other.stack_base + 0x300;
    memory().store8(other.stack_base + 0x700, 0);
    const Thread& self = *kernel.current_thread();
    memory().store8(self.stack_base + 0x1234, 0x12);
    cpu().gpr[AllegrexContext::kSp] = self.stack_base + 0x2000;
    EXPECT_EQ(call("sceKernelGetThreadStackFreeSize", {0}), 0x1234u);
    EXPECT_EQ(call("sceKernelGetThreadStackFreeSize", {static_cast<std::uint32_t>(other.uid)}),
              0x700u);
    // This check does go by the stack pointer: 0x2000 bytes lie between it and the stack's base,
    // though the byte written at 0x1234 ends the fill earlier.
    EXPECT_EQ(call("sceKernelCheckThreadStack", {}, "Kernel_Library"), 0x2000u);
    cpu().gpr[AllegrexContext::kSp] = self.stack_base - 4;  // below its stack: 0
    EXPECT_EQ(call("sceKernelCheckThreadStack", {}, "Kernel_Library"), 0u);
    EXPECT_EQ(call("sceKernelGetThreadStackFreeSize", {999}), kernel_error::unknown_thread);
}

TEST_F(ThreadmanTest, WakeupsAreCountedAndSuspendRules) {
    Thread& other = spawn("other", 50);
    const std::uint32_t other_uid = static_cast<std::uint32_t>(other.uid);
    // A wakeup acts on another thread only: the caller's own id is refused.
    EXPECT_EQ(call("sceKernelWakeupThread", {256}), kernel_error::illegal_thread);
    EXPECT_EQ(call("sceKernelWakeupThread", {other_uid}), 0u);  // counted: it does not sleep
    EXPECT_EQ(other.wakeup_count, 1);
    EXPECT_EQ(current_name(), "module_start");
    EXPECT_EQ(call("sceKernelSuspendThread", {0}), kernel_error::illegal_thread);
    EXPECT_EQ(call("sceKernelSuspendThread", {256}), kernel_error::illegal_thread);
    EXPECT_EQ(call("sceKernelSuspendThread", {other_uid}), 0u);
    // Each call that does not fit the thread's state has its own code: suspending twice, resuming
    // a thread that is not suspended, and releasing one that is not waiting.
    EXPECT_EQ(call("sceKernelSuspendThread", {other_uid}), 0x800201A3u);
    EXPECT_EQ(call("sceKernelResumeThread", {other_uid}), 0u);
    EXPECT_EQ(call("sceKernelResumeThread", {other_uid}), 0x800201A5u);
    EXPECT_EQ(call("sceKernelReleaseWaitThread", {other_uid}), 0x800201A6u);
    // Answers the state before the call: 1 the first time, 0 once dispatching is already off. The
    // guest hands that value back to resume, so nested pairs restore the outer state.
    EXPECT_EQ(call("sceKernelSuspendDispatchThread"), 1u);
    EXPECT_EQ(call("sceKernelSuspendDispatchThread"), 0u);
    EXPECT_EQ(call("sceKernelResumeDispatchThread", {1}), 0u);
    EXPECT_TRUE(kernel.dispatch_enabled());
    // The interrupt calls follow the same pattern, and the saved state must be given back or
    // interrupts stay off.
    const std::uint32_t state = call("sceKernelCpuSuspendIntr", {}, "Kernel_Library");
    EXPECT_EQ(state, 1u);
    EXPECT_EQ(call("sceKernelIsCpuIntrEnable", {}, "Kernel_Library"), 0u);
    call("sceKernelCpuResumeIntr", {state}, "Kernel_Library");
    EXPECT_TRUE(kernel.interrupts_enabled());
}

TEST_F(ThreadmanTest, VTimerServices) {
    const std::uint32_t uid = call("sceKernelCreateVTimer", {put_name("timer")});
    EXPECT_EQ(call("sceKernelStartVTimer", {uid}), 0u);
    kernel.advance_clock(300);
    // Answers 1 for a timer already running and leaves its start at 0; restarting it at 300 would
    // lose the time already counted.
    EXPECT_EQ(call("sceKernelStartVTimer", {uid}), 1u);
    EXPECT_EQ(kernel.vtimers().at(static_cast<std::int32_t>(uid)).start, 0u);
    EXPECT_EQ(call("sceKernelStartVTimer", {12345}), 0x800201BEu);
    // The 64-bit schedule takes the register pair a2 and a3, which leaves a1 unused and pushes the
    // handler and its argument into t0 and t1. They are set by hand, as the call below fills only
    // a0 to a3.
    cpu().gpr[AllegrexContext::kT0] = 0x08805000;
    cpu().gpr[AllegrexContext::kT1] = 0x99;
    EXPECT_EQ(call("sceKernelSetVTimerHandlerWide", {uid, 0, 1000, 1}), 0u);
    const VTimer& timer = kernel.vtimers().at(static_cast<std::int32_t>(uid));
    // Low word 1000 is 0x3E8 and high word 1 adds 2^32.
    EXPECT_EQ(timer.schedule, 0x1000003E8ull);
    EXPECT_EQ(timer.handler, 0x08805000u);
    EXPECT_EQ(timer.common, 0x99u);
    EXPECT_EQ(kernel.vtimer_value(timer), 300u);
}

TEST_F(ThreadmanTest, CallbackServices) {
    const std::uint32_t uid = call("sceKernelCreateCallback", {put_name("cb"), 0x08805000, 7});
    const Callback& callback = kernel.callbacks().at(static_cast<std::int32_t>(uid));
    EXPECT_EQ(callback.name, "cb");
    EXPECT_EQ(callback.thread, 256);
    EXPECT_EQ(call("sceKernelCheckCallback"), 0u);
    // A notification only marks the callback; its handler runs when the owning thread next checks.
    kernel.notify_callback(static_cast<std::int32_t>(uid), 3);
    call("sceKernelCheckCallback");
    // The handler starts at the end of that call; the thread gets the answer when it returns.
    EXPECT_TRUE(kernel.in_interrupt());
    EXPECT_EQ(cpu().pc, 0x08805000u);
    // The handler receives the number of notifications, the notification's argument and the value
    // given at creation: 1, 3 and 7.
    EXPECT_EQ(cpu().gpr[AllegrexContext::kA0], 1u);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kA1], 3u);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kA2], 7u);
    // Stands in for the handler's return, which restores the interrupted thread and delivers the
    // check's answer.
    kernel.interrupt_return_stub(cpu());
    EXPECT_EQ(cpu().pc, kReturn);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 1u);
    EXPECT_EQ(call("sceKernelDeleteCallback", {uid}), 0u);
    EXPECT_EQ(call("sceKernelDeleteCallback", {uid}), 0x800201A1u);
}

TEST_F(ThreadmanTest, ExtendThreadStackRunsTheEntryOnAFreshStackOrRefusesTheSize) {
    const std::uint32_t sp = 0x08B00000;
    cpu().gpr[AllegrexContext::kSp] = sp;
    // Compared again after the return and after the refusals, to show that the temporary stack is
    // given back and a refused call keeps no memory.
    const std::uint32_t free_before = kernel.free_memory();
    const Thread& self = *kernel.current_thread();
    const std::uint32_t own_base = self.stack_base;
    call("sceKernelExtendThreadStack", {0x1000, 0x08805000, 0x42});
    EXPECT_EQ(cpu().pc, 0x08805000u);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kA0], 0x42u);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kA1], 0u);
    EXPECT_NE(cpu().gpr[AllegrexContext::kSp], sp);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kSp] & 0xF, 0u);
    // While the entry runs, the thread's record names the new stack.
    EXPECT_NE(self.stack_base, own_base);
    EXPECT_EQ(self.stack_size, 0x1000u);
    // A fresh stack starts with its thread's id, followed by the 0xFF fill.
    EXPECT_EQ(memory().load32(self.stack_base), static_cast<std::uint32_t>(self.uid));
    EXPECT_EQ(memory().load32(self.stack_base + 4), 0xFFFFFFFFu);
    // Plays the entry's return value. It must survive the return, while the stack pointer and the
    // thread's stack fields go back to their old values.
    cpu().gpr[AllegrexContext::kV0] = 0x77;
    kernel.guest_call_return_stub(cpu());
    EXPECT_EQ(cpu().pc, kReturn);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 0x77u);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kSp], sp);
    EXPECT_EQ(self.stack_base, own_base);
    EXPECT_EQ(kernel.free_memory(), free_before);

    // Sizes that are too small, or that no memory holds, are refused without a call.
    EXPECT_EQ(call("sceKernelExtendThreadStack", {0x1FF, 0x08805000, 0}),
              kernel_error::illegal_stack_size);
    EXPECT_EQ(call("sceKernelExtendThreadStack", {0x7FFFFFF0, 0x08805000, 0}),
              kernel_error::no_memory);
    EXPECT_EQ(call("sceKernelExtendThreadStack", {0x1000, 0, 0}), kernel_error::illegal_entry);
    EXPECT_EQ(kernel.free_memory(), free_before);
}

TEST_F(ThreadmanTest, ThreadErrors) {
    Thread& other = spawn("other", 50);
    const std::uint32_t other_uid = static_cast<std::uint32_t>(other.uid);
    EXPECT_EQ(call("sceKernelGetThreadExitStatus", {other_uid}), kernel_error::not_dormant);
    EXPECT_EQ(call("sceKernelGetThreadExitStatus", {999}), kernel_error::unknown_thread);
    EXPECT_EQ(call("sceKernelDeleteThread", {256}), kernel_error::not_dormant);
    EXPECT_EQ(call("sceKernelGetThreadId"), 256u);
    EXPECT_EQ(call("sceKernelGetThreadId", {}, "Kernel_Library"), 256u);
    EXPECT_EQ(call("sceKernelGetThreadCurrentPriority"), 32u);
    // Ending the thread makes its exit status readable; the value reported is the code for a
    // terminated thread, not one the thread chose.
    EXPECT_EQ(call("sceKernelTerminateThread", {other_uid}), 0u);
    EXPECT_EQ(call("sceKernelGetThreadExitStatus", {other_uid}), 0x800201ACu);
}

}  // namespace
}  // namespace varnel::testing
