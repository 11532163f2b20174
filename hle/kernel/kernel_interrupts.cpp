// Guest code the kernel starts on its own: interrupt handlers (queued calls that run on the one
// interrupt stack and return to a pseudo function), callbacks delivered as such handlers, and
// nested calls from an HLE function into guest code on the calling thread.

#include <iostream>

#include "hle/kernel/kernel.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/load_trace.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;

// Each handler starts from this same stack top, so a second handler must not start until the first
// has returned; otherwise both would write over the same stack memory.
constexpr std::uint32_t kInterruptStackTop = 0x081FFFC0;
constexpr std::int32_t kInterruptIdentity = -2;

}  // namespace

// The first four registers are written whatever the count, so a call with count 2 still overwrites
// the third and fourth from the array. Beyond that only counted arguments are loaded: count 6 puts
// arguments[4] and arguments[5] into the first two T registers. A count above 8 stops at the end
// of the array.
void load_guest_call_arguments(AllegrexContext& context,
                               const std::array<std::uint32_t, 8>& arguments, std::uint32_t count) {
    for (std::uint32_t i = 0; i < 4; ++i) context.gpr[AllegrexContext::kA0 + i] = arguments[i];
    for (std::uint32_t i = 4; i < count && i < arguments.size(); ++i)
        context.gpr[AllegrexContext::kT0 + (i - 4)] = arguments[i];
}

// Only appends; nothing runs until begin_pending_interrupt() takes the call, first in, first out.
void Kernel::queue_interrupt(InterruptCall call) {
    impl->pending_interrupts.push_back(std::move(call));
}

// Replaces the whole context without saving it. Unless the scheduler was the starter, the
// interrupted registers must already be in interrupted_context, because interrupt_return_stub()
// resumes from there. Returns false and leaves the context alone when nothing is queued.
bool Kernel::begin_pending_interrupt(AllegrexContext& context) {
    Impl& s = *impl;
    if (s.pending_interrupts.empty()) return false;
    InterruptCall call = std::move(s.pending_interrupts.front());
    s.pending_interrupts.pop_front();
    s.in_interrupt = true;
    s.interrupt_completion = std::move(call.completion);
    context = s.register_template;
    load_guest_call_arguments(context, call.arguments, call.count);
    context.gpr[AllegrexContext::kSp] = kInterruptStackTop;
    context.gpr[AllegrexContext::kRa] = kernel_address::interrupt_return;
    context.pc = call.handler;
    quorvex::set_runtime_thread_identity(kInterruptIdentity, "interrupt");
    load_trace::run_as(*this, "interrupt");
    return true;
}

void Kernel::interrupt_return_stub(AllegrexContext& context) {
    Impl& s = *impl;
    // The handler's result has to be read first, since starting the next handler or restoring the
    // thread overwrites the context.
    const std::uint32_t result = context.gpr[AllegrexContext::kV0];
    s.in_interrupt = false;
    if (s.interrupt_completion) {
        // The completion is moved out and the field cleared before the call, so the completion
        // runs with no interrupt marked active and cannot be run a second time.
        auto completion = std::move(s.interrupt_completion);
        s.interrupt_completion = nullptr;
        completion(result);
    }
    // Handlers chain: the next queued one starts before the interrupted code resumes, and
    // interrupted_context stays untouched until the last has returned. With interrupts disabled,
    // the rest stay queued.
    if (s.interrupts_enabled && begin_pending_interrupt(context)) return;
    if (!s.interrupt_from_scheduler && s.current != nullptr) {
        Thread& thread = *s.current;
        context = s.interrupted_context;
        quorvex::set_runtime_thread_identity(thread.uid, thread.name);
        load_trace::run_as(*this, thread.name);
        if (s.dispatch_enabled) {
            // A smaller number is the more urgent priority. A ready thread at 16 displaces a
            // current one at 32, while one at 32 does not.
            Thread* best = best_ready_thread();
            if (best != nullptr && best->priority < thread.priority) {
                // The copy keeps the thread's registers apart from the context handed over in the
                // same call.
                const AllegrexContext resume = context;
                preempt_current(context, resume, *best);
            }
        }
        return;
    }
    s.interrupt_from_scheduler = false;
    s.set_current(nullptr);
    schedule(context);
}

bool Kernel::in_interrupt() const noexcept { return impl->in_interrupt; }
std::size_t Kernel::pending_interrupt_count() const noexcept {
    return impl->pending_interrupts.size();
}

// Notifications add up until delivery: three of them give one handler call with count 3 and the
// argument of the last. An unknown uid is ignored.
void Kernel::notify_callback(std::int32_t uid, std::uint32_t argument) {
    const auto it = impl->callbacks.find(uid);
    if (it == impl->callbacks.end()) return;
    Callback& callback = it->second;
    ++callback.notify_count;
    callback.notify_argument = argument;
    callback.pending = true;
    if (impl->settings.trace) {
        std::cerr << "[kernel] notify callback " << uid << ' ' << callback.name
                  << " arg=" << quorvex::hex32(argument) << '\n';
    }
}

// Only queues the calls; a true result means that begin_pending_interrupt() has something to
// start. Callbacks that belong to other threads, or have no handler, keep their pending state and
// count.
bool Kernel::deliver_callbacks() {
    Impl& s = *impl;
    if (s.current == nullptr || s.in_interrupt) return false;
    bool queued = false;
    for (auto& [uid, callback] : s.callbacks) {
        if (!callback.pending || callback.thread != s.current_uid || callback.handler == 0)
            continue;
        callback.pending = false;
        InterruptCall call;
        call.handler = callback.handler;
        call.arguments = {callback.notify_count, callback.notify_argument, callback.common, 0};
        call.count = 4;
        queue_interrupt(std::move(call));
        // Reset only after the count was copied into the call's arguments.
        callback.notify_count = 0;
        queued = true;
        if (s.settings.trace)
            std::cerr << "[kernel] deliver callback " << uid << ' ' << callback.name << '\n';
    }
    return queued;
}

std::map<std::int32_t, Callback>& Kernel::callbacks() noexcept { return impl->callbacks; }

void Kernel::call_guest(AllegrexContext& context, std::uint32_t address,
                        const std::array<std::uint32_t, 8>& arguments,
                        std::function<void(AllegrexContext&, std::uint32_t)> completion,
                        std::uint32_t count) {
    Impl& s = *impl;
    // Return addresses are stacked per thread, so guest calls may nest and threads may interleave.
    // The push must come before RA is overwritten below.
    s.guest_calls[s.current_uid].push_back(
        {context.gpr[AllegrexContext::kRa], std::move(completion)});
    load_guest_call_arguments(context, arguments, count);
    context.gpr[AllegrexContext::kRa] = kernel_address::guest_call_return;
    context.pc = address;
}

void Kernel::guest_call_return_stub(AllegrexContext& context) {
    Impl& s = *impl;
    const auto it = s.guest_calls.find(s.current_uid);
    if (it == s.guest_calls.end() || it->second.empty()) {
        s.runtime->stop("guest call returned in a thread that made none");
        return;
    }
    // The entry is moved out and popped before the completion runs, because the completion may
    // itself use call_guest() and push a new one.
    Impl::GuestCall call = std::move(it->second.back());
    it->second.pop_back();
    if (it->second.empty()) s.guest_calls.erase(it);
    context.gpr[AllegrexContext::kRa] = call.return_address;
    context.pc = call.return_address;
    // Runs last, with RA and the program counter already restored. A completion that starts
    // another guest call therefore saves the right return address, and its new program counter is
    // not overwritten.
    if (call.completion) call.completion(context, context.gpr[AllegrexContext::kV0]);
}

}  // namespace varnel
