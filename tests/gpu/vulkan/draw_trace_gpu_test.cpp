// The trace lines and frame statistics of draw submission, captured for small draws. The switches
// are read once, so each build of this file runs with its own set: the GE and 3D traces (every
// draw expanded), or the sprite trace of frame 1 with the vertex-space and camera traces (direct
// draws stay direct).
#include <sstream>

#include "gpu/vulkan/draw_submit.h"
#include "runtime/memory/memory.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu {
namespace {

using test::vram;

Vertex vertex(float x, float y, float z = 0, float u = 0, float v = 0) {
    Vertex out;
    out.x = x;
    out.y = y;
    out.z = z;
    out.u = u;
    out.v = v;
    return out;
}

// A through sprite (10,20)-(74,52) over a whole 64 x 32 texture.
DrawCall textured_sprite() {
    // No texels are written at 0x08800000: these tests read what is printed and counted, not the
    // picture.
    DrawCall d = test::screen_draw(PrimitiveType::sprites,
                                   {vertex(10, 20, 0, 0, 0), vertex(74, 52, 0, 64, 32)});
    d.through = true;
    d.texture.enabled = true;
    d.texture.address = 0x08800000;
    d.texture.width = 64;
    d.texture.height = 32;
    d.texture.buffer_width = 64;
    d.texture.format = 3;
    return d;
}

// A transformed strip over the corners (+-1, +-1) at depth z.
DrawCall strip(float z = 0) {
    std::vector<Vertex> vertices;
    // The first element names the type; the braces after it are taken as the same kind of pair.
    for (const auto& c : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}}) {
        vertices.push_back(vertex(c.first, c.second, z));
    }
    DrawCall d = test::screen_draw(PrimitiveType::triangle_strip, std::move(vertices));
    // Recognisable values for the trace lines to print.
    d.vertex_type = 0x11C;
    d.vertex_address = 0x08900000;
    return d;
}

// The lines of `text` that start with `prefix`, and those indented under them.
std::vector<std::string> lines_of(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    bool under = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0) {
            out.push_back(line);
            under = true;
        } else if (under && line.rfind("  ", 0) == 0) {
            out.push_back(line);
        } else {
            under = false;
        }
    }
    return out;
}

class DrawTraces : public test::RendererTest {
protected:
    DrawTraces() : RendererTest(1) {}
    // Runs the callable between starting and ending the capture of stdout and returns what was
    // printed meanwhile. Whatever is to be examined has to be submitted inside it.
    template <typename F>
    std::string captured(F&& submit_draws) {
        ::testing::internal::CaptureStdout();
        submit_draws();
        return ::testing::internal::GetCapturedStdout();
    }
};

#if defined(SKRQ_CASE_GE_3D)

TEST_F(DrawTraces, GeLineForEachOfTheFirst400Draws) {
    const std::string out = captured([&] {
        // Two draws more than the limit of 400: they print nothing but are still submitted and
        // counted.
        for (int i = 0; i < 402; ++i) renderer.submit(textured_sprite(), memory);
    });
    const auto lines = lines_of(out, "[ge] ");
    ASSERT_EQ(lines.size(), 400u);
    // The line describes the expanded draw. The sprite's two vertices have become six, two
    // triangles, and p1 is (74,20), the top right corner, not the second vertex passed in.
    EXPECT_EQ(lines[0],
              "[ge] prim=6 through verts=6 p0=(10,20,0) p1=(74,20) uv0=(0,0) uv1=(64,0) tex=1 "
              "fmt=3 size=64x32 bufw=64 swizzled=0 addr=0x8800000 target=0x4000000 stride=512 "
              "blend=0");
    EXPECT_EQ(renderer.draws_submitted(), 402u);
}

TEST_F(DrawTraces, ThreeDLinesForTheFirstFourClearsAndTwelveTransformDraws) {
    DrawCall clear = textured_sprite();
    clear.texture.enabled = false;
    clear.clear_mode = true;
    clear.clear_flags = 5;
    // A sprite takes its depth from the second vertex, so the line reads 200..200 although the
    // first has 100.
    clear.vertices = {vertex(0, 0, 100), vertex(480, 272, 200)};
    DrawCall moved = strip();
    moved.world[12] = 0.5f;  // translated: clip x = x + 0.5
    moved.viewport.scale_x = 240;
    moved.viewport.scale_y = -136;
    moved.viewport.scale_z = 32767.5f;
    moved.viewport.center_x = moved.viewport.center_y = 2048;
    moved.viewport.center_z = 32767.5f;
    moved.viewport.offset_x = 1808;
    moved.viewport.offset_y = 1912;
    const std::string out = captured([&] {
        // One more of each kind than the trace prints, to show that clears and transformed draws
        // are counted separately.
        for (int i = 0; i < 5; ++i) renderer.submit(clear, memory);
        for (int i = 0; i < 13; ++i) renderer.submit(moved, memory);
    });
    const auto clears = lines_of(out, "[3d] clear#");
    ASSERT_EQ(clears.size(), 4u);
    EXPECT_EQ(clears[0],
              "[3d] clear#1 flags=5 (colour=1 alpha=0 depth=1) through=1 verts=6 "
              "z=200..200");
    EXPECT_EQ(clears[3].substr(0, 13), "[3d] clear#4 ");
    const auto draws = lines_of(out, "[3d] draw#");
    // Nine lines for each draw: the header, the viewport, four matrices and the first three
    // vertices.
    ASSERT_EQ(draws.size(), 12u * 9u);
    const std::vector<std::string> first(draws.begin(), draws.begin() + 9);
    // The matrices are printed transposed from storage: world[12], the x translation, ends the
    // first row. v0 is -1 + 0.5 = -0.5 and stays at that after the division by w 1.
    EXPECT_EQ(first, (std::vector<std::string>{
                         "[3d] draw#1 prim=4 vtype=0x11c verts=6 clear=0/0 ztest=0 zfunc=0 "
                         "zwrite=0 zrange=[0,65535] cull=0 cw=0 blend=0 tex=0",
                         "  viewport scale=(240,-136,32767.5) offset=(2048,2048,32767.5) "
                         "region=(1808,1912) scissor=(0,0)-(479,271)",
                         "  world = [1 0 0 0.5] [0 1 0 0] [0 0 1 0] [0 0 0 1]",
                         "  view  = [1 0 0 0] [0 1 0 0] [0 0 1 0] [0 0 0 1]",
                         "  proj  = [1 0 0 0] [0 1 0 0] [0 0 1 0] [0 0 0 1]",
                         "  wvp   = [1 0 0 0.5] [0 1 0 0] [0 0 1 0] [0 0 0 1]",
                         "  v0 obj=(-1,-1,0) clip=(-0.5,-1,0,1) ndc=(-0.5,-1,0)",
                         "  v1 obj=(1,-1,0) clip=(1.5,-1,0,1) ndc=(1.5,-1,0)",
                         "  v2 obj=(-1,1,0) clip=(-0.5,1,0,1) ndc=(-0.5,1,0)",
                     }));
    // Entry 11 x 9 = 99 is the header of the twelfth draw, the last one printed.
    EXPECT_EQ(draws[99],
              "[3d] draw#12 prim=4 vtype=0x11c verts=6 clear=0/0 ztest=0 zfunc=0 "
              "zwrite=0 zrange=[0,65535] cull=0 cw=0 blend=0 tex=0");
    // Frame statistics over the expanded vertices: of each strip's six, the three at x -1 land
    // inside the unit cube once moved by 0.5.
    EXPECT_EQ(r().draw_rec.traced().vertices, 13u * 6u);
    EXPECT_EQ(r().draw_rec.traced().behind, 0u);
    EXPECT_EQ(r().draw_rec.traced().onscreen, 13u * 3u);
    EXPECT_FLOAT_EQ(r().draw_rec.traced().bounds_min[0], -0.5f);
    EXPECT_FLOAT_EQ(r().draw_rec.traced().bounds_max[0], 1.5f);
    EXPECT_FLOAT_EQ(r().draw_rec.traced().bounds_min[1], -1.0f);
    EXPECT_FLOAT_EQ(r().draw_rec.traced().bounds_max[1], 1.0f);
    EXPECT_EQ(r().draw_rec.traced().transformed_draws,
              (std::map<std::uint32_t, std::uint32_t>{{vram, 13}}));
    // Under the traces every draw is expanded: no group is left open.
    EXPECT_FALSE(r().draw_rec.submission().group.open);
}

// The frame's report at its present, then counters that start again from nothing.
TEST_F(DrawTraces, ThreeDFrameReportAtEachPresent) {
    DrawCall moved = strip();
    moved.world[12] = 0.5f;
    DrawCall elsewhere = strip();
    elsewhere.target.address = vram + 0x88000;
    // The report carries the number of the frame being presented, so it is read before the
    // presents move on.
    const std::uint64_t frame = r().frames_ring.frame_number();
    const std::string out = captured([&] {
        renderer.submit(textured_sprite(), memory);
        renderer.submit(moved, memory);
        renderer.submit(moved, memory);
        renderer.submit(elsewhere, memory);
        renderer.present(vram);
        renderer.submit(textured_sprite(), memory);
        renderer.present(vram);  // no transformed draw: no report
    });
    // Three vertices of each moved strip are on screen and all six of the unmoved one, whose
    // corners lie on the edge of the cube and count as inside: 3 + 3 + 6 = 12 of 18.
    EXPECT_EQ(lines_of(out, "[3d] frame"),
              (std::vector<std::string>{
                  "[3d] frame " + std::to_string(frame) +
                      " through=1 transformed=3 showing=0x4000000 transformed targets: "
                      "0x4000000x2 0x4088000x1",
                  "     verts=18 onscreen=12 behind=0 ndc x[-1,1.5] y[-1,1] z[0,0]",
              }));
    EXPECT_EQ(r().draw_rec.traced().vertices, 0u);
    EXPECT_EQ(r().draw_rec.traced().onscreen, 0u);
    EXPECT_TRUE(r().draw_rec.traced().transformed_draws.empty());
}

#elif defined(SKRQ_CASE_SPRITES_SPACE_CAMERA)

TEST_F(DrawTraces, SpriteLinesOnlyInTheTracedFrameWhoseDrawsAreExpanded) {
    DrawCall sprites = textured_sprite();
    // A second sprite in the same draw: each pair of vertices gets its own line, with the colour
    // of the pair's second vertex.
    sprites.vertices.push_back(vertex(100, 100, 0, 1, 2));
    sprites.vertices.push_back(vertex(110, 120, 0, 3, 4));
    sprites.vertices[1].color = 0xFF00FF00;
    sprites.vertices[3].color = 0x80112233;
    sprites.count = 4;
    sprites.texture.min_filter = 1;
    sprites.texture.wrap_u = 1;
    sprites.blend.enabled = true;
    DrawCall indexed = strip();
    // Vertices 3 and 2 are (1,1) and (-1,1), so the box is flat, (-1,1)-(1,1); all four would give
    // (-1,-1)-(1,1).
    indexed.indices = {3, 2, 3};  // the bounding box of the vertices named, not of all four
    indexed.prim = PrimitiveType::triangles;
    indexed.count = 3;
    std::string out = captured([&] {
        renderer.submit(sprites, memory);
        renderer.submit(strip(), memory);
    });
    EXPECT_EQ(lines_of(out, "[sprite]").size(), 0u);
    EXPECT_TRUE(r().draw_rec.submission().group.open) << "frame 0 keeps the direct path";
    // Frame 0 is not the traced one; ending it makes the next draws belong to frame 1.
    test::end_frame(r());
    out = captured([&] {
        renderer.submit(sprites, memory);
        renderer.submit(strip(), memory);
        renderer.submit(indexed, memory);
    });
    EXPECT_FALSE(r().draw_rec.submission().group.open) << "frame 1 expands every draw";
    EXPECT_EQ(lines_of(out, "[sprite]"),
              (std::vector<std::string>{
                  "[sprite] pos=(10,20)-(74,52) uv=(0,0)-(64,32) tex=1 0x8800000 64x32 fmt=3 "
                  "filter=1/0 wrap=1/0 blend=1 color=0xff00ff00",
                  "[sprite] pos=(100,100)-(110,120) uv=(1,2)-(3,4) tex=1 0x8800000 64x32 fmt=3 "
                  "filter=1/0 wrap=1/0 blend=1 color=0x80112233",
                  "[sprite] other prim=4 transform n=4 pos=(-1,-1)-(1,1) uv=(0,0)-(0,0) tex=0 "
                  "0x0 0x0 fmt=0 filter=0/0",
                  "[sprite] other prim=3 transform n=3 pos=(-1,1)-(1,1) uv=(0,0)-(0,0) tex=0 "
                  "0x0 0x0 fmt=0 filter=0/0",
              }));
}

TEST_F(DrawTraces, VertexSpaceLineForAtMost64DirectDraws) {
    renderer.begin_frame();
    const std::string out = captured([&] {
        for (int i = 0; i < 65; ++i) {
            // Leaves 100 bytes, fewer than the 160 a strip takes (4 vertices of 40 bytes). Set
            // again before each draw so that every one meets the same shortage.
            r().bufs.use_vertices_to(r().bufs.vertex_limit() - 100);
            renderer.submit(strip(), memory);
        }
    });
    const auto lines = lines_of(out, "[render] vertex space");
    ASSERT_EQ(lines.size(), 64u);
    EXPECT_EQ(lines[0],
              "[render] vertex space: draw of 160 bytes (4 vertices, 6 indices, prim 4, count 4, "
              "vtype 0x11c, at 0x8900000), frame used " +
                  std::to_string(vertex_region_size - 100) + " bytes");
    // The limit less the region size is the start of the frame's region: the space is handed back
    // before the test ends.
    r().bufs.use_vertices_to(r().bufs.vertex_limit() - vertex_region_size);
}

// The camera trace keeps direct draws direct: the statistics count the vertices the indices
// name. The projection makes clip w = -z: depth -2 is in front, +1 behind the eye.
TEST_F(DrawTraces, CameraStatisticsOfDirectDraws) {
    const auto seen = [](float z, float view_x, std::uint32_t target) {
        DrawCall d = strip(z);
        d.projection[11] = -1;
        d.projection[15] = 0;
        d.view[12] = view_x;
        d.target.address = target;
        return d;
    };
    // w is 2, so the corners land at +-0.5 and z at -2 / 2 = -1, the edge of the cube, which still
    // counts as on screen.
    renderer.submit(seen(-2, 0, vram), memory);
    EXPECT_TRUE(r().draw_rec.submission().group.open);
    // w is -1: all six vertices are behind the eye and are kept out of the bounds, which would
    // otherwise reach y -1 and 1.
    renderer.submit(seen(1, 0, vram), memory);
    // Shifted by 4, x 3 to 5 over w 2 gives 1.5 to 2.5: in front of the eye but off screen, so it
    // widens the bounds without adding to onscreen.
    renderer.submit(seen(-2, 4, 0x04088000), memory);
    // Each strip has four vertices but six indices, and it is the indices that are counted: 3 x 6
    // = 18.
    EXPECT_EQ(r().draw_rec.traced().vertices, 18u);
    EXPECT_EQ(r().draw_rec.traced().behind, 6u);
    EXPECT_EQ(r().draw_rec.traced().onscreen, 6u);
    const float low[3] = {-0.5f, -0.5f, -1}, high[3] = {2.5f, 0.5f, -1};
    for (int k = 0; k < 3; ++k) {
        EXPECT_FLOAT_EQ(r().draw_rec.traced().bounds_min[k], low[k]) << k;
        EXPECT_FLOAT_EQ(r().draw_rec.traced().bounds_max[k], high[k]) << k;
    }
    EXPECT_EQ(r().draw_rec.traced().transformed_draws,
              (std::map<std::uint32_t, std::uint32_t>{{vram, 2}, {0x04088000, 1}}));
    // One entry per distinct view matrix with its vertex count: the first two draws share one, 6 +
    // 6 = 12, and the shifted one has its own 6.
    ASSERT_EQ(r().cams.views().size(), 2u);
    EXPECT_EQ(r().cams.views()[0].second, 12u);
    EXPECT_EQ(r().cams.views()[1].second, 6u);
    EXPECT_EQ(r().cams.views()[1].first[12], 4.0f);
}

#endif

}  // namespace
}  // namespace varnel::gpu
