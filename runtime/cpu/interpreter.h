#pragma once
// The Allegrex interpreter: runs guest code that has no translated function, one instruction at
// a time on the live context, until it reaches translated code, spends its budget, stops the
// runtime or meets an unmapped address. It reaches the runtime only through an ExecutionHost and
// keeps its settings and statistics in the host's InterpreterState (one per runtime).

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace quorvex {

class Runtime;
struct AllegrexContext;
struct ExecutionHost;

enum class InterpreterExit : std::uint32_t {
    reached_translated_code = 0,  // pc has translated code (or a stop request was handled)
    budget_exhausted = 1,         // pc is the next instruction
    stopped = 2,                  // the runtime was stopped during the run
    unmapped = 3,                 // pc was unmapped at the start; nothing ran or was counted
};

struct InterpreterStats {
    std::uint64_t instructions = 0;      // executed by all runs; a delay slot counts as one
    std::uint64_t entries = 0;           // runs that began at a mapped address
    std::uint64_t unique_addresses = 0;  // distinct entry addresses recorded (at most 4096)
};

// A budget of 0 means the configured budget of the host's state.
InterpreterExit interpret_allegrex(const ExecutionHost& host, AllegrexContext& context,
                                   std::uint64_t budget);
// The same on a runtime, with the runtime's memory and interpreter state.
InterpreterExit interpret_allegrex(Runtime& runtime, AllegrexContext& context,
                                   std::uint64_t budget);

// Drops the interpreter's pre-decoded copies of guest code in [address, address + size): for the
// instruction-cache calls and anything else that changes code other than by guest stores.
void invalidate_interpreter_code(Runtime& runtime, std::uint32_t address, std::uint64_t size);

// The functions below act on the current InterpreterState: that of the newest living runtime
// (see interpreter_state.h).

// The fallback switch that the dispatch loop and start-up consult (QUORVEX_NO_INTERPRETER
// starts it off); interpret_allegrex itself ignores it.
bool interpreter_fallback_enabled();
void set_interpreter_fallback_enabled(bool enabled);

// Instructions per run: QUORVEX_INTERPRETER_BUDGET, default 1024.
std::uint64_t interpreter_instruction_budget();

InterpreterStats interpreter_stats();
// (entry address, instructions) by instructions descending, then address ascending.
std::vector<std::pair<std::uint32_t, std::uint64_t>> interpreter_entry_profile();
// Writes the statistics and at most `limit` entry lines to standard error; nothing when no
// instruction has run.
void report_interpreter_stats(std::size_t limit);
// Empties the statistics and the entry map; watch hit counts stay.
void reset_interpreter_stats();

}  // namespace quorvex
