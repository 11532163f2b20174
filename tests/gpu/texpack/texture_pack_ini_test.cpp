// The textures.ini reader on real files: sections and options, entries, hash ranges, filters,
// reduce-hash ranges, the [games] list, and the exact warnings and errors.

#include <gtest/gtest.h>

#include "gpu/texpack/texture_pack_text.h"
#include "tests/gpu/texpack/texpack_support.h"

namespace {

using texpack_test::key_text;
using texpack_test::TempFolder;
using varnel::gpu::ReplacementFilter;
using varnel::gpu::TexturePackKey;
using varnel::gpu::TexturePackTesting;

// One read_ini call fills this, and the tests check the result, the error text, the warnings
// printed to stderr and the pack's contents from it. The pack is kept even when ok is false, so a
// test can look at what a failed read had already stored.
struct Read {
    bool ok = false;
    std::string error;
    std::string warnings;
    std::unique_ptr<varnel::gpu::TexturePack> pack;
};

// Each call starts from a new empty pack, so cases that share a folder inherit no options or
// entries from one another. With lenient left false, a file that states no hash is an error.
Read read_ini(const TempFolder& folder, std::string_view text, bool lenient = false) {
    Read r;
    const auto file = folder.write("textures.ini", text);
    r.pack = TexturePackTesting::empty_pack(folder.path());
    // gtest allows one stderr capture at a time, so GetCapturedStderr must close this one before
    // the next read begins.
    testing::internal::CaptureStderr();
    r.ok = TexturePackTesting::load_ini(*r.pack, file, lenient, r.error);
    r.warnings = testing::internal::GetCapturedStderr();
    return r;
}

// The first 16 hex digits are the texture word and the last 8 the data hash. kParsedKey is the
// same key in parsed form, so the two must change together.
const std::string kKey = "08800000000009091a2b3c4d";
const TexturePackKey kParsedKey{0x0880000000000909, 0x1a2b3c4d};

// An entry with an empty path is a real entry, so a missing key needs the separate text "(none)"
// to be told apart from it.
std::string entry_of(const Read& r, const TexturePackKey& key) {
    const auto& entries = TexturePackTesting::entries(*r.pack);
    const auto found = entries.find(key);
    return found == entries.end() ? "(none)" : found->second;
}

TEST(TexturePackIni, SectionNamesAndLineEndings) {
    TempFolder folder;
    {
        const Read r = read_ini(folder, "[OPTIONS]\nHash = XXH32\n");
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_FALSE(r.pack->options().xxh64);
    }
    {
        // Blanks inside the brackets name another section, so the hash is never stated.
        const Read r = read_ini(folder, "[ options ]\nhash = xxh32\n");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "textures.ini: [options] does not say which hash the pack uses");
    }
    {
        // The carriage return has to be dropped from headers, values and paths alike. Otherwise
        // [options] would not be recognised and the stored path would end in a stray character.
        const Read r =
            read_ini(folder, "[options]\r\nhash = xxh32\r\nignoreaddress = true\r\n[hashes]\r\n" +
                                 kKey + " = sub\\b.png\r\n");
        EXPECT_TRUE(r.ok) << r.error;
        EXPECT_FALSE(r.pack->options().xxh64);
        EXPECT_TRUE(r.pack->options().ignore_address);
        EXPECT_EQ(entry_of(r, kParsedKey), "sub/b.png");
    }
    {
        // A byte-order mark is not skipped: the first line is no section header.
        const Read r = read_ini(folder, "\xEF\xBB\xBF[options]\nhash = xxh32\n");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "textures.ini: [options] does not say which hash the pack uses");
    }
    {
        // The hash = quick line in [other] would fail the read if it counted as an option, so
        // success shows that only the lines under [options are used.
        const Read r = read_ini(
            folder, "hash = xxh32\n[other]\nhash = quick\n[options\nhash=xxh32\n# x\n; y\n");
        EXPECT_TRUE(r.ok) << "a header without its bracket still names the section: " << r.error;
    }
}

TEST(TexturePackIni, HashStatement) {
    TempFolder folder;
    struct {
        const char* text;
        // Lenient reading excuses a hash that is absent or empty, but not an unknown one: "Quick
        // Hash" fails even here, and the message repeats it with its case unchanged.
        bool lenient;
        bool ok;
        const char* error;
    } cases[] = {
        {"[options]\nhash = quick\n", false, false,
         "textures.ini: hash = quick is not supported (xxh64 and xxh32 are)"},
        {"[options]\nhash = Quick Hash\n", true, false,
         "textures.ini: hash = Quick Hash is not supported (xxh64 and xxh32 are)"},
        {"[options]\nhash =\n", false, false,
         "textures.ini: hash =  is not supported (xxh64 and xxh32 are)"},
        {"[options]\nhash =\n", true, true, ""},
        {"[hashes]\n08800000 = a.png\n", false, false,
         "textures.ini: [options] does not say which hash the pack uses"},
        {"[hashes]\n08800000 = a.png\n", true, true, ""},
        {"[options]\nhash = xxh64\n", false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Read r = read_ini(folder, c.text, c.lenient);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.error, c.error);
    }
    // The failing line ends the read; what came before it stays.
    const Read r =
        read_ini(folder, "[options]\nignoreaddress = on\nhash = quick\nreducehash = on\n");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.pack->options().ignore_address);
    EXPECT_FALSE(r.pack->options().reduce_hash);
}

TEST(TexturePackIni, Options) {
    TempFolder folder;
    // reducehash is set three times: y gives false, 1 gives true, and the last empty value must
    // write false again. If empty values were passed over, the 1 would remain.
    const Read r = read_ini(
        folder,
        "[options]\nversion = 1\nhash = xxh64\nignoreaddress = Yes\nreducehash = y\n"
        "ignoremipmap = ON\nskiplastdxt1blocks128x64 = 4x\nskiplastdxt1blocks128x128 = 12\n"
        "reducehash = 1\nreducehash = \n");
    ASSERT_TRUE(r.ok) << r.error;
    const auto& o = r.pack->options();
    EXPECT_TRUE(o.ignore_address);
    EXPECT_FALSE(o.reduce_hash) << "a later line replaces an earlier one; an empty value is false";
    EXPECT_TRUE(o.ignore_mipmap);
    EXPECT_EQ(o.skip_dxt1_128x64, 0u) << "4x is not a number";
    EXPECT_EQ(o.skip_dxt1_128x128, 12u);
    for (const char* yes : {"true", "TRUE", "1", "yes", "On"})
        EXPECT_TRUE(varnel::gpu::parse_ini_bool(yes)) << yes;
    // Only the listed words count as true, in either case. A number other than 1 is false, as is
    // the abbreviation y.
    for (const char* no : {"", "y", "false", "2", "enabled"})
        EXPECT_FALSE(varnel::gpu::parse_ini_bool(no)) << no;
}

TEST(TexturePackIni, HashEntries) {
    TempFolder folder;
    const Read r =
        read_ini(folder,
                 "[options]\nhash = xxh64\n[hashes]\n" +  // lines 1-3
                     kKey + "_1 = mip.png\n" +            // 4: mip levels are skipped
                     kKey + "_0 = zero.png\n" +           // 5
                     kKey + " = plain.png\n" +            // 6: the same entry
                     "zz = bad.png\n" +                   // 7
                     "ABC = short.png\n" +                // 8
                     "def = \n" +                         // 9: keeps the game's texture
                     "01 = ../b.png\n02 = a..b.png\n03 = /b.png\n04 = \\b.png\n05 = C:\\b.png\n"
                     "06 = sub\\b.png\n07 = .\n08 = \n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(entry_of(r, kParsedKey), "plain.png");
    EXPECT_EQ(entry_of(r, {0xABC, 0}), "short.png");
    EXPECT_EQ(entry_of(r, {0xDEF, 0}), "");
    // Two dots are refused anywhere in the path, even inside the name a..b.png. So are a leading
    // slash or backslash and a drive letter.
    for (std::uint64_t refused : {1, 2, 3, 4, 5})
        EXPECT_EQ(entry_of(r, {refused, 0}), "(none)") << refused;
    EXPECT_EQ(entry_of(r, {6, 0}), "sub/b.png");
    EXPECT_EQ(entry_of(r, {7, 0}), ".");
    EXPECT_EQ(entry_of(r, {8, 0}), "");
    // The six are kKey, ABC, DEF, 06, 07 and 08. The refused paths and the zz line leave no entry
    // behind, not even an empty one.
    EXPECT_EQ(TexturePackTesting::entries(*r.pack).size(), 6u);
    // The bad key is reported with its line number, counted from the top of the file. Path
    // warnings quote the path as written, before backslashes become slashes, and the skipped mip
    // line is silent.
    EXPECT_EQ(r.warnings,
              "[texpack] textures.ini:7: not a texture key: zz\n"
              "[texpack] ignoring a path outside the pack: ../b.png\n"
              "[texpack] ignoring a path outside the pack: a..b.png\n"
              "[texpack] ignoring a path outside the pack: /b.png\n"
              "[texpack] ignoring a path outside the pack: \\b.png\n"
              "[texpack] ignoring a path outside the pack: C:\\b.png\n");
}

// Up to 16 hex digits fill the texture word, the next 8 the data hash, and further digits are
// dropped. Short parts are not padded on the right: 0880000000000909123 gives a data hash of
// 0x123.
TEST(TexturePackIni, KeySyntax) {
    struct {
        const char* text;
        bool valid;
        TexturePackKey key;
        // The level is read up to the first character that is not a digit, so _3x gives 3 and a
        // bare underscore gives 0. A number too large for 32 bits becomes 0xFFFFFFFF instead of
        // wrapping.
        std::uint32_t mip;
    } cases[] = {
        {"abc", true, {0xABC, 0}, 0},
        {"08800000000009091A2B3C4D", true, {0x0880000000000909, 0x1A2B3C4D}, 0},
        {"08800000000009091a2b3c4d_2", true, {0x0880000000000909, 0x1A2B3C4D}, 2},
        {"08800000000009091a2b3c4d_", true, {0x0880000000000909, 0x1A2B3C4D}, 0},
        {"08800000000009091a2b3c4dffff", true, {0x0880000000000909, 0x1A2B3C4D}, 0},
        {"0880000000000909123", true, {0x0880000000000909, 0x123}, 0},
        {"12_3x", true, {0x12, 0}, 3},
        {"12.png", true, {0x12, 0}, 0},
        {"5_99999999999999999999", true, {5, 0}, 0xFFFFFFFF},
        {"zz", false, {}, 0},
        {"", false, {}, 0},
        {"_1", false, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The odd starting values expose an output that the parser forgets to write: "abc" has to
        // set both the data hash and the mip level to 0.
        TexturePackKey key{99, 99};
        std::uint32_t mip = 77;
        ASSERT_EQ(varnel::gpu::parse_texture_pack_key(c.text, key, mip), c.valid);
        if (!c.valid) continue;
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(mip, c.mip);
    }
}

TEST(TexturePackIni, HashRanges) {
    TempFolder folder;
    const Read r = read_ini(folder,
                            "[options]\nhash = xxh64\n[hashranges]\n"
                            "0x08800000,512,512 = 480,272\n"
                            "08800000,512,256 = 480,272\n"
                            "0X08900000 , 256 , 256 = 256 , 128\n"
                            "08a00000,256,256 = 0,128\n"
                            "0x,256,256 = 128,128\n"
                            "08b00000,256 = 128,128\n"
                            "08c00000,256,256 = 128\n"
                            "108c00000,256,256 = 128,128\n");
    ASSERT_TRUE(r.ok) << r.error;
    const auto& ranges = r.pack->options().hash_ranges;
    ASSERT_EQ(ranges.size(), 2u);
    // The map key holds the address in the high 32 bits and the two sizes in 16 bits each below
    // it: 512 is 0x0200, hence 02000200.
    EXPECT_EQ(ranges.at(0x0880000002000200), (varnel::gpu::HashedSize{480, 272}));
    EXPECT_EQ(ranges.at(0x0890000001000100), (varnel::gpu::HashedSize{256, 128}));
    // In order, the lines fail for a height of 272 above 256, a zero width, a prefix without
    // digits, a missing size field, a missing result field, and an address of nine digits that
    // overflows 32 bits.
    EXPECT_EQ(r.warnings,
              "[texpack] ignoring hash range 08800000,512,256 = 480,272\n"
              "[texpack] ignoring hash range 08a00000,256,256 = 0,128\n"
              "[texpack] ignoring hash range 0x,256,256 = 128,128\n"
              "[texpack] ignoring hash range 08b00000,256 = 128,128\n"
              "[texpack] ignoring hash range 08c00000,256,256 = 128\n"
              "[texpack] ignoring hash range 108c00000,256,256 = 128,128\n");
}

TEST(TexturePackIni, FiltersAndReduceHashRanges) {
    TempFolder folder;
    const Read r =
        read_ini(folder,
                 "[options]\nhash = xxh64\n[filtering]\n"
                 "0 = linear\n" +
                     kKey +
                     "_3 = NEAREST\nabc = Auto\nabd = blurry\nzz = linear\n"
                     "[reducehashranges]\n256,256 = 0.25\n128, 64 = 0.5 or so\n64,64 = none\n"
                     "32,32 = 0\n16 = 0.5\n8,8,8 = 0.5\n4,4 = +0.75\n2,2 = +-0.5\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.warnings, "") << "bad filter and reduce-hash lines are silent";
    const auto& filters = TexturePackTesting::filters(*r.pack);
    EXPECT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters.at(TexturePackKey{}), ReplacementFilter::linear);
    // A level suffix does not drop the line here, unlike in [hashes], where _1 is skipped.
    EXPECT_EQ(filters.at(kParsedKey), ReplacementFilter::nearest) << "the mip level is ignored";
    EXPECT_EQ(filters.at(TexturePackKey{0xABC, 0}), ReplacementFilter::automatic);
    const auto& reduce = r.pack->options().reduce_hash_ranges;
    // Kept are 256,256 and 128,64 and 4,4. Text after the number is ignored, so "0.5 or so" is
    // 0.5, while a zero fraction, a value without a number, and one or three size fields store
    // nothing.
    EXPECT_EQ(reduce.size(), 3u) << "a fraction of two signs is none";
    EXPECT_FLOAT_EQ(reduce.at(256 << 16 | 256), 0.25f);
    // The first field goes into the upper 16 bits. This is the one kept pair with unequal sizes,
    // so it alone would reveal swapped fields.
    EXPECT_FLOAT_EQ(reduce.at(128 << 16 | 64), 0.5f);
    EXPECT_FLOAT_EQ(reduce.at(4 << 16 | 4), 0.75f);
}

TEST(TexturePackIni, LaterFilesReplaceEarlierLines) {
    TempFolder folder;
    Read r = read_ini(folder, "[options]\nhash = xxh64\n[hashes]\n" + kKey + " = first.png\n");
    ASSERT_TRUE(r.ok);
    const auto second =
        folder.write("game.ini", "[options]\nhash = xxh32\n[hashes]\n" + kKey + " = second.png\n");
    // Loading straight into the existing pack is what layers the files; read_ini would start over
    // with an empty one.
    ASSERT_TRUE(TexturePackTesting::load_ini(*r.pack, second, true, r.error));
    EXPECT_EQ(entry_of(r, kParsedKey), "second.png");
    EXPECT_FALSE(r.pack->options().xxh64);
}

TEST(TexturePackIni, UnreadableFile) {
    TempFolder folder;
    auto pack = TexturePackTesting::empty_pack(folder.path());
    std::string error;
    EXPECT_FALSE(TexturePackTesting::load_ini(*pack, folder / "missing.ini", true, error));
    EXPECT_EQ(error, "cannot read " + (folder / "missing.ini").string());
    // A directory does exist, so a check for existence alone would not catch this case. Lenient
    // reading excuses neither failure.
    std::filesystem::create_directory(folder / "dir.ini");
    EXPECT_FALSE(TexturePackTesting::load_ini(*pack, folder / "dir.ini", true, error));
    EXPECT_EQ(error, "cannot read " + (folder / "dir.ini").string());
}

TEST(TexturePackIni, GamesSection) {
    TempFolder folder;
    const auto ini =
        folder.write("textures.ini",
                     "[options]\nhash = xxh64\nQDKX1 = no\n[Games]\nQDKX58273 = true\n"
                     "qdkx58273 = extra.ini\n  # comment\nnot a game\nQDKX58273 = x.ini\n"
                     "[games] ; comment\nQDKX9 = true\n[GAMES]\nQDKX10=\n");
    // Names keep their case, order and duplicates, and an empty value still lists QDKX10. A line
    // without an equals sign is passed over, and QDKX9 is absent because text after the bracket
    // keeps that header from opening the section.
    EXPECT_EQ(varnel::gpu::texture_pack_games(ini),
              (std::vector<std::string>{"QDKX58273", "qdkx58273", "QDKX58273", "QDKX10"}));
    EXPECT_TRUE(varnel::gpu::texture_pack_games(folder / "missing.ini").empty());
}

TEST(TexturePackIni, TextHelpers) {
    using varnel::gpu::split_list;
    EXPECT_EQ(varnel::gpu::trim(" \t\r\v\fa b\n"), "a b");
    // Only ASCII letters change; the byte 0xC4 must pass through untouched, or UTF-8 text would be
    // damaged.
    EXPECT_EQ(varnel::gpu::lowercase("AbC-\xC4Z"), "abc-\xC4z");
    EXPECT_EQ(split_list("", ','), std::vector<std::string>{});
    EXPECT_EQ(split_list("a, b,", ','), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split_list(" a ,, b ", ','), (std::vector<std::string>{"a", "", "b"}));
    // An empty last item is dropped and other empty items are kept, so a single comma yields one
    // empty item and an empty text yields none.
    EXPECT_EQ(split_list(",", ','), (std::vector<std::string>{""}));
    struct {
        const char* text;
        int base;
        bool ok;
        std::uint32_t value;
    } numbers[] = {
        {"12", 10, true, 12},         {"", 10, false, 0},    {"12x", 10, false, 0},
        {"-1", 10, false, 0},         {"+1", 10, false, 0},  {"4294967295", 10, true, 0xFFFFFFFF},
        {"4294967296", 10, false, 0}, {"Ff", 16, true, 255}, {"0x10", 16, false, 0},
        {" 1", 10, false, 0},
    };
    for (const auto& n : numbers) {
        std::uint32_t value = 0;
        // The whole text must be digits of the base, without sign, blank or 0x prefix, and
        // 4294967296 is refused rather than wrapped to 0.
        EXPECT_EQ(varnel::gpu::parse_unsigned(n.text, n.base, value), n.ok) << n.text;
        if (n.ok) {
            EXPECT_EQ(value, n.value) << n.text;
        }
    }
}

}  // namespace
