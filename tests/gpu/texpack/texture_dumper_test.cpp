// The texture dumper on real folders: one file per texture, never a rewrite, the queue bound,
// the hashed area, writes at destruction, and the folder read back as a pack.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>

#include "gpu/texpack/png_codec.h"
#include "gpu/texpack/texture_dumper.h"
#include "platform/file_ops.h"
#include "runtime/memory/memory.h"
#include "tests/gpu/texpack/texpack_support.h"

namespace {

namespace fs = std::filesystem;
using texpack_test::eventually;
using texpack_test::TempFolder;
using varnel::gpu::TextureDescription;
using varnel::gpu::TextureDumper;
using varnel::gpu::TexturePack;
using varnel::gpu::TexturePackOptions;

// TextureDumper runs over guest memory filled with seeded bytes, and the tests check what lands on
// disk. Dumpers live in inner blocks because the destructor finishes the queued writes, so final
// counts and reads come after the block closes. Two tests replace the write_file entry of the
// shared file-operation table, one to hold the writer and one to fail half-way, and the fixture
// puts the table back. The last test opens the dump folder as a pack and compares its texels with
// guest memory.
constexpr std::string_view kHeader =
    "[options]\nversion = 1\nhash = xxh64\nignoreAddress = true\n\n[hashes]\n";

// Binary mode keeps line ends as they are on disk, which the byte-for-byte checks rely on. A file
// that cannot be opened reads as an empty string.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Counts everything in the folder that is not an .ini, so a partial or temporary file left behind
// raises the count just as a finished image does. Subfolders are not entered.
std::size_t png_count(const fs::path& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() != ".ini") ++count;
    }
    return count;
}

class TextureDumperTest : public testing::Test {
protected:
    TextureDumperTest() : memory(0x2000000) {
        std::mt19937 random(7);
        // 2 MiB from 0x08100000 covers 2048 of the small textures, or the 1 MiB that the 512x512
        // one needs. The fixed seed repeats the same bytes in each test.
        std::vector<std::uint8_t> bytes(0x200000);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
        memory.copy_in(0x08100000, bytes);
        options.ignore_address = true;
    }
    ~TextureDumperTest() override {
        // The table outlives the test, while a replaced write_file may hold references to the
        // test's locals, so it must not stay installed.
        varnel::platform::file_ops() = varnel::platform::system_file_ops();
    }

    // A 16x16 32-bit texture whose texels are the guest bytes at its address.
    static TextureDescription small(std::uint32_t index) {
        TextureDescription t;
        // 16 * 16 * 4 = 1024 bytes, so neighbouring indices touch without overlapping: small(3)
        // starts at 0x08100C00.
        t.address = 0x08100000 + index * 1024;
        t.buffer_width = 16;
        t.width = 16;
        t.height = 16;
        t.format = 3;
        return t;
    }
    // Points straight into guest memory, which can stand in for decoded pixels because format 3
    // has four bytes a texel and the rows here have no padding.
    const std::uint8_t* texels_of(const TextureDescription& t) {
        return static_cast<const std::uint8_t*>(
            memory.raw_pointer(t.address, std::uint64_t(t.width) * t.height * 4));
    }
    void dump(TextureDumper& dumper, const TextureDescription& t) {
        dumper.dump(memory, t, 0, options, texels_of(t));
    }

    quorvex::GuestMemory memory;
    TexturePackOptions options;
    TempFolder folder;
};

TEST_F(TextureDumperTest, ATextureIsWrittenOnceAndNeverRewritten) {
    // Neither level exists yet, so the dumper has to create both.
    const fs::path dump_folder = folder / "dumps/new";
    {
        TextureDumper dumper(dump_folder);
        for (int i = 0; i < 1000; ++i) dump(dumper, small(0));
    }
    EXPECT_EQ(read_file(dump_folder / "textures.ini"), kHeader);
    ASSERT_EQ(png_count(dump_folder), 1u);
    // The folder holds the ini and one image, and directory order is unspecified: if the first
    // entry is not the image, the second is.
    const fs::path file = fs::directory_iterator(dump_folder)->path().extension() == ".png"
                              ? fs::directory_iterator(dump_folder)->path()
                              : std::next(fs::directory_iterator(dump_folder))->path();
    // A later run finds the file and leaves it, whatever it holds.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "from an earlier run";
    {
        TextureDumper dumper(dump_folder);
        dump(dumper, small(0));
    }
    EXPECT_EQ(read_file(file), "from an earlier run");
}

TEST_F(TextureDumperTest, AnExistingIniIsKeptByteForByte) {
    // Mixed on purpose: CRLF ends, another hash than kHeader and no final line break, so rewriting
    // or tidying the file would show.
    const std::string ini = "[options]\r\nhash = xxh32\r\n[hashes]\r\n1 = mine.png";
    folder.write("textures.ini", ini);
    { TextureDumper dumper(folder.path()); }
    EXPECT_EQ(read_file(folder / "textures.ini"), ini);
}

// Of 401 textures, the writer holds one and 257 wait in the queue, which makes 258 files; the
// other 143 are dropped.
TEST_F(TextureDumperTest, WithTheWriterHeldTheQueueStopsAt257AndDropsTheRestForTheRun) {
    std::mutex mutex;
    std::condition_variable changed;
    bool writing = false;
    bool release = false;
    varnel::platform::file_ops().write_file = [&](const fs::path& path, auto bytes) {
        // Only image writes are held, so textures.ini still goes through. Once release is set,
        // later images pass without waiting.
        if (path.filename().string().find(".png") != std::string::npos) {
            std::unique_lock lock(mutex);
            writing = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        }
        return varnel::platform::system_file_ops().write_file(path, bytes);
    };
    {
        TextureDumper dumper(folder.path());
        dump(dumper, small(0));
        {
            // The writer must have taken the first image before more are queued; otherwise that
            // image would use up one of the 257 places and the total would change.
            std::unique_lock lock(mutex);
            ASSERT_TRUE(
                changed.wait_until(lock, texpack_test::decode_deadline(), [&] { return writing; }));
        }
        for (std::uint32_t i = 1; i <= 400; ++i) dump(dumper, small(i));
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        changed.notify_all();
        // Once drained, the dropped textures stay dropped.
        ASSERT_TRUE(eventually([&] { return png_count(folder.path()) == 258; }));
        // The queue has room again, so a count that stays at 258 shows that drops are remembered.
        for (std::uint32_t i = 1; i <= 400; ++i) dump(dumper, small(i));
    }
    EXPECT_EQ(png_count(folder.path()), 258u);
}

TEST_F(TextureDumperTest, TheHashedAreaIsCutFromTheTopLeft) {
    TextureDescription t;
    t.address = 0x08100000;
    t.buffer_width = 512;
    t.width = 512;
    t.height = 512;
    t.format = 3;
    // The key packs the address above two 16-bit sizes: 0x0810000002000200 here. Its value is the
    // area to keep, 480 by 272.
    options.hash_ranges[(std::uint64_t{t.address} << 32) | (512u << 16) | 512u] = {480, 272};
    const std::uint8_t* texels = texels_of(t);
    ASSERT_NE(texels, nullptr);
    {
        TextureDumper dumper(folder.path());
        dumper.dump(memory, t, 0, options, texels);
    }
    ASSERT_EQ(png_count(folder.path()), 1u);
    fs::path file;
    for (const auto& e : fs::directory_iterator(folder.path()))
        if (e.path().extension() == ".png") file = e.path();
    const std::string bytes = read_file(file);
    varnel::gpu::DecodedImage image;
    std::string reason;
    ASSERT_TRUE(varnel::gpu::decode_png(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, image, reason));
    ASSERT_EQ(image.width, 480u);
    ASSERT_EQ(image.height, 272u);
    for (std::uint32_t y = 0; y < 272; ++y) {
        // The rows have different strides: 480 * 4 = 1920 bytes in the image and 512 * 4 = 2048 in
        // the source. Row 1 therefore compares image bytes from 1920 with source bytes from 2048.
        ASSERT_TRUE(std::equal(image.rgba.begin() + y * 480 * 4,
                               image.rgba.begin() + (y + 1) * 480 * 4, texels + y * 512 * 4))
            << "row " << y;
    }
}

TEST_F(TextureDumperTest, TheDestructorWritesEveryPendingJob) {
    {
        TextureDumper dumper(folder.path());
        // 100 stays below the queue bound, so nothing is dropped however slow the writer is.
        for (std::uint32_t i = 0; i < 100; ++i) dump(dumper, small(i));
    }
    EXPECT_EQ(png_count(folder.path()), 100u);
}

TEST_F(TextureDumperTest, AFailedWriteLeavesNothingThatBlocksALaterRun) {
    varnel::platform::file_ops().write_file = [](const fs::path& path, auto bytes) {
        if (path.filename().string().find(".png") == std::string::npos)
            return varnel::platform::system_file_ops().write_file(path, bytes);
        // Half of the image really reaches the disk before the error is returned, so a count of
        // zero means the dumper removed the remains.
        varnel::platform::system_file_ops().write_file(path, bytes.first(bytes.size() / 2));
        return std::make_error_code(std::errc::no_space_on_device);
    };
    {
        TextureDumper dumper(folder.path());
        dump(dumper, small(0));
    }
    EXPECT_EQ(png_count(folder.path()), 0u);
    // The second run needs working writes, and must produce the image that the first run failed to
    // write.
    varnel::platform::file_ops() = varnel::platform::system_file_ops();
    {
        TextureDumper dumper(folder.path());
        dump(dumper, small(0));
    }
    EXPECT_EQ(png_count(folder.path()), 1u);
}

TEST_F(TextureDumperTest, TheDumpFolderOpensAsAPackFindingEveryImage) {
    {
        TextureDumper dumper(folder.path());
        for (std::uint32_t i = 0; i < 20; ++i) dump(dumper, small(i));
    }
    std::string error;
    auto pack = TexturePack::open(folder.path(), "QDKX58273", error);
    ASSERT_NE(pack, nullptr) << error;
    EXPECT_TRUE(pack->options().xxh64);
    EXPECT_TRUE(pack->options().ignore_address);
    // The dumper's ini has an empty [hashes] section, so the 20 entries come from the image files
    // in the folder.
    EXPECT_EQ(pack->entry_count(), 20u);
    for (std::uint32_t i = 0; i < 20; ++i) {
        const auto replacement = pack->find(memory, small(i), 0);
        ASSERT_NE(replacement, nullptr) << i;
        EXPECT_TRUE(fs::exists(replacement->file));
        pack->request(*replacement, false);
        ASSERT_TRUE(pack->wait_decoded(*replacement, texpack_test::decode_deadline()));
        ASSERT_EQ(replacement->state, varnel::gpu::DecodeState::decoded);
        EXPECT_TRUE(std::equal(replacement->texels.begin(), replacement->texels.end(),
                               texels_of(small(i))));
    }
}

}  // namespace
