#pragma once
// The text side of the input-script player: steps ("frame:action args"), the hold suffix, and
// cutting an appended live file into whole lines with bounded reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::ui::script {

struct ScriptStep {
    std::uint64_t frame = 0;
    std::string action;
    std::string args;
};

struct Hold {
    std::string name;
    std::uint64_t frames = 4;
};

// One step at `base` + its number; nothing for an empty step or one without ':'. Numbers that do
// not fit saturate.
std::optional<ScriptStep> parse_step(std::string_view text, std::uint64_t base);

// The steps of a whole script, separated by ';', in text order.
std::vector<ScriptStep> parse_script(std::string_view text);

// Orders by frame; steps of one frame keep their order.
void sort_steps(std::vector<ScriptStep>& steps);

// "name [hold]": a trailing all-digit word is the hold (0 and 1 give 1), else 4 frames.
Hold split_hold(std::string_view args, std::uint64_t fallback = 4);

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

// Lines of a growing file. `chunk` is what was read from the consumed offset on; the answer says
// how many bytes of it are used up, with the complete lines found. A line longer than
// `max_line` is dropped (so a file growing without line feeds never makes a read grow).
struct LiveLines {
    std::vector<std::string> lines;
    std::size_t consumed = 0;
    std::size_t dropped = 0;  // over-long lines dropped, whole or in part
};

inline constexpr std::size_t live_max_line = 4096;
inline constexpr std::size_t live_chunk = 64 * 1024;

// `discarding`: the previous read dropped the start of a line whose end is still to come.
LiveLines take_lines(std::string_view chunk, bool& discarding,
                     std::size_t max_line = live_max_line);

}  // namespace varnel::ui::script
