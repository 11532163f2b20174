#pragma once
// Helpers of the renderer tests that run on lavapipe under the GPU harness: the captured start-up
// of a renderer, a fixture that owns one with guest memory, draws onto the 480 x 272 target, a
// frame end without a present, and file access.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gpu/vulkan/renderer_impl.h"
#include "runtime/memory/memory.h"
#include "settings/data_folder.h"

namespace varnel::gpu::test {

// The guest address of the frame buffer the draws of these tests go to.
constexpr std::uint32_t vram = 0x04000000;

inline std::string initialize_captured(VulkanRenderer& renderer, bool& ok, std::string& error) {
    ::testing::internal::CaptureStdout();
    ok = renderer.initialize(RendererConfig{}, error);
    return ::testing::internal::GetCapturedStdout();
}

// Starts `renderer`, its start-up lines kept in `out` when given; a failure carries the error.
inline ::testing::AssertionResult started(VulkanRenderer& renderer, std::string* out = nullptr) {
    bool ok = false;
    std::string error;
    std::string printed = initialize_captured(renderer, ok, error);
    if (out) *out = std::move(printed);
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << error;
}

// Ends the frame without presenting it, its texture uploads first.
inline void end_frame(VulkanRenderer::Impl& r) {
    r.submit_frame();
    r.frames_ring.count_frame();
}

inline void identity(float* m) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// A draw of `vertices` into the target at `vram` with identity matrices and no depth writes.
inline DrawCall screen_draw(PrimitiveType prim, std::vector<Vertex> vertices) {
    DrawCall d;
    d.prim = prim;
    d.target.address = vram;
    d.depth.write = false;
    d.count = std::uint32_t(vertices.size());
    d.vertices = std::move(vertices);
    identity(d.world);
    identity(d.view);
    identity(d.projection);
    return d;
}

// One triangle at z = -2 drawn into the target at `vram` through a perspective projection, with
// identity world and view: a draw that records an overlay camera.
// A viewport that maps clip (0, 0) to the guest screen's centre (240, 136).
inline void centre_viewport(DrawCall& d) {
    d.viewport.scale_x = 240;
    d.viewport.scale_y = -136;
    d.viewport.center_x = 2048 + 240;
    d.viewport.center_y = 2048 + 136;
    d.viewport.offset_x = 2048;
    d.viewport.offset_y = 2048;
}

inline DrawCall perspective_draw() {
    DrawCall d;
    d.prim = PrimitiveType::triangles;
    d.target.address = vram;
    identity(d.world);
    identity(d.view);
    identity(d.projection);
    d.projection[10] = d.projection[11] = -1.0f;
    d.projection[14] = -0.1f;
    d.projection[15] = 0.0f;
    for (float x : {-1.0f, 1.0f, 0.0f}) {
        Vertex v;
        v.x = x;
        v.y = x == 0.0f ? 1.0f : -1.0f;
        v.z = -2.0f;
        d.vertices.push_back(v);
    }
    d.count = 3;
    return d;
}

// A renderer started for each test (at `internal_scale` unless 0) over 32 MiB of guest memory;
// a frame left open is ended before it shuts down.
class RendererTest : public ::testing::Test {
protected:
    explicit RendererTest(int internal_scale = 0) : internal_scale_(internal_scale) {}
    void SetUp() override {
        ASSERT_TRUE(started(renderer));
        if (internal_scale_ != 0) renderer.set_internal_scale(internal_scale_);
    }
    void TearDown() override {
        if (r().core.device() == VK_NULL_HANDLE) return;
        if (r().frames_ring.in_frame()) end_frame(r());
        vkDeviceWaitIdle(r().core.device());
        renderer.shutdown();
    }
    VulkanRenderer::Impl& r() { return renderer.impl(); }
    // The target at `vram` once the device is done with it.
    std::vector<std::uint32_t> target_picture() {
        vkDeviceWaitIdle(r().core.device());
        return r().fbs.read_image(r().core, r().fbs.targets().at(vram));
    }
    // Ends the frame and reads the target at `vram`.
    std::vector<std::uint32_t> finish() {
        end_frame(r());
        return target_picture();
    }

    quorvex::GuestMemory memory{32u << 20};
    VulkanRenderer renderer;

private:
    int internal_scale_;
};

inline void clear_pass(VulkanRenderer::Impl& r, std::uint32_t color) {
    VkClearAttachment clear{VK_IMAGE_ASPECT_COLOR_BIT, 0, {}};
    clear.clearValue.color.float32[0] = float(color & 0xFF) / 255.0f;
    clear.clearValue.color.float32[1] = float((color >> 8) & 0xFF) / 255.0f;
    clear.clearValue.color.float32[2] = float((color >> 16) & 0xFF) / 255.0f;
    clear.clearValue.color.float32[3] = float(color >> 24) / 255.0f;
    VkClearRect rect{{{0, 0}, {r.fbs.render_extent().width, r.fbs.render_extent().height}}, 0, 1};
    vkCmdClearAttachments(r.frames_ring.commands(), 1, &clear, 1, &rect);
}

// Opens the pass into the target at `address` on the open frame, as a draw into it would.
inline void begin_pass(VulkanRenderer::Impl& r, std::uint32_t address, std::uint32_t clear_bits) {
    gpu::begin_pass(r.frames_ring, r.fbs, r.draw_rec, r.core, r.bufs, address, clear_bits);
}

// One frame whose only pass clears the target at `address` to `color`, ended unpresented.
inline void cleared_frame(VulkanRenderer& renderer, std::uint32_t address, std::uint32_t color) {
    renderer.begin_frame();
    begin_pass(renderer.impl(), address, 3);
    clear_pass(renderer.impl(), color);
    end_frame(renderer.impl());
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

// Runs `step` until `done` holds, for as long as a busy machine may need (a minute); whether
// `done` holds at the end. For waits on the X server, a window or a background thread.
template <typename Done, typename Step>
bool keep_until(Done&& done, Step&& step) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return done();
        step();
    }
    return true;
}

}  // namespace varnel::gpu::test
