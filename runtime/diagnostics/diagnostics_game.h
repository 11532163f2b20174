#pragma once
// The diagnostic loop's game-specific probes: lines about the game's heap, request allocator,
// world-streaming manager and file objects, and the trace of one chosen pc. Every part of a
// line that reads guest memory is printed only when that memory is mapped.

#include <cstdint>
#include <string>

namespace quorvex {

class Runtime;
struct DispatchSettings;

namespace diagnostics_detail {

// What the world-stream probe last saw of the manager's active word, per run.
struct WorldStreamMemory {
    std::uint32_t active = 0;
    bool seen = false;
};

// The probes that run before the call at pc, in their fixed order; false when one of them
// stopped the runtime (the function at pc then does not run).
bool probe_before_call(Runtime& runtime, const DispatchSettings& settings, std::uint32_t pc,
                       const std::string& name);

// The world-stream probe after the call at pc.
void probe_after_call(Runtime& runtime, const DispatchSettings& settings, WorldStreamMemory& seen,
                      std::uint32_t pc, std::int32_t uid_before);

}  // namespace diagnostics_detail
}  // namespace quorvex
