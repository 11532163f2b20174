#pragma once
// The GE's few calls into the performance statistics (render-time splits and the measurement
// alternation). The statistics live above this library, so they plug their functions in here;
// until they do, splits are off and no path is alternated off.

#include <cstdint>
#include <string_view>

namespace varnel::gpu {

struct GePerfHooks {
    bool (*split_enabled)() = nullptr;
    std::uint64_t (*split_ticks)() = nullptr;
    void (*add_split)(std::string_view split, std::uint64_t ticks) = nullptr;
    bool (*alternate_off)(std::string_view path) = nullptr;
};

GePerfHooks& ge_perf_hooks();

inline bool perf_split_enabled() {
    const GePerfHooks& hooks = ge_perf_hooks();
    return hooks.split_enabled != nullptr && hooks.split_ticks != nullptr && hooks.split_enabled();
}
inline std::uint64_t perf_split_ticks() { return ge_perf_hooks().split_ticks(); }
inline void perf_add_split(std::string_view split, std::uint64_t ticks) {
    if (ge_perf_hooks().add_split != nullptr) ge_perf_hooks().add_split(split, ticks);
}
inline bool perf_alternate_off(std::string_view path) {
    const GePerfHooks& hooks = ge_perf_hooks();
    return hooks.alternate_off != nullptr && hooks.alternate_off(path);
}

}  // namespace varnel::gpu
