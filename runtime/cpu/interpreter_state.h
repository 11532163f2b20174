#pragma once
// Process-wide state of the interpreter shared by its source files: the settings read once from
// the environment, the statistics with the entry map, and the watch list. Main thread only.

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quorvex {

class GuestMemory;
struct AllegrexContext;

namespace interpreter_detail {

inline constexpr std::uint64_t kDefaultBudget = 1024;
inline constexpr std::size_t kMaxEntryAddresses = 4096;
inline constexpr std::uint32_t kMaxWatchWords = 64;

struct Settings {
    bool fallback_enabled = true;
    bool verbose = false;
    std::uint64_t budget = kDefaultBudget;
    std::vector<std::uint32_t> watch;  // sorted, no duplicates
    std::uint64_t watch_limit = 40;    // 0: no limit
    std::uint32_t watch_words = 0;
};

// Loads the settings from the environment on first use.
Settings& settings();

// Parsers of the settings' texts (C notation: decimal, 0x hex, leading-0 octal).
// The whole text must be one unsigned number.
std::optional<std::uint64_t> parse_whole_unsigned(std::string_view text);
// Leading number of the text (at least one digit), ignoring what follows.
std::optional<std::uint64_t> parse_leading_unsigned(std::string_view text);
// Numbers separated by spaces or commas, up to the first text that is no number; sorted, unique.
std::vector<std::uint32_t> parse_address_list(std::string_view text);

struct Stats {
    std::uint64_t instructions = 0;
    std::uint64_t entries = 0;
    std::uint64_t recorded_since_reset = 0;
    std::unordered_map<std::uint32_t, std::uint64_t> entry_counts;
    std::unordered_map<std::uint32_t, std::uint64_t> watch_hits;
};

Stats& stats();

// Counts a run that begins at pc; returns its slot in the entry map, or null when the map is
// full and pc is new. Announces the first new address (or every one when verbose).
std::uint64_t* note_interpreter_entry(std::uint32_t pc);

// The watch report for pc (the caller checked that pc is watched).
void report_watch_hit(const AllegrexContext& context, const GuestMemory& memory, std::uint32_t pc);

inline bool is_watched(const Settings& s, std::uint32_t pc) {
    for (std::uint32_t address : s.watch) {
        if (address == pc) return true;
        if (address > pc) return false;
    }
    return false;
}

}  // namespace interpreter_detail
}  // namespace quorvex
