// The dispatch loop: the program's main loop. Each step looks the guest pc up (unit table, then
// function table, then the missing-function hook), calls what it finds or runs the interpreter,
// and accounts the work; diagnostics live in separate loop variants so that the fast loop
// tests no diagnostic switch per step.

#include "runtime/dispatch/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "runtime/base/error.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/cpu/register_names.h"
#include "runtime/dispatch/dispatch_state.h"
#include "runtime/dispatch/host_stack.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace quorvex {

namespace {

// Presence alone counts, not the value: QUORVEX_TRACE=0 still turns the trace on, and only
// removing the variable turns it off.
bool env_present(const char* name) { return std::getenv(name) != nullptr; }

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    std::uint64_t value = 0;
    // Text that does not parse is treated like an unset variable: the fallback is used and nothing
    // is printed.
    return text != nullptr && parse_c_unsigned(text, value) ? value : fallback;
}

using C = AllegrexContext;

// A chain depth the host stack cannot hold would crash the host; it is lowered to what fits,
// and that is said once per runtime.
void fit_chain_depth_to_stack(Runtime& runtime, std::size_t room) {
    const std::uint32_t fits = chain_depth_for_stack(room);
    // The depth is only ever lowered here; a limit that already fits stays as configured.
    if (runtime.max_chain_depth <= fits) return;
    if (bool& told = runtime.dispatch_state().told_depth_fit; !told) {
        told = true;
        std::fprintf(stderr,
                     "[dispatch] chain depth %u does not fit the host stack (%zu KiB free); "
                     "using %u\n",
                     runtime.max_chain_depth, room >> 10, fits);
    }
    // Applied even when the message was given before. The lowered value stays in the runtime for
    // its later runs.
    runtime.max_chain_depth = fits;
}

}  // namespace

// The fast loop, a friend of Runtime for the stop flag it tests on every step.
struct FastDispatchLoop {
    static void run(Runtime& runtime, std::uint64_t max_dispatches,
                    const DispatchSettings& settings);
};

// Starts a cache line, so that where the rest of the code puts it does not move its hot loop
// across fetch boundaries (which moved the dispatch rate by a tenth to a fifth).
[[gnu::aligned(64)]] void FastDispatchLoop::run(Runtime& runtime, std::uint64_t max_dispatches,
                                                const DispatchSettings& settings) {
    AllegrexContext& context = runtime.cpu_context;
    const std::uint64_t progress_every = settings.progress_every;
    std::uint64_t next_progress = progress_every;
    const RuntimeHooks& hooks = runtime.hooks();
    std::uint64_t next_heartbeat = hooks.heartbeat_interval;
    const bool counting = runtime.dispatch_state().counted.size > 0;
    std::uint64_t j = 0;

    {
        // Guest code between the loop's steps keeps its FPU mode; the host pieces of a step (hooks,
        // the progress line) leave it for their time.
        const GuestFpuMode fpu_mode(context);
        // The stop flag is tested before each step, so a stop requested inside a call takes effect
        // once control is back here and that step's accounting is done.
        while (j < max_dispatches && !runtime.stop_requested) {
            const std::uint32_t pc = context.pc;
            // A starvation boundary sets this flag when chained frames have to unwind after a
            // thread switch. Back in the loop the unwinding is finished, so each step starts with
            // it clear.
            runtime.yielded = false;
            // Read before the call, since guest code may switch threads while it runs.
            const std::int32_t thread = runtime_thread_uid();

            TranslatedFunction function = runtime.lookup_generated_unit(pc);
            if (function == nullptr) function = runtime.lookup_function(pc);
            if (function == nullptr && !hooks.missing_function.empty() &&
                dispatch_detail::missing_function_found(runtime, context, pc))
                function = runtime.lookup_function(pc);

            if (function == nullptr) {
                // interpret_or_stop has stopped the runtime when it returns false. Leaving before
                // the increment keeps the failed step out of the count.
                if (!interpret_or_stop(runtime, context, pc)) break;
            } else {
                dispatch_detail::call_dispatched(runtime, context, function, pc, thread, counting);
            }

            ++j;
            // With an interval of 1000 this prints at 1000, 2000 and so on. The count grows by one
            // per step, so no multiple is passed over.
            if (progress_every != 0 && j >= next_progress) {
                // Formatting is host work, so the guest's FPU mode is left while the line is
                // printed.
                const HostFpuMode host_mode(context);
                std::fprintf(stderr, "[progress] dispatch=%llu pc=%s\n",
                             static_cast<unsigned long long>(j), hex32(context.pc).c_str());
                next_progress += progress_every;
            }
            if (!hooks.heartbeat.empty() && j >= next_heartbeat) {
                dispatch_detail::call_each_from_guest(context, hooks.heartbeat, j, context.pc);
                next_heartbeat += hooks.heartbeat_interval;
            }
            // Without a starvation hook there is no budget to serve, and the call is saved on the
            // hot path. It precedes the pc test because a hook may switch threads, after which the
            // pc belongs to another thread.
            if (!hooks.starvation.empty()) runtime.account_dispatch_work(context, true);
            if (settings.strict_pc_progress && !runtime.stop_requested && context.pc == pc)
                stop_unchanged_pc(runtime, pc);
        }
    }

    // The guest FPU scope has closed, so the reports run in the host's mode. The count j covers
    // this run alone, while chained_calls grows only with stats_enabled and is not reset by
    // Runtime::run.
    if (settings.report_dispatch_count)
        std::fprintf(stderr, "[dispatch-count] executed=%llu chained=%llu total=%llu pc=%s\n",
                     static_cast<unsigned long long>(j),
                     static_cast<unsigned long long>(runtime.chained_calls),
                     static_cast<unsigned long long>(j + runtime.chained_calls),
                     hex32(context.pc).c_str());
    if (settings.report_interpreter_stats) runtime.interpreter().report_stats(20);
    // A stop that came from inside keeps its reason, and a limit of 0 returns without one.
    if (!runtime.stop_requested && max_dispatches != 0)
        runtime.stop("Dispatch limit reached at " + hex32(context.pc));
}

DispatchSettings DispatchSettings::from_environment() {
    // Runtime::run reads the environment afresh each time, so a change made between two runs takes
    // effect. The probes field is not set here; Runtime::run sets it from the answers of the
    // installed probes.
    DispatchSettings s;
    s.progress_every = env_number("QUORVEX_PROGRESS_EVERY", 0);
    s.strict_pc_progress = env_present("QUORVEX_STRICT_PC_PROGRESS");
    s.report_dispatch_count = env_present("QUORVEX_REPORT_DISPATCH_COUNT");
    s.report_interpreter_stats = env_present("QUORVEX_INTERPRETER_STATS");
    s.profile_dispatch = env_present("QUORVEX_PROFILE_DISPATCH");
    s.profile_start = env_number("QUORVEX_PROFILE_DISPATCH_START", 0);
    s.profile_count = env_number("QUORVEX_PROFILE_DISPATCH_COUNT", 0);
    s.trace = env_present("QUORVEX_TRACE");
    if (const char* text = std::getenv("QUORVEX_TRACE_PC")) {
        std::uint32_t pc = 0;
        // Assigned only after a successful parse, so unreadable text leaves the trace off. Because
        // the field is optional, address 0 can be chosen as well.
        if (parse_c_unsigned(text, pc)) s.trace_pc = pc;
    }
    s.trace_mem = env_present("QUORVEX_TRACE_MEM");
    s.trace_on_error = env_present("QUORVEX_TRACE_ON_ERROR");
    return s;
}

DispatchVariant choose_dispatch_variant(const DispatchSettings& s) noexcept {
    // trace_mem is not listed because it only lengthens the line that trace_pc prints; alone it
    // does not select the slower loop.
    const bool diagnostics = s.trace_on_error || s.probes || s.trace || s.trace_pc.has_value();
    if (!diagnostics && !s.profile_dispatch) return DispatchVariant::fast;
    // The window needs a start other than 0. With profiling on and a start of 0, or with a trace
    // asked for as well, the diagnostic loop does the counting and pays no heed to start and
    // count.
    if (!diagnostics && s.profile_start != 0) return DispatchVariant::profile_window;
    return DispatchVariant::diagnostic;
}

// Keeps one loop per variant, the latest replacing the one before. Passing the fast variant
// changes nothing, as that loop is built in.
void set_dispatch_loop(Runtime& runtime, DispatchVariant variant, DispatchLoop loop) noexcept {
    RuntimeDispatchState& state = runtime.dispatch_state();
    if (variant == DispatchVariant::profile_window) state.profile_window_loop = loop;
    if (variant == DispatchVariant::diagnostic) state.diagnostic_loop = loop;
}

std::string registered_name(const Runtime& runtime, std::uint32_t pc) {
    const Runtime::FunctionEntry* entry = runtime.lookup_entry(pc);
    return entry != nullptr ? entry->name : "unknown";
}

// Ends the run through the stop flag instead of an exception, so the calling loop still prints its
// closing reports.
void stop_unchanged_pc(Runtime& runtime, std::uint32_t pc) {
    runtime.stop("Recompiled function returned without changing PC: " +
                 registered_name(runtime, pc) + " at " + hex32(pc));
}

// True means that the interpreter ran and the loop can go on from the new pc. False means that the
// runtime is already stopped with a reason, so a caller only has to leave.
bool interpret_or_stop(Runtime& runtime, AllegrexContext& context, std::uint32_t pc) {
    if (runtime.run_interpreter_fallback(context)) return true;
    runtime.stop("No recompiled function registered at " + hex32(pc));
    return false;
}

std::string register_dump(const AllegrexContext& context) {
    std::string text = "\n  gpr:";
    for (std::uint32_t r = 0; r < 32; ++r) {
        // Breaks the line before registers 0, 8, 16 and 24, giving four rows of eight.
        if (r % 8 == 0) text += "\n   ";
        text += ' ';
        text += gpr_names[r];
        text += '=';
        text += hex32(context.gpr[r]);
    }
    text += "\n  (r2/r4-r7/r29/r31 may be stale: hot-register cache not flushed on unwind)";
    return text;
}

// Always throws, so code after a call to it is not reached. The two addresses differ in meaning:
// dispatch is where the loop entered guest code, guest_pc is where the context stood when the
// error arrived. The new exception is a plain Error that keeps only the text of the old one.
void throw_dispatch_error(const Runtime& runtime, const Error& error, std::uint32_t dispatch_pc) {
    const AllegrexContext& c = runtime.cpu();
    throw Error(std::string(error.what()) + " while executing " +
                registered_name(runtime, dispatch_pc) + " dispatch=" + hex32(dispatch_pc) +
                " guest_pc=" + hex32(c.pc) + " (a0=" + hex32(c.gpr[C::kA0]) +
                ", a1=" + hex32(c.gpr[C::kA1]) + ", a2=" + hex32(c.gpr[C::kA2]) +
                ", a3=" + hex32(c.gpr[C::kA3]) + ", sp=" + hex32(c.gpr[C::kSp]) +
                ", ra=" + hex32(c.gpr[C::kRa]) + ")" + register_dump(c));
}

namespace {

template <typename Hook>
void add_hook(HookList<Hook>& list, const Hook& hook, const char* what) {
    // A full list raises an error, so a hook that found no room does not go missing unnoticed.
    if (!list.add(hook)) throw Error(std::string("Too many ") + what + " hooks on one runtime");
}

}  // namespace

// A null hook is ignored, here and in the setters that follow. Despite their names they add to a
// list, so a second hook joins the first instead of replacing it.
void set_runtime_missing_function_hook(Runtime& runtime, MissingFunctionHook hook) {
    if (hook != nullptr) add_hook(runtime.hooks().missing_function, hook, "missing-function");
}
void set_runtime_pre_dispatch_hook(Runtime& runtime, DispatchHook hook) {
    if (hook != nullptr) add_hook(runtime.hooks().pre_dispatch, hook, "pre-dispatch");
}
void set_runtime_post_dispatch_hook(Runtime& runtime, DispatchHook hook) {
    if (hook != nullptr) add_hook(runtime.hooks().post_dispatch, hook, "post-dispatch");
}
void set_runtime_heartbeat_hook(Runtime& runtime, HeartbeatHook hook, std::uint64_t interval) {
    // An interval of 0 is refused because the loop adds it to the next due count, which would then
    // stand still and fire on every step.
    if (hook == nullptr || interval == 0) return;
    add_hook(runtime.hooks().heartbeat, hook, "heartbeat");
    // One interval serves all heartbeat hooks and the last one set wins: adding a hook at 250
    // after one at 1000 calls both every 250 dispatches. It is stored after the add, so a full
    // list leaves the old interval in place.
    runtime.hooks().heartbeat_interval = interval;
}
void set_runtime_unsupported_hook(Runtime& runtime, UnsupportedHook hook) {
    if (hook != nullptr) add_hook(runtime.hooks().unsupported, hook, "unsupported-instruction");
}
void add_runtime_dispatch_probe(Runtime& runtime, const DispatchProbe& probe) {
    add_hook(runtime.hooks().probes, probe, "dispatch-probe");
}
void remove_runtime_dispatch_probe(Runtime& runtime, const DispatchProbe& probe) noexcept {
    runtime.hooks().probes.remove(probe);
}

// Chained calls count into the same list as top-level dispatches, so the hits cover both. An
// address that was not reached is printed with 0.
void report_counted_pcs(const Runtime& runtime) {
    const CountedPcs& counted = runtime.dispatch_state().counted;
    for (std::size_t i = 0; i < counted.size; ++i)
        std::fprintf(stderr, "[count-pc] pc=%s hits=%llu\n", hex32(counted.address[i]).c_str(),
                     static_cast<unsigned long long>(counted.hits[i]));
}

bool Runtime::run_interpreter_fallback(AllegrexContext& context) {
    if (!interpreter_state.fallback_enabled()) return false;
    // Kept for the error text, because the interpreter moves the context's pc as it goes.
    const std::uint32_t start = context.pc;
    InterpreterExit exit;
    try {
        exit = interpret_allegrex(*this, context, 0);
    } catch (const Error& error) {
        throw Error(std::string(error.what()) + " while interpreting from " + hex32(start) +
                    " guest_pc=" + hex32(context.pc) + " (a0=" + hex32(context.gpr[C::kA0]) +
                    ", a1=" + hex32(context.gpr[C::kA1]) + ", sp=" + hex32(context.gpr[C::kSp]) +
                    ", ra=" + hex32(context.gpr[C::kRa]) + ")" + register_dump(context));
    }
    // Every exit except unmapped counts as progress and hands control back to the loop at the
    // context's pc. The unmapped one is reported like a disabled fallback, and interpret_or_stop
    // then stops the runtime.
    return exit != InterpreterExit::unmapped;
}

void Runtime::run(std::uint32_t entry, std::uint64_t max_dispatches) {
    // Clears what an earlier run left behind; with the flag still set, the loop would end before
    // its first step.
    stop_requested = false;
    stop_reason_text.clear();
    cpu_context.pc = entry;
    DispatchSettings settings = DispatchSettings::from_environment();
    // Every probe hears of the run, so each starts its own state afresh.
    for (const DispatchProbe& probe : dispatch.hooks.probes)
        if (probe.start_run != nullptr && probe.start_run(probe.user)) settings.probes = true;

    // Nested calls stay on this thread's stack: fit the depth to it, and let computed calls
    // fall back to the loop before the stack runs out whatever the frames hold.
    struct StackFloor {
        Runtime& runtime;
        std::uintptr_t outer;
        // A destructor does this so that the earlier floor returns on every way out, exceptions
        // and the early return below included. A run started inside another one thus gives the
        // outer run its own floor back.
        ~StackFloor() { runtime.stack_floor = outer; }
    } floor_scope{*this, stack_floor};
    // A low bound of 0 means that the stack's extent is not known. The chain depth and the floor
    // then stay as they were.
    if (const std::uintptr_t low = host_stack_low(); low != 0) {
        fit_chain_depth_to_stack(*this, host_stack_room());
        // Chained calls compare their frame address with this floor and return false below it,
        // which sends the call back to the loop. It lies half the reserve above the stack's end,
        // so that check fails while there is still room to unwind.
        stack_floor = low + kHostStackReserve / 2;
    }

    DispatchLoop variant_loop = nullptr;
    switch (choose_dispatch_variant(settings)) {
    case DispatchVariant::fast: break;
    case DispatchVariant::profile_window: variant_loop = dispatch.profile_window_loop; break;
    case DispatchVariant::diagnostic: variant_loop = dispatch.diagnostic_loop; break;
    }
    // The variant loops stop the runtime and print their reports themselves, so nothing is left to
    // do after them.
    if (variant_loop != nullptr) {
        variant_loop(*this, max_dispatches, settings);
        return;
    }
    // A null loop can mean that the fast variant was chosen or that the chosen one was not plugged
    // in. Asking again tells them apart, and only the second case prints the message, once per
    // runtime.
    if (choose_dispatch_variant(settings) != DispatchVariant::fast) {
        if (bool& told = dispatch.told_no_diagnostics; !told) {
            told = true;
            std::fprintf(stderr,
                         "[dispatch] the dispatch diagnostics are not part of this build; "
                         "running the fast loop\n");
        }
    }
    FastDispatchLoop::run(*this, max_dispatches, settings);
}

}  // namespace quorvex
