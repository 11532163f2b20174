#pragma once
// The pieces of the runtime's dispatch state that the dispatch loop, chained calls, import
// calls and the loop variants share on their hot paths. Main thread only, no locks.

#include <cstddef>
#include <cstdint>

#include "runtime/base/error.h"
#include "runtime/cpu/fpu_mode.h"
#include "runtime/dispatch/dispatch.h"
#include "runtime/dispatch_hooks.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace quorvex::dispatch_detail {

// Adds 1 to the first counted address equal to pc.
inline void count_pc(CountedPcs& counted, std::uint32_t pc) noexcept {
    for (std::size_t i = 0; i < counted.size; ++i) {
        if (counted.address[i] == pc) {
            ++counted.hits[i];
            return;
        }
    }
}

// Every client of a hook list, in order.
template <typename Hook, typename... Args>
inline void call_each(const HookList<Hook>& list, Args&&... args) {
    for (const Hook hook : list) hook(args...);
}

// Every client of a hook list, called between guest code: in the host's FPU mode.
template <typename Hook, typename... Args>
inline void call_each_from_guest(AllegrexContext& context, const HookList<Hook>& list,
                                 Args&&... args) {
    const HostFpuMode host_mode(context);
    call_each(list, args...);
}

// The missing-function hooks in order until one asks for another lookup.
inline bool missing_function_found(Runtime& runtime, AllegrexContext& context, std::uint32_t pc) {
    const HostFpuMode host_mode(context);
    for (const MissingFunctionHook hook : runtime.hooks().missing_function)
        if (hook(runtime, context, pc)) return true;
    return false;
}

// One top-level call of a found function, as every loop variant makes it: the dispatch pc,
// the pc count, the hooks around the call (the post hooks only when it did not stop the run)
// and the dispatch error for an Error it throws. `thread` is the guest thread id before it.
// `clear_zero` makes register 0 read 0 again before the post hooks, for the profile window.
inline void call_dispatched(Runtime& runtime, AllegrexContext& context, TranslatedFunction function,
                            std::uint32_t pc, std::int32_t thread, bool counting,
                            bool clear_zero = false) {
    set_runtime_dispatch_pc(pc);
    const RuntimeHooks& hooks = runtime.hooks();
    if (counting) count_pc(runtime.dispatch_state().counted, pc);
    if (!hooks.pre_dispatch.empty())
        call_each_from_guest(context, hooks.pre_dispatch, runtime, context, pc, thread);
    try {
        function(runtime, context);
    } catch (const Error& error) {
        throw_dispatch_error(runtime, error, pc);
    }
    if (clear_zero) context.gpr[0] = 0;
    if (!runtime.stopped() && !hooks.post_dispatch.empty())
        call_each_from_guest(context, hooks.post_dispatch, runtime, context, pc, thread);
}

}  // namespace quorvex::dispatch_detail
