#pragma once
// The interpreter's state: the settings read from the environment when it is built, the
// statistics with the entry map, the watch hits and the fallback switch. Each runtime owns one,
// so that runtimes built one after the other share nothing. Main thread only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/cpu/block_cache.h"
#include "runtime/cpu/interpreter.h"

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
    bool block_cache = true;        // QUORVEX_INTERPRETER_NO_BLOCKS turns it off, for diagnosis
    bool threaded_dispatch = true;  // QUORVEX_INTERPRETER_DISPATCH=switch picks the plain switch
    bool host_code = true;          // ... and =threaded the threaded runner without host code
    std::uint64_t budget = kDefaultBudget;
    std::vector<std::uint32_t> watch;  // sorted, no duplicates
    std::uint64_t watch_limit = 40;    // 0: no limit
    std::uint32_t watch_words = 0;
    bool block_stats = false;  // QUORVEX_INTERPRETER_BLOCK_STATS adds the block cache's line
};

// Reads the settings from the environment.
Settings load_settings();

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
    // The entry map's slot last asked for (the map's nodes stay put as it grows).
    std::uint32_t last_entry_pc = 0;
    std::uint64_t* last_entry = nullptr;
    std::unordered_map<std::uint32_t, std::uint64_t> watch_hits;
};

inline bool is_watched(const Settings& s, std::uint32_t pc) {
    for (std::uint32_t address : s.watch) {
        if (address == pc) return true;
        if (address > pc) return false;
    }
    return false;
}

}  // namespace interpreter_detail

class InterpreterState {
public:
    // Reads the settings from the environment. The newest living state is the current one.
    InterpreterState();
    ~InterpreterState();
    InterpreterState(const InterpreterState&) = delete;
    InterpreterState& operator=(const InterpreterState&) = delete;

    // The newest living state; while none lives, one kept for the process (its settings read on
    // first use), so that the free functions of interpreter.h always have a state to act on.
    static InterpreterState& current();

    const interpreter_detail::Settings& settings() const noexcept { return loaded; }
    bool fallback_enabled() const noexcept { return loaded.fallback_enabled; }
    void set_fallback_enabled(bool enabled) noexcept { loaded.fallback_enabled = enabled; }
    std::uint64_t instruction_budget() const noexcept { return loaded.budget; }

    InterpreterStats stats() const noexcept;
    // (entry address, instructions) by instructions descending, then address ascending.
    std::vector<std::pair<std::uint32_t, std::uint64_t>> entry_profile() const;
    // Writes the statistics and at most `limit` entry lines to standard error; nothing when no
    // instruction has run.
    void report_stats(std::size_t limit) const;
    // Empties the statistics and the entry map; watch hit counts stay.
    void reset_stats() noexcept;

    // Forgets pre-decoded code overlapping [address, address + size): for callers that change
    // code behind guest memory's back (the instruction cache calls, overlays, relocation,
    // function registration).
    void invalidate_code(std::uint32_t address, std::uint64_t size) {
        blocks->invalidate(address, size);
    }
    BlockCacheStats block_cache_stats() const noexcept { return blocks->stats(); }
    void set_block_cache_enabled(bool enabled) {
        loaded.block_cache = enabled;
        if (!enabled) blocks->clear();
    }
    void set_threaded_dispatch(bool threaded) noexcept { loaded.threaded_dispatch = threaded; }
    // Host code for blocks built from now on; the blocks built so far are dropped.
    void set_host_code(bool enabled) {
        loaded.host_code = enabled;
        blocks->clear();
        blocks->set_host_code(enabled);
    }
    bool host_code() const noexcept { return blocks->host_code(); }

    // --- the interpreter's side ----------------------------------------------------------------

    // Counts a run that begins at pc; returns its slot in the entry map, or null when the map is
    // full and pc is new. Announces the first new address (or every one when verbose).
    std::uint64_t* note_entry(std::uint32_t pc);
    void count_instructions(std::uint64_t n) noexcept { counted.instructions += n; }
    bool watching() const noexcept { return !loaded.watch.empty(); }
    bool block_cache_enabled() const noexcept { return loaded.block_cache; }
    bool threaded_dispatch() const noexcept { return loaded.threaded_dispatch; }
    BlockCache& block_cache() noexcept { return *blocks; }
    bool is_watched(std::uint32_t pc) const noexcept {
        return interpreter_detail::is_watched(loaded, pc);
    }
    // The watch report for pc (the caller checked that pc is watched).
    void report_watch_hit(const AllegrexContext& context, const GuestMemory& memory,
                          std::uint32_t pc);

    // Addresses the host said have no translated code, remembered for one epoch (the host's
    // code does not change while it runs), so that the per-instruction question is a load and a
    // compare. An epoch is one run, or, when the host numbers its code changes, every run while
    // that number stays the same. Direct-mapped by word; an entry holds the epoch's low half in
    // its high half, so a new epoch starts empty without clearing the table.
    static constexpr std::uint32_t kNoCodeEntries = 128;
    // The epoch a run that begins now works in (never 0).
    std::uint64_t begin_no_code_run(const std::uint64_t* host_generation) noexcept {
        if (host_generation != nullptr && host_generation == no_code_source &&
            *host_generation == no_code_generation)
            return no_code_epoch;
        if (static_cast<std::uint32_t>(++no_code_epoch) == 0) {  // wrapped: old tags could match
            no_code_tags.fill(0);
            ++no_code_epoch;
        }
        no_code_source = host_generation;
        if (host_generation != nullptr) no_code_generation = *host_generation;
        return no_code_epoch;
    }
    static std::uint64_t no_code_key(std::uint64_t epoch, std::uint32_t pc) noexcept {
        return (epoch << 32) | pc;
    }
    std::uint64_t& no_code_tag(std::uint32_t pc) noexcept {
        return no_code_tags[(pc >> 2) % kNoCodeEntries];
    }

private:
    struct ProcessDefault {};
    explicit InterpreterState(ProcessDefault);

    interpreter_detail::Settings loaded;
    interpreter_detail::Stats counted;
    std::unique_ptr<BlockCache> blocks;
    bool registered = false;
    std::uint64_t no_code_epoch = 0;
    std::uint64_t no_code_generation = 0;
    const std::uint64_t* no_code_source = nullptr;  // whose generation the epoch follows
    std::array<std::uint64_t, kNoCodeEntries> no_code_tags{};
};

}  // namespace quorvex
