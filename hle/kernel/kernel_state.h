#pragma once
// The kernel's state, shared by the kernel's own source files only.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "hle/kernel/kernel.h"
#include "runtime/cpu/context.h"

namespace varnel {

struct Kernel::Impl {
    quorvex::Runtime* runtime = nullptr;
    std::uint32_t module_gp = 0;
    quorvex::AllegrexContext register_template;

    KernelSettings settings;
    std::int32_t next_uid = 256;
    std::int32_t current_uid = 0;
    // Always the thread of current_uid (null when it is 0), so that finish needs no lookup.
    Thread* current = nullptr;
    // Threads that become ready queue behind those already ready (counting up); a preempted
    // thread goes before them (counting down from the same start).
    std::uint64_t ready_counter = std::uint64_t{1} << 62;
    std::uint64_t front_counter = (std::uint64_t{1} << 62) - 1;
    std::map<std::int32_t, std::unique_ptr<Thread>> threads;
    // The same threads in uid order as a flat list: the scheduler's scans walk this.
    std::vector<Thread*> scan;

    std::uint64_t clock_us = 0;
    // Work of the running threads that the clock does not show yet (see finish_working).
    std::uint64_t work_debt_us = 0;
    std::uint64_t block_count = 0;
    std::int32_t busy_uid = 0;
    std::uint64_t busy_block_count = 0;
    std::chrono::steady_clock::time_point busy_start{};

    std::uint64_t next_vblank_us = kVblankPeriodUs;
    std::uint64_t vblanks = 0;
    std::uint64_t idle_vblanks = 0;

    bool dispatch_enabled = true;
    bool interrupts_enabled = true;

    std::map<std::int32_t, Semaphore> semaphores;
    std::map<std::int32_t, EventFlag> event_flags;
    std::map<std::int32_t, Mutex> mutexes;
    std::map<std::int32_t, Mailbox> mailboxes;

    std::vector<std::function<void()>> vblank_hooks;
    std::function<void(std::chrono::steady_clock::time_point)> idle_hook;
    std::function<void()> poll_hook;
    std::function<void(std::chrono::steady_clock::duration)> pacing_hook;
    std::map<std::int32_t, VTimer> vtimers;
    std::map<std::int32_t, Callback> callbacks;
    std::map<std::uint32_t, std::map<std::uint32_t, SubInterruptHandler>> sub_interrupt_handlers;
    std::deque<InterruptCall> pending_interrupts;
    bool in_interrupt = false;
    bool interrupt_from_scheduler = false;
    quorvex::AllegrexContext interrupted_context;
    std::function<void(std::uint32_t)> interrupt_completion;
    struct GuestCall {
        std::uint32_t return_address = 0;
        std::function<void(quorvex::AllegrexContext&, std::uint32_t)> completion;
    };
    std::map<std::int32_t, std::vector<GuestCall>> guest_calls;

    PacingClock pacing_clock = PacingClock::system();
    bool paced = false;
    bool paced_fast = false;
    std::chrono::steady_clock::time_point pace_real_anchor{};
    std::uint64_t pace_virtual_anchor = 0;

    std::map<std::int32_t, MemoryBlock> memory_blocks;
    std::vector<FreeRange> free_ranges;

    void set_current(Thread* thread) noexcept {
        current = thread;
        current_uid = thread != nullptr ? thread->uid : 0;
    }
    Thread& add(std::unique_ptr<Thread> thread) {
        Thread* raw = thread.get();
        threads.emplace(raw->uid, std::move(thread));
        const auto at =
            std::lower_bound(scan.begin(), scan.end(), raw->uid,
                             [](const Thread* t, std::int32_t uid) { return t->uid < uid; });
        scan.insert(at, raw);
        return *raw;
    }
    void erase(std::int32_t uid) {
        scan.erase(std::remove_if(scan.begin(), scan.end(),
                                  [uid](const Thread* t) { return t->uid == uid; }),
                   scan.end());
        threads.erase(uid);
    }
    Thread* find(std::int32_t uid) const noexcept {
        const auto it = threads.find(uid);
        return it != threads.end() ? it->second.get() : nullptr;
    }
};

}  // namespace varnel
