// The target badge drawn over the game through the interface's pass over each game frame, on
// the GPU harness, read back from the window: the dark box, the icon's ticks and the enemy's
// name over a white game picture; nothing while the large-enemy panel is on or with no target.

#include <gtest/gtest.h>

#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/hooks/camera_provider.h"
#include "game/hooks/modern_camera.h"
#include "gpu/ge/draw_call.h"
#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/renderer.h"
#include "settings/settings.h"
#include "tests/game/camera_fixture.h"
#include "ui/interface_host.h"
#include "ui/over_game.h"

namespace varnel::tq::modern_camera {
namespace {

constexpr std::uint32_t vram = 0x04000000;

std::uint64_t fake_now = 1'000'000'000;
std::uint64_t fake_clock() { return fake_now; }

// A white sprite over the whole game picture.
gpu::DrawCall white_picture() {
    gpu::DrawCall d;
    d.prim = gpu::PrimitiveType::sprites;
    d.through = true;
    d.has_vertex_color = true;
    d.target.address = vram;
    d.depth.write = false;
    gpu::Vertex a, b;
    a.color = b.color = 0xFFFFFFFF;
    b.x = 480;
    b.y = 272;
    d.vertices = {a, b};
    d.count = 2;
    for (int i = 0; i < 16; ++i) d.world[i] = d.view[i] = d.projection[i] = i % 5 == 0;
    return d;
}

struct Picture {
    gpu::DecodedImage image;
    float scale = 1;  // window pixels per interface unit
    // The pixel at interface coordinates (x, y) as {r, g, b}.
    std::array<int, 3> at(float x, float y) const {
        const auto px = std::min<std::uint32_t>(std::uint32_t(x * scale), image.width - 1);
        const auto py = std::min<std::uint32_t>(std::uint32_t(y * scale), image.height - 1);
        const std::uint8_t* p = &image.rgba[(std::size_t(py) * image.width + px) * 4];
        return {p[0], p[1], p[2]};
    }
    // Whether some pixel of the box [x0, x1) x [y0, y1) passes `test`.
    template <typename Test>
    bool any(float x0, float y0, float x1, float y1, Test test) const {
        for (float y = y0; y < y1; y += 1 / scale)
            for (float x = x0; x < x1; x += 1 / scale)
                if (test(at(x, y))) return true;
        return false;
    }
};

class TargetBadge : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ::testing::internal::CaptureStdout();
        const bool ok = renderer.initialize(gpu::RendererConfig{}, error);
        const bool attached = ok && ui::attach(renderer);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << error;
        ASSERT_TRUE(attached);
        renderer.set_frame_rate(settings::FrameRate::fps30);
        settings::current().menu_hint_seen = true;
        ui::InterfaceHost& face = ui::interface_host();
        face.overlays_visible = badge_visible;
        face.draw_overlays = draw_badge;
        set_clock(fake_clock);
        set_enabled(true);
        prepare(g.view(), true);
    }
    void TearDown() override {
        set_provider_queries({});
        set_enabled(false);
        set_clock(nullptr);
        renderer.shutdown();
    }

    // One game frame with the pass over it, as the window showed it.
    Picture shown() {
        const std::filesystem::path shot =
            std::filesystem::temp_directory_path() / ("badge-" + std::to_string(getpid()) + ".png");
        renderer.submit(white_picture(), g.memory);
        ui::draw_over_game();
        renderer.capture_window(shot.string());
        ::testing::internal::CaptureStdout();
        renderer.present(vram);
        renderer.finish_captures();
        ::testing::internal::GetCapturedStdout();
        std::ifstream in(shot, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        std::filesystem::remove(shot);
        Picture p;
        std::string reason;
        EXPECT_TRUE(gpu::decode_png(bytes, p.image, reason)) << reason;
        p.scale = float(p.image.width) / ImGui::GetIO().DisplaySize.x;
        return p;
    }

    gpu::VulkanRenderer renderer;
    skrq_test::QuestCamera g;
};

TEST_F(TargetBadge, BoxIconAndNameAtTheirPixelsUnlessThePanelShowsTheTarget) {
    // A large enemy of species 1 (named) becomes the target.
    g.enemy(0, 0x09600000, 100, 300);
    ASSERT_EQ(select_target(g.view(), g.player, 7, false).actor, 0x09600000u);

    struct Case {
        const char* name;
        bool monster_panel;
        bool target;
        bool badge;
    };
    const Case cases[] = {
        {"target held", false, true, true},
        {"the large-enemy panel is on", true, true, false},
        {"no target", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool panel = c.monster_panel;
        set_provider_queries(
            {[panel](const std::string& id) { return panel && id == "monster-hp"; },
             [](const std::string&, const std::string&) { return true; }});
        if (!c.target) fake_now += 500'000'000;  // the published target goes stale
        const Picture p = shown();
        ASSERT_FALSE(p.image.rgba.empty());

        const ImVec2 size = ImGui::GetIO().DisplaySize;
        const float s = std::clamp(size.y / 544.0f, 0.65f, 3.0f);
        const float x0 = 18 * s, y0 = size.y - 48 * s;
        const ImVec2 centre(x0 + 15 * s, y0 + 15 * s);
        const float r = 8 * s;
        auto dark = [](const std::array<int, 3>& c) { return c[0] < 80 && c[1] < 80 && c[2] < 80; };
        auto white = [](const std::array<int, 3>& c) {
            return c[0] > 235 && c[1] > 235 && c[2] > 235;
        };
        auto icon_yellow = [](const std::array<int, 3>& c) {
            return c[0] > 180 && c[1] > 150 && c[2] < c[0] - 60;
        };
        EXPECT_TRUE(white(p.at(size.x / 2, size.y / 2))) << "the game picture";
        // The box's left edge, clear of the icon; the icon's ring (on a diagonal) and its
        // right tick (outside the ring); the name's box.
        EXPECT_EQ(dark(p.at(x0 + 2.5f * s, y0 + 15 * s)), c.badge);
        const float d = 0.65f * r * 0.7071f;
        EXPECT_EQ(p.any(centre.x + d - 1.5f, centre.y + d - 1.5f, centre.x + d + 1.5f,
                        centre.y + d + 1.5f, icon_yellow),
                  c.badge);
        EXPECT_EQ(
            p.any(centre.x + 0.9f * r, centre.y - 1.5f, centre.x + r, centre.y + 1.5f, icon_yellow),
            c.badge);
        const float name_width = 20 * s;  // the shortest name is wider than this
        EXPECT_EQ(p.any(x0 + 31 * s, y0 + 7 * s, x0 + 31 * s + name_width, y0 + 21 * s, white) &&
                      dark(p.at(x0 + 31 * s - 2, y0 + 3 * s)),
                  c.badge);
        // Well above the box, the game picture shows through.
        EXPECT_TRUE(white(p.at(x0 + 2.5f * s, y0 - 10 * s)));
    }
}

}  // namespace
}  // namespace varnel::tq::modern_camera
