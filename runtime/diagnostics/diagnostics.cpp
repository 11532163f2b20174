/*
 * Runs guest code one top-level dispatch at a time and writes to stderr what ran. Both loops take
 * the pc from the runtime's context, find its function or interpret it, and account the work; the
 * pc left behind decides the next step. The profile window does this through profile_step and the
 * shared call helper, while the diagnostic loop makes the call itself so that it can record, probe
 * and trace around it. Counts and recent dispatches are locals of one run, so a new run starts
 * with empty ones. A stop set during a step ends either loop, and its reason is kept.
 */
#include "runtime/diagnostics/diagnostics.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/cpu/register_names.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch/dispatch_state.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace quorvex {

namespace {

using C = quorvex::AllegrexContext;

// The three limits bound the address list of the profile window, the address list of the
// diagnostic loop and the interpreter statistics that both print.
constexpr std::size_t kProfileWindowLines = 30;
constexpr std::size_t kProfileLimitLines = 20;
constexpr std::size_t kInterpreterReportLines = 20;

using PcCounts = std::unordered_map<std::uint32_t, std::uint64_t>;

// The newline is joined to the text first, so the whole line goes out in a single fputs call.
void emit(std::string line) {
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

// Most frequent first; equal counts by address so reports are stable.
std::vector<std::pair<std::uint32_t, std::uint64_t>> by_count(const PcCounts& counts) {
    std::vector<std::pair<std::uint32_t, std::uint64_t>> sorted(counts.begin(), counts.end());
    // Addresses are unique keys, so this order has no ties left and an unstable sort is enough.
    // Counts of 5 at 0x20, 5 at 0x10 and 9 at 0x30 come out as 0x30, 0x10, 0x20.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    return sorted;
}

void print_top(const Runtime& runtime, const char* tag, const PcCounts& counts, std::size_t limit) {
    const auto sorted = by_count(counts);
    for (std::size_t i = 0; i < sorted.size() && i < limit; ++i)
        emit(std::string(tag) + hex32(sorted[i].first) +
             " count=" + std::to_string(sorted[i].second) +
             " name=" + registered_name(runtime, sorted[i].first));
}

// The function table only (no unit table), then the missing-function hooks.
TranslatedFunction find_function(Runtime& runtime, std::uint32_t pc) {
    // The hooks answer only whether they supplied the function, so the table is asked a second
    // time to get it. A null result tells the caller to interpret the pc.
    TranslatedFunction function = runtime.lookup_function(pc);
    if (function == nullptr && !runtime.hooks().missing_function.empty() &&
        dispatch_detail::missing_function_found(runtime, runtime.cpu(), pc))
        function = runtime.lookup_function(pc);
    return function;
}

// The NUL-terminated guest string at address (at most max bytes) in quotes after its label;
// nothing when a byte before its end is unmapped.
void quoted_string(std::string& line, const GuestMemory& memory, const char* label,
                   std::uint32_t address, std::uint32_t max) {
    // The text is collected apart from the line, so that meeting an unmapped byte leaves the line
    // as it was, without a label or half a string.
    std::string text;
    for (std::uint32_t i = 0; i < max; ++i) {
        // Tested byte by byte, because a short string may end just before unmapped memory. A
        // string without a NUL in the first max bytes is cut there without a mark.
        if (!memory.contains(address + i, 1)) return;
        const char ch = static_cast<char>(memory.load8(address + i));
        if (ch == '\0') break;
        text += ch;
    }
    line += label;
    line += '"';
    line += text;
    line += '"';
}

// Makes no mapping test of its own: the caller has to know that 4 * count bytes from address are
// mapped.
std::string words(const GuestMemory& memory, std::uint32_t address, unsigned count) {
    std::string text;
    for (unsigned i = 0; i < count; ++i) {
        if (i != 0) text += ',';
        text += hex32(memory.load32(address + 4 * i));
    }
    return text;
}

// "[trace-pc]": the registers at the chosen pc, the strings a0 and a1 point at, and with
// QUORVEX_TRACE_MEM the first eight words there.
void trace_pc_line(Runtime& runtime, const DispatchSettings& settings, std::uint32_t pc,
                   const std::string& name) {
    const AllegrexContext& c = runtime.cpu();
    const GuestMemory& memory = runtime.memory();
    std::string line = "[trace-pc] " + hex32(pc) + " " + name +
                       register_fields(c, {C::kV0, C::kA0, C::kA1, C::kA2, C::kA3, C::kS0, C::kS1,
                                           C::kS2, C::kS3, C::kSp, C::kRa});
    quoted_string(line, memory, " a0str=", c.gpr[C::kA0], 256);
    quoted_string(line, memory, " a1str=", c.gpr[C::kA1], 256);
    if (settings.trace_mem) {
        for (const auto& [label, reg] :
             {std::pair{" a0mem=", C::kA0}, std::pair{" a1mem=", C::kA1}}) {
            const std::uint32_t address = c.gpr[reg];
            // Eight words of four bytes need 32 mapped bytes; if part of that range is missing,
            // the field is left out.
            if (memory.contains(address, 32)) line += label + words(memory, address, 8);
        }
    }
    emit(std::move(line));
}

// The probes before the call at pc, then the trace of the chosen pc; false when a probe
// stopped the runtime.
bool probe_before_call(Runtime& runtime, const DispatchSettings& settings, std::uint32_t pc,
                       const std::string& name) {
    // The first probe that returns false ends the walk, so the probes after it and the trace below
    // do not run for this pc.
    for (const DispatchProbe& probe : runtime.hooks().probes)
        if (probe.before_call != nullptr && !probe.before_call(probe.user, runtime, pc))
            return false;
    // Comes after the probes, so the line shows the registers as the function will receive them.
    // Only the exact pc matches; entering the same function at another address prints nothing.
    if (settings.trace_pc && *settings.trace_pc == pc) trace_pc_line(runtime, settings, pc, name);
    return true;
}

// uid_before is the guest thread that was running before the call. The call may have switched
// threads, so probes need it to tell whose call has ended.
void probe_after_call(Runtime& runtime, std::uint32_t pc, std::int32_t uid_before) {
    for (const DispatchProbe& probe : runtime.hooks().probes)
        if (probe.after_call != nullptr) probe.after_call(probe.user, runtime, pc, uid_before);
}

// One step of the fast loop without the unit table, progress line or heartbeat.
void profile_step(Runtime& runtime, const DispatchSettings& settings, bool counting) {
    AllegrexContext& context = runtime.cpu();
    const std::uint32_t pc = context.pc;
    runtime.yielded = false;
    const std::int32_t thread = runtime_thread_uid();

    if (TranslatedFunction function = find_function(runtime, pc)) {
        // The guest's FPU mode is held for this branch alone, so the window's own bookkeeping
        // between steps runs outside it.
        const GuestFpuMode fpu_mode(context);
        dispatch_detail::call_dispatched(runtime, context, function, pc, thread, counting, true);
    } else if (!interpret_or_stop(runtime, context, pc)) {
        return;
    }
    if (!runtime.stopped()) runtime.account_dispatch_work(context, true);
    // Tested after the accounting, whose starvation hooks may switch threads and so move the pc.
    if (settings.strict_pc_progress && !runtime.stopped() && context.pc == pc)
        stop_unchanged_pc(runtime, pc);
}

// The last 64 top-level dispatches with their arguments and guest thread.
class RecentDispatches {
public:
    void record(const AllegrexContext& c, std::uint32_t pc) {
        // Once the ring is full, next_ points at the oldest record, which is overwritten here.
        Record& r = records_[next_];
        r.pc = pc;
        r.a0 = c.gpr[C::kA0];
        r.a1 = c.gpr[C::kA1];
        r.a2 = c.gpr[C::kA2];
        r.a3 = c.gpr[C::kA3];
        r.sp = c.gpr[C::kSp];
        r.ra = c.gpr[C::kRa];
        r.uid = runtime_thread_uid();
        // strncpy copies at most 63 characters and fills the rest of that span with zeros, so
        // nothing of a longer earlier name remains. The last byte is set separately because
        // strncpy adds no NUL when the name fills the span.
        std::strncpy(r.name.data(), runtime_thread_name(), r.name.size() - 1);
        r.name.back() = '\0';
        next_ = (next_ + 1) % kSize;
        fill_ = std::min(fill_ + 1, kSize);
    }

    void print(const char* occasion) const {
        emit(std::string("[recent-dispatches] ") + occasion +
             " oldest-to-newest count=" + std::to_string(fill_));
        for (std::size_t i = 0; i < fill_; ++i) {
            // Steps back fill_ places from the next free slot; adding kSize first keeps the
            // unsigned value from going below zero. After 3 records the walk starts at (3 + 64 -
            // 3) % 64 = 0. After 70 records next_ is 6 and fill_ is 64, so it starts at slot 6,
            // the oldest one left.
            const Record& r = records_[(next_ + kSize - fill_ + i) % kSize];
            emit("[recent] uid=" + std::to_string(r.uid) + " name=" + r.name.data() + " pc=" +
                 hex32(r.pc) + " a0=" + hex32(r.a0) + " a1=" + hex32(r.a1) + " a2=" + hex32(r.a2) +
                 " a3=" + hex32(r.a3) + " sp=" + hex32(r.sp) + " ra=" + hex32(r.ra));
        }
    }

private:
    static constexpr std::size_t kSize = 64;
    struct Record {
        std::uint32_t pc = 0, a0 = 0, a1 = 0, a2 = 0, a3 = 0, sp = 0, ra = 0;
        std::int32_t uid = -1;
        std::array<char, 64> name{};
    };
    std::array<Record, kSize> records_{};
    std::size_t next_ = 0;
    std::size_t fill_ = 0;
};

}  // namespace

void run_profile_window(Runtime& runtime, std::uint64_t max_dispatches,
                        const DispatchSettings& settings) {
    const std::uint64_t start = settings.profile_start;
    const std::uint64_t count = settings.profile_count;
    // Written as a subtraction so that the test itself cannot overflow. A count of 0, or a sum
    // beyond 64 bits, leaves the window open up to max_dispatches.
    const bool fits = count != 0 && start <= UINT64_MAX - count;
    // With start 1000 and count 500, a limit of 5000 gives an end of 1500 and a limit of 1200
    // gives 1200.
    const std::uint64_t end = fits ? std::min(max_dispatches, start + count) : max_dispatches;
    const bool counting = runtime.dispatch_state().counted.size > 0;
    AllegrexContext& context = runtime.cpu();

    std::uint64_t i = 0;
    const std::uint64_t unsampled = std::min(max_dispatches, start);
    // The run-up before the window executes the same steps without counting them. The index i
    // carries on into the second loop, so it ends as the number of steps executed in both.
    while (i < unsampled && !runtime.stopped()) {
        profile_step(runtime, settings, counting);
        ++i;
    }
    PcCounts counts;
    while (i < end && !runtime.stopped()) {
        // Counted before the step, because the step moves the pc. Addresses that end up in the
        // interpreter are counted too.
        ++counts[context.pc];
        profile_step(runtime, settings, counting);
        ++i;
    }

    emit("[profile-window] start=" + std::to_string(start) + " executed=" + std::to_string(i) +
         " sampled=" + std::to_string(i > start ? i - start : 0) + " pc=" + hex32(context.pc) +
         " unique=" + std::to_string(counts.size()));
    print_top(runtime, "[profile-window] ", counts, kProfileWindowLines);
    report_interpreter_stats(kInterpreterReportLines);
    if (!runtime.stopped())
        runtime.stop("Dispatch profile window complete at " + hex32(context.pc));
}

void run_diagnostic_loop(Runtime& runtime, std::uint64_t max_dispatches,
                         const DispatchSettings& settings) {
    AllegrexContext& context = runtime.cpu();
    const bool counting = runtime.dispatch_state().counted.size > 0;
    const RuntimeHooks& hooks = runtime.hooks();
    PcCounts counts;
    if (settings.profile_dispatch) counts.reserve(4096);
    RecentDispatches recent;

    for (std::uint64_t j = 0; j < max_dispatches && !runtime.stopped(); ++j) {
        if (settings.profile_dispatch) ++counts[context.pc];
        const std::uint32_t pc = context.pc;
        runtime.yielded = false;
        TranslatedFunction function = find_function(runtime, pc);
        // Looked up after find_function, since a missing-function hook may just have registered
        // the entry. The copy stays usable after the call, whatever happens to the table.
        const std::string name = registered_name(runtime, pc);

        if (function == nullptr) {
            // Interpreted steps go past the recording, the probes and the trace below, though the
            // profile has already counted them.
            if (!interpret_or_stop(runtime, context, pc)) break;
        } else {
            set_runtime_dispatch_pc(pc);
            if (counting) dispatch_detail::count_pc(runtime.dispatch_state().counted, pc);
            // Recorded before the probes and the call, so that when the call throws, the failing
            // dispatch is the newest line printed.
            recent.record(context, pc);
            if (!probe_before_call(runtime, settings, pc, name)) break;
            if (settings.trace)
                emit("[dispatch] " + hex32(pc) + " " + name +
                     register_fields(context, {C::kA0, C::kA1, C::kA2, C::kA3, C::kSp, C::kRa}));
            const std::int32_t uid_before = runtime_thread_uid();
            try {
                function(runtime, context);
            } catch (const Error& error) {
                // The history is a local of this loop and is lost once the exception leaves, so it
                // has to be printed first. throw_dispatch_error does not return, so the reports at
                // the end are not printed on this path.
                if (settings.trace_on_error) recent.print("error");
                throw_dispatch_error(runtime, error, pc);
            }
            // MIPS register zero always reads as 0; it is cleared in case the call wrote to it,
            // before probes and hooks look at the registers.
            context.gpr[0] = 0;
            probe_after_call(runtime, pc, uid_before);
            // The probes above run even when the call stopped the runtime, but the post-dispatch
            // hooks do not.
            if (!runtime.stopped() && !hooks.post_dispatch.empty())
                dispatch_detail::call_each(hooks.post_dispatch, runtime, context, pc, uid_before);
        }

        if (!hooks.starvation.empty()) runtime.account_dispatch_work(context, true);
        if (settings.strict_pc_progress && !runtime.stopped() && context.pc == pc) {
            if (settings.trace_on_error)
                emit("[unchanged-pc] pc=" + hex32(pc) + " function=" + name +
                     register_fields(context, {C::kV0, C::kA0, C::kA1, C::kA2, C::kA3, C::kT0,
                                               C::kT1, C::kT2, C::kT3, C::kSp, C::kRa}));
            stop_unchanged_pc(runtime, pc);
        }
    }

    // An earlier stop keeps its own reason. A limit of 0 runs no step and returns without stopping
    // the runtime.
    if (!runtime.stopped() && max_dispatches != 0) {
        if (settings.trace_on_error) recent.print("dispatch-limit");
        if (settings.profile_dispatch) {
            emit("[profile] dispatch limit pc=" + hex32(context.pc) +
                 " unique=" + std::to_string(counts.size()));
            print_top(runtime, "[profile] ", counts, kProfileLimitLines);
        }
        runtime.stop("Dispatch limit reached at " + hex32(context.pc));
    }
    report_interpreter_stats(kInterpreterReportLines);
}

// Stores two pointers in this runtime's dispatch state and starts nothing; Runtime::run reads them
// when its settings choose one of these variants.
void install_dispatch_diagnostics(Runtime& runtime) noexcept {
    set_dispatch_loop(runtime, DispatchVariant::profile_window, run_profile_window);
    set_dispatch_loop(runtime, DispatchVariant::diagnostic, run_diagnostic_loop);
}

}  // namespace quorvex
