// The scheduler: which thread runs next, when an HLE call's end or the starvation report
// switches, the idle loop's clock and the deadlock stop.

#include <chrono>
#include <thread>

#include "runtime/thread_identity.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {
namespace {

using quorvex::AllegrexContext;

// One scenario for the ready queue. A lower number is more urgent, and threads of equal priority
// keep the order they were started in: a40, b20, c40, d20 must come out as b20, d20, a40, c40.
struct ReadyCase {
    // Becomes part of the generated test name, so it must be unique among the cases and hold only
    // letters, digits and underscores.
    const char* label;
    std::vector<std::pair<std::string, std::uint32_t>> started;  // in start order
    std::vector<std::string> expected;
};

class ReadyOrderTest : public KernelTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(ReadyOrderTest, PicksByPriorityThenByReadyOrder) {
    boot();
    for (const auto& [name, priority] : GetParam().started) spawn(name, priority);
    // The booted module_start is running rather than queued, so the expected lists leave it out.
    EXPECT_EQ(ready_order(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadyOrderTest,
    ::testing::Values(
        ReadyCase{"fifo_within_priority", {{"B", 32}, {"C", 32}, {"A", 32}}, {"B", "C", "A"}},
        ReadyCase{
            "priority_first", {{"low", 40}, {"high", 10}, {"mid", 20}}, {"high", "mid", "low"}},
        ReadyCase{"mixed",
                  {{"a40", 40}, {"b20", 20}, {"c40", 40}, {"d20", 20}},
                  {"b20", "d20", "a40", "c40"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(KernelTest, BlockingHandsTheCpuOverInReadyOrder) {
    boot();
    spawn("B", 32);
    spawn("C", 32);
    spawn("A", 32);
    std::vector<std::string> ran;
    for (int i = 0; i < 3; ++i) {
        // Puts whichever thread is running to sleep: first module_start, then B, then C, so each
        // pass uncovers the next thread in line.
        sleep_current();
        ran.push_back(current_name());
        // A thread that has never run starts at its entry. The runtime's own record of the running
        // thread has to follow the same switch.
        EXPECT_EQ(cpu().pc, kernel.current_thread()->entry);
        EXPECT_EQ(quorvex::runtime_thread_uid(), kernel.current_uid());
    }
    EXPECT_EQ(ran, (std::vector<std::string>{"B", "C", "A"}));
}

TEST_F(KernelTest, SuspendedReadyThreadIsPassedOver) {
    boot();
    Thread& urgent = spawn("urgent", 10);
    spawn("plain", 40);
    // Set straight on the thread while it stays queued, so the flag has to count at the moment of
    // choosing and clearing it is enough to bring the thread back.
    urgent.suspended = true;
    EXPECT_EQ(kernel.best_ready_thread()->name, "plain");
    urgent.suspended = false;
    EXPECT_EQ(kernel.best_ready_thread()->name, "urgent");
}

TEST_F(KernelTest, NeitherFinishNorStarvationGivesTheCpuToAnEqualPriority) {
    boot();
    spawn("peer", 32);
    // The address the finished call returns to. Tests that look at where a thread resumes set it
    // first.
    cpu().gpr[AllegrexContext::kRa] = 0x08805000;

    kernel.finish(cpu(), 7);
    EXPECT_EQ(current_name(), "module_start");
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 7u);

    // Time passes at each report, but time alone never rotates a priority.
    const std::uint32_t resume_pc = cpu().pc;
    const std::uint64_t before = kernel.now_us();
    for (int i = 0; i < 3; ++i) kernel.on_starvation(cpu());
    EXPECT_EQ(current_name(), "module_start");
    // Each starvation report is worth 1000 us of virtual time, so three add 3000.
    EXPECT_EQ(kernel.now_us(), before + 3000);
    EXPECT_EQ(cpu().pc, resume_pc);
}

TEST_F(KernelTest, MoreUrgentThreadRunsAtFinishAndCallerResumesAtItsReturn) {
    Thread& main = boot();
    cpu().gpr[AllegrexContext::kRa] = 0x08805000;
    Thread& urgent = spawn("urgent", 20);
    kernel.finish(cpu(), 0x55);

    EXPECT_EQ(current_name(), "urgent");
    EXPECT_EQ(cpu().pc, urgent.entry);
    EXPECT_EQ(main.status, ThreadStatus::ready);
    // The caller was switched out after its call had completed, so its saved context must already
    // hold the return address and the result. Otherwise it would repeat the call or lose the value
    // when resumed.
    EXPECT_EQ(main.context.pc, 0x08805000u);
    EXPECT_EQ(v0_of(main), 0x55u);

    sleep_current();
    EXPECT_EQ(current_name(), "module_start");
    EXPECT_EQ(cpu().pc, 0x08805000u);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 0x55u);
}

// Short work is owed: time reads show it, the clock takes it on when the thread blocks, and
// nobody's time-out fires in between.
TEST_F(KernelTest, ShortWorkIsOwedUntilTheThreadBlocks) {
    boot();
    Thread& waiter = spawn("waiter", 20);
    park(waiter, wait_on(WaitKind::delay, 0));
    // Due at 1 us, so the waiter would take the CPU as soon as the clock itself moved. That it
    // does not run shows the 60 us are only owed.
    waiter.wait.deadline = 1;
    kernel.finish_working(cpu(), 7, 60);
    EXPECT_EQ(current_name(), "module_start");
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 7u);
    EXPECT_EQ(kernel.now_us(), 0u);
    EXPECT_EQ(kernel.work_now_us(), 60u);

    kernel.delay_current(cpu(), 100, 0);  // the delay begins after the work
    EXPECT_EQ(current_name(), "waiter");
    // Blocking pays the 60 us first, which makes the waiter due. The delay counts from there, so
    // module_start wakes at 60 + 100 = 160.
    EXPECT_EQ(kernel.now_us(), 60u);
    sleep_current();
    EXPECT_EQ(current_name(), "module_start");
    EXPECT_EQ(kernel.now_us(), 160u);
}

// Long work moves the clock while the caller keeps the CPU; a more urgent thread that the
// passing time readies runs in the middle of it, and the caller then finishes its work.
TEST_F(KernelTest, LongWorkLetsAMoreUrgentThreadRunInTheMiddle) {
    Thread& main = boot();
    cpu().gpr[AllegrexContext::kRa] = 0x08805000;
    Thread& urgent = spawn("urgent", 20);
    park(urgent, wait_on(WaitKind::delay, 0));
    // Falls inside the 500 us of work: the clock stops at 200 for the switch, leaving 300 us for
    // the caller to work off once urgent sleeps.
    urgent.wait.deadline = 200;
    kernel.finish_working(cpu(), 7, 500);
    EXPECT_EQ(current_name(), "urgent");
    EXPECT_EQ(kernel.now_us(), 200u);
    EXPECT_EQ(main.status, ThreadStatus::ready);

    sleep_current();
    EXPECT_EQ(current_name(), "module_start");
    EXPECT_EQ(kernel.now_us(), 500u);
    EXPECT_EQ(cpu().pc, 0x08805000u);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 7u);
}

// Work never brings a vblank about, so the vblanks and the frames drawn on them stay where
// they were; what would reach the vblank is dropped.
TEST_F(KernelTest, WorkStopsShortOfTheNextVblank) {
    boot();
    // Leaves 300 us before the vblank: the first 90 fit, while the 5000 after them would run past
    // it.
    kernel.advance_clock(kVblankPeriodUs - 300);
    for (const std::uint64_t us : {std::uint64_t{90}, std::uint64_t{5000}}) {
        kernel.finish_working(cpu(), 0, us);
        EXPECT_EQ(current_name(), "module_start");
        EXPECT_LT(kernel.work_now_us(), kVblankPeriodUs) << us;
    }
    EXPECT_EQ(kernel.vblank_count(), 0u);
    kernel.delay_current(cpu(), 10, 0);
    EXPECT_EQ(kernel.vblank_count(), 1u);
    // The work was cut to one microsecond before the vblank, at 16682. The 10 us delay starts
    // there and ends at 16692, which is the period plus 9.
    EXPECT_EQ(kernel.now_us(), kVblankPeriodUs + 9);
}

TEST_F(KernelTest, DispatchDisabledStopsPreemptionButNotHandOverOnBlock) {
    boot();
    spawn("urgent", 10);
    kernel.set_dispatch_enabled(false);
    kernel.finish(cpu(), 0);
    kernel.on_starvation(cpu());
    EXPECT_EQ(current_name(), "module_start");
    // A blocked thread cannot keep the CPU, so the hand-over happens even with dispatch disabled.
    sleep_current();
    EXPECT_EQ(current_name(), "urgent");
}

TEST_F(KernelTest, FinishOutsideAnyThreadOnlySetsV0) {
    // Nothing has been booted, so there is no thread to switch from or return to. The 64-bit
    // result puts its low word in V0 and its high word in V1, and a starvation report leaves the
    // clock at 0.
    kernel.finish(cpu(), 0x1234);
    kernel.finish64(cpu(), 0xAABBCCDD11223344ull);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 0x11223344u);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV1], 0xAABBCCDDu);
    kernel.on_starvation(cpu());
    EXPECT_EQ(kernel.now_us(), 0u);
}

TEST_F(KernelTest, EveryThreadWaitingForeverEndsInDeadlockAfter18000IdleVblanks) {
    boot();
    Thread& other = spawn("worker", 40);
    cpu().gpr[AllegrexContext::kRa] = 0x08806000;
    sleep_current();  // module_start sleeps, worker runs
    ASSERT_EQ(current_name(), "worker");
    // Differs from the address module_start slept with, so the report shows that each thread's
    // resume address is its own.
    cpu().gpr[AllegrexContext::kRa] = 0x08807000;
    kernel.block(cpu(), wait_on(WaitKind::sema, 999, 1), 0);

    ASSERT_TRUE(runtime.stopped());
    EXPECT_EQ(runtime.stop_reason(),
              "PSP scheduler deadlock: no runnable thread"
              "\n  uid=256 name=module_start status=waiting wait=sleep object=0 resume=0x08806000"
              "\n  uid=" +
                  std::to_string(other.uid) +
                  " name=worker status=waiting wait=sema object=999 resume=0x08807000");
    // The stop comes on the first idle vblank beyond 18000, hence 18001.
    EXPECT_EQ(kernel.vblank_count(), 18001u);
    EXPECT_EQ(kernel.now_us(), 18001u * kVblankPeriodUs);
    EXPECT_EQ(cpu().pc, kernel_address::idle);
    EXPECT_EQ(quorvex::runtime_thread_uid(), -3);
    EXPECT_STREQ(quorvex::runtime_thread_name(), "idle");
}

TEST_F(KernelTest, IdleLoopJumpsToTheNextDeadline) {
    boot();
    kernel.delay_current(cpu(), 5000, 0);
    EXPECT_EQ(current_name(), "module_start");
    EXPECT_EQ(kernel.now_us(), 5000u);
    // Runs from 5000 to 25000, passing 16683 but not the second vblank at 33366.
    kernel.delay_current(cpu(), 20000, 0);  // crosses the first vblank at 16683
    EXPECT_EQ(kernel.now_us(), 25000u);
    EXPECT_EQ(kernel.vblank_count(), 1u);
}

TEST_F(KernelTest, ClockAdvancesOverVblanksAndNeverGoesBack) {
    kernel.advance_clock(50000);
    kernel.process_timers();
    // With a period of 16683 us, 50000 lies between the second vblank at 33366 and the third at
    // 50049.
    EXPECT_EQ(kernel.vblank_count(), 2u);
    EXPECT_EQ(kernel.last_vblank_us(), 33366u);
    EXPECT_EQ(*kernel.next_event_us(), 50049u);
    // A target behind the present is ignored.
    kernel.advance_clock(40000);
    EXPECT_EQ(kernel.now_us(), 50000u);
}

TEST_F(KernelTest, BusyClockMovesAtMost250msPerStep) {
    boot();
    kernel.finish(cpu(), 0);  // sets the baseline
    // Real time, deliberately over the cap: however late the host wakes the test, the step is
    // still exactly 250000.
    std::this_thread::sleep_for(std::chrono::milliseconds(260));
    kernel.finish(cpu(), 0);
    EXPECT_EQ(kernel.now_us(), 250000u);
    // A block in between starts a new baseline instead of charging the time.
    std::this_thread::sleep_for(std::chrono::milliseconds(110));
    kernel.delay_current(cpu(), 1, 0);
    const std::uint64_t after_delay = kernel.now_us();
    kernel.finish(cpu(), 0);
    EXPECT_EQ(kernel.now_us(), after_delay);
}

TEST_F(KernelTest, ChargingBusyTimeIsTheBusyClockAlone) {
    boot();
    // More urgent than the running thread, so any rescheduling hidden in the charge would show as
    // a switch.
    spawn("urgent", 10);
    cpu().gpr[AllegrexContext::kV0] = 0x1234;
    kernel.charge_busy_time();  // sets the baseline
    std::this_thread::sleep_for(std::chrono::milliseconds(260));
    kernel.charge_busy_time();
    EXPECT_EQ(kernel.now_us(), 250000u);
    EXPECT_EQ(current_name(), "module_start");  // charging never switches
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 0x1234u);
}

TEST_F(KernelTest, IdlePseudoFunctionReschedules) {
    boot();
    // Less urgent than module_start, yet it gets the CPU, because the idle function gives up the
    // caller's turn instead of weighing priorities against it.
    spawn("next", 50);
    kernel.idle_stub(cpu());
    EXPECT_EQ(current_name(), "next");
}

}  // namespace
}  // namespace varnel::testing
