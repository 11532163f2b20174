// The scheduling half of the kernel: the end of an HLE call, the runtime's starvation report,
// the idle loop that moves the virtual clock from event to event, the deadlock stop and the
// busy clock.

#include <algorithm>
#include <utility>

#include "hle/kernel/kernel.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/load_trace.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;

constexpr std::uint64_t kBusyThresholdUs = 100000;
constexpr std::uint64_t kBusyStepLimitUs = 250000;
constexpr std::uint64_t kStarvationStepUs = 1000;
constexpr std::uint64_t kHostPollIntervalUs = 1000;
constexpr std::uint64_t kDeadlockIdleVblanks = 18000;
// Work shorter than this lets no time-out fire before the thread stops running: on the console
// a 1 microsecond wait outlasts a print routine, but not the creation of a thread with a large
// stack.
constexpr std::uint64_t kWorkSettleUs = 100;

}  // namespace

void Kernel::make_ready(Thread& thread) {
    thread.status = ThreadStatus::ready;
    thread.wait = WaitState{};
    thread.ready_sequence = impl->ready_counter++;
}

Thread* Kernel::best_ready_thread() noexcept {
    Thread* best = nullptr;
    for (Thread* thread : impl->scan) {
        if (thread->status != ThreadStatus::ready || thread->suspended) continue;
        if (best == nullptr || thread->priority < best->priority ||
            (thread->priority == best->priority && thread->ready_sequence < best->ready_sequence))
            best = thread;
    }
    return best;
}

void Kernel::save_current(AllegrexContext& context, ThreadStatus status) {
    Thread* thread = impl->current;
    if (thread == nullptr) return;
    thread->context = context;
    if (status == ThreadStatus::ready)
        make_ready(*thread);
    else
        thread->status = status;
}

void Kernel::preempt_current(AllegrexContext& context, const AllegrexContext& resume,
                             Thread& next) {
    if (Thread* thread = impl->current) {
        thread->context = resume;
        make_ready(*thread);
        // The console keeps a preempted thread first in line at its priority.
        thread->ready_sequence = impl->front_counter--;
    }
    switch_to(context, next);
}

void Kernel::switch_to(AllegrexContext& context, Thread& thread) {
    thread.status = ThreadStatus::running;
    thread.work_us = 0;
    thread.wake_deferred = false;
    impl->set_current(&thread);
    context = thread.context;
    quorvex::set_runtime_thread_identity(thread.uid, thread.name);
    load_trace::run_as(*this, thread.name);
    impl->idle_vblanks = 0;
}

void Kernel::run_busy_clock() {
    Impl& s = *impl;
    const auto now = std::chrono::steady_clock::now();
    if (s.current_uid == s.busy_uid && s.block_count == s.busy_block_count) {
        const auto elapsed = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(now - s.busy_start).count());
        if (elapsed >= kBusyThresholdUs) {
            s.busy_start = now;
            advance_clock(s.clock_us + std::min(elapsed, kBusyStepLimitUs));
            process_timers();
        }
        return;
    }
    s.busy_uid = s.current_uid;
    s.busy_block_count = s.block_count;
    s.busy_start = now;
}

void Kernel::charge_busy_time() {
    if (impl->current == nullptr || impl->in_interrupt || !impl->settings.busy_clock) return;
    run_busy_clock();
}

void Kernel::finish(AllegrexContext& context, std::uint32_t result) {
    context.gpr[AllegrexContext::kV0] = result;
    Impl& s = *impl;
    Thread* current = s.current;
    if (current == nullptr || s.in_interrupt) return;
    if (s.settings.busy_clock) run_busy_clock();
    if (s.interrupts_enabled && !s.pending_interrupts.empty()) {
        s.interrupted_context = context;
        s.interrupted_context.pc = context.gpr[AllegrexContext::kRa];
        s.interrupt_from_scheduler = false;
        begin_pending_interrupt(context);
        return;
    }
    // With interrupts disabled nothing is dispatched either; a woken thread waits for them.
    if (!s.dispatch_enabled || !s.interrupts_enabled) return;
    // The busy clock may have woken threads; the current one is still the same.
    Thread* best = best_ready_thread();
    if (best != nullptr && best->priority < current->priority && !best->wake_deferred) {
        AllegrexContext resume = context;
        resume.pc = context.gpr[AllegrexContext::kRa];
        preempt_current(context, resume, *best);
    }
}

void Kernel::finish_after_wait(AllegrexContext& context, std::uint32_t result) {
    Impl& s = *impl;
    Thread* current = s.current;
    if (current == nullptr || s.in_interrupt || !s.interrupts_enabled || !s.dispatch_enabled ||
        best_ready_thread() == nullptr)
        return finish(context, result);
    // The shortest wait the clock knows: the other ready threads run until none is left or
    // the clock moves on, then the caller is ready again behind those of its priority.
    WaitState wait;
    wait.kind = WaitKind::delay;
    wait.deadline = s.clock_us + 1;
    block(context, std::move(wait), result);
}

void Kernel::finish_behind(AllegrexContext& context, std::uint32_t result) {
    Impl& s = *impl;
    Thread* current = s.current;
    finish(context, result);
    // finish may have switched already, or started an interrupt handler.
    if (current == nullptr || s.current != current || s.in_interrupt || !s.dispatch_enabled ||
        !s.interrupts_enabled)
        return;
    Thread* best = best_ready_thread();
    if (best == nullptr || best->priority > current->priority || best->wake_deferred) return;
    AllegrexContext resume = context;
    resume.pc = context.gpr[AllegrexContext::kRa];
    current->context = resume;
    make_ready(*current);
    switch_to(context, *best);
}

bool Kernel::work_step(Thread& thread) {
    Impl& s = *impl;
    // Work never brings a vblank about: the vblanks, and the frames drawn on them, come as they
    // would without it; what would reach one is dropped.
    const std::uint64_t limit = std::min(*next_event_us(), s.next_vblank_us - 1);
    if (thread.work_us == 0 || limit <= s.clock_us) {
        thread.work_us = 0;
        return false;
    }
    const std::uint64_t step = std::min(thread.work_us, limit - s.clock_us);
    thread.work_us -= step;
    // No pacing sleep here: the next idle step makes the time up, as it would have anyway.
    s.clock_us += step;
    return true;
}

std::uint64_t Kernel::settle_work() {
    Impl& s = *impl;
    const std::uint64_t limit = s.next_vblank_us - 1;
    const std::uint64_t before = s.clock_us;
    if (s.clock_us < limit) s.clock_us = std::min(s.clock_us + s.work_debt_us, limit);
    s.work_debt_us = 0;
    return s.clock_us - before;
}

std::uint64_t Kernel::work_now_us() const noexcept { return impl->clock_us + impl->work_debt_us; }

void Kernel::finish_working(AllegrexContext& context, std::uint32_t result, std::uint64_t us) {
    Impl& s = *impl;
    Thread* current = s.current;
    if (current == nullptr || s.in_interrupt) return finish(context, result);
    s.work_debt_us += us;
    if (s.work_debt_us < kWorkSettleUs) return finish(context, result);
    us = std::exchange(s.work_debt_us, 0);
    current->work_us = us;
    if (!s.dispatch_enabled || !s.interrupts_enabled) {
        while (work_step(*current)) process_timers();
        return finish(context, result);
    }
    // The caller stays first in line at its priority; the idle loop runs its work and lets a
    // more urgent thread that the passing time readies go first.
    context.gpr[AllegrexContext::kV0] = result;
    current->context = context;
    current->context.pc = context.gpr[AllegrexContext::kRa];
    make_ready(*current);
    current->work_us = us;
    current->ready_sequence = s.front_counter--;
    s.set_current(nullptr);
    schedule(context);
}

void Kernel::finish64(AllegrexContext& context, std::uint64_t result) {
    context.gpr[AllegrexContext::kV1] = static_cast<std::uint32_t>(result >> 32);
    finish(context, static_cast<std::uint32_t>(result));
}

void Kernel::on_starvation(AllegrexContext& context) {
    Impl& s = *impl;
    Thread* current = s.current;
    if (current == nullptr || s.in_interrupt) return;
    settle_work();
    advance_clock(s.clock_us + kStarvationStepUs);
    process_timers();
    if (s.interrupts_enabled && !s.pending_interrupts.empty()) {
        s.interrupted_context = context;
        s.interrupt_from_scheduler = false;
        begin_pending_interrupt(context);
        return;
    }
    if (!s.dispatch_enabled || !s.interrupts_enabled) return;
    // Only a more urgent thread that the passing time readied preempts: time alone never gives
    // the CPU to a thread of the same priority.
    Thread* best = best_ready_thread();
    if (best == nullptr || best->priority >= current->priority || best->wake_deferred) return;
    const AllegrexContext resume = context;
    preempt_current(context, resume, *best);
}

void Kernel::schedule(AllegrexContext& context) {
    Impl& s = *impl;
    quorvex::Runtime& runtime = *s.runtime;
    if (s.poll_hook) s.poll_hook();
    load_trace::run_as(*this, "idle");
    // The thread that held the CPU gave it up: what it readied without a switch may run now.
    for (Thread* thread : s.scan) thread->wake_deferred = false;
    for (;;) {
        if (runtime.stopped()) return;
        process_timers();
        if (s.interrupts_enabled && !s.pending_interrupts.empty()) {
            s.interrupt_from_scheduler = true;
            if (begin_pending_interrupt(context)) return;
        }
        if (Thread* best = best_ready_thread()) {
            // A thread that a more urgent one interrupted in its work carries on with it.
            if (best->work_us != 0 && work_step(*best)) continue;
            switch_to(context, *best);
            return;
        }
        const std::uint64_t next = *next_event_us();
        if (s.idle_vblanks > kDeadlockIdleVblanks) break;
        advance_clock(next);
        if (runtime.stopped()) return;
    }

    std::string text = "PSP scheduler deadlock: no runnable thread";
    for (const auto& [uid, thread] : s.threads) {
        text += "\n  uid=" + std::to_string(uid) + " name=" + thread->name +
                " status=" + thread_status_name(thread->status);
        if (thread->status == ThreadStatus::waiting) {
            text += std::string(" wait=") + wait_kind_name(thread->wait.kind) +
                    " object=" + std::to_string(thread->wait.object) +
                    " resume=" + quorvex::hex32(thread->context.pc);
        }
    }
    quorvex::set_runtime_thread_identity(-3, "idle");
    context.pc = kernel_address::idle;
    runtime.stop(std::move(text));
}

void Kernel::idle_stub(AllegrexContext& context) {
    impl->set_current(nullptr);
    schedule(context);
}

std::optional<std::uint64_t> Kernel::next_event_us() const {
    const Impl& s = *impl;
    std::uint64_t next = s.next_vblank_us;
    for (const Thread* thread : s.scan) {
        if (thread->status != ThreadStatus::waiting) continue;
        if (thread->wait.deadline) next = std::min(next, *thread->wait.deadline);
        if (thread->wait.kind == WaitKind::host)
            next = std::min(next, s.clock_us + kHostPollIntervalUs);
    }
    for (const auto& [uid, timer] : s.vtimers) {
        if (!timer.active || timer.handler == 0) continue;
        const std::uint64_t value = vtimer_value(timer);
        // The timer's value moves with the clock, so it fires after the rest of its schedule.
        const std::uint64_t left = value < timer.schedule ? timer.schedule - value : 0;
        if (next > s.clock_us && left < next - s.clock_us) next = s.clock_us + left;
    }
    return next;
}

std::uint64_t Kernel::vblank_count() const noexcept { return impl->vblanks; }
std::uint64_t Kernel::last_vblank_us() const noexcept {
    return impl->next_vblank_us - kVblankPeriodUs;
}

}  // namespace varnel
