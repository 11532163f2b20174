// The save-data service in-process: guest parameter blocks against a real memory-stick folder,
// with the generated key set where saves are protected.

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "runtime/base/error.h"
#include "savedata/launcher_saves.h"
#include "tests/utility/savedata_test_support.h"

namespace varnel::testing {
namespace {

namespace fs = std::filesystem;

// Drives the save-data service through its guest functions with named parameter blocks, then
// checks three things: the words written back to guest memory, the log lines, and the files on a
// temporary memory stick. An operation is started, polled through its status and carried out by an
// Update, and its outcome lands in the result word at offset 28 of the block. The remembered game
// key outlives a single operation, so the key tests compare it with this constant or with its
// earlier value.
constexpr Block16 kTestKey = {0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37,
                              0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};

// Reads at most 64 bytes, which is enough for the short names, titles and size labels compared
// here.
std::string text_at(quorvex::GuestMemory& memory, std::uint32_t address) {
    return memory.read_c_string(address, 64, quorvex::GuestMemory::CStringLimit::cut);
}

// Follows the status through a whole dialog: 1 is seen once, 2 holds until an Update has done the
// work, 3 holds until ShutdownStart, 4 is seen once, and then it stays 0. ShutdownStart with no
// dialog open answers 0x80110001.
TEST_F(SavedataTest, StatusSequenceOfASingleOperation) {
    EXPECT_EQ(call("sceUtilitySavedataShutdownStart"), 0x80110001u);
    // A marker in the result word, so that a result written too early would show.
    memory().store32(kBlock + 28, kUntouched);
    const std::string out = start("load_missing");
    EXPECT_EQ(out, "[savedata] LOAD (2) game=\"QDKX58273\" save=\"NOPE\" file=\"DATA.BIN\"\n");
    // Nothing is done before the first Update of the visible dialog.
    EXPECT_EQ(result(), kUntouched);
    EXPECT_EQ(status(), 1u);
    // The poll itself moves the status on: the one before returned 1, and with no Update in
    // between this one returns 2.
    EXPECT_EQ(status(), 2u);
    EXPECT_EQ(status(), 2u);
    EXPECT_EQ(result(), kUntouched);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(update(), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[savedata] no save data in QDKX58273NOPE\n"
              "[savedata] result 0x80110307\n");
    EXPECT_EQ(result(), 0x80110307u);
    EXPECT_EQ(status(), 3u);
    EXPECT_EQ(status(), 3u);
    // A second InitStart at status 3 is reported and still runs.
    put_case("load_missing");
    memory().store32(kBlock + 28, kUntouched);
    const std::string again = start("load_missing");
    // Searching backwards from position 0 can match only at the start, so the warning has to be
    // the first thing printed.
    EXPECT_EQ(again.rfind("[savedata] InitStart while a dialog is active (status 3)\n", 0), 0u)
        << again;
    // An Update before the dialog shows only shows it.
    ::testing::internal::CaptureStderr();
    // No GetStatus has come since this InitStart, so this Update only takes the status to 2 and
    // leaves the marker. The next Update does the load.
    EXPECT_EQ(update(), 0u);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result(), kUntouched);
    EXPECT_EQ(status(), 2u);
    ::testing::internal::CaptureStderr();
    update();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result(), 0x80110307u);
    EXPECT_EQ(status(), 3u);
    EXPECT_EQ(call("sceUtilitySavedataShutdownStart"), 0u);
    EXPECT_EQ(status(), 4u);
    EXPECT_EQ(status(), 0u);
    EXPECT_EQ(status(), 0u);
}

// Load and delete answer such a name with their own failure codes, the load one being the same as
// for a save that does not exist. Save answers with the code of a failed write. The stick has to
// stay empty after each case, so not even a folder may be left behind.
TEST_F(SavedataTest, NamesThatAreNoPlainFileNameCreateNothing) {
    struct Case {
        const char* block;
        std::uint32_t result;
    };
    for (const Case& c :
         {Case{"bad_parent_load", 0x80110307}, Case{"bad_parent_delete", 0x80110347},
          Case{"bad_parent_save", 0x80110385}, Case{"bad_drive_load", 0x80110307},
          Case{"bad_drive_delete", 0x80110347}, Case{"bad_drive_save", 0x80110385}}) {
        put_data(16);
        run(c.block);
        EXPECT_EQ(result(), c.result) << c.block;
        EXPECT_TRUE(fs::is_empty(stick.path())) << c.block;
    }
}

// Saves 112 bytes once and loads them into buffers of 100 and 50 bytes. The load is cut to the
// buffer and still succeeds at 100; what differs is the log, which mentions the cut only for 50.
TEST_F(SavedataTest, LoadIntoSmallerBuffers) {
    put_data(112);
    memory().zero(kBuffer + 100, 12);  // what the cipher would have padded
    EXPECT_EQ(run("tail_save"),
              "[savedata] SAVE (3) game=\"QDKX58273\" save=\"TAIL\" file=\"DATA.BIN\"\n"
              "[savedata] saved 112 bytes to QDKX58273TAIL\n");
    EXPECT_EQ(result(), 0u);
    const Bytes saved = data_at(kBuffer, 112);

    memory().zero(kBuffer, 112);
    // Offset 100 is the first byte the 100-byte buffer does not own, so a load that copied all 112
    // bytes would overwrite this marker.
    memory().store8(kBuffer + 100, 0xEE);  // past the buffer: must stay
    EXPECT_EQ(run("tail_load100"),
              "[savedata] LOAD (2) game=\"QDKX58273\" save=\"TAIL\" file=\"DATA.BIN\"\n"
              "[savedata] loaded 100 bytes from QDKX58273TAIL\n");
    EXPECT_EQ(result(), 0u);
    // The block gets the number of bytes put in the buffer, not the 112 the file holds.
    EXPECT_EQ(memory().load32(kBlock + 124), 100u);
    EXPECT_EQ(data_at(kBuffer, 100), Bytes(saved.begin(), saved.begin() + 100));
    EXPECT_EQ(memory().load8(kBuffer + 100), 0xEE);
    EXPECT_EQ(text_at(memory(), kBlock + 128), "Tail");

    EXPECT_EQ(run("tail_load50"),
              "[savedata] LOAD (2) game=\"QDKX58273\" save=\"TAIL\" file=\"DATA.BIN\"\n"
              "[savedata] loaded 50 bytes from QDKX58273TAIL\n"
              "[savedata] DATA.BIN holds 112 bytes; the buffer takes 50\n");
    EXPECT_EQ(memory().load32(kBlock + 124), 50u);
}

TEST_F(SavedataTest, Sizes) {
    // A save of exactly 70000 bytes on the stick.
    fs::create_directories(folder("QDKX58273SIZE"));
    savedata_test::write_all(folder("QDKX58273SIZE") / "PARAM.SFO", Bytes(1000, 1));
    // With the 1000 bytes of PARAM.SFO this makes 70000. Rounding goes by file: 69000 / 32768 is a
    // little over 2, so this file takes 3 clusters.
    savedata_test::write_all(folder("QDKX58273SIZE") / "DATA.BIN", Bytes(69000, 2));
    run("sizes");
    EXPECT_EQ(result(), 0u);
    // Every file in whole clusters of 32 KiB, and the folder as one more: the 100000-byte data
    // file and PARAM.SFO to be written need 4 + 1 + 1, the save there 1 + 3 + 1.
    EXPECT_EQ(memory().load32(kNeeded + 0), 6u);
    EXPECT_EQ(memory().load32(kNeeded + 4), 192u);
    EXPECT_EQ(text_at(memory(), kNeeded + 8), "192 KB");
    EXPECT_EQ(memory().load32(kNeeded + 16), 192u);
    EXPECT_EQ(text_at(memory(), kNeeded + 20), "192 KB");
    EXPECT_EQ(memory().load32(kSaveSizeRecord + 36), 5u);
    EXPECT_EQ(memory().load32(kSaveSizeRecord + 40), 160u);
    EXPECT_EQ(text_at(memory(), kSaveSizeRecord + 44), "160 KB");
    EXPECT_EQ(memory().load32(kSaveSizeRecord + 52), 160u);
    EXPECT_EQ(text_at(memory(), kSaveSizeRecord + 56), "160 KB");
    // 0x8000 clusters of 0x8000 bytes are 2^30 bytes, or 0x100000 KiB, hence "1 GB". The expected
    // values are constants, so they must not follow the free space of the host disk.
    EXPECT_EQ(memory().load32(kFreeSpace + 0), 0x8000u);
    EXPECT_EQ(memory().load32(kFreeSpace + 4), 0x8000u);
    EXPECT_EQ(memory().load32(kFreeSpace + 8), 0x100000u);
    EXPECT_EQ(text_at(memory(), kFreeSpace + 12), "1 GB");

    run("sizes_missing");
    EXPECT_EQ(result(), 0x801103C7u);
    EXPECT_EQ(memory().load32(kSaveSizeRecord + 36), 0u);

    // Five sizes near 4 GiB: the sum is taken in 64 bits before it is cut to a guest word.
    run("sizes_huge");
    // Each size rounds up to 131072 clusters; in 32 bits the addition would wrap to 0x7FFE and
    // give 0. Five of them plus one for PARAM.SFO and one for the folder make 655362 clusters, or
    // 20971584 KiB, which whole division prints as "20 GB".
    const std::uint64_t clusters = 5 * ((0xFFFFFFFFull + 0x7FFF) / 0x8000) + 2;
    EXPECT_EQ(memory().load32(kNeeded + 0), static_cast<std::uint32_t>(clusters));
    EXPECT_EQ(memory().load32(kNeeded + 4), static_cast<std::uint32_t>(clusters * 32));
    EXPECT_EQ(text_at(memory(), kNeeded + 8), std::to_string(clusters * 32 / 1048576) + " GB");
}

TEST_F(SavedataTest, ModeThatIsNotImplemented) {
    const std::string out = run("mode23");
    EXPECT_EQ(result(), 0x80110308u);
    EXPECT_NE(out.find("[savedata] mode 23 (UNKNOWN) is not implemented\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("[savedata] result 0x80110308\n"), std::string::npos) << out;
}

// Of the six folders only ABCD and ABXY are listed: ABC is too short, ABCDE too long, XBCD starts
// differently and the last has another game's prefix. ABCD is an empty folder, so a listed entry
// needs no PARAM.SFO.
TEST_F(SavedataTest, ListWithAPattern) {
    for (const char* name : {"QDKX58273ABCD", "QDKX58273ABXY", "QDKX58273ABC", "QDKX58273ABCDE",
                             "QDKX58273XBCD", "ULXX0001ABCD"})
        fs::create_directories(folder(name));
    savedata_test::write_all(folder("QDKX58273ABXY") / "PARAM.SFO", {1});
    run("list");
    EXPECT_EQ(result(), 0u);
    ASSERT_EQ(memory().load32(kIdList + 4), 2u);
    EXPECT_EQ(memory().load32(kEntries), 0x11FFu);
    EXPECT_EQ(text_at(memory(), kEntries + 52), "ABCD");
    // Entries are 72 bytes apart, with the name 52 bytes into each.
    EXPECT_EQ(text_at(memory(), kEntries + 72 + 52), "ABXY");
    // Creation, access and modification: the folder's last write, local time, whole seconds.
    const std::time_t written =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(
            std::chrono::file_clock::to_sys(fs::last_write_time(folder("QDKX58273ABCD")))));
    std::tm local{};
    localtime_r(&written, &local);
    // tm_year counts from 1900 and tm_mon from 0, while the guest's fields hold the full year and
    // months from 1.
    const std::uint16_t expected[6] = {static_cast<std::uint16_t>(local.tm_year + 1900),
                                       static_cast<std::uint16_t>(local.tm_mon + 1),
                                       static_cast<std::uint16_t>(local.tm_mday),
                                       static_cast<std::uint16_t>(local.tm_hour),
                                       static_cast<std::uint16_t>(local.tm_min),
                                       static_cast<std::uint16_t>(local.tm_sec)};
    // The three times start at offsets 4, 20 and 36. Each is six 16-bit fields and a 32-bit
    // microsecond word, 16 bytes in all, so the last ends where the name begins at 52.
    for (std::uint32_t time = 4; time < 52; time += 16) {
        for (std::uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(memory().load16(kEntries + time + 2 * i), expected[i]) << time << " " << i;
        EXPECT_EQ(memory().load32(kEntries + time + 12), 0u);  // microseconds
    }

    run("list_one");
    EXPECT_EQ(memory().load32(kIdList + 4), 1u);
}

TEST_F(SavedataTest, KeyedSavesWithTheTestKeys) {
    savedata_test::ScopedKeyStore keys(savedata_test::generated_key_set(21));
    put_data(200, 9);
    const Bytes plain = data_at(kBuffer, 200);
    EXPECT_NE(run("save_key").find("[savedata] saved 200 bytes to QDKX58273KEYED (encrypted)\n"),
              std::string::npos);
    EXPECT_EQ(result(), 0u);
    const Bytes stored = savedata_test::read_all(folder("QDKX58273KEYED") / "DATA.BIN");
    // 200 bytes are padded to 208, the next multiple of 16, and a 16-byte header makes 224.
    EXPECT_EQ(stored.size(), 224u);  // header and padding: not the plain bytes
    EXPECT_EQ(savedata::game_key(), kTestKey);

    memory().zero(kBuffer, 200);
    // The plain body comes back with the cipher's zero padding.
    EXPECT_NE(run("load_key").find("[savedata] loaded 208 bytes from QDKX58273KEYED (decrypted)"),
              std::string::npos);
    EXPECT_EQ(result(), 0u);
    EXPECT_EQ(data_at(kBuffer, 200), plain);
    EXPECT_EQ(data_at(kBuffer + 200, 8), Bytes(8, 0));

    // A zero key and a block too short to carry one both mean a plain save.
    for (const char* name : {"save_zero_key", "save_short_block"}) {
        const std::string out = run(name);
        EXPECT_EQ(result(), 0u) << name;
        EXPECT_EQ(out.find("(encrypted)"), std::string::npos) << out;
    }
    // The buffer was filled again by the load above, so both unkeyed saves must store exactly
    // those 200 bytes, with no header or padding.
    EXPECT_EQ(savedata_test::read_all(folder("QDKX58273ZERO") / "DATA.BIN"), plain);
    EXPECT_EQ(savedata_test::read_all(folder("QDKX58273SHORT") / "DATA.BIN"), plain);
}

TEST_F(SavedataTest, WithoutKeysTheSaveIsPlainButTheKeyIsRemembered) {
    // Another test in the same process may already have left a key, so the check is for no change
    // rather than for no key.
    const std::optional<Block16> before = savedata::game_key();
    put_data(200, 3);
    run("save_other_game");
    EXPECT_EQ(result(), 0u);
    EXPECT_EQ(savedata::game_key(), before);  // another game's key is never kept

    EXPECT_EQ(run("save_key").find("(encrypted)"), std::string::npos);
    EXPECT_EQ(result(), 0u);
    EXPECT_EQ(savedata_test::read_all(folder("QDKX58273KEYED") / "DATA.BIN"),
              data_at(kBuffer, 200));
    // The key is kept even though the save itself was written plain.
    EXPECT_EQ(savedata::game_key(), kTestKey);
}

TEST_F(SavedataTest, FailedWriteKeepsTheOldSave) {
    put_data(64, 5);
    const Bytes old_data = data_at(kBuffer, 64);
    run("save_plain");
    ASSERT_EQ(result(), 0u);
    // A folder where PARAM.SFO's temporary file must go stops the next write part way.
    fs::create_directory(folder("QDKX58273FAIL") / "PARAM.SFO.tmp");
    // Both length and seed differ from the first save, so any part of the new data reaching the
    // old file would show in the load below.
    put_data(300, 6);
    const std::string out = run("save_plain_bigger");
    EXPECT_EQ(result(), 0x80110385u);
    EXPECT_NE(out.find("[savedata] save failed: "), std::string::npos) << out;
    fs::remove(folder("QDKX58273FAIL") / "PARAM.SFO.tmp");

    memory().zero(kBuffer, 300);
    run("load_plain");
    EXPECT_EQ(result(), 0u);
    EXPECT_EQ(memory().load32(kBlock + 124), 64u);
    EXPECT_EQ(data_at(kBuffer, 64), old_data);
}

// An address or size that reaches outside guest memory ends the operation with 0x800200D3 in the
// result word instead of an error leaving the call. The save cases must fail before anything is
// created on the stick.
TEST_F(SavedataTest, GuestAddressesOutsideMemoryFailTheOperation) {
    for (const char* name : {"save_outside", "save_too_big", "save_media_too_big"}) {
        const std::string out = run(name);
        EXPECT_NE(out.find("Guest memory access outside"), std::string::npos) << out;
        EXPECT_EQ(result(), 0x800200D3u) << name;
        EXPECT_TRUE(fs::is_empty(stick.path())) << name;
    }
    // The load needs a save to read, so that it fails on its guest address and not with the
    // missing-save result 0x80110307.
    put_data(112);
    run("tail_save");
    run("load_outside");
    EXPECT_EQ(result(), 0x800200D3u);
}

}  // namespace
}  // namespace varnel::testing
