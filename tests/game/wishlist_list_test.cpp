// The wishlist's pin list and pin files: which recipes are taken, what a file must hold, what a
// damaged or oversized file leaves behind, the save's file key and the names of items.

#include "game/wishlist_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "game/hooks/string_table.h"
#include "game/steady_clock.h"
#include "game/wishlist_files.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/output_text.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace varnel::tq::wishlist;
using varnel::testing_support::read_text;

// The key's five numbers are operation, weapon, index, type and equipment, as the refusal cases
// below show. Item 300 stands before 120 here, while a pinned entry holds its materials sorted by
// item, so an expected stored list has to begin with 120.
Recipe sample(std::string name = "Iron Sword") {
    return Recipe{{0, 1, 12, 5, 40}, std::move(name), {{300, 2}, {120, 5}}};
}

// Binary mode keeps the byte count exact, which the size limit and the comparisons with read_text
// depend on. An existing file is truncated, and the stream closes on return, before the next call
// loads the file.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

TEST(WishlistPins, NormaliseAndRefuse) {
    struct Case {
        const char* what;
        Recipe recipe;
        bool accepted;
        std::vector<Material> stored;
    };
    const std::string long_name(257, 'a');
    // Amounts of one item are summed before the upper limit is checked: 1998 + 1998 = 3996 passes,
    // 1998 + 1999 = 3997 does not. Several refused values sit one step outside the accepted range,
    // such as 257 bytes of name after 256, so moving a limit by one shows up here.
    const std::vector<Case> cases = {
        {"two materials of one item merge",
         {{0, 1, 12, 5, 40}, "Blade", {{300, 2}, {120, 5}, {300, 7}}},
         true,
         {{120, 5}, {300, 9}}},
        {"merged 3996 still fits",
         {{0, 1, 12, 5, 40}, "Blade", {{9, 1998}, {9, 1998}}},
         true,
         {{9, 3996}}},
        {"merged 3997 is refused", {{0, 1, 12, 5, 40}, "Blade", {{9, 1998}, {9, 1999}}}, false, {}},
        {"five materials",
         {{0, 1, 12, 5, 40}, "Blade", {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}}},
         false,
         {}},
        {"no material", {{0, 1, 12, 5, 40}, "Blade", {}}, false, {}},
        {"empty name", {{0, 1, 12, 5, 40}, "", {{1, 1}}}, false, {}},
        {"256-byte name", {{0, 1, 12, 5, 40}, std::string(256, 'a'), {{1, 1}}}, true, {{1, 1}}},
        {"257-byte name", {{0, 1, 12, 5, 40}, long_name, {{1, 1}}}, false, {}},
        {"tab in the name", {{0, 1, 12, 5, 40}, "Iron\tSword", {{1, 1}}}, false, {}},
        {"delete byte in the name", {{0, 1, 12, 5, 40}, "Iron\x7F", {{1, 1}}}, false, {}},
        {"type 7", {{0, 1, 12, 7, 40}, "Blade", {{1, 1}}}, false, {}},
        {"equipment 0", {{0, 1, 12, 5, 0}, "Blade", {{1, 1}}}, false, {}},
        {"equipment 4096", {{0, 1, 12, 5, 4096}, "Blade", {{1, 1}}}, false, {}},
        {"index 8192", {{0, 1, 8192, 5, 40}, "Blade", {{1, 1}}}, false, {}},
        {"operation 2", {{2, 1, 12, 5, 40}, "Blade", {{1, 1}}}, false, {}},
        {"weapon 2", {{0, 2, 12, 5, 40}, "Blade", {{1, 1}}}, false, {}},
        {"item 0", {{0, 1, 12, 5, 40}, "Blade", {{0, 1}}}, false, {}},
        {"item 2048", {{0, 1, 12, 5, 40}, "Blade", {{2048, 1}}}, false, {}},
        {"count 0", {{0, 1, 12, 5, 40}, "Blade", {{1, 0}}}, false, {}},
        {"type 5 weapon", {{1, 1, 40, 5, 40}, "Blade", {{1, 1}}}, true, {{1, 1}}},
        {"type 6 weapon", {{1, 1, 40, 6, 40}, "Gun", {{1, 1}}}, true, {{1, 1}}},
        {"armour", {{0, 0, 77, 2, 40}, "Helm", {{1, 1}}}, true, {{1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list for each case, because most recipes here share the key 0 1 12 5 40 and pin()
        // refuses a key that is already pinned.
        List list;
        EXPECT_EQ(list.pin(c.recipe), c.accepted);
        ASSERT_EQ(list.entries.size(), c.accepted ? 1u : 0u);
        if (c.accepted) {
            EXPECT_EQ(list.entries[0].materials, c.stored);
        }
    }
}

TEST(WishlistPins, KeysAreUniqueAndReadinessFollowsCounts) {
    List list;
    // The counts are set before pinning and equal the need exactly, 2 of item 300 and 5 of item
    // 120, so pin() itself has to work out readiness without waiting for an observation.
    list.counts[300] = 2;
    list.counts[120] = 5;
    ASSERT_TRUE(list.pin(sample()));
    EXPECT_TRUE(list.entries[0].ready);
    EXPECT_FALSE(list.pin(sample("Other name, same key")));
    Recipe other = sample("Steel Sword");
    other.key.index = 13;
    ASSERT_TRUE(list.pin(other));
    EXPECT_TRUE(list.contains_name("Steel Sword"));
    EXPECT_FALSE(list.contains_name(""));
    EXPECT_EQ(list.checklist(sample().key),
              (std::vector<Requirement>{{120, 5, 5, 0}, {300, 2, 2, 0}}));
    EXPECT_FALSE(list.unpin({1, 1, 1, 1, 1}));
    EXPECT_TRUE(list.unpin(sample().key));
    ASSERT_EQ(list.recipes().size(), 1u);
    EXPECT_EQ(list.recipes()[0].name, "Steel Sword");
    EXPECT_TRUE(list.checklist(sample().key).empty());
}

TEST(WishlistPins, ObservationAnnouncesGainsOnlyBetweenQuestObservations) {
    struct Case {
        const char* what;
        bool first_quest;
        std::vector<Notice> expected;
    };
    // Both cases run the same counts and differ in the quest flag of the first observation. An
    // observation sets the baseline for the next one, and a rise is announced when both of them
    // were made in a quest.
    for (const Case& c :
         {Case{"two quest observations",
               true,
               {{Notice::kGained, 300, 2, ""}, {Notice::kReady, 0, 0, "Iron Sword"}}},
          Case{"the first outside a quest", false, {}}}) {
        SCOPED_TRACE(c.what);
        List list;
        Recipe recipe = sample();
        recipe.materials = {{300, 5}, {120, 1}};
        ASSERT_TRUE(list.pin(recipe));
        Counts counts{};
        counts[300] = 3;
        counts[120] = 4;
        // Nothing is announced for this step even inside a quest: the first counts, 3 and 4, are
        // taken as the starting stock and not as a rise from zero.
        list.observe(counts, c.first_quest);
        EXPECT_FALSE(list.entries[0].ready);
        counts[300] = 5;
        counts[120] = 4;
        // Item 300 goes from 3 to 5, a gain of 2 that also completes the recipe, so the gain
        // notice precedes the ready one. Readiness is updated in both cases, even where the
        // notices are withheld.
        list.observe(counts, true);
        EXPECT_TRUE(list.entries[0].ready);
        EXPECT_EQ(list.take_notices(), c.expected);
        EXPECT_TRUE(list.pending.empty());
        list.observe(counts, true);  // no rise, no notice
        EXPECT_TRUE(list.take_notices().empty());
        list.announce_ready();
        EXPECT_EQ(list.take_notices(), (std::vector<Notice>{{Notice::kReady, 0, 0, "Iron Sword"}}));
    }
}

TEST(WishlistPinFile, WritesAndReadsBack) {
    List list;
    ASSERT_TRUE(list.pin(sample(R"(The "Quoted" \ Blade)")));
    Recipe second = sample("Gun");
    second.key = {1, 1, 200, 6, 200};
    second.materials = {{7, 1}};
    ASSERT_TRUE(list.pin(second));
    std::stringstream file;
    list.write(file);
    // After the magic and version comes the entry count, then a line per entry: five key numbers,
    // the quoted name with quotes and backslashes escaped, the number of materials, and the item
    // and amount pairs. Item 120 precedes 300 because the stored, sorted list is written.
    EXPECT_EQ(file.str(),
              "TQWISHLIST 1\n2\n0 1 12 5 40 \"The \\\"Quoted\\\" \\\\ Blade\" 2 120 5 300 2\n"
              "1 1 200 6 200 \"Gun\" 1 7 1\n");
    List back;
    // Leftover state in the target shows that a successful read replaces more than the entries.
    // Three of item 7 would cover the second recipe's need of one, so stale counts would make it
    // ready.
    back.counts[7] = 3;
    back.observed = true;
    back.pending.push_back({});
    ASSERT_TRUE(back.read(file));
    EXPECT_EQ(back.recipes(), list.recipes());
    EXPECT_FALSE(back.entries[1].ready);  // counts start again from zero
    EXPECT_EQ(back.counts[7], 0u);
    EXPECT_FALSE(back.observed);
    EXPECT_TRUE(back.pending.empty());
}

TEST(WishlistPinFile, AcceptsAndRejects) {
    struct Case {
        const char* what;
        std::string text;
        bool valid;
        std::size_t entries;
    };
    std::string many = "TQWISHLIST 1\n10001\n";
    // The number past 32 bits is 4294967296 + 40. Wrapped to 32 bits it would become the valid
    // equipment 40, so the reader has to detect the overflow while parsing and cannot leave it to
    // the recipe checks. The wrong magic begins with the right one, so the whole token must match.
    const std::vector<Case> cases = {
        {"no entries", "TQWISHLIST 1\n0\n", true, 0},
        {"any whitespace", "TQWISHLIST\t1\r\n1\n 0  1 12 5 40\n\"A B\"\t1 9 9", true, 1},
        {"a bare name", "TQWISHLIST 1 1 0 1 12 5 40 Blade 1 9 9\n", true, 1},
        {"version 2", "TQWISHLIST 2\n0\n", false, 0},
        {"wrong magic", "TQWISHLISTS 1\n0\n", false, 0},
        {"10001 entries", many, false, 0},
        {"five materials", "TQWISHLIST 1\n1\n0 1 12 5 40 \"A\" 5 1 1 2 1 3 1 4 1 5 1\n", false, 0},
        {"a repeated key", "TQWISHLIST 1\n2\n0 1 12 5 40 \"A\" 1 1 1\n0 1 12 5 40 \"B\" 1 2 1\n",
         false, 0},
        {"a stray token", "TQWISHLIST 1\n1\n0 1 12 5 40 \"A\" 1 1 1\nx\n", false, 0},
        {"fewer entries than counted", "TQWISHLIST 1\n2\n0 1 12 5 40 \"A\" 1 1 1\n", false, 0},
        {"an unterminated name", "TQWISHLIST 1\n1\n0 1 12 5 40 \"A 1 1 1\n", false, 0},
        {"a signed number", "TQWISHLIST 1\n1\n0 1 12 5 40 \"A\" 1 -1 1\n", false, 0},
        {"a number past 32 bits", "TQWISHLIST 1\n1\n0 1 12 5 4294967336 \"A\" 1 1 1\n", false, 0},
        {"an invalid recipe", "TQWISHLIST 1\n1\n0 1 12 7 40 \"A\" 1 1 1\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        List list;
        // An entry pinned beforehand makes both outcomes visible: a valid file replaces it, so the
        // file without entries leaves zero, and a rejected file must leave it as it was, even when
        // the error comes after a good entry.
        ASSERT_TRUE(list.pin(sample("Kept")));
        const std::vector<Recipe> before = list.recipes();
        std::istringstream in(c.text);
        EXPECT_EQ(list.read(in), c.valid);
        if (c.valid)
            EXPECT_EQ(list.entries.size(), c.entries);
        else
            EXPECT_EQ(list.recipes(), before);  // untouched
    }
}

TEST(WishlistPinFile, DamagedFileIsKeptAndCopiedOnce) {
    struct Case {
        const char* what;
        std::string text;
    };
    for (const Case& c :
         {Case{"version 2", "TQWISHLIST 2\n0\n"}, Case{"a stray token", "TQWISHLIST 1\n0\n7\n"},
          Case{"five materials", "TQWISHLIST 1\n1\n0 1 12 5 40 \"A\" 5 1 1 2 1 3 1 4 1 5 1\n"}}) {
        SCOPED_TRACE(c.what);
        skrq_test::TempFolder folder("wishlist");
        const fs::path file = folder / "0123456789abcdef.txt";
        const fs::path invalid = folder / "0123456789abcdef.txt.invalid";
        write_file(file, c.text);
        List list;
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_pin_file(file, list), PinFileOutcome::invalid);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[wishlist] invalid pin file ignored\n");
        EXPECT_TRUE(list.entries.empty());
        EXPECT_EQ(read_text(file), c.text);
        EXPECT_EQ(read_text(invalid), c.text);

        write_file(file, "TQWISHLIST 9\n");  // a second bad load keeps the first copy
        testing::internal::CaptureStderr();
        EXPECT_EQ(load_pin_file(file, list), PinFileOutcome::invalid);
        // The captured text is dropped, but the call is still needed: it ends the capture, and
        // gtest allows one stderr capture at a time.
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(read_text(invalid), c.text);
    }
}

TEST(WishlistPinFile, MissingAndOversizedFilesAreIgnoredSilently) {
    skrq_test::TempFolder folder("wishlist");
    const fs::path file = folder / "k.txt";
    List list;
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_pin_file(file, list), PinFileOutcome::absent);
    // 0x400000 bytes, 4 MiB, is refused by size. The capture spans this load and the one of the
    // missing file, so neither may print anything.
    write_file(file, std::string(0x400000, ' '));
    EXPECT_EQ(load_pin_file(file, list), PinFileOutcome::too_large);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(fs::exists(folder / "k.txt.invalid"));
    fs::resize_file(file, 0x3FFFFF);  // one byte less is read (and is not a pin file)
    testing::internal::CaptureStderr();
    EXPECT_EQ(load_pin_file(file, list), PinFileOutcome::invalid);
    testing::internal::GetCapturedStderr();
}

TEST(WishlistPinFile, PersistReplacesTheFileOrKeepsThePreviousOne) {
    skrq_test::TempFolder folder("wishlist");
    const fs::path pins = folder / "nested" / "wishlist";
    List list;
    ASSERT_TRUE(list.pin(sample()));
    // persist() has to create both missing folder levels itself. The pins go to a .tmp file that
    // is then moved into place, so that name must be gone afterwards.
    persist(pins, "00000000000000aa", list);
    std::stringstream expected;
    list.write(expected);
    EXPECT_EQ(read_text(pins / "00000000000000aa.txt"), expected.str());
    EXPECT_FALSE(fs::exists(pins / "00000000000000aa.txt.tmp"));

    persist(pins, "", list);  // no key: nothing
    persist({}, "00000000000000bb", list);
    EXPECT_EQ(std::distance(fs::directory_iterator(pins), fs::directory_iterator()), 1);

    fs::create_directories(pins / "00000000000000cc.txt");  // the move cannot replace a folder
    testing::internal::CaptureStderr();
    persist(pins, "00000000000000cc", list);
    const std::string error = testing::internal::GetCapturedStderr();
    // rfind with position 0 tests for a prefix. The system's error number can differ between
    // platforms, so the text is checked before and after it.
    EXPECT_EQ(error.rfind("[wishlist] could not persist pins (system error ", 0), 0u) << error;
    EXPECT_NE(error.find("); previous file retained\n"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(pins / "00000000000000cc.txt.tmp"));
    EXPECT_TRUE(fs::is_directory(pins / "00000000000000cc.txt"));
}

// Computes the expected key independently: the bytes go to a Python script as hex with the slot in
// decimal, and the first line it prints comes back. A pipe that cannot open or prints nothing
// gives an empty string, which the comparison in the test then reports as a mismatch.
std::string oracle_key(const std::vector<std::uint8_t>& bytes, std::uint32_t slot) {
    std::string hex;
    char digits[3];
    for (std::uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        hex += digits;
    }
    const std::string command = "python3 " SKRQ_SOURCE_DIR "/tests/game/pin_key_oracle.py " + hex +
                                " " + std::to_string(slot);
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    char line[64] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::string out = read ? line : "";
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(WishlistPinFile, KeyOfTheSaveMatchesTheOracle) {
    skrq_test::GuestFixture guest;
    const std::uint32_t block = 0x09100000;
    // The records put nonzero bytes first, last, and on both sides of a zero, some of them above
    // 0x7F. A reader that stops at a zero byte or sign-extends would disagree with the oracle.
    const std::vector<std::vector<std::uint8_t>> characters = {
        {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {0x4B, 0x61, 0x72, 0x61, 0, 0xFF, 0x80, 0x7F, 1, 2, 3, 4, 5, 6, 7, 0xEE},
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}};
    for (const auto& bytes : characters) {
        guest.put_bytes(block + 0x4A0, bytes);
        std::set<std::string> keys;
        for (std::uint32_t slot = 0; slot < 3; ++slot) {
            const auto key = pin_file_key(guest.view(), block, slot);
            ASSERT_TRUE(key);
            EXPECT_EQ(*key, oracle_key(bytes, slot));
            keys.insert(*key);
        }
        EXPECT_EQ(keys.size(), 3u);
    }
    // A zeroed record gives no key, although a single nonzero byte at either end was enough above.
    guest.fill(block + 0x4A0, 16, 0);
    EXPECT_FALSE(pin_file_key(guest.view(), block, 1));
    // 0x09FFFB60 + 0x4A0 is 0x0A000000, so the sixteen bytes would begin right at the end of RAM.
    EXPECT_FALSE(pin_file_key(guest.view(), 0x09FFFB60, 0));  // the record would pass RAM's end
}

std::int64_t fake_now = 0;

TEST(WishlistItemNames, FromHandedNamesTheNamesFileOrTheId) {
    skrq_test::TempFolder data("wishlist-data");
    ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    fake_now = 50'000'000'000;
    varnel::tq::set_steady_clock([] { return fake_now; });

    // This lookup examines the names file, which does not exist yet, and starts the one-second
    // wait that the first check after write_names runs into.
    EXPECT_EQ(item_name(700), "#700");
    item_name(701, "Handed over");
    item_name(0, "never");
    item_name(2048, "never");
    EXPECT_EQ(item_name(701), "Handed over");
    EXPECT_EQ(item_name(0), "#0");
    EXPECT_EQ(item_name(2048), "#2048");

    const fs::path names = data / "save-preview" / "equipment-names.bin";
    fs::create_directories(names.parent_path());
    const auto write_names = [&](const std::string& name700) {
        varnel::tq::text::StringTable table;
        table.sections.resize(2);
        table.sections[1].resize(702);
        table.sections[1][700] = name700;
        table.sections[1][701] = "From the file";
        const auto bytes = varnel::tq::text::write_table(table, 1 << 20);
        ASSERT_TRUE(bytes);
        std::ofstream out(names, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes->data()),
                  static_cast<std::streamsize>(bytes->size()));
    };
    write_names("Dragon Scale");
    const auto first_time = fs::last_write_time(names);

    EXPECT_EQ(item_name(700), "#700");  // examined less than a second ago
    fake_now += 1'000'000'000;
    EXPECT_EQ(item_name(700), "Dragon Scale");
    EXPECT_EQ(item_name(701), "Handed over");  // handed names come first
    EXPECT_EQ(item_name(699), "#699");         // absent string

    write_names("Wyvern Scale");
    fs::last_write_time(names, first_time);  // same write time: not read again
    // The clock reaches 53 s, so the file is examined, found unchanged and not read. The next
    // examination is due at 54 s, which is why 53.5 s below still gives the old name.
    fake_now += 2'000'000'000;
    EXPECT_EQ(item_name(700), "Dragon Scale");
    fs::last_write_time(names, first_time + std::chrono::seconds(5));
    fake_now += 500'000'000;
    EXPECT_EQ(item_name(700), "Dragon Scale");  // changed, but a second has not passed
    fake_now += 500'000'000;
    EXPECT_EQ(item_name(700), "Wyvern Scale");

    // A changed file that cannot be read as a table drops the names cached from the earlier one,
    // so the item falls back to its number.
    write_file(names, "not a table");
    fs::last_write_time(names, first_time + std::chrono::seconds(9));
    fake_now += 1'000'000'000;
    EXPECT_EQ(item_name(700), "#700");
    varnel::tq::set_steady_clock({});
    ::unsetenv("SKRQ_DATA_DIR");
}

}  // namespace
