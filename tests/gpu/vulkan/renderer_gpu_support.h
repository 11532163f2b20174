#pragma once
// Helpers of the renderer tests that run on lavapipe under the GPU harness: the captured start-up
// of a renderer, a frame end without a present, and file access.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/settings/data_folder.h"
#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu::test {

inline std::string initialize_captured(VulkanRenderer& renderer, bool& ok, std::string& error) {
    ::testing::internal::CaptureStdout();
    ok = renderer.initialize(RendererConfig{}, error);
    return ::testing::internal::GetCapturedStdout();
}

// Ends the frame without presenting it, its texture uploads first.
inline void end_frame(VulkanRenderer::Impl& r) {
    r.submit_frame();
    ++r.frame_number;
}

inline void clear_pass(VulkanRenderer::Impl& r, std::uint32_t color) {
    VkClearAttachment clear{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
    clear.clearValue.color.float32[0] = float(color & 0xFF) / 255.0f;
    clear.clearValue.color.float32[1] = float((color >> 8) & 0xFF) / 255.0f;
    clear.clearValue.color.float32[2] = float((color >> 16) & 0xFF) / 255.0f;
    clear.clearValue.color.float32[3] = float(color >> 24) / 255.0f;
    VkClearRect rect{{{0, 0}, {r.render_extent.width, r.render_extent.height}}, 0, 1};
    vkCmdClearAttachments(r.commands, 1, &clear, 1, &rect);
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& b) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline std::filesystem::path data_dir() { return install::user_data_directory(); }

}  // namespace varnel::gpu::test
