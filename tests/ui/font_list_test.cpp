// The font list over the real catalogue with the player's own font whose family name holds "##"
// and "%s": listed whole, and focused as the current font when the list opens.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "fonts/font_catalog.h"
#include "tests/support/eventually.h"
#include "tests/ui/font_rows_fixture.h"

namespace varnel::ui {
namespace {

TEST_F(Rows, OddFamilyNamesAreListedWhole) {
    const std::filesystem::path folder = fonts::user_font_folder();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(SKRQ_ODD_FONT, folder / "odd.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    fonts::start_catalog();
    std::vector<fonts::FontChoice> list;
    bool complete = false;
    // The system's own fonts are scanned too: large collections, read slowly on a busy machine.
    ASSERT_TRUE(skrq_test::eventually(
        [&] {
            list = fonts::catalog(complete);
            return complete;
        },
        std::chrono::minutes(3)))
        << "the scan did not end";
    int odd = -1;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].user) odd = static_cast<int>(i);
    ASSERT_GE(odd, 0);
    EXPECT_NE(list[odd].name.find("##Fam %s"), std::string::npos) << list[odd].name;

    fonts::set_font_setting(list[odd].value);
    frame(page);
    frame(page);
    activate("Font");
    ASSERT_TRUE(font_list_open());
    frame(page);
    frame(page);
    ImGuiWindow* window = ImGui::FindWindowByName("page");
    const ImGuiID row = ImHashStr("##font", 0, window->GetID(odd));
    EXPECT_EQ(GImGui->NavId, row);
    fonts::set_font_setting("");
}

}  // namespace
}  // namespace varnel::ui
