#include "runtime/cpu/interpreter_state.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/cpu/context.h"
#include "runtime/base/error.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/memory/memory.h"

namespace quorvex {
namespace interpreter_detail {
namespace {

const char* env(const char* name) { return std::getenv(name); }

// strtoull in C notation on a prefix of the text; returns the value and the characters used.
std::optional<std::pair<std::uint64_t, std::size_t>> parse_prefix(std::string_view text) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) {
        return std::nullopt;
    }
    const std::string copy(text);
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(copy.c_str(), &end, 0);
    if (errno == ERANGE || end == copy.c_str()) return std::nullopt;
    return std::make_pair(static_cast<std::uint64_t>(value),
                          static_cast<std::size_t>(end - copy.c_str()));
}

Settings load_interpreter_settings() {
    Settings s;
    s.fallback_enabled = env("QUORVEX_NO_INTERPRETER") == nullptr;
    s.verbose = env("QUORVEX_INTERPRETER_VERBOSE") != nullptr;
    if (const char* text = env("QUORVEX_INTERPRETER_BUDGET")) {
        const auto value = parse_whole_unsigned(text);
        if (value && *value != 0) s.budget = *value;
    }
    if (const char* text = env("QUORVEX_INTERPRETER_WATCH")) s.watch = parse_address_list(text);
    if (const char* text = env("QUORVEX_INTERPRETER_WATCH_LIMIT")) {
        if (const auto value = parse_leading_unsigned(text)) s.watch_limit = *value;
    }
    if (const char* text = env("QUORVEX_INTERPRETER_WATCH_WORDS")) {
        if (const auto value = parse_leading_unsigned(text)) {
            s.watch_words = static_cast<std::uint32_t>(std::min<std::uint64_t>(*value, kMaxWatchWords));
        }
    }
    return s;
}

}  // namespace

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
        const auto parsed = parse_prefix(text.substr(at));
        if (!parsed) break;
        out.push_back(static_cast<std::uint32_t>(parsed->first));
        at += parsed->second;
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

Settings& settings() {
    static Settings loaded = load_interpreter_settings();
    return loaded;
}

Stats& stats() {
    static Stats state;
    return state;
}

std::uint64_t* note_interpreter_entry(std::uint32_t pc) {
    Stats& st = stats();
    ++st.entries;
    if (const auto found = st.entry_counts.find(pc); found != st.entry_counts.end()) {
        return &found->second;
    }
    if (st.entry_counts.size() >= kMaxEntryAddresses) return nullptr;
    auto [slot, inserted] = st.entry_counts.emplace(pc, 0);
    if (st.recorded_since_reset == 0 || settings().verbose) {
        std::fprintf(stderr,
                     "[interpreter] no recompiled function at %s; interpreting guest code instead\n",
                     hex32(pc).c_str());
    }
    ++st.recorded_since_reset;
    return &slot->second;
}

void report_watch_hit(const AllegrexContext& context, const GuestMemory& memory,
                      std::uint32_t pc) {
    const Settings& s = settings();
    std::uint64_t& hits = stats().watch_hits[pc];
    ++hits;
    if (s.watch_limit != 0 && hits > s.watch_limit) return;

    std::string line = "[watch] " + hex32(pc) + " #" + std::to_string(hits);
    static constexpr struct {
        const char* label;
        unsigned reg;
    } registers[] = {{" v0=", 2},  {" a0=", 4},  {" a1=", 5},  {" a2=", 6}, {" a3=", 7},
                     {" s0=", 16}, {" s1=", 17}, {" s2=", 18}, {" ra=", 31}};
    for (const auto& r : registers) line += r.label + hex32(context.gpr[r.reg]);

    const std::uint32_t a0 = context.gpr[4];
    if (s.watch_words > 0 && memory.contains(a0, std::uint64_t{s.watch_words} * 4)) {
        line += "\n         [a0]";
        for (std::uint32_t i = 0; i < s.watch_words; ++i) {
            if (i > 0 && i % 8 == 0) line += "\n              ";
            char offset[16];
            std::snprintf(offset, sizeof offset, " +%x=", i * 4);
            line += offset + hex32(memory.load32(a0 + i * 4));
        }
    }
    line += "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace interpreter_detail

bool interpreter_fallback_enabled() { return interpreter_detail::settings().fallback_enabled; }

void set_interpreter_fallback_enabled(bool enabled) {
    interpreter_detail::settings().fallback_enabled = enabled;
}

std::uint64_t interpreter_instruction_budget() { return interpreter_detail::settings().budget; }

InterpreterStats interpreter_stats() {
    const auto& st = interpreter_detail::stats();
    return {st.instructions, st.entries, st.entry_counts.size()};
}

std::vector<std::pair<std::uint32_t, std::uint64_t>> interpreter_entry_profile() {
    const auto& st = interpreter_detail::stats();
    std::vector<std::pair<std::uint32_t, std::uint64_t>> out(st.entry_counts.begin(),
                                                             st.entry_counts.end());
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    return out;
}

void report_interpreter_stats(std::size_t limit) {
    const InterpreterStats totals = interpreter_stats();
    if (totals.instructions == 0) return;
    std::string text = "[interpreter] instructions=" + std::to_string(totals.instructions) +
                       " entries=" + std::to_string(totals.entries) +
                       " unique_addresses=" + std::to_string(totals.unique_addresses) + "\n";
    const auto profile = interpreter_entry_profile();
    for (std::size_t i = 0; i < profile.size() && i < limit; ++i) {
        text += "[interpreter] " + hex32(profile[i].first) +
                " instructions=" + std::to_string(profile[i].second) + "\n";
    }
    std::fputs(text.c_str(), stderr);
}

void reset_interpreter_stats() {
    auto& st = interpreter_detail::stats();
    st.instructions = 0;
    st.entries = 0;
    st.recorded_since_reset = 0;
    st.entry_counts.clear();
}

}  // namespace quorvex
