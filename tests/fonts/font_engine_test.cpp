// The font engine over the system's Noto CJK and DejaVu fonts and over fonts with exact metrics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "fonts/font_engine.h"
#include "fonts/font_engine_testing.h"
#include "fonts/font_settings.h"
#include "profile/resources.h"
#include "tests/fonts/font_test_support.h"
#include "tests/support/temp_folder.h"

namespace varnel::fonts {
namespace {

using testing::kDejaVu;
using testing::kNoto;
using testing::test_font;

// Drives the font engine through its free functions and checks the fonts it chooses, the lines it
// prints, and the metrics and bitmaps it returns. The engine is shared state: reset_font_engine
// gives it a list of sources, the first use afterwards chooses the fonts and prints the result,
// and later changes to the settings are followed by reload before they are checked. Standard
// output is therefore captured around first uses, either to compare it or to keep it out of the
// test log. The sample below adds kana and kanji to Latin letters and digits.
const std::vector<std::uint32_t> kMeasuringSet = {
    'A', 'H',    'M',    'W',    'b',    'd',    'f',    'g',    'h',    'j',   'k', 'l',
    'p', 'q',    'y',    '0',    '1',    '2',    '3',    '4',    '5',    '6',   '7', '8',
    '9', 0x3042, 0x30A2, 0x304C, 0x30AE, 0x88C5, 0x5099, 0x5263, 0x7ADC, 0x9F8D};

// Settings and environment outlive a single test, so SetUp returns them to no chosen font and
// weight 1. The engine itself is not reset there: each test does that with the sources it needs.
class FontEngine : public ::testing::Test {
protected:
    void SetUp() override {
        ::unsetenv("SKRQ_FONT");
        set_font_setting("");
        set_weight_setting(1);
    }
    // A fresh engine whose only default font is `path`.
    static void only_default(const std::string& path) {
        // The second list, of shipped fonts, stays empty, so nothing else can step in if the path
        // fails to load.
        reset_font_engine(FontSources{{path}, {}});
    }
    // The standard output of choosing the fonts for the first time.
    static std::string choose() {
        ::testing::internal::CaptureStdout();
        // The choice is made on this first call after a reset, so a test must reset the engine and
        // apply its settings before calling choose.
        ready();
        return ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(FontEngine, StartUpReportsTheDefaultFontFromTheSystemList) {
    reset_font_engine();
    const std::string out = choose();
    // The pattern has to match the whole output, so any extra line fails the test. Its groups are
    // the font's name, the em size and the baseline, which are then compared with what the engine
    // reports.
    const std::regex line(
        "Fonts: game text from (.+) \\(/usr/share/fonts/opentype/noto/NotoSansCJK-Regular\\.ttc\\),"
        " ([0-9.]+) px em, baseline ([0-9]+)\n");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(out, match, line)) << out;
    EXPECT_EQ(match[1], active_name());
    // With no font chosen, the default is both the active font and the fallback.
    EXPECT_EQ(fallback_name(), active_name());
    EXPECT_TRUE(problem().empty());
    const int b = std::stoi(match[3]);
    EXPECT_EQ(b, baseline());
    EXPECT_GE(b, 10);
    EXPECT_LE(b, 17);
    const float em = std::stof(match[2]);
    EXPECT_GE(em, 8.0f);
    EXPECT_LE(em, 19.0f);
}

// Each case fails in a different way: a missing file, a face index beyond the file's faces, a file
// that is not a font, and a folder. The engine must still end up with the default font and usable
// glyphs.
TEST_F(FontEngine, ChosenFontsThatCannotLoadLeaveTheDefaultWithTheProblem) {
    skrq_test::TempFolder folder("skrq-font");
    const std::string text_file = folder.write("notes.ttf", "just some words\n").string();
    const struct {
        std::string value;
        std::string error;
    } cases[] = {
        {"/nonexistent", "cannot open /nonexistent"},
        {kDejaVu + "#99", kDejaVu + " has no face 99"},
        {text_file, text_file + " is not a TrueType or OpenType font FreeType can read"},
        {folder.path().string(), "cannot open " + folder.path().string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        reset_font_engine();
        set_font_setting(c.value);
        const std::string out = choose();
        // Only the first line is compared, as the usual start-up line follows it. With no newline
        // at all, npos + 1 wraps to 0 and the comparison fails against an empty string.
        EXPECT_EQ(out.substr(0, out.find('\n') + 1),
                  "[font] " + c.error + "; using the default font\n");
        EXPECT_NE(out.find("Fonts: game text from "), std::string::npos);
        EXPECT_EQ(problem(), c.error);
        EXPECT_EQ(active_name(), fallback_name());
        EXPECT_TRUE(metrics('A').present);
    }
}

TEST_F(FontEngine, TheEnvironmentOverridesTheSetting) {
    reset_font_engine();
    // The setting names a font that loads, so the problem reported below can only come from the
    // environment variable.
    set_font_setting(kNoto);
    ::setenv("SKRQ_FONT", "/nonexistent", 1);
    choose();
    ::unsetenv("SKRQ_FONT");
    EXPECT_EQ(problem(), "cannot open /nonexistent");
}

TEST_F(FontEngine, TheFallbacksOwnFileAndFaceLeaveOnlyTheFallback) {
    // A value without an index means face 0, so both spellings name the very face the fallback
    // uses, and no second font may be announced.
    for (const std::string& value : {kNoto, kNoto + "#0"}) {
        SCOPED_TRACE(value);
        reset_font_engine();
        set_font_setting(value);
        const std::string out = choose();
        EXPECT_EQ(out.find("missing glyphs from"), std::string::npos) << out;
        EXPECT_TRUE(problem().empty());
    }
    // Another face of the same file is a font of its own.
    reset_font_engine();
    set_font_setting(kNoto + "#1");
    EXPECT_NE(choose().find("; missing glyphs from "), std::string::npos);
}

TEST_F(FontEngine, APrimaryFontTakesItsGlyphsFirstAndTheFallbackTheRest) {
    reset_font_engine();
    set_font_setting(kDejaVu);
    const std::string out = choose();
    EXPECT_NE(out.find("Fonts: game text from DejaVu Sans (" + kDejaVu + "), "), std::string::npos)
        << out;
    EXPECT_NE(out.find("; missing glyphs from " + fallback_name() + "\n"), std::string::npos);
    EXPECT_EQ(active_name(), "DejaVu Sans");
    // The primary font lacks this hiragana letter, so its presence shows that the lookup goes on
    // to the fallback.
    EXPECT_TRUE(metrics(0x3042).present);  // only the CJK fallback has it
}

TEST_F(FontEngine, WithoutAnyFontEveryGlyphIsAbsent) {
    reset_font_engine(FontSources{});
    const std::string out = choose();
    EXPECT_EQ(out,
              "[font] no TrueType font found; the game's text stays blank. Choose one in the "
              "menu or set SKRQ_FONT=<path to a .ttf, .otf or .ttc>\n");
    // Having no font is a lasting state, not an error that stops the program: ready returns false,
    // and metrics and render may still be called, giving an absent glyph and an empty bitmap.
    EXPECT_FALSE(ready());
    EXPECT_EQ(active_name(), "");
    ::testing::internal::CaptureStdout();
    const GlyphMetrics m = metrics('A');
    const GlyphBitmap bitmap = render('A', 0.0f, 0.0f);
    ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(m.present);
    EXPECT_EQ(m.advance, 0.0f);
    EXPECT_EQ(bitmap.width, 0);
    EXPECT_TRUE(bitmap.pixels.empty());
}

TEST_F(FontEngine, ShippedFontsServeWhenNoDefaultPathLoads) {
    // The missing default path leads on to the shipped list, whose first entry is missing too, so
    // both lists are walked until something loads.
    reset_font_engine(FontSources{{"/nonexistent.ttc"}, {"/also-missing.ttf", kDejaVu}});
    const std::string out = choose();
    EXPECT_NE(out.find("Fonts: game text from DejaVu Sans (" + kDejaVu + ")"), std::string::npos)
        << out;
}

// The program's resource folder, when one is set, holds the shipped fonts the engine falls back
// on; without it they come from beside the program.
TEST(ShippedFonts, TheResourceFolderOverrideHoldsThem) {
    skrq_test::TempFolder resources("font-resources");
    std::filesystem::create_directories(resources.path() / "fonts");
    // All three are copies of one valid font, so notes.txt can only be left out for its extension.
    // They are created with b before a, while the expected list has a.otf first.
    for (const char* name : {"b.ttf", "a.otf", "notes.txt"})
        std::filesystem::copy_file(kDejaVu, resources.path() / "fonts" / name);
    const std::vector<std::string> beside = bundled_fonts();
    varnel::set_bundled_resource_directory(resources.path());
    EXPECT_EQ(bundled_fonts(),
              (std::vector<std::string>{(resources.path() / "fonts/a.otf").string(),
                                        (resources.path() / "fonts/b.ttf").string()}));
    // An empty path removes the override. Without this, later tests would look for shipped fonts
    // in a temporary folder that is gone.
    varnel::set_bundled_resource_directory({});
    EXPECT_EQ(bundled_fonts(), beside);
}

// Only a final hash followed by nothing but digits is an index: "x#1#3" gives path "x#1" and face
// 3. "a.ttc#" and "f.ttc#1a" remain whole paths with face 0.
TEST(FontValue, SplitsAFaceIndexAfterTheLastHash) {
    const struct {
        std::string value, path;
        int face;
    } cases[] = {
        {"C:/F/a.ttc#2", "C:/F/a.ttc", 2}, {"a.ttc#", "a.ttc#", 0},
        {"a#b.ttf", "a#b.ttf", 0},         {"x#1#3", "x#1", 3},
        {"plain.ttf", "plain.ttf", 0},     {"f.ttc#12", "f.ttc", 12},
        {"f.ttc#1a", "f.ttc#1a", 0},       {"", "", 0},
    };
    for (const auto& c : cases) {
        // The starting values match no expected result, so a case in which either output was left
        // unwritten would fail, even for the empty value.
        std::string path = "untouched";
        int face = -1;
        parse_value(c.value, path, face);
        EXPECT_EQ(path, c.path) << c.value;
        EXPECT_EQ(face, c.face) << c.value;
    }
}

TEST_F(FontEngine, AscentAndDescentOfTheEmGiveBaselineAndEmSize) {
    only_default(test_font("metric.ttf"));
    const std::string out = choose();
    EXPECT_NE(out.find("), 17.5 px em, baseline 16\n"), std::string::npos) << out;
    EXPECT_EQ(baseline(), 16);
    // The box 50..450 x -200..800 of 1000 units at 17.5 px: columns 0.875..7.875 and rows
    // -14..3.5 around the baseline, where -800 units at the float scale land just above -14.
    set_weight_setting(0);
    reload();
    const float s = 17.5f / 1000;
    // Computed with the same float scale so that the expectation follows its rounding: a result
    // just past -14 floors to -15 and gives a height of 4 + 15 = 19 rows.
    const int top_row = static_cast<int>(std::floor(-800 * s));
    const GlyphMetrics m = metrics('H');
    // An outline from 0.875 to 7.875 touches columns 0 to 7, hence eight columns. The expected
    // left of 1 starts them one column further right.
    EXPECT_EQ(m.width, 8);
    EXPECT_EQ(m.height, 4 - top_row);
    EXPECT_EQ(m.left, 1);
    EXPECT_EQ(m.top, -top_row);
    // The advance of 8.75 px grows to the bitmap's right edge, column 9.
    EXPECT_FLOAT_EQ(m.advance, 9.0f);
}

// Checks one glyph against a cell of 20 by 20 pixels, skipping those that are absent or blank.
void expect_inside_the_cell(std::uint32_t code, unsigned weight) {
    const GlyphMetrics m = metrics(code);
    if (!m.present || m.width == 0) return;
    SCOPED_TRACE(::testing::Message() << "U+" << std::hex << code << " weight " << weight);
    EXPECT_GE(m.left, 0);
    EXPECT_LE(m.left + m.width, 20);
    EXPECT_LE(m.width - static_cast<int>(weight), 18 - static_cast<int>(weight));
    // top counts rows upwards from the baseline, here at row 16. A top of 14 starts the bitmap at
    // row 2, and it may then be at most 18 rows high.
    const int top_row = 16 - m.top;
    EXPECT_GE(top_row, 0);
    EXPECT_LE(top_row + m.height, 20);
    // The advance reaches at least the bitmap's right edge, so the next glyph's origin never falls
    // inside this one.
    EXPECT_GE(m.advance, static_cast<float>(m.left + m.width));
}

TEST_F(FontEngine, GlyphsOfTheRealFontsStayInsideTheCellAtEveryWeight) {
    for (const std::string& font : {kNoto, kDejaVu, test_font("wide.ttf")}) {
        for (unsigned weight = 0; weight <= 2; ++weight) {
            SCOPED_TRACE(font);
            only_default(font);
            // Set after the reset and before the first glyph is asked for, so the weight is
            // already in force when the fonts are chosen and no reload is needed.
            set_weight_setting(weight);
            ::testing::internal::CaptureStdout();
            // The printable ASCII characters without the space, which has no bitmap to measure.
            for (std::uint32_t code = 0x21; code < 0x7F; ++code)
                expect_inside_the_cell(code, weight);
            for (const std::uint32_t code : kMeasuringSet) expect_inside_the_cell(code, weight);
            ::testing::internal::GetCapturedStdout();
        }
    }
}

TEST_F(FontEngine, WeightWidensEveryBitmapByItsColumns) {
    only_default(kNoto);
    set_weight_setting(0);
    ::testing::internal::CaptureStdout();
    ready();
    std::vector<GlyphBitmap> thin;
    const std::vector<std::uint32_t> codes = {'A', 'g', 'W', '|', 0x3042, 0x9F8D};
    // The vector keeps copies of the weight 0 bitmaps, which the reload below cannot change.
    for (const std::uint32_t code : codes) thin.push_back(render(code, 0.25f, 0.5f));
    set_weight_setting(2);
    reload();
    ::testing::internal::GetCapturedStdout();
    for (std::size_t i = 0; i < codes.size(); ++i) {
        SCOPED_TRACE(codes[i]);
        const GlyphBitmap& a = thin[i];
        const GlyphBitmap b = render(codes[i], 0.25f, 0.5f);
        // An empty bitmap would let the pixel loops pass without comparing anything.
        ASSERT_GT(a.width, 0);
        if (a.width > 16) continue;  // shrunk to the narrower limit: a different outline
        ASSERT_EQ(b.width, a.width + 2);
        ASSERT_EQ(b.height, a.height);
        // An unchanged dx means that the added columns all lie on the right.
        EXPECT_EQ(b.dx, a.dx);
        for (int y = 0; y < a.height; ++y) {
            for (int x = 0; x < b.width; ++x) {
                std::uint8_t expected = 0;
                // Each pixel is the strongest of the thin glyph's pixels in its own column and the
                // two to its left. A thin row of 10, 200 becomes 10, 200, 200, 200.
                for (int from = x - 2; from <= x; ++from) {
                    if (from >= 0 && from < a.width)
                        expected = std::max(expected, a.pixels[y * a.width + from]);
                }
                ASSERT_EQ(b.pixels[y * b.width + x], expected) << x << "," << y;
            }
        }
        EXPECT_LE(metrics(codes[i]).width - 2, 16);
    }
    // The wide glyph is shrunk to the limit of 16 columns before the weight's two.
    only_default(test_font("wide.ttf"));
    set_weight_setting(2);
    ::testing::internal::CaptureStdout();
    const GlyphMetrics wide = metrics('W');
    ::testing::internal::GetCapturedStdout();
    // The lower bound catches a glyph shrunk far more than needed; the upper one is the 16 columns
    // plus the weight's two.
    EXPECT_GT(wide.width, 10);
    EXPECT_LE(wide.width, 18);
}

TEST_F(FontEngine, SubpixelOffsetsAreQuantisedToSixtyFourthsOfAPixel) {
    only_default(kDejaVu);
    ::testing::internal::CaptureStdout();
    ready();
    ::testing::internal::GetCapturedStdout();
    // Compares the placement as well as the pixels, since an offset could show up in dx or dy
    // alone.
    auto same = [](const GlyphBitmap& a, const GlyphBitmap& b) {
        return a.pixels == b.pixels && a.width == b.width && a.height == b.height && a.dx == b.dx &&
               a.dy == b.dy;
    };
    for (const std::uint32_t code : {'A', 'o', 'l'}) {
        // The largest step is 63/64. 0.999 is 63.9 sixty-fourths and drops to 63, 1.0 is held at
        // 63, and negative offsets are held at 0.
        const GlyphBitmap last = render(code, 63.0f / 64.0f, 63.0f / 64.0f);
        EXPECT_TRUE(same(render(code, 0.999f, 0.999f), last));
        EXPECT_TRUE(same(render(code, 1.0f, 1.0f), last));
        EXPECT_TRUE(same(render(code, -0.2f, -0.2f), render(code, 0.0f, 0.0f)));
        // Proves that the offset changes the bitmap at all; without it the equalities above could
        // hold for an engine that ignores offsets.
        EXPECT_FALSE(same(last, render(code, 0.0f, 0.0f)));
    }
}

TEST_F(FontEngine, ASpaceIsPresentEmptyAndAdvances) {
    for (const std::string& font : {kNoto, kDejaVu, test_font("metric.ttf")}) {
        SCOPED_TRACE(font);
        only_default(font);
        ::testing::internal::CaptureStdout();
        const GlyphMetrics m = metrics(' ');
        ::testing::internal::GetCapturedStdout();
        // A blank glyph and a missing one both have zero width, so present is what tells them
        // apart, together with an advance above zero.
        EXPECT_TRUE(m.present);
        EXPECT_EQ(m.width, 0);
        EXPECT_EQ(m.height, 0);
        EXPECT_GT(m.advance, 0.0f);
        const GlyphBitmap bitmap = render(' ', 0.5f, 0.5f);
        EXPECT_EQ(bitmap.width, 0);
        EXPECT_EQ(bitmap.height, 0);
        EXPECT_TRUE(bitmap.pixels.empty());
    }
}

TEST_F(FontEngine, ACodePointNoFontHasIsReportedOnce) {
    only_default(kNoto);
    choose();
    ::testing::internal::CaptureStdout();
    // U+10FFFF is the last code point and a permanent noncharacter, so a font is not expected to
    // have a glyph for it.
    const GlyphMetrics m = metrics(0x10FFFF);
    metrics(0x10FFFF);
    render(0x10FFFF, 0.0f, 0.0f);
    // The report must stay single across repeated lookups, a render and a reload, so the reload
    // may not forget which code points were reported.
    reload();
    metrics(0x10FFFF);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_FALSE(m.present);
    EXPECT_EQ(m.advance, 0.0f);
    const std::string line = "[font] no font has U+10ffff; it is left blank\n";
    const std::size_t first = out.find(line);
    ASSERT_NE(first, std::string::npos) << out;
    // Searching from one character after the first match finds any second copy of the line.
    EXPECT_EQ(out.find(line, first + 1), std::string::npos) << out;
}

TEST_F(FontEngine, ReloadCountsAGenerationAndEmptiesBothCaches) {
    only_default(kDejaVu);
    set_weight_setting(0);
    ::testing::internal::CaptureStdout();
    const GlyphMetrics before = metrics('A');
    const GlyphBitmap drawn = render('A', 0.0f, 0.0f);
    const std::uint64_t start = generation();
    reload();
    // The counter moves on every reload, so a reload that leaves the fonts as they were still
    // counts.
    EXPECT_EQ(generation(), start + 1);  // even when nothing changed
    set_weight_setting(1);
    reload();
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(generation(), start + 2);
    // Going from weight 0 to 1 adds one column. Metrics or a bitmap kept from before the reload
    // would still have the old width.
    EXPECT_EQ(metrics('A').width, before.width + 1);
    EXPECT_EQ(render('A', 0.0f, 0.0f).width, drawn.width + 1);
}

// Lives outside the test so that a lambda without captures can count in it.
int hook_calls = 0;

TEST_F(FontEngine, ReloadCallsTheHookAfterChoosing) {
    only_default(kDejaVu);
    hook_calls = 0;
    set_reload_hook([] { ++hook_calls; });
    ::testing::internal::CaptureStdout();
    reload();
    reload();
    ::testing::internal::GetCapturedStdout();
    // Removed so that reloads in later tests do not call into this one's counter.
    set_reload_hook(nullptr);
    EXPECT_EQ(hook_calls, 2);
}

}  // namespace
}  // namespace varnel::fonts
