#pragma once
// Hooks around the dispatch loop, chained calls and import calls. Every runtime owns its hook
// lists: each setter adds a client to the list of the runtime it is given (a client already on
// the list stays there once), and the runtime calls every client in the order they came. Hooks
// are installed before Runtime::run (overlay support, the kernel, the timing probe); an empty
// list costs the dispatch path one test, as a missing hook did.

#include <cstddef>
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
// Asked before an unsupported instruction stops the run; true means it was handled and the
// guest continues at pc.
using UnsupportedHook = bool (*)(Runtime& runtime, AllegrexContext& context, std::uint32_t pc,
                                 std::uint32_t word);

// A probe of the diagnostic loop: something that wants to look at the guest around chosen
// top-level calls (the game layer's probes of its own structures).
struct DispatchProbe {
    // At the start of every run; true when the probe needs the diagnostic loop for it.
    bool (*start_run)(void* user) = nullptr;
    // Before the call at pc; false when the probe stopped the runtime (the call is skipped).
    bool (*before_call)(void* user, Runtime& runtime, std::uint32_t pc) = nullptr;
    // After the call at pc, before the post-dispatch hooks.
    void (*after_call)(void* user, Runtime& runtime, std::uint32_t pc,
                       std::int32_t uid_before) = nullptr;
    void* user = nullptr;

    friend bool operator==(const DispatchProbe&, const DispatchProbe&) = default;
};

// The clients of one hook, kept in the runtime without allocation.
template <typename Hook>
class HookList {
public:
    static constexpr std::size_t kCapacity = 8;

    bool empty() const noexcept { return count == 0; }
    std::size_t size() const noexcept { return count; }
    const Hook* begin() const noexcept { return hooks; }
    const Hook* end() const noexcept { return hooks + count; }

    // Adds `hook` after the others; one already on the list is not added again. False when
    // the list is full.
    bool add(const Hook& hook) noexcept {
        for (std::size_t i = 0; i < count; ++i)
            if (hooks[i] == hook) return true;
        if (count == kCapacity) return false;
        hooks[count++] = hook;
        return true;
    }
    void remove(const Hook& hook) noexcept {
        for (std::size_t i = 0; i < count; ++i) {
            if (!(hooks[i] == hook)) continue;
            for (std::size_t j = i + 1; j < count; ++j) hooks[j - 1] = hooks[j];
            hooks[--count] = Hook{};
            return;
        }
    }

private:
    std::size_t count = 0;
    Hook hooks[kCapacity] = {};
};

// The hook lists of one runtime.
struct RuntimeHooks {
    HookList<MissingFunctionHook> missing_function;
    HookList<DispatchHook> pre_dispatch;
    HookList<DispatchHook> post_dispatch;
    HookList<HeartbeatHook> heartbeat;
    std::uint64_t heartbeat_interval = 0;
    HookList<StarvationHook> starvation;
    HookList<ChainedCallHook> pre_chained_call;
    HookList<ChainedCallHook> post_chained_call;
    HookList<PostImportHook> post_import;
    HookList<UnsupportedHook> unsupported;
    HookList<DispatchProbe> probes;
};

// Each setter ignores a null hook and throws Error when the runtime's list for it is full.
void set_runtime_missing_function_hook(Runtime& runtime, MissingFunctionHook hook);
void set_runtime_pre_dispatch_hook(Runtime& runtime, DispatchHook hook);
void set_runtime_post_dispatch_hook(Runtime& runtime, DispatchHook hook);
// Kept only with a non-zero interval, which then becomes the interval of every heartbeat
// client of the runtime.
void set_runtime_heartbeat_hook(Runtime& runtime, HeartbeatHook hook, std::uint64_t interval);
// Kept only with a non-zero interval, which then becomes the runtime's yield budget (0 while
// no starvation hook is kept, which switches cooperative yielding off).
void set_runtime_starvation_hook(Runtime& runtime, StarvationHook hook, std::uint64_t interval);
// A pre- or post-chained-call hook routes every nested call of the runtime through it from
// then on.
void set_runtime_pre_chained_call_hook(Runtime& runtime, ChainedCallHook hook);
void set_runtime_post_chained_call_hook(Runtime& runtime, ChainedCallHook hook);
void set_runtime_post_import_hook(Runtime& runtime, PostImportHook hook);
// The first hook that handles the instruction ends the asking.
void set_runtime_unsupported_hook(Runtime& runtime, UnsupportedHook hook);
// Probes are called in the order they came; one that stops the runtime ends the asking.
void add_runtime_dispatch_probe(Runtime& runtime, const DispatchProbe& probe);
void remove_runtime_dispatch_probe(Runtime& runtime, const DispatchProbe& probe) noexcept;
// Takes the hook off the runtime's list; the yield budget falls to 0 with the last one.
void remove_runtime_starvation_hook(Runtime& runtime, StarvationHook hook) noexcept;

// "[count-pc] pc=... hits=..." for each address of QUORVEX_COUNT_PC, in list order.
void report_counted_pcs(const Runtime& runtime);

}  // namespace quorvex
