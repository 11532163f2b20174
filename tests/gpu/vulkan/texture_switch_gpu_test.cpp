// Texture-cache switches read once per process, each case in its own test executable.
#include "runtime/memory/memory.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"
#include "tests/gpu/vulkan/texture_fixtures.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

using TextureSwitch = test::TextureRendererTest;

#if defined(SKRQ_CASE_WHITE_TRACE)
// Both addresses lie outside guest memory, which gives the white texture and in_memory=0. Four
// lookups with two different keys must print two lines.
TEST_F(TextureSwitch, PrintsOneLinePerKeyOfAWhiteTexture) {
    TextureState s = fixtures[3].state;
    s.address = 0x0C000000;
    s.buffer_width = 40;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        // A new display list starts each time, so the line is shown to be printed once across
        // lists and not just within one.
        renderer.begin_display_list();
        EXPECT_EQ(&r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(s)),
                  &r().texcache.white_texture());
    }
    s.address = 0x0C001000;
    s.clut_address = 0x0C002000;
    // The trace prints this field in hexadecimal, as "a", while buffer_width is printed in
    // decimal.
    s.clut_format = 0xA;
    r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(s));
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err,
              "[white-texture] addr=0xc000000 buffer_width=40 size=32x32 format=3 swizzled=0 "
              "clut=0x0 clut_format=0 in_memory=0\n"
              "[white-texture] addr=0xc001000 buffer_width=40 size=32x32 format=3 swizzled=0 "
              "clut=0xc002000 clut_format=a in_memory=0\n");
}
#elif defined(SKRQ_CASE_SYNC_EVICT)
// With synchronous uploads an evicted texture that the open frame has bound stays alive until
// the frame's slot comes round: the validation layer would report its destruction.
TEST_F(TextureSwitch, EvictionKeepsATextureTheOpenFrameSamples) {
    // The frame has to be open before the lookups, since the loop records into its command buffer.
    renderer.begin_frame();
    for (int i = 0; i < 2; ++i) {
        const Impl::Texture& t =
            r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(fixtures[i].state));
        // The white texture would mean that nothing was uploaded, and then there would be nothing
        // to evict.
        ASSERT_NE(&t, &r().texcache.white_texture());
        EXPECT_TRUE(r().texcache.pending_count() == 0);
        // The bind makes the open command buffer depend on the texture's descriptor set. The
        // second lookup then evicts the first texture while that dependency exists.
        vkCmdBindDescriptorSets(r().frames_ring.commands(), VK_PIPELINE_BIND_POINT_GRAPHICS,
                                r().bufs.pipeline_layout(), 0, 1, &t.set, 0, nullptr);
    }
    // Of two uploaded textures the cache keeps one. The other has moved to the current slot's
    // retired list and is not destroyed yet.
    EXPECT_EQ(r().texcache.texture_count(), 1u);
    EXPECT_EQ(r().frames_ring.current().retired_textures.size(), 1u);
    test::end_frame(r());
    // The slot is noted so that the test can tell when the ring comes back to it. Two begin_frame
    // calls later it is in use again, and its retired list must have been emptied by then.
    const std::uint32_t slot = r().frames_ring.slot_index();
    renderer.begin_frame();
    test::end_frame(r());
    renderer.begin_frame();
    ASSERT_EQ(r().frames_ring.slot_index(), slot);
    EXPECT_TRUE(r().frames_ring.slot(slot).retired_textures.empty());
    test::end_frame(r());
    // The device must be idle before the fixture is torn down, because Vulkan forbids destroying
    // objects that submitted work still uses.
    vkDeviceWaitIdle(r().core.device());
}
#elif defined(SKRQ_CASE_SYNC_DECODE)
// The checks come straight after the lookup, with no waiting and no further frame, so the decode
// and the upload must both have happened inside texture_for.
TEST_F(TextureSwitch, DecodesAtOnceWhenAskedTo) {
    renderer.begin_frame();
    r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(fixtures[7].state));
    EXPECT_TRUE(r().texcache.pending_count() == 0);
    EXPECT_EQ(r().texcache.upload_count(), 1u);
    test::end_frame(r());
    vkDeviceWaitIdle(r().core.device());
}
#elif defined(SKRQ_CASE_DUMP)
// A dumped texture is decoded at once and written as a PNG named by its key.
TEST_F(TextureSwitch, DumpsTheDecodedTextureOfADraw) {
    namespace fs = std::filesystem;
    // This case needs SKRQ_TEXTURE_DUMP set in the environment of its executable.
    const fs::path folder = std::getenv("SKRQ_TEXTURE_DUMP");
    ASSERT_TRUE(r().texcache.dumper());
    // The folder can hold images from an earlier run, which would spoil the count at the end.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".png") fs::remove(entry.path());
    renderer.begin_frame();
    r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(fixtures[7].state));
    EXPECT_TRUE(r().texcache.pending_count() == 0);
    test::end_frame(r());
    vkDeviceWaitIdle(r().core.device());
    // The shutdown has to come before the files are counted, or a queued image might not be on
    // disk yet.
    renderer.shutdown();  // the dumper writes what it queued
    int pngs = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        pngs += entry.path().extension() == ".png";
    EXPECT_EQ(pngs, 1);
    EXPECT_TRUE(fs::exists(folder / "textures.ini"));
}
#elif defined(SKRQ_CASE_FB_TRACE)
TEST_F(TextureSwitch, DescribesTexturesInsideRenderTargetsOnce) {
    ::testing::internal::CaptureStdout();
    renderer.begin_frame();
    // The pass registers a render target at this address and is closed at once. It accounts for
    // the "new render target" line, and the textures below are looked up against it.
    test::begin_pass(r(), 0x04000000, 0);
    end_pass(r().frames_ring, r().draw_rec, r().bufs);
    DrawCall draw;
    draw.target.address = 0x04000000;
    draw.target.format = 3;
    // Row 10, column 20 of a 512-wide target with 4-byte pixels: 4 * 5140 = 20560 bytes, or
    // 0x5050, which is the offset the trace prints.
    draw.texture.address = 0x04000000 + 4 * (512 * 10 + 20);
    draw.texture.format = 3;
    draw.texture.buffer_width = 512;
    draw.texture.width = draw.texture.height = 64;
    r().fbs.trace_framebuffer_texture(r().frames_ring.frame_number(), draw);
    // The repeated draw must add no line.
    r().fbs.trace_framebuffer_texture(r().frames_ring.frame_number(), draw);
    // This address is outside the target, so the call prints nothing.
    draw.texture.address = 0x08100000;
    r().fbs.trace_framebuffer_texture(r().frames_ring.frame_number(), draw);
    draw.texture.address = 0x04000000;
    // The wider texture gives two lines, one as "large or copied" and one for lying inside the
    // framebuffer at offset 0. `through` replaces the word "transform" in the output.
    draw.texture.width = 480;
    draw.through = true;
    r().fbs.trace_framebuffer_texture(r().frames_ring.frame_number(), draw);
    test::end_frame(r());
    vkDeviceWaitIdle(r().core.device());
    // The whole output is compared, so an extra or repeated line fails the case as surely as a
    // missing one.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[fbtex] frame 0 new render target 0x4000000\n"
              "[fbtex] frame 0 texture 0x4005050 fmt=3 64x64 bufw=512 swizzled=0 filter=0/0 "
              "wrap=0/0 in framebuffer 0x4000000 (stride=512 fmt=3 last drawn frame 0, offset "
              "20560) drawn to 0x4000000 fmt=3 transform prim=0 verts=0 pos=(0,0)-(0,0) "
              "uv=(0,0)-(0,0) uvscale=(1,1,0,0) blend=0 tfx=0\n"
              "[fbtex] frame 0 large or copied texture 0x4000000 fmt=3 480x64 bufw=512 "
              "swizzled=0 drawn to 0x4000000 through\n"
              "[fbtex] frame 0 texture 0x4000000 fmt=3 480x64 bufw=512 swizzled=0 filter=0/0 "
              "wrap=0/0 in framebuffer 0x4000000 (stride=512 fmt=3 last drawn frame 0, offset "
              "0) drawn to 0x4000000 fmt=3 through prim=0 verts=0 pos=(0,0)-(0,0) "
              "uv=(0,0)-(0,0) uvscale=(1,1,0,0) blend=0 tfx=0\n");
}
#endif

}  // namespace
}  // namespace varnel::gpu
