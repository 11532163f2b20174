/*
 * Turns input-script text into steps and cuts a growing file into lines. `parse_script` splits at
 * each ';' and hands the pieces to `parse_step`, leaving them in text order until `sort_steps` is
 * called; `split_hold` reads a name and hold out of an argument string. Nothing is kept here
 * between calls: `take_lines` carries its state in the caller's `discarding` flag and consumed
 * count.
 */
#include "ui/script_steps.h"

#include <algorithm>
#include <limits>

#include "platform/numbers.h"

namespace varnel::ui::script {
namespace {

constexpr std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view text) {
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Leading decimal digits; anything else reads as 0.
std::uint64_t read_number(std::string_view text) {
    return platform::parse_unsigned(text,
                                    platform::NumberSyntax{.trailing_text = true, .saturate = true})
        .value_or(0);
}

}  // namespace

// Compares against the room left before adding, because the sum itself could wrap round to a small
// number.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
    return a > u64_max - b ? u64_max : a + b;
}

// With base 100, " 10: press cross 5 " gives frame 110, action "press" and args "cross 5".
std::optional<ScriptStep> parse_step(std::string_view text, std::uint64_t base) {
    text = trim(text);
    const std::size_t colon = text.find(':');
    if (text.empty() || colon == std::string_view::npos) return std::nullopt;
    ScriptStep step;
    step.frame = saturating_add(base, read_number(trim(text.substr(0, colon))));
    const std::string_view rest = trim(text.substr(colon + 1));
    const std::size_t space = rest.find(' ');
    step.action = std::string(rest.substr(0, space));
    if (space != std::string_view::npos) step.args = std::string(trim(rest.substr(space + 1)));
    return step;
}

std::vector<ScriptStep> parse_script(std::string_view text) {
    std::vector<ScriptStep> steps;
    while (true) {
        const std::size_t semicolon = text.find(';');
        // The piece after the last ';' is parsed before the loop ends, and an empty one adds no
        // step, so a trailing ';' is harmless.
        if (auto step = parse_step(text.substr(0, semicolon), 0)) steps.push_back(std::move(*step));
        if (semicolon == std::string_view::npos) break;
        text.remove_prefix(semicolon + 1);
    }
    return steps;
}

void sort_steps(std::vector<ScriptStep>& steps) {
    std::stable_sort(steps.begin(), steps.end(),
                     [](const ScriptStep& a, const ScriptStep& b) { return a.frame < b.frame; });
}

Hold split_hold(std::string_view args, std::uint64_t fallback) {
    const std::size_t space = args.rfind(' ');
    // "cross 10" gives "cross" for 10 frames, while "cross up" and a lone "10" are names with the
    // fallback hold.
    if (space != std::string_view::npos && all_digits(args.substr(space + 1))) {
        return {std::string(args.substr(0, space)),
                std::max<std::uint64_t>(1, read_number(args.substr(space + 1)))};
    }
    return {std::string(args), fallback};
}

// The caller must drop `consumed` bytes and offer the rest again. With a limit of 4, "ab\ncdefgh"
// yields "ab", counts one dropped line and consumes all 9 bytes; a following "ij\nok\n" discards
// "ij" as that line's tail and yields "ok".
LiveLines take_lines(std::string_view chunk, bool& discarding, std::size_t max_line) {
    LiveLines out;
    std::size_t start = 0;
    while (start < chunk.size()) {
        const std::size_t feed = chunk.find('\n', start);
        if (feed == std::string_view::npos) {
            // No end in sight: keep waiting unless the line is already too long to keep.
            if (chunk.size() - start > max_line) {
                // A line spread over several reads is counted only at its first cut.
                if (!discarding) ++out.dropped;
                discarding = true;
                start = chunk.size();
            }
            break;
        }
        const std::size_t length = feed - start;
        if (discarding) {
            discarding = false;
        } else if (length > max_line) {
            ++out.dropped;
        } else {
            out.lines.emplace_back(chunk.substr(start, length));
        }
        start = feed + 1;
    }
    out.consumed = start;
    return out;
}

}  // namespace varnel::ui::script
