// A buff badge's icon from a mod's "icons" folder reaches the window through the interface's
// texture registry on a real device: the attack badge shows the icon's colour at its centre, beside
// a glyph badge; the harness fails the case on any validation message.

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>

#include "game/hooks/buff_icons.h"
#include "game/hooks/overlay_clock.h"
#include "gpu/vulkan/renderer.h"
#include "tests/game/buff_fixture.h"
#include "tests/game/mod_icons.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/window_shot.h"
#include "ui/layer.h"

namespace {

namespace bi = varnel::tq::buff_icons;

std::int64_t fixed_clock() { return 1'000'000'000'000; }

TEST(BuffIconsOnScreen, IconDrawnAsAnImageGlyphBesideIt) {
    varnel::gpu::VulkanRenderer renderer;
    ASSERT_TRUE(varnel::gpu::test::started(renderer));
    ASSERT_TRUE(varnel::ui::test::attach_quietly(renderer));

    skrq_test::TempFolder mod("buff-gpu");
    skrq_test::write_icon(mod.path(), "AttackUp02.png", 0xFF00FF00u);

    varnel::tq::set_overlay_clock(fixed_clock);
    ::testing::internal::CaptureStdout();
    bi::activate(mod.path());
    ::testing::internal::GetCapturedStdout();

    // A quest with attack up and stamina running for a long while (no pulse, no blink).
    skrq_test::buff::Player g;
    g.timer(982, 5000).timer(1570, 5000).put8(g.player + 980, 1);

    // The first frame asks for the icon's image, which the renderer makes as it draws that
    // frame; the glyph stands in until then, and the icon shows from the next frame on.
    const auto badges = [&] {
        bi::refresh(g.view());
        if (bi::visible()) bi::draw();
    };
    varnel::gpu::DecodedImage first;
    ASSERT_TRUE(varnel::ui::test::shot_of_frame(renderer, "buff-first", badges, first));
    varnel::gpu::DecodedImage image;
    ASSERT_TRUE(varnel::ui::test::shot_of_frame(renderer, "buff", badges, image));
    bi::deactivate();
    varnel::tq::set_overlay_clock(nullptr);

    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const auto rgb = [&](float x, float y) { return varnel::ui::test::rgb_under(image, x, y); };
    const float sx = size.x / 480, sy = size.y / 272;
    // The attack icon fills its badge; the stamina badge 14 sx to the right is a glyph in its
    // colour on a dark disc, never the icon's green.
    EXPECT_NE(varnel::ui::test::rgb_under(first, 110 * sx, 37 * sy), 0x00FF00u)
        << "the glyph stands in while the image is made";
    EXPECT_EQ(rgb(110 * sx, 37 * sy), 0x00FF00u);
    EXPECT_NE(rgb(110 * sx + 14 * sx, 37 * sy), 0x00FF00u);
    renderer.shutdown();
}

}  // namespace
