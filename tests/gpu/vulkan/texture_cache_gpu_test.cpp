// The texture cache on lavapipe with real guest memory: lookups and their content hash, eviction,
// background decoding with its uploads in the frame's upload command buffer, staging, the white
// fallback, the font texture and the sampling mode. Texel uploads are checked in the staging
// memory they go through (texture images cannot be read back).
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gpu/texpack/texture_pack_key.h"
#include "gpu/vulkan/texture_decode_pool.h"
#include "profile/env.h"
#include "runtime/memory/memory.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"
#include "tests/gpu/vulkan/texture_fixtures.h"

namespace varnel::gpu {
namespace {

using Impl = VulkanRenderer::Impl;

// Each test calls the cache directly and then checks its counters, or the bytes it staged in the
// current frame slot. The fixtures come from the base class, so their guest memory is filled
// before a test body runs.
class TextureCache : public test::TextureRendererTest {
protected:
    void SetUp() override {
        TextureRendererTest::SetUp();
        // A fatal assertion leaves just the function it stands in, so a failed base SetUp still
        // comes back here. Without this check the next line would use a renderer that may not have
        // started.
        if (HasFatalFailure()) return;
        // The wrapper returns the same key as texture_key and adds a count, so a test can tell a
        // lookup that hashed guest memory from one answered by a remembered key.
        r().texcache.set_key_function([this](const quorvex::GuestMemory& m, const TextureState& s) {
            ++keys_computed;
            return texture_key(m, s);
        });
    }
    const test::TextureFixture& fixture(const std::string& name) {
        for (const auto& f : fixtures)
            if (f.name == name) return f;
        // A misspelt name fails the test but still returns a valid reference, which needs at least
        // one fixture in the list.
        ADD_FAILURE() << name;
        return fixtures[0];
    }
    // The bytes an upload of this frame left in the slot's staging buffer.
    std::vector<std::uint32_t> staged(VkDeviceSize offset, std::size_t texels) {
        // The offset is in bytes and the length in texels of four bytes. The copy is taken from
        // the current slot, so call this before the frame ends and another slot takes its place.
        std::vector<std::uint32_t> out(texels);
        std::memcpy(
            out.data(),
            static_cast<const std::uint8_t*>(r().frames_ring.current().staging.mapped) + offset,
            texels * 4);
        return out;
    }

    int keys_computed = 0;
};

TEST_F(TextureCache, KeysATextureStateOncePerDisplayListAndFindsItByKeyAfterwards) {
    const DrawCall a = draw_of(fixture("clut8_8888").state);
    const DrawCall b = draw_of(fixture("rgba8888").state);
    Impl::Texture* first = &r().texcache.texture_for(r().tex_images.parts(), memory, a);
    // The same state within one display list returns the same object without a second hash, so the
    // count stays at 1.
    EXPECT_EQ(&r().texcache.texture_for(r().tex_images.parts(), memory, a), first);
    EXPECT_EQ(keys_computed, 1);
    // Another texture between two uses: the map, not the memo, answers.
    r().texcache.texture_for(r().tex_images.parts(), memory, b);
    EXPECT_EQ(&r().texcache.texture_for(r().tex_images.parts(), memory, a), first);
    // One key for a and one for b: coming back to a in the same display list reuses the key
    // already computed for it.
    EXPECT_EQ(keys_computed, 2);
    // The handle is copied out so that the lookup in the next display list can be compared with
    // it.
    const VkImage image = first->image;
    renderer.begin_display_list();
    EXPECT_EQ(r().texcache.texture_for(r().tex_images.parts(), memory, a).image, image);
    // A new display list makes the cache hash the guest bytes again, which raises the count to 3.
    // The bytes are unchanged, so the key matches and no third texture is made.
    EXPECT_EQ(keys_computed, 3);
    EXPECT_EQ(r().texcache.texture_count(), 2u);
}

TEST_F(TextureCache, AtALimitOfOneEachNewTextureEvictsTheOldest) {
    r().texcache.set_cache_limit(1);
    const DrawCall a = draw_of(fixture("rgb565").state);
    const DrawCall b = draw_of(fixture("rgba4444").state);
    // The id is copied rather than reached through a reference later, because the lookup of b
    // evicts this texture.
    const std::uint64_t stamp_a = r().texcache.texture_for(r().tex_images.parts(), memory, a).id;
    const std::uint64_t epoch = r().texcache.texture_generation();
    r().texcache.texture_for(r().tex_images.parts(), memory, b);
    EXPECT_EQ(r().texcache.texture_count(), 1u);
    // The watermark moves up to the id of the evicted texture and the generation rises by one,
    // which is how remembered lookups are found to be out of date.
    EXPECT_EQ(r().texcache.texture_watermark(), stamp_a);
    EXPECT_EQ(r().texcache.texture_generation(), epoch + 1);
    // Retired, not destroyed: the open frame's commands may still sample it.
    EXPECT_EQ(r().frames_ring.current().retired_textures.size(), 1u);
    // The memo entry of a is from an older epoch: looked up again (by its kept key) and made anew.
    const Impl::Texture& again = r().texcache.texture_for(r().tex_images.parts(), memory, a);
    EXPECT_NE(&again, &r().texcache.white_texture());
    EXPECT_EQ(keys_computed, 2);
    // Making a again pushes out b, the second eviction, hence epoch + 2. The watermark is then
    // past a's first id.
    EXPECT_EQ(r().texcache.texture_generation(), epoch + 2);
    EXPECT_GT(r().texcache.texture_watermark(), stamp_a);
}

TEST_F(TextureCache, DecodesInTheBackgroundAndUploadsWithTheFrame) {
    // The worker count is set before the first lookup, and the pool found afterwards has two
    // threads.
    r().texcache.set_decode_workers(2);
    renderer.begin_frame();
    const auto& f = fixture("clut8_8888");
    const Impl::Texture& t =
        r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(f.state));
    ASSERT_NE(&t, &r().texcache.white_texture());
    // The lookup hands out the real texture while its texels are still being decoded, so one
    // decode is pending although nothing has been uploaded yet.
    ASSERT_EQ(r().texcache.pending_count(), 1u);
    ASSERT_TRUE(r().texcache.decode_pool());
    EXPECT_EQ(r().texcache.decode_pool()->workers.size(), 2u);
    // This call empties the pending list and records the copies, which opens the frame's upload
    // command buffer. It has to come before the frame ends.
    r().texcache.finish_pending(r().tex_images.parts());
    EXPECT_TRUE(r().texcache.pending_count() == 0);
    EXPECT_TRUE(r().texcache.upload_open());
    EXPECT_EQ(r().texcache.upload_count(), 1u);
    // It is the first upload of the frame, so its texels start at byte 0 of the staging buffer.
    EXPECT_EQ(staged(0, f.texels.size()), f.texels);
    test::end_frame(r());
    // The GPU must be done with the submitted frame before the fixture is torn down.
    vkDeviceWaitIdle(r().core.device());
}

TEST_F(TextureCache, EveryFixtureUploadsItsDecodedTexels) {
    renderer.begin_frame();
    VkDeviceSize offset = 0;
    for (const auto& f : fixtures) {
        renderer.begin_display_list();
        const Impl::Texture& t =
            r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(f.state));
        ASSERT_NE(&t, &r().texcache.white_texture()) << f.name;
        // Finishing each decode before the next lookup keeps the uploads in fixture order, which
        // the running offset below relies on.
        r().texcache.finish_pending(r().tex_images.parts());
        // Uploads start on 16-byte boundaries: an offset of 4100 would become 4112, while 4096
        // stays as it is. A change of the alignment in the staging code must be made here too.
        offset = (offset + 15) & ~VkDeviceSize(15);
        EXPECT_EQ(staged(offset, f.texels.size()), f.texels) << f.name;
        offset += f.texels.size() * 4;
    }
    EXPECT_EQ(r().texcache.upload_count(), fixtures.size());
    test::end_frame(r());
    vkDeviceWaitIdle(r().core.device());
}

TEST_F(TextureCache, AFailedBackgroundDecodeUploadsTransparentBlack) {
    renderer.begin_frame();
    VkBuffer buffer;
    VkDeviceSize offset;
    // These 16 bytes take the start of the staging buffer, so the texture's upload begins at byte
    // 16 rather than 0.
    const std::uint32_t marker[4] = {1, 2, 3, 4};
    ASSERT_TRUE(r().frames_ring.stage_upload(r().core, marker, sizeof marker, buffer, offset));
    // The 256 bytes are the 8 x 8 texels of the upload. Filling them first proves that the zeros
    // found later were written and not left over.
    std::memset(static_cast<std::uint8_t*>(r().frames_ring.current().staging.mapped) + 16, 0xCD,
                256);
    Impl::Texture t = r().tex_images.create_image(8, 8);
    auto job = std::make_shared<DecodeJob>();
    job->done = true;
    job->ok = false;
    // The failed job carries opaque white texels, so an upload that ignored the ok flag would show
    // up as 0xFFFFFFFF instead of 0.
    job->texels.assign(64, 0xFFFFFFFFu);
    // The job is already marked done, so nothing is queued on the pool and finish_pending can take
    // the result at once.
    r().texcache.wait_for_decode(std::make_shared<DecodePool>(1), {job, t.image, 8, 8});
    r().texcache.finish_pending(r().tex_images.parts());
    EXPECT_EQ(staged(16, 64), std::vector<std::uint32_t>(64, 0u));
    test::end_frame(r());
    vkDeviceWaitIdle(r().core.device());
    // The test made this image itself, outside the cache, so it also destroys it, and not before
    // the device is idle.
    r().tex_images.destroy(t);
}

TEST_F(TextureCache, ATextureThatCannotBeCopiedIsDecodedAtOnce) {
    renderer.begin_frame();
    // Block formats cannot be snapshotted.
    const auto& f = fixture("dxt5");
    const Impl::Texture& t =
        r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(f.state));
    ASSERT_NE(&t, &r().texcache.white_texture());
    EXPECT_TRUE(r().texcache.pending_count() == 0);
    // The upload is already counted although finish_pending was never called: the lookup itself
    // decoded and staged the texels.
    EXPECT_EQ(r().texcache.upload_count(), 1u);
    EXPECT_EQ(staged(0, f.texels.size()), f.texels);
}

TEST_F(TextureCache, AReadBackKeepsRetiredTexturesWhileTheOtherFrameIsInFlight) {
    // With room for one texture, the second lookup below retires the first into the current slot.
    r().texcache.set_cache_limit(1);
    renderer.begin_frame();
    r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(fixture("rgb565").state));
    r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(fixture("rgba4444").state));
    // There are two frame slots, 0 and 1, so 1 minus the index gives the other one.
    const std::uint32_t other = 1 - r().frames_ring.slot_index();
    ASSERT_EQ(r().frames_ring.current().retired_textures.size(), 1u);
    // The other slot's frame has not finished (its fence is reset until an empty submission).
    vkResetFences(r().core.device(), 1, &r().frames_ring.slot(other).fence);
    test::begin_pass(r(), 0x04000000, 0);
    end_pass(r().frames_ring, r().draw_rec, r().bufs);
    Impl::Target& t = r().fbs.targets().at(0x04000000);
    snapshot_guest_words(memory, 0x04000000, t);
    renderer.read_back_framebuffer(0x04000000, memory);
    EXPECT_FALSE(r().frames_ring.current().writeback_pending);
    // The read back has completed this slot's own work, yet the retired texture stays, because the
    // other slot's unfinished frame may still sample it.
    EXPECT_EQ(r().frames_ring.current().retired_textures.size(), 1u);
    // An empty submission signals the fence that was reset above. Without it, a later wait for
    // that slot would never return.
    vkQueueSubmit(r().core.queue(), 0, nullptr, r().frames_ring.slot(other).fence);
    test::end_frame(r());
    vkDeviceWaitIdle(r().core.device());
}

TEST_F(TextureCache, AnUploadPastTheStagingBufferGetsItsOwnBufferUntilTheSlotComesRound) {
    renderer.begin_frame();
    // The index is kept because current() moves on to the other slot when the next frame begins.
    const std::uint32_t slot = r().frames_ring.slot_index();
    // The first 7 MiB fit in the slot's staging buffer. The 2 MiB after them do not, so they get a
    // separate buffer that starts at offset 0 and is listed for release with the slot.
    std::vector<std::uint8_t> bytes(7u << 20, 1);
    VkBuffer buffer;
    VkDeviceSize offset;
    ASSERT_TRUE(r().frames_ring.stage_upload(r().core, bytes.data(), bytes.size(), buffer, offset));
    EXPECT_EQ(buffer, r().frames_ring.slot(slot).staging.buffer);
    bytes.assign(2u << 20, 2);
    ASSERT_TRUE(r().frames_ring.stage_upload(r().core, bytes.data(), bytes.size(), buffer, offset));
    EXPECT_NE(buffer, r().frames_ring.slot(slot).staging.buffer);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(r().frames_ring.slot(slot).retired_buffers.size(), 1u);
    test::end_frame(r());
    renderer.begin_frame();
    // This frame uses the other slot, so the first slot's extra buffer must still be there: the
    // GPU may not have finished copying from it.
    EXPECT_EQ(r().frames_ring.slot(slot).retired_buffers.size(), 1u);
    test::end_frame(r());
    renderer.begin_frame();
    // Two frames on, the first slot is current again. Beginning its frame has released the extra
    // buffer and set the staging position back to 0.
    ASSERT_EQ(r().frames_ring.slot_index(), slot);
    EXPECT_TRUE(r().frames_ring.slot(slot).retired_buffers.empty());
    EXPECT_EQ(r().frames_ring.slot(slot).staging_used, 0u);
}

TEST_F(TextureCache, ATextureOutsideGuestMemoryIsDrawnWhite) {
    TextureState s = fixture("rgba8888").state;
    s.address = 0x0C000000;
    // The fallback is returned by address and is not entered in the cache, so the count stays at
    // 0.
    EXPECT_EQ(&r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(s)),
              &r().texcache.white_texture());
    EXPECT_TRUE(r().texcache.texture_count() == 0);
    // An unmapped CLUT raises in the decoder: white as well.
    s = fixture("clut8_8888").state;
    s.clut_address = 0x0C000000;
    EXPECT_EQ(&r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(s)),
              &r().texcache.white_texture());
}

TEST_F(TextureCache, TheFontTextureGetsItsMarkedCellsFromTheFontImage) {
    TextureState s;
    s.enabled = true;
    s.width = s.height = 256;
    s.buffer_width = 256;
    s.format = 4;
    s.clut_address = test::fixture_clut_base;
    s.clut_format = 3;
    s.clut_mask = 0xFF;
    std::vector<std::uint32_t> font(65536, 0);
    // Each font texel carries its own index in the low bits, so a cell copied from the wrong place
    // cannot match.
    for (std::uint32_t i = 0; i < 65536; ++i) font[i] = 0xFF000000u | i;
    std::bitset<132> cells;
    cells.set(0);
    cells.set(13);
    r().texcache.use_font(std::move(font), cells);
    for (std::uint32_t at : {0x040CC000u, 0x04080000u}) {
        // Four-bit texels make 256 x 256 / 2 = 256 x 128 bytes. Both addresses get the same
        // pattern, so any difference between the two results comes from the address alone.
        for (std::uint32_t i = 0; i < 256 * 128; i += 4) memory.store32(at + i, 0x76543210u + i);
    }
    renderer.begin_frame();
    // The first lookup uses 0x440CC000, which is the 0x040CC000 written above with 0x40000000
    // added: the font must be recognised in that form as well.
    for (std::uint32_t at : {0x440CC000u, 0x04080000u}) {
        s.address = at;
        std::vector<std::uint32_t> expected;
        ASSERT_TRUE(decode_texture(memory, s, expected));
        if (at != 0x04080000u) {
            // Cells are 20 wide and 22 high, twelve to a row. Cell 13 is therefore row 1, column
            // 1: x from 20 to 39 and y from 22 to 43. Texels outside the marked cells keep their
            // decoded value.
            for (int cell : {0, 13})
                for (int y = 22 * (cell / 12); y < 22 * (cell / 12) + 22; ++y)
                    for (int x = 20 * (cell % 12); x < 20 * (cell % 12) + 20; ++x)
                        expected[y * 256 + x] = r().texcache.font_image()[y * 256 + x];
        }
        const std::uint32_t before = r().texcache.upload_count();
        renderer.begin_display_list();
        ASSERT_NE(&r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(s)),
                  &r().texcache.white_texture());
        // The font texture is never decoded in the background; the other one is.
        EXPECT_EQ(r().texcache.pending_count(), at == 0x04080000u ? 1u : 0u);
        r().texcache.finish_pending(r().tex_images.parts());
        EXPECT_EQ(r().texcache.upload_count(), before + 1);
        // The upload just finished is the last thing staged, so it starts its own 65536 x 4 bytes
        // before the end of the used part.
        const VkDeviceSize offset = r().frames_ring.current().staging_used - 65536 * 4;
        EXPECT_EQ(staged(offset, 65536), expected) << std::hex << at;
    }
}

TEST_F(TextureCache, ANewTextureTakesItsReplacementFromTheLoadedPack) {
    const TextureState& s = fixture("rgba8888").state;
    const TextureDescription d{s.address, s.buffer_width, s.width, s.height, s.format};
    TexturePackKey key;
    HashedSize hashed;
    // The key is computed from the same guest bytes that the lookup will hash, so the entry
    // written to the ini below is certain to match.
    ASSERT_TRUE(compute_texture_pack_key(memory, d, 0, TexturePackOptions{}, key, hashed));
    const std::filesystem::path folder = test::data_dir() / "pack";
    std::filesystem::create_directories(folder);
    // The stream is a temporary and closes at the end of the statement, so the ini is complete on
    // disk before the pack is opened. No hit.png is written: an entry in the ini is enough for the
    // match.
    std::ofstream(folder / "textures.ini") << "[options]\nhash = xxh64\n[hashes]\n"
                                           << format_texture_pack_key(key) << " = hit.png\n";
    std::string error;
    r().texcache.use_pack(TexturePack::open(folder, "QDKX58273", error));
    ASSERT_NE(r().texcache.loaded_pack(), nullptr) << error;
    const Impl::Texture& t = r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(s));
    ASSERT_NE(t.replacement, nullptr);
    EXPECT_EQ(t.replacement->name, "hit.png");
    EXPECT_EQ(t.pack, r().texcache.loaded_pack());
    // A texture with no entry in the pack gets a null replacement.
    EXPECT_EQ(
        r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(fixture("rgb565").state))
            .replacement,
        nullptr);
    // Until replacements are resident the draw keeps the texture's own set.
    EXPECT_EQ(r().texcache.descriptor(r().tex_images.parts(), memory, draw_of(s)), t.set);
}

// The menu over a running game changes the filter while a frame is open: the change waits for
// the next frame's start, and the last value asked for wins.
TEST_F(TextureCache, SharpTexturesAskedForInAFrameApplyAtTheNextFrame) {
    r().texcache.texture_for(r().tex_images.parts(), memory, draw_of(fixture("rgba8888").state));
    renderer.begin_frame();
    renderer.set_sharp_textures(true);
    EXPECT_FALSE(r().texcache.sharp_textures());
    test::end_frame(r());
    EXPECT_FALSE(r().texcache.sharp_textures());
    renderer.begin_frame();
    EXPECT_TRUE(r().texcache.sharp_textures());
    EXPECT_EQ(r().texcache.sampler(r().bufs), r().bufs.repeat_sampler(true));
    // Two requests in one frame: sharp is in force, and the later false must replace the waiting
    // true.
    renderer.set_sharp_textures(true);
    renderer.set_sharp_textures(false);
    test::end_frame(r());
    renderer.begin_frame();
    EXPECT_FALSE(r().texcache.sharp_textures());
    test::end_frame(r());
    // Between frames it applies at once.
    renderer.set_sharp_textures(true);
    EXPECT_TRUE(r().texcache.sharp_textures());
    EXPECT_EQ(r().texcache.sampler(r().bufs), r().bufs.repeat_sampler(true));
    // Framebuffer draws follow the same setting, but with the clamping sampler where textures use
    // the repeating one.
    EXPECT_EQ(framebuffer_sampler(r().bufs, r().texcache), r().bufs.clamp_sampler(true));
    renderer.set_sharp_textures(false);
    EXPECT_EQ(r().texcache.sampler(r().bufs), r().bufs.repeat_sampler(false));
}

}  // namespace
}  // namespace varnel::gpu
