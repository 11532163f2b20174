// The scheduling half of the kernel: the end of an HLE call, the runtime's starvation report,
// the idle loop that moves the virtual clock from event to event, the deadlock stop and the
// busy clock.

#include <algorithm>
#include <thread>

#include "hle/kernel/kernel.h"
#include "hle/kernel/kernel_state.h"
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

bool in_host_wait(const Thread& thread) {
    return thread.status == ThreadStatus::waiting && thread.wait.kind == WaitKind::host;
}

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

void Kernel::switch_to(AllegrexContext& context, Thread& thread) {
    thread.status = ThreadStatus::running;
    impl->set_current(&thread);
    context = thread.context;
    quorvex::set_runtime_thread_identity(thread.uid, thread.name);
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
    if (impl->current == nullptr || !impl->settings.busy_clock) return;
    run_busy_clock();
}

void Kernel::finish(AllegrexContext& context, std::uint32_t result) {
    context.gpr[AllegrexContext::kV0] = result;
    Impl& s = *impl;
    Thread* current = s.current;
    if (current == nullptr) return;
    if (s.settings.busy_clock) run_busy_clock();
    if (!s.dispatch_enabled) return;
    // The busy clock may have woken threads; the current one is still the same.
    Thread* best = best_ready_thread();
    if (best != nullptr && best->priority < current->priority) {
        AllegrexContext resume = context;
        resume.pc = context.gpr[AllegrexContext::kRa];
        save_current(resume, ThreadStatus::ready);
        switch_to(context, *best);
    }
}

void Kernel::finish64(AllegrexContext& context, std::uint64_t result) {
    context.gpr[AllegrexContext::kV1] = static_cast<std::uint32_t>(result >> 32);
    finish(context, static_cast<std::uint32_t>(result));
}

void Kernel::on_starvation(AllegrexContext& context) {
    Impl& s = *impl;
    Thread* current = s.current;
    if (current == nullptr) return;
    advance_clock(s.clock_us + kStarvationStepUs);
    process_timers();
    if (!s.dispatch_enabled) return;
    Thread* best = best_ready_thread();
    if (best != nullptr && best->priority <= current->priority) {
        save_current(context, ThreadStatus::ready);
        switch_to(context, *best);
    }
}

void Kernel::schedule(AllegrexContext& context) {
    Impl& s = *impl;
    quorvex::Runtime& runtime = *s.runtime;
    for (;;) {
        if (runtime.stopped()) return;
        process_timers();
        if (Thread* best = best_ready_thread()) {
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
    return next;
}

void Kernel::advance_clock(std::uint64_t t) {
    Impl& s = *impl;
    if (t <= s.clock_us) return;
    const std::uint64_t before = s.clock_us;
    s.clock_us = t;
    // Unpaced, host work on other threads still gets real time to answer a host wait.
    const bool host_wait =
        std::any_of(s.scan.begin(), s.scan.end(), [](const Thread* t) { return in_host_wait(*t); });
    if (host_wait)
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::min<std::uint64_t>(t - before, 1000)));
}

std::uint64_t Kernel::vblank_count() const noexcept { return impl->vblanks; }
std::uint64_t Kernel::last_vblank_us() const noexcept {
    return impl->next_vblank_us - kVblankPeriodUs;
}

void Kernel::on_vblank() {
    Impl& s = *impl;
    ++s.vblanks;
    for (std::size_t i = 0; i < s.scan.size(); ++i) {
        Thread* thread = s.scan[i];
        if (thread->status != ThreadStatus::waiting || thread->wait.kind != WaitKind::vblank)
            continue;
        if (thread->wait.object <= 1)
            wake(*thread, thread->context.gpr[AllegrexContext::kV0]);
        else
            --thread->wait.object;
    }
}

void Kernel::process_timers() {
    Impl& s = *impl;
    while (s.clock_us >= s.next_vblank_us) {
        s.next_vblank_us += kVblankPeriodUs;
        if (s.current == nullptr) ++s.idle_vblanks;
        on_vblank();
    }
    // By index: a host poll may create or delete threads.
    for (std::size_t i = 0; i < s.scan.size(); ++i) {
        Thread* thread = s.scan[i];
        if (thread->status != ThreadStatus::waiting) continue;
        WaitState& wait = thread->wait;
        if (wait.kind == WaitKind::host) {
            const bool timed_out = wait.deadline && s.clock_us >= *wait.deadline;
            std::optional<std::uint32_t> answer = wait.poll ? wait.poll(timed_out) : std::nullopt;
            if (answer || timed_out) {
                wait.poll = nullptr;
                thread->context.gpr[AllegrexContext::kV0] =
                    answer.value_or(kernel_error::wait_timeout);
                make_ready(*thread);
            }
        } else if (wait.deadline && *wait.deadline <= s.clock_us) {
            finish_wait_timeout(*thread);
        }
    }
}

}  // namespace varnel
