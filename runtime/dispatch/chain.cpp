// Nested guest calls through the host table: a translated caller runs its callee inside its own
// host call (chaining) while the depth limit and the host stack allow, and cooperative yields
// at the end of a work budget give the guest kernel its chance to switch threads. A switch
// makes every chained frame report false, which unwinds them back to the dispatch loop.

#include "runtime/cpu/fpu_mode.h"
#include "runtime/dispatch/dispatch_state.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace quorvex {

namespace {

bool below_stack_floor(std::uintptr_t floor) noexcept {
    return floor != 0 && reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < floor;
}

// Steps shared by slots 1 and 2 once the callee is known: the call itself at depth + 1, the
// hooks around it, the statistics and the work accounting.
bool run_chained(Runtime& runtime, AllegrexContext& context, std::uint32_t pc,
                 TranslatedFunction function, UnitBlockEntry entry, const AotFastView* view) {
    const std::uint32_t depth = runtime.chain_depth;
    const std::uint64_t generation = g_runtime_thread_switch_generation_fast;
    const RuntimeHooks& hooks = runtime.hooks();
    if (!hooks.pre_chained_call.empty()) {
        const HostFpuMode host_mode(context);
        dispatch_detail::call_each(hooks.pre_chained_call, runtime, context, pc, depth);
    }
    {
        CorpusRuntime::DepthGuard guard(runtime);
        if (entry != nullptr)
            entry(runtime, context, 0, *view);
        else
            function(runtime, context);
    }
    if (!hooks.post_chained_call.empty()) {
        const HostFpuMode host_mode(context);
        dispatch_detail::call_each(hooks.post_chained_call, runtime, context, pc, depth);
    }
    if (runtime.stats_enabled) {
        ++runtime.chained_calls;
        ++runtime.total_calls;
    }
    const std::uint64_t budget = runtime.corpus_process().yield_budget;
    if (generation != g_runtime_thread_switch_generation_fast) {
        if (budget != 0) ++runtime.yield_work;
        return false;
    }
    if (budget == 0) return true;
    ++runtime.yield_work;
    if (runtime.yield_work < budget) return true;
    // The boundary runs at the depth of the caller, as the direct form does.
    return runtime.run_starvation_boundary(context);
}

}  // namespace

void set_runtime_starvation_hook(Runtime& runtime, StarvationHook hook, std::uint64_t interval) {
    if (hook == nullptr || interval == 0) return;
    if (!runtime.hooks().starvation.add(hook))
        throw Error("Too many starvation hooks on one runtime");
    runtime.corpus_process().yield_budget = interval;
}

void remove_runtime_starvation_hook(Runtime& runtime, StarvationHook hook) noexcept {
    runtime.hooks().starvation.remove(hook);
    if (runtime.hooks().starvation.empty()) runtime.corpus_process().yield_budget = 0;
}

void set_runtime_pre_chained_call_hook(Runtime& runtime, ChainedCallHook hook) {
    if (hook == nullptr) return;
    if (!runtime.hooks().pre_chained_call.add(hook))
        throw Error("Too many pre-chained-call hooks on one runtime");
    runtime.corpus_process().force_runtime_chaining = true;
}

void set_runtime_post_chained_call_hook(Runtime& runtime, ChainedCallHook hook) {
    if (hook == nullptr) return;
    if (!runtime.hooks().post_chained_call.add(hook))
        throw Error("Too many post-chained-call hooks on one runtime");
    runtime.corpus_process().force_runtime_chaining = true;
}

bool Runtime::invoke_chained_call(AllegrexContext& context, const AotFastView* view) {
    const std::uint32_t pc = context.pc;
    dispatch_detail::count_pc(dispatch.counted, pc);
    if (chain_depth >= max_chain_depth || below_stack_floor(stack_floor)) return false;

    TranslatedFunction function = nullptr;
    UnitBlockEntry entry = nullptr;
    if (unit_table_enabled && unit_stride != 0) {
        const std::uint32_t c = GuestMemory::canonical(pc);
        if (c >= unit_base) {
            const std::uint32_t unit = (c - unit_base) / unit_stride;
            if (unit < kUnitTableSize && unit_trampolines[unit] != nullptr) {
                function = unit_trampolines[unit];
                if (view != nullptr && unit_overridden[unit] == 0) entry = unit_entries[unit];
            }
        }
    }
    if (function == nullptr) {
        // Only translated unit code chains; stubs, HLE entry points, overrides and unknown
        // code are left to the dispatch loop.
        function = lookup_dense_generated(pc);
        if (function == nullptr) return false;
    }
    return run_chained(*this, context, pc, function, entry, view);
}

bool Runtime::invoke_chained_unit(AllegrexContext& context, std::uint32_t unit,
                                  const AotFastView* view) {
    const std::uint32_t pc = context.pc;
    dispatch_detail::count_pc(dispatch.counted, pc);
    if (chain_depth >= max_chain_depth || unit >= kUnitTableSize || !unit_table_enabled ||
        unit_trampolines[unit] == nullptr || below_stack_floor(stack_floor))
        return false;
    const UnitBlockEntry entry = view != nullptr ? unit_entries[unit] : nullptr;
    return run_chained(*this, context, pc, unit_trampolines[unit], entry, view);
}

bool Runtime::run_starvation_boundary(AllegrexContext& context) {
    const std::uint64_t budget = corpus_process_state.yield_budget;
    if (dispatch.hooks.starvation.empty() || budget == 0) return true;
    yield_work -= yield_work < budget ? yield_work : budget;  // the excess over one budget stays
    const std::int32_t thread = runtime_thread_uid();
    const std::uint64_t generation = g_runtime_thread_switch_generation_fast;
    {
        // The kernel may switch threads: the new thread's fcr31 applies afterwards.
        const HostFpuMode host_mode(context);
        dispatch_detail::call_each(dispatch.hooks.starvation, *this, context);
    }
    if (thread == runtime_thread_uid() && generation == g_runtime_thread_switch_generation_fast)
        return true;
    yielded = true;
    return false;
}

bool Runtime::account_dispatch_work(AllegrexContext& context, bool check) {
    if (stats_enabled) ++total_calls;
    const std::uint64_t budget = corpus_process_state.yield_budget;
    if (budget == 0) return true;
    ++yield_work;
    if (check && yield_work >= budget) return run_starvation_boundary(context);
    return true;
}

}  // namespace quorvex
