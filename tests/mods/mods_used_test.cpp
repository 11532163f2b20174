// The mods-used record: its text, the parser's all-or-nothing reading, the comparison and the
// file beside the memory-stick root.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mods/mods_used.h"
#include "tests/support/temp_folder.h"

namespace {

namespace mu = varnel::tq::mods_used;
using Mods = std::vector<mu::Mod>;
// Must equal the first line that format() writes, byte for byte. The parser skips it like other
// lines starting with #.
const std::string kComment =
    "# Emberlight: the mods on when the save was last written or loaded (TQ Saves).\n";

// The header must match exactly and come before the mods, with only blank lines and comments ahead
// of it. A mod line needs at least three fields split by tabs: a non-empty ID, a version that may
// be empty, and a flag of 0 or 1. One bad line rejects the whole text.
TEST(ModsUsed, ParseAcceptsOnlyWholeRecords) {
    struct Case {
        const char* what;
        std::string text;
        bool valid;
        std::size_t count;
    };
    const Case cases[] = {
        {"empty text", "", false, 0},
        {"header only", "TQMODSUSED 1\n", true, 0},
        {"header with a blank", "TQMODSUSED 1 \n", false, 0},
        {"other version", "TQMODSUSED 2\n", false, 0},
        {"comments, blanks and CR", "\r\n# x\r\nTQMODSUSED 1\r\n\n#y\na\t1\t0\tA\r\n", true, 1},
        {"two fields", "TQMODSUSED 1\na\t1\n", false, 0},
        {"empty id", "TQMODSUSED 1\n\t1\t0\tA\n", false, 0},
        {"flag yes", "TQMODSUSED 1\na\t1\tyes\tA\n", false, 0},
        {"one bad line of two", "TQMODSUSED 1\na\t1\t1\tA\nb\t1\n", false, 0},
        {"three fields", "TQMODSUSED 1\na\t\t1\n", true, 1},
        {"extra fields", "TQMODSUSED 1\na\tv\t1\tA\tmore\n", true, 1},
        {"mod before header", "a\t1\t0\nTQMODSUSED 1\n", false, 0},
    };
    for (const auto& c : cases) {
        const auto mods = mu::parse(c.text);
        EXPECT_EQ(mods.has_value(), c.valid) << c.what;
        // A rejected text has no list to count, so the count is checked for accepted ones only.
        if (mods) {
            EXPECT_EQ(mods->size(), c.count) << c.what;
        }
    }
    // The fields are a, an empty version and the flag 1; the name is missing and reads as empty.
    const auto three = mu::parse("TQMODSUSED 1\na\t\t1\n");
    EXPECT_EQ((*three)[0].name, "");
    EXPECT_TRUE((*three)[0].affects_save);
}

// Tabs and line ends inside a field would split the record, so each becomes one blank. The name's
// closing CR and LF thus come back as two blanks: the text reads back, but not as the original
// name.
TEST(ModsUsed, FormatsOneLineAModWithBlanksForSeparators) {
    const Mods mods = {{"a\tb", "1.0", "Name\twith tab\r\n", true}, {"c", "", "", false}};
    const std::string text = mu::format(mods);
    EXPECT_EQ(text, kComment + "TQMODSUSED 1\na b\t1.0\t1\tName with tab  \nc\t\t0\t\n");
    const auto back = mu::parse(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].name, "Name with tab  ");
    EXPECT_EQ((*back)[1].id, "c");
}

TEST(ModsUsed, CompareListsOnlySaveChangingModsByIdAndVersion) {
    struct Case {
        const char* what;
        // No value means that no record exists, which compares like an empty one.
        std::optional<Mods> recorded;
        Mods now;
        std::vector<std::string> added, removed;
    };
    // A new version counts as one mod removed and another added, so S going from 1 to 2 fills both
    // lists. A changed name alone is no difference, and mods that don't affect the save are left
    // out on both sides.
    const Case cases[] = {
        {"no record, neutral mods", std::nullopt, {{"n", "1", "N", false}}, {}, {}},
        {"no record, save mod", std::nullopt, {{"s", "1", "S", true}}, {"S 1"}, {}},
        {"neutral switched", Mods{{"n", "1", "N", false}}, {{"m", "", "", false}}, {}, {}},
        {"new version", Mods{{"s", "1", "S", true}}, {{"s", "2", "S", true}}, {"S 2"}, {"S 1"}},
        {"label falls back to id", Mods{{"s", "", "", true}}, {}, {}, {"s"}},
        {"same set", Mods{{"s", "1", "S", true}}, {{"s", "1", "Renamed", true}}, {}, {}},
    };
    for (const auto& c : cases) {
        const auto d = mu::compare(c.recorded, c.now);
        EXPECT_EQ(d.added, c.added) << c.what;
        EXPECT_EQ(d.removed, c.removed) << c.what;
        EXPECT_EQ(d.any(), !c.added.empty() || !c.removed.empty()) << c.what;
    }
}

TEST(ModsUsed, FileBesideTheMemoryStickRootAndSizeLimit) {
    EXPECT_EQ(mu::file_for("/games/x/ms0/"), std::filesystem::path("/games/x/mods-used.txt"));
    EXPECT_EQ(mu::file_for("/games/x/ms0"), std::filesystem::path("/games/x/mods-used.txt"));
    EXPECT_EQ(mu::file_for("/games/x/./ms0//"), std::filesystem::path("/games/x/mods-used.txt"));

    skrq_test::TempFolder folder("mods-used");
    const auto file = folder / "game" / "mods-used.txt";
    EXPECT_FALSE(mu::read(file));
    // The game folder doesn't exist yet; the write has to create it.
    ASSERT_TRUE(mu::write(file, {{"s", "1", "S", true}}));
    EXPECT_FALSE(std::filesystem::exists(folder / "game" / "mods-used.txt.tmp"));
    const auto back = mu::read(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), 1u);

    std::string big = "TQMODSUSED 1\n";
    // The header takes 13 bytes and the rest is filled with #, a single comment line. The record
    // stays valid at any length, so only the size limit can reject it, one byte further on.
    const std::string at_limit = big + std::string(mu::max_record_bytes - big.size(), '#');
    folder.write("limit.txt", at_limit);
    EXPECT_TRUE(mu::read(folder / "limit.txt"));
    folder.write("over.txt", at_limit + "#");
    EXPECT_FALSE(mu::read(folder / "over.txt"));

    // A folder in the way of the record: the write fails and leaves no temporary file.
    std::filesystem::create_directories(folder / "blocked" / "mods-used.txt" / "x");
    // The list is empty, so nothing in the content can be the cause of the failure.
    EXPECT_FALSE(mu::write(folder / "blocked" / "mods-used.txt", {}));
    EXPECT_FALSE(std::filesystem::exists(folder / "blocked" / "mods-used.txt.tmp"));
}

}  // namespace
