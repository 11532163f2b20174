#pragma once
// What the overlay-style probe library reports back to the ABI test.

#include <cstdint>

#include "runtime/runtime.h"

struct AbiProbeResult {
    std::uint32_t host_api_version;
    std::uint32_t max_chain_depth;
    std::uint64_t yield_budget;
    bool unit_table_enabled;
    bool slow_stores;
    std::uint32_t fast_limit32;
    const void* view_owner;
    const std::uint8_t* view_ram;
    std::uint32_t ram_word;        // fast load of what the test wrote
    std::uint32_t vram_word;       // fast-view load that must take the slow path
    std::uint32_t slow_path_word;  // the slow-path table called directly
    std::uint32_t load_left;       // host-table slot 11
    bool stopped_before;
    bool stopped_after;  // after slot 5
};

// Exported by the probe library; the test finds it with dlsym.
using AbiProbeFunction = void (*)(quorvex::CorpusRuntime& runtime,
                                  quorvex::AllegrexContext& context, AbiProbeResult& result);
inline constexpr const char* kAbiProbeSymbol = "core_abi_probe";
