// The time-driven side of the kernel: the vblank step and its hooks, the timer step that turns
// passing virtual time into vblanks, time-outs, host polls and virtual-timer firings, and the
// pacing that keeps virtual time from running ahead of real time.

#include <algorithm>
#include <limits>
#include <thread>

#include "hle/kernel/fast_loading.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/load_trace.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"
#include "settings/settings.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kVblankInterrupt = 30;
constexpr std::uint32_t kTimerScheduleAddress = 0x08180000;
constexpr std::uint32_t kTimerValueAddress = 0x08180008;
// The largest value a schedule can have, so a timer's value stays below it and does not fire
// again.
constexpr std::uint64_t kDisarmed = std::numeric_limits<std::uint64_t>::max();
// Leads under 1 ms are not slept off but left to grow, one sleep lasts at most 100 ms, and falling
// more than 100 ms behind gives up catching up.
constexpr std::int64_t kMinimumSleepUs = 1000;
constexpr std::int64_t kMaximumSleepUs = 100000;
constexpr std::int64_t kResyncBehindUs = -100000;
constexpr std::uint64_t kFastLoadingSpeed = 16;

// Low word first, as a little-endian guest reads a 64-bit value.
void store_u64(quorvex::GuestMemory& memory, std::uint32_t address, std::uint64_t value) {
    memory.store32(address, static_cast<std::uint32_t>(value));
    memory.store32(address + 4, static_cast<std::uint32_t>(value >> 32));
}

}  // namespace

PacingClock PacingClock::system() {
    return {[] { return Clock::now(); },
            [](Clock::time_point deadline) { std::this_thread::sleep_until(deadline); }};
}

// Hooks run in the order they were added and cannot be removed singly; install drops them all.
void Kernel::add_vblank_hook(std::function<void()> hook) {
    impl->vblank_hooks.push_back(std::move(hook));
}
// Replaces the previous hook; an empty function turns it off.
void Kernel::set_idle_hook(std::function<void(Clock::time_point)> hook) {
    impl->idle_hook = std::move(hook);
}
void Kernel::set_poll_hook(std::function<void()> hook) { impl->poll_hook = std::move(hook); }
void Kernel::set_pacing_hook(std::function<void(Clock::duration)> hook) {
    impl->pacing_hook = std::move(hook);
}

std::map<std::int32_t, VTimer>& Kernel::vtimers() noexcept { return impl->vtimers; }
std::map<std::uint32_t, std::map<std::uint32_t, SubInterruptHandler>>&
Kernel::sub_interrupt_handlers() noexcept {
    return impl->sub_interrupt_handlers;
}

// A stopped timer shows its base, a running one adds the virtual time since its start: base 500,
// started at 10000, gives 3000 when the clock is at 12500.
std::uint64_t Kernel::vtimer_value(const VTimer& timer) const noexcept {
    return timer.active ? timer.base + (impl->clock_us - timer.start) : timer.base;
}

// One vblank, in a fixed order: hooks, tracing and fast loading, the count, waiting threads, then
// guest handlers. Hooks therefore still see the old vblank count.
void Kernel::on_vblank() {
    Impl& s = *impl;
    // By index: a hook may add another.
    for (std::size_t i = 0; i < s.vblank_hooks.size(); ++i) s.vblank_hooks[i]();
    load_trace::tick(*this, s.clock_us);
    fast_loading::update(*this);
    ++s.vblanks;
    for (std::size_t i = 0; i < s.scan.size(); ++i) {
        Thread* thread = s.scan[i];
        if (thread->status != ThreadStatus::waiting || thread->wait.kind != WaitKind::vblank)
            continue;
        // For this wait, object is the number of vblanks left: 3 goes to 2, then to 1, and the
        // third vblank wakes the thread. The v0 it already holds is passed on, so the wait leaves
        // its result as it was.
        if (thread->wait.object <= 1)
            wake(*thread, thread->context.gpr[AllegrexContext::kV0]);
        else
            --thread->wait.object;
    }
    const auto handlers = s.sub_interrupt_handlers.find(kVblankInterrupt);
    if (handlers == s.sub_interrupt_handlers.end()) return;
    for (const auto& [number, entry] : handlers->second) {
        if (!entry.enabled || entry.handler == 0) continue;
        InterruptCall call;
        call.handler = entry.handler;
        call.arguments = {number, entry.arg, 0, 0};
        call.count = 4;
        // Handlers are only queued here.
        queue_interrupt(std::move(call));
    }
}

// Acts on whatever has fallen due by the current clock; it does not move the clock itself.
void Kernel::process_timers() {
    Impl& s = *impl;
    // A clock that jumped several periods gets one vblank for each. The next one is set before
    // on_vblank runs, so code called from there sees the coming vblank, not the current one.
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
            // The poll is asked even when the deadline has passed, and told so, which lets a last
            // answer win over the time-out. Without a poll only the deadline ends the wait.
            std::optional<std::uint32_t> answer = wait.poll ? wait.poll(timed_out) : std::nullopt;
            if (answer || timed_out) {
                // Drops the function and what it captured as soon as the wait is over.
                wait.poll = nullptr;
                // As every wake: the time left goes back to a wait that has a time-out word.
                wake(*thread, answer.value_or(kernel_error::wait_timeout));
            }
        } else if (wait.deadline && *wait.deadline <= s.clock_us) {
            finish_wait_timeout(*thread);
        }
    }
    quorvex::GuestMemory& memory = s.runtime->memory();
    for (auto& [uid, timer] : s.vtimers) {
        if (!timer.active || timer.handler == 0) continue;
        const std::uint64_t value = vtimer_value(timer);
        if (value < timer.schedule) continue;
        const std::uint64_t schedule = timer.schedule;
        store_u64(memory, kTimerScheduleAddress, schedule);
        store_u64(memory, kTimerValueAddress, value);
        InterruptCall call;
        call.handler = timer.handler;
        call.arguments = {static_cast<std::uint32_t>(uid), kTimerScheduleAddress,
                          kTimerValueAddress, timer.common};
        call.count = 4;
        const std::int32_t timer_uid = uid;
        // Runs after the guest handler with its result r. The timer is looked up again by uid
        // because it may have been deleted by then. The next firing counts from the old schedule,
        // not from now, so delays do not add up: schedule 10000 and r 5000 give 15000, even if the
        // handler ran at 10300. A result of 0 removes the handler.
        call.completion = [this, timer_uid, schedule](std::uint32_t r) {
            const auto it = impl->vtimers.find(timer_uid);
            if (it == impl->vtimers.end()) return;
            if (r != 0)
                it->second.schedule = schedule + r;
            else
                it->second.handler = 0;
        };
        queue_interrupt(std::move(call));
        // Disarmed until the completion sets a new schedule; otherwise each step would queue the
        // same firing again.
        timer.schedule = kDisarmed;
    }
}

// Moves virtual time forward, never back, and then lets real time catch up.
void Kernel::advance_clock(std::uint64_t t) {
    Impl& s = *impl;
    if (t <= s.clock_us) return;
    const std::uint64_t before = s.clock_us;
    s.clock_us = t;
    if (pace_to_real_time()) return;
    // Unpaced, host work on other threads still gets real time to answer a host wait.
    const bool host_wait = std::any_of(s.scan.begin(), s.scan.end(), [](const Thread* thread) {
        return thread->status == ThreadStatus::waiting && thread->wait.kind == WaitKind::host;
    });
    // Sleeps as long as the clock moved, but at most 1 ms.
    if (host_wait)
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::min<std::uint64_t>(t - before, 1000)));
}

// Sleeps when virtual time is ahead of real time, both measured from a pair of anchors. True means
// that pacing is on, not that it slept.
bool Kernel::pace_to_real_time() {
    Impl& s = *impl;
    if (s.settings.no_render || settings::current().unthrottled) {
        s.paced = false;
        return false;
    }
    const bool fast = fast_loading::active(*this);
    // A change of speed needs new anchors, or the time already passed would be measured at the new
    // speed.
    if (fast != s.paced_fast) {
        s.paced_fast = fast;
        s.paced = false;
    }
    const Clock::time_point now = s.pacing_clock.now();
    if (!s.paced) {
        s.paced = true;
        s.pace_real_anchor = now;
        s.pace_virtual_anchor = s.clock_us;
        return true;
    }
    const auto virtual_us = static_cast<std::int64_t>(s.clock_us - s.pace_virtual_anchor);
    const std::int64_t real_us =
        std::chrono::duration_cast<std::chrono::microseconds>(now - s.pace_real_anchor).count();
    // With fast loading, 160000 virtual microseconds count as 10000; if 4000 real ones have
    // passed, the lead is 6000.
    const std::int64_t lead =
        (fast ? virtual_us / static_cast<std::int64_t>(kFastLoadingSpeed) : virtual_us) - real_us;
    if (lead >= kMinimumSleepUs) {
        // The anchors stay put, so of a lead of 250000 the part beyond 100000 is slept off by
        // later calls.
        const Clock::time_point deadline =
            now + std::chrono::microseconds(std::min(lead, kMaximumSleepUs));
        Clock::time_point after = now;
        if (s.idle_hook) {
            s.idle_hook(deadline);
            // The hook may return before or after the deadline, so the time is read again and only
            // what remains is slept.
            after = s.pacing_clock.now();
        }
        if (after < deadline) s.pacing_clock.sleep_until(deadline);
        const Clock::duration slept = std::max(deadline, after) - now;
        load_trace::note_pacing_sleep(*this,
                                      std::chrono::duration<double, std::milli>(slept).count());
        if (s.pacing_hook) s.pacing_hook(slept);
    } else if (lead < kResyncBehindUs) {
        // Too far behind: counting restarts from now, so the lost time is not made up by running
        // too fast.
        s.pace_real_anchor = now;
        s.pace_virtual_anchor = s.clock_us;
    }
    return true;
}

// Gives the real moment at which virtual time t is due. There is none without anchors or during
// fast loading, where the two clocks do not advance one to one. A t before the anchor gives an
// earlier moment, as the signed cast turns the wrapped difference negative.
std::optional<Clock::time_point> Kernel::real_time_of(std::uint64_t t) const {
    const Impl& s = *impl;
    if (!s.paced || s.paced_fast) return std::nullopt;
    return s.pace_real_anchor +
           std::chrono::microseconds(static_cast<std::int64_t>(t - s.pace_virtual_anchor));
}

// The next pacing call takes new anchors and does not sleep, so a pause in real time is not caught
// up.
void Kernel::resync_real_time() noexcept { impl->paced = false; }

void Kernel::set_pacing_clock(PacingClock clock) { impl->pacing_clock = std::move(clock); }

}  // namespace varnel
