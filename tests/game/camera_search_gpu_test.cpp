// The yaw search fed as the program feeds it: guest draws go to the renderer through its hook
// record, the display flip presents them and then runs the probes, and the probes take the
// camera the renderer read from the frame's most used view matrix. A float planted in guest
// memory moves with that camera's yaw; the search must single it out and point the write watch
// at it. SKRQ_FIND_CAMERA and QUORVEX_WATCH_WRITE come from the test's environment, since the
// renderer and the guest memory read them once.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/system/guest_system.h"
#include "game/memory_probes.h"
#include "gpu/ge/draw_call.h"
#include "gpu/ge/media_services.h"
#include "gpu/ge/media_state.h"
#include "gpu/vulkan/renderer.h"
#include "gpu/vulkan/renderer_attachment.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"
#include "tests/support/output_text.h"

namespace varnel {
namespace {

using testing_support::count_of;

constexpr std::uint32_t vram = 0x04000000;
constexpr std::uint32_t planted = 0x09000000;
constexpr float radians_per_degree = 0.017453292519943295f;

// A perspective draw into the shown framebuffer: `triangles` triangles in front of an eye at the
// origin that has turned `yaw` degrees about the vertical axis.
gpu::DrawCall turned_draw(float yaw, int triangles) {
    gpu::DrawCall d;
    d.prim = gpu::PrimitiveType::triangles;
    d.target.address = vram;
    for (float* m : {d.world, d.view, d.projection})
        for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    // Column-major: the renderer reads the yaw as atan2(view[2], view[10]).
    const float c = std::cos(yaw * radians_per_degree), s = std::sin(yaw * radians_per_degree);
    d.view[0] = c;
    d.view[2] = s;
    d.view[8] = -s;
    d.view[10] = c;
    d.projection[10] = d.projection[11] = -1.0f;
    d.projection[14] = -0.1f;
    d.projection[15] = 0.0f;
    for (int t = 0; t < triangles; ++t)
        for (float x : {-1.0f, 1.0f, 0.0f}) {
            gpu::Vertex v;
            v.x = x + 0.1f * float(t);
            v.y = x == 0.0f ? 1.0f : -1.0f;
            v.z = -2.0f - float(t);
            d.vertices.push_back(v);
        }
    d.count = std::uint32_t(d.vertices.size());
    gpu::test::centre_viewport(d);
    return d;
}

class CameraSearchOnRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("SKRQ_FIND_CAMERA"), nullptr);
        ASSERT_NE(std::getenv("QUORVEX_WATCH_WRITE"), nullptr);
        auto renderer = std::make_unique<gpu::VulkanRenderer>();
        std::string error;
        ::testing::internal::CaptureStdout();
        const bool ok = renderer->initialize(gpu::RendererConfig{}, error);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << error;
        set_renderer(gpu::make_renderer_hooks(std::move(renderer)));
        media_host_hooks().camera_frame = probe::camera_frame;
        probe::set_camera_source(nullptr);
        probe::reset_probes();
    }
    void TearDown() override {
        media_host_hooks().camera_frame = nullptr;
        set_renderer(nullptr);
        probe::reset_probes();
    }

    // One game frame at `yaw`: the planted word already holds its value when the draws go out,
    // as the game's own variable would; the world's many vertices under the turning camera, a
    // few under a camera that stays put, then the flip.
    void frame(float yaw) {
        memory().store32(planted, std::bit_cast<std::uint32_t>(10.0f + 2.0f * yaw));
        gpu::RendererHooks& hooks = *stored_renderer();
        hooks.submit(turned_draw(yaw, 4), memory());
        hooks.submit(turned_draw(-70.0f, 1), memory());
        flip_frame(system.kernel(), system.runtime());
    }
    quorvex::GuestMemory& memory() { return system.runtime().memory(); }

    GuestSystem system{32u << 20};
};

TEST_F(CameraSearchOnRenderer, TheYawSearchConvergesOnThePlantedWordAndWatchesIt) {
    ASSERT_NE(gpu::attached_renderer(), nullptr);
    ASSERT_TRUE(gpu::attached_renderer()->available());
    std::string out, err;
    float yaw = 0;
    for (int i = 0; i < 10; ++i, yaw += 5.0f) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        frame(yaw);
        out += ::testing::internal::GetCapturedStdout();
        err += ::testing::internal::GetCapturedStderr();
        // The renderer read the turning camera, not the one drawn with fewer vertices.
        const gpu::CameraReading reading = gpu::attached_renderer()->camera();
        ASSERT_TRUE(reading.valid) << i;
        EXPECT_NEAR(reading.yaw, yaw, 1e-3f) << i;
        EXPECT_NEAR(reading.yaw_change, i == 0 ? 0.0f : 5.0f, 1e-3f) << i;
    }

    EXPECT_EQ(count_of(out, "[find-camera] yaw attempt 0 (5 deg): "), 1u) << out;
    EXPECT_EQ(
        count_of(out, "[find-camera] yaw: watching guest writes to 0x9000000 (float angle)\n"), 1u)
        << out;
    EXPECT_EQ(count_of(err, "[watch-write] now watching 0x9000000 for 4 bytes\n"), 1u) << err;
    EXPECT_EQ(count_of(out, "[find-camera] yaw: watching"), 1u) << "armed once" << out;
    EXPECT_EQ(count_of(out, "[find-camera] pitch attempt"), 0u) << "the pitch did not move";
    // The word's own line, with the factor between its change and the renderer's yaw change.
    const std::string entry = "[find-camera]   yaw float angle at 0x9000000 value=";
    const std::size_t at = out.rfind(entry);
    ASSERT_NE(at, std::string::npos) << out;
    const std::size_t factor = out.find("per-degree=", at);
    ASSERT_NE(factor, std::string::npos) << out;
    EXPECT_NEAR(std::strtod(out.c_str() + factor + 11, nullptr), 2.0, 1e-3) << out;

    // The watch now reports the game's next write of the word.
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    frame(yaw);
    ::testing::internal::GetCapturedStdout();
    const std::string next = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(next, "address=0x09000000 size=4"), 1u) << next;
}

}  // namespace
}  // namespace varnel
