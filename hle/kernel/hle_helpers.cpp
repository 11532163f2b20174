#include "hle/kernel/hle_helpers.h"

#include <algorithm>
#include <iostream>

#include "hle/kernel/kernel.h"
#include "profile/env.h"
#include "runtime/memory/memory.h"

namespace varnel {
namespace {

constexpr std::uint64_t kDefaultSyncLines = 4000;

// The lines the synchronisation trace may still print: a limit on the process's standard error,
// not state of a run, so one budget serves every run of the process.
std::uint64_t& sync_budget() {
    static std::uint64_t budget = [] {
        const std::optional<std::string> value = env("TRACE_SYNC_LIMIT");
        if (!value) return kDefaultSyncLines;
        // Decimal; a text without a leading number gives 0 and so silences the trace.
        std::uint64_t lines = 0;
        for (const char c : *value) {
            if (c < '0' || c > '9') break;
            lines = lines * 10 + static_cast<std::uint64_t>(c - '0');
        }
        return lines;
    }();
    return budget;
}

}  // namespace

bool trace_sync() {
    static const bool enabled = env_set("TRACE_SYNC");  // read once, then immutable
    return enabled;
}

void log_sync(Kernel& kernel, std::string_view message) {
    std::uint64_t& budget = sync_budget();
    if (budget == 0) return;
    --budget;
    const Thread* thread = kernel.current_thread();
    std::cerr << "[sync] " << (thread != nullptr ? std::string_view(thread->name) : "interrupt")
              << ' ' << message << '\n';
}

std::string read_cstring(const quorvex::GuestMemory& memory, std::uint32_t address,
                         std::uint32_t max_length) {
    // Guest objects may leave names out with a null pointer; a name that fills its field
    // without a NUL is cut there rather than refused.
    // Nor does a name that runs into unmapped memory stop the run: it ends there.
    std::string text;
    if (address == 0) return text;
    for (std::uint32_t i = 0; i < max_length && memory.contains(address + i, 1); ++i) {
        const std::uint8_t byte = memory.load8(address + i);
        if (byte == 0) break;
        text.push_back(static_cast<char>(byte));
    }
    return text;
}

void write_cstring(quorvex::GuestMemory& memory, std::uint32_t address, std::string_view text,
                   std::uint32_t size) {
    if (address == 0 || size == 0) return;
    const std::size_t length = std::min<std::size_t>(text.size(), size - 1);
    for (std::size_t i = 0; i < length; ++i)
        memory.store8(static_cast<std::uint32_t>(address + i), static_cast<std::uint8_t>(text[i]));
    memory.store8(static_cast<std::uint32_t>(address + length), 0);
}

void store64(quorvex::GuestMemory& memory, std::uint32_t address, std::uint64_t value) {
    memory.store32(address, static_cast<std::uint32_t>(value));
    memory.store32(address + 4, static_cast<std::uint32_t>(value >> 32));
}

std::filesystem::path memory_stick_directory(const std::filesystem::path& game_folder) {
    return game_folder / "ms0";
}

}  // namespace varnel
