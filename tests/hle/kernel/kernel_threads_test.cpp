// Guest threads: creation checks and stacks, start arguments, exits, termination, deletion,
// priorities and the thread dump.

#include <cstdlib>

#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {
namespace {

using quorvex::AllegrexContext;

// One row of the creation table. A row expects either an error or a stack size: when
// expected_error is nonzero the test returns before it reads expected_stack, so refused rows carry
// 0 there.
struct CreateCase {
    // Becomes the suffix of the test's name through the lambda below, so it must be unique in the
    // table and hold only letters, digits and underscores.
    const char* label;
    std::uint32_t entry;
    std::uint32_t priority;
    std::uint32_t stack_size;
    std::uint32_t expected_error;  // 0: created
    // The size after rounding up to a multiple of 256: 513 gives 768, while 512 stays as it is.
    std::uint32_t expected_stack;
};

// KernelTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second Test base.
class CreateThreadTest : public KernelTest, public ::testing::WithParamInterface<CreateCase> {};

// No thread is booted here, so the thread created is the kernel's first. That makes the check for
// an empty thread list and the exact stack position below possible.
TEST_P(CreateThreadTest, ChecksInOrderAndRoundsTheStack) {
    const CreateCase& c = GetParam();
    const int result = kernel.create_thread("t", c.entry, c.priority, c.stack_size, 0, kGp);
    if (c.expected_error != 0) {
        EXPECT_EQ(static_cast<std::uint32_t>(result), c.expected_error);
        // A refusal must leave nothing behind, not even a half-made thread.
        EXPECT_TRUE(kernel.threads().empty());
        return;
    }
    const Thread* thread = kernel.find_thread(result);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(thread->stack_size, c.expected_stack);
    EXPECT_EQ(thread->status, ThreadStatus::dormant);
    EXPECT_EQ(kernel.find_block(thread->stack_block)->size, c.expected_stack);
    // The stack block ends where user memory ends: 512 bytes put its base at 0x09FFFE00.
    EXPECT_EQ(thread->stack_base + thread->stack_size, 0x0A000000u);  // from the high end
    EXPECT_EQ(kernel.find_block(thread->stack_block)->name, "stack:t");
}

// A row with two faults fixes the order of the checks: priority 0 with stack size 0 must give the
// priority error, so priority is checked before size. Priority 0x77 with 511 bytes gets as far as
// the size error, which makes 0x77 valid and 0x78 the first value too high. 0xFFFFFFFF would wrap
// to 0 if rounded in 32 bits, and must fail like a stack that finds no room. 0x01800000 is 24 MiB,
// more than the 23 MiB of user memory.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateThreadTest,
    ::testing::Values(CreateCase{"stack_512", kEntry, 32, 512, 0, 512},
                      CreateCase{"stack_513", kEntry, 32, 513, 0, 768},
                      CreateCase{"entry_zero_taken", 0, 32, 4096, 0, 4096},
                      CreateCase{"entry_in_kernel_space", 0x88000000, 32, 4096, 0x800200D3, 0},
                      CreateCase{"entry_unaligned", kEntry + 2, 32, 4096, 0x80020192, 0},
                      CreateCase{"priority_zero_before_stack", kEntry, 0, 0, 0x80020193, 0},
                      CreateCase{"priority_7", kEntry, 7, 4096, 0x80020193, 0},
                      CreateCase{"priority_0x78", kEntry, 0x78, 4096, 0x80020193, 0},
                      CreateCase{"stack_too_small", kEntry, 0x77, 511, 0x80020194, 0},
                      CreateCase{"stack_rounding_past_32_bits", kEntry, 32, 0xFFFFFFFF, 0x80020190,
                                 0},
                      CreateCase{"stack_too_large", kEntry, 32, 0x01800000, 0x80020190, 0}),
    [](const auto& info) { return std::string(info.param.label); });

// The last 256 bytes of the stack block are the thread area, and stack_top is its first byte. With
// 0x1000 bytes at the end of user memory, the base is 0x09FFF000 and stack_top 0x09FFFF00.
TEST_F(KernelTest, NewStackIsFilledAndItsThreadAreaLaidOut) {
    const int uid = kernel.create_thread("t", kEntry, 32, 0x1000, 0, kGp);
    const Thread& t = *kernel.find_thread(uid);
    const quorvex::GuestMemory& memory = runtime.memory();
    EXPECT_EQ(t.stack_top, t.stack_base + 0x1000 - 256);
    // The lowest word holds the uid instead of the fill, which starts one word higher and runs up
    // to the thread area.
    EXPECT_EQ(memory.load32(t.stack_base), static_cast<std::uint32_t>(uid));
    EXPECT_EQ(memory.load32(t.stack_base + 4), 0xFFFFFFFFu);
    EXPECT_EQ(memory.load32(t.stack_top - 4), 0xFFFFFFFFu);
    // The thread area is cleared rather than filled, and then gets its own few words: the uid at
    // 192, the stack base at 200 and all ones in the last two.
    EXPECT_EQ(memory.load32(t.stack_top), 0u);
    EXPECT_EQ(memory.load32(t.stack_top + 192), static_cast<std::uint32_t>(uid));
    EXPECT_EQ(memory.load32(t.stack_top + 200), t.stack_base);
    EXPECT_EQ(memory.load32(t.stack_top + 248), 0xFFFFFFFFu);
    EXPECT_EQ(memory.load32(t.stack_top + 252), 0xFFFFFFFFu);

    // The attribute 0x00100000 turns the fill off, so the word above the uid slot still reads as
    // 0. The first thread keeps its stack, so this one lies on memory not filled before.
    const int unfilled = kernel.create_thread("u", kEntry, 32, 0x1000, 0x00100000, kGp);
    const Thread& u = *kernel.find_thread(unfilled);
    EXPECT_EQ(memory.load32(u.stack_base + 4), 0u);
}

TEST_F(KernelTest, StartCopiesTheArgumentBelowTheThreadArea) {
    boot();
    // Below kImageEnd and so outside user memory, where no stack can be allocated over the source
    // bytes.
    const std::uint32_t source = 0x08880000;
    for (std::uint32_t i = 0; i < 5; ++i) runtime.memory().store8(source + i, 'a' + i);
    // The gp differs from kGp so that the check below can tell the thread's own value from the
    // module's. Priority 40 ranks behind the caller's 32, so the start leaves the thread ready and
    // its registers can be read from its saved context.
    const int uid = kernel.create_thread("t", kEntry, 40, 0x1000, 0, 0x1234);
    ASSERT_EQ(kernel.start_thread(cpu(), uid, 5, source), 0);
    const Thread& t = *kernel.find_thread(uid);
    const AllegrexContext& c = t.context;
    EXPECT_EQ(c.gpr[AllegrexContext::kA0], 5u);
    // The argument's room is rounded up to 16 bytes: 5 bytes take 16, so the copy starts at
    // stack_top - 16. The stack pointer lies another 64 bytes lower, at stack_top - 80.
    EXPECT_EQ(c.gpr[AllegrexContext::kA1], t.stack_top - 16);
    EXPECT_EQ(c.gpr[AllegrexContext::kSp], t.stack_top - 80);
    EXPECT_EQ(c.gpr[quorvex::AllegrexContext::kK0], t.stack_top);
    // An entry function that simply returns lands in the kernel's exit stub.
    EXPECT_EQ(c.gpr[AllegrexContext::kRa], kernel_address::thread_exit);
    EXPECT_EQ(c.gpr[AllegrexContext::kGp], 0x1234u);
    EXPECT_EQ(c.vfpu_ctrl[AllegrexContext::kPfxs], 0xE4u);
    EXPECT_EQ(c.pc, kEntry);
    for (std::uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(runtime.memory().load8(t.stack_top - 16 + i), 'a' + i);
    EXPECT_EQ(t.status, ThreadStatus::ready);
    // The thread is ready by now, and only a dormant one can be started; an unknown uid has its
    // own error.
    EXPECT_EQ(static_cast<std::uint32_t>(kernel.start_thread(cpu(), uid, 0, 0)),
              kernel_error::not_dormant);
    EXPECT_EQ(static_cast<std::uint32_t>(kernel.start_thread(cpu(), 4444, 0, 0)),
              kernel_error::unknown_thread);
}

TEST_F(KernelTest, ArgumentLargerThanTheStackIsRefusedUntouched) {
    boot();
    const int uid = kernel.create_thread("t", kEntry, 40, 0x1000, 0, kGp);
    const Thread& t = *kernel.find_thread(uid);
    // The word just under the stack serves as a marker: a copy that ran past the low end would
    // overwrite it.
    const std::uint32_t below = t.stack_base - 4;
    runtime.memory().store32(below, 0x12345678);
    // The stack has 0x1000 - 256 = 3840 bytes below the thread area, so 3841 is the first length
    // too long. 0xFFFFFFFF would wrap to 0 if rounded up to 16 in 32 bits, and so slip past a
    // check made after the rounding.
    for (const std::uint32_t length : {0x1000u - 256 + 1, 0xFFFFFFFFu}) {
        EXPECT_EQ(static_cast<std::uint32_t>(kernel.start_thread(cpu(), uid, length, 0x08880000)),
                  kernel_error::illegal_size);
        // The thread must stay dormant after a refusal, or the valid start at the end would fail.
        EXPECT_EQ(t.status, ThreadStatus::dormant);
    }
    EXPECT_EQ(runtime.memory().load32(below), 0x12345678u);
    // The largest argument that fits ends right below the thread area.
    EXPECT_EQ(kernel.start_thread(cpu(), uid, 0x1000 - 256, 0x08880000), 0);
    // 3840 is already a multiple of 16, so the copy starts exactly at the stack's base.
    EXPECT_EQ(t.context.gpr[AllegrexContext::kA1], t.stack_base);
}

// Without an argument no room is set aside, a1 is 0 and only the 64 byte gap remains.
TEST_F(KernelTest, StartWithoutArgumentPointsSpBelowTheThreadArea) {
    boot();
    Thread& t = spawn("t", 40);
    EXPECT_EQ(t.context.gpr[AllegrexContext::kA1], 0u);
    EXPECT_EQ(t.context.gpr[AllegrexContext::kSp], t.stack_top - 64);
}

TEST_F(KernelTest, FirstThreadIsDeletedWhenItsEntryReturnsOthersStayDormant) {
    const std::uint32_t before = kernel.free_memory();
    // Set before boot, because the loader thread takes over the live a0 and a1 instead of getting
    // arguments of its own.
    cpu().gpr[AllegrexContext::kA0] = 33;
    cpu().gpr[AllegrexContext::kA1] = 0x08100000;
    Thread& main = boot();
    EXPECT_EQ(cpu().gpr[AllegrexContext::kA0], 33u);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kA1], 0x08100000u);
    EXPECT_EQ(cpu().gpr[AllegrexContext::kSp], main.stack_top - 64);
    // The loader thread's stack takes 0x40000 bytes, 256 KiB.
    EXPECT_EQ(kernel.free_memory(), before - 0x40000);
    Thread& worker = spawn("worker", 40);
    // Kept as a number, so that the worker can be looked up again after it has exited.
    const std::int32_t worker_uid = worker.uid;

    // The exit stub takes the thread's exit status from v0, where the returning entry function
    // leaves it.
    cpu().gpr[AllegrexContext::kV0] = 0;
    kernel.thread_exit_stub(cpu());  // module_start returns; the worker runs
    // 256 is the first uid the kernel hands out, here module_start's. The reference main is
    // dangling from here on.
    EXPECT_EQ(kernel.find_thread(256), nullptr);
    ASSERT_EQ(current_name(), "worker");

    cpu().gpr[AllegrexContext::kV0] = 0x2A;
    kernel.thread_exit_stub(cpu());  // nothing left to run: deadlock
    const Thread* gone = kernel.find_thread(worker_uid);
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->status, ThreadStatus::dormant);
    EXPECT_EQ(gone->exit_status, 0x2A);
    EXPECT_TRUE(runtime.stopped());
    // The first thread's 0x40000 bytes came back with its deletion; the dormant worker still holds
    // its 0x1000.
    EXPECT_EQ(kernel.free_memory(), before - 0x1000);
}

TEST_F(KernelTest, ExitAndTerminationWakeThreadEndWaiters) {
    boot();
    Thread& target = spawn("target", 40);
    // The reference to target stays in use after this thread is created, so the kernel must not
    // move its threads in memory when it adds one.
    Thread& waiter = spawn("waiter", 40);
    // No queue is filled for this wait: its kind and the target's uid are what the kernel has to
    // find the waiter by.
    park(waiter, wait_on(WaitKind::thread_end, target.uid));

    EXPECT_EQ(kernel.terminate_thread(cpu(), target.uid, false), 0);
    EXPECT_EQ(target.status, ThreadStatus::dormant);
    EXPECT_EQ(static_cast<std::uint32_t>(target.exit_status), kernel_error::terminated);
    EXPECT_EQ(waiter.status, ThreadStatus::ready);
    // The waiter is ready but not running, so its result goes into its saved context. It is the
    // target's exit status, here the termination error.
    EXPECT_EQ(waiter.context.gpr[AllegrexContext::kV0], kernel_error::terminated);

    // Waiting again takes the waiter out of the scheduler's choice, and the dormant target can be
    // started a second time.
    park(waiter, wait_on(WaitKind::thread_end, target.uid));
    ASSERT_EQ(kernel.start_thread(cpu(), target.uid, 0, 0), 0);
    sleep_current();  // the restarted target is the only ready thread
    ASSERT_EQ(current_name(), "target");
    kernel.exit_current_thread(cpu(), 0x99, false);
    EXPECT_EQ(current_name(), "waiter");
    // The waiter is now current, so its v0 is in the live registers and no longer in its saved
    // context.
    EXPECT_EQ(cpu().gpr[AllegrexContext::kV0], 0x99u);
    EXPECT_EQ(target.status, ThreadStatus::dormant);
    EXPECT_EQ(target.exit_status, 0x99);
}

TEST_F(KernelTest, TerminateAndDeleteErrors) {
    boot();
    Thread& t = spawn("t", 40);
    // 256 is the calling thread itself, which gets a different error from a uid that does not
    // exist.
    EXPECT_EQ(static_cast<std::uint32_t>(kernel.terminate_thread(cpu(), 256, false)),
              kernel_error::illegal_thread);
    EXPECT_EQ(static_cast<std::uint32_t>(kernel.terminate_thread(cpu(), 4444, false)),
              kernel_error::unknown_thread);
    EXPECT_EQ(static_cast<std::uint32_t>(kernel.delete_thread(t.uid)), kernel_error::not_dormant);
    EXPECT_EQ(static_cast<std::uint32_t>(kernel.delete_thread(4444)), kernel_error::unknown_thread);

    // The queue and the thread's wait are set up by hand and must agree: the semaphore lists the
    // uid, and the wait names the semaphore.
    kernel.semaphores()[900].waiters = {t.uid};
    park(t, wait_on(WaitKind::sema, 900, 1));
    const std::uint32_t free_before = kernel.free_memory();
    // The last argument asks for deletion too, which leaves t dangling; the checks after it read
    // only the semaphore and the free memory.
    EXPECT_EQ(kernel.terminate_thread(cpu(), t.uid, true), 0);  // leaves the queue, frees the stack
    EXPECT_TRUE(kernel.semaphores()[900].waiters.empty());
    EXPECT_EQ(kernel.free_memory(), free_before + 0x1000);
}

TEST_F(KernelTest, ChangePriority) {
    boot();
    Thread& a = spawn("a", 40);
    spawn("b", 40);
    // Setting the priority a thread already has is not a no-op: it moves the thread to the back of
    // its priority.
    EXPECT_EQ(kernel.change_priority(cpu(), a.uid, 40), 0);
    EXPECT_EQ(ready_order(), (std::vector<std::string>{"b", "a"}));  // behind its equals

    EXPECT_EQ(kernel.change_priority(cpu(), a.uid, 0), 0);  // 0: the caller's priority
    EXPECT_EQ(a.priority, 32u);
    EXPECT_EQ(current_name(), "module_start");  // never switches here

    // Uid 0 stands for the calling thread. The next check reads whichever thread is current, so 50
    // also shows that module_start kept running although a at 32 and b at 40 now rank before it.
    EXPECT_EQ(kernel.change_priority(cpu(), 0, 50), 0);
    EXPECT_EQ(kernel.current_thread()->priority, 50u);
    EXPECT_EQ(static_cast<std::uint32_t>(kernel.change_priority(cpu(), a.uid, 128)),
              kernel_error::illegal_priority);
    const int dormant = kernel.create_thread("d", kEntry, 40, 0x1000, 0, kGp);
    // Priority 10 is in range, so the refusal comes from the thread's state alone.
    EXPECT_EQ(static_cast<std::uint32_t>(kernel.change_priority(cpu(), dormant, 10)),
              kernel_error::dormant);
    EXPECT_EQ(static_cast<std::uint32_t>(kernel.change_priority(cpu(), 4444, 10)),
              kernel_error::unknown_thread);
}

TEST_F(KernelTest, DescribeThreads) {
    // Cleared first, so that the pc in the dump can only come from the boot.
    cpu().pc = 0;
    boot();
    EXPECT_EQ(kernel.describe_threads(),
              "threads (virtual time 0 ms, vblanks 0):\n"
              "  uid=256 module_start prio=0x00000020 running pc=0x08804000");

    // Creating a thread uses up two uids, so the dump below shows 256, 258, 260 and 262.
    Thread& sema_waiter = spawn("sw", 40);
    Thread& flag_waiter = spawn("fw", 41);
    kernel.semaphores()[900] = Semaphore{"lock", 0, 1, 5, {}};
    kernel.event_flags()[901].pattern = 0x10;
    WaitState sema_wait = wait_on(WaitKind::sema, 900, 2);
    // In microseconds; the dump cuts it to whole milliseconds, 123. It lies beyond the 40000 the
    // clock reaches below, so the wait has not timed out when the dump is made.
    sema_wait.deadline = 123456;
    park(sema_waiter, sema_wait);
    park(flag_waiter, wait_on(WaitKind::eventflag, 901, 0x3, 0x21));
    // A waiting thread's pc is printed from its saved context, the running thread's from the live
    // registers.
    sema_waiter.context.pc = 0x08804400;
    flag_waiter.context.pc = 0x08804500;
    kernel.create_thread("idle", kEntry, 64, 0x1000, 0, kGp);
    // Vblanks come every 16683 microseconds, at 16683 and 33366, so two have passed by 40000. They
    // are counted in process_timers, after the clock has moved.
    kernel.advance_clock(40000);
    kernel.process_timers();

    EXPECT_EQ(kernel.describe_threads(),
              "threads (virtual time 40 ms, vblanks 2):\n"
              "  uid=256 module_start prio=0x00000020 running pc=0x08804000\n"
              "  uid=258 sw prio=0x00000028 waiting wait=sema object=900 want=2 count=1 name=lock "
              "deadline=123ms pc=0x08804400\n"
              "  uid=260 fw prio=0x00000029 waiting wait=eventflag object=901 bits=0x00000003 "
              "mode=0x00000021 pattern=0x00000010 pc=0x08804500\n"
              "  uid=262 idle prio=0x00000040 dormant");
}

}  // namespace
}  // namespace varnel::testing

namespace varnel::testing {
namespace {

struct IntervalCase {
    const char* label;
    // Null removes the variable, which gives the default budget of 20000.
    const char* value;  // null: unset
    std::uint64_t budget;
};

// Does not build on KernelTest, whose constructor installs the kernel before a test body could set
// the variable.
class StarvationIntervalTest : public ::testing::TestWithParam<IntervalCase> {};

TEST_P(StarvationIntervalTest, SetsTheRuntimesYieldBudget) {
    const IntervalCase& c = GetParam();
    if (c.value != nullptr)
        setenv("SKRQ_STARVATION_INTERVAL", c.value, 1);
    else
        unsetenv("SKRQ_STARVATION_INTERVAL");
    // The variable has to be in place before install, which turns it into the runtime's budget.
    quorvex::Runtime runtime(32u << 20);
    Kernel kernel;
    kernel.install(runtime, kGp, kImageEnd);
    // The environment belongs to the whole process, so a value left behind would reach the kernels
    // of later tests.
    unsetenv("SKRQ_STARVATION_INTERVAL");
    EXPECT_EQ(runtime.corpus_process().yield_budget, c.budget);
}

// The number is read as far as it goes, with 0x for hexadecimal: "0x40" gives 64 and "300ms" gives
// 300. Text without a leading number gives 0, the same as "0".
INSTANTIATE_TEST_SUITE_P(Cases, StarvationIntervalTest,
                         ::testing::Values(IntervalCase{"unset", nullptr, 20000},
                                           IntervalCase{"decimal", "500", 500},
                                           IntervalCase{"hexadecimal", "0x40", 64},
                                           IntervalCase{"leading_number", "300ms", 300},
                                           IntervalCase{"empty_switches_off", "", 0},
                                           IntervalCase{"text_switches_off", "often", 0},
                                           IntervalCase{"zero_switches_off", "0", 0}),
                         [](const auto& info) { return std::string(info.param.label); });

// The fixture's constructor has installed the kernel once already; this is a second install over a
// kernel with threads, a moved clock and used uids.
TEST_F(KernelTest, InstallingAgainStartsFromAFreshKernel) {
    boot();
    spawn("t", 40);
    kernel.advance_clock(5000);
    kernel.install(runtime, kGp, kImageEnd);
    EXPECT_TRUE(kernel.threads().empty());
    EXPECT_EQ(kernel.current_thread(), nullptr);
    EXPECT_EQ(kernel.now_us(), 0u);
    // All of user memory, 0x0A000000 - 0x08900000, so the stacks of both old threads are free
    // again.
    EXPECT_EQ(kernel.free_memory(), 0x01700000u);
    // Uids start over, so a number kept from before the install may now name something else.
    EXPECT_EQ(kernel.allocate_uid(), 256);
    EXPECT_TRUE(runtime.has_function(kernel_address::thread_exit));
    EXPECT_TRUE(runtime.has_function(kernel_address::idle));
}

}  // namespace
}  // namespace varnel::testing
