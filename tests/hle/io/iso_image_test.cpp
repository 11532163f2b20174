/*
 * Checks how a disc image is opened, indexed, searched, listed and read, on two kinds of input.
 * Images made by xorriso show agreement with an independent writer, while images assembled byte by
 * byte carry damage, odd names and cycles that a normal tool would not write. Either kind is
 * written into a temporary directory owned by the fixture, opened by path, and removed with that
 * directory after the test. A hand-built image needs its descriptor at sector 16 and a folder at
 * the root sector the descriptor names before entries can be found in it.
 */
#include "hle/io/iso_image.h"

#include "runtime/base/error.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

namespace fs = std::filesystem;

namespace {

// The process id keeps test processes running side by side apart, and the clock value keeps
// successive tests of one process apart.
fs::path make_temp_dir() {
    fs::path dir = fs::temp_directory_path() /
                   ("iso_image_test_" + std::to_string(getpid()) + "_" +
                    std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir);
    return dir;
}

// What this process has read through system calls so far, as the kernel counts it.
std::optional<std::uint64_t> bytes_read() {
    std::ifstream in("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    // Lines have the form "rchar: 1234", so the key read by >> includes the colon. The count
    // covers reads answered from the page cache too, which makes it independent of what the system
    // has cached. A file that cannot be opened ends the loop at once and gives nullopt.
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return std::nullopt;
}

void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // anyone opens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
}

// A hand-built image: sector 16 holds the descriptor, directories are placed at chosen sectors.
class ImageBuilder {
public:
    explicit ImageBuilder(uint32_t sectors = 24) : bytes_(sectors * 2048, '\0') {}

    // The root's directory record starts at byte 156 of the descriptor, so its sector and size lie
    // at 156 + 2 and 156 + 10, the same places record() uses. Five bytes of id are copied, without
    // its terminator.
    void descriptor(uint32_t root_lba, uint32_t root_size, const char* id = "CD001") {
        uint8_t* s = at(16 * 2048);
        s[0] = 1;
        std::memcpy(s + 1, id, 5);
        put32(s + 158, root_lba);
        put32(s + 166, root_size);
    }

    // One record; returns its length.
    uint32_t record(uint32_t offset, const std::string& name, uint32_t lba, uint32_t size,
                    bool dir) {
        // The fixed part takes 33 bytes and the total is rounded up to even: "BAD" gives 36,
        // "GOOD" gives 37 and so 38. The length has to fit one byte, which limits a name to 221
        // characters.
        uint32_t length = 33 + static_cast<uint32_t>(name.size());
        length += length & 1;
        uint8_t* r = at(offset);
        r[0] = static_cast<uint8_t>(length);
        put32(r + 2, lba);
        put32(r + 10, size);
        r[25] = dir ? 2 : 0;
        r[32] = static_cast<uint8_t>(name.size());
        std::memcpy(r + 33, name.data(), name.size());
        return length;
    }

    struct Item {
        std::string name;
        uint32_t lba;
        uint32_t size;
        bool dir;
    };
    // A folder extent at sector lba with "." and ".." first.
    void folder(uint32_t lba, uint32_t parent, const std::vector<Item>& items) {
        // Records follow each other without a skip at a sector boundary, so the items should fit
        // into one sector. The zero bytes left after the last record mark the end. The "." and
        // ".." records state 2048 bytes whatever size the folder's own entry claims.
        uint32_t offset = lba * 2048;
        offset += record(offset, std::string(1, '\0'), lba, 2048, true);
        offset += record(offset, std::string(1, '\1'), parent, 2048, true);
        for (const auto& item : items)
            offset += record(offset, item.name, item.lba, item.size, item.dir);
    }

    // Grows the image so that a whole sector from offset on can be written. Growing may move the
    // storage, so a pointer from an earlier call must not be used after a later one.
    uint8_t* at(uint64_t offset) {
        if (bytes_.size() < offset + 2048) bytes_.resize(offset + 2048, '\0');
        return reinterpret_cast<uint8_t*>(bytes_.data()) + offset;
    }
    std::string& bytes() { return bytes_; }

private:
    static void put32(uint8_t* p, uint32_t v) {
        // Lowest byte first: 18 is stored as 12 00 00 00 in hexadecimal.
        for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
    std::string bytes_;
};

class IsoImageTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = make_temp_dir(); }
    void TearDown() override { fs::remove_all(dir_); }

    std::string save(const std::string& bytes, const char* name = "image.iso") {
        write_file(dir_ / name, bytes);
        return (dir_ / name).string();
    }

    // Both the exception type and the exact text count. An image that opens is reported as a
    // failure, and an exception of another type leaves this function and fails the test as well.
    void expect_not_iso(const std::string& bytes) {
        const std::string path = save(bytes);
        try {
            varnel::IsoImage image(path);
            ADD_FAILURE() << "opened a bad image of " << bytes.size() << " bytes";
        } catch (const quorvex::Error& e) {
            EXPECT_EQ(std::string(e.what()), "Not an ISO9660 image: " + path);
        }
    }

    fs::path dir_;
};

// A real image in the console's layout, made by xorriso.
class XorrisoImageTest : public IsoImageTest {
protected:
    void SetUp() override {
        // The base has to run first, because it makes dir_, under which the source tree and the
        // image are placed.
        IsoImageTest::SetUp();
        write_file(dir_ / "src/PSP_GAME/PARAM.SFO", std::string(300, 'P'));
        write_file(dir_ / "src/PSP_GAME/SYSDIR/EBOOT.BIN", std::string(5000, 'E'));
        write_file(dir_ / "src/PSP_GAME/USRDIR/DATA/FILE.BIN", std::string(10, 'D'));
        write_file(dir_ / "src/UMD_DATA.BIN", "ABCD-12345|0001|G");
        iso_ = (dir_ / "disc.iso").string();
        const std::string command = "xorriso -as mkisofs -quiet -o '" + iso_ + "' '" +
                                    (dir_ / "src").string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // Asks xorriso itself for the file's sector, so the expected value does not come from the
    // class under test. If the report has no such line, the test is marked failed and 0 is
    // returned.
    uint32_t report_lba(const std::string& path) {
        const std::string command =
            "xorriso -indev '" + iso_ + "' -find '" + path + "' -exec report_lba 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
        pclose(pipe);
        std::smatch m;
        // "File data lba:  0 ,  <lba> , <blocks> , <bytes> , '<path>'"
        EXPECT_TRUE(std::regex_search(out, m, std::regex(R"(lba:\s*\d+\s*,\s*(\d+))"))) << out;
        return m.empty() ? 0 : static_cast<uint32_t>(std::stoul(m[1]));
    }

    std::string iso_;
};

TEST_F(XorrisoImageTest, FindsEntriesBySpellingsOfTheSamePath) {
    varnel::IsoImage image(iso_);
    auto sfo = image.find("PSP_GAME/PARAM.SFO");
    ASSERT_TRUE(sfo);
    EXPECT_EQ(sfo->size, 300u);
    EXPECT_FALSE(sfo->is_directory);
    EXPECT_EQ(sfo->name, "PARAM.SFO");
    EXPECT_EQ(sfo->lba, report_lba("/PSP_GAME/PARAM.SFO"));
    // Letter case, a leading or trailing separator, doubled separators and backslashes make no
    // difference to a lookup.
    for (const char* spelling : {"psp_game/param.sfo", "/PSP_GAME/PARAM.SFO", "PSP_GAME//PARAM.SFO",
                                 "\\psp_game\\param.sfo\\", "PSP_GAME/PARAM.SFO/"}) {
        auto found = image.find(spelling);
        ASSERT_TRUE(found) << spelling;
        EXPECT_EQ(found->lba, sfo->lba) << spelling;
    }
    // Dot segments are looked up as plain names, not resolved, and a version suffix is not
    // accepted in a path.
    for (const char* missing : {"PSP_GAME/./PARAM.SFO", "PSP_GAME/SYSDIR/../PARAM.SFO",
                                "PSP_GAME/PARAM.SFO;1", "PSP_GAME/NOPE"}) {
        EXPECT_FALSE(image.find(missing)) << missing;
    }
    for (const char* root : {"", "/"}) {
        auto entry = image.find(root);
        ASSERT_TRUE(entry);
        EXPECT_TRUE(entry->is_directory);
        EXPECT_TRUE(entry->name.empty());
    }

    std::vector<uint8_t> data(sfo->size);
    // read() takes a byte offset. The sector is widened before the multiplication, since from
    // sector 2097152 on the product no longer fits 32 bits.
    EXPECT_EQ(image.read(uint64_t(sfo->lba) * 2048, data), sfo->size);
    EXPECT_EQ(data, std::vector<uint8_t>(300, 'P'));
}

TEST_F(XorrisoImageTest, ListsDirectChildrenOnly) {
    varnel::IsoImage image(iso_);
    EXPECT_EQ(image.list(""), (std::vector<std::string>{"PSP_GAME", "UMD_DATA.BIN"}));
    EXPECT_EQ(image.list("psp_game"), (std::vector<std::string>{"PARAM.SFO", "SYSDIR", "USRDIR"}));
    EXPECT_EQ(image.list("PSP_GAME/USRDIR"), (std::vector<std::string>{"DATA"}));
    // A missing path and a path that names a file both give an empty list, not an error.
    EXPECT_TRUE(image.list("NOPE").empty());
    EXPECT_TRUE(image.list("PSP_GAME/PARAM.SFO").empty());
}

TEST_F(XorrisoImageTest, ReadsAreCutAtTheEnd) {
    varnel::IsoImage image(iso_);
    EXPECT_EQ(image.size_bytes(), fs::file_size(iso_));
    std::vector<uint8_t> buffer(100);
    EXPECT_EQ(image.read(image.size_bytes(), buffer), 0u);
    EXPECT_EQ(image.read(image.size_bytes() - 10, buffer), 10u);
    EXPECT_EQ(image.read(16 * 2048, buffer), 100u);
    // The identifier starts at byte 1 of sector 16, after the type byte.
    EXPECT_EQ(std::string(buffer.begin() + 1, buffer.begin() + 6), "CD001");
}

TEST_F(IsoImageTest, RejectsWhatIsNoImage) {
    // 32768 bytes are exactly the 16 sectors before the descriptor; 34815 is one byte short of the
    // 17 sectors that would include it.
    expect_not_iso(std::string(32768, '\0'));
    expect_not_iso(std::string(34815, '\0'));
    ImageBuilder wrong_id;
    wrong_id.descriptor(18, 2048, "CD002");
    expect_not_iso(wrong_id.bytes());

    const std::string missing = (dir_ / "missing.iso").string();
    try {
        varnel::IsoImage image(missing);
        ADD_FAILURE();
    } catch (const quorvex::Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open disc image: " + missing);
    }
}

TEST_F(IsoImageTest, TruncatedRealImageIsRejected) {
    ImageBuilder image;
    image.descriptor(18, 2048);
    // The cut at 34000 lies inside the descriptor sector, which runs from 32768 to 34816. The
    // identifier is still there, so the refusal comes from the missing rest.
    image.bytes().resize(34000);
    expect_not_iso(image.bytes());
}

TEST_F(IsoImageTest, DescriptorTypeIsIgnored) {
    ImageBuilder image;
    image.descriptor(18, 2048);
    image.at(16 * 2048)[0] = 0xFF;
    image.folder(18, 18, {{"A.BIN", 20, 5, false}});
    varnel::IsoImage opened(save(image.bytes()));
    EXPECT_TRUE(opened.find("a.bin"));
}

TEST_F(IsoImageTest, NamesLoseVersionButKeepTrailingDot) {
    ImageBuilder image;
    image.descriptor(18, 2048);
    // Once the version is gone and case is ignored, the last two records name the same entry, and
    // their sizes 3 and 4 tell which one was kept.
    image.folder(18, 18,
                 {{"FILE.TXT;1", 20, 1, false},
                  {"NOEXT.", 20, 2, false},
                  {"Twice;1", 20, 3, false},
                  {"TWICE;2", 21, 4, false}});
    varnel::IsoImage opened(save(image.bytes()));
    EXPECT_TRUE(opened.find("FILE.TXT"));
    EXPECT_FALSE(opened.find("FILE.TXT;1"));
    EXPECT_TRUE(opened.find("noext."));
    EXPECT_FALSE(opened.find("NOEXT"));
    auto twice = opened.find("twice");
    ASSERT_TRUE(twice);
    EXPECT_EQ(twice->size, 4u);  // the later record wins
    EXPECT_EQ(twice->name, "TWICE");
    EXPECT_EQ(opened.list(""), (std::vector<std::string>{"FILE.TXT", "NOEXT.", "TWICE"}));
}

TEST_F(IsoImageTest, DepthSeventeenIsIndexedButNotItsContents) {
    // Folder at depth d (root's child is depth 1) lives at sector 20 + d.
    ImageBuilder image(60);
    image.descriptor(20, 2048);
    std::string path;
    // Sector 20 + depth holds one record, naming D(depth + 1) at the next sector. At depth 17 that
    // is sector 37 naming D18, a valid record, so its absence below comes from the depth limit and
    // not from a broken image.
    for (uint32_t depth = 0; depth <= 17; ++depth) {
        image.folder(20 + depth, depth == 0 ? 20 : 19 + depth,
                     {{"D" + std::to_string(depth + 1), 21 + depth, 2048, true}});
    }
    varnel::IsoImage opened(save(image.bytes()));
    for (int depth = 1; depth <= 17; ++depth) {
        path += (path.empty() ? "" : "/") + ("D" + std::to_string(depth));
        EXPECT_TRUE(opened.find(path)) << depth;
    }
    EXPECT_FALSE(opened.find(path + "/D18"));
}

TEST_F(IsoImageTest, DamagedRecordEmptiesOnlyThatFolder) {
    ImageBuilder image;
    image.descriptor(18, 2048);
    image.folder(18, 18, {{"BAD", 19, 2048, true}, {"GOOD", 20, 2048, true}});
    image.folder(19, 18, {});
    // A record needs at least 33 bytes before its name, so the walk of this folder has to stop at
    // its first record. GOOD comes after BAD in the root and shows that the rest of the walk goes
    // on.
    image.at(19 * 2048)[0] = 20;  // "." claims a length below a record header
    image.folder(20, 18, {{"KEPT.BIN", 21, 1, false}});
    varnel::IsoImage opened(save(image.bytes()));
    EXPECT_TRUE(opened.find("BAD"));
    EXPECT_TRUE(opened.list("BAD").empty());
    EXPECT_EQ(opened.list("GOOD"), (std::vector<std::string>{"KEPT.BIN"}));
}

TEST_F(IsoImageTest, ForgedLengthsAndCyclesStayBounded) {
    // The root claims 4 GiB: nothing is indexed below it, and no such buffer is made.
    {
        ImageBuilder image;
        image.descriptor(18, 0xFFFFFFFFu);
        image.folder(18, 18, {{"A", 20, 1, false}});
        varnel::IsoImage opened(save(image.bytes(), "huge.iso"));
        ASSERT_TRUE(opened.find(""));
        EXPECT_EQ(opened.find("")->size, 0xFFFFFFFFu);
        EXPECT_TRUE(opened.list("").empty());
    }
    // Two folders of 40 records each pointing at each other: without memory of the walked
    // extents this is 40^16 walks.
    {
        ImageBuilder image;
        // Each folder claims two sectors, 18 to 19 and 20 to 21, and its 42 records fit into the
        // first one.
        image.descriptor(18, 4096);
        std::vector<ImageBuilder::Item> to_b, to_a;
        for (int i = 0; i < 40; ++i) {
            to_b.push_back({"B" + std::to_string(i), 20, 4096, true});
            to_a.push_back({"A" + std::to_string(i), 18, 4096, true});
        }
        image.folder(18, 18, to_b);
        image.folder(20, 18, to_a);
        const std::string path = save(image.bytes(), "cycle.iso");
        // Taken after the image is saved and just before it is opened, so the difference covers
        // the opening and little else.
        const std::optional<std::uint64_t> before = bytes_read();
        ASSERT_TRUE(before) << "/proc/self/io cannot be read";
        varnel::IsoImage opened(path);
        // Each extent is read once, less than the whole image together; walking folder B again
        // for each of the 40 records naming it would read the image many times over.
        EXPECT_LE(*bytes_read() - *before, image.bytes().size());
        EXPECT_TRUE(opened.find("B0"));
        // The contents of folder B are indexed under the first record that names it, B0.
        EXPECT_TRUE(opened.find("B0/A39"));
    }
}

}  // namespace
