// The launcher's save folders on real folders: saves written by the store with the generated key
// set, then damaged one way at a time.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstring>
#include <functional>

#include "savedata/cipher.h"
#include "savedata/launcher_saves.h"
#include "savedata/param_sfo.h"
#include "savedata/save_store.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using varnel::Block16;
using varnel::Bytes;
using namespace varnel::savedata;
using savedata_test::read_all;
using savedata_test::write_all;

// Writes real saves below a temporary folder, changes them, and compares what the launcher's
// checks, search and summaries report. The fixture lets the store write a valid save, then
// edit_param and set_file_list alter one part and normally sign it again, so that the check meets
// the intended damage and not merely a stale hash. Signing and hashing in mode 5 happen while the
// generated keys are installed. The remembered game key outlives the fixture: it belongs to the
// process, so the test that expects none must run before anything stores one.
constexpr Block16 kGameKey = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF};

// `keys` is optional so that a test can take the key store away with reset() and put it back with
// emplace(). Seed 11 must be the same in both places: it draws the same keys again, and saves
// written earlier can still be checked.
class LauncherSaves : public testing::Test {
protected:
    savedata_test::TempFolder stick;
    std::optional<savedata_test::ScopedKeyStore> keys{std::in_place,
                                                      savedata_test::generated_key_set(11)};

    // The game's own save, written by the store: mode 5 with a key, unprotected without.
    fs::path write_game_save(std::optional<Block16> key, std::string save_name = "") {
        const SaveFiles files{"QDKX58273", std::move(save_name), "KLDRSAV.BIN", key};
        SaveContents contents;
        contents.data = Bytes(300, 0x5A);
        contents.title = "Title";
        std::string error;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has to return the folder.
        EXPECT_TRUE(write_save(stick.path(), files, contents, error)) << error;
        return save_folder(stick.path(), files);
    }

    // Rewrites PARAM.SFO through `change`; signed again in mode 5 unless `sign` is off.
    static void edit_param(const fs::path& folder, const std::function<void(ParamSfo&)>& change,
                           bool sign = true) {
        std::optional<ParamSfo> param = ParamSfo::parse(read_all(folder / "PARAM.SFO"));
        // A fatal assertion leaves only this function; the calling test runs on with PARAM.SFO
        // unchanged.
        ASSERT_TRUE(param);
        change(*param);
        Bytes bytes = param->serialize();
        // Signing works on the serialized bytes, so it must come after `change` and serialize().
        // The offset is looked up after the change as well, since a changed entry can move the
        // ones behind it. It is dereferenced unchecked, so a signed file must have a
        // SAVEDATA_PARAMS entry.
        if (sign) sign_param_sfo(bytes, *param->data_offset("SAVEDATA_PARAMS"), CryptMode::mode5);
        write_all(folder / "PARAM.SFO", bytes);
    }

    // One file-list record: the name's bytes (no NUL when it fills 13) and the hash at 13.
    static void set_file_list(ParamSfo& param, std::string_view name, const Block16& hash) {
        // The list starts out zeroed, so a short name is followed by NULs: "KLDRSAV.BIN" has 11
        // characters and leaves two. The name may have at most 13, because the hash is written
        // from offset 13 and would overwrite the rest. A zeroed second record follows, so only one
        // file is listed.
        Bytes list(3168, 0);
        std::memcpy(list.data(), name.data(), name.size());
        std::copy(hash.begin(), hash.end(), list.begin() + 13);
        param.set_binary("SAVEDATA_FILE_LIST", list, 3168);
    }
};

TEST_F(LauncherSaves, EveryProblemHasItsText) {
    // The two flags default to true, so only the cases about missing keys have to spell them out.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> damage;
        std::string text;
        bool with_key = true;
        bool with_console_keys = true;
    };
    const Case cases[] = {
        {"no PARAM.SFO", [](const fs::path& f) { fs::remove(f / "PARAM.SFO"); },
         "This folder is not a save: it has no PARAM.SFO."},
        {"not a PSF file",
         [](const fs::path& f) {
             // Too few bytes to be a parameter file, but the file exists, so the text must differ
             // from the one for a missing PARAM.SFO.
             write_all(f / "PARAM.SFO", {1, 2, 3});
         },
         "PARAM.SFO is damaged."},
        {"no directory",
         [](const fs::path& f) {
             // edit_param signs the file again, so the empty name is the only thing wrong with it
             // and a hash mismatch cannot be the cause.
             edit_param(f, [](ParamSfo& p) { p.set_string("SAVEDATA_DIRECTORY", "", 64); });
         },
         "PARAM.SFO does not name the save."},
        {"another game",
         [](const fs::path& f) {
             edit_param(f, [](ParamSfo& p) { p.set_string("SAVEDATA_DIRECTORY", "ULXX0001", 64); });
         },
         "This save belongs to another game (ULXX0001)."},
        {"short protection",
         [](const fs::path& f) {
             // Half of the 128 bytes that the other cases use for this entry. Signing is off, so
             // the short entry stays as it is set here.
             edit_param(
                 f, [](ParamSfo& p) { p.set_binary("SAVEDATA_PARAMS", Bytes(64, 0), 64); }, false);
         },
         "PARAM.SFO is damaged: its protection is missing."},
        {"unknown protection",
         [](const fs::path& f) {
             edit_param(
                 f,
                 [](ParamSfo& p) {
                     // The block is built by hand and must reach the check unaltered, so this case
                     // is not signed again. The first byte is what makes the protection unknown:
                     // ParamSfoSizeLimit passes with the same 128 bytes all zero.
                     Bytes params(128, 0);
                     params[0] = 0x13;
                     p.set_binary("SAVEDATA_PARAMS", params, 128);
                 },
                 false);
         },
         "The save is protected in a way Emberlight does not know."},
        {"changed after signing",
         [](const fs::path& f) {
             // Left unsigned on purpose: the title changes while the stored hashes still cover the
             // old one.
             edit_param(
                 f, [](ParamSfo& p) { p.set_string("TITLE", "Other", 128); }, false);
         },
         "PARAM.SFO is damaged: its hashes do not match."},
        {"empty file list",
         [](const fs::path& f) {
             // The first name byte is zero, so the entry is there but names no file.
             edit_param(f,
                        [](ParamSfo& p) { p.set_binary("SAVEDATA_FILE_LIST", Bytes(32, 0), 32); });
         },
         "PARAM.SFO lists no data file."},
        {"data file gone", [](const fs::path& f) { fs::remove(f / "KLDRSAV.BIN"); },
         "KLDRSAV.BIN is missing."},
        {"data file changed",
         [](const fs::path& f) {
             Bytes data = read_all(f / "KLDRSAV.BIN");
             // One flipped bit keeps the name and the length, so nothing but the hash can reveal
             // the change.
             data[40] ^= 1;
             write_all(f / "KLDRSAV.BIN", data);
         },
         "KLDRSAV.BIN is damaged or does not belong to this game: it does not match its hash."},
        {"data file too short",
         [](const fs::path& f) {
             const Bytes short_file(8, 3);
             write_all(f / "KLDRSAV.BIN", short_file);
             // The list gets the right hash for the 8-byte file. Without it the check would report
             // a mismatch, and the text for a file that is too short would not be reached.
             edit_param(f, [&](ParamSfo& p) {
                 set_file_list(p, "KLDRSAV.BIN",
                               data_file_hash(short_file, CryptMode::mode5, kGameKey));
             });
         },
         "KLDRSAV.BIN is damaged: it is too short."},
        // The store refuses such a name, so the check must too, even with a matching file there.
        {"drive name in the file list",
         [](const fs::path& f) {
             const Bytes data = read_all(f / "KLDRSAV.BIN");
             write_all(f / "C:x", data);
             edit_param(f, [&](ParamSfo& p) {
                 set_file_list(p, "C:x", data_file_hash(data, CryptMode::mode5, kGameKey));
             });
         },
         "PARAM.SFO is damaged."},
        {"parent in the file list",
         [](const fs::path& f) {
             // The hash does not matter here: the name must be refused before any file is looked
             // up or hashed, and the text blames PARAM.SFO, not a data file.
             edit_param(f, [&](ParamSfo& p) { set_file_list(p, "..", Block16{}); });
         },
         "PARAM.SFO is damaged."},
        {"no game key yet", [](const fs::path&) {},
         "The save cannot be checked yet: the game has not read its own save. Try again at the "
         "title screen.",
         false},
        {"no console keys", [](const fs::path&) {},
         "The save is encrypted, as a PSP writes it. Importing it needs the console's keys: add a "
         "keys file.",
         true, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a newly written save that is valid with kGameKey, so the damage
        // below is its only fault.
        const fs::path folder = write_game_save(kGameKey, "CASE");
        // The store wrote the save under the name "CASE"; this renames it inside PARAM.SFO only.
        // The file is signed again, so its hashes match before the damage is done.
        edit_param(folder,
                   [](ParamSfo& p) { p.set_string("SAVEDATA_DIRECTORY", "QDKX58273", 64); });
        c.damage(folder);
        // The keys go only after the save has been written, edited and signed, all of which may
        // need them. They come back right after the check, ready for the next case.
        if (!c.with_console_keys) keys.reset();
        const SaveCheck check =
            check_save_folder(folder, c.with_key ? std::optional(kGameKey) : std::nullopt);
        if (!keys) keys.emplace(savedata_test::generated_key_set(11));
        EXPECT_EQ(check.error, c.text) << c.what;
        EXPECT_FALSE(check.ok()) << c.what;
        EXPECT_EQ(check.folder, folder);
        // `what` is a plain C string; the std::string makes this compare the text and not two
        // pointers.
        EXPECT_EQ(check.other_game, std::string(c.what) == "another game") << c.what;
        // The next case writes to the same folder, and extra files such as "C:x" must not be left
        // in it.
        fs::remove_all(folder);
    }

    // A folder that does not exist is no save either.
    EXPECT_EQ(check_save_folder(stick / "missing", {}).error,
              "This folder is not a save: it has no PARAM.SFO.");
}

TEST_F(LauncherSaves, PassingSavesAndTheirNames) {
    // Unprotected, and no data file at all: nothing more is looked at.
    const fs::path plain = write_game_save(std::nullopt, "DAT");
    fs::remove(plain / "KLDRSAV.BIN");
    SaveCheck check = check_save_folder(plain, {});
    EXPECT_TRUE(check.ok()) << check.error;
    EXPECT_EQ(check.name, "QDKX58273DAT");  // SAVEDATA_DIRECTORY, not the folder's name
    EXPECT_FALSE(check.other_game);

    const fs::path keyed = write_game_save(kGameKey);
    check = check_save_folder(keyed, kGameKey);
    EXPECT_TRUE(check.ok()) << check.error;

    // A 13-byte file name without its NUL is read whole; the hash starts right after it.
    const Bytes data = read_all(keyed / "KLDRSAV.BIN");
    // With the old file gone the check can pass only if it takes the name from the file list.
    fs::remove(keyed / "KLDRSAV.BIN");
    write_all(keyed / "KLDRSAVE1.BIN", data);
    edit_param(keyed, [&](ParamSfo& p) {
        set_file_list(p, "KLDRSAVE1.BIN", data_file_hash(data, CryptMode::mode5, kGameKey));
    });
    check = check_save_folder(keyed, kGameKey);
    EXPECT_TRUE(check.ok()) << check.error;
}

TEST_F(LauncherSaves, ParamSfoSizeLimit) {
    const fs::path folder = stick / "QDKX58273";
    fs::create_directories(folder);
    // An unprotected PARAM.SFO padded by one large entry to exactly 64 KiB.
    Bytes bytes;
    // The size of the other entries and the header is not written down here, so the loop raises
    // the reserved size of ZPAD until the whole file has 65,536 bytes. The condition looks at the
    // result of the previous round, which leaves `bytes` at the first match. If no size fits, the
    // assertion below stops the test.
    for (std::uint32_t pad = 65000; pad < 65536 && bytes.size() != 65536; ++pad) {
        ParamSfo param;
        param.set_string("SAVEDATA_DIRECTORY", "QDKX58273", 64);
        param.set_binary("SAVEDATA_PARAMS", Bytes(128, 0), 128);
        param.set_binary("ZPAD", Bytes(1, 0), pad);
        bytes = param.serialize();
    }
    ASSERT_EQ(bytes.size(), 65536u);
    write_all(folder / "PARAM.SFO", bytes);
    EXPECT_TRUE(check_save_folder(folder, {}).ok());
    // One byte more, 65,537 in all, with the content before it unchanged: this pins the limit as
    // inclusive.
    bytes.push_back(0);
    write_all(folder / "PARAM.SFO", bytes);
    EXPECT_EQ(check_save_folder(folder, {}).error, "PARAM.SFO is damaged.");
}

// The launcher state lives for the whole process: refusals, then the key that lets a save pass.
TEST_F(LauncherSaves, RememberedKeyLetsTheGamesSavePass) {
    const fs::path folder = write_game_save(kGameKey);
    // Holds only while nothing in this process has remembered a key, because neither the fixture
    // nor a new test clears it.
    ASSERT_FALSE(game_key());
    EXPECT_EQ(check_save_folder(folder, game_key()).error,
              "The save cannot be checked yet: the game has not read its own save. Try again at "
              "the title screen.");

    // None of these four calls may store anything: another game's name, a name one character
    // short, the name of an additional save, and the right name with an empty key.
    remember_game_key("ULXX0001", kGameKey);
    remember_game_key("QDKX5827", kGameKey);
    remember_game_key("QDKX58273DAT", kGameKey);
    remember_game_key("QDKX58273", Block16{});
    EXPECT_FALSE(game_key());

    remember_game_key("QDKX58273", kGameKey);
    ASSERT_EQ(game_key(), kGameKey);
    EXPECT_TRUE(check_save_folder(folder, game_key()).ok());

    // A second real key replaces the first, while an empty one afterwards leaves the stored key
    // alone. A game that reports no key can therefore not undo an earlier one.
    Block16 later = kGameKey;
    later[0] = 0x77;
    remember_game_key("QDKX58273", later);
    EXPECT_EQ(game_key(), later);
    remember_game_key("QDKX58273", Block16{});
    EXPECT_EQ(game_key(), later);

    set_memory_stick(stick.path());
    EXPECT_EQ(memory_stick(), stick.path());
}

TEST_F(LauncherSaves, FindSaves) {
    // A single byte is enough for a folder to be listed as a save; it then fails as damaged, so
    // the search must not filter out broken saves.
    const auto make_save = [](const fs::path& folder) {
        fs::create_directories(folder);
        write_all(folder / "PARAM.SFO", {0});
    };
    // The first location that holds saves wins: SAVEDATA before PSP/SAVEDATA.
    const fs::path picked = stick / "picked";
    make_save(picked / "PSP" / "SAVEDATA" / "X");
    make_save(picked / "SAVEDATA" / "Z");
    // Made after Z but expected before it, so the result is sorted by name and does not follow the
    // order of creation.
    make_save(picked / "SAVEDATA" / "Y");
    make_save(picked / "SAVEDATA" / ".backup");
    make_save(picked / "SAVEDATA" / ".import-1");
    // Has no PARAM.SFO and so is left out. With the two dot folders left out too, only Y and Z
    // remain, and X is ignored because SAVEDATA already had saves.
    fs::create_directories(picked / "SAVEDATA" / "EMPTY");
    std::vector<SaveCheck> found = find_saves(picked, {});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].folder, picked / "SAVEDATA" / "Y");
    EXPECT_EQ(found[1].folder, picked / "SAVEDATA" / "Z");
    EXPECT_EQ(found[0].error, "PARAM.SFO is damaged.");

    // Without SAVEDATA the deeper location is looked at; hidden folders there are no saves.
    fs::remove_all(picked / "SAVEDATA");
    make_save(picked / "PSP" / "SAVEDATA" / ".backup");
    found = find_saves(picked, {});
    ASSERT_EQ(found.size(), 1u);
    // This PARAM.SFO cannot be parsed and gives no SAVEDATA_DIRECTORY, so the name falls back to
    // that of the folder.
    EXPECT_EQ(found[0].name, "X");

    // A picked folder that is a save is the one result, whatever it holds.
    found = find_saves(picked / "PSP" / "SAVEDATA" / "X", {});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].folder, picked / "PSP" / "SAVEDATA" / "X");

    EXPECT_TRUE(find_saves(stick / "nowhere", {}).empty());
    // A subfolder without PARAM.SFO is not a save, and like a missing folder it gives an empty
    // list, not an entry with an error.
    fs::create_directories(stick / "bare" / "sub");
    EXPECT_TRUE(find_saves(stick / "bare", {}).empty());
}

TEST_F(LauncherSaves, SummarizeFolder) {
    const fs::path folder = stick / "summary";
    fs::create_directories(folder / "sub");
    // A folder holding nothing but a subfolder is present with 0 bytes, and its newest time stays
    // at the default value, which stands for no file at all.
    EXPECT_TRUE(summarize_folder(folder).present);
    EXPECT_EQ(summarize_folder(folder).bytes, 0u);
    EXPECT_EQ(summarize_folder(folder).newest, std::chrono::system_clock::time_point{});

    write_all(folder / "a", Bytes(100, 1));
    write_all(folder / "b", Bytes(28, 1));
    // Only files directly in the folder count: 100 + 28 gives the 128 bytes expected below,
    // without these 1000. This file also keeps its write time of just now, so counting it would
    // spoil `newest` as well.
    write_all(folder / "sub" / "deep", Bytes(1000, 1));
    const auto older = std::chrono::file_clock::now() - std::chrono::hours(48);
    const auto newer = std::chrono::file_clock::now() - std::chrono::hours(2);
    // The times are set by hand, and `a` gets the later one although `b` was written after it, so
    // the result must come from comparing times and not from the order of the files.
    fs::last_write_time(folder / "a", newer);
    fs::last_write_time(folder / "b", older);
    const FolderSummary summary = summarize_folder(folder);
    EXPECT_TRUE(summary.present);
    EXPECT_EQ(summary.bytes, 128u);
    // The file clock and the system clock may have different epochs and tick lengths, so the time
    // is converted first and then cut to the system clock's duration.
    EXPECT_EQ(summary.newest, std::chrono::time_point_cast<std::chrono::system_clock::duration>(
                                  std::chrono::file_clock::to_sys(newer)));

    EXPECT_FALSE(summarize_folder(stick / "none").present);
    // A path to a regular file counts as absent, just like one that does not exist.
    EXPECT_FALSE(summarize_folder(folder / "a").present);
}

TEST(LauncherSaveNames, LabelsNamesAndTimes) {
    EXPECT_EQ(game_name(), "QDKX58273");
    EXPECT_TRUE(is_game_save_name("QDKX58273"));
    EXPECT_TRUE(is_game_save_name("QDKX58273DAT"));
    // The match is case-sensitive and needs the whole game name at the front; text after it, as in
    // "QDKX58273DAT", is allowed.
    EXPECT_FALSE(is_game_save_name("qdkx58273"));
    EXPECT_FALSE(is_game_save_name("QDKX5827"));
    EXPECT_EQ(save_label("QDKX58273"), "Main save");
    EXPECT_EQ(save_label("QDKX58273DAT"), "QDKX58273DAT");
    EXPECT_EQ(save_label("OTHER"), "OTHER");

    // This is 22:13:20.999 in UTC. The display stops at the minute, and the odd milliseconds check
    // that a time finer than a second is accepted.
    const auto at =
        std::chrono::system_clock::from_time_t(1700000000) + std::chrono::milliseconds(999);
    // The sign in a POSIX TZ string counts westwards: "XYZ-2" is two hours ahead of UTC and passes
    // midnight to 00:13 the next day, while "XYZ10" is ten hours behind and shows 12:13.
    for (const auto& [zone, text] :
         {std::pair{"UTC0", "2023-11-14 22:13"}, std::pair{"XYZ-2", "2023-11-15 00:13"},
          std::pair{"XYZ10", "2023-11-14 12:13"}}) {
        setenv("TZ", zone, 1);
        // Makes the C library take up the changed TZ at once; not every local-time function is
        // required to read it again by itself.
        tzset();
        EXPECT_EQ(timestamp_for_display(at), text) << zone;
    }
    // Without this, tests that run later in the same process would stay in the last zone of the
    // loop.
    unsetenv("TZ");
    tzset();
}

}  // namespace
