#pragma once
// Interface frames read back from the window: a renderer started with the interface layer
// attached, and one frame drawn with a window capture pending, its picture decoded.

#include <gtest/gtest.h>

#include <imgui.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/renderer.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"
#include "ui/layer.h"

namespace varnel::ui::test {

// Attaches the interface layer to a started renderer, its lines kept off the output.
inline bool attach_quietly(gpu::VulkanRenderer& renderer) {
    ::testing::internal::CaptureStdout();
    const bool ok = Layer::get().attach(renderer);
    ::testing::internal::GetCapturedStdout();
    return ok;
}

// Runs one interface frame of `draw` with a capture of the window pending, and decodes the
// picture it wrote into `image`; `name` keeps the file apart from other tests' captures.
inline ::testing::AssertionResult shot_of_frame(gpu::VulkanRenderer& renderer,
                                                const std::string& name,
                                                const std::function<void()>& draw,
                                                gpu::DecodedImage& image) {
    const std::filesystem::path shot = std::filesystem::temp_directory_path() /
                                       (name + "-shot-" + std::to_string(getpid()) + ".png");
    renderer.capture_window(shot.string());
    ::testing::internal::CaptureStdout();
    Layer::get().run(
        [&] {
            draw();
            return false;
        },
        false);
    renderer.finish_captures();
    ::testing::internal::GetCapturedStdout();
    const auto bytes = gpu::test::read_bytes(shot);
    std::filesystem::remove(shot);
    std::string reason;
    if (gpu::decode_png(bytes, image, reason)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << reason;
}

// The RGBA texel of `image` under the interface point (x, y).
inline const std::uint8_t* texel_under(const gpu::DecodedImage& image, float x, float y) {
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    const int px = static_cast<int>(x * image.width / size.x);
    const int py = static_cast<int>(y * image.height / size.y);
    return &image.rgba[(static_cast<std::size_t>(py) * image.width + px) * 4];
}

// The colour 0xRRGGBB of `image` under the interface point (x, y).
inline std::uint32_t rgb_under(const gpu::DecodedImage& image, float x, float y) {
    const std::uint8_t* p = texel_under(image, x, y);
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}

}  // namespace varnel::ui::test
