#pragma once
// Which guest thread runs, and which guest pc the dispatch loop is running: process-wide plain
// values that diagnostics and translated code read. Main thread only, no locks.

#include <cstdint>
#include <string_view>

#include "runtime/host_api.h"
#include "runtime/memory/memory.h"

namespace quorvex {

// Bumped on every change of the current guest thread id. Translated code and import stubs
// compare it to notice a thread switch inside a call; read it directly on hot paths.
extern std::uint64_t g_runtime_thread_switch_generation_fast;

// No guest thread current (-1, no name), dispatch pc 0, and a new switch generation so that no
// token taken before matches again. Every new runtime starts with it.
void reset_runtime_thread_identity() noexcept;

// Makes `uid` the current guest thread. A different id starts a new switch generation; the
// same id again only replaces the name. At most 63 bytes of the name are kept.
void set_runtime_thread_identity(std::int32_t uid, std::string_view name) noexcept;

// -1 before any guest thread ran; the kernel uses -2 inside interrupt handlers and -3 after
// it stopped the run for a deadlock.
std::int32_t runtime_thread_uid() noexcept;
// The current thread's name (NUL-terminated, at most 63 bytes).
const char* runtime_thread_name() noexcept;
std::uint64_t runtime_thread_switch_generation() noexcept;

// Tokens let translated code and import stubs notice that another guest thread ran (or the
// same id came back in a later generation) while they were inside a call.
RuntimeExecutionContextToken capture_runtime_execution_context() noexcept;
bool runtime_execution_context_matches(RuntimeExecutionContextToken token) noexcept;
bool runtime_thread_switch_generation_matches(std::uint64_t generation) noexcept;

// The guest pc of the current top-level dispatch, written by the dispatch loop just before
// each dispatched call; 0 before the first.
std::uint32_t runtime_dispatch_pc() noexcept;
void set_runtime_dispatch_pc(std::uint32_t pc) noexcept;

// The write watch's label of a store: the current guest thread and dispatch pc. The runtime
// gives it to its memory (`user` is not used).
WriteWatchLabel runtime_write_label(void* user) noexcept;

}  // namespace quorvex
