// Frame interpolation on lavapipe at internal scale 1 (480 x 272 targets), game rate 30 and
// frame rate 60: the frame records and pictures each game frame leaves, which picture an
// in-between present shows, and the blend that the replay of the older frame draws.
#include <SDL.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "gpu/ge/vertex_decode.h"
#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/interpolation_frames.h"
#include "gpu/vulkan/perf.h"
#include "gpu/vulkan/perf_state.h"
#include "profile/game_profile.h"
#include "runtime/memory/memory.h"
#include "settings/settings.h"
#include "tests/gpu/vulkan/interpolation_draws.h"

namespace varnel::gpu {
namespace {

using test::background;
using test::vram;

constexpr std::uint32_t red = 0xFF0000FF, green = 0xFF00FF00;

// A unit square two units in front of the eye, moved `dx` units to the right: it spans 120
// pixels, centred at 240 + 120 dx.
DrawCall square(float dx, std::uint32_t color, std::uint32_t mesh = 0, float dy = 0) {
    return test::perspective_square(0.5f, dx, dy, color, mesh);
}

class Interpolated : public test::RendererTest {
protected:
    Interpolated() : RendererTest(1) {}
    void SetUp() override {
        RendererTest::SetUp();
        if (HasFatalFailure()) return;
        renderer.set_frame_rate(settings::FrameRate::fps60);
        // The poll inside `present` would use the in-between slots on its own.
        r().present_state.clock().reset();
    }
    Interpolation& in() { return r().interp_part.data(); }

    // The in-between present half-way to the newer frame, and the picture it blended.
    std::vector<std::uint32_t> blended_half_way() {
        const std::uint32_t slot_used = r().present_state.next_between_slot();
        EXPECT_TRUE(r().present_between({0, 0.5f, 0}, false));
        vkDeviceWaitIdle(r().core.device());
        return r().fbs.read_image(r().core, r().interp_part.blend_target(slot_used));
    }

    // One game frame: the background, then `draws`; the result of `present` and its output.
    bool frame(const std::vector<DrawCall>& draws, std::string* out = nullptr) {
        renderer.submit(background(), memory);
        for (const DrawCall& d : draws) renderer.submit(d, memory);
        ::testing::internal::CaptureStdout();
        const bool direct = renderer.present(vram);
        const std::string text = ::testing::internal::GetCapturedStdout();
        if (out) *out = text;
        return direct;
    }

    // An in-between present at fraction t; the window it showed, in render pixels.
    std::vector<std::uint32_t> between(float t) {
        const std::string path = (test::data_dir() / "between.png").string();
        std::filesystem::remove(path);
        renderer.capture_window(path);
        EXPECT_TRUE(r().present_between({0, t, 0}, false));
        renderer.finish_captures();
        DecodedImage image;
        std::string reason;
        if (!decode_png(test::read_bytes(path), image, reason)) {
            ADD_FAILURE() << reason;
            return {};
        }
        // Sampled at the centre of each render pixel's window block along the middle row.
        std::vector<std::uint32_t> row(480);
        const std::uint32_t sx = image.width / 480, y = image.height / 2;
        for (std::uint32_t x = 0; x < 480; ++x) {
            const std::size_t i = (std::size_t(y) * image.width + x * sx + sx / 2) * 4;
            row[x] = image.rgba[i] | image.rgba[i + 1] << 8 | image.rgba[i + 2] << 16;
        }
        return row;
    }
};

// Which of four columns along the middle row are lit: left edge of the older square (180),
// the half-way square's left edge (204), the older right edge (300), the newer right edge (348).
std::string lit(const std::vector<std::uint32_t>& row) {
    std::string s;
    for (std::uint32_t x : {190u, 215u, 310u, 335u})
        s += x < row.size() && (row[x] & 0xFFFFFF) != 0 ? '1' : '0';
    return s;
}

TEST_F(Interpolated, RecordsRotateAndCarryTheirCutsAndRegions) {
    ASSERT_TRUE(interpolation_wanted(r().present_state));
    // A frame begun while interpolation is not wanted records nothing and keeps its vertices
    // in its frame slot's region; the pairs it closes and opens are both cut. Recorded frames
    // take the regions in turn: 0, 1, 2, 0, ...
    struct Step {
        bool begun_unwanted;
        bool taken, ready;
        const char* cut;
        std::size_t summaries;
    };
    const Step steps[] = {
        {false, true, false, "no frame before", 2},
        {false, true, true, nullptr, 2},
        {false, true, true, nullptr, 2},
        {false, true, true, nullptr, 2},
        {true, true, true, "not recorded", 0},
        {false, true, true, "not recorded", 2},
        {false, true, true, nullptr, 2},
    };
    int i = 0;
    std::uint32_t next_region = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(i++);
        r().present_state.set_fast_forward(s.begun_unwanted);
        renderer.submit(background(), memory);
        renderer.submit(square(0, red), memory);
        r().present_state.set_fast_forward(false);
        EXPECT_EQ(r().bufs.region(), s.begun_unwanted ? r().frames_ring.slot_index() : next_region);
        next_region = (r().bufs.region() + 1) % 3;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(renderer.present(vram));
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(r().interp_part.picture_taken(), s.taken);
        EXPECT_EQ(r().interp_part.pictures_ready(), s.ready);
        EXPECT_STREQ(in().matching.cut, s.cut);
        EXPECT_EQ(in().newer_record().summaries.size(), s.summaries);
        EXPECT_TRUE(in().current_record().summaries.empty());
    }
    EXPECT_EQ(in().matching.matched, 1u);

    // The picture the next frame goes to is gone and cannot be made again.
    vkDeviceWaitIdle(r().core.device());
    r().fbs.destroy_target(r().core, r().bufs, r().interp_part.next_picture());
    in().fail_pictures = true;
    std::string out;
    EXPECT_FALSE(frame({square(0, red)}, &out));
    EXPECT_NE(out.find("[render] frame interpolation has no room for its pictures: "),
              std::string::npos)
        << out;
    EXPECT_FALSE(r().interp_part.picture_taken());
    EXPECT_FALSE(r().interp_part.pictures_ready());
    EXPECT_FALSE(r().present_state.interpolating());
}

TEST_F(Interpolated, InBetweenPresentsShowTheNewerTheOlderOrTheBlend) {
    EXPECT_FALSE(frame({square(0, red)}));
    EXPECT_FALSE(frame({square(0.4f, green)}));
    ASSERT_TRUE(r().interp_part.pictures_ready());
    ASSERT_EQ(in().matching.cut, nullptr);
    // The present of a game frame may already have made an in-between present of its own.
    in().stats = InterpolationStats{};

    EXPECT_EQ(lit(between(1.0f)), "0011");
    EXPECT_EQ(lit(between(0.0005f)), "1100");
    const std::vector<std::uint32_t> half = between(0.5f);
    EXPECT_EQ(lit(half), "0110");
    // The replay draws the older frame's draw: its colour, not the newer one's.
    EXPECT_EQ(half[240] & 0xFFFFFF, 0x0000FFu);
    const InterpolationStats& s = in().stats;
    EXPECT_EQ(s.plain_newest, 1u);
    EXPECT_EQ(s.plain_older, 1u);
    EXPECT_EQ(s.blended_presents, 1u);

    in().matching.cut = "camera moved";
    EXPECT_EQ(lit(between(0.5f)), "1100");
    EXPECT_EQ(in().stats.plain_cut, 1u);
    in().matching.cut = nullptr;

    // A texture evicted after the older frame began may be one the replay would sample.
    r().texcache.retire_ids_before(in().older_record().texture_stamp + 1);
    EXPECT_EQ(lit(between(0.5f)), "1100");
    EXPECT_EQ(in().stats.plain_textures_dropped, 1u);
}

// Shut down right after what frame interpolation makes (pictures, blend targets, in-between
// presents with their fences and timestamps) and a held frame: every object goes once, before
// what it was made from, so the validation layer, whose messages fail the test, has nothing to
// say; and the renderer starts again.
TEST_F(Interpolated, ShutDownAfterInBetweenPresentsAndAHeldFrame) {
    EXPECT_FALSE(frame({square(0, red)}));
    EXPECT_FALSE(frame({square(0.4f, green)}));
    ASSERT_TRUE(r().interp_part.pictures_ready());
    EXPECT_EQ(lit(between(0.5f)), "0110");
    EXPECT_TRUE(r().present_between({0, 0.25f, 0}, false));
    renderer.hold_frame(true);
    ASSERT_TRUE(r().present_state.frame_held());
    renderer.shutdown();
    EXPECT_FALSE(renderer.available());
    ASSERT_TRUE(test::started(renderer));
    frame({square(0, red)});
    EXPECT_TRUE(renderer.available());
}

// A CPU-skinned draw: its vertices, not its matrices, move between the frames.
DrawCall skinned_square(float dx, std::uint32_t color) {
    DrawCall d = square(0, color, 1);
    d.vertex_type |= 0x200;  // 8-bit skinning weights
    for (Vertex& v : d.vertices) v.x += dx;
    return d;
}

TEST_F(Interpolated, SkinnedVerticesBlendUnlessTheScratchIsFull) {
    EXPECT_FALSE(frame({skinned_square(0, red)}));
    EXPECT_FALSE(frame({skinned_square(0.4f, green)}));
    ASSERT_EQ(in().older_record().vertices.size(), 4u);
    ASSERT_EQ(in().matching.cut, nullptr);
    in().stats = InterpolationStats{};
    // The strip's 4 vertices take 160 bytes of scratch, its 6 indices would count 240: what is
    // checked is the bytes written. Without room the draw keeps its recorded vertices, the
    // older pose.
    const struct {
        VkDeviceSize limit;
        const char* lit;
    } cases[] = {{0, "0110"}, {160, "0110"}, {159, "1100"}, {1, "1100"}};
    for (const auto& c : cases) {
        r().interp_part.limit_replay_scratch(c.limit);
        EXPECT_EQ(lit(between(0.5f)), c.lit) << c.limit;
    }
    EXPECT_EQ(in().stats.blended_presents, 4u);
}

// Raw guest vertices skinned on the GPU by one bone that moves the square `dx` units: its four
// corners, each weighted fully to bone 0 (8-bit weights, 8888 colour, float position).
class RawSkinned {
public:
    static constexpr std::uint32_t type = 1u << 9 | 7u << 2 | 3u << 7;
    static constexpr std::uint32_t at = 0x08A00000;

    explicit RawSkinned(quorvex::GuestMemory& memory) : memory_(memory) {
        const VertexFormat f = vertex_format(type);
        stride_ = std::uint32_t(f.stride);
        const float corners[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
        for (std::uint32_t i = 0; i < 4; ++i) {
            const std::uint32_t base = at + i * stride_;
            memory.store8(base + std::uint32_t(f.weight_offset), 128);
            memory.store32(base + std::uint32_t(f.color_offset), 0xFF0000FF);
            for (std::uint32_t c = 0; c < 3; ++c) {
                const float v = c < 2 ? corners[i][c] : 0.0f;
                std::uint32_t bits;
                std::memcpy(&bits, &v, 4);
                memory.store32(base + std::uint32_t(f.position_offset) + 4 * c, bits);
            }
        }
    }

    DrawCall draw(float dx) {
        DrawCall d = square(0, 0xFF0000FF, 4);
        d.vertex_address = at;
        d.vertex_type = type;
        d.vertices.clear();
        d.raw_vertices = memory_.raw_pointer(at, 4 * stride_);
        d.raw_count = 4;
        d.raw_stride = stride_;
        for (float& b : bones_) b = 0;
        bones_[0] = bones_[4] = bones_[8] = 1;
        bones_[9] = dx;
        d.bone_matrices = bones_;
        return d;
    }

private:
    quorvex::GuestMemory& memory_;
    std::uint32_t stride_ = 0;
    float bones_[96] = {};
};

// A square turned `degrees` about the view axis.
DrawCall turned_square(float degrees, std::uint32_t mesh, float dx, float dy) {
    DrawCall d = square(dx, 0xFFFFFFFF, mesh, dy);
    const float a = degrees * 3.14159265f / 180.0f;
    d.world[0] = std::cos(a);
    d.world[1] = std::sin(a);
    d.world[4] = -std::sin(a);
    d.world[5] = std::cos(a);
    return d;
}

// Pixels whose channels differ by more than 8 of 255.
std::size_t off_pixels(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::size_t off = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        for (int c = 0; c < 24; c += 8)
            if (std::abs(int((a[i] >> c) & 0xFF) - int((b[i] >> c) & 0xFF)) > 8) {
                ++off;
                break;
            }
    return off;
}

TEST_F(Interpolated, AMeshTurningAmongStillOnesIsDrawnHalfWayTurned) {
    const float still[3][2] = {{-1.2f, -0.6f}, {1.2f, -0.6f}, {-1.2f, 0.6f}};
    auto draws = [&](float degrees) {
        std::vector<DrawCall> d;
        for (std::uint32_t m = 0; m < 3; ++m)
            d.push_back(turned_square(0, m, still[m][0], still[m][1]));
        d.push_back(turned_square(degrees, 3, 0.3f, 0.2f));
        return d;
    };
    auto draw_frame = [&](float degrees) { return frame(draws(degrees)); };
    EXPECT_FALSE(draw_frame(0));
    EXPECT_FALSE(draw_frame(10));
    ASSERT_EQ(in().matching.cut, nullptr);
    ASSERT_EQ(in().matching.matched, 4u);
    const std::vector<std::uint32_t> blend = blended_half_way();

    renderer.set_frame_rate(settings::FrameRate::fps30);
    EXPECT_TRUE(draw_frame(5));
    vkDeviceWaitIdle(r().core.device());
    const std::vector<std::uint32_t> direct =
        r().fbs.read_image(r().core, r().fbs.targets().at(vram));
    ASSERT_EQ(direct.size(), 480u * 272u);
    EXPECT_LE(off_pixels(blend, direct), direct.size() / 100);
    // Not the older pose: the turn shows.
    renderer.set_frame_rate(settings::FrameRate::fps30);
    EXPECT_TRUE(draw_frame(0));
    vkDeviceWaitIdle(r().core.device());
    EXPECT_GT(off_pixels(blend, r().fbs.read_image(r().core, r().fbs.targets().at(vram))), 100u);
}

TEST_F(Interpolated, TheGameProfilesCutThresholdsDecide) {
    // The game profile's thresholds are taken when the renderer's interpolation state is made,
    // which here is again, as at a start with the profile filled.
    static interpolation::CutThresholds strict;
    strict.move_units = 0.3f;
    set_game_layer({nullptr, [](GameProfile& p) { p.cut_thresholds = &strict; }});
    r().interp_part.forget_data();
    DrawCall moved = square(0, green);
    moved.view[12] = 0.4f;
    EXPECT_FALSE(frame({square(0, red)}));
    EXPECT_FALSE(frame({moved}));
    set_game_layer({nullptr, [](GameProfile& p) { p.cut_thresholds = nullptr; }});
    EXPECT_FLOAT_EQ(in().thresholds.move_units, 0.3f);
    EXPECT_STREQ(in().matching.cut, "camera moved");
    EXPECT_NEAR(in().matching.camera_units, 0.4f, 1e-4);
}

TEST_F(Interpolated, AResizeFreesThePicturesAndBlendsAgainAtTheNewSize) {
    EXPECT_FALSE(frame({square(0, red)}));
    EXPECT_FALSE(frame({square(0.4f, green)}));
    EXPECT_TRUE(r().present_between({0, 0.5f, 0}, false));
    vkDeviceWaitIdle(r().core.device());
    ASSERT_NE(r().interp_part.newest_picture().color, VK_NULL_HANDLE);
    ASSERT_NE(r().interp_part.older_picture().color, VK_NULL_HANDLE);

    ::testing::internal::CaptureStdout();
    renderer.set_internal_scale(2);
    ::testing::internal::GetCapturedStdout();
    ASSERT_EQ(r().fbs.render_extent().width, 960u);
    r().interp_part.for_each_target(
        [](const TargetImage& t) { EXPECT_EQ(t.color, VK_NULL_HANDLE); });
    EXPECT_FALSE(r().interp_part.picture_taken());
    EXPECT_FALSE(r().interp_part.pictures_ready());
    EXPECT_FALSE(r().present_state.interpolating());
    EXPECT_FALSE(in().newer_record().complete);

    EXPECT_FALSE(frame({square(0, red)}));
    EXPECT_STREQ(in().matching.cut, "no frame before");
    EXPECT_FALSE(frame({square(0.4f, green)}));
    ASSERT_EQ(in().matching.cut, nullptr);
    in().stats = InterpolationStats{};
    const std::vector<std::uint32_t> blend = blended_half_way();
    EXPECT_EQ(in().stats.blended_presents, 1u);
    ASSERT_EQ(blend.size(), 960u * 544u);
    // The half-way square (408..648 at this size) in the older frame's red.
    const std::size_t middle = 272 * 960;
    EXPECT_EQ(blend[middle + 420] & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(blend[middle + 380] & 0xFFFFFF, 0u);
}

TEST_F(Interpolated, ACameraMovingTenUnitsIsDrawnFromTheHalfWayView) {
    // Four squares ten units wide, 40 units ahead (six pixels a unit), seen by a camera at
    // `camera` units to the right.
    auto draw_frame = [&](float camera) {
        std::vector<DrawCall> draws;
        const float at[4][2] = {{-20, -8}, {0, 0}, {20, 8}, {8, -12}};
        for (std::uint32_t m = 0; m < 4; ++m) {
            DrawCall d = square(0, 0xFF000000 | (0x3F << (8 * (m % 3))) * (m + 1), m);
            d.world[0] = d.world[5] = d.world[10] = 10;
            d.world[12] = at[m][0];
            d.world[13] = at[m][1];
            d.world[14] = -40;
            d.view[12] = -camera;
            draws.push_back(d);
        }
        return frame(draws);
    };
    EXPECT_FALSE(draw_frame(0));
    EXPECT_FALSE(draw_frame(10));
    ASSERT_EQ(in().matching.cut, nullptr);
    ASSERT_EQ(in().matching.matched, 4u);
    ASSERT_TRUE(in().matching.has_camera);
    EXPECT_NEAR(in().matching.camera_units, 10, 1e-3);
    const std::vector<std::uint32_t> blend = blended_half_way();

    renderer.set_frame_rate(settings::FrameRate::fps30);
    auto direct = [&](float camera) {
        EXPECT_TRUE(draw_frame(camera));
        return target_picture();
    };
    const std::vector<std::uint32_t> half = direct(5);
    ASSERT_EQ(half.size(), 480u * 272u);
    EXPECT_LE(off_pixels(blend, half), half.size() / 100);
    EXPECT_GT(off_pixels(blend, direct(0)), 1000u);
}

TEST_F(Interpolated, RawSkinnedDrawsAreReplayedWithTheMeanBones) {
    ASSERT_TRUE(r().core.vertex_buffer_storage()) << "the device cannot read vertices as storage";
    RawSkinned mesh(memory);
    EXPECT_FALSE(frame({mesh.draw(0)}));
    EXPECT_FALSE(frame({mesh.draw(0.4f)}));
    ASSERT_EQ(in().matching.cut, nullptr);
    ASSERT_EQ(in().matching.matched, 1u);
    ASSERT_EQ(in().older_record().bone_blocks.size(), 1u);
    const std::vector<std::uint32_t> blend = blended_half_way();

    // The same draw made directly with the bone half-way, and with the older bone.
    auto direct = [&](float dx) {
        renderer.set_frame_rate(settings::FrameRate::fps30);
        EXPECT_TRUE(frame({mesh.draw(dx)}));
        return target_picture();
    };
    const std::vector<std::uint32_t> half = direct(0.2f);
    ASSERT_EQ(half.size(), 480u * 272u);
    EXPECT_LE(off_pixels(blend, half), half.size() / 100);
    EXPECT_GT(off_pixels(blend, direct(0)), 100u);
}

TEST_F(Interpolated, UnthrottledHeldOrFastForwardFramesGoDirectAndStartOver) {
    struct Case {
        const char* name;
        std::function<void(bool)> set;
    };
    const Case cases[] = {
        {"unthrottled", [](bool on) { settings::current().unthrottled = on; }},
        {"held", [&](bool on) { renderer.hold_frame(on); }},
        {"fast forward", [&](bool on) { renderer.set_fast_forward(on); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(frame({square(0, red)}));
        EXPECT_FALSE(frame({square(0.4f, green)}));
        ASSERT_TRUE(r().present_state.interpolating());
        ASSERT_TRUE(in().newer_record().complete);
        c.set(true);
        EXPECT_FALSE(interpolation_wanted(r().present_state));
        EXPECT_TRUE(frame({square(0, red)}));
        EXPECT_FALSE(r().present_state.interpolating());
        EXPECT_FALSE(in().newer_record().complete);
        EXPECT_FALSE(r().interp_part.picture_taken());
        EXPECT_FALSE(r().interp_part.pictures_ready());
        c.set(false);
        // Interpolation starts over from the next frame.
        EXPECT_FALSE(frame({square(0, red)}));
        EXPECT_STREQ(in().matching.cut, "no frame before");
        EXPECT_TRUE(r().interp_part.picture_taken());
        EXPECT_FALSE(r().interp_part.pictures_ready());
    }
}

// The square textured with a 32 x 32 texture, white in its left half and black in its right,
// shifted by `offset` in u: 0 shows white over 180..240, 0.25 over 180..210 and 270..300.
DrawCall textured_square(quorvex::GuestMemory& memory, float offset) {
    constexpr std::uint32_t texels = 0x08100000;
    for (std::uint32_t y = 0; y < 32; ++y)
        for (std::uint32_t x = 0; x < 32; ++x)
            memory.store32(texels + 4 * (y * 32 + x), x < 16 ? 0xFFFFFFFFu : 0xFF000000u);
    DrawCall d = square(0, 0xFFFFFFFF, 2);
    TextureState& t = d.texture;
    t.enabled = true;
    t.address = texels;
    t.buffer_width = 32;
    t.width = 32;
    t.height = 32;
    t.format = 3;
    t.offset_u = offset;
    const float uv[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        d.vertices[i].u = uv[i][0];
        d.vertices[i].v = uv[i][1];
    }
    return d;
}

TEST_F(Interpolated, ATextureOffsetJumpIsHeldUnlessTheFlipbookGuardIsOff) {
    const bool guard = !std::getenv("SKRQ_INTERPOLATION_NO_FLIPBOOK_GUARD");
    // Lit columns 218, 230, 278 and 292: offset 0 "1100", 0.125 "1001", 0.25 "0011".
    auto white = [](const std::vector<std::uint32_t>& row) {
        std::string s;
        for (std::uint32_t x : {218u, 230u, 278u, 292u})
            s += x < row.size() && (row[x] & 0xFFFFFF) > 0x808080 ? '1' : '0';
        return s;
    };
    EXPECT_FALSE(frame({textured_square(memory, 0)}));
    EXPECT_FALSE(frame({textured_square(memory, 0.25f)}));
    ASSERT_EQ(in().matching.cut, nullptr);
    in().stats = InterpolationStats{};
    EXPECT_EQ(white(between(1.0f)), "0011");
    EXPECT_EQ(white(between(0.5f)), guard ? "1100" : "1001");
    EXPECT_EQ(in().stats.held_offsets, guard ? 1u : 0u);
}

TEST_F(Interpolated, MergedDrawsJoinOneGroupOnlyWithEqualSkinningAndKeepCopiesContiguous) {
    struct Second {
        bool skinned;
        std::uint32_t first_vertex;
        std::size_t groups;
        std::uint32_t group_first_vertex;  // of the first group after both draws
        std::uint32_t group_count;
    };
    const Second cases[] = {
        {true, 4, 1, 0, 12},          // contiguous copies: one group, still blended per vertex
        {true, 10, 1, no_index, 12},  // a gap: the matrices still blend, the vertices not
        {false, no_index, 2, 0, 6},   // a draw without skinning never joins a skinned group
    };
    for (const Second& c : cases) {
        SCOPED_TRACE(c.first_vertex);
        r().interp_part.set_recording(true);
        in().current_record().clear();
        start_frame_record(r().interp_part, r().texcache);
        DrawCall first = skinned_square(0, red);
        DrawCall second = c.skinned ? skinned_square(0, red) : square(0, red);
        const DrawStateA state;
        const DrawSubmission& s = r().draw_rec.submission();
        record_draw_for_replay(r().interp_part, r().bufs, s, first, false, 0, state, 0,
                               VK_NULL_HANDLE, 0, 6, 4, false, false);
        record_draw_for_replay(r().interp_part, r().bufs, s, second, false, c.first_vertex, state,
                               160, VK_NULL_HANDLE, 0, 6, 4, true, false);
        const FrameRecord& rec = in().current_record();
        ASSERT_EQ(rec.groups.size(), c.groups);
        EXPECT_EQ(rec.groups[0].first_vertex, c.group_first_vertex);
        EXPECT_EQ(rec.groups[0].count, c.group_count);
        EXPECT_EQ(rec.summaries.size(), 2u);
        EXPECT_EQ(rec.summary_groups.back(), std::uint32_t(c.groups - 1));
    }
    r().interp_part.set_recording(false);
    in().current_record().clear();
}

TEST_F(Interpolated, ThreeHundredFramesWithTheirInBetweenPresents) {
    for (int f = 0; f < 300; ++f) {
        EXPECT_FALSE(
            frame({square(f % 2 ? 0.4f : 0.0f, red), skinned_square(0.1f * (f % 3), green)}));
        EXPECT_TRUE(r().present_between({0, 0.5f, 0}, false));
    }
    vkDeviceWaitIdle(r().core.device());
    EXPECT_GE(in().stats.blended_presents + in().stats.plain_cut, 1u);
}

TEST_F(Interpolated, UnmatchedDrawsFollowTheCameraAndOtherFramebuffersAreLeftOut) {
    const bool guard = !std::getenv("SKRQ_INTERPOLATION_NO_MOTION_GUARD");
    // Square 1 is matched and off the middle row; square 5 on it is drawn in the older frame
    // only; so is a draw into another framebuffer.
    DrawCall elsewhere = square(0, red, 7);
    elsewhere.target.address = vram + 0x200000;
    EXPECT_FALSE(frame({square(0, green, 1, 1.0f), square(0, red, 5), elsewhere}));
    DrawCall moved = square(0, green, 1, 1.0f);
    moved.view[12] = 0.4f;  // the camera moves 0.4 units left, the scene right
    EXPECT_FALSE(frame({moved}));
    ASSERT_EQ(in().matching.cut, nullptr);
    ASSERT_TRUE(in().matching.has_camera);
    in().stats = InterpolationStats{};
    EXPECT_EQ(lit(between(0.5f)), guard ? "0110" : "1100");
    EXPECT_EQ(in().stats.replayed_draws, 3u);
    EXPECT_EQ(in().stats.camera_only_draws, guard ? 1u : 0u);
}

TEST_F(Interpolated, PresentsFollowTheClockTheBudgetAndTheDisplay) {
    EXPECT_FALSE(frame({square(0, red)}));
    EXPECT_FALSE(frame({square(0.4f, green)}));
    ASSERT_TRUE(r().present_state.interpolating());
    in().stats = InterpolationStats{};
    const InterpolationStats& s = in().stats;

    // No swapchain image: nothing presented, counted, and the swapchain made again next time.
    r().present_state.set_acquire_image(
        [](VkSemaphore, std::uint32_t&) { return VK_ERROR_OUT_OF_DATE_KHR; });
    EXPECT_FALSE(r().present_between({0, 0.5f, 0}, false));
    EXPECT_EQ(s.display_busy, 1u);
    EXPECT_TRUE(r().present_state.recreate_asked());
    r().present_state.set_acquire_image(nullptr);
    EXPECT_TRUE(r().present_between({0, 0.5f, 0}, false));
    EXPECT_FALSE(r().present_state.recreate_asked());
    const std::uint32_t made = s.presents;

    // Nothing is due before the clock's next moment.
    r().present_state.clock().flip(1'000'000'000, 1'000'000'000);
    const std::optional<std::int64_t> due = r().present_state.clock().next_due();
    ASSERT_TRUE(due);
    r().present_until(*due - 1);
    EXPECT_EQ(s.presents, made);

    // Budgeted presents may take half a game frame; the one due after that is dropped.
    r().present_state.reset_between_spent();
    r().present_state.add_between_spent(r().present_state.clock().frame_us * 1000);
    EXPECT_FALSE(r().poll_presents(*due, false, false));
    EXPECT_EQ(s.over_budget, 1u);
    EXPECT_EQ(s.presents, made);

    // Unthrottled, the next frame goes to the window directly and interpolation starts over.
    settings::current().unthrottled = true;
    EXPECT_TRUE(frame({square(0, red)}));
    settings::current().unthrottled = false;
    EXPECT_FALSE(r().present_state.interpolating());
    EXPECT_FALSE(in().newer_record().complete);
    EXPECT_FALSE(r().interp_part.picture_taken());
}

TEST_F(Interpolated, WithoutTheTraceOnlyTheRateChangeIsToldAndTheGovernorIsFed) {
    r().present_state.governor().set_requested(60);
    ASSERT_EQ(r().present_state.governor().rate(), 60);
    ::testing::internal::CaptureStderr();
    for (std::uint64_t second : {2001u, 2002u}) {
        perf::Summary& summary = perf::detail::state().summary;
        summary.valid = true;
        summary.measured_seconds = second;
        summary.speed = 0.95;
        summary.pacing_ms = 0;
        in().stats.frames = 1;
        in().stats.presents = 1;
        in().stats.plain_time = 5'000'000;
        in().stats.window_start -= std::chrono::seconds(2);
        report_interpolation(r().interp_part, r().present_state);
        EXPECT_EQ(in().stats.frames, 0u);
    }
    // The rate change is told even without the trace; the report lines are not.
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[interp] frame rate 60 -> 30: the game fell behind real time (", 0), 0u)
        << err;
    EXPECT_EQ(err.find("[interp]", 1), std::string::npos) << err;
    EXPECT_EQ(r().present_state.governor().rate(), 30);
}

}  // namespace
}  // namespace varnel::gpu
