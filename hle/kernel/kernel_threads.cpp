// The kernel object and its guest threads: installation, creation, start, exit, termination,
// deletion, priorities and the thread dump.

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/kernel_state.h"
#include "platform/numbers.h"
#include "profile/env.h"
#include "runtime/base/error.h"
#include "runtime/dispatch_hooks.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;
using quorvex::hex32;

// The stack code acts on these three bits: the first skips the 0xFF fill in prepare_thread_stack,
// the second zeroes the stack in delete_thread, the third changes the placement argument
// create_thread gives allocate_block. They are outside kRefusedThreadAttributes and inside
// kShownThreadAttributes, so a caller may pass them and they survive in the thread's record, where
// the first two are read back.
constexpr std::uint32_t kNoStackFill = 0x00100000;
constexpr std::uint32_t kClearStackAtDelete = 0x00200000;
constexpr std::uint32_t kStackFromLow = 0x00400000;
// The first thread is the program's main thread: a user thread that may use the VFPU.
constexpr std::uint32_t kMainThreadAttributes = 0x800040FF;
// Bytes at the high end of each stack that hold the thread area, so a thread's own stack begins
// below them. start_thread subtracts this from the stack size, which cannot wrap because
// create_thread takes no stack under 512 bytes.
constexpr std::uint32_t kThreadAreaSize = 256;
constexpr std::uint32_t kLoaderStackSize = 0x40000;
constexpr std::uint32_t kLoaderPriority = 32;
// The priorities a user thread may be created with or changed to; those outside belong to the
// system.
constexpr std::uint32_t kUserPriorityMin = 0x08;
// Both limits are inclusive: 0x08 and 0x77 are accepted, 0x07 and 0x78 are not.
constexpr std::uint32_t kUserPriorityMax = 0x77;
// Attribute bits a user thread may not ask for: the kernel's own modes and reserved bits.
constexpr std::uint32_t kRefusedThreadAttributes = 0x070F9F00;
// What a user thread's record shows: always the user bit and a full low byte, then only the VFPU,
// the scratchpad and the three stack bits of what was passed.
constexpr std::uint32_t kShownThreadAttributesBase = 0x800000FF;
// For example, a passed 0x00404000 is recorded as 0x800000FF | 0x00404000 = 0x804040FF. Bits
// outside this mask are dropped without an error unless kRefusedThreadAttributes names them.
constexpr std::uint32_t kShownThreadAttributes = 0x00706000;
// Like the other error codes it has the top bit set, so as an int it is negative and cannot be
// taken for a uid.
constexpr std::uint32_t kIllegalAttributes = 0x80020191;
constexpr std::uint64_t kDefaultStarvationInterval = 20000;
// What a new thread's registers hold that it is not given: at, v0, v1, a2, a3, t0-t9 and s0-s7
// (a0 and a1 carry its arguments).
constexpr std::uint32_t kUnsetRegister = 0xDEADBEEF;
// Indices into gpr. Left out are 0, which reads as zero, the argument registers 4 and 5, and 26 to
// 31: of these k0, gp, sp and ra are set when a thread starts, the others keep what an
// AllegrexContext starts with.
constexpr unsigned kUnsetRegisters[] = {1,  2,  3,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                        15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25};
constexpr std::uint32_t kUnsetFpuRegister = 0x7F800001;
constexpr std::uint32_t kNewThreadFcr31 = 0x00000E00;

// The current guest system's kernel, for the runtime's hooks and the pseudo functions, which
// are plain function pointers with no room for their kernel; the guest system sets it when it
// starts and clears it when it ends, so it never outlives the run. It holds no state itself.
Kernel* g_current = nullptr;

// The pseudo functions: a thread's entry returns to the first with its exit status in v0; the
// live context waits at the second while no thread is current, and reaching it schedules.
void thread_exit_entry(AllegrexContext& context) { kernel().thread_exit_stub(context); }
// Like its neighbours it gets its kernel from kernel(), so reaching it while none is set throws
// instead of going through a null pointer.
void idle_entry(AllegrexContext& context) { kernel().idle_stub(context); }
void interrupt_return_entry(AllegrexContext& context) { kernel().interrupt_return_stub(context); }
void guest_call_return_entry(AllegrexContext& context) { kernel().guest_call_return_stub(context); }
// Not registered at a guest address like the four above: install hands it to the runtime as the
// starvation hook.
void starvation_entry(quorvex::Runtime&, AllegrexContext& context) {
    kernel().on_starvation(context);
}

// Does not return, so kernel() may dereference g_current right after its check.
[[noreturn]] void no_current_kernel() {
    throw quorvex::Error("No guest system is running: the guest kernel exists only inside one");
}

// The sum is made in 64 bits, so adding multiple - 1 cannot wrap a 32-bit value. round_up(33, 16)
// is 48 / 16 * 16 = 48, and a value that is already a multiple stays as it is.
constexpr std::uint32_t round_up(std::uint64_t value, std::uint64_t multiple) {
    return static_cast<std::uint32_t>((value + multiple - 1) / multiple * multiple);
}

// An unset variable and an unreadable one differ: unset gives the default, while text that starts
// with no number gives 0. "500us" reads as 500.
std::uint64_t starvation_interval() {
    const std::optional<std::string> value = env("STARVATION_INTERVAL");
    // The number the text starts with, in C notation; 0 when it starts with none.
    constexpr platform::NumberSyntax leading{.base = platform::NumberBase::c_notation,
                                             .trailing_text = true};
    return value ? platform::parse_unsigned(*value, leading).value_or(0)
                 : kDefaultStarvationInterval;
}

// Fills whole words only, so up to three bytes at the end of an odd size stay untouched; stack
// sizes are multiples of 256 and leave none.
void fill_words(quorvex::GuestMemory& memory, std::uint32_t address, std::uint32_t size,
                std::uint32_t word) {
    // The quick path needs one host pointer for the whole range. Without it each word goes through
    // store32 below.
    if (std::uint8_t* bytes = memory.raw_pointer(address, size)) {
        for (std::uint32_t offset = 0; offset + 4 <= size; offset += 4)
            std::memcpy(bytes + offset, &word, 4);
        return;
    }
    // The offset is 64 bits wide here, so offset + 4 cannot wrap and the loop ends for any 32-bit
    // size.
    for (std::uint64_t offset = 0; offset + 4 <= size; offset += 4)
        memory.store32(static_cast<std::uint32_t>(address + offset), word);
}

}  // namespace

// The busy clock is the one setting that is on by default and that its variable turns off. Nothing
// reads the environment unless this is called: a default-constructed Kernel takes the plain
// KernelSettings.
KernelSettings KernelSettings::from_environment() {
    KernelSettings settings;
    settings.trace = env_set("TRACE_KERNEL");
    settings.busy_clock = !env_set("NO_BUSY_CLOCK");
    settings.no_render = env_set("NO_RENDER");
    return settings;
}

// The names stand in the order of ThreadStatus, so a new status needs its name at the same
// position here. A value past the table gives "?" instead of reading beyond it.
const char* thread_status_name(ThreadStatus status) noexcept {
    static constexpr const char* kNames[] = {"dormant", "ready", "running", "waiting", "dead"};
    const auto index = static_cast<std::uint32_t>(status);
    return index < std::size(kNames) ? kNames[index] : "?";
}

Kernel::Kernel() : Kernel(KernelSettings{}) {}

// Until install runs, the kernel has no runtime and no free guest memory, so no thread can be
// created or started yet.
Kernel::Kernel(const KernelSettings& settings) : impl(std::make_unique<Impl>()) {
    impl->settings = settings;
}

// Clears the pointer only if it is this kernel's own; another kernel may have become current in
// the meantime and must stay so.
Kernel::~Kernel() {
    if (g_current == this) g_current = nullptr;
}

// For callers that cannot go on without a kernel: it throws when none is set. RunningKernel::find
// returns null in that case instead.
Kernel& kernel() {
    if (g_current == nullptr) [[unlikely]]
        no_current_kernel();
    return *g_current;
}

Kernel* RunningKernel::find() noexcept { return g_current; }

void set_current_kernel(Kernel* kernel) noexcept { g_current = kernel; }

// Starts a run from nothing by replacing the whole Impl: threads, uids, clock, semaphores and
// memory blocks begin anew. Only the settings and the pacing clock are carried over. Hooks live in
// Impl too, so those set before install are lost and must be set after it. No Thread pointer from
// an earlier run may be used afterwards.
void Kernel::install(quorvex::Runtime& runtime, std::uint32_t gp, std::uint32_t image_end) {
    const KernelSettings settings = impl->settings;
    PacingClock pacing_clock = std::move(impl->pacing_clock);
    // The run's parts go first, while the old Impl still exists.
    run_parts.clear();
    impl = std::make_unique<Impl>();
    Impl& s = *impl;
    s.settings = settings;
    s.pacing_clock = std::move(pacing_clock);
    s.runtime = &runtime;
    s.module_gp = gp;
    // A new thread finds no register cleared: what it is not given reads 0xDEADBEEF (the FPU's a
    // signalling NaN), and FCR31 has the invalid, division-by-zero and overflow enables set.
    s.register_template = AllegrexContext{};
    // The template is copied whole into each thread that starts, so what is set here is what its
    // entry finds in registers nobody gave it.
    for (const unsigned r : kUnsetRegisters) s.register_template.gpr[r] = kUnsetRegister;
    s.register_template.hi = s.register_template.lo = kUnsetRegister;
    for (std::uint32_t& fpr : s.register_template.fpr) fpr = kUnsetFpuRegister;
    for (std::uint32_t& vpr : s.register_template.vpr) vpr = kUnsetFpuRegister;  // the VFPU's too
    s.register_template.fcr31 = kNewThreadFcr31;
    // The module's gp serves the first thread; start_thread overwrites it with the gp recorded for
    // its thread.
    s.register_template.gpr[AllegrexContext::kGp] = gp;
    s.register_template.vfpu_ctrl[AllegrexContext::kPfxs] = 0xE4;
    s.register_template.vfpu_ctrl[AllegrexContext::kPfxt] = 0xE4;
    s.register_template.vfpu_ctrl[AllegrexContext::kPfxd] = 0;
    s.register_template.vfpu_ctrl[AllegrexContext::kCc] = 0x8;  // a thread starts with CC bit 3 set

    // Guest memory is handed out from the first 4096-byte page after the image: an image ending at
    // 0x08812345 gives a start of 0x08813000. The end is kept in 64 bits so that base plus size
    // cannot wrap.
    const std::uint64_t start = round_up(image_end, 4096);
    const std::uint64_t end =
        std::uint64_t{quorvex::GuestMemory::kRamBase} + runtime.memory().size();
    // An image that reaches the end of RAM leaves no range; without the test, end - start would
    // wrap to a huge size.
    if (start < end)
        s.free_ranges.push_back(
            {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)});

    // These addresses must be known to the runtime before guest code runs: a thread's ra holds
    // thread_exit from its start, so returning from its entry function jumps there.
    runtime.register_function(kernel_address::thread_exit, bind_translated<&thread_exit_entry>(),
                              "varnel_thread_exit");
    runtime.register_function(kernel_address::idle, bind_translated<&idle_entry>(), "varnel_idle");
    runtime.register_function(kernel_address::interrupt_return,
                              bind_translated<&interrupt_return_entry>(),
                              "varnel_interrupt_return");
    runtime.register_function(kernel_address::guest_call_return,
                              bind_translated<&guest_call_return_entry>(),
                              "varnel_guest_call_return");

    quorvex::set_runtime_starvation_hook(runtime, &starvation_entry, starvation_interval());
}

// Checks the arguments, then builds a dormant thread with its stack and returns its uid, or a
// negative error code. The order of the checks decides which error a call with several bad
// arguments gets. Nothing runs until start_thread.
int Kernel::create_thread(const std::string& name, std::uint32_t entry, std::uint32_t priority,
                          std::uint32_t stack_size, std::uint32_t attributes, std::uint32_t gp) {
    if ((attributes & kRefusedThreadAttributes) != 0) return static_cast<int>(kIllegalAttributes);
    // A null entry is taken (the thread faults when it starts); one in kernel space is not.
    if (reaches_kernel_space(entry, 4)) return static_cast<int>(kernel_error::illegal_address);
    // Instructions are four bytes long and aligned, so an entry with either low bit set cannot be
    // one.
    if ((entry & 3) != 0) return static_cast<int>(kernel_error::illegal_entry);
    if (priority < kUserPriorityMin || priority > kUserPriorityMax)
        return static_cast<int>(kernel_error::illegal_priority);
    // The size is tested before rounding: 511 is refused although it would round up to 512.
    if (stack_size < 512) return static_cast<int>(kernel_error::illegal_stack_size);
    // Rounded up to whole 256-byte units; a size that rounds past 32 bits fits nowhere.
    const std::uint64_t rounded_stack = (std::uint64_t{stack_size} + 255) / 256 * 256;
    // 0xFFFFFF00 still passes, while 0xFFFFFF01 rounds up to 0x100000000 and is refused.
    if (rounded_stack > 0xFFFFFFFFu) return static_cast<int>(kernel_error::no_memory);

    auto thread = std::make_unique<Thread>();
    // Taken early because prepare_thread_stack writes the uid into the stack. A failed allocation
    // below therefore uses up a uid.
    thread->uid = allocate_uid();
    thread->name = name;
    thread->entry = entry;
    thread->priority = thread->initial_priority = priority;
    thread->attributes = kShownThreadAttributesBase | (attributes & kShownThreadAttributes);
    thread->gp = gp;
    thread->stack_size = static_cast<std::uint32_t>(rounded_stack);

    const int block = allocate_block("stack:" + name, (attributes & kStackFromLow) != 0 ? 0 : 1,
                                     thread->stack_size, 0);
    // Whatever the allocator's reason, the caller sees no_memory. The record is not in the thread
    // table yet, so the unique_ptr frees it on return.
    if (block < 0) return static_cast<int>(kernel_error::no_memory);
    thread->stack_block = block;
    thread->stack_base = find_block(block)->address;
    prepare_thread_stack(*thread);
    thread->status = ThreadStatus::dormant;
    // What the exit status reads until the thread has run and ended.
    thread->exit_status = static_cast<std::int32_t>(kernel_error::dormant);

    // Copied out now because the record is moved into the table below and the local pointer is
    // then null.
    const std::int32_t uid = thread->uid;
    if (impl->settings.trace) {
        std::cerr << "[kernel] create thread uid=" << uid << " name=" << name
                  << " entry=" << hex32(entry) << " prio=" << hex32(priority) << '\n';
    }
    impl->add(std::move(thread));
    return uid;
}

// Lays out a stack and returns the address of its thread area, where sp starts from. With base
// 0x09F00000 and size 0x1000 the area is at 0x09F00F00, the uid at 0x09F00FC0 and the stack base
// at 0x09F00FC8. It runs at creation and again at each start, so a restarted thread does not find
// its last run's thread area.
std::uint32_t Kernel::prepare_thread_stack(Thread& thread) {
    quorvex::GuestMemory& memory = impl->runtime->memory();
    // The fill covers the whole block, the thread area included, so it has to come before the
    // writes below.
    if ((thread.attributes & kNoStackFill) == 0)
        fill_words(memory, thread.stack_base, thread.stack_size, 0xFFFFFFFF);
    const std::uint32_t top = thread.stack_base + thread.stack_size - kThreadAreaSize;
    memory.zero(top, kThreadAreaSize);
    memory.store32(top + 192, static_cast<std::uint32_t>(thread.uid));
    memory.store32(top + 200, thread.stack_base);
    memory.store32(top + 248, 0xFFFFFFFF);
    memory.store32(top + 252, 0xFFFFFFFF);
    // The lowest word of the stack holds the uid as well, even when the fill was skipped.
    memory.store32(thread.stack_base, static_cast<std::uint32_t>(thread.uid));
    thread.stack_top = top;
    return top;
}

// Gives a dormant thread fresh registers, a fresh stack and its argument, then queues it as ready.
// It does not switch to the thread, and the caller's context is left alone.
int Kernel::start_thread(AllegrexContext& context, std::int32_t uid, std::uint32_t argument_length,
                         std::uint32_t argument_address) {
    (void)context;
    Thread* thread = impl->find(uid);
    if (thread == nullptr) return static_cast<int>(kernel_error::unknown_thread);
    if (thread->status != ThreadStatus::dormant) return static_cast<int>(kernel_error::not_dormant);
    // The argument is copied below the thread area; one larger than the stack would overwrite
    // whatever lies beneath it.
    const bool has_argument = argument_address != 0 && argument_length != 0;
    // The length is rounded in 64 bits so that a huge one cannot wrap to something small. A
    // 4096-byte stack has 3840 bytes below the area: 100 bytes round to 112 and pass, 3841 round
    // to 3856 and are refused.
    if (has_argument &&
        (std::uint64_t{argument_length} + 15) / 16 * 16 > thread->stack_size - kThreadAreaSize)
        return static_cast<int>(kernel_error::illegal_size);

    // Replaces the whole context, so no register of an earlier run shows through.
    thread->context = impl->register_template;
    thread->context.gpr[AllegrexContext::kGp] = thread->gp;
    // Has to come before the argument is copied, since the fill would overwrite the copy.
    const std::uint32_t top = prepare_thread_stack(*thread);

    std::uint32_t argument_pointer = 0;
    if (has_argument) {
        quorvex::GuestMemory& memory = impl->runtime->memory();
        argument_pointer = top - round_up(argument_length, 16);
        // Byte by byte, so the source may have any alignment; the copy itself starts a multiple of
        // 16 below the area.
        for (std::uint32_t i = 0; i < argument_length; ++i)
            memory.store8(argument_pointer + i, memory.load8(argument_address + i));
    }

    AllegrexContext& c = thread->context;
    // Without an argument block the length is dropped too.
    c.gpr[AllegrexContext::kA0] = has_argument ? argument_length : 0;
    c.gpr[AllegrexContext::kA1] = argument_pointer;
    c.gpr[AllegrexContext::kK0] = top;
    // The first frame starts 64 bytes below the argument, or below the area without one. With the
    // area at 0x09F00F00 and 20 bytes of argument, the copy is at 0x09F00EE0 and sp is 0x09F00EA0.
    c.gpr[AllegrexContext::kSp] = (argument_pointer != 0 ? argument_pointer : top) - 64;
    c.gpr[AllegrexContext::kRa] = kernel_address::thread_exit;
    c.pc = thread->entry;

    // Undoes any change_priority of an earlier run and drops its unused wakeups.
    thread->priority = thread->initial_priority;
    thread->exit_status = 0;
    thread->wakeup_count = 0;
    // Comes last, when the context is complete, because from here the scheduler may pick the
    // thread.
    make_ready(*thread);
    if (impl->settings.trace)
        std::cerr << "[kernel] start thread uid=" << uid << " name=" << thread->name << '\n';
    return 0;
}

// Makes the first thread and puts it on the CPU at once: it is created as running, never passes
// through the ready queue, and its registers go straight into the live context. install must have
// run before, for the template, the gp and the memory the stack comes from.
void Kernel::start_loader_thread(AllegrexContext& context, std::uint32_t entry) {
    Impl& s = *impl;
    auto thread = std::make_unique<Thread>();
    thread->uid = allocate_uid();
    // thread_exit_stub compares this very name to decide that the thread is deleted when it
    // returns, so the two strings must stay the same.
    thread->name = "module_start";
    thread->entry = entry;
    thread->priority = thread->initial_priority = kLoaderPriority;
    thread->attributes = kMainThreadAttributes;
    thread->gp = s.module_gp;
    thread->stack_size = kLoaderStackSize;
    const int block = allocate_block("module_start stack", 1, kLoaderStackSize, 0);
    // Ends the start with an exception, where create_thread would return an error code.
    if (block < 0)
        throw quorvex::Error("No guest memory for the first thread's stack (" +
                             hex32(kLoaderStackSize) + " bytes)");
    thread->stack_block = block;
    thread->stack_base = find_block(block)->address;
    thread->status = ThreadStatus::running;
    const std::uint32_t top = prepare_thread_stack(*thread);

    // The caller's two arguments are saved first, because copying the template over the live
    // context would destroy them.
    const std::uint32_t a0 = context.gpr[AllegrexContext::kA0];
    const std::uint32_t a1 = context.gpr[AllegrexContext::kA1];
    context = s.register_template;
    context.gpr[AllegrexContext::kA0] = a0;
    context.gpr[AllegrexContext::kA1] = a1;
    context.gpr[AllegrexContext::kK0] = top;
    context.gpr[AllegrexContext::kSp] = top - 64;
    context.gpr[AllegrexContext::kRa] = kernel_address::thread_exit;
    context.pc = entry;
    thread->context = context;  // what dumps show until it first saves

    Thread& added = s.add(std::move(thread));
    // Uses the reference that add returns: the local pointer was moved from, while the record in
    // the table keeps its address until the thread is deleted.
    s.set_current(&added);
    quorvex::set_runtime_thread_identity(added.uid, added.name);
}

// Ends the running thread and gives the CPU away. Its mutexes are released and the threads waiting
// for its end are woken before scheduling, so they can be chosen at once. Unless it is erased, the
// record stays dormant with its exit status and can be started again.
void Kernel::exit_current_thread(AllegrexContext& context, std::int32_t status, bool erase) {
    Impl& s = *impl;
    Thread* thread = s.current;
    if (impl->settings.trace) {
        std::cerr << "[kernel] exit thread uid=" << s.current_uid
                  << " name=" << (thread != nullptr ? thread->name : std::string("?"))
                  << " status=" << status << '\n';
    }
    if (thread != nullptr) {
        // Kept apart from the record, which no longer exists once delete_thread has run.
        const std::int32_t uid = thread->uid;
        thread->exit_status = status;
        // Must be set before delete_thread, which refuses a thread that is neither dormant nor
        // dead.
        thread->status = ThreadStatus::dormant;
        release_mutexes_of(uid);
        wake_end_waiters(uid, static_cast<std::uint32_t>(status));
        s.set_current(nullptr);
        if (erase) delete_thread(uid);
    }
    // Repeated for the path on which there was no current thread, so that schedule finds none on
    // either path.
    s.set_current(nullptr);
    settle_work();
    schedule(context);
}

// Reached when a thread's entry function returns; v0 then holds its return value, which becomes
// the exit status. The thread named module_start is deleted as well, others stay dormant.
void Kernel::thread_exit_stub(AllegrexContext& context) {
    const Thread* thread = impl->current;
    const bool erase = thread != nullptr && thread->name == "module_start";
    exit_current_thread(context, static_cast<std::int32_t>(context.gpr[AllegrexContext::kV0]),
                        erase);
}

// Ends another thread from outside, whether it is ready or waiting. It never switches threads: it
// returns 0 or an error to the caller, which goes on running.
int Kernel::terminate_thread(AllegrexContext& context, std::int32_t uid, bool erase) {
    (void)context;
    // 0 stands for the caller, which cannot end itself this way.
    if (uid == 0) return static_cast<int>(kernel_error::illegal_thread);
    Thread* thread = impl->find(uid);
    if (thread == nullptr) return static_cast<int>(kernel_error::unknown_thread);
    if (uid == impl->current_uid) return static_cast<int>(kernel_error::illegal_thread);
    // A thread that has already ended is no error when it is to be erased, only when it is to be
    // terminated.
    if (thread->status == ThreadStatus::dormant || thread->status == ThreadStatus::dead)
        return erase ? delete_thread(uid) : static_cast<int>(kernel_error::dormant);
    // The thread leaves its wait while thread->wait still says what it waits for; the next line
    // wipes that.
    if (thread->status == ThreadStatus::waiting) remove_waiter(*thread);
    thread->wait = WaitState{};
    thread->status = ThreadStatus::dormant;
    // The end takes a suspension with it: started again, the thread runs.
    thread->suspended = false;
    thread->exit_status = static_cast<std::int32_t>(kernel_error::terminated);
    release_mutexes_of(uid);
    // Marks where the queue ends before the waiters are woken. If the counter stands at 500, two
    // woken waiters get 500 and 501 and are deferred below, while a thread already queued with 499
    // is not.
    const std::uint64_t woken_from = impl->ready_counter;
    wake_end_waiters(uid, kernel_error::terminated);
    // The caller keeps the CPU: those waiters run once it gives it up, however urgent.
    for (Thread* other : impl->scan) {
        if (other->status == ThreadStatus::ready && other->ready_sequence >= woken_from)
            other->wake_deferred = true;
    }
    return erase ? delete_thread(uid) : 0;
}

// Wakes each thread that waits for the end of uid, with v0 as the result of its wait: the exit
// status after a normal exit, the terminated code after a termination. The loop iterates over scan
// directly, so nothing called from it may add or erase a thread.
void Kernel::wake_end_waiters(std::int32_t uid, std::uint32_t v0) {
    for (Thread* other : impl->scan) {
        if (other->status == ThreadStatus::waiting && other->wait.kind == WaitKind::thread_end &&
            other->wait.object == uid)
            wake(*other, v0);
    }
}

// Frees the stack, callbacks and record of a thread that has ended; a live one is refused with
// not_dormant. Pointers and references to the Thread are invalid afterwards.
int Kernel::delete_thread(std::int32_t uid) {
    Impl& s = *impl;
    Thread* found = s.find(uid);
    if (found == nullptr) return static_cast<int>(kernel_error::unknown_thread);
    Thread& thread = *found;
    if (thread.status != ThreadStatus::dormant && thread.status != ThreadStatus::dead)
        return static_cast<int>(kernel_error::not_dormant);
    if (thread.stack_block != 0) {
        // Cleared while the block still belongs to the thread; once freed, the memory may be given
        // to someone else.
        if ((thread.attributes & kClearStackAtDelete) != 0)
            impl->runtime->memory().zero(thread.stack_base, thread.stack_size);
        free_block(thread.stack_block);
    }
    delete_callbacks_of(uid);
    // Keeps current from pointing at a record that the next line destroys.
    if (s.current == &thread) s.set_current(nullptr);
    s.erase(uid);
    return 0;
}

// A uid of 0 means the caller and a priority of 0 means the caller's priority. The change lasts
// until the thread is started again, because initial_priority is left alone. No switch happens
// here, even if the thread is now more urgent than the caller.
int Kernel::change_priority(AllegrexContext& context, std::int32_t uid, std::uint32_t priority) {
    (void)context;
    Impl& s = *impl;
    Thread* thread = uid == 0 ? s.current : s.find(uid);
    if (thread == nullptr) return static_cast<int>(kernel_error::unknown_thread);
    if (thread->status == ThreadStatus::dormant) return static_cast<int>(kernel_error::dormant);
    // Replaced before the range check, which would refuse 0.
    if (priority == 0) priority = s.current != nullptr ? s.current->priority : thread->priority;
    if (priority < kUserPriorityMin || priority > kUserPriorityMax)
        return static_cast<int>(kernel_error::illegal_priority);
    thread->priority = priority;
    // A ready thread goes behind those already queued, even if its priority stays the same.
    if (thread->status == ThreadStatus::ready) thread->ready_sequence = s.ready_counter++;
    return 0;
}

// Null for an unknown uid. The pointer stays valid while other threads come and go, since each
// record is allocated on its own, but not beyond its own deletion.
Thread* Kernel::find_thread(std::int32_t uid) noexcept { return impl->find(uid); }
const Thread* Kernel::find_thread(std::int32_t uid) const noexcept { return impl->find(uid); }
Thread* Kernel::current_thread() noexcept { return impl->current; }
std::int32_t Kernel::current_uid() const noexcept { return impl->current_uid; }
const std::map<std::int32_t, std::unique_ptr<Thread>>& Kernel::threads() const noexcept {
    return impl->threads;
}
// Counts up from 256 and starts there again after install, so 0 stays free to mean no thread.
std::int32_t Kernel::allocate_uid() noexcept { return impl->next_uid++; }
std::uint64_t Kernel::now_us() const noexcept { return impl->clock_us; }
quorvex::Runtime* Kernel::runtime() const noexcept { return impl->runtime; }
const KernelSettings& Kernel::settings() const noexcept { return impl->settings; }
std::uint32_t Kernel::module_gp() const noexcept { return impl->module_gp; }
const AllegrexContext& Kernel::register_template() const noexcept {
    return impl->register_template;
}
bool Kernel::dispatch_enabled() const noexcept { return impl->dispatch_enabled; }
// Only records the flag; enabling it again does not schedule by itself.
void Kernel::set_dispatch_enabled(bool enabled) noexcept { impl->dispatch_enabled = enabled; }
bool Kernel::interrupts_enabled() const noexcept { return impl->interrupts_enabled; }
void Kernel::set_interrupts_enabled(bool enabled) noexcept { impl->interrupts_enabled = enabled; }

// Writes one line per thread in uid order and changes nothing, so it can be called at any point of
// a run.
std::string Kernel::describe_threads() const {
    const Impl& s = *impl;
    std::string text = "threads (virtual time " + std::to_string(s.clock_us / 1000) +
                       " ms, vblanks " + std::to_string(s.vblanks) + "):";
    for (const auto& [uid, thread] : s.threads) {
        text += "\n  uid=" + std::to_string(uid) + " " + thread->name +
                " prio=" + hex32(thread->priority) + " " + thread_status_name(thread->status);
        if (thread->status == ThreadStatus::waiting) {
            const WaitState& wait = thread->wait;
            text += std::string(" wait=") + wait_kind_name(wait.kind) +
                    " object=" + std::to_string(wait.object);
            // The count of a wait means different things: for an event flag it is the bit pattern
            // waited for, for a semaphore the number of units wanted. An object that no longer
            // exists just leaves its part out.
            if (wait.kind == WaitKind::eventflag) {
                text += " bits=" + hex32(wait.count) + " mode=" + hex32(wait.mode);
                const auto flag = s.event_flags.find(wait.object);
                if (flag != s.event_flags.end()) text += " pattern=" + hex32(flag->second.pattern);
            } else if (wait.kind == WaitKind::sema) {
                text += " want=" + std::to_string(wait.count);
                const auto sema = s.semaphores.find(wait.object);
                if (sema != s.semaphores.end()) {
                    text += " count=" + std::to_string(sema->second.count) +
                            " name=" + sema->second.name;
                }
            }
            if (wait.deadline) text += " deadline=" + std::to_string(*wait.deadline / 1000) + "ms";
        }
        // The pc is the saved one, so for the running thread it shows where it last gave up the
        // CPU, not where it is now.
        if (thread->status != ThreadStatus::dormant) text += " pc=" + hex32(thread->context.pc);
    }
    return text;
}

}  // namespace varnel
