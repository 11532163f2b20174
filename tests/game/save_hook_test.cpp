// The game layer's save hooks: through the save-data service of a booted guest program that
// saves and loads the main save, the awards diagnostic, and the summaries of a backup's preview.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/system/guest_system.h"
#include "app/system/install_system.h"
#include "game/guest_layout.h"
#include "game/preview_file.h"
#include "game/save_hook.h"
#include "profile/game_profile.h"
#include "runtime/loader/elf.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "tests/game/save_builder.h"
#include "tests/support/temp_folder.h"

namespace varnel::tq {
namespace {

namespace fs = std::filesystem;

// Holds a scrambled save with slots 0 and 2 used and slot 1 empty, so tests can tell a skipped
// slot from a shifted one. The diagnostic's variable is cleared first, because a value from the
// caller's environment would change the output.
class SaveHook : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("SKRQ_DEBUG_AWARDS");
        scramble_settings() = testing::test_scramble();
        save.kestrel(0).used(2, "Ed");
        bytes = save.encode(table);
    }
    void TearDown() override { scramble_settings() = ScrambleSettings{}; }

    // Boots the guest program as the program boots a game, with the save table (or zeros) in
    // guest memory; answers the program's standard error.
    std::string run_guest(std::uint32_t operation, bool with_table) {
        // The hook reaches the service through the profile's save_file_seen, so this has to be set
        // before the system is installed and run.
        set_game_layer({nullptr, [](GameProfile& p) { p.save_file_seen = save_preview_seen; }});
        GuestSystem system{32u << 20};
        quorvex::Runtime& runtime = system.runtime();
        const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(SAVE_HOOK_PROGRAM_ELF);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        image.load_and_relocate(runtime.memory(), game().load_address);
        // The guest program takes its input from memory: the operation here (2 loads, 3 saves) and
        // the scrambled save at 0x09000000. Both are stored after the image is loaded and before
        // it runs.
        runtime.memory().store32(0x08FFFFF0, operation);
        runtime.memory().copy_in(0x09000000, bytes);
        // Without this the table stays zeros, which is no permutation, so the save cannot be
        // decoded.
        if (with_table) runtime.memory().copy_in(layout::save_table, table);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        install_system(system, image, ProfilePaths{{}, ms0()});
        runtime.run(image.runtime_entry(game().load_address), 10'000'000);
        ::testing::internal::GetCapturedStdout();
        // Both captures have to end before the next run, as gtest allows one at a time per stream;
        // standard output is simply dropped.
        return ::testing::internal::GetCapturedStderr();
    }
    fs::path ms0() const { return folder / "ms0"; }

    const SaveTable table = testing::shuffled_table(5);
    testing::PlainSave save;
    std::vector<std::uint8_t> bytes;
    skrq_test::TempFolder folder{"save-hook"};
};

TEST_F(SaveHook, TheSaveDataServiceFeedsThePreview) {
    fs::create_directories(ms0());
    const fs::path preview = preview_file(ms0());
    // The cases share one ms0 folder and their order matters: a save comes before each load, which
    // then has a file to read.
    struct Case {
        const char* label;
        std::uint32_t operation;
        bool with_table;
        bool written;
    } cases[] = {
        {"a save with the table", 3, true, true},
        {"a load with the table", 2, true, true},
        {"a save without it", 3, false, false},
        {"a load without it", 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes the last case's preview, so one found afterwards was written by this run.
        fs::remove(preview);
        const std::string err = run_guest(c.operation, c.with_table);
        // The guest's own operation must succeed even where no preview can be made.
        EXPECT_NE(err.find(" result=0x00000000"), err.npos) << err;
        EXPECT_EQ(fs::exists(preview), c.written) << err;
        if (!c.written) continue;
        const SavePreview read = read_save_preview(ms0());
        ASSERT_EQ(read.state, SavePreview::ready);
        EXPECT_EQ(read.slots[0].name, "Kestrel");
        EXPECT_FALSE(read.slots[1].present);
        EXPECT_EQ(read.slots[2].name, "Ed");
    }
}

TEST_F(SaveHook, TheAwardsDiagnosticListsTheSetBitsOfEachSlot) {
    // No guest is booted here; the hook is called directly and finds the table in this memory.
    quorvex::GuestMemory memory(32u << 20);
    memory.copy_in(layout::save_table, table);
    save.bytes[0x68400] = 0x09;      // bits 0 and 3
    // Bits count from the lowest of the first byte: byte 5, bit 7 is 5 * 8 + 7 = 47, the last one
    // listed.
    save.bytes[0x68400 + 5] = 0x80;  // bit 47
    save.bytes[0x68400 + 6] = 0xFF;  // past the 48 bits
    // Slot blocks are 0x6B100 apart, so this is slot 2; bit 0 of its byte 1 is bit 8.
    save.bytes[0x68400 + 0x6B100 * 2 + 1] = 0x01;
    // SetUp encoded the save before these edits, so it has to be encoded again.
    bytes = save.encode(table);
    const fs::path root = folder / "ms0";
    // The variable must be exactly "1" and the folder name must match in full: "11" and a name
    // with DAT appended print nothing.
    struct Case {
        const char* value;
        const char* folder;
        std::string expected;
    } cases[] = {
        {"1", "QDKX58273",
         "[TQ Saves] slot 0 awards bits: [0,3,47] count: 3\n"
         "[TQ Saves] slot 1 awards bits: [] count: 0\n"
         "[TQ Saves] slot 2 awards bits: [8] count: 1\n"},
        {"1", "QDKX58273DAT", ""},
        {"0", "QDKX58273", ""},
        {"11", "QDKX58273", ""},
        {nullptr, "QDKX58273", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "unset");
        if (c.value)
            setenv("SKRQ_DEBUG_AWARDS", c.value, 1);
        else
            unsetenv("SKRQ_DEBUG_AWARDS");
        ::testing::internal::CaptureStderr();
        save_preview_seen(memory, root, c.folder, "KLDRSAV.BIN", bytes);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected);
    }
    unsetenv("SKRQ_DEBUG_AWARDS");
}

TEST_F(SaveHook, SummariesOfABackupsPreviewFitTheCapacity) {
    const fs::path file = folder / "backup.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before it
    // is read.
    std::ofstream(file) << "TQPREVIEW 1\nstamp 7\nslot 0 1 4 10 3600 Ann\nslot 1 0 0 0 0 \n"
                           "slot 2 1 9 20 7200 Bo\n";
    std::uint64_t out[3] = {0, 0, 0};
    EXPECT_EQ(read_save_summaries(file, out, 1), 1);
    // A summary packs the play seconds into the upper 32 bits and the rank into the lower.
    EXPECT_EQ(out[0], 3600ull << 32 | 4);
    EXPECT_EQ(out[1], 0u);
    // Unused slots are left out, not written as zeros: slot 2 lands in out[1], and the result
    // counts the entries written, at most the capacity.
    EXPECT_EQ(read_save_summaries(file, out, 3), 2);
    EXPECT_EQ(out[1], 7200ull << 32 | 9);
    EXPECT_EQ(out[2], 0u);
    EXPECT_EQ(read_save_summaries(file, out, 0), 0);
    EXPECT_EQ(read_save_summaries(folder / "missing.txt", out, 3), 0);
}

}  // namespace
}  // namespace varnel::tq
