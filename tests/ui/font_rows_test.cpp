// The font rows on a headless Dear ImGui context over the real font engine: the preview's glyph
// height, width and uploads, the weight row, the list's focus and the environment lock.

#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fonts/font_engine.h"
#include "fonts/font_settings.h"
#include "settings/settings.h"
#include "tests/ui/font_rows_fixture.h"
#include "ui/font_preview.h"
#include "ui/font_rows.h"

namespace varnel::ui {
namespace {

// Every glyph a 10 × 12 block of full coverage.
GlyphSource block_glyphs() {
    return {[](std::uint32_t) {
                fonts::GlyphMetrics m;
                m.width = 10;
                m.height = 12;
                m.top = 12;
                m.left = 2;
                m.present = true;
                return m;
            },
            [](std::uint32_t, float, float) {
                fonts::GlyphBitmap b;
                b.width = 10;
                b.height = 12;
                // 120 is 10 × 12, one coverage byte per pixel.
                b.pixels.assign(120, 255);
                return b;
            }};
}

TEST(FontPreview, GlyphHeightWidthAndRedraws) {
    // Between the limits the height follows the display at about 14 to 272: 1080 gives 55.6,
    // rounded to 56, and 720 gives 37. 2160 would give 111 and is held at 64; 100 would give 5 and
    // is raised to 8.
    const std::pair<float, int> heights[] = {
        {1080, 56}, {272, 14}, {2160, 64}, {100, 8}, {720, 37}};
    for (const auto& [display, p] : heights) EXPECT_EQ(preview_glyph_height(display), p) << display;

    std::vector<std::uint32_t> pixels;
    // The width used at height 14 is 252 + 84 = 336 pixels.
    EXPECT_EQ(draw_preview_sample(pixels, 14, block_glyphs()), 36 * 7 + 6 * 14);
    const int used = draw_preview_sample(pixels, 64, block_glyphs());
    EXPECT_LE(used, preview_width);
    // At height 64 the sample no longer fits and is cut short, but by less than one glyph height
    // from the edge.
    EXPECT_GT(used, preview_width - 64);
    bool inked = false, clear_past = true;
    for (int y = 0; y < preview_height; ++y)
        for (int x = 0; x < preview_width; ++x) {
            // Alpha is the top byte of each pixel. Some ink must lie left of the returned width
            // and none at or beyond it.
            const std::uint32_t alpha = pixels[y * preview_width + x] >> 24;
            if (x < used && alpha != 0) inked = true;
            if (x >= used && alpha != 0) clear_past = false;
        }
    EXPECT_TRUE(inked);
    EXPECT_TRUE(clear_past);

    FontPreview preview;
    struct Step {
        int p;
        std::uint64_t generation;
        bool redrawn;
    };
    // One preview goes through all steps, so order matters: a change of height or of generation
    // redraws, and the same pair again does not. The third step changes only the generation, the
    // fourth only the height.
    for (const Step s : {Step{14, 1, true}, Step{14, 1, false}, Step{14, 2, true},
                         Step{56, 2, true}, Step{56, 2, false}})
        EXPECT_EQ(preview.update(s.p, s.generation, block_glyphs()), s.redrawn)
            << s.p << " " << s.generation;
}

TEST_F(Rows, WeightWrapsAndReloads) {
    // 7 is the last weight, so one step to the right must wrap to 0.
    settings::current().weight = 7;
    EXPECT_STREQ(weight_name(fonts::weight_setting()), "Heavy");
    EXPECT_STREQ(weight_name(7), "Heavy");
    frame(page);
    frame(page);  // past the window's first-appearance focus
    focus("Weight");
    frame(page);
    // The generation must rise with the new weight, which shows that the fonts were loaded again.
    const std::uint64_t before = fonts::generation();
    ImGui::GetIO().KeysDown[kRight] = true;
    frame(page);
    ImGui::GetIO().KeysDown[kRight] = false;
    frame(page);
    EXPECT_EQ(fonts::weight_setting(), 0u);
    EXPECT_GT(fonts::generation(), before);
}

TEST_F(Rows, ListFocusesTheCurrentFontAndBackRefocusesFont) {
    frame(page);
    frame(page);
    // Counted after two frames, when the first upload is done; the third frame must add none.
    const std::uint64_t uploads = preview_uploads();
    frame(page);
    EXPECT_EQ(preview_uploads(), uploads);  // nothing changed: no upload
    EXPECT_EQ(font_row_value(), "Default");
    activate("Font");
    ASSERT_TRUE(font_list_open());
    frame(page);
    EXPECT_EQ(GImGui->NavId, id("##default"));
    // Passing true hands the list a Back, which it takes and closes on.
    frame([] { EXPECT_TRUE(font_list(true)); });
    EXPECT_FALSE(font_list_open());
    frame(page);
    frame(page);
    EXPECT_EQ(GImGui->NavId, id("Font"));
}

TEST_F(Rows, UnreadableFont) {
    fonts::set_font_setting("/nonexistent/font.ttf");
    // Captured only to keep the reload's message about the missing file out of the test output.
    testing::internal::CaptureStdout();
    fonts::reload();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(font_row_value(), "Default (chosen font unreadable)");
    fonts::set_font_setting("");
}

}  // namespace
}  // namespace varnel::ui
