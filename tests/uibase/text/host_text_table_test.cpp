// The built-in English table: its size, id and text rules, family counts and sample texts.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

// Walks the built-in table from host_text::defaults() and pins down its ids, its texts, the order
// of its id families and the way get and format answer from it. The tests share no state of their
// own and can run in any order. The last one compares get with the table itself, so it needs the
// process to have no translation loaded. Sizes and counts are exact, so adding, removing or moving
// a text means changing the expected numbers here as well.
TEST(HostTextTable, IdsAreUniqueAndWellFormed) {
    const auto& table = host_text::defaults();
    // The family counts in the third test add up to this same 752, so a new text changes both
    // places.
    EXPECT_EQ(table.size(), 752u);
    std::set<std::string_view> ids;
    for (const host_text::Entry& entry : table) {
        const std::string_view id = entry.id;
        EXPECT_TRUE(ids.insert(id).second) << "twice: " << id;
        EXPECT_LE(id.size(), 55u) << id;
        // At least one dot, none doubled and none at an end: "save.slot" passes, while "save",
        // "save..slot" and "save." fail. The family split below relies on that first dot.
        EXPECT_NE(id.find('.'), std::string_view::npos) << id;
        EXPECT_EQ(id.find(".."), std::string_view::npos) << id;
        EXPECT_FALSE(id.front() == '.' || id.back() == '.') << id;
        for (const char c : id)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.')
                << id;
    }
}

TEST(HostTextTable, TextsAreShortSingleLinesWithFourNonAsciiCharacters) {
    const std::set<std::string> allowed{"\u2026", "\u00D7", "\u25CB", "\u00EA"};
    std::set<std::string> seen;
    int with0 = 0, with1 = 0, with2 = 0;
    for (const host_text::Entry& entry : host_text::defaults()) {
        const std::string text = entry.text;
        EXPECT_LE(text.size(), 272u) << entry.id;
        EXPECT_EQ(text.find('\n'), std::string::npos) << entry.id;
        for (std::size_t i = 0; i < text.size();) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte < 0x80) {
                ++i;
                continue;
            }
            const std::size_t length = byte >= 0xE0 ? 3 : 2;
            const std::string character = text.substr(i, length);
            EXPECT_TRUE(allowed.contains(character)) << entry.id;
            seen.insert(character);
            i += length;
        }
        const bool has0 = text.find("{0}") != std::string::npos;
        const bool has1 = text.find("{1}") != std::string::npos;
        const bool has2 = text.find("{2}") != std::string::npos;
        // Adds 0 or 1 per text, so a text that repeats a placeholder still counts once, and one
        // with both {0} and {1} counts in both totals.
        with0 += has0;
        with1 += has1;
        with2 += has2;
    }
    // Equality works in both directions: an allowed character that no text uses any more fails
    // here too.
    EXPECT_EQ(seen, allowed);
    EXPECT_EQ(with0, 112);
    EXPECT_EQ(with1, 20);
    EXPECT_EQ(with2, 1);
}

TEST(HostTextTable, FamiliesInOrderOfFirstAppearance) {
    const std::vector<std::pair<std::string, int>> expected{
        {"dialog.", 29},
        {"save.", 6},
        {"keyboard.", 1},
        {"saves.", 61},
        {"launcher.save.", 131},
        {"launcher.gear.", 6},
        {"launcher.mods_warning.", 12},
        {"launcher.home.", 37},
        {"launcher.folder.", 5},
        {"launcher.lang.", 4},
        {"launcher.settings.", 1},
        {"launcher.video.", 52},
        {"launcher.controls.", 89},
        {"launcher.network.", 75},
        {"launcher.system.", 36},
        {"launcher.overlay.", 2},
        {"launcher.menu.", 14},
        {"launcher.audio.", 14},
        {"launcher.box.", 29},
        {"launcher.saves_rows.", 10},
        {"launcher.common.", 2},
        {"launcher.mods.", 46},
        {"launcher.catalog.", 20},
        {"wishlist.", 2},
        {"launcher.report.", 14},
        {"launcher.whats_new.", 10},
        {"launcher.update.", 22},
        {"launcher.cheats.", 22},
    };
    std::vector<std::pair<std::string, int>> families;
    for (const host_text::Entry& entry : host_text::defaults()) {
        const std::string id = entry.id;
        // Keeps the dot in the family name: "dialog.title.save" gives "dialog.". Launcher ids are
        // cut at their second dot, so "launcher.save.empty" has end 9, then 14, and gives
        // "launcher.save.". Without a second dot, npos + 1 wraps to 0 and the empty family shows
        // up as a mismatch.
        std::size_t end = id.find('.') + 1;
        if (id.starts_with("launcher.")) end = id.find('.', end) + 1;
        const std::string family = id.substr(0, end);
        if (families.empty() || families.back().first != family) {
            // A family that differs from the last one but is already listed has resumed after
            // another, so its entries are not contiguous. ASSERT stops the test there.
            for (const auto& [name, count] : families) ASSERT_NE(name, family) << "split family";
            families.push_back({family, 0});
        }
        ++families.back().second;
    }
    EXPECT_EQ(families, expected);
}

TEST(HostTextTable, SampleTextsOfEachSource) {
    const std::map<std::string, std::string> samples{
        {"dialog.subtitle.save_count", "{0} saves"},
        {"launcher.common.on", "On"},
        {"launcher.lang.pt_br", "Portugu\u00EAs (Brasil)"},
        {"launcher.save.picker.downloads", "Downloads"},
        {"launcher.save.picker.showing_only", "Showing {0} only"},
        {"launcher.save.empty", "No drovan saved"},
        {"launcher.cheats.max_money_help",
         "Keep 9,999,999 orlen. Turning this off resumes normal spending; earned money remains."},
        {"launcher.catalog.fetching", "Fetching mod catalogue\u2026"},
        {"launcher.video.fullscreen", "Fullscreen"},
        {"launcher.controls.esc", "Esc"},
        {"launcher.network.joining", "Joining {0}\u2026"},
        {"launcher.report.back_to_the_home_screen", "Back to the home screen."},
        {"saves.restore.restored_value", "The save from {0}"},
        {"launcher.save.error.nothing_to_back_up", "There is no save to back up yet."},
    };
    for (const auto& [id, text] : samples) EXPECT_EQ(host_text::get(id), text) << id;
    // Only ids must be unique; two of them may carry the same text.
    EXPECT_EQ(host_text::get("launcher.saves_rows.copy_your_game_data_and"),
              host_text::get("launcher.saves_rows.copy_your_game_data_and_2"));
    for (const host_text::Entry& entry : host_text::defaults())
        EXPECT_EQ(host_text::get(entry.id), entry.text);
    const std::vector<std::string> one{"1"};
    EXPECT_EQ(host_text::format("dialog.subtitle.save_count_one", one), "1 save");
}

}  // namespace
}  // namespace varnel::ui
