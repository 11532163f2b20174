// The options of both gathering overlays in launcher.ini: read once per process (so this runs in
// an executable of its own), and written at once from their settings pages, with the message of
// a failed write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "game/hooks/gathering_map.h"
#include "game/hooks/gathering_nodes.h"
#include "settings/launcher_ini.h"
#include "tests/game/options_data.h"
#include "tests/game/overlay_draw_support.h"
#include "tests/mods/headless_ui.h"
#include "tests/support/temp_folder.h"

namespace {

namespace gn = varnel::tq::gathering_nodes;
namespace gm = varnel::tq::gathering_map;
namespace launcher_ini = varnel::tq::launcher_ini;

class GatheringOptions : public skrq_test::OptionsData {
protected:
    GatheringOptions() : OptionsData("gathering-options") {}
    skrq_test::HeadlessUi ui;
};

TEST_F(GatheringOptions, ReadOnceThenWrittenFromTheSettings) {
    ASSERT_TRUE(launcher_ini::set("gathering_nodes.mine", "0"));
    ASSERT_TRUE(launcher_ini::set("gathering_nodes.carve", "00"));  // only "0" hides
    ASSERT_TRUE(launcher_ini::set("gathering_nodes.size", "5"));
    ASSERT_TRUE(launcher_ini::set("gathering_map.fishing", "0"));
    ASSERT_TRUE(launcher_ini::set("gathering_map.carve", "no"));
    gn::activate({});
    gm::activate(data.path());
    EXPECT_EQ(gn::filters(), 0x1Eu & ~(1u << gn::mining));
    EXPECT_FLOAT_EQ(gn::icon_size(), 2.0f);
    EXPECT_EQ(gm::filters(), 0x1Fu & ~(1u << gm::fishing));

    // A later change of the file is not read again.
    ASSERT_TRUE(launcher_ini::set("gathering_nodes.bugs", "0"));
    gn::deactivate();
    gn::activate({});
    EXPECT_EQ(gn::filters(), 0x1Eu & ~(1u << gn::mining));

    const auto nodes = [] { skrq_test::options_window(gn::draw_settings); };
    ui.frame(nodes, "home");
    skrq_test::activate_next_frame("Mining");
    ui.frame(nodes, "home");
    EXPECT_EQ(launcher_ini::get("gathering_nodes.mine"), "1");
    EXPECT_EQ(gn::filters(), 0x1Eu);

    const auto map = [] { skrq_test::options_window(gm::draw_settings); };
    ui.frame(map, "home");
    skrq_test::activate_next_frame("Fishing");
    ui.frame(map, "home");
    EXPECT_EQ(launcher_ini::get("gathering_map.fishing"), "1");
    EXPECT_EQ(gm::filters(), 0x1Fu);

    // A failed write keeps the bit.
    block_writes();
    skrq_test::activate_next_frame("Carving");
    ui.frame(nodes, "home");
    EXPECT_EQ(gn::filters(), 0x1Eu);
    skrq_test::activate_next_frame("Carving");
    ui.frame(map, "home");
    EXPECT_EQ(gm::filters(), 0x1Fu);
    gn::deactivate();
    gm::deactivate();
}

}  // namespace
