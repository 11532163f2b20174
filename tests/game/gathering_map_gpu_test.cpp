// A map marker's icon from a mod's "icons" folder reaches the window through the interface's
// image path on a real device: the mining marker shows the icon's colour at its centre, the
// regular-gathering marker beside it (no icon) is a glyph; the harness fails the case on any
// validation message.

#include <gtest/gtest.h>
#include <imgui.h>

#include <bit>
#include <filesystem>

#include "game/hooks/gathering_map.h"
#include "game/hooks/overlay_clock.h"
#include "gpu/vulkan/renderer.h"
#include "tests/game/gathering_fixture.h"
#include "tests/game/mod_icons.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/window_shot.h"
#include "ui/layer.h"

namespace {

namespace gm = varnel::tq::gathering_map;
using namespace skrq_test::gathering;

std::int64_t fixed_clock() { return 1'000'000'000'000; }

TEST(GatheringMapOnScreen, IconDrawnAsAnImageGlyphBesideIt) {
    varnel::gpu::VulkanRenderer renderer;
    ASSERT_TRUE(varnel::gpu::test::started(renderer));
    ASSERT_TRUE(varnel::ui::test::attach_quietly(renderer));

    skrq_test::TempFolder mod("gathering-map-gpu");
    skrq_test::write_icon(mod.path(), "pickaxe.png", 0xFF00FF00u);

    varnel::tq::set_overlay_clock(fixed_clock);
    gm::activate(mod.path());

    // The normal map view: world (x, z) at guest pixel (100 + x, 100 + z) in a 150-pixel square.
    Quest q;
    constexpr std::uint32_t map = 0x09700000;
    q.put32(map + 0x530, player);
    q.reg(21, map).reg(22, 40).reg(23, 20);
    for (unsigned f : {12u, 13u}) q.context.set_fpr_bits(f, std::bit_cast<std::uint32_t>(100.0f));
    for (unsigned f : {22u, 23u, 24u})
        q.context.set_fpr_bits(f, std::bit_cast<std::uint32_t>(1.0f));
    q.record(0, {10, 0, 20, 10, 1, 1, 3}).record(1, {40, 0, 20, 10, 1, 1, 0});

    varnel::gpu::DecodedImage image;
    ASSERT_TRUE(varnel::ui::test::shot_of_frame(
        renderer, "gathering-map",
        [&] {
            gm::capture(q.context, q.view(), false);
            if (gm::visible()) gm::draw();
        },
        image));
    gm::deactivate();
    varnel::tq::set_overlay_clock(nullptr);

    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const auto rgb = [&](float x, float y) { return varnel::ui::test::rgb_under(image, x, y); };
    const float sx = size.x / 480, sy = size.y / 272;
    EXPECT_EQ(rgb(110 * sx, 120 * sy), 0x00FF00u) << "the pickaxe icon";
    EXPECT_NE(rgb(140 * sx, 120 * sy), 0x00FF00u) << "the leaf glyph";
    EXPECT_NE(rgb(125 * sx, 120 * sy), 0x00FF00u) << "between the markers";
    renderer.shutdown();
}

}  // namespace
