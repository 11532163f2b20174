// PARAM.SFO reading and writing, byte for byte, and its refusal of malformed files.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/byte_order.h"
#include "savedata/param_sfo.h"
#include "support.h"

namespace {

using savedata_test::bytes_of;
using varnel::Bytes;
using varnel::savedata::ParamSfo;

// Keeps the low 16 bits of v, so a wider value in a Record is cut without notice. Neither this nor
// the two helpers below check bounds: at + 2, or at + 4 for the 32-bit ones, must lie within b.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    varnel::platform::store_le16(b.data() + at, static_cast<std::uint16_t>(v));
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    varnel::platform::store_le32(b.data() + at, v);
}
std::uint32_t get32(const Bytes& b, std::size_t at) {
    return varnel::platform::load_le32(b.data() + at);
}

// A hand-made file: header fields and index records written as given, so that crafted values
// reach the parser unchanged.
struct Record {
    // The offsets are relative: key_offset counts from the key table and value_offset from the
    // data table. key_offset and kind take 16 bits in the file, the other three 32.
    std::uint32_t key_offset, kind, length, max, value_offset;
};
// total must be at least 20 + 16 * records.size(), since the writes below are unchecked. count
// goes into the header as given and may differ from records.size(), which is how a case claims
// more records than it has. Keys and values stay zero until the caller fills them in. Bytes 4 to 7
// stay zero too, so the accepted cases also show that parse does not insist on the 1, 1 that
// serialize puts there.
Bytes craft(std::uint32_t key_table, std::uint32_t data_table, std::uint32_t count,
            const std::vector<Record>& records, std::size_t total) {
    Bytes b(total, 0);
    const std::uint8_t magic[] = {0x00, 0x50, 0x53, 0x46};
    std::memcpy(b.data(), magic, 4);
    put32(b, 8, key_table);
    put32(b, 12, data_table);
    put32(b, 16, count);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The header takes 20 bytes and a record 16, so record 1 starts at 36 and two records end
        // at 52.
        const std::size_t at = 20 + 16 * i;
        put16(b, at, records[i].key_offset);
        put16(b, at + 2, records[i].kind);
        put32(b, at + 4, records[i].length);
        put32(b, at + 8, records[i].max);
        put32(b, at + 12, records[i].value_offset);
    }
    return b;
}

// Two good records: key "AB" -> 4 bytes at data offset 0, key "C" -> 4 bytes at data offset 4.
// Layout: header 20, index 32 (to 52), keys "AB\0C\0" padded to 8 (to 60), data 8 (to 68).
Bytes two_records(std::uint32_t second_length = 4, std::size_t total = 68) {
    // The second record's maximum of 8 reaches to 60 + 4 + 8 = 72, past the 68 bytes of the file.
    // That is intended: the length of 4 ends at 68, and a file whose last slot is cut short after
    // its value must still parse.
    Bytes b = craft(52, 60, 2, {{0, 0x0404, 4, 4, 0}, {3, 0x0004, second_length, 8, 4}}, total);
    std::memcpy(b.data() + 52, "AB\0C\0", 5);
    // Each data byte holds its own file offset, so a wrong read shows where it came from. The
    // bound stops at total, so that the 67-byte variant is not written past its end.
    for (std::size_t i = 60; i < std::min<std::size_t>(total, 68); ++i)
        b[i] = static_cast<std::uint8_t>(i);
    return b;
}

// file is a function, so the bytes are built when the test runs and not during static
// initialisation. check looks at the parsed result and may stay empty, which suits the refused
// cases.
struct ParseCase {
    const char* name;
    std::function<Bytes()> file;
    bool accepted;
    std::function<void(const ParamSfo&)> check = {};
    // GoogleTest finds this by argument-dependent lookup and prints the case name instead of a
    // dump of the object's bytes.
    friend void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }
};

const ParseCase parse_cases[] = {
    {"fewer_than_20_bytes",
     [] {
         // craft writes a full 20-byte header, so the short file has to be cut down afterwards.
         // The same 20 bytes with a count of 0 would be accepted.
         Bytes b = craft(20, 20, 0, {}, 20);
         b.pop_back();
         return b;
     },
     false},
    {"wrong_magic",
     [] {
         Bytes b = craft(20, 20, 0, {}, 20);
         b[1] = 'Q';
         return b;
     },
     false},
    {"empty_file", [] { return craft(0xFFFFFFFF, 0xFFFFFFFF, 0, {}, 20); }, true,
     [](const ParamSfo& p) { EXPECT_TRUE(p.entries().empty()); }},
    {"index_does_not_fit",
     [] {
         // Two records need 20 + 2 * 16 = 52 bytes and the file has 36, room for just the first.
         return craft(20, 20, 2, {{0, 4, 0, 0, 0}}, 36);
     },
     false},
    // 16 * 0x10000000 wraps to 0 in 32 bits; the count must not let the index run off the end.
    {"count_wrapping_32_bits",
     [] {
         return craft(20, 20, 0x10000000, {{0, 4, 0, 0, 0}}, 36);
     },
     false},
    {"count_wrapping_to_one_record",
     [] {
         // 16 * 0x10000001 is 0x100000010, which wraps to 16 in 32 bits. The index would then seem
         // to end at 36, inside the 40 bytes.
         return craft(36, 36, 0x10000001, {{0, 4, 0, 0, 0}}, 40);
     },
     false},
    // D + d wraps to 4 in 32 bits, which would lie inside the file.
    {"value_offset_wrapping",
     [] {
         return craft(36, 0xFFFFFFF0, 1, {{0, 4, 4, 4, 0x14}}, 44);
     },
     false},
    {"key_offset_wrapping",
     [] {
         // 0xFFFFFFFF + 2 wraps to 1 in 32 bits, which would place the key inside the file.
         return craft(0xFFFFFFFF, 36, 1, {{2, 4, 0, 0, 0}}, 40);
     },
     false},
    {"key_starts_at_end",
     [] {
         // The key would start at 36 + 4 = 40, the size of the file, so there is not one byte of
         // it to read.
         return craft(36, 36, 1, {{4, 4, 0, 0, 0}}, 40);
     },
     false},
    {"last_value_one_byte_past_end", [] { return two_records(4, 67); }, false},
    {"value_longer_than_maximum",
     [] {
         // The value ends at 38 + 2 = 40 and so fits in the file. It is the length of 2 against a
         // maximum of 1 that must cause the refusal.
         return craft(36, 38, 1, {{0, 4, 2, 1, 0}}, 40);
     },
     false},
    {"value_ending_exactly_at_end", [] { return two_records(4, 68); }, true,
     [](const ParamSfo& p) {
         ASSERT_EQ(p.entries().size(), 2u);
         // The bytes at 60 to 63 are 0x3C, 0x3D, 0x3E and 0x3F, read with the lowest byte first.
         EXPECT_EQ(p.integer("AB"), 0x3F3E3D3Cu);
         EXPECT_EQ(*p.binary("C"), (Bytes{64, 65, 66, 67}));
         // The maximum is kept as the file states it, although just 4 bytes follow the value's
         // start.
         EXPECT_EQ(p.entries().at("C").max_length, 8u);
     }},
    {"key_without_nul_runs_to_end",
     [] {
         // The key fills bytes 36 to 39 and the file ends there, so the end of the file closes the
         // key in place of a NUL.
         Bytes b = craft(36, 36, 1, {{0, 4, 0, 0, 0}}, 40);
         std::memcpy(b.data() + 36, "KEYS", 4);
         return b;
     },
     true, [](const ParamSfo& p) { EXPECT_EQ(p.entries().count("KEYS"), 1u); }},
    {"duplicate_key_later_wins",
     [] {
         // Both records name the key at offset 0 but differ in kind, length and maximum, so the
         // check can tell that the later one replaces the whole entry and not just its value. Its
         // value lies at 56 + 4 = 60.
         Bytes b = craft(52, 56, 2, {{0, 0x0404, 4, 4, 0}, {0, 0x0004, 2, 6, 4}}, 64);
         std::memcpy(b.data() + 52, "K\0", 2);
         b[60] = 9;
         b[61] = 8;
         return b;
     },
     true,
     [](const ParamSfo& p) {
         ASSERT_EQ(p.entries().size(), 1u);
         EXPECT_EQ(p.entries().at("K").kind, ParamSfo::kind_binary);
         EXPECT_EQ(p.entries().at("K").max_length, 6u);
         EXPECT_EQ(*p.binary("K"), (Bytes{9, 8}));
     }},
    {"unknown_kind_passes_through",
     [] {
         Bytes b = craft(36, 40, 1, {{0, 0x1234, 1, 4, 0}}, 44);
         std::memcpy(b.data() + 36, "X\0", 2);
         b[40] = 7;
         return b;
     },
     true,
     [](const ParamSfo& p) {
         EXPECT_EQ(p.entries().at("X").kind, 0x1234);
         EXPECT_FALSE(p.binary("X"));
         EXPECT_FALSE(p.string("X"));
         // The 44 bytes are a 20-byte header, one 16-byte record, the key "X" with its NUL padded
         // to 4, and the value padded to its maximum of 4. The kind comes back as 0x34, 0x12,
         // unchanged though no accessor reads it.
         EXPECT_EQ(p.serialize(),
                   (Bytes{0x00, 0x50, 0x53, 0x46, 1, 1, 0,   0,    36,   0, 0, 0, 40, 0, 0,
                          0,    1,    0,    0,    0, 0, 0,   0x34, 0x12, 1, 0, 0, 0,  4, 0,
                          0,    0,    0,    0,    0, 0, 'X', 0,    0,    0, 7, 0, 0,  0}));
     }},
};

class ParamSfoParse : public testing::TestWithParam<ParseCase> {};

TEST_P(ParamSfoParse, AcceptsOnlyWellFormedFiles) {
    const ParseCase& c = GetParam();
    const Bytes file = c.file();
    std::optional<ParamSfo> parsed = ParamSfo::parse(file);
    ASSERT_EQ(parsed.has_value(), c.accepted);
    // Calling an empty std::function throws, so cases without a check are skipped here.
    if (parsed && c.check) c.check(*parsed);
}

// The case names become part of the test names, so they must be unique and hold nothing but
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ParamSfoParse, testing::ValuesIn(parse_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// build fills a new ParamSfo, and check gets both that object and the bytes written from it.
// Unlike in ParseCase, check is called without a test for emptiness, so a case must supply one.
struct SerializeCase {
    const char* name;
    std::function<void(ParamSfo&)> build;
    std::function<void(const ParamSfo&, const Bytes&)> check;
    friend void PrintTo(const SerializeCase& c, std::ostream* os) { *os << c.name; }
};

// The value slot of the only entry of a one-entry file with a one-character key.
Bytes only_slot(const Bytes& file) { return Bytes(file.begin() + get32(file, 12), file.end()); }

const SerializeCase serialize_cases[] = {
    {"empty_map", [](ParamSfo&) {},
     [](const ParamSfo&, const Bytes& f) {
         EXPECT_EQ(
             f, (Bytes{0x00, 0x50, 0x53, 0x46, 1, 1, 0, 0, 20, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0}));
     }},
    {"string_fits", [](ParamSfo& p) { p.set_string("S", "MS", 4); },
     [](const ParamSfo& p, const Bytes& f) {
         // The stored value counts its NUL, so "MS" has length 3. The fourth byte in the slot is
         // padding up to the maximum.
         EXPECT_EQ(p.entries().at("S").value, bytes_of(std::string_view("MS\0", 3)));
         EXPECT_EQ(only_slot(f), bytes_of(std::string_view("MS\0\0", 4)));
         EXPECT_EQ(p.string("S"), "MS");
     }},
    {"string_cut_to_maximum", [](ParamSfo& p) { p.set_string("S", "SAVEDATA", 4); },
     [](const ParamSfo& p, const Bytes&) {
         // A maximum of 4 leaves room for three characters, because the last byte is kept for the
         // NUL.
         EXPECT_EQ(p.entries().at("S").value, bytes_of(std::string_view("SAV\0", 4)));
     }},
    {"binary_cut_to_maximum", [](ParamSfo& p) { p.set_binary("B", Bytes(200, 0xAA), 128); },
     [](const ParamSfo& p, const Bytes& f) {
         EXPECT_EQ(p.binary("B")->size(), 128u);
         EXPECT_EQ(only_slot(f), Bytes(128, 0xAA));
     }},
    {"binary_slot_padded_with_zeros", [](ParamSfo& p) { p.set_binary("B", Bytes(10, 0xAA), 128); },
     [](const ParamSfo& p, const Bytes& f) {
         EXPECT_EQ(p.binary("B")->size(), 10u);
         Bytes slot(10, 0xAA);
         slot.resize(128, 0);
         EXPECT_EQ(only_slot(f), slot);
         // The single index record starts at 20, with its length at +4 and its maximum at +8.
         // Padding the slot must not change the length from 10 to 128.
         EXPECT_EQ(get32(f, 20 + 4), 10u);   // value length
         EXPECT_EQ(get32(f, 20 + 8), 128u);  // maximum
     }},
    {"maximum_5_takes_8_bytes",
     [](ParamSfo& p) {
         p.set_binary("A", Bytes{1}, 5);
         p.set_binary("B", Bytes{2}, 4);
     },
     [](const ParamSfo& p, const Bytes& f) {
         // Slots are rounded up to a multiple of 4, so 5 becomes 8 and "B" starts 8 bytes after
         // "A". The slot of "B" is already 4 bytes and ends the file.
         EXPECT_EQ(*p.data_offset("B") - *p.data_offset("A"), 8u);
         EXPECT_EQ(f.size(), *p.data_offset("B") + 4);
     }},
    {"accessors_read_only_their_kind",
     [](ParamSfo& p) {
         p.set_integer("I", 7);
         p.set_string("S", "x", 4);
         p.set_binary("B", Bytes{1, 2}, 4);
     },
     [](const ParamSfo& p, const Bytes&) {
         EXPECT_FALSE(p.string("I"));
         EXPECT_FALSE(p.integer("S"));
         EXPECT_FALSE(p.binary("S"));
         EXPECT_FALSE(p.integer("B"));
         EXPECT_FALSE(p.string("missing"));
         EXPECT_EQ(p.integer("I"), 7u);
     }},
    {"string_stops_at_first_nul",
     [](ParamSfo& p) { p.set_string("S", std::string_view("ABC\0D", 5), 8); },
     [](const ParamSfo& p, const Bytes&) { EXPECT_EQ(p.string("S"), "ABC"); }},
    {"data_offset_of_first_key_is_data_table",
     [](ParamSfo& p) {
         // "TITLE" is set first on purpose: entries are laid out in key order, so "CATEGORY" still
         // gets the first slot.
         p.set_string("TITLE", "t", 128);
         p.set_integer("CATEGORY", 1);
     },
     [](const ParamSfo& p, const Bytes& f) {
         // data_offset counts from the start of the file, not of the data table. The integer of
         // "CATEGORY" takes 4 bytes, which puts "TITLE" at the table's start plus 4.
         EXPECT_EQ(p.data_offset("CATEGORY"), get32(f, 12));
         EXPECT_EQ(p.data_offset("TITLE"), get32(f, 12) + 4);
         EXPECT_FALSE(p.data_offset("MISSING"));
     }},
    {"prefix_key_comes_first",
     [](ParamSfo& p) {
         p.set_integer("TITLE", 1);
         p.set_integer("SAVEDATA_TITLE", 2);
         p.set_integer("SAVEDATA_DETAIL", 3);
         p.set_integer("SAVEDATA_DIRECTORY", 4);
         p.set_integer("SAVEDATA", 5);
     },
     [](const ParamSfo& p, const Bytes&) {
         // Keys compare byte by byte and a prefix sorts before its longer forms. "SAVEDATA_DETAIL"
         // precedes "SAVEDATA_DIRECTORY" because 'E' is less than 'I'.
         std::vector<std::string> keys;
         for (const auto& [key, entry] : p.entries()) keys.push_back(key);
         EXPECT_EQ(keys,
                   (std::vector<std::string>{"SAVEDATA", "SAVEDATA_DETAIL", "SAVEDATA_DIRECTORY",
                                             "SAVEDATA_TITLE", "TITLE"}));
     }},
};

class ParamSfoSerialize : public testing::TestWithParam<SerializeCase> {};

TEST_P(ParamSfoSerialize, WritesTheLayoutAndRoundTrips) {
    const SerializeCase& c = GetParam();
    ParamSfo param;
    c.build(param);
    const Bytes file = param.serialize();
    c.check(param, file);
    // Parsing what was written gives the same entries, and writing them again the same bytes.
    std::optional<ParamSfo> again = ParamSfo::parse(file);
    ASSERT_TRUE(again);
    // With equal sizes, finding each of the original keys below also proves that the reread file
    // has no extra ones.
    ASSERT_EQ(again->entries().size(), param.entries().size());
    for (const auto& [key, entry] : param.entries()) {
        const auto& other = again->entries().at(key);
        EXPECT_EQ(other.kind, entry.kind) << key;
        EXPECT_EQ(other.max_length, entry.max_length) << key;
        EXPECT_EQ(other.value, entry.value) << key;
    }
    EXPECT_EQ(again->serialize(), file);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParamSfoSerialize, testing::ValuesIn(serialize_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A damaged file read record by record: each visited record as "key kind length/max".
struct DamagedCase {
    // visited lists the records in index order, with the kind in decimal: 0x0404 shows as 1028 and
    // 0x0204 as 516. An empty list means that the visitor is never called.
    const char* name;
    std::function<Bytes()> file;
    std::vector<std::string> visited;
    friend void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }
};

const DamagedCase damaged_cases[] = {
    {"well_formed", [] { return two_records(); }, {"AB 1028 4/4", "C 4 4/8"}},
    {"fewer_than_20_bytes",
     [] {
         Bytes b = two_records();
         b.resize(19);
         return b;
     },
     {}},
    {"wrong_magic",
     [] {
         Bytes b = two_records();
         b[3] = 'G';
         return b;
     },
     {}},
    // The index claims more records than the bytes hold: the ones that fit are read.
    {"index_runs_past_the_end",
     [] {
         // The third slot spans 52 to 68 and so just fits. Its key offset is read from the letters
         // "AB" as 0x4241, or 16961, which lands far past byte 68, so that record is skipped. A
         // fourth slot would end at 84.
         Bytes b = craft(52, 60, 0xFFFFFFFF, {{0, 0x0404, 4, 4, 0}, {3, 0x0004, 4, 8, 4}}, 68);
         std::memcpy(b.data() + 52, "AB\0C\0", 5);
         // The third record's slot is the key table, whose key offset lies far outside; a
         // fourth would end past the bytes.
         return b;
     },
     {"AB 1028 4/4", "C 4 4/8"}},
    {"value_outside_is_skipped",
     [] {
         Bytes b = two_records();
         // This overwrites the first record's value offset. In 32 bits 60 + 0xFFFFFFFF wraps to
         // 59, which would look like a place inside the file. The second record must still be read
         // after the bad one.
         put32(b, 20 + 12, 0xFFFFFFFF);
         return b;
     },
     {"C 4 4/8"}},
    {"key_outside_is_skipped",
     [] {
         Bytes b = two_records();
         // Moving the key table to 68, the size of the file, puts the two keys at 68 and 71, so
         // neither has a byte inside.
         put32(b, 8, 68);
         return b;
     },
     {}},
    {"value_past_the_end_is_skipped", [] { return two_records(8); }, {"AB 1028 4/4"}},
    // The strict reading refuses a value longer than the room the file gives it.
    {"value_longer_than_its_room_is_kept",
     [] {
         // The value spans 40 to 44 and lies inside the file, so the damaged reading passes on all
         // 4 bytes with the stated maximum of 2. Code that visits such entries cannot count on the
         // value fitting its maximum.
         Bytes b = craft(36, 40, 1, {{0, 0x0204, 4, 2, 0}}, 44);
         std::memcpy(b.data() + 36, "L\0", 2);
         return b;
     },
     {"L 516 4/2"}},
    {"duplicate_keys_both_visited",
     [] {
         // The visitor gets both records instead of a merged entry, so choosing between duplicates
         // is left to the caller. Both values start at 60, and the second is also longer than its
         // maximum.
         Bytes b = craft(52, 60, 2, {{0, 0x0204, 2, 4, 0}, {0, 0x0004, 6, 4, 0}}, 68);
         std::memcpy(b.data() + 52, "K\0", 2);
         return b;
     },
     {"K 516 2/4", "K 4 6/4"}},
};

class ParamSfoDamaged : public testing::TestWithParam<DamagedCase> {};

TEST_P(ParamSfoDamaged, ReadsEveryRecordInsideTheBytes) {
    const DamagedCase& c = GetParam();
    const Bytes file = c.file();
    std::vector<std::string> visited;
    ParamSfo::read_damaged(file, [&](std::string_view key, const ParamSfo::Entry& entry) {
        // The key is expected to be a view into file, so its end can be compared with the end of
        // the buffer. It is copied into a string below because the list is used after the call.
        EXPECT_LE(static_cast<const void*>(key.data() + key.size()),
                  static_cast<const void*>(file.data() + file.size()));
        visited.push_back(std::string(key) + " " + std::to_string(entry.kind) + " " +
                          std::to_string(entry.value.size()) + "/" +
                          std::to_string(entry.max_length));
    });
    EXPECT_EQ(visited, c.visited);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParamSfoDamaged, testing::ValuesIn(damaged_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ParamSfo, RewritingPutsTheIndexInKeyOrder) {
    // Index lists "TITLE" before "CATEGORY"; keys at 52 ("TITLE\0CATEGORY\0" padded to 16).
    Bytes b = craft(52, 68, 2, {{0, 0x0204, 2, 4, 0}, {6, 0x0204, 3, 4, 4}}, 76);
    // "TITLE" and its NUL take 6 bytes, hence the key offset of 6 for "CATEGORY". The 15 key bytes
    // are padded to 16, so the data table starts at 68.
    std::memcpy(b.data() + 52, "TITLE\0CATEGORY\0", 15);
    std::memcpy(b.data() + 68, "T\0\0\0MS\0\0", 8);
    std::optional<ParamSfo> parsed = ParamSfo::parse(b);
    ASSERT_TRUE(parsed);
    const Bytes rewritten = parsed->serialize();
    // Offset 8 of the header holds the start of the key table, and the C string read from there
    // ends at the first NUL, giving the first key alone.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rewritten.data() + get32(rewritten, 8))),
              "CATEGORY");
    // The values must move along with their keys: a rewrite that sorted just the keys would swap
    // "MS" and "T".
    EXPECT_EQ(ParamSfo::parse(rewritten)->string("CATEGORY"), "MS");
    EXPECT_EQ(ParamSfo::parse(rewritten)->string("TITLE"), "T");
}

TEST(ParamSfo, StringWithoutNulReadsAllBytes) {
    // The length is 3 and the slot 4, so the text has no NUL within its length. The result must
    // come from the length, not from a search for the end.
    Bytes b = craft(36, 40, 1, {{0, 0x0204, 3, 4, 0}}, 44);
    std::memcpy(b.data() + 36, "S\0", 2);
    std::memcpy(b.data() + 40, "XYZ", 3);
    EXPECT_EQ(ParamSfo::parse(b)->string("S"), "XYZ");
}

TEST(ParamSfo, SettersReplaceEntries) {
    ParamSfo p;
    p.set_string("K", "long text", 64);
    p.set_integer("K", 0x01020304);
    EXPECT_EQ(p.entries().size(), 1u);
    // The new entry brings its own maximum, the 4 bytes of an integer, and does not inherit the 64
    // of the string it replaces.
    EXPECT_EQ(p.entries().at("K").max_length, 4u);
    EXPECT_EQ(p.entries().at("K").value, (Bytes{4, 3, 2, 1}));
    p.set_string("S", "abc", 0);  // no room for the text, but still for its NUL
    EXPECT_EQ(p.entries().at("S").value, Bytes{0});
    // The value holds one NUL byte although a maximum of 0 was asked for, so the stored maximum
    // has to be at least 1. Otherwise parse would refuse the written file, as its length would
    // exceed its maximum.
    EXPECT_LE(p.entries().at("S").value.size(), p.entries().at("S").max_length);
}

}  // namespace
