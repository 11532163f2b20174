#pragma once
// The game layer's overlays over a running game on the GPU harness, as the program draws them:
// the game layer installed, the interface attached to a renderer, a black game frame (with a
// perspective draw of a known projection when a test needs world points placed), the pass over
// the game drawn by `ui::draw_over_game` and the window read back when the frame is presented.
// Time comes from a test clock through the overlays' clock seam. The layer is one per process:
// CTest runs every case in its own.

#include <gtest/gtest.h>

#include <imgui.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game/hooks/overlay_clock.h"
#include "gpu/ge/draw_call.h"
#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/renderer.h"
#include "mods/game_layer.h"
#include "mods/mod_overlay.h"
#include "profile/game_profile.h"
#include "runtime/memory/memory.h"
#include "settings/settings.h"
#include "tests/game/mod_icons.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"
#include "ui/interface_host.h"
#include "ui/over_game.h"

namespace skrq_test::over_game {

inline constexpr std::uint32_t vram = 0x04000000;
inline constexpr std::int64_t ms = 1'000'000;
inline constexpr float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

inline std::int64_t clock_now = 5'000'000 * ms;
inline std::int64_t test_clock() { return clock_now; }

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// An interface colour (0xAABBGGRR) as it shows over a black picture.
inline Rgb over_black(std::uint32_t colour) {
    const int a = int(colour >> 24);
    const auto part = [a](std::uint32_t c) { return int((c & 0xFF) * a / 255); };
    return {part(colour), part(colour >> 8), part(colour >> 16)};
}

// A box in interface coordinates.
struct Box {
    float x0, y0, x1, y1;
};
inline Box around(float x, float y, float half_width, float half_height) {
    return {x - half_width, y - half_height, x + half_width, y + half_height};
}

// The window as it was presented, read at interface coordinates.
struct Picture {
    varnel::gpu::DecodedImage image;
    float scale = 1;  // window pixels per interface unit

    Rgb at(float x, float y) const {
        const auto px =
            std::min<std::uint32_t>(std::uint32_t(std::max(x * scale, 0.0f)), image.width - 1);
        const auto py =
            std::min<std::uint32_t>(std::uint32_t(std::max(y * scale, 0.0f)), image.height - 1);
        const std::uint8_t* p = &image.rgba[(std::size_t(py) * image.width + px) * 4];
        return {p[0], p[1], p[2]};
    }
    // The pixels of the box within `tolerance` of `colour` in every channel.
    int count(const Box& box, Rgb colour, int tolerance = 10) const {
        const auto clamp_x = [this](float v) {
            return std::clamp(int(v * scale), 0, int(image.width));
        };
        const auto clamp_y = [this](float v) {
            return std::clamp(int(v * scale), 0, int(image.height));
        };
        int n = 0;
        for (int y = clamp_y(box.y0); y < clamp_y(box.y1); ++y)
            for (int x = clamp_x(box.x0); x < clamp_x(box.x1); ++x) {
                const std::uint8_t* p = &image.rgba[(std::size_t(y) * image.width + x) * 4];
                n += std::abs(p[0] - colour.r) <= tolerance &&
                     std::abs(p[1] - colour.g) <= tolerance &&
                     std::abs(p[2] - colour.b) <= tolerance;
            }
        return n;
    }
    int count_everywhere(Rgb colour, int tolerance = 10) const {
        return count({0, 0, float(image.width) / scale, float(image.height) / scale}, colour,
                     tolerance);
    }
};

class OverGameScreen : public ::testing::Test {
protected:
    void SetUp() override {
        varnel::tq::set_overlay_clock(test_clock);
        varnel::tq::install_game_layer();
        (void)varnel::game();  // the providers register with the profile's first use
        varnel::settings::current().menu_hint_seen = true;
        ASSERT_TRUE(varnel::gpu::test::started(renderer));
        ::testing::internal::CaptureStdout();
        const bool attached = varnel::ui::attach(renderer);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(attached);
        varnel::ui::interface_host().save_settings = [] {};
        renderer.set_frame_rate(varnel::settings::FrameRate::fps30);
        renderer.set_overlay_framebuffer(vram);
        // One game frame first, so that the window knows where the game picture lies.
        game_frame(false);
        ::testing::internal::CaptureStdout();
        renderer.present(vram);
        ::testing::internal::GetCapturedStdout();
    }
    void TearDown() override {
        for (auto& [id, entry] : varnel::tq::mod_overlay::registry())
            if (entry.active) varnel::tq::mod_overlay::deactivate(id);
        renderer.shutdown();
        varnel::tq::set_overlay_clock(nullptr);
    }

    void activate(const std::string& id, const std::filesystem::path& folder = {}) {
        ::testing::internal::CaptureStdout();
        varnel::tq::mod_overlay::activate(id, folder);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(varnel::tq::mod_overlay::is_active(id)) << id;
    }
    void deactivate(const std::string& id) {
        varnel::tq::mod_overlay::deactivate(id);
        ASSERT_FALSE(varnel::tq::mod_overlay::is_active(id)) << id;
    }

    // The game's drawing of one frame: a black picture and, with `perspective`, a draw whose
    // projection puts eye point (x, y, z) at guest pixel (240 + 240 x / -z, 136 - 136 y / -z);
    // its triangle has no area, so the picture stays black.
    void game_frame(bool perspective) {
        varnel::gpu::DrawCall black;
        black.prim = varnel::gpu::PrimitiveType::sprites;
        black.through = true;
        black.has_vertex_color = true;
        black.target.address = vram;
        black.depth.write = false;
        varnel::gpu::Vertex a, b;
        a.color = b.color = 0xFF000000;
        b.x = 480;
        b.y = 272;
        black.vertices = {a, b};
        black.count = 2;
        std::copy(std::begin(identity), std::end(identity), black.world);
        std::copy(std::begin(identity), std::end(identity), black.view);
        std::copy(std::begin(identity), std::end(identity), black.projection);
        renderer.submit(black, memory);
        if (!perspective) return;
        varnel::gpu::DrawCall d;
        d.prim = varnel::gpu::PrimitiveType::triangles;
        d.target.address = vram;
        d.depth.write = false;
        std::copy(std::begin(identity), std::end(identity), d.world);
        std::copy(std::begin(identity), std::end(identity), d.view);
        std::copy(std::begin(identity), std::end(identity), d.projection);
        d.projection[10] = d.projection[11] = -1.0f;
        d.projection[14] = -0.1f;
        d.projection[15] = 0.0f;
        varnel::gpu::Vertex v;
        v.z = -2.0f;
        d.vertices = {v, v, v};
        d.count = 3;
        varnel::gpu::test::centre_viewport(d);
        renderer.submit(d, memory);
    }

    // Where the renderer's overlay projection puts a world point seen through `view`, as
    // fractions of the window; only between `game_frame(true)` and `shown`.
    std::optional<std::pair<float, float>> projected(const std::array<float, 3>& point,
                                                     const float* view = identity) const {
        return renderer.project_overlay_world(point, view);
    }

    // The pass over the game, then the frame presented with a window capture pending.
    Picture shown() {
        const std::filesystem::path shot =
            std::filesystem::temp_directory_path() /
            ("over-game-" + std::to_string(getpid()) + "-" + std::to_string(shots++) + ".png");
        ::testing::internal::CaptureStdout();
        varnel::ui::draw_over_game();
        renderer.capture_window(shot.string());
        renderer.present(vram);
        renderer.finish_captures();
        ::testing::internal::GetCapturedStdout();
        const auto bytes = varnel::gpu::test::read_bytes(shot);
        std::filesystem::remove(shot);
        Picture p;
        std::string reason;
        EXPECT_TRUE(varnel::gpu::decode_png(bytes, p.image, reason)) << reason;
        if (!p.image.rgba.empty()) p.scale = float(p.image.width) / display_size().x;
        return p;
    }

    static ImVec2 display_size() { return ImGui::GetMainViewport()->Size; }

    varnel::gpu::VulkanRenderer renderer;
    quorvex::GuestMemory memory{32u << 20};
    int shots = 0;
};

}  // namespace skrq_test::over_game
