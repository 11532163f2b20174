// Waits and wake-ups: time-outs on the virtual clock, delays, host waits, vblank waits and the
// release rules of semaphores, event flags, mutexes and mailboxes.

#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {
namespace {

using quorvex::AllegrexContext;

// The word lies at 0x088FFF00, and the two result words follow it at 0x088FFF10 and 0x088FFF20.
constexpr std::uint32_t kTimeoutWord = 0x08900000 - 0x100;  // below the user memory
// The event flag cases use one word per waiter from here on, so four waiters fit before kResultB
// begins.
constexpr std::uint32_t kResultA = kTimeoutWord + 0x10;
constexpr std::uint32_t kResultB = kTimeoutWord + 0x20;

// The booted thread blocks at time 0 with 500 microseconds to wait and is woken at 200, so 500 -
// 200 = 300 goes back into its time-out word.
TEST_F(KernelTest, WaitWokenEarlyGetsTheTimeLeftWrittenBack) {
    Thread& main = boot();
    Thread& waker = spawn("waker", 40);
    // The time-out is passed through guest memory, so the word has to hold 500 before block() is
    // called.
    runtime.memory().store32(kTimeoutWord, 500);
    WaitState wait = wait_on(WaitKind::sema, 1, 1);
    wait.timeout_address = kTimeoutWord;
    kernel.block(cpu(), wait, 0);
    ASSERT_EQ(current_name(), "waker");
    // The waker's delay ends at 200, before the other thread's deadline of 500, so that wait is
    // still open when the waker runs again.
    kernel.delay_current(cpu(), 200, 0);  // nothing runs: the clock jumps to 200
    ASSERT_EQ(current_name(), "waker");
    EXPECT_EQ(kernel.now_us(), 200u);

    kernel.wake(main, 0);
    EXPECT_EQ(runtime.memory().load32(kTimeoutWord), 300u);
    EXPECT_EQ(main.status, ThreadStatus::ready);
    EXPECT_EQ(v0_of(main), 0u);
    (void)waker;
}

TEST_F(KernelTest, WaitThatTimesOutGetsZeroAndTheTimeoutCode) {
    boot();
    kernel.semaphores()[900] = Semaphore{"s", 0, 0, 1, {}};
    // Uid 256 is the booted thread. It is queued here by hand, so the empty queue at the end shows
    // that the time-out itself takes the thread out.
    kernel.semaphores()[900].waiters.push_back(256);
    runtime.memory().store32(kTimeoutWord, 500);
    WaitState wait = wait_on(WaitKind::sema, 900, 1);
    wait.timeout_address = kTimeoutWord;
    // With no other thread to run, the clock jumps to the deadline at 500 and the same thread is
    // current again when block() returns.
    kernel.block(cpu(), wait, 0);

    EXPECT_EQ(current_name(), "module_start");
    EXPECT_EQ(kernel.now_us(), 500u);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], kernel_error::wait_timeout);
    EXPECT_EQ(runtime.memory().load32(kTimeoutWord), 0u);
    EXPECT_TRUE(kernel.semaphores()[900].waiters.empty());
}

// A delay of 0 still moves the clock, by 1. The third argument is the value the thread finds in v0
// afterwards, here 0x77.
TEST_F(KernelTest, DelayOfZeroWaitsOneMicrosecondAndKeepsItsResult) {
    boot();
    kernel.delay_current(cpu(), 0, 0x77);
    EXPECT_EQ(kernel.now_us(), 1u);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 0x77u);
}

// Without boot() there is no current thread to suspend. The call then puts an error in v0 and
// leaves the runtime going.
TEST_F(KernelTest, BlockWithoutCurrentThreadCannotWait) {
    kernel.block(cpu(), wait_on(WaitKind::sleep, 0), 0);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], kernel_error::cannot_wait);
    EXPECT_FALSE(runtime.stopped());
}

TEST_F(KernelTest, HostWaitAnsweredAtOnceDoesNotBlock) {
    boot();
    // A poll that returns a value ends the wait with that value in v0; an empty optional means
    // there is no answer yet. The nullopt before it sets no deadline.
    kernel.wait_host(cpu(), std::nullopt, [](bool) { return std::optional<std::uint32_t>(42); });
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 42u);
    EXPECT_EQ(kernel.now_us(), 0u);
}

// A time-out of 0 still asks the poll, and tells it that time is up. Only when that answer is
// empty too does v0 get the time-out code.
TEST_F(KernelTest, HostWaitWithZeroTimeoutAndNoAnswerTimesOut) {
    boot();
    bool asked_timed_out = false;
    kernel.wait_host(cpu(), 0, [&](bool timed_out) {
        // The flag is gathered with |= because the poll may be called more than once, and one call
        // with timed_out set is enough.
        asked_timed_out |= timed_out;
        return std::optional<std::uint32_t>();
    });
    EXPECT_TRUE(asked_timed_out);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], kernel_error::wait_timeout);
}

TEST_F(KernelTest, HostWaitIsPolledEveryMillisecondUntilItAnswers) {
    boot();
    int polls = 0;
    kernel.wait_host(cpu(), std::nullopt, [&](bool) {
        // The fourth poll answers, which ties the end time to the number of polls: with one poll
        // fewer at time 0, the answer would come at 3000 instead of 2000.
        return ++polls == 4 ? std::optional<std::uint32_t>(9) : std::nullopt;
    });
    EXPECT_EQ(current_name(), "module_start");
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 9u);
    EXPECT_EQ(kernel.now_us(), 2000u);  // polled at 0 (before and after blocking), 1000, 2000
}

// The deadline of 2500 falls between the polls at 2000 and 3000. The wait has to end at 2500
// exactly and not at the next full millisecond.
TEST_F(KernelTest, HostWaitWithDeadlineTimesOutWhenThePollNeverAnswers) {
    boot();
    kernel.wait_host(cpu(), 2500, [](bool) { return std::optional<std::uint32_t>(); });
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], kernel_error::wait_timeout);
    EXPECT_EQ(kernel.now_us(), 2500u);
}

// For a vblank wait the object number is the count of vblanks to wait for. A count of 0 ends at
// the first vblank, just as 1 does, while 3 holds through the first two.
TEST_F(KernelTest, VblankWaitsEndAtTheCountedVblank) {
    boot();
    Thread& one = spawn("one", 40);
    Thread& none = spawn("zero", 40);
    Thread& three = spawn("three", 40);
    park(one, wait_on(WaitKind::vblank, 1));
    park(none, wait_on(WaitKind::vblank, 0));
    park(three, wait_on(WaitKind::vblank, 3));
    for (std::uint64_t vblank = 1; vblank <= 3; ++vblank) {
        // Moving the clock and ending the waits that are due are separate steps, so
        // process_timers() has to follow each advance.
        kernel.advance_clock(vblank * kVblankPeriodUs);
        kernel.process_timers();
        EXPECT_EQ(one.status, ThreadStatus::ready) << vblank;
        EXPECT_EQ(none.status, ThreadStatus::ready) << vblank;
        EXPECT_EQ(three.status, vblank == 3 ? ThreadStatus::ready : ThreadStatus::waiting)
            << vblank;
    }
}

// --- releases ---------------------------------------------------------------------------------

TEST_F(KernelTest, SemaphoreServesStrictlyFirstComeFirstServed) {
    boot();
    Thread& wants2 = spawn("wants2", 40);
    Thread& wants1 = spawn("wants1", 40);
    Semaphore& sema = kernel.semaphores()[900];
    park(wants2, wait_on(WaitKind::sema, 900, 2));
    park(wants1, wait_on(WaitKind::sema, 900, 1));
    sema.waiters = {wants2.uid, wants1.uid};

    // One unit would satisfy wants1, but the queue's head needs 2. The release stops there and
    // takes nothing from the count.
    sema.count = 1;
    kernel.release_semaphore_waiters(900);
    EXPECT_EQ(wants2.status, ThreadStatus::waiting);
    EXPECT_EQ(wants1.status, ThreadStatus::waiting);  // blocked behind the first waiter

    // Now 2 + 1 = 3 units serve both waiters and leave 0. The lower ready_sequence shows that the
    // head of the queue was made ready first.
    sema.count = 3;
    kernel.release_semaphore_waiters(900);
    EXPECT_EQ(wants2.status, ThreadStatus::ready);
    EXPECT_EQ(wants1.status, ThreadStatus::ready);
    EXPECT_LT(wants2.ready_sequence, wants1.ready_sequence);
    EXPECT_EQ(sema.count, 0);
    EXPECT_TRUE(sema.waiters.empty());
}

// One queued waiter and what should become of it. For a waiter that isn't woken, result is ignored
// and its word must stay untouched.
struct FlagWaiter {
    std::uint32_t bits;
    std::uint32_t mode;
    bool woken;
    // This is the pattern as the waiter met it, before its own clearing: with pattern 0x3 and bit
    // 0x1 to clear, it receives 0x3 and leaves 0x2.
    std::uint32_t result;  // written pattern, when woken
};

struct FlagCase {
    // The label becomes part of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* label;
    std::uint32_t pattern;
    std::vector<FlagWaiter> waiters;
    std::uint32_t final_pattern;
};

class EventFlagReleaseTest : public KernelTest, public ::testing::WithParamInterface<FlagCase> {};

// Each waiter gets its own result word, and the queue is built in the order of the case's list,
// because one waiter's clearing decides what the next one sees.
TEST_P(EventFlagReleaseTest, WalksTheQueueInOrderAndClearsAsAsked) {
    boot();
    const FlagCase& c = GetParam();
    EventFlag& flag = kernel.event_flags()[700];
    flag.pattern = c.pattern;
    std::vector<Thread*> threads;
    for (std::size_t i = 0; i < c.waiters.size(); ++i) {
        Thread& t = spawn("w" + std::to_string(i), 40);
        const std::uint32_t result = kResultA + 4 * static_cast<std::uint32_t>(i);
        // The filler value makes a write visible: a thread left waiting must still have it in its
        // word after the release.
        runtime.memory().store32(result, 0xDEADBEEF);
        park(t, wait_on(WaitKind::eventflag, 700, c.waiters[i].bits, c.waiters[i].mode, result));
        flag.waiters.push_back(t.uid);
        threads.push_back(&t);
    }
    kernel.release_event_flag_waiters(700);
    std::size_t still_waiting = 0;
    for (std::size_t i = 0; i < c.waiters.size(); ++i) {
        const FlagWaiter& w = c.waiters[i];
        const std::uint32_t result = kResultA + 4 * static_cast<std::uint32_t>(i);
        EXPECT_EQ(threads[i]->status, w.woken ? ThreadStatus::ready : ThreadStatus::waiting) << i;
        EXPECT_EQ(runtime.memory().load32(result), w.woken ? w.result : 0xDEADBEEF) << i;
        if (!w.woken) ++still_waiting;
    }
    EXPECT_EQ(flag.pattern, c.final_pattern);
    // Woken threads leave the queue and the others stay in it, so its length must equal the number
    // still waiting.
    EXPECT_EQ(flag.waiters.size(), still_waiting);
}

// Leaving out the any bit asks for all the bits, so a mode of 0 means "all, clear nothing".
constexpr std::uint32_t kAny = event_flag_mode::any;
constexpr std::uint32_t kClearAll = event_flag_mode::clear_all;
constexpr std::uint32_t kClearBits = event_flag_mode::clear_bits;

// In the second case the first waiter matches 0x3 and clears it to 0, so the later wait for 0x2
// finds nothing. In the third, a waiter that needs 0x3 fails against 0x1, yet the one behind it is
// still served: unlike a semaphore's queue, this one isn't held up by its head.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventFlagReleaseTest,
    ::testing::Values(
        FlagCase{"or_clear_bits_then_and",
                 0x3,
                 {{0x1, kAny | kClearBits, true, 0x3}, {0x2, 0, true, 0x2}},
                 0x2},
        FlagCase{"clear_all_starves_later_waiter",
                 0x3,
                 {{0x1, kClearAll, true, 0x3}, {0x2, kAny, false, 0}},
                 0x0},
        FlagCase{"and_needs_every_bit", 0x1, {{0x3, 0, false, 0}, {0x1, 0, true, 0x1}}, 0x1},
        FlagCase{"nonmatching_stays_in_place",
                 0x4,
                 {{0x1, kAny, false, 0}, {0x4, kAny, true, 0x4}, {0x2, kAny, false, 0}},
                 0x4}),
    [](const auto& info) { return std::string(info.param.label); });

// The release drops a queued uid whose thread isn't waiting, then gives the mutex to the next one
// with the count it asked for, 3. It stops there, so the second waiter stays queued.
TEST_F(KernelTest, FreeMutexGoesToTheFirstWaiterWithItsLockCount) {
    boot();
    Thread& stale = spawn("stale", 40);
    Thread& first = spawn("first", 40);
    Thread& second = spawn("second", 40);
    park(first, wait_on(WaitKind::mutex, 600, 3));
    park(second, wait_on(WaitKind::mutex, 600, 1));
    Mutex& mutex = kernel.mutexes()[600];
    mutex.waiters = {stale.uid, first.uid, second.uid};  // stale no longer waits

    kernel.release_mutex_waiters(600);
    EXPECT_EQ(mutex.owner, first.uid);
    EXPECT_EQ(mutex.lock_count, 3);
    EXPECT_EQ(first.status, ThreadStatus::ready);
    EXPECT_EQ(second.status, ThreadStatus::waiting);
    EXPECT_EQ(mutex.waiters, (std::deque<std::int32_t>{second.uid}));
}

TEST_F(KernelTest, MailboxHandsMessagesToWaitersInOrder) {
    boot();
    Thread& a = spawn("a", 40);
    Thread& b = spawn("b", 40);
    park(a, wait_on(WaitKind::mailbox, 500, 0, 0, kResultA));
    park(b, wait_on(WaitKind::mailbox, 500, 0, 0, kResultB));
    Mailbox& box = kernel.mailboxes()[500];
    box.waiters = {a.uid, b.uid};
    // One message for two waiters: its address goes into the first one's result word, and the
    // second keeps waiting in the queue.
    box.messages = {0x09000000};
    kernel.release_mailbox_waiters(500);
    EXPECT_EQ(a.status, ThreadStatus::ready);
    EXPECT_EQ(runtime.memory().load32(kResultA), 0x09000000u);
    EXPECT_EQ(b.status, ThreadStatus::waiting);
    EXPECT_EQ(box.waiters.size(), 1u);
}

// A queued uid alone doesn't entitle a thread to a message; what the thread waits for now has to
// be this mailbox.
TEST_F(KernelTest, ThreadThatLeftAMailboxWaitIsNotHandedItsNextMessage) {
    boot();
    Thread& timed_out = spawn("timed_out", 40);
    Thread& forced = spawn("forced", 40);
    Mailbox& box = kernel.mailboxes()[500];
    // Indexing creates the semaphore that both threads move on to below.
    kernel.semaphores()[900];

    // One wait ends by its time-out (which leaves the queue), one is forced to end by a service
    // (which leaves its uid queued); both then wait on a semaphore.
    WaitState with_deadline = wait_on(WaitKind::mailbox, 500, 0, 0, kResultA);
    with_deadline.deadline = 10;
    park(timed_out, with_deadline);
    park(forced, wait_on(WaitKind::mailbox, 500, 0, 0, kResultB));
    box.waiters = {timed_out.uid, forced.uid};
    kernel.advance_clock(10);
    kernel.process_timers();
    EXPECT_EQ(timed_out.status, ThreadStatus::ready);
    EXPECT_EQ(v0_of(timed_out), kernel_error::wait_timeout);
    kernel.wake(forced, 0x800201A9);
    // The new waits reuse the same result addresses. A release that checked only for a waiting
    // thread would therefore write the message's address into one of these words.
    park(timed_out, wait_on(WaitKind::sema, 900, 1, 0, kResultA));
    park(forced, wait_on(WaitKind::sema, 900, 1, 0, kResultB));

    box.messages = {0x09000000};
    // Both words are cleared first, so any message handed over would show as a value other than 0.
    runtime.memory().store32(kResultA, 0);
    runtime.memory().store32(kResultB, 0);
    kernel.release_mailbox_waiters(500);
    // The message stays in the box for a later receiver, while the outdated uid is dropped from
    // the queue even though nothing was delivered.
    EXPECT_EQ(box.messages.size(), 1u);
    EXPECT_EQ(runtime.memory().load32(kResultA), 0u);
    EXPECT_EQ(runtime.memory().load32(kResultB), 0u);
    EXPECT_EQ(timed_out.status, ThreadStatus::waiting);
    EXPECT_EQ(forced.status, ThreadStatus::waiting);
    EXPECT_TRUE(box.waiters.empty());
}

TEST_F(KernelTest, CancelWakesEveryWaiterWithTheCode) {
    boot();
    Thread& a = spawn("a", 40);
    Thread& b = spawn("b", 40);
    park(a, wait_on(WaitKind::sema, 900, 1));
    park(b, wait_on(WaitKind::sema, 900, 1));
    // No thread has uid 12345. The call must pass over it, still reach b behind it, and leave the
    // queue empty.
    std::deque<std::int32_t> queue{a.uid, 12345, b.uid};
    kernel.cancel_waiters(queue, 0x800201B5);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(v0_of(a), 0x800201B5u);
    EXPECT_EQ(v0_of(b), 0x800201B5u);
    EXPECT_LT(a.ready_sequence, b.ready_sequence);
}

// The arguments are pattern, wanted bits and mode. 0x2 & 0x3 is 0x2, enough for any but not for
// all; 0x7 & 0x3 is 0x3, so further bits set in the pattern do no harm.
TEST(EventFlagMatch, AnyOrAllBits) {
    EXPECT_TRUE(Kernel::event_flag_matches(0x2, 0x3, event_flag_mode::any));
    EXPECT_FALSE(Kernel::event_flag_matches(0x4, 0x3, event_flag_mode::any));
    EXPECT_FALSE(Kernel::event_flag_matches(0x2, 0x3, 0));
    EXPECT_TRUE(Kernel::event_flag_matches(0x7, 0x3, 0));
}

}  // namespace
}  // namespace varnel::testing
