/*
 * Reads the interpreter's settings from environment variables, keeps its run and instruction
 * counts, and writes its diagnostics to standard error. A state built by the default constructor
 * enters a list of living states and leaves it in its destructor; the free functions at the end
 * look up the current state on each call and forward to it. During a run, note_entry hands out a
 * counter slot inside the entry map, and the profile and the report later read those slots back.
 * Settings are parsed once, when the state is built, so later changes to the environment do not
 * reach it.
 */
#include "runtime/cpu/interpreter_state.h"

#include <memory>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/numbers.h"
#include "runtime/base/error.h"
#include "runtime/cpu/context.h"
#include "runtime/cpu/register_names.h"
#include "runtime/memory/memory.h"

namespace quorvex {

using interpreter_detail::Settings;
using interpreter_detail::Stats;

namespace interpreter_detail {
namespace {

const char* env(const char* name) { return std::getenv(name); }

// The leading number of the text in C notation, as strtoull takes it ("0x" only when a hex digit
// follows, octal after a leading 0), and the characters it takes; none on overflow.
std::optional<std::pair<std::uint64_t, std::size_t>> parse_prefix(std::string_view text) {
    constexpr varnel::platform::NumberSyntax c_notation{
        .base = varnel::platform::NumberBase::c_notation};
    const auto number = varnel::platform::parse_unsigned_prefix(text, c_notation);
    if (!number) return std::nullopt;
    return std::make_pair(number->value, number->length);
}

}  // namespace

Settings load_settings() {
    Settings s;
    // Only the variable's presence counts: QUORVEX_NO_INTERPRETER=0 switches the fallback off just
    // as =1 does.
    s.fallback_enabled = env("QUORVEX_NO_INTERPRETER") == nullptr;
    s.verbose = env("QUORVEX_INTERPRETER_VERBOSE") != nullptr;
    s.block_cache = env("QUORVEX_INTERPRETER_NO_BLOCKS") == nullptr;
    s.block_stats = env("QUORVEX_INTERPRETER_BLOCK_STATS") != nullptr;
    // "switch" clears both flags, "threaded" clears only host_code, and any other text leaves both
    // on, as when the variable is unset.
    if (const char* text = env("QUORVEX_INTERPRETER_DISPATCH")) {
        s.threaded_dispatch = std::string_view(text) != "switch";
        s.host_code = std::string_view(text) != "switch" && std::string_view(text) != "threaded";
    }
    if (const char* text = env("QUORVEX_INTERPRETER_BUDGET")) {
        const auto value = parse_whole_unsigned(text);
        // Zero is refused because a budget argument of 0 already means "use the configured one".
        // Text that is not wholly a number, such as "2000x", also leaves the default of 1024.
        if (value && *value != 0) s.budget = *value;
    }
    if (const char* text = env("QUORVEX_INTERPRETER_WATCH")) s.watch = parse_address_list(text);
    if (const char* text = env("QUORVEX_INTERPRETER_WATCH_LIMIT")) {
        // Unlike the budget, trailing text is tolerated ("10abc" gives 10), and 0 is accepted
        // because it means no limit.
        if (const auto value = parse_leading_unsigned(text)) s.watch_limit = *value;
    }
    if (const char* text = env("QUORVEX_INTERPRETER_WATCH_WORDS")) {
        if (const auto value = parse_leading_unsigned(text)) {
            // The minimum is taken in 64 bits before narrowing. Narrowed first, 0x100000001 would
            // become 1 instead of the cap of 64.
            s.watch_words =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(*value, kMaxWatchWords));
        }
    }
    return s;
}

std::optional<std::uint64_t> parse_whole_unsigned(std::string_view text) {
    std::uint64_t value = 0;
    if (!parse_c_unsigned(text, value)) return std::nullopt;
    return value;
}

std::optional<std::uint64_t> parse_leading_unsigned(std::string_view text) {
    const auto parsed = parse_prefix(text);
    if (!parsed) return std::nullopt;
    return parsed->first;
}

std::vector<std::uint32_t> parse_address_list(std::string_view text) {
    std::vector<std::uint32_t> out;
    std::size_t at = 0;
    while (true) {
        while (at < text.size() && (text[at] == ' ' || text[at] == ',')) ++at;
        // At the end of the text the remainder is empty and holds no number, which ends the loop.
        // "16, 0x10 8 x 5" yields 16, 16 and 8, stops at the x, and returns {8, 16}.
        const auto parsed = parse_prefix(text.substr(at));
        if (!parsed) break;
        out.push_back(static_cast<std::uint32_t>(parsed->first));
        at += parsed->second;
    }
    // is_watched gives up at the first address above pc, so an unsorted list would miss hits.
    // Sorting also brings equal values together, which std::unique needs.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace interpreter_detail

namespace {

// Living states, oldest first; the last one is current.
std::vector<InterpreterState*>& living_states() {
    // Being local, the list is built on first use, so even a state constructed during static
    // initialization finds it ready. It holds plain pointers and owns none of the states.
    static std::vector<InterpreterState*> states;
    return states;
}

}  // namespace

InterpreterState::InterpreterState()
    : loaded(interpreter_detail::load_settings()),
      blocks(std::make_unique<BlockCache>()),
      registered(true) {
    blocks->set_host_code(loaded.host_code);
    // Registration comes last: if an earlier step throws, the destructor does not run, and an
    // entry made before it would dangle.
    living_states().push_back(this);
}

// Leaves registered false, so the process-wide state stays out of the list and cannot take
// precedence over a runtime's state.
InterpreterState::InterpreterState(ProcessDefault)
    : loaded(interpreter_detail::load_settings()), blocks(std::make_unique<BlockCache>()) {
    blocks->set_host_code(loaded.host_code);
}

InterpreterState::~InterpreterState() {
    if (!registered) return;
    auto& states = living_states();
    // Removes by value because states may die in any order: with A, B, C living, the end of B
    // leaves C current, and the end of C makes A current.
    states.erase(std::remove(states.begin(), states.end(), this), states.end());
}

InterpreterState& InterpreterState::current() {
    auto& states = living_states();
    if (!states.empty()) return *states.back();
    // Built at the first call that finds no living state, then reused. A switch set on it does not
    // carry over to a state constructed later, which reads the environment itself.
    static InterpreterState process_default{ProcessDefault{}};
    return process_default;
}

std::uint64_t* InterpreterState::note_entry(std::uint32_t pc) {
    using interpreter_detail::kMaxEntryAddresses;
    Stats& st = counted;
    ++st.entries;
    // Runs under a budget mostly go on where the last one stopped or began again.
    if (st.last_entry != nullptr && st.last_entry_pc == pc) return st.last_entry;
    if (const auto found = st.entry_counts.find(pc); found != st.entry_counts.end()) {
        st.last_entry_pc = pc;
        st.last_entry = &found->second;
        return &found->second;
    }
    // With the map full, the run is still in the entries total, but its instructions belong to no
    // address.
    if (st.entry_counts.size() >= kMaxEntryAddresses) return nullptr;
    auto [slot, inserted] = st.entry_counts.emplace(pc, 0);
    st.last_entry_pc = pc;
    st.last_entry = &slot->second;
    // The counter is zero again after reset_stats, so the next new address is announced once more
    // even when not verbose.
    if (st.recorded_since_reset == 0 || loaded.verbose) {
        std::fprintf(
            stderr, "[interpreter] no recompiled function at %s; interpreting guest code instead\n",
            hex32(pc).c_str());
    }
    ++st.recorded_since_reset;
    return &slot->second;
}

void InterpreterState::report_watch_hit(const AllegrexContext& context, const GuestMemory& memory,
                                        std::uint32_t pc) {
    const Settings& s = loaded;
    std::uint64_t& hits = counted.watch_hits[pc];
    ++hits;
    // Hits go on being counted past the limit; with 40, hit 41 is the first that prints nothing.
    if (s.watch_limit != 0 && hits > s.watch_limit) return;

    std::string line = "[watch] " + hex32(pc) + " #" + std::to_string(hits);
    using C = AllegrexContext;
    line += register_fields(
        context, {C::kV0, C::kA0, C::kA1, C::kA2, C::kA3, C::kS0, C::kS1, C::kS2, C::kRa});

    const std::uint32_t a0 = context.gpr[AllegrexContext::kA0];
    // The whole range is checked before the first load, since a0 may hold something other than a
    // pointer; the dump is then left out and the registers are still printed.
    if (s.watch_words > 0 && memory.contains(a0, std::uint64_t{s.watch_words} * 4)) {
        line += "\n         [a0]";
        for (std::uint32_t i = 0; i < s.watch_words; ++i) {
            // Eight words to a line, with hexadecimal byte offsets: word 8 opens the second line
            // as +20.
            if (i > 0 && i % 8 == 0) line += "\n              ";
            char offset[16];
            std::snprintf(offset, sizeof offset, " +%x=", i * 4);
            line += offset + hex32(memory.load32(a0 + i * 4));
        }
    }
    line += "\n";
    std::fputs(line.c_str(), stderr);
}

InterpreterStats InterpreterState::stats() const noexcept {
    return {counted.instructions, counted.entries, counted.entry_counts.size()};
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> InterpreterState::entry_profile() const {
    const Stats& st = counted;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> out(st.entry_counts.begin(),
                                                             st.entry_counts.end());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        // The address breaks ties, as the hash map's own order is unspecified and would make
        // reports differ.
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    return out;
}

void InterpreterState::report_stats(std::size_t limit) const {
    const InterpreterStats totals = stats();
    if (totals.instructions == 0) return;
    std::string text = "[interpreter] instructions=" + std::to_string(totals.instructions) +
                       " entries=" + std::to_string(totals.entries) +
                       " unique_addresses=" + std::to_string(totals.unique_addresses) + "\n";
    if (loaded.block_stats) {
        const BlockCacheStats b = blocks->stats();
        // Blocks entered either way, against those that had to be built first.
        const std::uint64_t entered = b.lookups + b.chained;
        char rate[32];
        // With 900 lookups, 100 chained entries and 10 blocks built, the rate is 1 - 10/1000 =
        // 0.990000. The zero case avoids dividing by zero before any block is entered.
        std::snprintf(
            rate, sizeof rate, "%.6f",
            entered == 0 ? 0.0 : 1.0 - static_cast<double>(b.built) / static_cast<double>(entered));
        text += "[interpreter] blocks lookups=" + std::to_string(b.lookups) +
                " hits=" + std::to_string(b.hits) +
                " after_indirect=" + std::to_string(b.indirect_lookups) +
                " chained=" + std::to_string(b.chained) + " built=" + std::to_string(b.built) +
                " dropped=" + std::to_string(b.dropped) + " live=" + std::to_string(b.live_blocks) +
                " bytes=" + std::to_string(b.bytes) + " hit_rate=" + rate + "\n";
    }
    const auto profile = entry_profile();
    for (std::size_t i = 0; i < profile.size() && i < limit; ++i) {
        text += "[interpreter] " + hex32(profile[i].first) +
                " instructions=" + std::to_string(profile[i].second) + "\n";
    }
    std::fputs(text.c_str(), stderr);
}

// The block cache keeps its own counts, which this leaves alone, so the report's block line spans
// resets.
void InterpreterState::reset_stats() noexcept {
    Stats& st = counted;
    st.instructions = 0;
    st.entries = 0;
    st.recorded_since_reset = 0;
    st.entry_counts.clear();
    // Clearing the map frees its nodes. Left set, this pointer would make note_entry return freed
    // memory for the same pc; slots handed out earlier are likewise invalid from here on.
    st.last_entry = nullptr;
}

// --- the free views on the current state -----------------------------------------------------

bool interpreter_fallback_enabled() { return InterpreterState::current().fallback_enabled(); }

void set_interpreter_fallback_enabled(bool enabled) {
    InterpreterState::current().set_fallback_enabled(enabled);
}

std::uint64_t interpreter_instruction_budget() {
    return InterpreterState::current().instruction_budget();
}

InterpreterStats interpreter_stats() { return InterpreterState::current().stats(); }

std::vector<std::pair<std::uint32_t, std::uint64_t>> interpreter_entry_profile() {
    return InterpreterState::current().entry_profile();
}

// Call it while the runtime of interest still lives: its counts die with its state, and afterwards
// an older state or the process-wide one answers.
void report_interpreter_stats(std::size_t limit) {
    InterpreterState::current().report_stats(limit);
}

void reset_interpreter_stats() { InterpreterState::current().reset_stats(); }

}  // namespace quorvex
