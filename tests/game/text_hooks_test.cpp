// The game-text hooks called as translated code calls them, on guest memory laid out as the
// game's entry loader and glyph cache lay it out: translated tables written into the guest
// buffer, the buffer's limits, entry 19's hand-off, the glyph mapping and pinning, and the
// game's own text behind a translation.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "game/hooks/profile_hooks.h"
#include "game/hooks/text_hooks.h"
#include "tests/game/text_support.h"
#include "tests/support/guest_fixture.h"

namespace varnel::tq::text {
namespace {

using skrq_test::GuestFixture;
using text_test::reset_text_state;
using text_test::tagged_lines;
using Context = quorvex::AllegrexContext;

// Guest memory and registers are filled by small helpers, a hook is called directly, and its
// printed lines, registers and guest bytes are compared with exact expectations. Translations, the
// font map and the record of what was already reported live in the process-wide text state, not in
// the guest, so a fresh guest alone does not start a test over. The fixture therefore resets that
// state and the catalogue callback around each test. Tests that loop over cases build a new guest
// for each one, so that bytes left by one case cannot decide the next.
constexpr std::uint32_t kLoader = 0x08A00000;
constexpr std::uint32_t kRecord = 0x08B00000;
constexpr std::uint32_t kData = 0x09000000;

// The entry loader's current record: entry number, data address, the two parts of the size.
struct Record {
    // The defaults describe a record the hook accepts once a size is given, so a test names just
    // the fields it cares about. The buffer size is the sum of both parts; with neither set it is
    // zero.
    std::uint16_t entry = 7;
    std::uint32_t data = kData;
    std::uint32_t part1 = 0;
    std::uint32_t part2 = 0;
    std::uint8_t active = 1;
    std::uint32_t record = kRecord;
    std::uint32_t loader = kLoader;
};

// Lays out what the hook follows: register S0 gives the loader, the word at loader + 0x2FBC8
// points to the record, and the record gives the data address and size. The table's own bytes are
// placed separately by the test.
void put_record(GuestFixture& guest, const Record& r) {
    guest.reg(Context::kS0, r.loader);
    // The sum is formed in 64 bits and then cut to a guest address: loader 0xFFFFFFF0 gives
    // 0x10002FBB8, which becomes 0x2FBB8. The pointer is stored just when guest memory holds all
    // four bytes there, so bad loaders can be tried without the helper itself writing out of
    // bounds.
    const std::uint64_t slot = std::uint64_t{r.loader} + 0x2FBC8;
    if (guest.memory.contains(static_cast<std::uint32_t>(slot), 4))
        guest.put32(static_cast<std::uint32_t>(slot), r.record);
    // A record that does not fit in guest memory is left unwritten, while the pointer to it stays
    // in the slot. The hook then meets a pointer it has to refuse by itself.
    if (!guest.memory.contains(r.record, 32)) return;
    guest.put16(r.record + 0x02, r.entry)
        .put32(r.record + 0x04, r.data)
        .put32(r.record + 0x08, r.part1)
        .put32(r.record + 0x0C, r.part2)
        .put8(r.record + 0x1A, r.active);
}

// Repeated calls see the same guest and the same text state, as when the game loads an entry
// again. The output of all calls comes back as one string, which is how the tests show that a
// warning is printed once.
std::string run_entry_loaded(GuestFixture& guest, int times = 1) {
    testing::internal::CaptureStdout();
    for (int i = 0; i < times; ++i) entry_loaded(guest.context, guest.view());
    return testing::internal::GetCapturedStdout();
}

std::vector<std::uint8_t> game_table() { return text_test::generated_table("three_sections.bin"); }

// Both the text state and the catalogue callback outlive a test, so they are reset before it and
// again after it. Without the second reset a callback or translation could reach tests outside
// this fixture.
class TextHooks : public testing::Test {
protected:
    void SetUp() override {
        reset_text_state();
        set_catalogue_seen(nullptr);
    }
    void TearDown() override {
        reset_text_state();
        set_catalogue_seen(nullptr);
    }
    // Replaces all texts of the entry; a second call for the same entry does not merge with the
    // first.
    void translate(std::uint32_t entry, std::map<Key, std::string> texts) {
        text_state().translations[entry] = std::move(texts);
    }
    GuestFixture guest;
};

TEST_F(TextHooks, TranslationIsWrittenAndTheTailZeroed) {
    const auto table = game_table();
    // The buffer is 0x40 bytes longer than the table. The fill covers 0x41 bytes of 0xAA, so one
    // marked byte lies just past the buffer and shows a write that runs over its end.
    const std::uint32_t size = static_cast<std::uint32_t>(table.size()) + 0x40;
    guest.put_bytes(kData, table).fill(kData + table.size(), 0x41, 0xAA);
    // The size is split over both parts, so a hook that read just the first would print a size
    // 0x10 too small. Two of the four translations name a section or string the table lacks, and
    // are counted as unknown.
    put_record(guest, {.entry = 7, .part1 = size - 0x10, .part2 = 0x10});
    translate(7, {{{0, 1}, "uno"}, {{1, 3}, "tres"}, {{5, 0}, "x"}, {{0, 999}, "y"}});

    const std::string output = run_entry_loaded(guest);

    auto expected = read_table(table);
    ASSERT_TRUE(expected.has_value());
    *expected->sections[0][1] = "uno";
    *expected->sections[1][3] = "tres";
    const auto written = write_table(*expected, size);
    ASSERT_TRUE(written.has_value());
    std::vector<std::uint8_t> buffer = *written;
    // The new table is shorter than the buffer, and the space after it held 0xAA or old table
    // bytes. Padding the expectation with zeros makes leftovers there a failure.
    buffer.resize(size, 0);
    buffer.push_back(0xAA);  // the byte after the buffer stays
    EXPECT_EQ(guest.bytes(kData, size + 1), buffer);
    char line[160];
    std::snprintf(line, sizeof line,
                  "[tq-text] entry 7: 2 strings translated, 2 unknown indexes, 0x%zX of 0x%X bytes",
                  written->size(), size);
    EXPECT_EQ(tagged_lines(output), std::vector<std::string>{line});

    // The shared string at (1, 7) keeps the game's text; the game's text is behind "uno".
    const auto back = read_table(guest.bytes(kData, size));
    ASSERT_TRUE(back.has_value());
    // In the game's table (1, 7) reads the same text as (1, 3). Translating (1, 3) to "tres" must
    // not change the other index, so the writer cannot simply overwrite the shared characters in
    // place.
    EXPECT_EQ(back->sections[1][7], "section 1 string 3");
    const char* other = "not translated";
    EXPECT_STREQ(original_text("uno"), "section 0 string 1");
    // These are character pointers, so EXPECT_EQ compares addresses: a text without a translation
    // has to come back as the very pointer passed in, and null as null. The line before uses
    // EXPECT_STREQ because there the characters matter.
    EXPECT_EQ(original_text(other), other);
    EXPECT_EQ(original_text(nullptr), nullptr);
    EXPECT_EQ(varnel::tq::original_text("tres"), "section 1 string 3");
    // "x" was meant for (5, 0), which the table does not have. It was never written, so no game
    // text stands behind it and it comes back unchanged.
    EXPECT_EQ(varnel::tq::original_text("x"), "x");
}

TEST_F(TextHooks, TableOfExactlyTheBufferFitsOneByteMoreKeepsTheGame) {
    const auto table = game_table();
    // The game's string has 18 characters. A translation of 28 makes the table 10 bytes longer and
    // fills the buffer to its last byte, while 29 needs one byte more than there is.
    const std::uint32_t size = static_cast<std::uint32_t>(table.size()) + 10;
    const std::string original = "section 0 string 0";

    // Ten bytes longer than the game's string: exactly the buffer.
    guest.put_bytes(kData, table);
    put_record(guest, {.entry = 7, .part1 = size});
    translate(7, {{{0, 0}, std::string(original.size() + 10, 'F')}});
    std::string output = run_entry_loaded(guest);
    const auto back = read_table(guest.bytes(kData, size));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->sections[0][0], std::string(original.size() + 10, 'F'));
    char fitted[120];
    std::snprintf(fitted, sizeof fitted,
                  "[tq-text] entry 7: 1 strings translated, 0 unknown indexes, 0x%X of 0x%X bytes",
                  size, size);
    EXPECT_EQ(tagged_lines(output), std::vector<std::string>{fitted});

    // Eleven bytes longer: the game's bytes stay, and the warning comes once over two loads.
    GuestFixture fresh;
    fresh.put_bytes(kData, table);
    // Another entry number is used because the text state still holds entry 7's translation and
    // messages; a new guest does not clear them.
    put_record(fresh, {.entry = 8, .part1 = size});
    translate(8, {{{0, 0}, std::string(original.size() + 11, 'G')}});
    output = run_entry_loaded(fresh, 2);
    auto padded = table;
    // Nothing was written after the table in this guest, so those ten bytes are still zero. The
    // comparison therefore covers the whole buffer and would show a table written in part before
    // the size was found too big.
    padded.resize(size, 0);
    EXPECT_EQ(fresh.bytes(kData, size), padded);
    char warning[120];
    std::snprintf(warning, sizeof warning,
                  "[tq-text] entry 8: translation is bigger than the 0x%X-byte buffer; kept "
                  "English",
                  size);
    EXPECT_EQ(tagged_lines(output), std::vector<std::string>{warning});
}

TEST_F(TextHooks, NotAStringTableIsReportedOnce) {
    guest.fill(kData, 64, 0xEE);
    put_record(guest, {.entry = 9, .part1 = 64});
    translate(9, {{{0, 0}, "x"}});
    const std::string output = run_entry_loaded(guest, 2);
    EXPECT_EQ(tagged_lines(output),
              std::vector<std::string>{
                  "[tq-text] entry 9: not a string table (bad header); kept English"});
    EXPECT_EQ(guest.bytes(kData, 64), std::vector<std::uint8_t>(64, 0xEE));
}

// This lives outside the fixture and is not cleared by its reset, so a test that installs the
// callback clears it first. The callback stores a copy, since the span is a view that need not
// outlast the call.
std::vector<std::vector<std::uint8_t>> catalogue;
void keep_catalogue(std::span<const std::uint8_t> bytes, const quorvex::AotFastView&) {
    catalogue.emplace_back(bytes.begin(), bytes.end());
}

TEST_F(TextHooks, EntryNineteenReachesTheCatalogueWithoutMods) {
    catalogue.clear();
    set_catalogue_seen(keep_catalogue);
    const auto table = game_table();
    guest.put_bytes(kData, table);
    put_record(guest, {.entry = 19, .part1 = static_cast<std::uint32_t>(table.size())});
    EXPECT_EQ(tagged_lines(run_entry_loaded(guest)), std::vector<std::string>{});
    ASSERT_EQ(catalogue.size(), 1u);
    EXPECT_EQ(catalogue[0], table);

    put_record(guest, {.entry = 20, .part1 = static_cast<std::uint32_t>(table.size())});
    run_entry_loaded(guest);
    // The size limit for the hand-off is 0x400000 bytes inclusive: 0x400000 + 1 is refused, and
    // 0x3FFFFF + 1 further down is accepted. Data at 0x09000000 leaves room for both sizes below
    // 0x0A000000, so the end of RAM does not decide here.
    put_record(guest, {.entry = 19, .part1 = 0x400000, .part2 = 1});
    run_entry_loaded(guest);
    EXPECT_EQ(catalogue.size(), 1u);
    put_record(guest, {.entry = 19, .part1 = 0x3FFFFF, .part2 = 1});
    run_entry_loaded(guest);
    EXPECT_EQ(catalogue.size(), 2u);
}

TEST_F(TextHooks, RecordsThatFailTheirBoundsChangeNothing) {
    catalogue.clear();
    set_catalogue_seen(keep_catalogue);
    const auto table = game_table();
    const std::uint32_t n = static_cast<std::uint32_t>(table.size());
    // Entry 19 with a translation has two visible effects, the printed line and the catalogue
    // call. A record that wrongly passed its checks would show up in at least one of them.
    translate(19, {{{0, 0}, "x"}});
    const Record base{.entry = 19, .part1 = n};
    const auto with = [&](auto change) {
        Record r = base;
        change(r);
        return r;
    };
    struct Case {
        const char* name;
        Record record;
    };
    // Each case breaks one rule, mostly by the smallest step. A record at 0x0A000000 - 28 needs 32
    // bytes and ends 4 past RAM; data at 0x0A000000 - n + 1 ends one past. Sizes 0xFFFFFFF8 and
    // 0x18 add up to 0x10 in 32 bits, which would look like a small valid buffer, so the sum has
    // to be made in 64 bits.
    const Case cases[] = {
        {"inactive", with([](Record& r) { r.active = 0; })},
        {"loader slot past RAM", with([](Record& r) { r.loader = 0x0A000000 - 0x2FBC8 - 2; })},
        {"loader slot below the game's RAM", with([](Record& r) { r.loader = 0x08000000; })},
        {"loader wraps", with([](Record& r) { r.loader = 0xFFFFFFF0; })},
        {"record misaligned", with([](Record& r) { r.record = kRecord + 2; })},
        {"record past RAM", with([](Record& r) { r.record = 0x0A000000 - 28; })},
        {"record below the game's RAM", with([](Record& r) { r.record = 0x087FFFE0; })},
        {"buffer of 7 bytes", with([](Record& r) { r.part1 = 7; })},
        {"data below the game's RAM", with([](Record& r) { r.data = 0x087FFFF0; })},
        {"data past RAM", with([&](Record& r) { r.data = 0x0A000000 - n + 1; })},
        {"size wraps in 32 bits", with([](Record& r) { r.part1 = 0xFFFFFFF8, r.part2 = 0x18; })},
        {"size of 8 GiB", with([](Record& r) { r.part1 = r.part2 = 0xFFFFFFFF; })},
    };
    for (const Case& c : cases) {
        GuestFixture fresh;
        fresh.put_bytes(kData, table);
        put_record(fresh, c.record);
        const std::string output = run_entry_loaded(fresh);
        EXPECT_EQ(tagged_lines(output), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(fresh.bytes(kData, n), table) << c.name;
    }
    EXPECT_TRUE(catalogue.empty());

    // The highest data address that still holds the whole buffer is used.
    GuestFixture last;
    last.put_bytes(0x0A000000 - n, table);
    // The buffer now ends exactly at 0x0A000000, one byte lower than the refused case. One printed
    // line and one catalogue call also prove that the base record is good, so the refusals above
    // come from the changed fields.
    put_record(last, with([&](Record& r) { r.data = 0x0A000000 - n; }));
    EXPECT_EQ(tagged_lines(run_entry_loaded(last)).size(), 1u);
    EXPECT_EQ(catalogue.size(), 1u);
}

std::string glyph_run(GuestFixture& guest, std::uint32_t a1, int times, bool* result) {
    // V0 starts with a marker value, so the test can tell a hook that left the return register
    // alone from one that wrote to it. The result parameter keeps the last call's answer.
    guest.reg(Context::kA1, a1).reg(Context::kV0, 0x1234);
    testing::internal::CaptureStdout();
    for (int i = 0; i < times; ++i) *result = map_glyph(guest.context, guest.view());
    return testing::internal::GetCapturedStdout();
}

TEST_F(TextHooks, MapGlyph) {
    bool result = true;
    EXPECT_EQ(glyph_run(guest, 0x41, 3, &result), "");
    EXPECT_FALSE(result);
    EXPECT_EQ(guest.reg(Context::kV0), 0x1234u);
    EXPECT_EQ(tagged_lines(glyph_run(guest, 0xE9, 3, &result)),
              std::vector<std::string>{"[tq-text] U+00E9 has no glyph; shows '?'"});
    EXPECT_FALSE(result);
    EXPECT_EQ(guest.reg(Context::kV0), 0x1234u);

    text_state().glyphs = {{0xE9, 100}};
    EXPECT_EQ(glyph_run(guest, 0x7F00E9, 1, &result), "");  // only the low half counts
    EXPECT_TRUE(result);
    // V0 receives the character code 0xE9, not cell 100 from the font map.
    EXPECT_EQ(guest.reg(Context::kV0), 0xE9u);
    EXPECT_EQ(glyph_run(guest, 0x7F, 1, &result), "");
    EXPECT_FALSE(result);
}

// Offsets into the glyph cache: two bytes per character giving its cell, two bytes per cell giving
// its character, and one state byte per cell. The first two tables point at each other, so moving
// a glyph has to update both.
constexpr std::uint32_t cell_of(std::uint32_t object, std::uint32_t c) {
    return object + kCellOfCharacter + 2 * c;
}
constexpr std::uint32_t character_of(std::uint32_t object, std::uint32_t cell) {
    return object + kCharacterOfCell + 2 * cell;
}
constexpr std::uint32_t state_of(std::uint32_t object, std::uint32_t cell) {
    return object + kCellState + cell;
}

// A glyph cache with U+00E9 in cell 50 and U+00E8 in cell 100, both cells in use.
void put_cache(GuestFixture& guest, std::uint32_t object) {
    // The whole object gets a known background, so a stray write anywhere in it shows up when the
    // bytes are compared.
    guest.fill(object, kGlyphCacheSize, 0x11);
    guest.put16(cell_of(object, 0xE9), 50).put16(character_of(object, 50), 0xE9);
    guest.put16(cell_of(object, 0xE8), 100).put16(character_of(object, 100), 0xE8);
    guest.put8(state_of(object, 50), 1).put8(state_of(object, 100), 1);
}

std::string pin_run(GuestFixture& guest, std::uint32_t object, std::uint32_t character) {
    guest.reg(Context::kA0, object).reg(Context::kA1, character);
    testing::internal::CaptureStdout();
    glyph_cache_lookup(guest.context, guest.view());
    return testing::internal::GetCapturedStdout();
}

TEST_F(TextHooks, PinningTakesTheCellAndLeavesExactlyThoseBytes) {
    text_state().glyphs = {{0xE9, 100}};
    // Besides a plain address, the loop takes an odd one, where the 16-bit fields are misaligned,
    // and the highest one at which the whole cache still fits in RAM.
    for (const std::uint32_t object : {0x09200000u, 0x09300001u, 0x0A000000u - kGlyphCacheSize}) {
        SCOPED_TRACE(object);
        GuestFixture cache;
        put_cache(cache, object);
        std::vector<std::uint8_t> expected = cache.bytes(object, kGlyphCacheSize);
        const auto set16 = [&](std::uint32_t address, std::uint16_t value) {
            expected[address - object] = static_cast<std::uint8_t>(value);
            expected[address - object + 1] = static_cast<std::uint8_t>(value >> 8);
        };
        // U+00E9 moves from cell 50 to cell 100, which U+00E8 held. U+00E8 therefore loses its
        // cell (0xFFFF), cell 100 gets state 2 and cell 50 state 0. Cell 50's own character field
        // still says 0xE9, and the comparison holds the hook to leaving it so.
        set16(cell_of(object, 0xE8), 0xFFFF);
        set16(cell_of(object, 0xE9), 100);
        set16(character_of(object, 100), 0xE9);
        expected[state_of(object, 100) - object] = 2;
        expected[state_of(object, 50) - object] = 0;

        const std::string output = pin_run(cache, object, 0xE9);
        EXPECT_EQ(cache.bytes(object, kGlyphCacheSize), expected);
        char line[96];
        std::snprintf(line, sizeof line, "[tq-text] U+00E9 pinned to cell 100 (text object 0x%08X)",
                      object);
        if (object == 0x09200000u) {
            EXPECT_EQ(tagged_lines(output), std::vector<std::string>{line});
        }
        // Pinned again: nothing moves, the cell stays in use, and nothing more is printed.
        expected[state_of(object, 100) - object] = 2;
        EXPECT_EQ(pin_run(cache, object, 0xE9), "");
        EXPECT_EQ(cache.bytes(object, kGlyphCacheSize), expected);
    }
}

TEST_F(TextHooks, PinningRefusesWhatFailsItsRules) {
    // Cells 95 and 132 are put straight into the state, past the font-map parser that would refuse
    // them, so the hook's own range check is tested. U+00E8 sits in the cache but not in the map.
    text_state().glyphs = {{0xE9, 100}, {0xEA, 95}, {0xEB, 132}, {0xFFF0, 100}};
    struct Case {
        const char* name;
        std::uint32_t object;
        std::uint32_t character;
    };
    const Case cases[] = {
        {"a byte too high", 0x0A000000u - kGlyphCacheSize + 1, 0xE9},
        {"below the game's RAM", 0x087FFFFF, 0xE9},
        {"ASCII", 0x09200000, 0x41},
        {"not in the font map", 0x09200000, 0xE8},
        {"cell 95", 0x09200000, 0xEA},
        {"cell 132", 0x09200000, 0xEB},
        {"character 0xFFF0", 0x09200000, 0xFFF0},
    };
    for (const Case& c : cases) {
        GuestFixture cache;
        // For the case one byte too high, the cache is laid at the last address where it fits,
        // because the fixture could not write it at the object's address. In the other cases the
        // two addresses are equal.
        const std::uint32_t laid = std::min(c.object, 0x0A000000u - kGlyphCacheSize);
        put_cache(cache, laid);
        const auto before = cache.bytes(laid, kGlyphCacheSize);
        EXPECT_EQ(pin_run(cache, c.object, c.character), "") << c.name;
        EXPECT_EQ(cache.bytes(laid, kGlyphCacheSize), before) << c.name;
    }
}

}  // namespace
}  // namespace varnel::tq::text
