// The font list while the catalogue of installed fonts is still being scanned: "Looking for
// installed fonts…" shows under the rows until the scan ends. This program stands in for open()
// so that the scan waits at a font file of the player's folder until the test lets it go.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fonts/font_catalog.h"
#include "platform/font_folders.h"
#include "tests/support/eventually.h"
#include "tests/support/open_gate.h"
#include "tests/ui/font_rows_fixture.h"

namespace varnel::ui {
namespace {

// The glyphs of the last frame in drawing order, spaces left out: a glyph's quad starts with its
// atlas corners in its first and third vertex. Characters the font lacks read as its fallback.
std::string drawn_glyphs() {
    const ImFont* font = ImGui::GetFont();
    std::string glyphs;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImVector<ImDrawVert>& v = data->CmdLists[l]->VtxBuffer;
        for (int i = 0; i + 2 < v.Size; ++i) {
            for (const ImFontGlyph& g : font->Glyphs) {
                if (!g.Visible || v[i].uv.x != g.U0 || v[i].uv.y != g.V0 || v[i + 2].uv.x != g.U1 ||
                    v[i + 2].uv.y != g.V1)
                    continue;
                glyphs += g.Codepoint < 0x80 ? static_cast<char>(g.Codepoint) : '?';
                i += 3;
                break;
            }
        }
    }
    return glyphs;
}

TEST_F(Rows, LookingForInstalledFontsWhileTheScanRuns) {
    platform::override_system_font_folders(std::vector<std::string>{});
    const std::filesystem::path folder = fonts::user_font_folder();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "held.ttf") << std::string(4096, 'x');

    skrq_test::open_gate().hold("/held.ttf");

    frame(page);  // the rows start the scan
    ASSERT_TRUE(skrq_test::open_gate().wait_reached()) << "the scan never opened held.ttf";
    activate("Font");
    ASSERT_TRUE(font_list_open());
    frame(page);
    EXPECT_NE(drawn_glyphs().find("Lookingforinstalledfonts"), std::string::npos) << drawn_glyphs();

    skrq_test::open_gate().release();
    bool complete = false;
    ASSERT_TRUE(skrq_test::eventually([&] {
        fonts::catalog(complete);
        return complete;
    })) << "the scan did not end";
    frame(page);
    const std::string after = drawn_glyphs();
    EXPECT_EQ(after.find("Looking"), std::string::npos) << after;
    EXPECT_NE(after.find("Default:"), std::string::npos) << after;
    platform::override_system_font_folders(std::nullopt);
}

}  // namespace
}  // namespace varnel::ui
