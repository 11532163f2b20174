// The utility dialogs' status machine: every transition and the edge cases, as one table.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "utility/dialog_lifecycle.h"

namespace varnel {
namespace {

// One step: 's' start, 'p' poll, 'x' shutdown, 'h' hold on, 'r' hold off. `answers` holds what
// each poll ('p') returned and each shutdown ('x') returned (0 or 1), in order.
struct Case {
    const char* name;
    std::string steps;
    std::vector<std::uint32_t> answers;
    std::uint32_t status;
    bool hold;
};

std::vector<std::uint32_t> run(DialogLifecycle& lifecycle, const std::string& steps) {
    std::vector<std::uint32_t> answers;
    for (const char step : steps) {
        switch (step) {
        case 's': lifecycle.start(); break;
        case 'p': answers.push_back(lifecycle.poll()); break;
        case 'x': answers.push_back(lifecycle.shutdown() ? 1 : 0); break;
        case 'h': lifecycle.hold_visible(true); break;
        case 'r': lifecycle.hold_visible(false); break;
        }
    }
    return answers;
}

TEST(DialogLifecycle, TransitionsAndEdgeCases) {
    const Case cases[] = {
        {"new instance polls 0 and stays", "pp", {0, 0}, 0, false},
        {"answered at once: 1, 2, 3, 3", "spppp", {1, 2, 3, 3}, 3, false},
        {"then shutdown: true, 4, 0, 0", "spppxppp", {1, 2, 3, 1, 4, 0, 0}, 0, false},
        {"held stays visible", "shppppp", {1, 2, 2, 2, 2}, 2, true},
        {"released: 2 once more, then 3", "shpppprpp", {1, 2, 2, 2, 2, 3}, 3, false},
        {"shutdown while held", "shppxpp", {1, 2, 0, 4, 0}, 0, false},
        {"shutdown while held leaves 4, hold clear", "shppx", {1, 2, 0}, 4, false},
        {"shutdown from init", "sx", {0}, 4, false},
        {"shutdown at none: false, stays 0", "hx", {0}, 0, false},
        {"start at quit restarts", "spppsp", {1, 2, 3, 1}, 2, false},
        {"start at finished restarts", "spppxsp", {1, 2, 3, 1, 1}, 2, false},
        {"start clears hold", "shsppp", {1, 2, 3}, 3, false},
        {"hold before start has no effect after it", "hspp", {1, 2}, 3, false},
        {"quit ignores a late hold", "spphpp", {1, 2, 3, 3}, 3, true},
    };
    for (const Case& c : cases) {
        DialogLifecycle lifecycle;
        EXPECT_EQ(run(lifecycle, c.steps), c.answers) << c.name;
        EXPECT_EQ(lifecycle.status, c.status) << c.name;
        EXPECT_EQ(lifecycle.hold, c.hold) << c.name;
    }
}

}  // namespace
}  // namespace varnel
