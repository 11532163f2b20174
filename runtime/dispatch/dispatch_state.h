#pragma once
// The process-wide hook slots and counted pcs shared by the dispatch loop, chained calls and
// import calls. Plain variables read on hot paths; main thread only, no locks.

#include <array>
#include <cstddef>
#include <cstdint>

#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch_hooks.h"
#include "runtime/base/error.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace quorvex::dispatch_detail {

struct Hooks {
    MissingFunctionHook missing_function = nullptr;
    DispatchHook pre_dispatch = nullptr;
    DispatchHook post_dispatch = nullptr;
    HeartbeatHook heartbeat = nullptr;
    std::uint64_t heartbeat_interval = 0;
    StarvationHook starvation = nullptr;
    std::uint64_t starvation_interval = 0;
    ChainedCallHook pre_chained_call = nullptr;
    ChainedCallHook post_chained_call = nullptr;
    PostImportHook post_import = nullptr;
};

extern Hooks g_hooks;

inline constexpr std::size_t kMaxCountedPcs = 8;

struct CountedPcs {
    std::array<std::uint32_t, kMaxCountedPcs> address{};
    std::array<std::uint64_t, kMaxCountedPcs> hits{};
    std::size_t size = 0;
    bool parsed = false;
};

extern CountedPcs g_counted;

// Adds 1 to the first counted address equal to pc.
inline void count_pc(std::uint32_t pc) noexcept {
    for (std::size_t i = 0; i < g_counted.size; ++i) {
        if (g_counted.address[i] == pc) {
            ++g_counted.hits[i];
            return;
        }
    }
}

// Parses QUORVEX_COUNT_PC on the first call in the process.
void parse_counted_pcs();

// One top-level call of a found function, as every loop variant makes it: the dispatch pc,
// the pc count, the hooks around the call (the post hook only when it did not stop the run)
// and the dispatch error for an Error it throws. `thread` is the guest thread id before it.
// `clear_zero` makes register 0 read 0 again before the post hook, for the profile window.
inline void call_dispatched(Runtime& runtime, AllegrexContext& context, TranslatedFunction function,
                            std::uint32_t pc, std::int32_t thread, bool counting,
                            bool clear_zero = false) {
    set_runtime_dispatch_pc(pc);
    if (counting) count_pc(pc);
    if (g_hooks.pre_dispatch != nullptr) g_hooks.pre_dispatch(runtime, context, pc, thread);
    try {
        function(runtime, context);
    } catch (const Error& error) {
        throw_dispatch_error(runtime, error, pc);
    }
    if (clear_zero) context.gpr[0] = 0;
    if (!runtime.stopped() && g_hooks.post_dispatch != nullptr)
        g_hooks.post_dispatch(runtime, context, pc, thread);
}

}  // namespace quorvex::dispatch_detail
