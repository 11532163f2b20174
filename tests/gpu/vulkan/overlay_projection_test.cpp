// Overlay projection without a device: cameras recorded from perspective draws, the point
// projection and the mapping of the game picture into the window.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "gpu/vulkan/overlay_camera.h"
#include "gpu/vulkan/renderer_impl.h"

namespace varnel::gpu {
namespace {

// Takes a world point through the path the overlay uses: capture_overlay records the view,
// projection and viewport of a draw as a camera, project_overlay_world puts the point through a
// camera of the shown framebuffer, and the picture rectangle turns the guest position into a
// fraction of the window. The fixture writes the swapchain and window sizes straight into the
// renderer's state, so no device is started. Recording must be enabled before a draw is captured,
// and the framebuffer must match the camera's address for a projection to succeed.
constexpr std::uint32_t shown = 0x04000000;

void identity(float* m) {
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// A perspective projection (column-major) whose w is the distance in front of the eye (-z).
void perspective(float* m) {
    for (int i = 0; i < 16; ++i) m[i] = 0;
    // Element 11 is row 3 of column 2, and element 15 stays 0, so w = -z: a point at z = -5 gets w
    // = 5 and its x and y are divided by 5.
    m[0] = 1;
    m[5] = 1;
    m[10] = -1.0f;
    m[11] = -1.0f;
    m[14] = -0.1f;
}

// A draw into the shown framebuffer whose viewport maps clip (0, 0) to guest (240, 136).
DrawCall perspective_draw(float eye_x = 0) {
    DrawCall d;
    d.target.address = shown | 0x40000000;  // a mirror: cameras keep the address & 0x1FFFFFFF
    identity(d.view);
    d.view[12] = eye_x;
    perspective(d.projection);
    d.viewport.scale_x = 240;
    // The negative scale turns clip y, which points up, into guest y, which points down: clip y 1
    // gives 136 - 136 = 0, the top row.
    d.viewport.scale_y = -136;
    d.viewport.center_x = 2048 + 240;
    d.viewport.center_y = 2048 + 136;
    d.viewport.offset_x = 2048;
    d.viewport.offset_y = 2048;
    return d;
}

struct OverlayTest : ::testing::Test {
    VulkanRenderer renderer;
    VulkanRenderer::Impl& r = renderer.impl();
    void SetUp() override {
        // At this size the picture is 1906 wide with a bar of 7 on either side, which the expected
        // values below have to include.
        r.present_state.swapchain_extent = {1920, 1080};
        r.win.content_offset = {0, 0};
        r.win.content_extent = {1920, 1080};
        r.win.aspect = settings::Aspect::original;
        renderer.set_overlay_framebuffer(shown);
        renderer.set_overlay_projection_enabled(true);
    }
};

TEST_F(OverlayTest, OrthographicThroughAndClearDrawsRecordNoCamera) {
    DrawCall ortho = perspective_draw();
    // An identity projection leaves w at 1 for each point, which marks the draw as orthographic.
    identity(ortho.projection);
    r.cams.capture_overlay(ortho, 300);
    DrawCall through = perspective_draw();
    through.through = true;
    r.cams.capture_overlay(through, 300);
    DrawCall clear = perspective_draw();
    clear.clear_mode = true;
    r.cams.capture_overlay(clear, 300);
    EXPECT_TRUE(r.cams.overlay_cameras().empty());
    EXPECT_FALSE(renderer.project_overlay_world({0, 0, -5}));
}

TEST_F(OverlayTest, TheCameraWithMoreVerticesProjects) {
    r.cams.capture_overlay(perspective_draw(0.5f), 300);
    r.cams.capture_overlay(perspective_draw(0.0f), 1200);
    r.cams.capture_overlay(perspective_draw(0.5f), 100);  // the same camera again adds up
    // The first and third draws share a view and merge into 300 + 100 = 400, still below the 1200
    // of the second. The heavier camera puts the point in the centre; the other would put it at
    // guest x 240 + 240 * 0.5 / 5 = 264.
    ASSERT_EQ(r.cams.overlay_cameras().size(), 2u);
    EXPECT_EQ(r.cams.overlay_cameras()[0].weight, 400u);
    EXPECT_EQ(r.cams.overlay_cameras()[0].framebuffer, shown);
    const auto p = renderer.project_overlay_world({0, 0, -5});
    ASSERT_TRUE(p);
    EXPECT_NEAR(p->first, 0.5f, 1e-4f);
    EXPECT_NEAR(p->second, 0.5f, 1e-4f);
    // A view override replaces the camera's view.
    float moved[16];
    identity(moved);
    moved[12] = -2.5f;  // the point lands at clip x -0.5: guest x 120
    const auto q = renderer.project_overlay_world({0, 0, -5}, moved);
    ASSERT_TRUE(q);
    // Guest x 120 is a quarter of 480, so the point lies at 7 + 476.5 = 483.5 of 1920 window
    // pixels, about 0.252.
    EXPECT_NEAR(q->first, (7.0f + 0.25f * 1906.0f) / 1920.0f, 1e-4f);
    // Another framebuffer shown: none of the cameras belongs to it.
    renderer.set_overlay_framebuffer(0x04088000);
    EXPECT_FALSE(renderer.project_overlay_world({0, 0, -5}));
}

TEST_F(OverlayTest, ThirtyThreeCamerasKeepThirtyTwoAndDisablingEmptiesTheList) {
    // Each eye position differs, so no two draws merge. The list is full after i = 31 and the last
    // draw is dropped without pushing out an earlier one.
    for (int i = 0; i < 33; ++i) r.cams.capture_overlay(perspective_draw(float(i)), 10);
    EXPECT_EQ(r.cams.overlay_cameras().size(), overlay_camera_limit);
    EXPECT_EQ(r.cams.overlay_cameras().back().view[12], 31.0f);
    renderer.set_overlay_projection_enabled(false);
    EXPECT_TRUE(r.cams.overlay_cameras().empty());
    r.cams.capture_overlay(perspective_draw(), 10);
    EXPECT_TRUE(r.cams.overlay_cameras().empty());
    renderer.set_overlay_projection_enabled(true);
    r.cams.capture_overlay(perspective_draw(), 10);
    EXPECT_EQ(r.cams.overlay_cameras().size(), 1u);
}

TEST(OverlayPoint, BehindTheEyeOrOffTheScreenGivesNone) {
    const DrawCall d = perspective_draw();
    EXPECT_TRUE(project_overlay_point({0, 0, -5}, d.view, d.projection, d.viewport));
    EXPECT_FALSE(project_overlay_point({0, 0, 5}, d.view, d.projection, d.viewport));
    // sx = 240 + 240 * x / 5: x = 5.0 gives 480 (kept), 5.0208 gives 481.
    EXPECT_TRUE(project_overlay_point({5.0f, 0, -5}, d.view, d.projection, d.viewport));
    EXPECT_FALSE(project_overlay_point({241.0f / 48.0f, 0, -5}, d.view, d.projection, d.viewport));
    const float nan = std::nanf("");
    // NaN compares false with both screen edges, so a check that only looks for values outside
    // them would let it through.
    EXPECT_FALSE(project_overlay_point({nan, 0, -5}, d.view, d.projection, d.viewport));
}

TEST(OverlayPoint, TransformIsColumnMajor) {
    float m[16];
    identity(m);
    m[12] = 3;  // translation x in column 3
    m[1] = 2;   // row 1 of column 0: y += 2x
    const auto v = transform_point(m, {1, 0, 0, 1});
    // x = 1 + 3 = 4 and y = 2 * 1 = 2. Read row by row, the same matrix would give {1, 0, 0, 4}.
    EXPECT_EQ(v, (std::array<float, 4>{4, 2, 0, 1}));
}

TEST(OverlayWindow, PictureRectFollowsContentAndAspect) {
    struct Case {
        Extent offset, extent;
        settings::Aspect aspect;
        PictureRect want;
    };
    // The original aspect is 480:272. 1080 rows allow 1080 * 480 / 272 = 1906 columns, leaving 7
    // on each side; a 480 x 480 area is too tall instead and leaves (480 - 272) / 2 = 104 rows
    // above the picture, added to the content offset.
    const Case cases[] = {
        {{0, 0}, {1920, 1080}, settings::Aspect::original, {7, 0, 1906, 1080}},
        {{0, 0}, {1920, 1080}, settings::Aspect::stretch, {0, 0, 1920, 1080}},
        {{0, 0}, {960, 544}, settings::Aspect::original, {0, 0, 960, 544}},
        {{100, 50}, {480, 480}, settings::Aspect::original, {100, 50 + 104, 480, 272}},
    };
    for (const Case& c : cases) {
        const PictureRect p = overlay_picture_rect(c.offset, c.extent, c.aspect);
        EXPECT_EQ(p.x, c.want.x);
        EXPECT_EQ(p.y, c.want.y);
        EXPECT_EQ(p.width, c.want.width);
        EXPECT_EQ(p.height, c.want.height);
    }
    const PictureRect full = overlay_picture_rect({0, 0}, {1920, 1080}, settings::Aspect::original);
    const auto centre = overlay_window_point({0.5f, 0.5f}, full, {1920, 1080});
    EXPECT_FLOAT_EQ(centre.first, 0.5f);
    EXPECT_FLOAT_EQ(centre.second, 0.5f);
}

TEST(OverlayWindow, NoWindowNoAnswer) {
    VulkanRenderer renderer;
    renderer.set_overlay_projection_enabled(true);
    // The camera is recorded after enabling and for the framebuffer set next, so the missing
    // window is what leaves the answer empty.
    renderer.impl().cams.capture_overlay(perspective_draw(), 10);
    renderer.set_overlay_framebuffer(shown);
    EXPECT_FALSE(renderer.project_overlay_world({0, 0, -5}));  // swapchain extent 0 x 0
}

}  // namespace
}  // namespace varnel::gpu
