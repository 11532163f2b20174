// An equipment icon on lavapipe: the page file becomes an interface texture, and once the
// renderer has made it the icon reaches the window as texel × tint; the harness fails the case
// on any validation message.

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/equipment.h"
#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/renderer.h"
#include "tests/support/temp_folder.h"
#include "ui/layer.h"

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;

TEST(EquipmentIcon, PixelsAreTexelTimesTint) {
    skrq_test::TempFolder data("skrq-icon-gpu");
    setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    equipment::reset_state();
    const fs::path folder = data.path() / "save-preview";
    fs::create_directories(folder);
    // Page 0 all (200, 100, 50); the icon is tinted half grey.
    std::string page;
    for (int i = 0; i < 256 * 256; ++i) page += std::string("\xC8\x64\x32\xFF", 4);
    std::ofstream(folder / "equipment-icons.rgba", std::ios::binary) << page;
    std::ofstream(folder / "equipment-styles.txt")
        << "TQEQUIPMENT 1\n0 1 0 16 32 20 40 " << 0xFF808080u << "\n";

    gpu::VulkanRenderer renderer;
    std::string error;
    ::testing::internal::CaptureStdout();
    const bool ok =
        renderer.initialize(gpu::RendererConfig{}, error) && ui::Layer::get().attach(renderer);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok) << error;

    const fs::path shot =
        fs::temp_directory_path() / ("icon-shot-" + std::to_string(getpid()) + ".png");
    const auto frame = [&] {
        ::testing::internal::CaptureStdout();
        ui::Layer::get().run(
            [&] {
                ImGui::GetForegroundDrawList()->AddRectFilled({600, 10}, {602, 12}, ~0u);
                equipment::draw_icon({true, 0, 1}, 100, 100, 200, ImGui::GetForegroundDrawList());
                return false;
            },
            false);
        ::testing::internal::GetCapturedStdout();
    };
    frame();  // registers the page; the pass makes it
    renderer.capture_window(shot.string());
    frame();  // draws it
    renderer.finish_captures();
    std::ifstream in(shot, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove(shot);
    gpu::DecodedImage image;
    std::string reason;
    ASSERT_TRUE(gpu::decode_png(bytes, image, reason)) << reason;
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const auto at = [&](float x, float y) {
        const int px = static_cast<int>(x * image.width / size.x);
        const int py = static_cast<int>(y * image.height / size.y);
        return &image.rgba[(static_cast<std::size_t>(py) * image.width + px) * 4];
    };
    // 200 high, 100 wide: inside at (150, 200), outside at (220, 200).
    const std::uint8_t* inside = at(150, 200);
    EXPECT_NEAR(inside[0], 100, 2);
    EXPECT_NEAR(inside[1], 50, 2);
    EXPECT_NEAR(inside[2], 25, 2);
    const std::uint8_t* outside = at(220, 200);
    EXPECT_FALSE(outside[0] == inside[0] && outside[1] == inside[1]);
    equipment::reset_state();
    renderer.shutdown();
    unsetenv("SKRQ_DATA_DIR");
}

}  // namespace
}  // namespace varnel::tq
