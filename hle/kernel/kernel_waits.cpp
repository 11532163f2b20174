// How a guest thread waits and is woken: blocking, wake-ups, time-outs, delays, host waits and
// the rules by which a release hands a synchronisation object to its waiters.

#include <algorithm>
#include <iostream>

#include "hle/kernel/kernel.h"
#include "hle/kernel/kernel_state.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;

void erase_uid(std::deque<std::int32_t>& queue, std::int32_t uid) {
    queue.erase(std::remove(queue.begin(), queue.end(), uid), queue.end());
}

// The record of a uid in one of the kernel's object maps, or null.
template <typename Map>
typename Map::mapped_type* record(Map& records, std::int32_t uid) {
    const auto it = records.find(uid);
    return it != records.end() ? &it->second : nullptr;
}

template <typename Map>
void erase_waiter(Map& records, std::int32_t object, std::int32_t uid) {
    if (auto* found = record(records, object)) erase_uid(found->waiters, uid);
}

}  // namespace

const char* wait_kind_name(WaitKind kind) noexcept {
    static constexpr const char* kNames[] = {"none",       "delay", "sleep",   "sema",
                                             "eventflag",  "mutex", "mailbox", "vblank",
                                             "thread-end", "host"};
    const auto index = static_cast<std::uint32_t>(kind);
    return index < std::size(kNames) ? kNames[index] : "?";
}

void Kernel::block(AllegrexContext& context, WaitState wait, std::uint32_t wake_result) {
    Impl& s = *impl;
    Thread* thread = s.current;
    // An interrupt handler has no thread of its own to put to sleep.
    if (thread == nullptr || s.in_interrupt) {
        context.gpr[AllegrexContext::kV0] = kernel_error::cannot_wait;
        return;
    }
    // The caller's owed work comes first: its wait begins after it.
    const std::uint64_t settled = settle_work();
    if (wait.deadline) *wait.deadline += settled;
    const quorvex::GuestMemory& memory = s.runtime->memory();
    const bool bad_word = wait.timeout_address != 0 && !memory.contains(wait.timeout_address, 4);
    std::uint32_t timeout = 0;
    if (wait.timeout_address != 0 && !bad_word) {
        timeout = memory.load32(wait.timeout_address);
        wait.deadline = s.clock_us + timeout;
    }
    // Refused waits take the caller back out of the object's queue; the caller keeps the CPU.
    if (!s.interrupts_enabled || bad_word) {
        thread->wait = std::move(wait);
        remove_waiter(*thread);
        thread->wait = WaitState{};
        context.gpr[AllegrexContext::kV0] =
            bad_word ? kernel_error::illegal_address : kernel_error::cannot_wait;
        return;
    }
    // A time-out of 0 is a poll: it fails at once, keeps the CPU and writes no result. Any
    // longer one blocks, however short, and ends only when the clock reaches it.
    if (wait.timeout_address != 0 && timeout == 0) {
        thread->wait = std::move(wait);
        remove_waiter(*thread);
        thread->wait = WaitState{};
        context.gpr[AllegrexContext::kV0] = kernel_error::wait_timeout;
        return;
    }
    ++s.block_count;
    thread->wait = std::move(wait);

    thread->context = context;
    thread->context.gpr[AllegrexContext::kV0] = wake_result;
    thread->context.pc = context.gpr[AllegrexContext::kRa];
    thread->status = ThreadStatus::waiting;

    if (impl->settings.trace) {
        std::cerr << "[kernel] block uid=" << thread->uid << " name=" << thread->name
                  << " wait=" << wait_kind_name(thread->wait.kind)
                  << " object=" << thread->wait.object << '\n';
    }
    s.set_current(nullptr);
    schedule(context);
}

void Kernel::wake(Thread& thread, std::uint32_t v0) {
    const WaitState& wait = thread.wait;
    if (wait.timeout_address != 0 && wait.deadline) {
        const std::uint64_t now = work_now_us();
        const std::uint64_t left = *wait.deadline > now ? *wait.deadline - now : 0;
        impl->runtime->memory().store32(wait.timeout_address, static_cast<std::uint32_t>(left));
    }
    thread.context.gpr[AllegrexContext::kV0] = v0;
    make_ready(thread);
}

void Kernel::finish_wait_timeout(Thread& thread) {
    if (thread.wait.kind != WaitKind::delay) {
        remove_waiter(thread);
        // The console hands an event-flag waiter the pattern of that moment, met or not.
        if (thread.wait.kind == WaitKind::eventflag && thread.wait.result_address != 0) {
            if (const EventFlag* flag = record(impl->event_flags, thread.wait.object))
                impl->runtime->memory().store32(thread.wait.result_address, flag->pattern);
        }
        if (thread.wait.timeout_address != 0)
            impl->runtime->memory().store32(thread.wait.timeout_address, 0);
        thread.context.gpr[AllegrexContext::kV0] = kernel_error::wait_timeout;
    }
    make_ready(thread);
}

void Kernel::delay_current(AllegrexContext& context, std::uint64_t microseconds,
                           std::uint32_t result) {
    WaitState wait;
    wait.kind = WaitKind::delay;
    wait.deadline = impl->clock_us + std::max<std::uint64_t>(microseconds, 1);
    block(context, std::move(wait), result);
}

void Kernel::wait_host(AllegrexContext& context, std::optional<std::uint64_t> timeout,
                       HostPoll poll) {
    if (const std::optional<std::uint32_t> answer = poll(false)) {
        finish(context, *answer);
        return;
    }
    if (impl->current != nullptr && !impl->in_interrupt && !impl->interrupts_enabled) {
        // The poll takes back whatever the service queued for the wait.
        poll(true);
        context.gpr[AllegrexContext::kV0] = kernel_error::cannot_wait;
        return;
    }
    if (timeout && *timeout == 0) {
        finish(context, poll(true).value_or(kernel_error::wait_timeout));
        return;
    }
    WaitState wait;
    wait.kind = WaitKind::host;
    if (timeout) wait.deadline = impl->clock_us + *timeout;
    wait.poll = std::move(poll);
    block(context, std::move(wait), 0);
}

void Kernel::remove_waiter(Thread& thread) {
    Impl& s = *impl;
    const std::int32_t object = thread.wait.object;
    switch (thread.wait.kind) {
    case WaitKind::sema:
        // The one who left may have held up those behind it: they are served at once.
        erase_waiter(s.semaphores, object, thread.uid);
        release_semaphore_waiters(object);
        break;
    case WaitKind::eventflag: erase_waiter(s.event_flags, object, thread.uid); break;
    case WaitKind::mutex:
        erase_waiter(s.mutexes, object, thread.uid);
        // The guest reads a lightweight mutex's waiting count from its work area directly.
        if (const Mutex* mutex = record(s.mutexes, object);
            mutex != nullptr && mutex->work_area != 0)
            s.runtime->memory().store32(mutex->work_area + 12,
                                        static_cast<std::uint32_t>(mutex->waiters.size()));
        break;
    case WaitKind::mailbox: erase_waiter(s.mailboxes, object, thread.uid); break;
    default: break;
    }
}

void Kernel::cancel_waiters(std::deque<std::int32_t>& queue, std::uint32_t v0) {
    // Waking may not touch this queue, but a copy keeps the walk safe either way.
    const std::deque<std::int32_t> uids = std::move(queue);
    queue.clear();
    for (const std::int32_t uid : uids) {
        Thread* thread = impl->find(uid);
        if (thread != nullptr && thread->status == ThreadStatus::waiting) wake(*thread, v0);
    }
}

void Kernel::answer_host_waits(const std::deque<std::int32_t>& waiters, std::int32_t object) {
    // A waiter that takes its share may let the service serve one looked at before it: the
    // line is walked again until nobody answers. A copy: an answer may change the line.
    for (bool answered = true; answered;) {
        answered = false;
        const std::deque<std::int32_t> uids = waiters;
        for (const std::int32_t uid : uids) {
            Thread* thread = impl->find(uid);
            if (thread == nullptr || thread->status != ThreadStatus::waiting) continue;
            WaitState& wait = thread->wait;
            if (wait.kind != WaitKind::host || wait.object != object || !wait.poll) continue;
            const std::optional<std::uint32_t> answer = wait.poll(false);
            if (!answer) continue;
            wait.poll = nullptr;
            wake(*thread, *answer);
            answered = true;
        }
    }
}

namespace {

// The thread behind a queued uid when it still waits on this very object. A uid can stay queued
// after a service forced its wait to end; by then the thread may wait on something else.
Thread* waiting_on(const Kernel::Impl& s, std::int32_t uid, WaitKind kind, std::int32_t object) {
    Thread* thread = s.find(uid);
    if (thread == nullptr || thread->status != ThreadStatus::waiting) return nullptr;
    if (thread->wait.kind != kind || thread->wait.object != object) return nullptr;
    return thread;
}

}  // namespace

void Kernel::release_semaphore_waiters(std::int32_t uid) {
    Impl& s = *impl;
    Semaphore* found = record(s.semaphores, uid);
    if (found == nullptr) return;
    Semaphore& sema = *found;
    while (!sema.waiters.empty()) {
        Thread* thread = waiting_on(s, sema.waiters.front(), WaitKind::sema, uid);
        if (thread == nullptr) {
            sema.waiters.pop_front();
            continue;
        }
        const std::int64_t wanted = thread->wait.count;
        if (sema.count < wanted) return;
        sema.waiters.pop_front();
        sema.count -= static_cast<std::int32_t>(wanted);
        wake(*thread, 0);
    }
}

void Kernel::release_event_flag_waiters(std::int32_t uid) {
    Impl& s = *impl;
    EventFlag* found = record(s.event_flags, uid);
    if (found == nullptr) return;
    EventFlag& flag = *found;
    for (auto waiter = flag.waiters.begin(); waiter != flag.waiters.end();) {
        Thread* thread = waiting_on(s, *waiter, WaitKind::eventflag, uid);
        if (thread == nullptr) {
            waiter = flag.waiters.erase(waiter);
            continue;
        }
        const WaitState& wait = thread->wait;
        if (!event_flag_matches(flag.pattern, wait.count, wait.mode)) {
            ++waiter;
            continue;
        }
        if (wait.result_address != 0)
            s.runtime->memory().store32(wait.result_address, flag.pattern);
        if ((wait.mode & event_flag_mode::clear_all) != 0)
            flag.pattern = 0;
        else if ((wait.mode & event_flag_mode::clear_bits) != 0)
            flag.pattern &= ~wait.count;
        waiter = flag.waiters.erase(waiter);
        wake(*thread, 0);
    }
}

void Kernel::release_mutex_waiters(std::int32_t uid) {
    Impl& s = *impl;
    Mutex* found = record(s.mutexes, uid);
    if (found == nullptr) return;
    Mutex& mutex = *found;
    while (mutex.lock_count == 0 && !mutex.waiters.empty()) {
        const std::int32_t waiter = mutex.waiters.front();
        mutex.waiters.pop_front();
        Thread* thread = waiting_on(s, waiter, WaitKind::mutex, uid);
        if (thread == nullptr) continue;
        mutex.owner = thread->uid;
        mutex.lock_count = static_cast<std::int32_t>(thread->wait.count);
        wake(*thread, 0);
    }
}

void Kernel::release_mailbox_waiters(std::int32_t uid) {
    Impl& s = *impl;
    Mailbox* found = record(s.mailboxes, uid);
    if (found == nullptr) return;
    Mailbox& box = *found;
    while (!box.waiters.empty() && !box.messages.empty()) {
        Thread* thread = waiting_on(s, box.waiters.front(), WaitKind::mailbox, uid);
        box.waiters.pop_front();
        if (thread == nullptr) continue;
        const std::uint32_t message = box.messages.front();
        box.messages.pop_front();
        if (thread->wait.result_address != 0)
            s.runtime->memory().store32(thread->wait.result_address, message);
        wake(*thread, 0);
    }
}

bool Kernel::event_flag_matches(std::uint32_t pattern, std::uint32_t bits,
                                std::uint32_t mode) noexcept {
    if ((mode & event_flag_mode::any) != 0) return (pattern & bits) != 0;
    return (pattern & bits) == bits;
}

std::map<std::int32_t, Semaphore>& Kernel::semaphores() noexcept { return impl->semaphores; }
std::map<std::int32_t, EventFlag>& Kernel::event_flags() noexcept { return impl->event_flags; }
std::map<std::int32_t, Mutex>& Kernel::mutexes() noexcept { return impl->mutexes; }
std::map<std::int32_t, Mailbox>& Kernel::mailboxes() noexcept { return impl->mailboxes; }

}  // namespace varnel
