// The System page of the menu over the running game with the save screens: the Saves section,
// Back going to an open save screen before the menu, and the restart an import asks for.

#include <gtest/gtest.h>

#include "tests/ui/saves/save_screen_fixture.h"
#include "ui/menu_shell.h"

namespace varnel::ui {
namespace {

using saves::Stage;

// Drives whole menu frames through menu_frame instead of the base class's screen_frame, so Back
// and the restart request take the route they take in the running menu.
class SystemPageSaves : public testing::SaveScreenFixture {
protected:
    void SetUp() override {
        SaveScreenFixture::SetUp();
        // Counts the requests and restarts nothing, so a test can check both that one came and
        // that none did.
        interface_host().request_restart_on_exit = [this] { ++restarts_; };
        menu_.tab = 4;
    }
    // Gives back what menu_frame returned: true while the menu stays open, false once it closes.
    // Clearing rows_ first makes row() answer for this frame alone.
    bool menu_step() {
        bool stays = true;
        rows_.clear();
        frame([&] { stays = menu_frame(menu_); });
        return stays;
    }
    int restarts_ = 0;
};

TEST_F(SystemPageSaves, TheSavesSectionShowsOnlyWhileTheGameRuns) {
    struct Case {
        bool before_boot;
        bool shown;
    } const cases[] = {{false, true}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before_boot);
        menu_.before_boot = c.before_boot;
        ASSERT_TRUE(menu_step());
        bool section = false;
        for (const ShownRow& r : rows_)
            section = section || (r.label == "Saves" && r.value == "section");
        EXPECT_EQ(section, c.shown);
        EXPECT_EQ(row("Export save\xE2\x80\xA6") != nullptr, c.shown);
    }
}

TEST_F(SystemPageSaves, BackClosesTheSaveScreenBeforeTheMenu) {
    write_save(stick(), testing::kMain);
    ASSERT_TRUE(menu_step());
    state().stage = Stage::backup_page;
    ASSERT_TRUE(menu_step());
    EXPECT_NE(row("Add a timestamp to the backup name"), nullptr);
    EXPECT_EQ(row("Export save\xE2\x80\xA6"), nullptr);  // the page is the save screen's
    back_ = true;
    // The first Back only brings the stage to none and the menu stays. The second finds no save
    // screen open and closes the menu, with neither a quit nor a restart asked for.
    EXPECT_TRUE(menu_step());
    EXPECT_EQ(state().stage, Stage::none);
    back_ = true;
    EXPECT_FALSE(menu_step());
    EXPECT_FALSE(menu_.quit_requested);
    EXPECT_EQ(restarts_, 0);
}

TEST_F(SystemPageSaves, ARestartRequestClosesTheMenuAndQuits) {
    ASSERT_TRUE(menu_step());
    state().stage = Stage::import_done;
    state().import_results = {{testing::kData, true, "", live(testing::kData), {}}};
    ASSERT_TRUE(menu_step());
    // Showing the import's results asks for nothing; the restart waits for the flag set next.
    EXPECT_EQ(restarts_, 0);
    state().restart_requested = true;
    EXPECT_FALSE(menu_step());
    EXPECT_TRUE(menu_.close_requested);
    EXPECT_TRUE(menu_.quit_requested);
    EXPECT_EQ(restarts_, 1);
    // The menu's frame has already taken the request, so asking again yields false and one request
    // cannot restart twice.
    EXPECT_FALSE(take_restart_request());
}

}  // namespace
}  // namespace varnel::ui
