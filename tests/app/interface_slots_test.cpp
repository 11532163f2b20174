// The program's interface slots: the System page's Saves folder row follows the save store's
// memory-stick root.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/interface_slots.h"
#include "savedata/launcher_saves.h"
#include "tests/ui/pages_fixture.h"
#include "ui/system_page.h"

namespace varnel {
namespace {

// Changes the memory-stick root between page frames and reads the row back after each. The root
// and the system face outlive a test, so SetUp and TearDown reset the face and TearDown clears the
// root.
const auto kFolder = ui::testing::pages_data_folder("skrq-interface-slots");

class InterfaceSlots : public ui::testing::PagesFixture {
protected:
    void SetUp() override {
        PagesFixture::SetUp();
        // Cleared before the slots are installed, since a later reset would wipe anything they put
        // there.
        ui::system_face() = ui::SystemFace{};
        ui::system_face().device_name = [] { return std::string("Test GPU"); };
        install_interface_slots();
        menu_.before_boot = false;
    }
    void TearDown() override {
        savedata::set_memory_stick({});
        ui::system_face() = ui::SystemFace{};
        PagesFixture::TearDown();
    }
};

TEST_F(InterfaceSlots, TheSavesFolderRowFollowsTheMemoryStick) {
    const struct {
        std::filesystem::path stick;
        std::string row;
    } cases[] = {
        {"", "<no row>"},
        {"/games/one/ms0", "/games/one/ms0/PSP/SAVEDATA"},
        {"/games/two/ms0", "/games/two/ms0/PSP/SAVEDATA"},
    };
    for (const auto& c : cases) {
        // The slots were installed once, in SetUp, so the row must look the root up again. An
        // empty root gives no row.
        savedata::set_memory_stick(c.stick);
        page_frame(ui::system_page);
        EXPECT_EQ(value("Saves folder"), c.row) << c.stick;
    }
}

}  // namespace
}  // namespace varnel
