#pragma once
// Interface state that belongs to the run going on: the dialog and the text input the guest
// opened, the menu and panels over its frames, the save screens' lists of its saves. Each piece
// is a part of the run's kernel, so it ends with the run and the next run starts without it.
// While no run goes on (the home screen and the settings before the first run, the time between
// runs, a test without a guest system) the interface keeps one piece of each kind for itself,
// which no run sees. Main thread only, as every interface call.

#include "hle/kernel/kernel.h"
#include "hle/kernel/run_parts.h"

namespace varnel::ui {

// The part of a run's kernel that holds `State`. As the run ends, a state with a `run_ended()`
// member is told, so that it can give back what it holds outside the interface (the held frame,
// the game's input); the kernel is no longer current by then.
template <typename State>
struct RunScoped final : RunPart {
    State state;
    ~RunScoped() override {
        if constexpr (requires { state.run_ended(); }) state.run_ended();
    }
};

// The `State` of the run going on, made on first use; the interface's own while none goes on.
template <typename State>
State& run_scoped() {
    if (Kernel* const run = RunningKernel::find())
        return run->parts().get<RunScoped<State>>().state;
    // Process-wide: the interface's own piece for the time no run goes on; a run has its own.
    static State between_runs;
    return between_runs;
}

}  // namespace varnel::ui
