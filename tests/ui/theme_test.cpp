// The unit rule, the style built from it, and the interface font search and baking.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "input/bindings.h"
#include "ui/interface_fonts.h"
#include "ui/theme.h"

namespace varnel::ui {
namespace {

// Checks a chain in which each step feeds the next: the window height gives a unit, the unit gives
// a scale, and the scale gives an ImGuiStyle and the font sizes. The font tests first choose
// files, through SKRQ_UI_FONT or a search list, then bake the chosen files into an atlas and look
// up glyphs. They share the process environment and depend on the DejaVu and Noto CJK files being
// installed. Messages on stdout are compared whole, so an extra printed line also fails a test.
TEST(Theme, UnitFollowsTheWindowHeight) {
    struct Case {
        float height;
        float unit;
    };
    for (const Case c :
         {Case{272, 16}, {480, 16}, {600, 20}, {1080, 37}, {1110, 38}, {2160, 72}, {0, 16}})
        EXPECT_EQ(unit_for_height(c.height), c.unit) << c.height;

    // update() answers whether the unit changed, not whether the height did: 1090 and 1100 still
    // give 37, and only 1110 reaches 38. The scale is the unit over 20, so 37 gives 1.85.
    UnitTracker tracker;
    EXPECT_TRUE(tracker.update(1080)) << "the first frame always builds the style";
    EXPECT_EQ(tracker.unit(), 37);
    EXPECT_FLOAT_EQ(tracker.scale(), 1.85f);
    EXPECT_FALSE(tracker.update(1090));
    EXPECT_FALSE(tracker.update(1100));
    EXPECT_TRUE(tracker.update(1110));
    EXPECT_EQ(tracker.unit(), 38);
    EXPECT_EQ(px(37, 10), 19);  // 18.5 rounds away from zero
    EXPECT_EQ(px(20, 38), 38);
}

TEST(Theme, StyleMetricsAndColours) {
    const ImGuiStyle one = make_style(1.0f, 20);
    EXPECT_EQ(one.WindowPadding.x, 26);
    EXPECT_EQ(one.WindowPadding.y, 20);
    EXPECT_EQ(one.WindowRounding, 12);
    EXPECT_EQ(one.WindowBorderSize, 1.5f);
    EXPECT_EQ(one.PopupBorderSize, 1.5f);
    EXPECT_EQ(one.FramePadding.x, 12);
    EXPECT_EQ(one.FramePadding.y, 7);
    EXPECT_EQ(one.ItemSpacing.x, 10);
    EXPECT_EQ(one.ScrollbarSize, 10);
    EXPECT_EQ(one.GrabRounding, 6);

    // Sizes scale with the library's own rounding (down to whole pixels); border sizes do not.
    const ImGuiStyle large = make_style(1.85f, 37);
    // A reference style built with the same library calls, so the comparison follows Dear ImGui's
    // own scaling instead of a copy of its arithmetic.
    ImGuiStyle expected;
    ImGui::StyleColorsDark(&expected);
    expected.WindowPadding = ImVec2(26, 20);
    expected.FramePadding = ImVec2(12, 7);
    expected.WindowRounding = 12;
    expected.ScrollbarSize = 10;
    expected.WindowBorderSize = 1.5f;
    // Has to come after the assignments, or they would stay unscaled. 26 * 1.85 = 48.1 becomes 48,
    // and 7 * 1.85 = 12.95 becomes 12, not 13.
    expected.ScaleAllSizes(1.85f);
    EXPECT_EQ(large.WindowPadding.x, expected.WindowPadding.x);
    EXPECT_EQ(large.WindowPadding.x, 48);
    EXPECT_EQ(large.FramePadding.y, expected.FramePadding.y);
    EXPECT_EQ(large.WindowRounding, expected.WindowRounding);
    EXPECT_EQ(large.ScrollbarSize, expected.ScrollbarSize);
    EXPECT_EQ(large.WindowBorderSize, 1.5f);

    struct Slot {
        ImGuiCol slot;
        ImU32 packed;
    };
    // Packed colours carry alpha in the top byte: 0 is fully transparent, and 0x96140E08 has alpha
    // 0x96. The style stores floats, so each slot is packed again before the exact comparison.
    for (const Slot s : {Slot{ImGuiCol_Text, palette::text},
                         {ImGuiCol_WindowBg, palette::dark},
                         {ImGuiCol_ChildBg, 0},
                         {ImGuiCol_PopupBg, 0xFC2A2017},
                         {ImGuiCol_ScrollbarGrabActive, palette::accent},
                         {ImGuiCol_NavHighlight, 0},
                         {ImGuiCol_ModalWindowDimBg, 0x96140E08}}) {
        EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(large.Colors[s.slot]), s.packed) << s.slot;
    }
    // Slots the theme leaves keep the dark set.
    EXPECT_EQ(ImGui::ColorConvertFloat4ToU32(large.Colors[ImGuiCol_Button]),
              ImGui::ColorConvertFloat4ToU32(expected.Colors[ImGuiCol_Button]));
}

class InterfaceFontsTest : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so an override left set would steer the font
    // choice of the next test.
    void TearDown() override { ::unsetenv("SKRQ_UI_FONT"); }
};

TEST_F(InterfaceFontsTest, MissingOverrideIsReportedAndTheListSearched) {
    ::setenv("SKRQ_UI_FONT", "/nope", 1);
    ::testing::internal::CaptureStdout();
    const FontChoice choice = choose_interface_fonts(system_font_search(""));
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[ui] SKRQ_UI_FONT /nope not found\n");
    // A missing override costs one message and nothing else; the result is the same pair of files
    // the search finds without it.
    EXPECT_EQ(choice.main, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    EXPECT_EQ(choice.merge, "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
}

TEST_F(InterfaceFontsTest, NoMainFontMeansTheBuiltInOneAndNoMerge) {
    FontSearch search = system_font_search("");
    // Only the main list is replaced. The merge candidates stay findable, so an empty merge below
    // can only come from the missing main font.
    search.main_fonts = {"/nope/a.ttf", "/nope/b.ttf"};
    ::testing::internal::CaptureStdout();
    const FontChoice choice = choose_interface_fonts(search);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[ui] no system font found; using Dear ImGui's own\n");
    EXPECT_TRUE(choice.main.empty());
    EXPECT_TRUE(choice.merge.empty()) << "the CJK font exists but is not merged";

    // An empty choice still has to bake: the built-in face comes out at the requested 20 pixels.
    ImFontAtlas atlas;
    const InterfaceFonts fonts = bake_interface_fonts(atlas, choice, 20);
    ASSERT_NE(fonts.body, nullptr);
    EXPECT_EQ(fonts.body->FontSize, 20);
}

TEST_F(InterfaceFontsTest, AFileThatIsNotAFontIsNotHandedToTheAtlas) {
    FontSearch search = system_font_search("");
    // This file exists but holds plain text, so an existence check alone would accept it. It
    // stands both in the override and in the list, and neither may return it.
    search.main_fonts = {"/etc/hostname"};
    ::setenv("SKRQ_UI_FONT", "/etc/hostname", 1);
    ::testing::internal::CaptureStdout();
    const FontChoice choice = choose_interface_fonts(search);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[ui] no system font found; using Dear ImGui's own\n");
    EXPECT_TRUE(choice.main.empty());
}

TEST_F(InterfaceFontsTest, KanaComesFromTheMergedFontAtBothSizes) {
    ::testing::internal::CaptureStdout();
    const FontChoice choice = choose_interface_fonts(system_font_search(""));
    ::testing::internal::GetCapturedStdout();
    // Without a merged font the kana checks would fail for a reason that has nothing to do with
    // baking, so the test stops here.
    ASSERT_FALSE(choice.merge.empty());
    ImFontAtlas atlas;
    const InterfaceFonts fonts = bake_interface_fonts(atlas, choice, 20);
    ASSERT_NE(fonts.body, nullptr);
    ASSERT_NE(fonts.heading, nullptr);
    EXPECT_EQ(fonts.body->FontSize, 20);
    EXPECT_EQ(fonts.heading->FontSize, 29);
    for (const ImFont* font : {fonts.body, fonts.heading}) {
        // FindGlyph would return the fallback glyph for a missing character and hide the gap; the
        // NoFallback form returns null.
        EXPECT_NE(font->FindGlyphNoFallback(0x3042), nullptr);  // hiragana a
        EXPECT_NE(font->FindGlyphNoFallback(0x2026), nullptr);
        // The save panel's dash for what a save does not hold; without it every such row read
        // as the fallback "?".
        EXPECT_NE(font->FindGlyphNoFallback(0x2014), nullptr);
        EXPECT_NE(font->FindGlyphNoFallback(0x25CB), nullptr);
        EXPECT_NE(font->FindGlyphNoFallback(0x00EA), nullptr);
    }
    // A rebake at another unit replaces the fonts instead of adding to them.
    const InterfaceFonts again = bake_interface_fonts(atlas, choice, 37);
    // One entry each for body and heading: merged glyphs join an existing font and add no entry.
    // Keeping the old pair would make this 4. The pointers in `fonts` belong to the replaced bake
    // and are not used after it.
    EXPECT_EQ(atlas.Fonts.Size, 2);
    EXPECT_EQ(again.body->FontSize, 37);
}

// The controls page names the face buttons by their symbols: each character of every action's
// label is baked, at both sizes, so none of them draws as the fallback "?".
TEST_F(InterfaceFontsTest, EveryControlsPageLabelHasItsGlyphs) {
    ::testing::internal::CaptureStdout();
    const FontChoice choice = choose_interface_fonts(system_font_search(""));
    ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(choice.main.empty());
    ImFontAtlas atlas;
    const InterfaceFonts fonts = bake_interface_fonts(atlas, choice, 20);
    // The cast relies on the actions being numbered from 0 without gaps up to action_count.
    for (std::size_t a = 0; a < input::action_count; ++a) {
        const char* label = input::info(static_cast<input::Action>(a)).label;
        // Read as unsigned, because a lead byte such as 0xE2 would be negative in a signed char
        // and pass for a one-byte character.
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(label); *p != 0;) {
            // Labels hold one- to three-byte characters.
            const int length = *p < 0x80 ? 1 : *p < 0xE0 ? 2 : 3;
            // Joins the payload bits of a UTF-8 sequence: C3 AA gives 3 << 6 | 0x2A = 0xEA, and E2
            // 97 8B gives 0x2000 | 0x5C0 | 0x0B = 0x25CB.
            unsigned int c = length == 1 ? *p
                             : length == 2
                                 ? (*p & 0x1Fu) << 6 | (p[1] & 0x3Fu)
                                 : (*p & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
            p += length;
            // Three bytes reach at most U+FFFF, so the cast fits even a 16-bit ImWchar.
            for (const ImFont* font : {fonts.body, fonts.heading})
                EXPECT_NE(font->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr)
                    << label << " U+" << std::hex << c;
        }
    }
}

}  // namespace
}  // namespace varnel::ui
