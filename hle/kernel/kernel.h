#pragma once
// The guest kernel: the console's operating-system kernel as the guest sees it. Guest threads
// are cooperative and share the runtime's one live CPU context; every thread that is not
// running keeps a saved copy, and the kernel copies contexts in and out when it switches. A
// switch happens only at an HLE call's end, a block or exit, the runtime's starvation report
// and the kernel's pseudo functions. Everything runs on the main thread inside the dispatch
// loop; the kernel never runs guest code itself, it only replaces the live context.
//
// Time is a virtual microsecond clock that moves only at defined points: to the next event
// when nothing can run, by 1000 at each starvation report, by the busy clock, and by the work
// of calls that take the console's processor long (finish_working).

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hle/kernel/run_parts.h"
#include "runtime/cpu/context.h"

namespace quorvex {
class Runtime;
}

namespace varnel {

enum class ThreadStatus : std::uint32_t {
    dormant = 0,
    ready = 1,
    running = 2,
    waiting = 3,
    dead = 4
};
// "dormant", "ready", ...; "?" for a value outside the enumeration.
const char* thread_status_name(ThreadStatus status) noexcept;

enum class WaitKind : std::uint32_t {
    none = 0,
    delay = 1,
    sleep = 2,
    sema = 3,
    eventflag = 4,
    mutex = 5,
    mailbox = 6,
    vblank = 7,
    thread_end = 8,
    host = 9,
};
// The names thread dumps print ("thread-end" for thread_end); "?" for an unknown value.
const char* wait_kind_name(WaitKind kind) noexcept;

// Polls host work for a host wait: given whether the wait timed out, the thread's v0 once the
// work answered, or nothing while it keeps waiting.
using HostPoll = std::function<std::optional<std::uint32_t>(bool timed_out)>;

// What a blocked thread waits for.
struct WaitState {
    WaitKind kind = WaitKind::none;
    std::int32_t object = 0;  // awaited object or thread; vblanks still to wait for a vblank wait
    std::uint32_t count = 0;  // wanted semaphore count or mutex locks; event-flag bits
    std::uint32_t mode = 0;   // event-flag mode: 0x01 any bit, 0x10 clear all, 0x20 clear bits
    std::uint32_t result_address = 0;   // receives the pattern or message on success; 0 none
    std::uint32_t timeout_address = 0;  // the caller's time-out word (microseconds); 0 none
    std::optional<std::uint64_t> deadline;
    HostPoll poll;  // host waits only
};

namespace event_flag_mode {
inline constexpr std::uint32_t any = 0x01;
inline constexpr std::uint32_t clear_all = 0x10;
inline constexpr std::uint32_t clear_bits = 0x20;
}  // namespace event_flag_mode

struct Thread {
    // What the scheduler reads on every HLE call's end comes first, in one cache line.
    std::int32_t uid = 0;
    ThreadStatus status = ThreadStatus::dormant;
    bool suspended = false;      // a suspended ready thread is never picked
    std::uint32_t priority = 0;  // smaller is more urgent, 1 to 127
    std::uint64_t ready_sequence = 0;

    std::string name;
    std::uint32_t entry = 0;
    std::uint32_t initial_priority = 0;
    std::uint32_t attributes = 0;  // 0x00100000: do not fill the stack
    std::uint32_t stack_size = 0;  // a multiple of 256
    std::uint32_t stack_base = 0;
    std::uint32_t stack_top = 0;  // base + size - 256: the thread area at the top of the stack
    std::uint32_t gp = 0;
    std::int32_t stack_block = 0;      // memory block of the stack; 0 none
    quorvex::AllegrexContext context;  // saved while the thread does not run
    WaitState wait;
    std::int32_t exit_status = 0;
    std::int32_t wakeup_count = 0;
    std::uint64_t work_us = 0;  // work of a call still to run after a more urgent thread
    // Readied by a call that does not switch (a termination waking its end waiters): it
    // preempts nobody until the thread that readied it gives up the CPU.
    bool wake_deferred = false;
};

// Synchronisation records. Waiters are thread uids in the order the services queued them; a
// uid may outlive its thread's wait and is then skipped by the next release.
struct Semaphore {
    std::string name;
    std::uint32_t attributes = 0;
    std::int32_t count = 0;
    std::int32_t maximum = 0;
    std::deque<std::int32_t> waiters;
};

struct EventFlag {
    std::string name;
    std::uint32_t attributes = 0;
    std::uint32_t pattern = 0;
    std::deque<std::int32_t> waiters;
    std::uint32_t initial_pattern = 0;
};

struct Mutex {
    std::string name;
    std::uint32_t attributes = 0;  // 0x200: the owner may lock again
    std::int32_t owner = 0;
    std::int32_t lock_count = 0;  // 0: free
    std::deque<std::int32_t> waiters;
    // Serves a lightweight mutex, whose state is the guest's work area: the console never frees
    // one for an owner that ends.
    bool lightweight = false;
    // The lightweight mutex's work area, whose count of waiting threads follows every waiter
    // that leaves; 0 for a kernel mutex.
    std::uint32_t work_area = 0;
};

struct Mailbox {
    std::string name;
    std::uint32_t attributes = 0;
    std::deque<std::uint32_t> messages;  // guest addresses
    std::deque<std::int32_t> waiters;
};

// A guest handler waiting to run as an interrupt: on the interrupt stack, returning to the
// interrupt-return pseudo function; the completion receives its v0.
struct InterruptCall {
    std::uint32_t handler = 0;
    std::array<std::uint32_t, 8> arguments{};
    std::uint32_t count = 0;
    std::function<void(std::uint32_t)> completion;
};

struct VTimer {
    std::string name;
    bool active = false;
    std::uint64_t start = 0;     // clock when it was last started
    std::uint64_t base = 0;      // its value when it was last started or stopped
    std::uint64_t schedule = 0;  // the value at which the handler fires
    std::uint32_t handler = 0;   // 0: none
    std::uint32_t common = 0;
};

struct Callback {
    std::string name;
    std::uint32_t handler = 0;
    std::uint32_t common = 0;
    std::int32_t thread = 0;  // owner
    std::uint32_t notify_count = 0;
    std::uint32_t notify_argument = 0;
    bool pending = false;
};

struct SubInterruptHandler {
    std::uint32_t handler = 0;
    std::uint32_t arg = 0;
    bool enabled = false;
};

// Loads a call's arguments as the console passes them: a0-a3 always, then t0-t3 for each
// argument beyond the fourth up to the count, never more than eight.
void load_guest_call_arguments(quorvex::AllegrexContext& context,
                               const std::array<std::uint32_t, 8>& arguments, std::uint32_t count);

// The real-time side of pacing, replaceable so that its arithmetic can be checked exactly.
struct PacingClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::steady_clock::time_point)> sleep_until;

    static PacingClock system();
};

struct MemoryBlock {
    std::string name;
    std::uint32_t address = 0;
    std::uint32_t size = 0;  // a multiple of 256
};

// The console's codes that the kernel itself answers.
namespace kernel_error {
inline constexpr std::uint32_t no_memory = 0x80020190;
inline constexpr std::uint32_t illegal_entry = 0x80020192;
inline constexpr std::uint32_t illegal_priority = 0x80020193;
inline constexpr std::uint32_t illegal_stack_size = 0x80020194;
inline constexpr std::uint32_t illegal_thread = 0x80020197;  // the caller itself
inline constexpr std::uint32_t unknown_thread = 0x80020198;
inline constexpr std::uint32_t dormant = 0x800201A2;
inline constexpr std::uint32_t not_dormant = 0x800201A4;
inline constexpr std::uint32_t cannot_wait = 0x800201A7;
inline constexpr std::uint32_t wait_timeout = 0x800201A8;
inline constexpr std::uint32_t terminated = 0x800201AC;
inline constexpr std::uint32_t unknown_block = 0x800201B6;
inline constexpr std::uint32_t illegal_size = 0x800200D2;
inline constexpr std::uint32_t illegal_address = 0x800200D3;
inline constexpr std::uint32_t illegal_memory_type = 0x800200D8;
}  // namespace kernel_error

// Guest addresses of the kernel's pseudo functions; guest code reaches them through return
// addresses the kernel plants.
namespace kernel_address {
inline constexpr std::uint32_t thread_exit = 0x08800000;
inline constexpr std::uint32_t interrupt_return = 0x08800004;
inline constexpr std::uint32_t idle = 0x08800008;
inline constexpr std::uint32_t guest_call_return = 0x0880000C;
}  // namespace kernel_address

inline constexpr std::uint64_t kVblankPeriodUs = 16683;
// Message pipes, unlike every other wait, answer a time-out up to this long at once.
inline constexpr std::uint64_t kPipeInstantTimeoutUs = 2;

// The kernel's diagnostic and timing switches, read from the game's environment when a guest
// system starts and kept for that kernel's life.
struct KernelSettings {
    bool trace = false;      // TRACE_KERNEL: thread, wait and memory-block events on stderr
    bool busy_clock = true;  // off with NO_BUSY_CLOCK
    bool no_render = false;  // NO_RENDER: no window, so nothing to pace against

    static KernelSettings from_environment();
};

class Kernel {
public:
    struct FreeRange {
        std::uint32_t start = 0;
        std::uint32_t size = 0;
    };

    // The default settings: no trace, busy clock on.
    Kernel();
    explicit Kernel(const KernelSettings& settings);
    ~Kernel();
    Kernel(const Kernel&) = delete;
    Kernel& operator=(const Kernel&) = delete;

    // --- the kernel object and threads -------------------------------------------------------

    // Prepares the kernel for a run on this runtime: starts from a fresh state (the settings
    // stay), makes the user memory (image end rounded up to 4096 to the end of RAM) one free
    // range, registers the pseudo functions and installs the runtime's starvation hook. The
    // runtime's hooks and the pseudo functions reach the current kernel (see kernel()).
    void install(quorvex::Runtime& runtime, std::uint32_t gp, std::uint32_t image_end);

    // The per-run state of the services bound to this kernel (hle/kernel/run_parts.h). A fresh
    // install starts it empty too.
    RunParts& parts() noexcept { return run_parts; }
    const RunParts& parts() const noexcept { return run_parts; }

    // Uid or an error code (as int).
    int create_thread(const std::string& name, std::uint32_t entry, std::uint32_t priority,
                      std::uint32_t stack_size, std::uint32_t attributes, std::uint32_t gp);
    int start_thread(quorvex::AllegrexContext& context, std::int32_t uid,
                     std::uint32_t argument_length, std::uint32_t argument_address);
    // The first thread, "module_start", made current at once with a0/a1 kept.
    void start_loader_thread(quorvex::AllegrexContext& context, std::uint32_t entry);
    void exit_current_thread(quorvex::AllegrexContext& context, std::int32_t status, bool erase);
    // A dormant target: 0x800201A2, or with erase simply deleted.
    int terminate_thread(quorvex::AllegrexContext& context, std::int32_t uid, bool erase);
    // Ends every wait for the end of thread uid with v0.
    void wake_end_waiters(std::int32_t uid, std::uint32_t v0);
    int delete_thread(std::int32_t uid);
    // uid 0 is the current thread; priority 0 the current thread's priority (0x08 to 0x77).
    // Never switches.
    int change_priority(quorvex::AllegrexContext& context, std::int32_t uid,
                        std::uint32_t priority);

    Thread* find_thread(std::int32_t uid) noexcept;
    const Thread* find_thread(std::int32_t uid) const noexcept;
    Thread* current_thread() noexcept;
    std::int32_t current_uid() const noexcept;
    // Every thread in uid order.
    const std::map<std::int32_t, std::unique_ptr<Thread>>& threads() const noexcept;

    // One counter for threads, memory blocks and every kernel object of the HLE modules.
    std::int32_t allocate_uid() noexcept;
    std::uint64_t now_us() const noexcept;
    quorvex::Runtime* runtime() const noexcept;
    const KernelSettings& settings() const noexcept;
    std::uint32_t module_gp() const noexcept;
    // The context every new thread starts from.
    const quorvex::AllegrexContext& register_template() const noexcept;

    bool dispatch_enabled() const noexcept;
    void set_dispatch_enabled(bool enabled) noexcept;
    bool interrupts_enabled() const noexcept;
    void set_interrupts_enabled(bool enabled) noexcept;

    // The thread dump, without a trailing newline.
    std::string describe_threads() const;

    void thread_exit_stub(quorvex::AllegrexContext& context);
    std::uint32_t prepare_thread_stack(Thread& thread);

    // --- scheduler, end of HLE calls and the virtual clock ----------------------------------

    // The normal end of an HLE function: v0, then the busy clock and a switch to a strictly
    // more urgent ready thread; the caller stays first in line at its priority.
    void finish(quorvex::AllegrexContext& context, std::uint32_t result);
    // The end of an HLE call that waits on the console even when the host has done its work at
    // once: every other ready thread, of equal priority too, runs before the caller resumes with
    // v0 = result. A caller that cannot wait (no thread, an interrupt handler, interrupts or
    // dispatch disabled) and a caller with no other thread ready end as with finish.
    void finish_after_wait(quorvex::AllegrexContext& context, std::uint32_t result);
    // The end of a call that puts the caller behind the ready threads of its own priority: as
    // finish, then the first of those runs, if any.
    void finish_behind(quorvex::AllegrexContext& context, std::uint32_t result);
    // The end of a call whose work takes the caller `us` microseconds. Work shorter than 100
    // microseconds in all is owed: time reads include it, and the clock takes it on when the
    // thread next blocks or exits. Longer work moves the clock at once while the caller keeps
    // the CPU, and a more urgent thread that becomes ready meanwhile runs first. Work never
    // brings the next vblank about and makes no pacing sleep.
    void finish_working(quorvex::AllegrexContext& context, std::uint32_t result, std::uint64_t us);
    // The clock with the owed work: what the guest reads as the time.
    std::uint64_t work_now_us() const noexcept;
    // v1:v0.
    void finish64(quorvex::AllegrexContext& context, std::uint64_t result);
    void charge_busy_time();
    // The runtime's work budget ran out: 1000 microseconds pass, and only a more urgent thread
    // that became ready meanwhile takes the CPU (time alone never rotates a priority).
    void on_starvation(quorvex::AllegrexContext& context);
    // The idle loop, run whenever no thread is current.
    void schedule(quorvex::AllegrexContext& context);
    void idle_stub(quorvex::AllegrexContext& context);
    void make_ready(Thread& thread);
    Thread* best_ready_thread() noexcept;
    void save_current(quorvex::AllegrexContext& context, ThreadStatus status);
    // The current thread gives the CPU to a more urgent one, `next`, and stays at the head of
    // the ready threads of its priority: it saves `resume` and the live context becomes next's.
    void preempt_current(quorvex::AllegrexContext& context, const quorvex::AllegrexContext& resume,
                         Thread& next);
    void switch_to(quorvex::AllegrexContext& context, Thread& thread);
    // Moves the clock forward to t; never back.
    void advance_clock(std::uint64_t t);
    std::optional<std::uint64_t> next_event_us() const;

    // --- vblanks and the timer step -----------------------------------------------------------

    std::uint64_t vblank_count() const noexcept;
    std::uint64_t last_vblank_us() const noexcept;
    void on_vblank();
    // Vblanks due, then time-outs and host polls, then virtual timers.
    void process_timers();
    void add_vblank_hook(std::function<void()> hook);
    // The hook may present frames until the wake-up time it is given.
    void set_idle_hook(std::function<void(std::chrono::steady_clock::time_point)> hook);
    // Called each time the idle loop starts.
    void set_poll_hook(std::function<void()> hook);
    // Told the length of each real-time pacing sleep, the idle hook's part included (the
    // performance statistics' pacing time).
    void set_pacing_hook(std::function<void(std::chrono::steady_clock::duration)> hook);

    // --- interrupts, callbacks, virtual timers and nested guest calls ------------------------

    void queue_interrupt(InterruptCall call);
    // Starts the first queued handler on the live context; false when none is queued.
    bool begin_pending_interrupt(quorvex::AllegrexContext& context);
    void interrupt_return_stub(quorvex::AllegrexContext& context);
    bool in_interrupt() const noexcept;
    std::size_t pending_interrupt_count() const noexcept;

    void notify_callback(std::int32_t uid, std::uint32_t argument);
    // Queues the current thread's pending callbacks as interrupt calls; whether any was.
    bool deliver_callbacks();
    std::map<std::int32_t, Callback>& callbacks() noexcept;

    std::map<std::int32_t, VTimer>& vtimers() noexcept;
    std::uint64_t vtimer_value(const VTimer& timer) const noexcept;
    // interrupt number -> sub-interrupt number -> handler
    std::map<std::uint32_t, std::map<std::uint32_t, SubInterruptHandler>>&
    sub_interrupt_handlers() noexcept;

    // Runs guest code as a nested call on the current thread: the HLE function returns without
    // finishing, and the completion (given the live context and the guest's v0) ends it.
    void call_guest(quorvex::AllegrexContext& context, std::uint32_t address,
                    const std::array<std::uint32_t, 8>& arguments,
                    std::function<void(quorvex::AllegrexContext&, std::uint32_t)> completion,
                    std::uint32_t count);
    void guest_call_return_stub(quorvex::AllegrexContext& context);

    // --- real-time pacing ----------------------------------------------------------------------

    // Run by every advance_clock: sleeps while virtual time leads real time. Whether pacing is
    // on.
    bool pace_to_real_time();
    // When virtual time t is due in real time; none without an anchor or while fast loading.
    std::optional<std::chrono::steady_clock::time_point> real_time_of(std::uint64_t t) const;
    void resync_real_time() noexcept;
    void set_pacing_clock(PacingClock clock);

    // --- waits, wake-ups and synchronisation state ------------------------------------------

    // Blocks the current thread; returns with the live context replaced. It does not block, and
    // leaves its answer in v0, when the caller cannot wait (an interrupt handler; interrupts
    // disabled: 0x800201A7), its time-out word lies outside guest memory (0x800200D3) or is 0
    // (0x800201A8 at once). Any other time-out
    // blocks, however short, until the clock reaches it.
    void block(quorvex::AllegrexContext& context, WaitState wait, std::uint32_t wake_result);
    void wake(Thread& thread, std::uint32_t v0);
    void delay_current(quorvex::AllegrexContext& context, std::uint64_t microseconds,
                       std::uint32_t result);
    void wait_host(quorvex::AllegrexContext& context, std::optional<std::uint64_t> timeout,
                   HostPoll poll);
    void finish_wait_timeout(Thread& thread);
    void remove_waiter(Thread& thread);
    void cancel_waiters(std::deque<std::int32_t>& queue, std::uint32_t v0);
    // Answers now, in line order, the host waits on `object` of the threads in `waiters`: each
    // whose condition the calling service has just met wakes inside the call with its answer,
    // and one more urgent than the caller runs when the call ends. For services whose waits are
    // host waits tagged with the object's uid (pools, message pipes).
    void answer_host_waits(const std::deque<std::int32_t>& waiters, std::int32_t object);
    void release_semaphore_waiters(std::int32_t uid);
    void release_event_flag_waiters(std::int32_t uid);
    void release_mutex_waiters(std::int32_t uid);
    void release_mailbox_waiters(std::int32_t uid);
    static bool event_flag_matches(std::uint32_t pattern, std::uint32_t bits,
                                   std::uint32_t mode) noexcept;

    // What a thread leaves behind when it ends: the mutexes it still holds go to their next
    // waiters (exit and termination), and its callbacks go with it (deletion).
    void release_mutexes_of(std::int32_t thread);
    void delete_callbacks_of(std::int32_t thread);

    std::map<std::int32_t, Semaphore>& semaphores() noexcept;
    std::map<std::int32_t, EventFlag>& event_flags() noexcept;
    std::map<std::int32_t, Mutex>& mutexes() noexcept;
    std::map<std::int32_t, Mailbox>& mailboxes() noexcept;

    // --- guest memory blocks ------------------------------------------------------------------

    // type 0 low, 1 high, 2 at an address, 3 low aligned, 4 high aligned; the last argument is
    // the address for type 2 and the alignment for types 3 and 4. Uid or an error code.
    int allocate_block(const std::string& name, std::uint32_t type, std::uint32_t size,
                       std::uint32_t address_or_alignment);
    int free_block(std::int32_t uid);
    const MemoryBlock* find_block(std::int32_t uid) const noexcept;
    std::uint32_t free_memory() const noexcept;
    std::uint32_t largest_free_memory() const noexcept;
    const std::vector<FreeRange>& free_ranges() const noexcept;

    struct Impl;

private:
    void run_busy_clock();
    bool work_step(Thread& thread);
    std::uint64_t settle_work();

    std::unique_ptr<Impl> impl;
    // After impl, so destroyed first: a service's part may still refer to kernel objects.
    RunParts run_parts;
};

// The kernel of the guest system that exists now (app/system/guest_system.h owns it), also what the
// runtime's hooks and the pseudo functions reach. With none it throws quorvex::Error: a kernel
// lives only as long as its guest system, so nothing is left over from an earlier run.
Kernel& kernel();
// The run that may be going on now, for what reads it from outside any guest call and so
// cannot be handed a kernel (an interface answer, a reload hook, a probe between frames).
// Between runs there is none: find() is then null.
struct RunningKernel {
    static Kernel* find() noexcept;
};

// Makes `kernel` (null: none) what kernel() returns. The guest system calls this when it starts
// and ends; a kernel that is destroyed while current clears it.
void set_current_kernel(Kernel* kernel) noexcept;

}  // namespace varnel
