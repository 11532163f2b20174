// The Cheats page and its rows on the headless interface: toggles write "cheats.ini" at once, a
// failed write keeps the switches and shows its paragraph, and the page closes on back, on the
// gamepad's cancel button or on its Back row.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/hooks/cheats.h"
#include "settings/settings.h"
#include "tests/game/text_drawn.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/interface_fixture.h"
#include "ui/interface_frame.h"
#include "uibase/text/host_text.h"

namespace varnel::tq {
namespace {

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lines(std::uint32_t flags) {
    const char* keys[] = {"health",     "stamina",    "one_hit",       "money",
                          "box_stacks", "free_craft", "quest_complete"};
    std::string out;
    for (std::uint32_t bit = 0; bit < 7; ++bit)
        out += std::string(keys[bit]) + '=' + (((flags >> bit) & 1u) ? '1' : '0') + '\n';
    return out;
}

class CheatsPageTest : public ui::testing::InterfaceFixture {
protected:
    void SetUp() override {
        InterfaceFixture::SetUp();
        ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("SKRQ_DATA_DIR");
        set_cheats(0);
        InterfaceFixture::TearDown();
    }
    // One page frame with `keys` down; false once the page has closed.
    bool page_frame(std::vector<SDL_Scancode> keys = {}, bool back = false) {
        bool open = false;
        frame([&] { open = cheats_page_frame(page, back); }, std::move(keys));
        return open;
    }
    static std::string help_of(const char* label) {
        return ui::host_text::get(std::string(label) + "_help");
    }
    // Scrolls the page's content to its end for the next frame.
    static void scroll_to_end() {
        for (ImGuiWindow* w : GImGui->Windows)
            if (std::string_view(w->Name).starts_with("##tq_cheats/"))
                ImGui::SetScrollY(w, w->ScrollMax.y + 1000);
    }

    skrq_test::TempFolder data;
    CheatsPage page;
};

TEST_F(CheatsPageTest, RowsWriteAtOnceAndAFailedWriteIsShown) {
    std::ofstream(data / "cheats.ini") << "money=1\n";
    ASSERT_TRUE(page_frame());
    EXPECT_EQ(cheats(), cheat_bits::money) << "the page reads cheats.ini";
    ASSERT_TRUE(page_frame());
    EXPECT_EQ(ui::interface_frame().help, help_of("launcher.cheats.unlimited_health"));

    // A right step turns the focused row on; the confirm key toggles the next one.
    ui::interface_frame().pad_left_right = 1;
    EXPECT_TRUE(page_frame());
    ui::interface_frame().pad_left_right = 0;
    EXPECT_EQ(cheats(), cheat_bits::money | cheat_bits::health);
    EXPECT_EQ(file_text(data / "cheats.ini"), lines(cheat_bits::money | cheat_bits::health));
    page_frame({SDL_SCANCODE_DOWN});
    page_frame();
    EXPECT_EQ(ui::interface_frame().help, help_of("launcher.cheats.unlimited_stamina"));
    page_frame({SDL_SCANCODE_SPACE});
    page_frame();
    const std::uint32_t three = cheat_bits::money | cheat_bits::health | cheat_bits::stamina;
    EXPECT_EQ(cheats(), three);
    EXPECT_EQ(file_text(data / "cheats.ini"), lines(three));
    scroll_to_end();
    page_frame();
    const std::string failed = ui::host_text::get("launcher.cheats.save_failed");
    EXPECT_FALSE(skrq_test::drew_text(failed));

    // A regular file where the data folder should be: the switch holds for the session, the
    // old file stays and the paragraph says so.
    const auto blocked = data / "not-a-folder";
    std::ofstream(blocked) << "x";
    ::setenv("SKRQ_DATA_DIR", blocked.c_str(), 1);
    page_frame({SDL_SCANCODE_SPACE});
    EXPECT_TRUE(cheat_save_failed());
    EXPECT_EQ(cheats(), cheat_bits::money | cheat_bits::health);
    EXPECT_EQ(file_text(data / "cheats.ini"), lines(three));
    scroll_to_end();
    page_frame();
    EXPECT_TRUE(skrq_test::drew_text(failed));

    // Once a write succeeds again the paragraph goes.
    ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    page_frame({SDL_SCANCODE_SPACE});
    EXPECT_FALSE(cheat_save_failed());
    EXPECT_EQ(file_text(data / "cheats.ini"), lines(three));
    scroll_to_end();
    page_frame();
    EXPECT_FALSE(skrq_test::drew_text(failed));
}

TEST_F(CheatsPageTest, ClosesOnBackOnTheCancelButtonOrOnItsBackRow) {
    struct Case {
        const char* name;
        bool confirm_south;
        SDL_GameControllerButton button;  // pressed in the closing frame, if any
        bool back;                        // the layer's back request
        int rows_down;                    // focus moved down, then confirmed; -1 none
        bool closes;
    };
    const Case cases[] = {
        {"back", true, SDL_CONTROLLER_BUTTON_INVALID, true, -1, true},
        {"east cancels when confirm is south", true, SDL_CONTROLLER_BUTTON_B, false, -1, true},
        {"south cancels when confirm is east", false, SDL_CONTROLLER_BUTTON_A, false, -1, true},
        {"the confirm button does not", true, SDL_CONTROLLER_BUTTON_A, false, -1, false},
        {"the Back row", true, SDL_CONTROLLER_BUTTON_INVALID, false, 8, true},
        {"Disable all cheats stays", true, SDL_CONTROLLER_BUTTON_INVALID, false, 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings::current().confirm_south = c.confirm_south;
        page = CheatsPage{};
        ASSERT_TRUE(page_frame());
        ASSERT_TRUE(page_frame());
        for (int i = 0; i < c.rows_down; ++i) {
            page_frame({SDL_SCANCODE_DOWN});
            page_frame();
        }
        if (c.rows_down >= 0) page_frame({SDL_SCANCODE_SPACE});
        if (c.button != SDL_CONTROLLER_BUTTON_INVALID)
            ui::interface_frame().pad_pressed = 1u << c.button;
        bool open = page_frame({}, c.back);
        ui::interface_frame().pad_pressed = 0;
        open = open && page_frame();
        EXPECT_EQ(!open, c.closes);
        // Closed stays closed.
        if (c.closes) {
            EXPECT_FALSE(page_frame());
        }
    }
    EXPECT_EQ(cheats(), 0u);
}

}  // namespace
}  // namespace varnel::tq
