/*
 * Builds game disc trees in the PSP layout, packs them into ISO images with xorriso, and prepares
 * a set of files that a disc check must refuse, each paired with the exact text expected.
 * lay_out_disc writes the parameter file from make_param_sfo and, if given, the executable;
 * make_iso then packs the tree. make_bad_images follows that path for each faulty disc, writes
 * some files directly, and derives the damaged ones from a good image by cutting or editing a
 * copy. All its files get fixed names under one root folder.
 */
#include "disc_images.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>

#include "child_process.h"
#include "hle/io/iso_image.h"

namespace varnel::testing_support {
namespace {

// Stores the value lowest byte first, so 0x101 becomes 01 01 00 00. It overwrites in place and
// never grows the vector, so at + 4 must not pass the end.
void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

// Lays out a 20-byte header, 16 bytes of index per entry, the key table and the value table, in
// that order. A single DISC_ID entry with the value QDKX58273 has its keys at 20 + 16 = 36, its
// values at 36 + 8 = 44 and a total size of 54 bytes.
std::vector<std::uint8_t> make_param_sfo(const std::vector<SfoEntry>& entries) {
    std::vector<std::uint8_t> keys;
    std::vector<std::uint8_t> data;
    // Header and index are sized at once, zero-filled, because the put calls below write only into
    // existing bytes.
    std::vector<std::uint8_t> sfo(20 + 16 * entries.size());
    // In the file these are the bytes 00 'P' 'S' 'F', the signature of the format.
    put32(sfo, 0, 0x46535000);
    put32(sfo, 4, 0x101);
    put32(sfo, 16, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t entry = 20 + 16 * i;
        // Offsets count from the start of each table and are taken before the entry's own text is
        // appended. The key offset has 16 bits, so the key table must stay below 64 KiB.
        put16(sfo, entry, static_cast<std::uint16_t>(keys.size()));
        put16(sfo, entry + 2, entries[i].format);
        // The used length and the reserved length are equal because values are not padded. Both
        // count the closing zero: "UG" gives 3.
        put32(sfo, entry + 4, static_cast<std::uint32_t>(entries[i].value.size() + 1));
        put32(sfo, entry + 8, static_cast<std::uint32_t>(entries[i].value.size() + 1));
        put32(sfo, entry + 12, static_cast<std::uint32_t>(data.size()));
        keys.insert(keys.end(), entries[i].key.begin(), entries[i].key.end());
        keys.push_back(0);
        data.insert(data.end(), entries[i].value.begin(), entries[i].value.end());
        data.push_back(0);
    }
    // The table positions must be written before the tables are appended, while sfo.size() is
    // still the length of header and index alone.
    put32(sfo, 8, static_cast<std::uint32_t>(sfo.size()));
    put32(sfo, 12, static_cast<std::uint32_t>(sfo.size() + keys.size()));
    sfo.insert(sfo.end(), keys.begin(), keys.end());
    sfo.insert(sfo.end(), data.begin(), data.end());
    return sfo;
}

ScratchFolder::ScratchFolder() {
    // mkdtemp replaces the X's in the buffer it is given, so the pattern has to be a writable
    // string and not a literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "skrq-setup-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
}

ScratchFolder::~ScratchFolder() {
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Creates the parent folders, so callers can name a deep path in an empty tree, and replaces an
// existing file. The stream is a temporary that closes at the end of its statement, so the bytes
// can be read back as soon as this returns.
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void lay_out_disc(const std::filesystem::path& tree, const std::string& disc_id,
                  const std::string& title, const std::vector<std::uint8_t>& boot) {
    std::vector<SfoEntry> entries{{"CATEGORY", "UG"}, {"DISC_ID", disc_id}};
    // Without a title the entry is left out altogether, not stored as an empty text.
    if (!title.empty()) entries.push_back({"TITLE", title});
    write_file(tree / "PSP_GAME/PARAM.SFO", make_param_sfo(entries));
    if (!boot.empty()) write_file(tree / "PSP_GAME/SYSDIR/BOOT.BIN", boot);
    // Needed when boot is empty: the folder then exists on the disc although the executable does
    // not.
    std::filesystem::create_directories(tree / "PSP_GAME/SYSDIR");
}

void make_iso(const std::filesystem::path& tree, const std::filesystem::path& image) {
    const ChildResult r = run_child(
        "/usr/bin/xorriso", {"-as", "mkisofs", "-quiet", "-o", image.string(), tree.string()});
    // A fatal assertion leaves only this function. The caller runs on without an image unless it
    // checks for the failure itself.
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

std::vector<BadImage> make_bad_images(const std::filesystem::path& root,
                                      const std::vector<std::uint8_t>& executable,
                                      const std::filesystem::path& good) {
    namespace fs = std::filesystem;
    auto boot_bin = [&] { return executable; };
    // Each image gets its own source folder beside it, such as ps3.iso.tree for ps3.iso, so no
    // case sees files of another.
    auto image_of = [&](const std::string& name, auto&& fill) {
        const fs::path tree = root / (name + ".tree");
        fs::create_directories(tree);
        fill(tree);
        make_iso(tree, root / name);
        return root / name;
    };

    fs::create_directories(root / "folder.iso");
    write_file(root / "short.iso", {'C', 'D', '0'});
    std::vector<std::uint8_t> ciso = {'C', 'I', 'S', 'O', 0, 0, 0, 0};
    write_file(root / "packed.cso", ciso);
    std::vector<std::uint8_t> noise(64 * 1024);
    // The fixed seed gives the same bytes on every run. 64 KiB is 32 blocks of 2048 bytes, so the
    // noise also covers block 16, where an ISO image has its first volume descriptor.
    std::mt19937 random(42);
    for (std::uint8_t& byte : noise) byte = static_cast<std::uint8_t>(random());
    write_file(root / "noise.iso", noise);
    image_of("ps3.iso", [](const fs::path& t) {
        write_file(t / "PS3_GAME/PARAM.SFO", make_param_sfo({{"TITLE_ID", "BLUS00000"}}));
    });
    image_of("empty.iso", [](const fs::path& t) { write_file(t / "README.TXT", {'x'}); });
    image_of("sfofolder.iso",
             [](const fs::path& t) { fs::create_directories(t / "PSP_GAME/PARAM.SFO"); });
    // The id itself is the right one; only the entry's format differs from the text format that
    // SfoEntry uses by default.
    image_of("binary-id.iso", [](const fs::path& t) {
        write_file(t / "PSP_GAME/PARAM.SFO", make_param_sfo({{"DISC_ID", "QDKX58273", 0x0004}}));
    });
    image_of("other.iso",
             [&](const fs::path& t) { lay_out_disc(t, "ULUS10001", "Another Game", boot_bin()); });
    image_of("untitled.iso",
             [&](const fs::path& t) { lay_out_disc(t, "ULUS10001", "", boot_bin()); });
    // The encrypted EBOOT.BIN of a real disc is there, the boot file the check reads is not.
    image_of("noboot.iso", [](const fs::path& t) {
        lay_out_disc(t, "QDKX58273", "W", {});
        write_file(t / "PSP_GAME/SYSDIR/EBOOT.BIN", {'~', 'P', 'S', 'P'});
    });
    std::vector<std::uint8_t> changed = boot_bin();
    // Flipping one bit in the middle leaves the size unchanged, so only the content can give the
    // change away.
    changed[changed.size() / 2] ^= 0x01;
    image_of("patched.iso", [&](const fs::path& t) { lay_out_disc(t, "QDKX58273", "W", changed); });
    // Parameter files and executables beyond any real size are not read at all.
    image_of("bigsfo.iso", [](const fs::path& t) {
        std::vector<std::uint8_t> sfo = make_param_sfo({{"DISC_ID", "QDKX58273"}});
        // The added zeros follow a well-formed file with the right disc id, so the size is all
        // that is wrong with it.
        sfo.resize(0x10001);  // above the largest parameter file the check reads
        write_file(t / "PSP_GAME/PARAM.SFO", sfo);
    });
    image_of("bigboot.iso", [&](const fs::path& t) {
        std::vector<std::uint8_t> big = boot_bin();
        // One byte more than 32 MiB, or 33554433 bytes.
        big.resize((32u << 20) + 1);
        lay_out_disc(t, "QDKX58273", "W", big);
    });
    // An image cut off inside BOOT.BIN's data.
    fs::copy_file(good, root / "cut.iso");
    {
        IsoImage iso(good.string());
        const auto boot = iso.find("PSP_GAME/SYSDIR/BOOT.BIN");
        EXPECT_TRUE(boot);
        // The expectation above does not stop the function, and a fatal assertion cannot be used
        // in one that returns a value, hence the explicit return before boot is dereferenced.
        if (!boot) return {};
        // Keeps everything before the executable and its first 100 bytes. With the file at block
        // 30, the cut would fall at 30 * 2048 + 100 = 61540.
        fs::resize_file(root / "cut.iso", std::uint64_t{boot->lba} * 2048 + 100);
        // Cut after every file the check reads, and one whose volume claims 0xFFFFFFF0 blocks:
        // only the volume descriptor tells them from a whole image.
        EXPECT_LT(std::uint64_t{boot->lba} * 2048 + boot->size, iso.volume_size_bytes());
        fs::copy_file(good, root / "tail-cut.iso");
        // Measured from the size the volume states, not from the file's length, so the last block
        // the volume claims is certain to be missing.
        fs::resize_file(root / "tail-cut.iso", iso.volume_size_bytes() - 2048);
    }
    std::vector<std::uint8_t> huge = read_file(good);
    // The count is at offset 80 of block 16, lowest byte first in 80 to 83 and highest byte first
    // in 84 to 87. Writing from both ends gives F0 FF FF FF and then FF FF FF F0, the same number
    // twice. In bytes it is far beyond 32 bits.
    for (int i = 0; i < 4; ++i) {
        huge[16 * 2048 + 80 + i] = i == 0 ? 0xF0 : 0xFF;  // both-endian block count
        huge[16 * 2048 + 87 - i] = i == 0 ? 0xF0 : 0xFF;
    }
    write_file(root / "huge-volume.iso", huge);

    const std::string wrong_version =
        " is Wardens of Kaldor (QDKX58273), but its executable is not the version Emberlight "
        "supports. The image may be patched, modified or damaged; make it again from an "
        "unmodified disc.";
    // A folder or a missing file is named by its full path, the images below by their file name
    // alone. missing.iso is deliberately never created.
    std::vector<BadImage> cases = {
        {root / "folder.iso",
         "\"" + (root / "folder.iso").string() + "\" is not a file Emberlight can open."},
        {root / "missing.iso",
         "\"" + (root / "missing.iso").string() + "\" is not a file Emberlight can open."},
        {root / "short.iso", "\"short.iso\" is empty or cannot be read."},
        {root / "packed.cso",
         "\"packed.cso\" is a compressed image. Emberlight needs an uncompressed .iso image of "
         "the disc; decompress it first."},
        {root / "noise.iso",
         "\"noise.iso\" is not a disc image Emberlight can read. Choose an uncompressed .iso "
         "image of the game's PSP disc."},
        {root / "ps3.iso",
         "\"ps3.iso\" is a PlayStation 3 disc image. Emberlight needs the PSP disc image of "
         "Wardens of Kaldor: an .iso whose top level holds a PSP_GAME folder."},
        {root / "empty.iso",
         "\"empty.iso\" is not a PSP game disc image: it has no PSP_GAME/PARAM.SFO."},
        {root / "sfofolder.iso",
         "\"sfofolder.iso\" is not a PSP game disc image: it has no PSP_GAME/PARAM.SFO."},
        {root / "binary-id.iso",
         "\"binary-id.iso\" has no disc id in PSP_GAME/PARAM.SFO, so it is not an image "
         "Emberlight supports."},
        {root / "other.iso",
         "\"other.iso\" is Another Game (ULUS10001). Emberlight supports only Wardens of Kaldor, "
         "disc id QDKX58273. Other releases and regions are not supported."},
        {root / "untitled.iso",
         "\"untitled.iso\" is disc ULUS10001. Emberlight supports only Wardens of Kaldor, disc id "
         "QDKX58273. Other releases and regions are not supported."},
        {root / "noboot.iso",
         "\"noboot.iso\" has the right disc id but no PSP_GAME/SYSDIR/BOOT.BIN. The image is "
         "incomplete or modified; make it again from your disc."},
        {root / "patched.iso", "\"patched.iso\"" + wrong_version},
        {root / "bigsfo.iso",
         "\"bigsfo.iso\" has no disc id in PSP_GAME/PARAM.SFO, so it is not an image Emberlight "
         "supports."},
        {root / "bigboot.iso", "\"bigboot.iso\"" + wrong_version},
    };
    // These three share one text, which names no file.
    for (const char* cut : {"cut.iso", "tail-cut.iso", "huge-volume.iso"})
        cases.push_back({root / cut,
                         "The disc image is incomplete: it ends before the files it lists. The "
                         "file may be truncated or damaged; make the image again."});
    return cases;
}

}  // namespace varnel::testing_support
