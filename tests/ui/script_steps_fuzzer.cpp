// Script text and live-file chunks from outside: the step parser and the line cutter must hold
// for any bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/script_steps.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace varnel::ui::script;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ScriptStep> steps = parse_script(text);
    sort_steps(steps);
    for (const ScriptStep& step : steps) (void)split_hold(step.args);
    bool discarding = size > 0 && (data[0] & 1) != 0;
    std::string_view rest = text;
    while (!rest.empty()) {
        const LiveLines got = take_lines(rest.substr(0, 97), discarding, 31);
        for (const auto& line : got.lines)
            if (auto step = parse_step(line, UINT64_MAX - 3)) (void)split_hold(step->args);
        if (got.consumed == 0) break;
        rest.remove_prefix(got.consumed);
    }
    return 0;
}
