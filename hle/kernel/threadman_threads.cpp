// Thread-manager functions for threads: creation and life, sleeping, waking and delays, the
// status record, stack queries and the stack extension; and the module's registration.

#include <algorithm>
#include <array>
#include <cstring>
#include <span>
#include <utility>

#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/threadman.h"
#include "hle/kernel/threadman_groups.h"
#include "runtime/memory/memory.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;
using quorvex::GuestMemory;

using threadman::kKernelLibrary;
using threadman::kNameLimit;
using threadman::kThreads;

constexpr std::uint32_t kStatusRecordSize = 104;
constexpr std::uint32_t kWaitReleased = 0x800201AA;
constexpr std::uint32_t kSuspendSuspended = 0x800201A3;
constexpr std::uint32_t kResumeNotSuspended = 0x800201A5;
constexpr std::uint32_t kNotWaiting = 0x800201A6;
constexpr std::uint32_t kIllegalAttributes = 0x80020191;
constexpr std::uint32_t kNoName = 0x80020001;
// The smallest stack a thread or a stack extension may have.
constexpr std::uint32_t kMinimumStack = 0x200;
// The one attribute a thread may change on itself.
constexpr std::uint32_t kVfpuAttribute = 0x00004000;

// Filling a new thread's stack takes the console's processor this long: a 64 KiB stack about
// half a millisecond, so threads that other threads' calls readied get to run meanwhile.
constexpr std::uint32_t kStackFillBytesPerUs = 128;
constexpr std::uint32_t kNoStackFill = 0x00100000;

std::uint32_t code(int result) { return static_cast<std::uint32_t>(result); }

// The target of a call that acts on another thread. 0 and the caller's own id are refused alike
// (the console does not read 0 as the caller here), an id that names no thread too.
struct OtherThread {
    Thread* thread = nullptr;
    std::uint32_t error = 0;
};
OtherThread other_thread(Kernel& k, std::int32_t uid) {
    if (uid == 0 || uid == k.current_uid()) return {nullptr, kernel_error::illegal_thread};
    Thread* thread = k.find_thread(uid);
    return {thread, thread != nullptr ? 0u : kernel_error::unknown_thread};
}

std::uint64_t stack_fill_us(const Kernel& k, int uid) {
    const Thread* thread = uid > 0 ? k.find_thread(uid) : nullptr;
    if (thread == nullptr || (thread->attributes & kNoStackFill) != 0) return 0;
    return thread->stack_size / kStackFillBytesPerUs;
}

// `entry` is where the thread starts: a guest address kept as a number.
void sceKernelCreateThread(Kernel& k, AllegrexContext& context, CheckedPtr<char> name,
                           std::uint32_t entry, std::uint32_t priority, std::uint32_t stack_size,
                           std::uint32_t attributes) {
    if (name.null()) return k.finish(context, kNoName);
    const int uid =
        k.create_thread(read_cstring(name.memory(), name.address(), kNameLimit), entry, priority,
                        stack_size, attributes, context.gpr[AllegrexContext::kGp]);
    k.finish_working(context, code(uid), stack_fill_us(k, uid));
}

void sceKernelStartThread(Kernel& k, AllegrexContext& context, std::int32_t uid,
                          std::uint32_t length, GuestPtr<std::uint8_t> arguments) {
    const OtherThread target = other_thread(k, uid);
    if (target.error != 0) return k.finish(context, target.error);
    // The argument block is copied onto the new stack; one outside guest memory is refused.
    if (arguments && length != 0 && !arguments.memory().contains(arguments.address(), length))
        return k.finish(context, kHleIllegalAddress);
    const int result = k.start_thread(context, uid, length, arguments.address());
    k.finish_working(context, code(result), result == 0 ? stack_fill_us(k, uid) : 0);
}

void sceKernelExitThread(Kernel& k, AllegrexContext& context, std::int32_t status) {
    k.exit_current_thread(context, status, false);
}

void sceKernelExitDeleteThread(Kernel& k, AllegrexContext& context, std::int32_t status) {
    k.exit_current_thread(context, status, true);
}

std::uint32_t sceKernelDeleteThread(Kernel& k, std::int32_t uid) {
    // 0 stands for the caller, which is not dormant.
    if (uid == 0 || uid == k.current_uid()) return kernel_error::not_dormant;
    return code(k.delete_thread(uid));
}

std::uint32_t sceKernelTerminateThread(Kernel& k, AllegrexContext& context, std::int32_t uid) {
    const OtherThread target = other_thread(k, uid);
    if (target.error != 0) return target.error;
    return code(k.terminate_thread(context, uid, false));
}

std::uint32_t sceKernelTerminateDeleteThread(Kernel& k, AllegrexContext& context,
                                             std::int32_t uid) {
    const OtherThread target = other_thread(k, uid);
    if (target.error != 0) return target.error;
    return code(k.terminate_thread(context, uid, true));
}

std::int32_t sceKernelGetThreadId(Kernel& k) { return k.current_uid(); }

std::uint32_t sceKernelGetThreadCurrentPriority(Kernel& k) {
    const Thread* thread = k.current_thread();
    return thread != nullptr ? thread->priority : 0;
}

void sceKernelChangeThreadPriority(Kernel& k, AllegrexContext& context, std::int32_t uid,
                                   std::uint32_t priority) {
    const bool self = uid == 0 || uid == k.current_uid();
    const std::uint32_t result = code(k.change_priority(context, uid, priority));
    // A thread that changes its own priority, even to the same one, goes behind the threads
    // ready at that priority.
    if (self && result == 0) return k.finish_behind(context, result);
    k.finish(context, result);
}

std::uint32_t sceKernelChangeCurrentThreadAttr(Kernel& k, std::uint32_t clear, std::uint32_t set) {
    if (((clear | set) & ~kVfpuAttribute) != 0) return kIllegalAttributes;
    if (Thread* thread = k.current_thread())
        thread->attributes = (thread->attributes & ~clear) | set;
    return 0;
}

std::uint32_t sceKernelGetThreadExitStatus(Kernel& k, std::int32_t uid) {
    const Thread* thread = k.find_thread(uid);
    if (thread == nullptr) return kernel_error::unknown_thread;
    if (thread->status != ThreadStatus::dormant) return kernel_error::not_dormant;
    return static_cast<std::uint32_t>(thread->exit_status);
}

// The time-out word is only kept for the wait: the kernel writes the time left when it ends.
void sceKernelWaitThreadEnd(Kernel& k, AllegrexContext& context, std::int32_t uid,
                            GuestPtr<std::uint32_t> timeout) {
    const OtherThread target = other_thread(k, uid);
    if (target.error != 0) return k.finish(context, target.error);
    const Thread* thread = target.thread;
    if (thread->status == ThreadStatus::dormant || thread->status == ThreadStatus::dead)
        return k.finish(context, static_cast<std::uint32_t>(thread->exit_status));
    // The thread's exit or termination ends the wait with its exit status.
    WaitState wait;
    wait.kind = WaitKind::thread_end;
    wait.object = uid;
    wait.timeout_address = timeout.address();
    k.block(context, std::move(wait), 0);
}

void sleep_thread(Kernel& k, AllegrexContext& context) {
    Thread* thread = k.current_thread();
    if (thread != nullptr && thread->wakeup_count > 0) {
        --thread->wakeup_count;
        return k.finish(context, 0);
    }
    WaitState wait;
    wait.kind = WaitKind::sleep;
    k.block(context, std::move(wait), 0);
}

void sceKernelSleepThread(Kernel& k, AllegrexContext& context) { sleep_thread(k, context); }

void sceKernelSleepThreadCB(Kernel& k, AllegrexContext& context) {
    k.deliver_callbacks();
    sleep_thread(k, context);
}

std::uint32_t sceKernelReleaseWaitThread(Kernel& k, std::int32_t uid) {
    const OtherThread target = other_thread(k, uid);
    if (target.error != 0) return target.error;
    Thread* thread = target.thread;
    if (thread->status != ThreadStatus::waiting) return kNotWaiting;
    if (trace_sync()) log_sync(k, "ReleaseWaitThread " + std::to_string(uid) + " " + thread->name);
    k.remove_waiter(*thread);
    thread->wait.poll = nullptr;
    k.wake(*thread, kWaitReleased);
    return 0;
}

std::uint32_t sceKernelWakeupThread(Kernel& k, std::int32_t uid) {
    const OtherThread target = other_thread(k, uid);
    if (target.error != 0) return target.error;
    Thread* thread = target.thread;
    if (trace_sync()) log_sync(k, "WakeupThread " + std::to_string(uid) + " " + thread->name);
    if (thread->status == ThreadStatus::waiting && thread->wait.kind == WaitKind::sleep)
        k.wake(*thread, 0);
    else
        ++thread->wakeup_count;
    return 0;
}

void sceKernelDelayThread(Kernel& k, AllegrexContext& context, std::uint32_t microseconds) {
    k.delay_current(context, microseconds, 0);
}

void sceKernelDelayThreadCB(Kernel& k, AllegrexContext& context, std::uint32_t microseconds) {
    k.deliver_callbacks();
    k.delay_current(context, microseconds, 0);
}

std::uint32_t sceKernelSuspendThread(Kernel& k, std::int32_t uid) {
    const OtherThread target = other_thread(k, uid);
    if (target.error != 0) return target.error;
    Thread* thread = target.thread;
    if (thread->status == ThreadStatus::dormant || thread->status == ThreadStatus::dead)
        return kernel_error::dormant;
    if (thread->suspended) return kSuspendSuspended;
    if (trace_sync()) log_sync(k, "SuspendThread " + std::to_string(uid) + " " + thread->name);
    thread->suspended = true;
    return 0;
}

std::uint32_t sceKernelResumeThread(Kernel& k, std::int32_t uid) {
    const OtherThread target = other_thread(k, uid);
    if (target.error != 0) return target.error;
    Thread* thread = target.thread;
    if (!thread->suspended) return kResumeNotSuspended;
    if (trace_sync()) log_sync(k, "ResumeThread " + std::to_string(uid) + " " + thread->name);
    thread->suspended = false;
    return 0;
}

std::uint32_t status_bits(const Kernel& k, const Thread& thread) {
    if (thread.uid == k.current_uid()) return 1;
    static constexpr std::uint32_t kBits[] = {16, 2, 1, 4, 32};
    const auto index = static_cast<std::uint32_t>(thread.status);
    const std::uint32_t bits = index < std::size(kBits) ? kBits[index] : 0;
    return bits | (thread.suspended ? 8u : 0u);
}

std::uint32_t wait_type(const Thread& thread) {
    if (thread.status != ThreadStatus::waiting) return 0;
    // By WaitKind: none, delay, sleep, sema, eventflag, mutex, mailbox, vblank, thread-end, host.
    static constexpr std::uint32_t kTypes[] = {0, 2, 1, 3, 4, 12, 5, 0, 9, 0};
    const auto index = static_cast<std::uint32_t>(thread.wait.kind);
    return index < std::size(kTypes) ? kTypes[index] : 0;
}

// What the record's exit-status word reads: the code of a thread never started, or one that has
// not ended yet; the status it ended with otherwise.
std::uint32_t exit_status_word(const Thread& thread) {
    if (thread.status == ThreadStatus::dormant || thread.status == ThreadStatus::dead)
        return static_cast<std::uint32_t>(thread.exit_status);
    return kernel_error::not_dormant;
}

// The caller's size word says how much of the record it takes, at most the whole record; the
// size word then reads the record's own size. A size of 0 asks for nothing.
std::uint32_t sceKernelReferThreadStatus(Kernel& k, GuestMemory& memory, std::int32_t uid,
                                         GuestPtr<std::uint32_t> status) {
    const Thread* thread = uid == 0 ? k.current_thread() : k.find_thread(uid);
    if (thread == nullptr) return kernel_error::unknown_thread;
    if (status.null()) return 0;
    if (!status.mapped()) return kHleIllegalAddress;
    const std::uint32_t asked = status.load();
    if (asked == 0) return 0;
    std::array<std::uint8_t, kStatusRecordSize> record{};
    const auto put = [&record](std::size_t offset, std::uint32_t value) {
        std::memcpy(record.data() + offset, &value, 4);
    };
    put(0, kStatusRecordSize);
    std::memcpy(record.data() + 4, thread->name.data(),
                std::min<std::size_t>(thread->name.size(), 31));
    put(36, thread->attributes);
    put(40, status_bits(k, *thread));
    put(44, thread->entry);
    put(48, thread->stack_base);
    put(52, thread->stack_size);
    put(56, thread->gp);
    put(60, thread->initial_priority);
    put(64, thread->priority);
    const bool waiting = thread->status == ThreadStatus::waiting;
    put(68, wait_type(*thread));
    put(72, waiting ? static_cast<std::uint32_t>(thread->wait.object) : 0);
    put(76, static_cast<std::uint32_t>(thread->wakeup_count));
    put(80, exit_status_word(*thread));
    const std::uint32_t count = std::min(asked, kStatusRecordSize);
    if (!memory.contains(status.address(), count)) return kHleIllegalAddress;
    memory.copy_in(status.address(), std::span(record).first(count));
    status.store(kStatusRecordSize);
    return 0;
}

std::uint32_t sceKernelCheckCallback(Kernel& k) { return k.deliver_callbacks() ? 1 : 0; }

std::uint32_t sceKernelSuspendDispatchThread(Kernel& k) {
    const bool was = k.dispatch_enabled();
    k.set_dispatch_enabled(false);
    return was ? 1 : 0;
}

std::uint32_t sceKernelResumeDispatchThread(Kernel& k, std::uint32_t state) {
    k.set_dispatch_enabled(state != 0);
    return 0;
}

// The function runs on the same thread with a stack of its own, laid out as a new thread's (the
// 0xFF fill, the thread id in its first word) but without a thread area; until it returns the
// thread's record shows that stack.
void sceKernelExtendThreadStack(Kernel& k, AllegrexContext& context, std::uint32_t size,
                                std::uint32_t entry, std::uint32_t argument) {
    if (entry == 0) return k.finish(context, kernel_error::illegal_entry);
    if (size < kMinimumStack) return k.finish(context, kernel_error::illegal_stack_size);
    // A size that rounds past 32 bits cannot be allocated either.
    const std::uint64_t rounded = (std::uint64_t{size} + 255) / 256 * 256;
    const int block =
        rounded <= 0xFFFFFFFFu
            ? k.allocate_block("ExtendStack", 1, static_cast<std::uint32_t>(rounded), 0)
            : -1;
    Thread* thread = k.current_thread();
    if (block <= 0 || thread == nullptr) return k.finish(context, kernel_error::no_memory);
    const MemoryBlock& stack = *k.find_block(block);
    GuestMemory& memory = k.runtime()->memory();
    if (std::uint8_t* bytes = memory.raw_pointer(stack.address, stack.size))
        std::memset(bytes, 0xFF, stack.size);
    else
        for (std::uint32_t i = 0; i < stack.size; ++i) memory.store8(stack.address + i, 0xFF);
    memory.store32(stack.address, static_cast<std::uint32_t>(thread->uid));

    const std::uint32_t old_sp = context.gpr[AllegrexContext::kSp];
    const std::uint32_t old_base = std::exchange(thread->stack_base, stack.address);
    const std::uint32_t old_size = std::exchange(thread->stack_size, stack.size);
    context.gpr[AllegrexContext::kSp] = (stack.address + stack.size) & ~0xFu;
    const std::int32_t uid = thread->uid;
    k.call_guest(
        context, entry, {argument, 0, 0, 0},
        [&k, old_sp, old_base, old_size, block, uid](AllegrexContext& live, std::uint32_t result) {
            live.gpr[AllegrexContext::kSp] = old_sp;
            if (Thread* owner = k.find_thread(uid)) {
                owner->stack_base = old_base;
                owner->stack_size = old_size;
            }
            k.free_block(block);
            k.finish(live, result);
        },
        4);
}

// Free bytes below a stack pointer within its thread's stack block.
std::uint32_t free_stack(const Thread& thread, std::uint32_t sp) {
    return sp > thread.stack_base ? sp - thread.stack_base : 0;
}

// The stack's low end that still holds its fill, past the thread id in its first word: what the
// thread has never reached. A stack made without the fill has none.
std::uint32_t untouched_stack(const GuestMemory& memory, const Thread& thread) {
    if ((thread.attributes & kNoStackFill) != 0 || thread.stack_size < 4) return 0;
    std::uint32_t offset = 4;
    if (const std::uint8_t* bytes = memory.raw_pointer(thread.stack_base, thread.stack_size)) {
        while (offset < thread.stack_size && bytes[offset] == 0xFF) ++offset;
    } else {
        while (offset < thread.stack_size && memory.load8(thread.stack_base + offset) == 0xFF)
            ++offset;
    }
    return offset;
}

std::uint32_t sceKernelGetThreadStackFreeSize(Kernel& k, GuestMemory& memory, std::int32_t uid) {
    const Thread* thread = uid == 0 ? k.current_thread() : k.find_thread(uid);
    if (thread == nullptr) return kernel_error::unknown_thread;
    return untouched_stack(memory, *thread);
}

std::uint32_t sceKernelCheckThreadStack(Kernel& k, AllegrexContext& context) {
    const Thread* thread = k.current_thread();
    return thread != nullptr ? free_stack(*thread, context.gpr[AllegrexContext::kSp]) : 0;
}

// A profiler's record: no profiling is done, so every counter reads 0.
struct ProfilerRecord {
    std::uint32_t words[20];
};

std::uint32_t write_profiler_record(GuestPtr<ProfilerRecord> record) {
    if (!record.usable()) return kHleIllegalAddress;
    if (record) record.store(ProfilerRecord{});
    return 0;
}

// The one-time note comes before the record is looked at.
std::uint32_t sceKernelReferThreadProfiler(GuestPtr<ProfilerRecord> record) {
    log_once("profiler-sceKernelReferThreadProfiler",
             "[kernel] sceKernelReferThreadProfiler (UNVERIFIED: no game traced yet)");
    return write_profiler_record(record);
}

std::uint32_t sceKernelReferGlobalProfiler(GuestPtr<ProfilerRecord> record) {
    log_once("profiler-sceKernelReferGlobalProfiler",
             "[kernel] sceKernelReferGlobalProfiler (UNVERIFIED: no game traced yet)");
    return write_profiler_record(record);
}

}  // namespace

namespace threadman {

void register_threads(HleRegistrar& r) {
    r.add<&sceKernelCreateThread>(kThreads, "sceKernelCreateThread");
    r.add<&sceKernelStartThread>(kThreads, "sceKernelStartThread");
    r.add<&sceKernelExitThread>(kThreads, "sceKernelExitThread");
    r.add<&sceKernelExitDeleteThread>(kThreads, "sceKernelExitDeleteThread");
    r.add<&sceKernelDeleteThread>(kThreads, "sceKernelDeleteThread");
    r.add<&sceKernelTerminateThread>(kThreads, "sceKernelTerminateThread");
    r.add<&sceKernelTerminateDeleteThread>(kThreads, "sceKernelTerminateDeleteThread");
    r.add<&sceKernelGetThreadId>(kThreads, "sceKernelGetThreadId");
    r.add<&sceKernelGetThreadId>(kKernelLibrary, "sceKernelGetThreadId");
    r.add<&sceKernelGetThreadCurrentPriority>(kThreads, "sceKernelGetThreadCurrentPriority");
    r.add<&sceKernelChangeThreadPriority>(kThreads, "sceKernelChangeThreadPriority");
    r.add<&sceKernelChangeCurrentThreadAttr>(kThreads, "sceKernelChangeCurrentThreadAttr");
    r.add<&sceKernelGetThreadExitStatus>(kThreads, "sceKernelGetThreadExitStatus");
    r.add<&sceKernelWaitThreadEnd>(kThreads, "sceKernelWaitThreadEnd");
    r.add<&sceKernelWaitThreadEnd>(kThreads, "sceKernelWaitThreadEndCB");
    r.add<&sceKernelSleepThread>(kThreads, "sceKernelSleepThread");
    r.add<&sceKernelSleepThreadCB>(kThreads, "sceKernelSleepThreadCB");
    r.add<&sceKernelReleaseWaitThread>(kThreads, "sceKernelReleaseWaitThread");
    r.add<&sceKernelWakeupThread>(kThreads, "sceKernelWakeupThread");
    r.add<&sceKernelDelayThread>(kThreads, "sceKernelDelayThread");
    r.add<&sceKernelDelayThreadCB>(kThreads, "sceKernelDelayThreadCB");
    r.add<&sceKernelSuspendThread>(kThreads, "sceKernelSuspendThread");
    r.add<&sceKernelResumeThread>(kThreads, "sceKernelResumeThread");
    r.add<&sceKernelReferThreadStatus>(kThreads, "sceKernelReferThreadStatus");
    r.add<&sceKernelCheckCallback>(kThreads, "sceKernelCheckCallback");
    r.add<&sceKernelSuspendDispatchThread>(kThreads, "sceKernelSuspendDispatchThread");
    r.add<&sceKernelResumeDispatchThread>(kThreads, "sceKernelResumeDispatchThread");
}

void register_stack_extension(HleRegistrar& r) {
    r.add<&sceKernelExtendThreadStack>(kThreads, "sceKernelExtendThreadStack");
}

void register_thread_stacks(HleRegistrar& r) {
    r.add<&sceKernelGetThreadStackFreeSize>(kThreads, "sceKernelGetThreadStackFreeSize");
    r.add<&sceKernelReferThreadProfiler>(kThreads, "sceKernelReferThreadProfiler");
    r.add<&sceKernelReferGlobalProfiler>(kThreads, "sceKernelReferGlobalProfiler");
    r.add<&sceKernelCheckThreadStack>(kThreads, "sceKernelCheckThreadStack");
    r.add<&sceKernelCheckThreadStack>(kKernelLibrary, "sceKernelCheckThreadStack");
}

}  // namespace threadman

void register_threadman(HleRegistrar& registrar) {
    threadman::register_threads(registrar);
    threadman::register_time(registrar);
    threadman::register_semaphores(registrar);
    threadman::register_event_flags(registrar);
    threadman::register_mutexes(registrar);
    threadman::register_lightweight_mutexes(registrar);
    threadman::register_stack_extension(registrar);
    threadman::register_mailboxes(registrar);
    threadman::register_vpls(registrar);
    threadman::register_fpls(registrar);
    threadman::register_msg_pipes(registrar);
    threadman::register_callbacks_and_timers(registrar);
    threadman::register_kernel_library(registrar);
}

}  // namespace varnel
