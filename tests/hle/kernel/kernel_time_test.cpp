// The kernel's time-driven side on a real runtime: vblanks, vblank waits, virtual timers,
// interrupt handlers, callbacks and nested guest calls.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/memory/memory.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {
namespace {

using quorvex::AllegrexContext;

// No guest code is put at these addresses. The tests compare pc with them and play the guest's
// part by setting v0 and calling the kernel's return stubs.
constexpr std::uint32_t kHandler = 0x08805000;
constexpr std::uint32_t kOther = 0x08805100;
constexpr std::uint32_t kReturn = 0x08806000;

// Time moves only when a test calls advance_clock, and what has come due is handled in
// process_timers. Interrupts queued there wait until finish or the scheduler starts them.
class KernelTimeTest : public KernelTest {
protected:
    // Reads the live registers, which belong to the handler while one runs and to the current
    // thread otherwise.
    std::uint32_t reg(unsigned index) { return cpu().gpr[index]; }
    // The guest handler returns with v0.
    void return_from_interrupt(std::uint32_t v0) {
        // Shows that the kernel really started a handler. A failure leaves only this helper, and
        // the calling test goes on.
        ASSERT_EQ(reg(AllegrexContext::kRa), kernel_address::interrupt_return);
        cpu().gpr[AllegrexContext::kV0] = v0;
        kernel.interrupt_return_stub(cpu());
    }
};

// One jump over several periods of 16683 must count each vblank: 16683 and 33366 lie before 50000,
// and 50049 is the next. The last vblank keeps its own time, not the clock's.
TEST_F(KernelTimeTest, ClockJumpRunsEveryVblankItPasses) {
    kernel.advance_clock(50000);
    kernel.process_timers();
    EXPECT_EQ(kernel.vblank_count(), 2u);
    EXPECT_EQ(kernel.last_vblank_us(), 33366u);
    EXPECT_EQ(kernel.next_event_us(), 50049u);
}

TEST_F(KernelTimeTest, VblankWaitsEndAtTheNthVblank) {
    boot();
    struct Case {
        std::int32_t vblanks;
        std::uint64_t ends_at;  // vblank count when the wait ends
    };
    // A wait for 0 vblanks ends at the next one, just like a wait for 1.
    const std::vector<Case> cases = {{1, 1}, {0, 1}, {3, 3}};
    std::vector<Thread*> threads;
    for (const Case& c : cases) {
        Thread& thread = spawn("wait" + std::to_string(c.vblanks), 40);
        park(thread, wait_on(WaitKind::vblank, c.vblanks));
        // A marker for the result stored when the thread blocked; the wakeup must leave it alone.
        thread.context.gpr[AllegrexContext::kV0] = 0x55;
        threads.push_back(&thread);
    }
    for (std::uint64_t vblank = 1; vblank <= 3; ++vblank) {
        // The clock is set to an absolute time, not moved by an amount: the three rounds reach
        // 16683, 33366 and 50049.
        kernel.advance_clock(vblank * kVblankPeriodUs);
        kernel.process_timers();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const bool ended = vblank >= cases[i].ends_at;
            // Compares both ways, so a thread that wakes too early fails as well as one that wakes
            // too late.
            EXPECT_EQ(threads[i]->status == ThreadStatus::ready, ended)
                << "wait for " << cases[i].vblanks << " at vblank " << vblank;
            if (ended) {
                EXPECT_EQ(v0_of(*threads[i]), 0x55u);
            }  // the v0 block stored
        }
    }
}

TEST_F(KernelTimeTest, VirtualTimerFiresReArmsAndLosesItsHandler) {
    boot();
    cpu().gpr[AllegrexContext::kRa] = kReturn;
    kernel.advance_clock(5000);
    VTimer timer;
    timer.active = true;
    // The timer is due at start plus schedule, 5000 + 1000 = 6000.
    timer.start = 5000;
    timer.schedule = 1000;
    timer.handler = kHandler;
    timer.common = 0xC0;
    const std::int32_t uid = kernel.allocate_uid();
    // Stores a copy, so the later checks must read the kernel's timer and not this local one.
    kernel.vtimers().emplace(uid, timer);

    // One microsecond early: nothing may be queued yet, but the timer already counts as the next
    // event.
    kernel.advance_clock(5999);
    kernel.process_timers();
    EXPECT_EQ(kernel.pending_interrupt_count(), 0u);
    EXPECT_EQ(kernel.next_event_us(), 6000u);

    kernel.advance_clock(6000);
    kernel.process_timers();
    ASSERT_EQ(kernel.pending_interrupt_count(), 1u);
    quorvex::GuestMemory& memory = runtime.memory();
    // Two 64-bit values, low word first, at the addresses the handler gets in a1 and a2. Both are
    // 1000 here, since the schedule equals the time passed since the start, 6000 - 5000.
    EXPECT_EQ(memory.load32(0x08180000), 1000u);
    EXPECT_EQ(memory.load32(0x08180004), 0u);
    EXPECT_EQ(memory.load32(0x08180008), 1000u);
    kernel.process_timers();  // disarmed until its handler returns
    EXPECT_EQ(kernel.pending_interrupt_count(), 1u);

    // Finishing a service is where a queued interrupt starts, in place of the return to the
    // thread.
    kernel.finish(cpu(), 0);
    EXPECT_TRUE(kernel.in_interrupt());
    EXPECT_EQ(cpu().pc, kHandler);
    EXPECT_EQ(reg(AllegrexContext::kA0), static_cast<std::uint32_t>(uid));
    EXPECT_EQ(reg(AllegrexContext::kA1), 0x08180000u);
    EXPECT_EQ(reg(AllegrexContext::kA2), 0x08180008u);
    EXPECT_EQ(reg(AllegrexContext::kA3), 0xC0u);
    // The handler runs on a stack of its own, outside user memory, where the threads' stacks lie.
    EXPECT_EQ(reg(AllegrexContext::kSp), 0x081FFFC0u);
    // A nonzero v0 re-arms the timer by that much more: 1000 + 500 = 1500, so it is next due at
    // 5000 + 1500 = 6500.
    return_from_interrupt(500);
    EXPECT_EQ(kernel.vtimers().at(uid).schedule, 1500u);
    EXPECT_EQ(kernel.vtimers().at(uid).handler, kHandler);

    kernel.advance_clock(6500);
    kernel.process_timers();
    kernel.finish(cpu(), 0);
    // Returning 0 drops the handler but keeps the timer itself.
    return_from_interrupt(0);
    EXPECT_EQ(kernel.vtimers().at(uid).handler, 0u);
    EXPECT_EQ(kernel.vtimers().size(), 1u);
}

TEST_F(KernelTimeTest, CompletionOfADeletedTimerDoesNothing) {
    boot();
    VTimer timer;
    timer.active = true;
    timer.handler = kHandler;
    const std::int32_t uid = kernel.allocate_uid();
    kernel.vtimers().emplace(uid, timer);
    kernel.process_timers();
    kernel.finish(cpu(), 0);
    // The timer goes away while its handler runs. The 100 returned next asks for a re-arm, which
    // must not bring the entry back.
    kernel.vtimers().erase(uid);
    return_from_interrupt(100);
    EXPECT_TRUE(kernel.vtimers().empty());
}

TEST_F(KernelTimeTest, QueuedInterruptsRunBackToBackThenTheThreadResumes) {
    boot();
    std::vector<std::string> completions;
    for (const std::uint32_t handler : {kHandler, kOther}) {
        InterruptCall call;
        call.handler = handler;
        call.count = 4;
        // Captures the handler by value, because the loop variable is gone by the time the
        // completion runs.
        call.completion = [&completions, handler](std::uint32_t v0) {
            completions.push_back(quorvex::hex32(handler) + "=" + std::to_string(v0));
        };
        kernel.queue_interrupt(std::move(call));
    }
    cpu().gpr[AllegrexContext::kRa] = kReturn;
    cpu().gpr[AllegrexContext::kS0] = 0x1234;
    // The 77 must outlast both handlers, which put 1 and 2 into v0: the thread sees it only once
    // the queue is empty.
    kernel.finish(cpu(), 77);
    EXPECT_EQ(cpu().pc, kHandler);
    EXPECT_EQ(kernel.current_uid(), 256);  // services still see the thread
    return_from_interrupt(1);
    // The second handler starts straight from the first one's return, without the thread running
    // in between.
    EXPECT_EQ(cpu().pc, kOther);
    return_from_interrupt(2);
    EXPECT_FALSE(kernel.in_interrupt());
    EXPECT_EQ(cpu().pc, kReturn);
    EXPECT_EQ(reg(AllegrexContext::kV0), 77u);
    EXPECT_EQ(reg(AllegrexContext::kS0), 0x1234u);
    EXPECT_EQ(completions, (std::vector<std::string>{"0x08805000=1", "0x08805100=2"}));
}

TEST_F(KernelTimeTest, HandlerCannotBlockAndFinishOnlySetsV0) {
    boot();
    InterruptCall call;
    call.handler = kHandler;
    kernel.queue_interrupt(std::move(call));
    // Stays queued, so that the finish inside the first handler has something it could wrongly
    // start.
    kernel.queue_interrupt(InterruptCall{kOther, {}, 0, {}});
    kernel.finish(cpu(), 0);
    ASSERT_TRUE(kernel.in_interrupt());
    kernel.finish(cpu(), 9);  // a service called from the handler
    EXPECT_EQ(cpu().pc, kHandler);
    // Blocking inside a handler is refused through v0, and the handler stays where it was.
    sleep_current();
    EXPECT_EQ(reg(AllegrexContext::kV0), kernel_error::cannot_wait);
    EXPECT_EQ(cpu().pc, kHandler);
}

TEST_F(KernelTimeTest, ArgumentCountsLoadUpToEightRegisters) {
    struct Case {
        std::uint32_t count;
        std::uint32_t last_register;  // the highest argument register loaded
    };
    // At least four registers are loaded, even for count 0, and at most eight: count 10 stops at
    // register 11 like count 8.
    for (const Case c : {Case{0, 7}, Case{4, 7}, Case{5, 8}, Case{8, 11}, Case{10, 11}}) {
        AllegrexContext context;
        // Marks one register beyond the last argument register too, so that loading too many
        // shows.
        for (unsigned r = 4; r <= 12; ++r) context.gpr[r] = 0xDEAD;
        const std::array<std::uint32_t, 8> arguments = {1, 2, 3, 4, 5, 6, 7, 8};
        load_guest_call_arguments(context, arguments, c.count);
        for (unsigned r = 4; r <= 12; ++r) {
            // Arguments start in register 4, so register r holds r - 3: count 5 puts 1 to 5 into
            // registers 4 to 8.
            const std::uint32_t expected = r <= c.last_register ? r - 3 : 0xDEAD;
            EXPECT_EQ(context.gpr[r], expected) << "count " << c.count << " register " << r;
        }
    }
}

TEST_F(KernelTimeTest, CallbackNotifiedTwiceRunsOnceWithTheCountAndLastArgument) {
    boot();
    Callback callback;
    callback.handler = kHandler;
    callback.common = 0xAB;
    callback.thread = kernel.current_uid();
    const std::int32_t uid = kernel.allocate_uid();
    kernel.callbacks().emplace(uid, callback);
    Callback other = callback;
    other.thread = 9999;  // another thread's
    // Gets the uid right after the first callback's, which is why it is notified below as uid + 1.
    kernel.callbacks().emplace(kernel.allocate_uid(), other);
    kernel.notify_callback(uid, 7);
    kernel.notify_callback(uid, 9);
    kernel.notify_callback(uid + 1, 1);
    kernel.notify_callback(12345, 1);  // no such callback: nothing

    // Queues the current thread's notified callbacks and tells whether there were any. The two
    // notifications make one call, with the count in a0 and the last argument in a1.
    EXPECT_TRUE(kernel.deliver_callbacks());
    EXPECT_EQ(kernel.pending_interrupt_count(), 1u);
    // The count was taken by the first delivery, and the other callback, though notified, belongs
    // to a different thread.
    EXPECT_FALSE(kernel.deliver_callbacks());
    cpu().gpr[AllegrexContext::kRa] = kReturn;
    kernel.finish(cpu(), 0);
    EXPECT_EQ(cpu().pc, kHandler);
    EXPECT_EQ(reg(AllegrexContext::kA0), 2u);
    EXPECT_EQ(reg(AllegrexContext::kA1), 9u);
    EXPECT_EQ(reg(AllegrexContext::kA2), 0xABu);
    EXPECT_EQ(kernel.callbacks().at(uid).notify_count, 0u);
}

TEST_F(KernelTimeTest, NestedGuestCallsCompleteInnerFirst) {
    boot();
    std::vector<std::string> order;
    cpu().gpr[AllegrexContext::kRa] = kReturn;
    // The return address in ra is kept for the completion, since the guest function gets the
    // kernel's return stub there instead. The fifth argument goes into t0.
    kernel.call_guest(
        cpu(), kHandler, {10, 11, 12, 13, 14},
        [&](AllegrexContext& c, std::uint32_t v0) {
            order.push_back("outer " + std::to_string(v0));
            kernel.finish(c, v0 + 1);
        },
        5);
    EXPECT_EQ(cpu().pc, kHandler);
    EXPECT_EQ(reg(AllegrexContext::kT0), 14u);
    EXPECT_EQ(reg(AllegrexContext::kRa), kernel_address::guest_call_return);

    // The guest function calls a service that calls back into the guest.
    cpu().gpr[AllegrexContext::kRa] = kHandler + 8;
    // Made before the outer call has returned, so both are pending in the same thread and must be
    // kept apart.
    kernel.call_guest(
        cpu(), kOther, {},
        [&](AllegrexContext& c, std::uint32_t v0) {
            order.push_back("inner " + std::to_string(v0));
            kernel.finish(c, v0);
        },
        0);
    EXPECT_EQ(cpu().pc, kOther);
    cpu().gpr[AllegrexContext::kV0] = 3;
    // Ends the inner call first: its completion gets 3, and its finish goes back into the outer
    // function at kHandler + 8.
    kernel.guest_call_return_stub(cpu());
    EXPECT_EQ(cpu().pc, kHandler + 8);
    cpu().gpr[AllegrexContext::kV0] = 5;
    kernel.guest_call_return_stub(cpu());
    EXPECT_EQ(cpu().pc, kReturn);
    // The outer function returned 5, and its completion finished the service with 5 + 1.
    EXPECT_EQ(reg(AllegrexContext::kV0), 6u);
    EXPECT_EQ(order, (std::vector<std::string>{"inner 3", "outer 5"}));
    EXPECT_FALSE(runtime.stopped());
}

// With no pending call there is no completion to run and no address to go back to, so the run
// stops with a reason.
TEST_F(KernelTimeTest, StrayGuestCallReturnStopsTheRun) {
    boot();
    cpu().pc = kernel_address::guest_call_return;
    kernel.guest_call_return_stub(cpu());
    EXPECT_TRUE(runtime.stopped());
    EXPECT_EQ(runtime.stop_reason(), "guest call returned in a thread that made none");
}

TEST_F(KernelTimeTest, SchedulerStartsInterruptsWhenNoThreadRuns) {
    boot();
    std::uint32_t seen = 0;
    // The completion writes to a local by reference, so the handler has to return before the test
    // ends.
    kernel.queue_interrupt(InterruptCall{kHandler, {}, 0, [&](std::uint32_t v0) { seen = v0; }});
    // The only thread sleeps: the idle loop starts the handler before it looks for a thread.
    spawn("other", 40);
    cpu().gpr[AllegrexContext::kRa] = kReturn;
    sleep_current();
    EXPECT_TRUE(kernel.in_interrupt());
    // The handler runs first although "other" is ready.
    EXPECT_EQ(cpu().pc, kHandler);
    return_from_interrupt(4);
    EXPECT_EQ(seen, 4u);
    // The thread that was current is asleep, so the return from the handler goes on to the
    // scheduler, which picks the ready one.
    EXPECT_EQ(current_name(), "other");
}

}  // namespace
}  // namespace varnel::testing
