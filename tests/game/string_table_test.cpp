// The game's string tables: the reader's checks with their exact reasons, the writer's layout
// (shared strings, empty sections, the size limit), apply, and round trips of random tables and
// of a table written by an independent writer.

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "game/hooks/string_table.h"
#include "tests/game/text_support.h"

namespace varnel::tq::text {
namespace {

using text_test::Entry;
// Stands in a section's offset list for a string that isn't there, which reads back as nullopt
// rather than as an empty string.
constexpr std::uint32_t kAbsent = 0xFFFFFFFF;

using Strings = std::vector<std::optional<std::string>>;

// Builds the smallest valid table with this many sections, each holding one absent string. The
// header takes 8 bytes and the offset table 4 per section, so for a count of 2 the sections start
// at 16 and 20.
std::vector<std::uint8_t> sections_of_one_word(std::uint32_t count) {
    Entry entry;
    entry.words({count, 8});
    for (std::uint32_t s = 0; s < count; ++s) entry.words({8 + 4 * count + 4 * s});
    for (std::uint32_t s = 0; s < count; ++s) entry.words({kAbsent});
    return entry.bytes;
}

struct ReadCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* reason;  // null: the read succeeds
    // Left empty on a successful case, this skips the comparison of contents.
    std::vector<Strings> sections;
};

TEST(StringTable, ReadChecksInOrderWithTheirReasons) {
    // Section offsets count from the start of the entry, string offsets from the start of their
    // section. In "string into the next section", section 0 covers bytes 16 to 23 and its string
    // starts at 20, so "abcd" fills it to the end; the zero at 24 belongs to section 1 and doesn't
    // terminate it. A section stores no string count: with a first string at offset 8, its list
    // holds 8 / 4 = 2 entries.
    const std::vector<ReadCase> cases = {
        {"seven bytes", Entry().zeros(7).bytes, "entry too small", {}},
        {"no sections", Entry().words({0, 8, 12}).bytes, "bad header", {}},
        {"4097 sections", Entry().words({4097, 8}).zeros(4 * 4097 + 4).bytes, "bad header", {}},
        {"table inside the header", Entry().words({1, 4, 12, kAbsent}).bytes, "bad header", {}},
        {"table past the end", Entry().words({2, 8, 16}).bytes, "bad header", {}},
        {"4096 sections pass the header", sections_of_one_word(4096), nullptr, {}},
        {"section inside the table",
         Entry().words({1, 8, 8, kAbsent}).bytes,
         "bad section offset",
         {}},
        {"section at the end", Entry().words({1, 8, 12}).bytes, "bad section offset", {}},
        {"sections going back",
         Entry().words({2, 8, 20, 16, kAbsent, kAbsent}).bytes,
         "bad section offset",
         {}},
        {"two equal offsets",
         Entry().words({2, 8, 16, 16, kAbsent}).bytes,
         "section too small",
         {}},
        {"last section of three bytes",
         Entry().words({1, 8, 12}).zeros(3).bytes,
         "section too small",
         {}},
        {"string offset below 4", Entry().words({1, 8, 12, 2}).bytes, "bad string offset", {}},
        {"string offset at the section end",
         Entry().words({1, 8, 12, 4}).bytes,
         "bad string offset",
         {}},
        {"string into the next section",
         Entry().words({2, 8, 16, 24, 4}).raw("abcd").zeros(4).bytes,
         "unterminated string",
         {}},
        {"the offset table ends where the first string begins",
         Entry().words({1, 8, 12, 8, kAbsent}).raw("A").zeros(3).bytes,
         nullptr,
         {{std::string("A"), std::nullopt}}},
        {"all absent",
         Entry().words({1, 8, 12, kAbsent, kAbsent, kAbsent}).bytes,
         nullptr,
         {{std::nullopt, std::nullopt, std::nullopt}}},
        {"shared and empty strings",
         Entry().words({1, 8, 12, 12, 15, 12}).raw("ab").zeros(2).bytes,
         nullptr,
         {{std::string("ab"), std::string(""), std::string("ab")}}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A failing read has to replace this text, so a reason that was never set shows up as a
        // mismatch.
        std::string reason = "untouched";
        const auto table = read_table(c.bytes, &reason);
        if (c.reason != nullptr) {
            EXPECT_FALSE(table.has_value());
            EXPECT_EQ(reason, c.reason);
            continue;
        }
        ASSERT_TRUE(table.has_value()) << reason;
        EXPECT_EQ(table->table_offset, 8u);
        if (!c.sections.empty()) {
            EXPECT_EQ(table->sections, c.sections);
        }
    }
}

TEST(StringTable, WriterSharesStringsPerSectionAndMarksEmptySections) {
    StringTable table;
    table.sections = {{std::string("same"), std::string("other"), std::string("same")},
                      {},
                      {std::string("same"), std::nullopt}};
    const auto bytes = write_table(table, 1 << 20);
    ASSERT_TRUE(bytes.has_value());
    // Section 0 has three offsets (12 bytes), "same" at 12 and "other" at 17, 23 bytes in all, so
    // section 1 starts at 20 + 23 = 43 with no padding. The empty section becomes one absent word,
    // which puts section 2 at 47. "same" is stored again there because sharing stops at the
    // section's edge.
    const std::vector<std::uint8_t> expected = Entry()
                                                   .words({3, 8, 20, 43, 47})
                                                   .words({12, 17, 12})
                                                   .raw("same")
                                                   .zeros(1)
                                                   .raw("other")
                                                   .zeros(1)
                                                   .words({kAbsent})
                                                   .words({8, kAbsent})
                                                   .raw("same")
                                                   .zeros(1)
                                                   .bytes;
    EXPECT_EQ(*bytes, expected);
    const auto back = read_table(*bytes);
    ASSERT_TRUE(back.has_value());
    // An empty section doesn't survive a round trip: it returns as a section with one absent
    // string.
    EXPECT_EQ(back->sections[1], Strings{std::nullopt});

    // The limit is inclusive: exactly 60 bytes pass and 59 are refused.
    EXPECT_TRUE(write_table(table, expected.size()).has_value());
    EXPECT_FALSE(write_table(table, expected.size() - 1).has_value());
    table.table_offset = 0xFFFFFFF0;  // a header larger than the limit is never allocated
    EXPECT_FALSE(write_table(table, 1 << 20).has_value());
}

TEST(StringTable, IndependentWritersTableRoundTrips) {
    const auto bytes = text_test::generated_table("three_sections.bin");
    const auto table = read_table(bytes);
    ASSERT_TRUE(table.has_value());
    EXPECT_EQ(table->table_offset, 16u);
    ASSERT_EQ(table->sections.size(), 3u);
    // Stops the test before the fixed indices below could run past a short section.
    for (std::size_t s = 0; s < 3; ++s) ASSERT_EQ(table->sections[s].size(), 10u);
    EXPECT_EQ(table->sections[0][4], "section 0 string 4");
    // String 7 reads as string 3's text, so this table has entries that share one string.
    EXPECT_EQ(table->sections[1][7], "section 1 string 3");
    EXPECT_FALSE(table->sections[2][9].has_value());

    // With the original size as the limit, a writer that stored shared strings twice would fail
    // here.
    const auto written = write_table(*table, bytes.size());
    ASSERT_TRUE(written.has_value());
    // The filler between the header and the section table comes back as zeros, the rest as it
    // was: shared strings stay shared.
    std::vector<std::uint8_t> expected = bytes;
    std::fill(expected.begin() + 8, expected.begin() + 16, 0);
    EXPECT_EQ(*written, expected);
}

TEST(StringTable, RandomTablesRoundTrip) {
    // The fixed seed repeats the same tables on each run, so a failing round number can be
    // reproduced.
    std::mt19937 random(20261219);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    for (int round = 0; round < 200; ++round) {
        StringTable table;
        // Between 8 and 40 in steps of 4, so some tables leave a gap between the header and the
        // section table.
        table.table_offset = static_cast<std::uint32_t>(8 + 4 * pick(0, 8));
        // At least one section, because the reader rejects a count of zero.
        table.sections.resize(pick(1, 12));
        for (auto& section : table.sections) {
            // At least one entry, since an empty section would come back with one absent string
            // and break the comparison below.
            section.resize(pick(1, 12));
            for (auto& text : section) {
                // Leaves about one entry in six absent.
                if (pick(0, 5) == 0) continue;
                std::string bytes(pick(0, 3) == 0 ? 1 : pick(0, 24), 'x');
                // Zero is left out because it ends a string; bytes above 127 are included.
                for (char& c : bytes) c = static_cast<char>(pick(1, 255));
                // Repeats one text often enough that sections are likely to hold duplicates for
                // the writer to share.
                if (pick(0, 3) == 0) bytes = "again";
                text = bytes;
            }
        }
        SCOPED_TRACE(round);
        const auto bytes = write_table(table, 1 << 20);
        ASSERT_TRUE(bytes.has_value());
        const auto back = read_table(*bytes);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->table_offset, table.table_offset);
        EXPECT_EQ(back->sections, table.sections);
        // Writing the table that was read must give identical bytes, so the layout depends only on
        // the table's contents.
        EXPECT_EQ(write_table(*back, 1 << 20), bytes);
    }
}

TEST(StringTable, ApplyReplacesPresentStringsAndReportsTheRest) {
    StringTable table;
    table.sections = {{std::string("a"), std::nullopt}, {std::string("b")}};
    // Keys are section, then string. Only {0, 0} and {1, 0} name a present string; the others hit
    // an absent string, an index past the section and a section past the table.
    const std::map<Key, std::string> texts = {
        {{0, 0}, "A"}, {{0, 1}, "absent"}, {{0, 2}, "past"}, {{1, 0}, "B"}, {{2, 0}, "none"}};
    std::vector<Key> missing;
    EXPECT_EQ(apply(table, texts, &missing), 2u);
    EXPECT_EQ(table.sections,
              (std::vector<Strings>{{std::string("A"), std::nullopt}, {std::string("B")}}));
    // An absent string is reported, not filled in, and the keys come in the map's order.
    EXPECT_EQ(missing, (std::vector<Key>{{0, 1}, {0, 2}, {2, 0}}));
    // The texts are already in place, yet the count is still 2: it counts matches, not changes.
    // The list of missing keys is optional.
    EXPECT_EQ(apply(table, texts), 2u);

    // The section decides first, then the string index as an unsigned number. As a signed 32-bit
    // value 4000000000 would be negative and sort before 12.
    EXPECT_LT((Key{0, 4000000000u}), (Key{1, 0}));
    EXPECT_GT((Key{0, 4000000000u}), (Key{0, 12}));
}

}  // namespace
}  // namespace varnel::tq::text
