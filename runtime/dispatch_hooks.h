#pragma once
// Process-wide hooks around the dispatch loop, chained calls and import calls. Each is a plain
// function pointer, null until its setter installs one; a setter replaces the previous hook.
// Hooks are installed before Runtime::run (overlay support, the kernel, the timing probe).

#include <cstdint>

namespace quorvex {

class Runtime;
struct AllegrexContext;

// Asked when nothing is registered at a dispatch pc; true: look the pc up again.
using MissingFunctionHook = bool (*)(Runtime& runtime, AllegrexContext& context, std::uint32_t pc);
// Around each top-level call; `thread` is the guest thread id taken before the call.
using DispatchHook = void (*)(Runtime& runtime, AllegrexContext& context, std::uint32_t pc,
                              std::int32_t thread);
// Every N top-level dispatches of the fast loop.
using HeartbeatHook = void (*)(std::uint64_t dispatches, std::uint32_t pc);
// The guest kernel's chance to switch guest threads once a work budget is used up.
using StarvationHook = void (*)(Runtime& runtime, AllegrexContext& context);
// Around each nested call through the host table; `depth` is the depth before the call.
using ChainedCallHook = void (*)(Runtime& runtime, AllegrexContext& context, std::uint32_t pc,
                                 std::uint32_t depth);
// After each import call that did not stop the runtime.
using PostImportHook = void (*)(Runtime& runtime, AllegrexContext& context);

void set_runtime_missing_function_hook(MissingFunctionHook hook) noexcept;
void set_runtime_pre_dispatch_hook(DispatchHook hook) noexcept;
void set_runtime_post_dispatch_hook(DispatchHook hook) noexcept;
// Kept only with a non-zero interval.
void set_runtime_heartbeat_hook(HeartbeatHook hook, std::uint64_t interval) noexcept;
// Kept only with a non-zero interval; the interval becomes the process-wide yield budget when
// both are set (0 otherwise, which switches cooperative yielding off).
void set_runtime_starvation_hook(StarvationHook hook, std::uint64_t interval) noexcept;
// A non-null hook routes every nested call through the runtime from then on.
void set_runtime_pre_chained_call_hook(ChainedCallHook hook) noexcept;
void set_runtime_post_chained_call_hook(ChainedCallHook hook) noexcept;
void set_runtime_post_import_hook(PostImportHook hook) noexcept;

// "[count-pc] pc=... hits=..." for each address of QUORVEX_COUNT_PC, in list order.
void report_counted_pcs();

}  // namespace quorvex
