// The save scramble and the extraction of the three slots, on saves that a builder lays out and
// scrambles with invented constants and generated tables.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "game/save_codec.h"
#include "game/save_preview.h"
#include "tests/game/save_builder.h"

namespace varnel::tq {
namespace {

using testing::PlainSave;

// The scramble settings are global, so they are set for the length of a case and put back to their
// defaults afterwards.
class SaveCodec : public ::testing::Test {
protected:
    void SetUp() override { scramble_settings() = testing::test_scramble(); }
    void TearDown() override { scramble_settings() = ScrambleSettings{}; }

    const SaveTable table = testing::shuffled_table(7);
};

// The standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
std::vector<std::uint8_t> random_bytes(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    std::mt19937 random(seed);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST_F(SaveCodec, RandomBodiesRoundTripWithTheDigestFilledIn) {
    for (const std::uint32_t seed : {0u, 0x12345678u, 0xFFFF0000u}) {
        SCOPED_TRACE(seed);
        const std::vector<std::uint8_t> plain = random_bytes(save_body_size, seed + 1);
        const auto file = encode_save_data(plain, table, seed);
        ASSERT_TRUE(file);
        ASSERT_EQ(file->size(), save_file_size);
        const auto decoded = decode_save_data(*file, table);
        ASSERT_TRUE(decoded);
        // The comparison stops at the digest, because encoding replaces the random bytes there
        // with a computed one; the next check makes sure that it did.
        EXPECT_TRUE(
            std::equal(plain.begin(), plain.begin() + save_digest_offset, decoded->begin()));
        EXPECT_FALSE(std::equal(plain.begin() + save_digest_offset, plain.end(),
                                decoded->begin() + save_digest_offset));
        // The body is really scrambled, and its seed goes into the trailer.
        EXPECT_FALSE(std::equal(plain.begin(), plain.begin() + 4096, file->begin()));
        // Looking a trailer byte up twice in the table gives back a byte of the seed, lowest
        // first: for 0x12345678 the first one yields 0x78.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(table[table[(*file)[save_body_size + i]]],
                      static_cast<std::uint8_t>(seed >> (8 * i)));
    }
}

TEST_F(SaveCodec, WrongSizesAndTablesGiveNothing) {
    const auto file = *encode_save_data(random_bytes(save_body_size, 3), table, 5);
    SaveTable repeated = table;
    // One value now occurs twice and another is missing, so the table is no permutation and cannot
    // be inverted. Both directions must refuse it.
    repeated[10] = repeated[11];
    EXPECT_FALSE(valid_save_table(repeated));
    EXPECT_TRUE(valid_save_table(table));
    // The size must match exactly; one byte short or long is refused before the contents can
    // matter.
    for (const std::size_t size : {save_file_size - 1, save_file_size + 1}) {
        std::vector<std::uint8_t> other(file);
        other.resize(size);
        EXPECT_FALSE(decode_save_data(other, table)) << size;
    }
    EXPECT_FALSE(decode_save_data(file, repeated));
    EXPECT_FALSE(encode_save_data(random_bytes(save_body_size - 1, 3), table, 5));
    EXPECT_FALSE(encode_save_data(random_bytes(save_body_size + 1, 3), table, 5));
    EXPECT_FALSE(encode_save_data(random_bytes(save_body_size, 3), repeated, 5));
    // Decoding with another permutation fails the check.
    EXPECT_FALSE(decode_save_data(file, testing::shuffled_table(8)));
}

TEST_F(SaveCodec, OnlyTheTwelveUncheckedBytesMayChange) {
    const std::vector<std::uint8_t> plain = random_bytes(save_body_size, 9);
    const auto file = *encode_save_data(plain, table, 0x0BADF00D);
    const auto original = *decode_save_data(file, table);
    // The first, a middle and the last checked byte, then the first byte of the digest and the
    // last of the body. A single flipped bit in one of them must make decoding fail.
    for (const std::size_t at : {std::size_t{0}, std::size_t{0x1000}, save_checked_size - 1,
                                 save_digest_offset, save_body_size - 1}) {
        std::vector<std::uint8_t> changed(file);
        changed[at] ^= 0x01;
        EXPECT_FALSE(decode_save_data(changed, table)) << std::hex << at;
    }
    // The gap between the checked data and the digest is covered by neither, so a change there
    // still decodes. Exactly one decoded byte differs, at the same index, which shows that the
    // scramble keeps positions and does not spread a change to neighbouring bytes.
    for (std::size_t at = save_checked_size; at < save_digest_offset; ++at) {
        std::vector<std::uint8_t> changed(file);
        changed[at] ^= 0x5A;
        const auto decoded = decode_save_data(changed, table);
        ASSERT_TRUE(decoded) << std::hex << at;
        std::size_t differing = 0;
        for (std::size_t i = 0; i < decoded->size(); ++i) differing += (*decoded)[i] != original[i];
        EXPECT_EQ(differing, 1u);
        EXPECT_NE((*decoded)[at], original[at]);
    }
}

TEST_F(SaveCodec, TheDigestIsSha1OfTheCheckedDataAndTheSalt) {
    std::vector<std::uint8_t> plain(save_body_size);
    // A pattern from plain arithmetic, so the expected digest can be recomputed with the line of
    // Python below. Index 36, for example, gives 252 % 251 = 1.
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::uint8_t>(i * 7 % 251);
    const auto decoded = *decode_save_data(*encode_save_data(plain, table, 0), table);
    std::string hex;
    for (std::size_t i = save_digest_offset; i < save_digest_offset + 20; ++i) {
        // Two hex digits and the terminator that snprintf adds.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", decoded[i]);
        hex += two;
    }
    // hashlib.sha1(bytes(i * 7 % 251 for i in range(0x16A0DC)) + b"0123456789abcdefghij")
    EXPECT_EQ(hex, "b91fc6b2fd899fcaed8e33cea541c3024ddd68d6");
}

// One save and what must come of it. When ready is false the whole preview must be the default
// one, even if other slots are good. A rank of 0 stands for a save whose slot 0 is unused, since a
// present slot has its rank byte plus one.
struct ExtractCase {
    const char* label;
    std::function<void(PlainSave&)> build;
    bool ready;
    const char* name;  // slot 0's name when ready
    std::uint32_t rank;
};

TEST_F(SaveCodec, SlotsAreExtractedOrTheWholeSaveIsUnavailable) {
    const ExtractCase cases[] = {
        {"surrogate pair",
         [](PlainSave& s) {
             // D83D DE00 combine to 0x10000 + (0x3D << 10) + 0x200 = U+1F600, which is F0 9F 98 80
             // in UTF-8.
             s.name(0, {'A', 0xD83D, 0xDE00, 0}).u8(0, 0x12, 1);
         },
         true, "A\xF0\x9F\x98\x80", 1},
        {"eight units, no terminator",
         [](PlainSave& s) {
             // A name holds eight units, so the ninth, Z, is dropped although no terminator comes
             // before it. Status 2 counts as used, like 1.
             s.name(0, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'Z'}).u8(0, 0x12, 2);
         },
         true, "ABCDEFGH", 1},
        {"high surrogate in unit 8",
         [](PlainSave& s) {
             // The low surrogate is the ninth unit and lies outside the name, so the high one
             // stays unpaired and becomes U+FFFD (EF BF BD).
             s.name(0, {'A', 'B', 'C', 'D', 'E', 'F', 'G', 0xD83D, 0xDE00}).u8(0, 0x12, 1);
         },
         true, "ABCDEFG\xEF\xBF\xBD", 1},
        {"control codes and unpaired surrogates",
         [](PlainSave& s) {
             // Two control codes, a low surrogate with no high one before it, and a high one
             // followed by B: each becomes its own U+FFFD. The expected literal is split before B,
             // which would otherwise be read as another digit of the hex escape.
             s.name(0, {'A', 0x01, 0x7F, 0xDC00, 0xD800, 'B', 0}).u8(0, 0x12, 1);
         },
         true,
         "A\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
         "B",
         1},
        {"rank byte 8", [](PlainSave& s) { s.used(0, "Ivo").u8(0, testing::rank_at, 8); }, true,
         "Ivo", 9},
        {"rank byte 9", [](PlainSave& s) { s.used(0, "Ivo").u8(0, testing::rank_at, 9); }, false,
         "", 0},
        {"status 3 beside valid slots",
         [](PlainSave& s) { s.used(0, "Ivo").used(1, "Uma").used(2, "Ed").u8(2, 0x12, 3); }, false,
         "", 0},
        {"status 3 in an otherwise empty slot",
         [](PlainSave& s) { s.used(0, "Ivo").u8(1, 0x12, 3); }, false, "", 0},
        {"used slot with an empty name", [](PlainSave& s) { s.used(1, "").used(0, "Ivo"); }, false,
         "", 0},
        {"no used slot", [](PlainSave&) {}, true, "", 0},
    };
    for (const ExtractCase& c : cases) {
        SCOPED_TRACE(c.label);
        PlainSave save;
        c.build(save);
        const SavePreview preview = decode_save_preview(save.encode(table), table);
        if (!c.ready) {
            // Comparing with a default preview also proves that nothing of the valid slots leaks
            // out of a refused save.
            EXPECT_EQ(preview, SavePreview{});
            continue;
        }
        ASSERT_EQ(preview.state, SavePreview::ready);
        EXPECT_EQ(preview.slots[0].name, c.name);
        // The stored rank counts from zero: byte 8 is shown as 9, the highest accepted, and byte 9
        // makes the save unavailable.
        EXPECT_EQ(preview.slots[0].rank, c.rank);
        EXPECT_EQ(preview.slots[0].present, c.rank != 0);
        EXPECT_FALSE(preview.slots[1].present);
    }
}

TEST_F(SaveCodec, ASlotCarriesItsNumbersGearAndAppearanceKey) {
    PlainSave save;
    // The middle slot is used, so a wrong block offset would show up as data in slot 0 or 2, which
    // must stay at their defaults.
    save.used(1, "Kestrel")
        .entry(1, testing::weapon_at, 1, 5, 0x0102)
        .entry(1, testing::feet_at, 1, 4, 300)
        .entry(1, testing::helmet_at, 1, 0, 7)
        .entry(1, testing::torso_at, 1, 1, 8)
        .entry(1, testing::braces_at, 0, 2, 9)
        .entry(1, testing::waist_at, 1, 3, 4095)
        .u32(1, testing::play_time_at, 3725)
        .u8(1, testing::rank_at, 4)
        .u32(1, testing::village_at, 120)
        .u32(1, testing::guild_at, 340)
        .u32(1, testing::money_at, 99999);
    const SavePreview preview = decode_save_preview(save.encode(table), table);
    ASSERT_EQ(preview.state, SavePreview::ready);
    // The appearance hash covers the block's first 104 (0x68) bytes, which end twelve bytes after
    // waist_at. Name, status and gear therefore affect it; play time, rank, points and money lie
    // further on and do not.
    DrovanSummary expected;
    expected.present = true;
    expected.name = "Kestrel";
    expected.money = 99999;
    expected.play_seconds = 3725;
    expected.rank = 5;
    // hashlib.sha256 of the block's first 104 bytes
    expected.appearance = "7527798068febf0d3f2736cd6428d129a451a1f3148894cd45ba909c30ca6fdd";
    expected.details = true;
    expected.village_points = 120;
    expected.guild_points = 340;
    // The summary's order differs from the block's: the feet entry, second in the save at 0x2C,
    // comes last here. An entry whose flag is off keeps its kind and id, as 2 and 9 show.
    expected.gear = {{{true, 5, 0x0102},
                      {true, 0, 7},
                      {true, 1, 8},
                      {false, 2, 9},
                      {true, 3, 4095},
                      {true, 4, 300}}};
    EXPECT_EQ(preview.slots[1], expected);
    EXPECT_EQ(preview.slots[0], DrovanSummary{});
    EXPECT_EQ(preview.slots[2], DrovanSummary{});
}

TEST(PlayTime, HoursAreNotBounded) {
    EXPECT_EQ(format_play_time(0), "0:00:00");
    // 3725 is 3600 + 2 * 60 + 5; minutes and seconds are padded to two digits, the hours are not.
    EXPECT_EQ(format_play_time(3725), "1:02:05");
    EXPECT_EQ(format_play_time(360000), "100:00:00");
}

}  // namespace
}  // namespace varnel::tq
