// Texture-pack switches carried out without a device, on real pack folders, and the pack's font
// image.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/renderer_impl.h"
#include "gpu/vulkan/texture_pack_font.h"
#include "settings/data_folder.h"
#include "settings/settings.h"
#include "tests/gpu/texpack/texpack_support.h"

namespace varnel::gpu {
namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Creates the parent folders first, so a caller can name a folder that does not exist yet. The
// texels are passed on as raw bytes, four to a texel, and must number w x h. The temporary stream
// closes the file before the function returns.
void write_png(const fs::path& file, std::uint32_t w, std::uint32_t h,
               const std::vector<std::uint32_t>& texels) {
    fs::create_directories(file.parent_path());
    const auto png = encode_png(reinterpret_cast<const std::uint8_t*>(texels.data()), w, h);
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

TEST(TexturePackApply, SwitchesOnRealFolders) {
    skrq_test::TempFolder tmp("pack-apply");
    // A value inherited from the shell running the tests must not affect which folder is used.
    unsetenv("SKRQ_TEXTURE_PACK");
    // This is a reference to the process-wide setting, so whatever is stored here outlives the
    // test until it is cleared at the end.
    auto& folder_setting = settings::current().texture_pack_folder;
    // The renderer is created but never started, so the pack logic runs here without a device.
    VulkanRenderer renderer;
    auto& r = renderer.impl();
    // Requests such as want_pack and reload_pack take effect in apply_pack. The helper returns
    // what that step printed, and an empty string shows that it had nothing to report.
    const auto apply = [&] {
        CaptureStdout();
        r.texcache.apply_pack(r.tex_images.parts());
        return GetCapturedStdout();
    };

    // The default folder, not there.
    fs::remove_all(install::user_data_directory() / "textures");
    // The wish is recorded here, and the folder is first looked for in apply().
    r.texcache.want_pack(true);
    EXPECT_EQ(apply(), "[texpack] no texture pack folder at " +
                           (install::user_data_directory() / "textures" / "QDKX58273").string() +
                           "\n");
    EXPECT_EQ(r.texcache.pack_label(), "Not installed");
    EXPECT_EQ(apply(), "");  // nothing changed: nothing happens

    const fs::path missing = tmp / "missing";
    folder_setting = install::path_to_utf8(missing);
    // The new folder is picked up through an explicit reload: each change of the setting in this
    // test is followed by one before apply().
    r.texcache.reload_pack();
    apply();
    EXPECT_EQ(r.texcache.pack_label(), "Folder missing: " + install::path_to_utf8(missing));

    const fs::path empty = tmp / "empty";
    fs::create_directories(empty);
    folder_setting = install::path_to_utf8(empty);
    r.texcache.reload_pack();
    const std::string reason = "no textures.ini and no hash-named images in " + empty.string();
    EXPECT_EQ(apply(), "[texpack] " + reason + "\n");
    EXPECT_EQ(r.texcache.pack_label(), "Not loaded: " + reason);
    EXPECT_FALSE(r.texcache.loaded_pack());

    const fs::path pack = tmp / "pack";
    fs::create_directories(pack);
    // The count in the log and the label comes from the ini entries, since a.png itself does not
    // exist.
    std::ofstream(pack / "textures.ini") << "[options]\nhash = xxh64\n[hashes]\n1 = a.png\n";
    folder_setting = install::path_to_utf8(pack);
    r.texcache.reload_pack();
    EXPECT_EQ(apply(), "[texpack] 1 textures from " + pack.string() + "\n");
    EXPECT_EQ(r.texcache.pack_label(), "1 textures");
    ASSERT_TRUE(r.texcache.loaded_pack());
    // The status of an open pack adds what is on the GPU; a change not yet applied reads as
    // what it will do.
    EXPECT_EQ(renderer.texture_pack_status(), "1 textures, 0 on the GPU (0 MB)");
    // The old pack is still open at this point, but the status already reports the reload that is
    // waiting.
    r.texcache.reload_pack();
    EXPECT_EQ(renderer.texture_pack_status(), "Loading");
    apply();
    // Off and on again with no apply() in between: the pack is never closed, and the status
    // returns to what it was.
    r.texcache.want_pack(false);
    EXPECT_EQ(renderer.texture_pack_status(), "Off");
    r.texcache.want_pack(true);
    EXPECT_EQ(renderer.texture_pack_status(), "1 textures, 0 on the GPU (0 MB)");

    // Off while open: the pack closes and every texture id so far is gone.
    while (r.texcache.next_texture_id() < 17) r.texcache.issue_texture_id();
    // Ids were issued up to a known point, so the watermark can be checked against 17 once the
    // pack has closed.
    const std::uint64_t generation = r.texcache.texture_generation();
    r.texcache.want_pack(false);
    apply();
    EXPECT_EQ(r.texcache.pack_label(), "Off");
    EXPECT_FALSE(r.texcache.loaded_pack());
    EXPECT_EQ(r.texcache.texture_watermark(), 17u);
    EXPECT_EQ(r.texcache.texture_generation(), generation + 1);

    // Hold while on closes the pack; the release reopens it.
    r.texcache.want_pack(true);
    apply();
    ASSERT_TRUE(r.texcache.loaded_pack());
    // A hold shows in the status at once, but texture_pack_held() stays false until apply() has
    // really closed the pack. Code that waits for the folder to be free must therefore ask for
    // held and not read the status.
    r.texcache.hold_pack(true);
    EXPECT_EQ(renderer.texture_pack_status(), "Updating");
    EXPECT_FALSE(renderer.texture_pack_held());
    apply();
    EXPECT_EQ(r.texcache.pack_label(), "Updating");
    EXPECT_FALSE(r.texcache.loaded_pack());
    EXPECT_TRUE(renderer.texture_pack_held());
    // The wish for a pack stayed on during the hold, so the release and one apply() are enough to
    // open it again.
    r.texcache.hold_pack(false);
    apply();
    EXPECT_TRUE(r.texcache.loaded_pack());

    // A reload with packs off still clears the cache and the residents, once.
    r.texcache.want_pack(false);
    apply();
    int image = 0;
    // The address of a local int stands for a resident image of 4096 bytes, which gives the reload
    // something to clear.
    r.texcache.replacements().note_resident(reinterpret_cast<Replacement*>(&image), 4096);
    r.texcache.reload_pack();
    // Read after the reload request, so the difference below counts what apply() does and not the
    // request.
    const std::uint64_t before = r.texcache.texture_generation();
    apply();
    // The second call finds the request already used up; if it cleared again, the generation would
    // rise by two.
    apply();
    EXPECT_EQ(r.texcache.texture_generation(), before + 1);
    EXPECT_EQ(r.texcache.replacements().resident_count(), 0u);
    EXPECT_EQ(r.texcache.pack_label(), "Off");
    EXPECT_EQ(renderer.texture_pack_status(), "Off");
    folder_setting.clear();
}

TEST(TexturePackFont, FirstUsableFontPngWins) {
    skrq_test::TempFolder tmp("pack-font");
    // Every texel here is marked, but the size is wrong, so the file must be refused and the
    // search must go on to the next folder.
    write_png(tmp / "small" / "font.png", 128, 128, std::vector<std::uint32_t>(128 * 128, ~0u));
    // The background is white with zero alpha. A cell counts as marked through its alpha, and the
    // value 0x01 set below is already enough.
    std::vector<std::uint32_t> font(256 * 256, 0x00ffffff);
    font[0] = 0xff000000;                 // cell 0
    // y = 23 gives row 23 / 22 = 1 and x = 45 gives column 45 / 20 = 2, so the cell is 1 x 12 + 2
    // = 14.
    font[23 * 256 + 45] = 0x01000000;     // row 1, column 2: cell 14
    font[7 * 22 * 256 + 3] = 0xff000000;  // row 7 is never marked
    // Twelve columns of 20 texels end at x = 240, so this texel lies to the right of the grid as
    // well.
    font[255 * 256 + 255] = 0xff000000;   // below the grid
    write_png(tmp / "big" / "font.png", 256, 256, font);
    std::vector<std::uint32_t> image;
    std::bitset<font_cell_count> cells;
    CaptureStdout();
    // The folders are tried in order. The one without a font.png is passed over silently, while
    // the wrong size is logged.
    EXPECT_TRUE(load_pack_font({tmp / "none", tmp / "small", tmp / "big"}, image, cells));
    EXPECT_EQ(GetCapturedStdout(), "[texpack] font not loaded from " +
                                       (tmp / "small" / "font.png").string() +
                                       ": needs a 256x256 PNG\n[texpack] font: 2 cells from " +
                                       (tmp / "big" / "font.png").string() + "\n");
    EXPECT_TRUE(cells[0] && cells[14]);
    // The image is kept whole, including the texels in cells that are not marked.
    EXPECT_EQ(image, font);

    std::vector<std::uint32_t> row7(256 * 256, 0);
    // Fills all of row 7, y from 154 to 175 and x from 0 to 239, to show that the exception holds
    // for the entire row and not just for the one cell tried above.
    for (std::uint32_t y = 7 * 22; y < 8 * 22; ++y)
        for (std::uint32_t x = 0; x < 240; ++x) row7[y * 256 + x] = ~0u;
    EXPECT_EQ(font_cell_marks(row7).count(), 0u);
}

// A header that declares a huge image is refused before anything is decoded.
TEST(TexturePackFont, DeclaredSizeDecidesBeforeDecoding) {
    skrq_test::TempFolder tmp("pack-font");
    // The file stops after its header and holds no image data, so a correct answer can come from
    // the declared size alone.
    const unsigned char header[] = {0x89, 'P', 'N',  'G',  '\r', '\n', 0x1a, '\n', 0,    0,
                                    0,    13,  'I',  'H',  'D',  'R',  0,    0,    0xc3, 0x50,
                                    0,    0,   0xc3, 0x50, 8,    6,    0,    0,    0};
    fs::create_directories(tmp / "huge");
    std::ofstream(tmp / "huge" / "font.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(header), sizeof header);
    std::ofstream(tmp / "junk.png") << "not a png at all, long enough to hold a header";
    EXPECT_EQ(png_declared_size(tmp / "huge" / "font.png"),
              (std::pair<std::uint32_t, std::uint32_t>{50000, 50000}));
    // Without a PNG signature there is no size to report, and the result is empty.
    EXPECT_FALSE(png_declared_size(tmp / "junk.png"));
    // Both outputs start out filled, to show that a failed load clears them instead of leaving an
    // older font in place.
    std::vector<std::uint32_t> image(5);
    std::bitset<font_cell_count> cells;
    cells.set(3);
    CaptureStdout();
    EXPECT_FALSE(load_pack_font({tmp / "huge"}, image, cells));
    EXPECT_EQ(GetCapturedStdout(), "[texpack] font not loaded from " +
                                       (tmp / "huge" / "font.png").string() +
                                       ": needs a 256x256 PNG\n");
    EXPECT_TRUE(image.empty());
    EXPECT_TRUE(cells.none());
}

TEST(TexturePackApply, PruningKeepsOnlyTheQueued) {
    texpack_test::TempFolder tmp;
    tmp.write("textures.ini", "[options]\nhash = xxh64\n[hashes]\n1 = a.png\n");
    VulkanRenderer renderer;
    auto& r = renderer.impl();
    std::string error;
    r.texcache.use_pack(TexturePack::open(tmp.path(), "", error));
    ASSERT_TRUE(r.texcache.loaded_pack()) << error;
    // The states are set by hand, with no decoder running, so none of them can change during the
    // test. In order they belong to w0, w1, w2 and w3.
    const DecodeState states[] = {DecodeState::queued, DecodeState::decoded, DecodeState::failed,
                                  DecodeState::queued};
    int n = 0;
    for (DecodeState state : states) {
        auto w = TexturePackTesting::replacement(*r.texcache.loaded_pack(),
                                                 "w" + std::to_string(n++), 8, 8);
        w->state.store(state);
        if (state == DecodeState::decoded) w->texels.assign(256, 1);
        r.texcache.wait_for_replacement(w);
    }
    // Copied out of the list before pruning, so that w1 can still be examined after it has left.
    const auto decoded = r.texcache.waiting_replacements()[1];
    // The decoded w1 and the failed w2 leave the list, while the queued w0 and w3 stay in their
    // order.
    EXPECT_EQ(r.texcache.prune_waiting_replacements(), 2u);
    ASSERT_EQ(r.texcache.waiting_replacements().size(), 2u);
    EXPECT_EQ(r.texcache.waiting_replacements()[0]->name, "w0");
    EXPECT_EQ(r.texcache.waiting_replacements()[1]->name, "w3");
    EXPECT_EQ(decoded->state.load(), DecodeState::idle);  // its texels went back to the pack
    EXPECT_TRUE(decoded->texels.empty());
    // Lets go of the pack while its temporary folder still exists.
    r.texcache.use_pack(nullptr);
}

}  // namespace
}  // namespace varnel::gpu
