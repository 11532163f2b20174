// The game profile's draw hook reaches the renderer: the draws it fills in are submitted in place
// of the guest's, and a draw it leaves alone is drawn as it came.

#include <vector>

#include "profile/game_profile.h"
#include "runtime/memory/memory.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu {
namespace {

int hook_calls = 0;

// Doubles every draw of two vertices; leaves the others.
bool doubling_hook(const DrawCall& draw, const quorvex::GuestMemory&,
                   std::vector<DrawCall>& replacements) {
    ++hook_calls;
    if (draw.vertices.size() != 2) return false;
    replacements = {draw, draw};
    return true;
}

DrawCall through_sprite(std::size_t vertices) {
    std::vector<Vertex> corners(vertices);
    corners.back().x = 480;
    corners.back().y = 272;
    DrawCall d = test::screen_draw(PrimitiveType::sprites, std::move(corners));
    d.through = true;
    d.has_vertex_color = true;
    return d;
}

TEST(ProfileDrawHook, ReplacesTheGuestsDrawsByTheOnesItFillsIn) {
    set_game_layer({nullptr, [](GameProfile& profile) { profile.observe_draw = doubling_hook; }});
    VulkanRenderer renderer;
    ASSERT_TRUE(test::started(renderer));
    quorvex::GuestMemory memory(32u << 20);
    const std::uint64_t before = renderer.draws_submitted();
    renderer.submit(through_sprite(2), memory);
    EXPECT_EQ(renderer.draws_submitted() - before, 2u);
    // The replacements themselves are not offered again; a draw it declines is drawn once.
    EXPECT_EQ(hook_calls, 1);
    renderer.submit(through_sprite(4), memory);
    EXPECT_EQ(renderer.draws_submitted() - before, 3u);
    EXPECT_EQ(hook_calls, 2);
    renderer.shutdown();
}

}  // namespace
}  // namespace varnel::gpu
