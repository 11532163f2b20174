#pragma once
// Two dispatch-loop variants for investigating the translated game rather than playing it: the
// profile window, which samples which guest functions run most over a chosen stretch of
// dispatches, and the diagnostic loop, which keeps the recent dispatches, traces chosen pcs and
// gives the runtime's dispatch probes (add_runtime_dispatch_probe) their look before and after
// each top-level call. Runtime::run picks one from the QUORVEX_ settings and the probes.

#include <cstdint>

namespace quorvex {

class Runtime;
struct DispatchSettings;

// Both run from the context pc with the stop state already prepared, and own their endings.
void run_profile_window(Runtime& runtime, std::uint64_t max_dispatches,
                        const DispatchSettings& settings);
void run_diagnostic_loop(Runtime& runtime, std::uint64_t max_dispatches,
                         const DispatchSettings& settings);

// Plugs both variants into the runtime's Runtime::run (set_dispatch_loop). The entry point
// calls it before the first run; without it those settings fall back to the fast loop.
void install_dispatch_diagnostics(Runtime& runtime) noexcept;

}  // namespace quorvex
