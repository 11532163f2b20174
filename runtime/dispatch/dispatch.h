#pragma once
// The dispatch loop's settings, its loop variants and the pieces the variants share. The fast
// loop is built in; the profile window and the diagnostic loop (dispatch diagnostics) plug in
// per runtime through set_dispatch_loop, and Runtime::run chooses one variant per call.

#include <cstdint>
#include <optional>
#include <string>

#include "runtime/runtime.h"

namespace quorvex {

class Error;

// The runtime's QUORVEX_ dispatch settings, read at the start of every run. Numbers are C
// notation; an absent, empty or not wholly numeric text gives the default.
struct DispatchSettings {
    std::uint64_t progress_every = 0;       // QUORVEX_PROGRESS_EVERY (0: off)
    bool strict_pc_progress = false;        // QUORVEX_STRICT_PC_PROGRESS
    bool report_dispatch_count = false;     // QUORVEX_REPORT_DISPATCH_COUNT
    bool report_interpreter_stats = false;  // QUORVEX_INTERPRETER_STATS
    bool profile_dispatch = false;          // QUORVEX_PROFILE_DISPATCH
    std::uint64_t profile_start = 0;        // QUORVEX_PROFILE_DISPATCH_START
    std::uint64_t profile_count = 0;        // QUORVEX_PROFILE_DISPATCH_COUNT (0: to the limit)
    bool trace = false;                     // QUORVEX_TRACE
    std::optional<std::uint32_t> trace_pc;  // QUORVEX_TRACE_PC (whole text a number)
    bool trace_mem = false;                 // QUORVEX_TRACE_MEM
    bool trace_on_error = false;            // QUORVEX_TRACE_ON_ERROR
    bool probes = false;                    // a dispatch probe asked for the diagnostic loop

    static DispatchSettings from_environment();
};

enum class DispatchVariant { fast, profile_window, diagnostic };

DispatchVariant choose_dispatch_variant(const DispatchSettings& settings) noexcept;

// Installs the runtime's loop for the profile window or the diagnostic loop (the fast loop is
// fixed). Without one, a run that selects that variant uses the fast loop and says so once.
void set_dispatch_loop(Runtime& runtime, DispatchVariant variant, DispatchLoop loop) noexcept;

// The name registered at pc, or "unknown".
std::string registered_name(const Runtime& runtime, std::uint32_t pc);

// The stop of every variant for a step that left the pc where it was.
void stop_unchanged_pc(Runtime& runtime, std::uint32_t pc);

// The step of every variant at a pc where no function was found: the interpreter, else the
// stop reason "No recompiled function registered at " + pc. False when the loop must end.
bool interpret_or_stop(Runtime& runtime, AllegrexContext& context, std::uint32_t pc);

// "\n  gpr:" and the 32 registers by name, four lines of eight, then the stale-register note.
std::string register_dump(const AllegrexContext& context);

// Rethrows an Error from a dispatched function with the dispatch pc, the guest pc, the
// argument registers and the register dump added.
[[noreturn]] void throw_dispatch_error(const Runtime& runtime, const Error& error,
                                       std::uint32_t dispatch_pc);

}  // namespace quorvex
