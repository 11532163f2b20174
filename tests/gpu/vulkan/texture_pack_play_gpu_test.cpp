// A texture pack end to end: the program plays a guest that draws a green textured triangle
// every frame; a first run dumps the texture, a pack made from the dump (recoloured red) then
// replaces it in a second run, and the frame captures show the colour of each run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "gpu/texpack/png_codec.h"
#include "tests/app/child_process.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

namespace varnel::gpu {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildOptions;
using testing_support::ChildResult;
using testing_support::play_options;
using testing_support::run_child;

// The colour (0xRRGGBB) of a 24-bit bottom-up BMP capture at the triangle's centre, guest
// (240, 100) scaled to the capture's size, or none.
std::optional<std::uint32_t> triangle_centre(const fs::path& file) {
    const std::vector<std::uint8_t> b = test::read_bytes(file);
    // A BMP starts with a 14-byte file header and a 40-byte info header, 54 bytes in all. The
    // check also keeps the header reads below inside the buffer.
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return std::nullopt;
    // Header fields are little-endian and may be unaligned, so they are put together byte by byte.
    // Widening before the shift keeps the top byte out of a signed int's sign bit.
    const auto u32 = [&](std::size_t at) {
        return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 |
               std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24;
    };
    const std::uint32_t offset = u32(10), width = u32(18), height = u32(22);
    // Each row is padded to a multiple of four bytes: a width of 482 needs 1446 bytes and takes
    // 1448.
    const std::size_t row = (std::size_t(width) * 3 + 3) / 4 * 4;
    const std::size_t x = width / 2, y = std::size_t(height) * 100 / 272;
    const std::size_t at = offset + (height - 1 - y) * row + x * 3;
    if (at + 3 > b.size()) return std::nullopt;
    // Pixels are stored blue, green, red, and are turned round here to give 0xRRGGBB.
    return std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 1]) << 8 | b[at];
}

// Each case gets its own temporary tree holding the game, its dumps, packs and captures, and
// TearDown removes it whole.
struct Play : ::testing::Test {
    fs::path root, game;
    void SetUp() override {
        // mkdtemp writes the unique name over the X characters, so it needs a string it can
        // modify.
        std::string pattern = (fs::temp_directory_path() / "skrq-pack-play-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        game = root / "game";
        fs::create_directories(game / "ms0");
        fs::copy_file(TEXTURED_TRIANGLE_ELF, game / "EBOOT.ELF");
    }
    void TearDown() override { fs::remove_all(root); }

    // The entries of `extra` are applied last, so they win over those from play_options and over
    // the one set here.
    ChildResult play(const std::map<std::string, std::optional<std::string>>& extra) {
        ChildOptions options = play_options(game);
        options.environment["SKRQ_NO_RENDER"] = std::nullopt;
        for (const auto& [name, value] : extra) options.environment[name] = value;
        return run_child(SKRQ_PROGRAM, {"--play", game.string()}, options);
    }
};

// The second run depends on the first: the pack's key and image both come from the dump, so the
// test cannot go stale when the way textures are hashed changes.
TEST_F(Play, DumpedTextureRecolouredInAPackReplacesTheGame) {
    const fs::path dump = root / "dump", first = root / "first", second = root / "second";
    fs::create_directories(first);
    fs::create_directories(second);
    const ChildResult a = play({{"SKRQ_TEXTURE_DUMP", dump.string()},
                                {"SKRQ_SCREENSHOT_DIR", first.string()},
                                {"SKRQ_SCREENSHOT_EVERY", "60"},
                                {"SKRQ_TEXTURE_PACK", std::nullopt}});
    const std::string a_log = a.out + a.err;
    // Green here shows that the guest draws its own texture before any pack is involved. Without
    // this check, a red second capture would prove less.
    EXPECT_EQ(triangle_centre(first / "dump_120.bmp"), 0x00FF00u) << a_log;

    std::vector<fs::path> dumped;
    for (const auto& entry : fs::directory_iterator(dump))
        if (entry.path().extension() == ".png") dumped.push_back(entry.path());
    // The code below uses only the first file, so a second dumped texture would leave it unclear
    // which one the triangle uses.
    ASSERT_EQ(dumped.size(), 1u) << a_log;
    // The dump names each file by its texture's key, and the same text goes into the pack's
    // [hashes] section to match the texture again.
    const std::string key = dumped[0].stem().string();
    DecodedImage image;
    std::string reason;
    ASSERT_TRUE(decode_png(test::read_bytes(dumped[0]), image, reason)) << reason;
    // Pixels are four bytes, RGBA. Alpha is left as dumped, so only the colour differs between the
    // two runs.
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        EXPECT_EQ(image.rgba[i + 1], 0xFF);  // the game's green
        image.rgba[i] = 0xFF;
        image.rgba[i + 1] = 0;
        image.rgba[i + 2] = 0;
    }
    const fs::path pack = root / "pack";
    fs::create_directories(pack);
    test::write_bytes(pack / "red.png", encode_png(image.rgba.data(), image.width, image.height));
    // The temporary stream is closed at the end of the statement, so the second run finds the file
    // complete.
    std::ofstream(pack / "textures.ini")
        << "[options]\nhash = xxh64\nignoreAddress = true\n[hashes]\n"
        << key << " = red.png\n";

    const ChildResult b = play({{"SKRQ_TEXTURE_DUMP", std::nullopt},
                                {"SKRQ_TEXTURE_PACK", pack.string()},
                                {"SKRQ_TRACE_TEXTURE_PACK", "1"},
                                {"SKRQ_SCREENSHOT_DIR", second.string()},
                                {"SKRQ_SCREENSHOT_EVERY", "60"}});
    const std::string b_log = b.out + b.err;
    EXPECT_NE(b.out.find("[texpack] 1 textures from " + pack.string() + "\n"), std::string::npos)
        << b_log;
    // The number of replaced draws may be anything but zero, as it depends on how many frames had
    // passed before the replacement was ready. The image count is fixed at one.
    EXPECT_TRUE(std::regex_search(b.out, std::regex("\\[texpack\\] frame 60: [1-9][0-9]* draws "
                                                    "replaced in 60 frames, 1 images on the GPU "
                                                    "\\(0 MB\\)\n")))
        << b_log;
    EXPECT_EQ(triangle_centre(second / "dump_120.bmp"), 0xFF0000u) << b_log;
}

}  // namespace
}  // namespace varnel::gpu
