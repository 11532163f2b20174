// Save preview files in a real game folder: the writer against golden files, its refusals and
// failures, and the readers over hand-written files.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "game/preview_file.h"
#include "tests/game/save_builder.h"
#include "tests/support/temp_folder.h"

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;
using testing::PlainSave;

// Appearance expected for the slot that kestrel(0) fills: 64 lower-case hex digits. The reader is
// strict about this form. The ignored-lines case gives it 64 upper-case digits and a short value,
// and both leave the field empty.
constexpr const char* kestrel_key =
    "7527798068febf0d3f2736cd6428d129a451a1f3148894cd45ba909c30ca6fdd";
// 2020-01-01T00:00:00Z as a preview stamp. The Unix time 1577836800 plus the 11644473600 seconds
// from 1601 to 1970 is 13222310400, and times 10,000,000 ticks a second that gives this number. It
// must stay in step with set_2020.
constexpr const char* stamp_2020 = "132223104000000000";

// Binary mode keeps every byte, so a golden comparison also notices a changed line ending. A file
// that cannot be opened reads as an empty string and does not throw.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string golden(const char* name) {
    return read_text(fs::path(SKRQ_SOURCE_DIR) / "tests/game/fixtures" / name);
}

// The epoch of file_clock depends on the standard library, so the Unix time goes through from_sys
// and is not used as a file time directly.
void set_2020(const fs::path& file) {
    fs::last_write_time(file, std::chrono::file_clock::from_sys(
                                  std::chrono::sys_seconds{std::chrono::seconds{1577836800}}));
}

class PreviewFile : public ::testing::Test {
public:
    // The scramble settings are shared by the whole process. They must be set before a save is
    // encoded or decoded, and TearDown puts the defaults back so that no later test inherits them.
    void SetUp() override { scramble_settings() = testing::test_scramble(); }
    void TearDown() override { scramble_settings() = ScrambleSettings{}; }

    fs::path ms0() const { return game / "ms0"; }
    fs::path save_path() const { return ms0() / "PSP/SAVEDATA/QDKX58273/KLDRSAV.BIN"; }
    // The preview folder lies beside ms0, not inside it, so a test can remove ms0 and still read
    // the preview.
    fs::path preview() const { return game / "save-preview" / "QDKX58273.txt"; }

    // Puts the scrambled save where the game keeps it, dated 2020-01-01T00:00:00Z.
    std::vector<std::uint8_t> place(const PlainSave& save) {
        const std::vector<std::uint8_t> bytes = save.encode(table);
        fs::create_directories(save_path().parent_path());
        // The stream is a temporary that closes at the end of this statement. The date has to be
        // set after that, because a later flush would move the modification time and the stamp
        // would no longer be stamp_2020.
        std::ofstream(save_path(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        set_2020(save_path());
        return bytes;
    }
    // The save's bytes come from the caller, while the stamp comes from the file under root, so
    // place() has to run first. The defaults name the one folder and file that are recorded; the
    // refusal cases override them.
    void record(std::span<const std::uint8_t> bytes, const fs::path& root,
                const char* folder = "QDKX58273", const char* file = "KLDRSAV.BIN") {
        record_save_preview(table, root, folder, file, bytes);
    }
    void write_preview(const std::string& text) {
        fs::create_directories(preview().parent_path());
        std::ofstream(preview(), std::ios::binary) << text;
    }

    // Encoding, recording and decoding must all use this one table, or the save would not decode
    // to what was put in.
    const SaveTable table = testing::shuffled_table(11);
    // Declared before game, which is built from it: members are initialised in the order of their
    // declaration.
    skrq_test::TempFolder folder{"preview-file"};
    fs::path game = folder / "game";
};

// The root is given with and without a trailing separator because the preview folder is a sibling
// of it. For "game/ms0/" parent_path() gives "game/ms0", not "game", so both spellings have to be
// brought to the same file.
TEST_F(PreviewFile, TheWrittenFileMatchesTheGoldenFiles) {
    PlainSave one;
    one.kestrel(0);
    PlainSave three;
    three.kestrel(0).used(1, "Uma").used(2, "Ed").u8(2, testing::rank_at, 8);
    three.u32(2, testing::money_at, 7).u32(2, testing::play_time_at, 360000);
    struct Case {
        const PlainSave* save;
        const char* golden;
        fs::path root;
    } cases[] = {
        {&one, "preview_one_slot.txt", ms0()},
        {&one, "preview_one_slot.txt", ms0() / ""},
        {&three, "preview_three_slots.txt", ms0()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root.string() + " " + c.golden);
        // Clears the last case's output, so a writer that did nothing could not pass on an old
        // file.
        fs::remove_all(game / "save-preview");
        record(place(*c.save), c.root);
        EXPECT_EQ(read_text(preview()), golden(c.golden));
        EXPECT_FALSE(fs::exists(preview().string() + ".tmp"));
        const SavePreview read = read_save_preview(c.root);
        // Round trip: the text read back must equal the preview decoded straight from the save, so
        // a field lost in writing or reading shows up here even if the golden text matches.
        EXPECT_EQ(read, decode_save_preview(c.save->encode(table), table));
    }
    EXPECT_EQ(preview_file(ms0()), preview());
    EXPECT_EQ(preview_file(ms0() / ""), preview());
}

TEST_F(PreviewFile, OtherSavesUnreadableSavesAndFailedWritesLeaveTheOldFile) {
    PlainSave save;
    save.kestrel(0);
    const std::vector<std::uint8_t> bytes = place(save);
    // Text the writer would not produce itself, so any write over it is noticed.
    const std::string old_text = "TQPREVIEW 1\nold\n";
    std::vector<std::uint8_t> corrupt(bytes);
    // One flipped bit is enough to make the save fail its check.
    corrupt[100] ^= 1;
    const fs::path temporary = preview().string() + ".tmp";
    struct Case {
        const char* label;
        std::function<void()> run;
    } cases[] = {
        {"another save folder", [&] { record(bytes, ms0(), "QDKX58273DAT"); }},
        {"another file name", [&] { record(bytes, ms0(), "QDKX58273", "KLDRSAV.BAK"); }},
        {"lower-case file name", [&] { record(bytes, ms0(), "QDKX58273", "kldrsav.bin"); }},
        {"a save that fails its check", [&] { record(corrupt, ms0()); }},
        {"a folder where the temporary file goes",
         [&] {
             // A folder at this path keeps the temporary file from being opened. It must survive
             // the call, and it is removed afterwards because the loop expects nothing there.
             // fs::remove takes only an empty folder, so it would throw if something had been put
             // inside.
             fs::create_directories(temporary);
             record(bytes, ms0());
             EXPECT_TRUE(fs::is_directory(temporary));
             fs::remove(temporary);
         }},
        {"a folder where the preview goes",
         [&] {
             // The old file has to go before a folder can take its name. The inner folder keeps
             // that folder from being empty, so it cannot be replaced by a rename, and the check
             // below shows it was left alone.
             fs::remove(preview());
             fs::create_directories(preview() / "inside");
             record(bytes, ms0());
             EXPECT_TRUE(fs::is_directory(preview() / "inside"));
             fs::remove_all(preview());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        write_preview(old_text);
        c.run();
        // The last case removes the preview itself, so there is no old text left to compare.
        if (fs::exists(preview())) {
            EXPECT_EQ(read_text(preview()), old_text);
        }
        EXPECT_FALSE(fs::exists(temporary));
    }
    // Without a save file there is no stamp, so nothing is written.
    fs::remove_all(game);
    // The bytes are still a valid save here; only the missing file stops the write.
    record(bytes, ms0());
    EXPECT_FALSE(fs::exists(preview()));
}

TEST_F(PreviewFile, StampsCountHundredNanosecondsSince1601) {
    PlainSave save;
    save.kestrel(0);
    record(place(save), ms0());
    std::istringstream lines(read_text(preview()));
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    EXPECT_EQ(line, std::string("stamp ") + stamp_2020);
}

// Three slot lines in order, the least a readable preview needs. After the index come the present
// flag (0 or 1), the rank, two more numbers and the name. One space separates the name and the
// rest of the line belongs to it, so an empty slot ends in a space and "3725  Kes trel" gives "
// Kes trel".
std::string slot_lines(const std::string& slot0 = "slot 0 1 5 99999 3725 Kestrel") {
    return slot0 + "\nslot 1 0 0 0 0 \nslot 2 0 0 0 0 \n";
}

struct ReadCase {
    const char* label;
    std::function<void(PreviewFile&)> prepare;  // hand-written files over a recorded preview
    std::uint32_t state;
    // May be empty when the state alone settles the case. It also runs for states other than
    // ready.
    std::function<void(const SavePreview&)> check;
};

TEST_F(PreviewFile, TheLauncherReadsWhatMatchesTheSave) {
    // The stamp matches the placed save; otherwise the state would be pending and the slot lines
    // would not decide the result. The first line is 12 characters with its line end, so
    // head.substr(12) is the stamp line alone.
    const std::string head = std::string("TQPREVIEW 1\nstamp ") + stamp_2020 + "\n";
    auto file = [](const std::string& text) {
        // Captures a copy of the text, since the closure runs long after the argument is gone.
        return [text](PreviewFile& f) { f.write_preview(text); };
    };
    // The size cases pad this text with one line of x, which the reader skips as unknown. The
    // filler is the limit less full.size() less 1 for the line end, so the totals are exactly
    // 4096, still read, and 4097, refused.
    const std::string full = golden("preview_one_slot.txt");
    ReadCase cases[] = {
        {"no save", [](PreviewFile& f) { fs::remove(f.save_path()); }, SavePreview::no_save, {}},
        {"no preview", [](PreviewFile& f) { fs::remove(f.preview()); }, SavePreview::pending, {}},
        {"the save rewritten after recording",
         [](PreviewFile& f) {
             // One second is 10,000,000 ticks, so the save's stamp becomes 132223104010000000 and
             // no longer equals the recorded one.
             fs::last_write_time(f.save_path(),
                                 fs::last_write_time(f.save_path()) + std::chrono::seconds(1));
         },
         SavePreview::pending,
         [this](const SavePreview&) {
             // A backup's copy of the same file still reads.
             const SavePreview copy = read_preview_file(preview());
             EXPECT_EQ(copy.state, SavePreview::ready);
             EXPECT_EQ(copy.slots[0].name, "Kestrel");
         }},
        {"the recorded preview", [](PreviewFile&) {}, SavePreview::ready,
         [](const SavePreview& p) {
             EXPECT_EQ(p.slots[0].appearance, kestrel_key);
             EXPECT_EQ(p.slots[0].gear[5], (EquippedItem{true, 4, 300}));
             EXPECT_TRUE(p.slots[0].details);
         }},
        {"4096 bytes",
         file(full + std::string(4096 - full.size() - 1, 'x') + "\n"),
         SavePreview::ready,
         {}},
        {"4097 bytes",
         file(full + std::string(4097 - full.size() - 1, 'x') + "\n"),
         SavePreview::unavailable,
         {}},
        {"CR LF", file([&] {
             std::string crlf;
             // The reader has to drop the carriage return, or the name would be "Kestrel\r" and
             // the appearance 65 characters long.
             for (const char c : full) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return crlf;
         }()),
         SavePreview::ready,
         [](const SavePreview& p) {
             EXPECT_EQ(p.slots[0].name, "Kestrel");
             EXPECT_EQ(p.slots[0].appearance, kestrel_key);
             EXPECT_EQ(p.slots[0].gear[0], (EquippedItem{true, 5, 258}));
         }},
        {"a two-space name", file(head + slot_lines("slot 0 1 5 99999 3725  Kes trel")),
         SavePreview::ready, [](const SavePreview& p) { EXPECT_EQ(p.slots[0].name, " Kes trel"); }},
        {"lines that are ignored",
         file(head + slot_lines() +
              "gear 0 0 1 7 5\ngear 0 1 1 6 4096\ngear 0 6 1 1 1\n"
              "gear 0 2 2 1 1\ngear 0 3 1 1\ndetails 3 1 2\ndetails 0 x 2\n"
              "appearance 0 " +
              std::string(64, 'A') + "\nappearance 1 abc\nnonsense 0 1\nslot 1 1 1 1 1 X\n"),
         SavePreview::ready,
         [](const SavePreview& p) {
             // A bad gear, details or appearance line is skipped and its field keeps the default,
             // while the file stays ready. A bad line among the three slot lines makes the whole
             // file unavailable.
             EXPECT_EQ(p.slots[0].gear, DrovanSummary{}.gear);
             EXPECT_FALSE(p.slots[0].details);
             EXPECT_TRUE(p.slots[0].appearance.empty());
             // The extra slot line comes after the three expected ones and does not overwrite slot
             // 1.
             EXPECT_FALSE(p.slots[1].present);
         }},
        {"details, gear and appearance of any slot",
         file(head + slot_lines() + "details 2 7 8\ngear 1 4 1 6 4095\nappearance 2 " +
              std::string(64, 'e') + "\n"),
         SavePreview::ready,
         [](const SavePreview& p) {
             EXPECT_TRUE(p.slots[2].details);
             EXPECT_EQ(p.slots[2].village_points, 7u);
             EXPECT_EQ(p.slots[2].guild_points, 8u);
             // From "gear 1 4 1 6 4095": slot 1, gear place 4, flag 1, then 6 and 4095. With 4096
             // as the last number the line is ignored.
             EXPECT_EQ(p.slots[1].gear[4], (EquippedItem{true, 6, 4095}));
             EXPECT_EQ(p.slots[2].appearance, std::string(64, 'e'));
             // The extra lines are stored even for a slot that is not present.
             EXPECT_FALSE(p.slots[2].present);
         }},
        {"another first line",
         file("TQPREVIEW 2\n" + head.substr(12) + slot_lines()),
         SavePreview::unavailable,
         {}},
        {"another stamp", file("TQPREVIEW 1\nstamp 1\n" + slot_lines()), SavePreview::pending, {}},
        {"two slot lines",
         file(head + "slot 0 0 0 0 0 \nslot 1 0 0 0 0 \n"),
         SavePreview::unavailable,
         {}},
        {"rank 10", file(head + slot_lines("slot 0 1 10 1 1 Kes")), SavePreview::unavailable, {}},
        {"rank 0 in a used slot",
         file(head + slot_lines("slot 0 1 0 1 1 Kes")),
         SavePreview::unavailable,
         {}},
        {"present 2", file(head + slot_lines("slot 0 2 1 1 1 Kes")), SavePreview::unavailable, {}},
        {"an empty name", file(head + slot_lines("slot 0 1 1 1 1 ")), SavePreview::unavailable, {}},
        {"slots out of order",
         file(head + "slot 1 0 0 0 0 \nslot 0 0 0 0 0 \nslot 2 0 0 0 0 \n"),
         SavePreview::unavailable,
         {}},
        {"a negative number",
         file(head + slot_lines("slot 0 1 1 -1 1 Kes")),
         SavePreview::unavailable,
         {}},
    };
    PlainSave save;
    save.kestrel(0);
    const std::vector<std::uint8_t> bytes = place(save);
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Cases delete, redate or overwrite files, so each starts from a new save with a matching
        // recorded preview, and prepare changes only what it tests.
        fs::remove_all(game);
        place(save);
        record(bytes, ms0());
        c.prepare(*this);
        const SavePreview p = read_save_preview(ms0());
        EXPECT_EQ(p.state, c.state);
        if (p.state != SavePreview::ready) {
            // Whatever was parsed before a failure must not reach the caller: any state but ready
            // comes with default slots.
            EXPECT_EQ(p.slots, SavePreview{}.slots);
        }
        if (c.check) c.check(p);
    }
}

// read_preview_file does not compare the stamp with a save, so 5 is accepted though no save is
// placed here. The stamp line must still be well formed: an empty number or "stampx" makes the
// file unavailable.
TEST_F(PreviewFile, ABackupsCopyIsReadWithoutItsStamp) {
    struct Case {
        const char* text;
        std::uint32_t state;
    } cases[] = {
        {"TQPREVIEW 1\nstamp 5\nslot 0 1 2 3 4 Ann\nslot 1 0 0 0 0 \nslot 2 0 0 0 0 \n",
         SavePreview::ready},
        {"TQPREVIEW 1\nstamp \nslot 0 0 0 0 0 \nslot 1 0 0 0 0 \nslot 2 0 0 0 0 \n",
         SavePreview::unavailable},
        {"TQPREVIEW 1\nstampx\nslot 0 0 0 0 0 \nslot 1 0 0 0 0 \nslot 2 0 0 0 0 \n",
         SavePreview::unavailable},
        {"TQPREVIEW 1\n", SavePreview::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write_preview(c.text);
        EXPECT_EQ(read_preview_file(preview()).state, c.state);
    }
    // A missing file is unavailable here; no_save and pending come from read_save_preview, which
    // looks at the save as well.
    EXPECT_EQ(read_preview_file(game / "missing.txt").state, SavePreview::unavailable);
    // A preview of an older save version still describes the copy kept with a backup.
    write_preview(golden("preview_one_slot.txt"));
    fs::remove_all(ms0());
    EXPECT_EQ(read_preview_file(preview()).slots[0].name, "Kestrel");
}

}  // namespace
}  // namespace varnel::tq
