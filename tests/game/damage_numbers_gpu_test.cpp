// A critical hit's number on a real device: a guest draw with a known projection is submitted,
// the damage hooks capture the camera and the hit, and the number appears in the window where
// the renderer's overlay projection puts the impact, in its fill and outline colours; the
// harness fails the case on any validation message.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "game/hooks/damage_numbers.h"
#include "game/hooks/overlay_clock.h"
#include "gpu/ge/draw_call.h"
#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/renderer.h"
#include "tests/game/damage_fixture.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/window_shot.h"
#include "ui/layer.h"

namespace {

namespace dn = varnel::tq::damage_numbers;
using namespace skrq_test::damage;

std::int64_t fixed_clock() { return 2'000'000'000'000; }
using varnel::gpu::test::vram;
constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

TEST(DamageNumbersOnScreen, CriticalHitAtItsProjectedImpact) {
    varnel::gpu::VulkanRenderer renderer;
    ASSERT_TRUE(varnel::gpu::test::started(renderer));
    ASSERT_TRUE(varnel::ui::test::attach_quietly(renderer));
    varnel::tq::set_overlay_clock(fixed_clock);
    skrq_test::TempFolder data("damage-gpu");
    ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    dn::activate({});  // switches the overlay projection on
    // The strongest outline, so that it shows beyond the fill at this small window's size.
    dn::Options options = dn::current_options();
    options.outline = 3.0f;
    dn::set_options(options);
    renderer.set_overlay_framebuffer(vram);

    // One game frame shown first, so that the window has its game picture rectangle.
    const std::vector<std::uint32_t> picture(512 * 272, 0xFF000000u);
    renderer.upload_frame(vram, picture.data(), 480, 272, 512);
    ::testing::internal::CaptureStdout();
    renderer.present(vram);
    ::testing::internal::GetCapturedStdout();

    // A perspective draw into the shown framebuffer: identity world and view, a viewport that
    // maps clip (0, 0) to the guest screen's centre.
    quorvex::GuestMemory memory{32u << 20};
    varnel::gpu::DrawCall d = varnel::gpu::test::perspective_draw();
    varnel::gpu::test::centre_viewport(d);
    renderer.submit(d, memory);
    const auto expected = renderer.project_overlay_world({0.3f, 0.2f, -2.0f}, identity);
    ASSERT_TRUE(expected.has_value());

    // The camera and a critical hit of 42 at that point, through the hooks.
    Guest g;
    g.putf(impact, 0.3f).putf(impact + 4, 0.2f).putf(impact + 8, -2.0f);
    g.camera(identity);
    g.put8(hit + 0x2B, 0x80);
    g.begin();
    g.commit(42);

    bool shown = false;
    varnel::gpu::DecodedImage image;
    const ::testing::AssertionResult decoded = varnel::ui::test::shot_of_frame(
        renderer, "damage",
        [&] {
            shown = dn::visible();
            if (shown) dn::draw();
        },
        image);
    dn::deactivate();
    ::unsetenv("SKRQ_DATA_DIR");
    varnel::tq::set_overlay_clock(nullptr);
    ASSERT_TRUE(shown);
    ASSERT_TRUE(decoded);
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const float base = std::clamp(size.y * 0.040441178f, 16.0f, 72.0f);
    // The number's centre: the projected impact lifted by 1.2 base sizes.
    const float cx = expected->first * size.x, cy = expected->second * size.y - 1.2f * base;
    const float K = 1.2f * base;
    int fill = 0, outline = 0, far_fill = 0;
    for (std::uint32_t y = 0; y < image.height; ++y)
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = &image.rgba[(std::size_t{y} * image.width + x) * 4];
            const float wx = (x + 0.5f) * size.x / image.width;
            const float wy = (y + 0.5f) * size.y / image.height;
            const bool near = std::fabs(wx - cx) < 1.5f * K && std::fabs(wy - cy) < K;
            const bool is_fill =
                std::abs(p[0] - 255) < 6 && std::abs(p[1] - 190) < 6 && std::abs(p[2] - 120) < 6;
            // The thin white outline mostly shows blended with the dark background: bright grey.
            const bool is_white =
                p[0] > 150 && std::abs(p[0] - p[1]) < 12 && std::abs(p[1] - p[2]) < 12;
            if (near) {
                fill += is_fill;
                outline += is_white;
            } else {
                far_fill += is_fill;
            }
        }
    EXPECT_GT(fill, 20);
    EXPECT_GT(outline, 10);
    EXPECT_EQ(far_fill, 0);
    renderer.shutdown();
}

}  // namespace
