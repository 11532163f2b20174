// The save store on a real temporary memory-stick folder.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/byte_order.h"
#include "savedata/cipher.h"
#include "savedata/param_sfo.h"
#include "savedata/save_folder_swap.h"
#include "savedata/save_store.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;
using varnel::Block16;
using varnel::Bytes;
using namespace varnel::savedata;
using savedata_test::listing;
using savedata_test::read_all;
using savedata_test::write_all;

// Little-endian 32-bit read with no bounds check: `at + 4` must not pass the end of `b`, so tests
// assert the file's size before they read from it.
std::uint32_t get32(const Bytes& b, std::size_t at) {
    return varnel::platform::load_le32(b.data() + at);
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty stick
// and its own installed key store. Saves written by one test cannot be seen by the next.
class SaveStore : public testing::Test {
protected:
    savedata_test::TempFolder stick;
    savedata_test::ScopedKeyStore keys{savedata_test::generated_key_set(7)};
    // Fixed key for keyed saves. A test that needs a wrong or missing key changes its own copy of
    // the `SaveFiles`, which leaves this member as it is.
    Block16 game_key = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 1, 2, 3, 4, 5, 6, 7, 8};

    const fs::path& root() const { return stick.path(); }

    // With no game key the data file is stored as given. The plain and keyed saves use different
    // slots, SLOT1 and SLOT2, so one test can hold both side by side.
    SaveFiles plain_files() const { return {"GAME00001", "SLOT1", "DATA.BIN", std::nullopt}; }
    SaveFiles keyed_files() const { return {"GAME00001", "SLOT2", "DATA.BIN", game_key}; }

    // Builds a predictable save. The data bytes run 5, 18, 31 and so on, wrapping at 256, so
    // shifted or missing data shows up in a comparison. Media fields stay empty, and a test that
    // wants an icon or sound sets it itself.
    static SaveContents contents_of(std::size_t size) {
        SaveContents c;
        c.data.resize(size);
        for (std::size_t i = 0; i < size; ++i) c.data[i] = static_cast<std::uint8_t>(i * 13 + 5);
        c.title = "The Game";
        c.savedata_title = "Chapter 3";
        c.detail = "Level 12, 3 hours";
        c.parental_level = 5;
        return c;
    }

    // Writes a save that is expected to succeed. A failing `ASSERT_TRUE` returns from this helper
    // alone, not from the test that called it, so the test carries on and its later checks may
    // fail too.
    void write(const SaveFiles& files, const SaveContents& contents) {
        std::string error;
        ASSERT_TRUE(write_save(root(), files, contents, error)) << error;
        EXPECT_TRUE(error.empty());
    }

    // Only joins the path; the file need not exist, which lets tests use it to check for absence
    // as well.
    fs::path file_in(const SaveFiles& files, const std::string& name) const {
        return save_folder(root(), files) / name;
    }

    // Rewrites the save's PARAM.SFO through `change` (unsigned afterwards).
    void edit_param(const SaveFiles& files, const std::function<void(ParamSfo&)>& change) {
        // Parsing and serializing again keeps the other entries but does not recompute the
        // signature. A test that needs a validly signed file has to call `sign_param_sfo` itself,
        // as the one for cut names does.
        auto param = ParamSfo::parse(read_all(file_in(files, "PARAM.SFO")));
        ASSERT_TRUE(param);
        change(*param);
        write_all(file_in(files, "PARAM.SFO"), param->serialize());
    }
};

TEST_F(SaveStore, FoldersFollowTheConsoleLayout) {
    EXPECT_EQ(savedata_root(root()), root() / "PSP" / "SAVEDATA");
    // Game name and save name are joined with no separator, so "GAME00001" and "SLOT1" give one
    // folder, GAME00001SLOT1. The name checks further down depend on this join, since two
    // harmless-looking halves can make a bad whole.
    EXPECT_EQ(save_folder(root(), plain_files()), root() / "PSP" / "SAVEDATA" / "GAME00001SLOT1");
}

TEST_F(SaveStore, PlainSaveRoundTrips) {
    SaveContents contents = contents_of(1000);
    contents.icon0 = {1, 2, 3};
    contents.snd0 = {4};
    write(plain_files(), contents);
    EXPECT_TRUE(save_exists(root(), plain_files()));
    EXPECT_EQ(read_all(file_in(plain_files(), "DATA.BIN")), contents.data);
    EXPECT_EQ(read_all(file_in(plain_files(), "ICON0.PNG")), contents.icon0);
    EXPECT_EQ(read_all(file_in(plain_files(), "SND0.AT3")), contents.snd0);
    // `pic1` was left empty, and empty media produce no file rather than a file of zero bytes.
    EXPECT_FALSE(fs::exists(file_in(plain_files(), "PIC1.PNG")));
    // Data, icon and sound bytes plus PARAM.SFO, which is 4912 bytes however short the titles are
    // because each entry is padded to its maximum: 1000 + 3 + 1 + 4912 = 5916.
    EXPECT_EQ(save_size(root(), plain_files()), 1000u + 3 + 1 + 4912);

    const LoadResult loaded = load_save(root(), plain_files());
    ASSERT_EQ(loaded.status, LoadResult::loaded) << loaded.error;
    EXPECT_EQ(loaded.contents.data, contents.data);
    EXPECT_EQ(loaded.contents.title, contents.title);
    EXPECT_EQ(loaded.contents.savedata_title, contents.savedata_title);
    EXPECT_EQ(loaded.contents.detail, contents.detail);
    EXPECT_EQ(loaded.contents.parental_level, 5u);
    EXPECT_TRUE(loaded.contents.icon0.empty());  // media are not read back
    EXPECT_TRUE(loaded.error.empty());
}

TEST_F(SaveStore, ParamSfoHasTheConsoleLayout) {
    write(keyed_files(), contents_of(10));
    const Bytes file = read_all(file_in(keyed_files(), "PARAM.SFO"));
    // Everything below reads at fixed offsets, so a file of another size must end the test here.
    ASSERT_EQ(file.size(), 4912u);
    // The header takes 20 bytes and the eight index records 16 each: 20 + 8 * 16 = 148. The keys
    // with their terminators take 115 bytes, ending at 263, and the data table starts at the next
    // multiple of four, 264.
    EXPECT_EQ(get32(file, 8), 148u);   // key table
    EXPECT_EQ(get32(file, 12), 264u);  // data table
    ASSERT_EQ(get32(file, 16), 8u);
    struct Row {
        const char* key;
        std::uint32_t kind, max, at;
    };
    // Rows are in file order, which is alphabetical by key. Each `at` is the previous one plus the
    // previous `max`: 1360 + 3168 = 4528 for SAVEDATA_PARAMS, and 4784 + 128 = 4912, the end of
    // the file. Changing one maximum moves every row after it.
    const Row rows[] = {
        {"CATEGORY", 0x0204, 4, 264},
        {"PARENTAL_LEVEL", 0x0404, 4, 268},
        {"SAVEDATA_DETAIL", 0x0204, 1024, 272},
        {"SAVEDATA_DIRECTORY", 0x0204, 64, 1296},
        {"SAVEDATA_FILE_LIST", 0x0004, 3168, 1360},
        {"SAVEDATA_PARAMS", 0x0004, 128, 4528},
        {"SAVEDATA_TITLE", 0x0204, 128, 4656},
        {"TITLE", 0x0204, 128, 4784},
    };
    for (std::size_t i = 0; i < 8; ++i) {
        // Within a 16-byte record the key offset is at 0, the kind at 2, the maximum size at 8 and
        // the data offset at 12. Both offsets count from the start of their own table, hence the
        // 148 and 264 added below.
        const std::size_t record = 20 + 16 * i;
        const std::uint32_t key_offset = varnel::platform::load_le16(file.data() + record);
        EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + 148 + key_offset), rows[i].key);
        EXPECT_EQ(varnel::platform::load_le16(file.data() + record + 2), rows[i].kind)
            << rows[i].key;
        EXPECT_EQ(get32(file, record + 8), rows[i].max) << rows[i].key;
        EXPECT_EQ(264 + get32(file, record + 12), rows[i].at) << rows[i].key;
    }
    // Three bytes are compared so that the terminator after "MS" is checked too.
    EXPECT_EQ(std::memcmp(file.data() + 264, "MS\0", 3), 0);
    EXPECT_EQ(get32(file, 268), 5u);
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + 1296), "GAME00001SLOT2");
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data() + 4784), "The Game");
    // The first byte of SAVEDATA_PARAMS holds the flags that tell a load how the data file was
    // encrypted; a keyed save gets 0x41.
    EXPECT_EQ(file[4528], 0x41);
    // Parsing and writing back must give the same bytes, or `edit_param` would change more than
    // the entry a test means to change.
    EXPECT_EQ(ParamSfo::parse(file)->serialize(), file);
}

TEST_F(SaveStore, KeyedSaveRoundTripsAndIsSigned) {
    write(keyed_files(), contents_of(100));
    const Bytes stored = read_all(file_in(keyed_files(), "DATA.BIN"));
    // Encryption puts 16 bytes in front of the data and pads it with zeros to whole 16-byte
    // blocks: 100 becomes 112, and 112 + 16 = 128.
    ASSERT_EQ(stored.size(), 128u);
    // The payload starts after the 16 leading bytes, so this range is where the 100 plain bytes
    // would sit if they had been stored unencrypted.
    EXPECT_NE(Bytes(stored.begin() + 16, stored.begin() + 116), contents_of(100).data);

    const Bytes param_bytes = read_all(file_in(keyed_files(), "PARAM.SFO"));
    auto param = ParamSfo::parse(param_bytes);
    ASSERT_TRUE(param);
    const std::uint64_t params_at = *param->data_offset("SAVEDATA_PARAMS");
    EXPECT_TRUE(verify_param_sfo(param_bytes, params_at));
    Bytes changed = param_bytes;
    std::size_t accepted = 0;
    // Flips one bit in each of the 4912 bytes in turn and restores it, so each check sees a single
    // changed byte. The result adds 0 or 1 to `accepted`; a total of 0 means the signature covers
    // the whole file, unused padding and the stored hashes included.
    for (std::size_t at = 0; at < changed.size(); ++at) {
        changed[at] ^= 0x20;
        accepted += verify_param_sfo(changed, params_at);
        changed[at] ^= 0x20;
    }
    EXPECT_EQ(accepted, 0u);
    const Bytes& list = *param->binary("SAVEDATA_FILE_LIST");
    ASSERT_EQ(list.size(), 3168u);
    EXPECT_STREQ(reinterpret_cast<const char*>(list.data()), "DATA.BIN");
    // The hash is taken over the file as stored, after encryption, and depends on the game key. In
    // its 32-byte record the name field fills bytes 0 to 12 and the hash bytes 13 to 28.
    const Block16 hash = data_file_hash(stored, CryptMode::mode5, game_key);
    EXPECT_EQ(std::memcmp(list.data() + 13, hash.data(), 16), 0);

    const LoadResult loaded = load_save(root(), keyed_files());
    ASSERT_EQ(loaded.status, LoadResult::loaded) << loaded.error;
    Bytes expected = contents_of(100).data;
    expected.resize(112, 0);
    EXPECT_EQ(loaded.contents.data, expected);
    EXPECT_EQ(loaded.contents.title, "The Game");
}

TEST_F(SaveStore, ChangedDataByteIsRefused) {
    write(keyed_files(), contents_of(100));
    const Bytes stored = read_all(file_in(keyed_files(), "DATA.BIN"));
    // The first and last byte of the leading 16-byte block, the first byte of the encrypted data
    // and the last byte of the 128-byte file: the edges where a hash over too short a range would
    // miss a change.
    for (std::size_t at : {std::size_t{0}, std::size_t{15}, std::size_t{16}, std::size_t{127}}) {
        Bytes changed = stored;
        changed[at] ^= 0x80;
        write_all(file_in(keyed_files(), "DATA.BIN"), changed);
        const LoadResult loaded = load_save(root(), keyed_files());
        EXPECT_EQ(loaded.status, LoadResult::broken) << at;
        EXPECT_EQ(loaded.error, "DATA.BIN does not match its hash in PARAM.SFO") << at;
        // A refused load must not hand out data from the file it has just rejected.
        EXPECT_TRUE(loaded.contents.data.empty());
    }
    // The good file goes back first, so that the key is the only thing wrong in the next load. As
    // the hash depends on the key, a wrong key gives the same error as changed data.
    write_all(file_in(keyed_files(), "DATA.BIN"), stored);
    SaveFiles wrong_key = keyed_files();
    wrong_key.game_key->at(0) ^= 1;
    EXPECT_EQ(load_save(root(), wrong_key).error, "DATA.BIN does not match its hash in PARAM.SFO");
}

// Every data-file name the console allows (up to 13 characters, the whole field) finds its own
// hash on load, so a changed byte is caught whatever the name's length.
TEST_F(SaveStore, EveryDataFileNameRoundTripsWithItsHash) {
    for (const std::string name :
         {"D", "DATA.BIN", "DATA0001.BIN", "DATA00001.BIN", "SAVEDATA_0001"}) {
        SaveFiles files = keyed_files();
        files.file_name = name;
        write(files, contents_of(64));
        auto param = ParamSfo::parse(read_all(file_in(files, "PARAM.SFO")));
        ASSERT_TRUE(param) << name;
        const Bytes* list = param->binary("SAVEDATA_FILE_LIST");
        ASSERT_TRUE(list) << name;
        // A 13-character name leaves no room for a terminator in the field, and the hash follows
        // directly. `strnlen` stops at 13 so that hash bytes are not read as part of the name.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(list->data()),
                              strnlen(reinterpret_cast<const char*>(list->data()), 13)),
                  name);
        EXPECT_EQ(load_save(root(), files).status, LoadResult::loaded) << name;

        Bytes changed = read_all(file_in(files, name));
        changed[3] ^= 0x40;
        write_all(file_in(files, name), changed);
        const LoadResult loaded = load_save(root(), files);
        EXPECT_EQ(loaded.status, LoadResult::broken) << name;
        EXPECT_EQ(loaded.error, name + " does not match its hash in PARAM.SFO");
        // All the names share one save folder, and a rewrite keeps files it does not write.
        // Removing the folder gives the next name a fresh file list, so record 0 is its own.
        fs::remove_all(save_folder(root(), files));
    }
}

// A save written by an earlier version holds a 13-character name cut to 12 in its list: its hash
// is still checked, and the next write takes that record over instead of adding a second one.
TEST_F(SaveStore, ANameCutByAnEarlierVersionKeepsItsHash) {
    SaveFiles files = keyed_files();
    files.file_name = "DATA00001.BIN";
    write(files, contents_of(64));
    {
        auto param = ParamSfo::parse(read_all(file_in(files, "PARAM.SFO")));
        ASSERT_TRUE(param);
        Bytes list = *param->binary("SAVEDATA_FILE_LIST");
        // Clearing the thirteenth byte turns the listed name into "DATA00001.BI". The hash starts
        // at byte 13 and is not touched.
        list[12] = 0;
        param->set_binary("SAVEDATA_FILE_LIST", list, list.size());
        Bytes bytes = param->serialize();
        // The list changed, so the file is signed again with the mode a keyed save uses. The cut
        // name is then the one difference from a normal save.
        varnel::savedata::sign_param_sfo(bytes, *param->data_offset("SAVEDATA_PARAMS"),
                                         varnel::savedata::CryptMode::mode5);
        write_all(file_in(files, "PARAM.SFO"), bytes);
    }
    EXPECT_EQ(load_save(root(), files).status, LoadResult::loaded);
    Bytes changed = read_all(file_in(files, files.file_name));
    const Bytes stored = changed;
    changed[3] ^= 0x40;
    write_all(file_in(files, files.file_name), changed);
    // Loading the intact file proves little on its own, since a save with no matching record might
    // load unchecked. This error shows that the cut record was found and its hash compared.
    EXPECT_EQ(load_save(root(), files).error, "DATA00001.BIN does not match its hash in PARAM.SFO");
    write_all(file_in(files, files.file_name), stored);

    write(files, contents_of(80));
    auto param = ParamSfo::parse(read_all(file_in(files, "PARAM.SFO")));
    ASSERT_TRUE(param);
    const Bytes* list = param->binary("SAVEDATA_FILE_LIST");
    ASSERT_TRUE(list);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list->data()), 13), "DATA00001.BIN");
    // Records are 32 bytes long, so byte 32 is the first character of the second record's name,
    // and zero there marks that record as free. The line above checks that record 0 now holds the
    // full name.
    EXPECT_EQ((*list)[32], 0) << "a second record was added";
    EXPECT_EQ(load_save(root(), files).status, LoadResult::loaded);
}

TEST_F(SaveStore, EncryptedSaveNeedsKeys) {
    write(keyed_files(), contents_of(20));
    SaveFiles no_key = keyed_files();
    // The key store is still installed here, so the missing game key is the only obstacle. The
    // second half reverses this, with the game key given and the store removed, and each case must
    // report its own error.
    no_key.game_key.reset();
    LoadResult loaded = load_save(root(), no_key);
    EXPECT_EQ(loaded.status, LoadResult::broken);
    EXPECT_EQ(loaded.error, "the save is encrypted with a game key but the game passed none");
    varnel::remove_key_store();
    loaded = load_save(root(), keyed_files());
    EXPECT_EQ(loaded.status, LoadResult::broken);
    EXPECT_EQ(loaded.error,
              "the save is encrypted, and reading it needs the console's keys (add a keys file)");
}

TEST_F(SaveStore, UnknownFlagsAreRefusedAndChangeNothing) {
    write(plain_files(), contents_of(50));
    edit_param(plain_files(), [](ParamSfo& p) {
        Bytes params(128, 0);
        // 0x11 is no flag combination the store knows. The error prints it in decimal, as 17.
        params[0] = 0x11;
        p.set_binary("SAVEDATA_PARAMS", params, 128);
    });
    const auto before = listing(root());
    const LoadResult loaded = load_save(root(), plain_files());
    EXPECT_EQ(loaded.status, LoadResult::broken);
    EXPECT_EQ(loaded.error, "unknown SAVEDATA_PARAMS flags 17");
    // Refusing to load must not alter, repair or remove anything on the stick.
    EXPECT_EQ(listing(root()), before);
}

TEST_F(SaveStore, PlainSaveIgnoresListedHashes) {
    write(plain_files(), contents_of(50));
    edit_param(plain_files(), [](ParamSfo& p) {
        Bytes list(3168, 0);
        std::memcpy(list.data(), "DATA.BIN", 8);
        // This hash cannot be expected to match the data, so a load that compared it would report
        // the save as broken. With the flags at 0 the record is not consulted.
        std::memset(list.data() + 13, 0xEE, 16);
        p.set_binary("SAVEDATA_FILE_LIST", list, 3168);
    });
    EXPECT_EQ(load_save(root(), plain_files()).status, LoadResult::loaded);
}

TEST_F(SaveStore, FullFileListIsRefusedAndWritesNothing) {
    write(keyed_files(), contents_of(10));
    edit_param(keyed_files(), [](ParamSfo& p) {
        Bytes list(3168, 0);
        // 99 records of 32 bytes fill all 3168 bytes. Names such as "OTHER07.BIN" take 11
        // characters and a terminator, which fits the 13-byte field. None is DATA.BIN, so a write
        // finds neither a record to reuse nor a free one.
        for (int i = 0; i < 99; ++i)
            std::snprintf(reinterpret_cast<char*>(list.data()) + 32 * i, 13, "OTHER%02d.BIN", i);
        p.set_binary("SAVEDATA_FILE_LIST", list, 3168);
    });
    const auto before = listing(root());
    SaveContents contents = contents_of(10);
    // The earlier save had no icon, so an ICON0.PNG in the listing would show that media were
    // written before the full list was noticed.
    contents.icon0 = {9, 9};
    std::string error;
    EXPECT_FALSE(write_save(root(), keyed_files(), contents, error));
    EXPECT_EQ(error, "SAVEDATA_FILE_LIST is full");
    EXPECT_EQ(listing(root()), before);
}

TEST_F(SaveStore, RewriteReusesItsFileListRecord) {
    const SaveFiles long_name{"GAME00001", "SLOT3", "ABCDEFGHIJKLM", game_key};  // 13 characters
    // Three rounds, because a list that gained a record with each write would show it from the
    // second one on. The two saves are in different folders, so each has a list of its own.
    for (int round = 0; round < 3; ++round) {
        write(keyed_files(), contents_of(10 + round));
        write(long_name, contents_of(10 + round));
    }
    for (const SaveFiles& files : {keyed_files(), long_name}) {
        const Bytes list =
            *ParamSfo::parse(read_all(file_in(files, "PARAM.SFO")))->binary("SAVEDATA_FILE_LIST");
        int used = 0;
        // A record counts as used when the first byte of its name is not zero.
        for (std::size_t at = 0; at < list.size(); at += 32) used += list[at] != 0;
        EXPECT_EQ(used, 1) << files.file_name;
    }
    // The 13-character name fills the whole name field, so loading finds and checks its hash.
    const Bytes list =
        *ParamSfo::parse(read_all(file_in(long_name, "PARAM.SFO")))->binary("SAVEDATA_FILE_LIST");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(list.data()), 13), "ABCDEFGHIJKLM");
    Bytes stored = read_all(file_in(long_name, "ABCDEFGHIJKLM"));
    stored.back() ^= 1;
    write_all(file_in(long_name, "ABCDEFGHIJKLM"), stored);
    EXPECT_EQ(load_save(root(), long_name).status, LoadResult::broken);
}

// Empty media in a write mean "leave as is", not "delete": PIC1.PNG stays from the first write,
// while ICON1.PMF and the data file are replaced.
TEST_F(SaveStore, WritingWithoutMediaKeepsEarlierMedia) {
    SaveContents first = contents_of(10);
    first.pic1 = {7, 7, 7};
    first.icon1 = {6};
    write(plain_files(), first);
    SaveContents second = contents_of(20);
    second.icon1 = {5, 5};
    write(plain_files(), second);
    EXPECT_EQ(read_all(file_in(plain_files(), "PIC1.PNG")), first.pic1);
    EXPECT_EQ(read_all(file_in(plain_files(), "ICON1.PMF")), second.icon1);
    EXPECT_EQ(read_all(file_in(plain_files(), "DATA.BIN")), second.data);
}

TEST_F(SaveStore, FailedWriteLeavesTheOldSaveIntact) {
    SaveContents old_contents = contents_of(64);
    write(keyed_files(), old_contents);
    // Taken before the blocking folder is created, so that folder has to be removed again before
    // the two listings are compared.
    const auto before = listing(root());
    // PARAM.SFO's temporary file cannot be created: a folder stands in its way.
    fs::create_directory(file_in(keyed_files(), "PARAM.SFO.tmp"));
    SaveContents new_contents = contents_of(300);
    new_contents.icon0 = {1};
    std::string error;
    EXPECT_FALSE(write_save(root(), keyed_files(), new_contents, error));
    EXPECT_EQ(error, "cannot write PARAM.SFO");
    fs::remove(file_in(keyed_files(), "PARAM.SFO.tmp"));
    EXPECT_EQ(listing(root()), before);  // no new data file, no media, no temporary left behind
    const LoadResult loaded = load_save(root(), keyed_files());
    ASSERT_EQ(loaded.status, LoadResult::loaded) << loaded.error;
    // A keyed load may return zero padding after the data, so just the 64 bytes that were written
    // are compared.
    EXPECT_EQ(Bytes(loaded.contents.data.begin(), loaded.contents.data.begin() + 64),
              old_contents.data);
}

TEST_F(SaveStore, FailedFirstWriteLeavesNoFolder) {
    // The parent folders are made in advance, so that their creation by the failed write cannot
    // account for a difference between the listings.
    fs::create_directories(save_folder(root(), plain_files()).parent_path());
    const auto before = listing(root());
    // The folder cannot be made: a file has its name.
    write_all(save_folder(root(), plain_files()), {1});
    std::string error;
    EXPECT_FALSE(write_save(root(), plain_files(), contents_of(5), error));
    // `rfind` with position 0 tests for a prefix. The text after the colon comes from the
    // operating system and differs between platforms, so it is left out of the check.
    EXPECT_EQ(error.rfind("cannot create " + save_folder(root(), plain_files()).string() + ": ", 0),
              0u)
        << error;
    fs::remove(save_folder(root(), plain_files()));
    EXPECT_EQ(listing(root()), before);
}

struct NameCase {
    const char* label;
    SaveFiles files;
    // GoogleTest finds this by argument-dependent lookup and prints the label for a failing case
    // in place of the struct's raw bytes.
    friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.label; }
};

class SaveStoreNames : public SaveStore, public testing::WithParamInterface<NameCase> {};

// The same set of bad names goes through all five operations, since each builds a path from them.
// `delete_save` matters most: an empty folder name would lead to SAVEDATA itself, and "../x" to
// the sibling folder made below.
TEST_P(SaveStoreNames, UnsafeNamesAreRefusedAndCreateNothing) {
    const SaveFiles& files = GetParam().files;
    // Something a path escape would reach: a sibling of SAVEDATA and a file beside the root.
    fs::create_directories(root() / "PSP" / "x");
    write_all(root() / "PSP" / "x" / "PARAM.SFO", {1});
    write_all(root() / "PSP" / "SAVEDATA" / "keep", {2});
    const auto before = listing(root());
    std::string error;
    EXPECT_FALSE(write_save(root(), files, contents_of(10), error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(save_exists(root(), files));
    EXPECT_EQ(save_size(root(), files), 0u);
    // A bad name is reported as no save rather than a broken one, so a caller cannot tell it from
    // an empty slot.
    EXPECT_EQ(load_save(root(), files).status, LoadResult::no_data);
    EXPECT_FALSE(delete_save(root(), files));
    EXPECT_EQ(listing(root()), before);
}

SaveFiles folder_named(const char* game, const char* save = "") {
    return {game, save, "DATA.BIN", std::nullopt};
}
// The folder name is valid here, so a refusal must come from the data file's name.
SaveFiles file_named(const char* file) { return {"GAME", "SAVE", file, std::nullopt}; }

// Some cases are bad only after the join: "." and "." give "..", and ".." with "/x" gives "../x",
// so checking each half alone would not be enough. The NUL case passes its length of 10
// explicitly, because a plain C string would end at "DATA". Labels become test names and must be
// unique, using just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveStoreNames,
    testing::Values(
        NameCase{"folder_dotdot_x", folder_named("../x")},
        NameCase{"folder_a_slash_b", folder_named("a/b")},
        NameCase{"folder_a_backslash_b", folder_named("a\\b")},
        NameCase{"folder_drive", folder_named("C:x")}, NameCase{"folder_dot", folder_named(".")},
        NameCase{"folder_dotdot", folder_named("..")},
        NameCase{"folder_dots_joined", folder_named(".", ".")},
        NameCase{"folder_empty", folder_named("")},
        NameCase{"folder_escape_split", folder_named("..", "/x")},
        NameCase{"folder_hidden", folder_named(".GAME", "SLOT")},
        NameCase{"file_dotdot_x", file_named("../x")},
        NameCase{"file_a_slash_b", file_named("a/b")},
        NameCase{"file_a_backslash_b", file_named("a\\b")},
        NameCase{"file_drive", file_named("C:x")}, NameCase{"file_dot", file_named(".")},
        NameCase{"file_dotdot", file_named("..")}, NameCase{"file_empty", file_named("")},
        NameCase{"file_nul", {"GAME", "SAVE", std::string("DATA\0/../x", 10), std::nullopt}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SaveStore, DataFileCannotTakeTheSaveOwnNames) {
    // The comparison has to ignore case, since on a case-insensitive file system "param.sfo" is
    // the same file as PARAM.SFO. The .tmp forms are reserved too, because writes use them for
    // temporary files.
    for (const char* name :
         {"PARAM.SFO", "param.sfo", "PARAM.SFO.tmp", "ICON0.PNG", "snd0.at3.TMP"}) {
        const auto before = listing(root());
        std::string error;
        EXPECT_FALSE(write_save(root(), file_named(name), contents_of(10), error)) << name;
        EXPECT_EQ(listing(root()), before) << name;
    }
}

TEST_F(SaveStore, LoadTellsMissingFromBroken) {
    const SaveFiles files = plain_files();
    const fs::path folder = save_folder(root(), files);
    EXPECT_EQ(load_save(root(), files).status, LoadResult::no_data);  // nothing there
    fs::create_directories(folder.parent_path());
    write_all(folder, {1});
    EXPECT_EQ(load_save(root(), files).status, LoadResult::no_data);  // the folder is a file
    // The steps build on each other: the file must go before a folder of the same name can be
    // created.
    fs::remove(folder);
    fs::create_directories(folder);
    write_all(folder / "DATA.BIN", {1, 2});
    EXPECT_EQ(load_save(root(), files).status, LoadResult::no_data);  // no PARAM.SFO
    EXPECT_FALSE(save_exists(root(), files));

    // The header alone takes 20 bytes, so a file of 19 cannot be parsed. With the data file also
    // removed, the missing file must win over the unreadable one; putting it back below turns the
    // result into broken.
    write_all(folder / "PARAM.SFO", Bytes(19, 0));
    fs::remove(folder / "DATA.BIN");
    LoadResult loaded = load_save(root(), files);
    EXPECT_EQ(loaded.status, LoadResult::no_data);  // data file missing, even with a bad PARAM.SFO
    EXPECT_TRUE(loaded.error.empty());

    write_all(folder / "DATA.BIN", {1, 2});
    loaded = load_save(root(), files);
    EXPECT_EQ(loaded.status, LoadResult::broken);
    EXPECT_EQ(loaded.error, "PARAM.SFO is unreadable");
}

TEST_F(SaveStore, TooShortEncryptedDataIsBroken) {
    write(keyed_files(), contents_of(10));
    // A file list without a record for the data file, so that no hash stops the load first.
    edit_param(keyed_files(),
               [](ParamSfo& p) { p.set_binary("SAVEDATA_FILE_LIST", Bytes(3168, 0), 3168); });
    // One byte short of the 16 that precede the encrypted data. The edited PARAM.SFO is no longer
    // signed, yet the load is expected to get as far as this length check.
    write_all(file_in(keyed_files(), "DATA.BIN"), Bytes(15, 1));
    const LoadResult loaded = load_save(root(), keyed_files());
    EXPECT_EQ(loaded.status, LoadResult::broken);
    EXPECT_EQ(loaded.error, "DATA.BIN is too short to be encrypted");
}

TEST_F(SaveStore, SizeCountsOnlyFilesDirectlyInside) {
    const fs::path folder = save_folder(root(), plain_files());
    fs::create_directories(folder / "sub");
    write_all(folder / "a.bin", Bytes(1000, 0));
    write_all(folder / "sub" / "b.bin", Bytes(500, 0));
    // The 500 bytes in the subfolder are left out. The folder has no PARAM.SFO, so a size can be
    // reported for something that `save_exists` does not accept as a save. A folder that does not
    // exist counts as 0.
    EXPECT_EQ(save_size(root(), plain_files()), 1000u);
    EXPECT_EQ(save_size(root(), keyed_files()), 0u);
}

// The sizes request of the save-data utility names no data file: the folder is all that counts.
TEST_F(SaveStore, FolderOperationsNeedNoDataFileName) {
    write(plain_files(), contents_of(10));
    SaveFiles folder_only = plain_files();
    folder_only.file_name.clear();
    EXPECT_TRUE(save_exists(root(), folder_only));
    EXPECT_EQ(save_size(root(), folder_only), save_size(root(), plain_files()));
    EXPECT_GT(save_size(root(), folder_only), 10u);
    // Loading and writing do need a data file name and refuse without one. The deletion comes last
    // because it removes the folder the other checks look at.
    EXPECT_EQ(load_save(root(), folder_only).status, LoadResult::no_data);
    std::string error;
    EXPECT_FALSE(write_save(root(), folder_only, contents_of(10), error));
    EXPECT_TRUE(delete_save(root(), folder_only));
    EXPECT_FALSE(fs::exists(save_folder(root(), plain_files())));
}

TEST_F(SaveStore, DeleteRemovesTheWholeFolder) {
    EXPECT_FALSE(delete_save(root(), plain_files()));
    write(plain_files(), contents_of(10));
    write(keyed_files(), contents_of(10));
    EXPECT_TRUE(delete_save(root(), plain_files()));
    EXPECT_FALSE(fs::exists(save_folder(root(), plain_files())));
    // Deleting SLOT1 must leave the neighbouring SLOT2 alone. A second delete of the same save
    // returns false, as there is nothing left to remove.
    EXPECT_TRUE(save_exists(root(), keyed_files()));
    EXPECT_FALSE(delete_save(root(), plain_files()));
}

TEST_F(SaveStore, RewriteKeepsEveryEntryItDoesNotWrite) {
    write(plain_files(), contents_of(10));
    const fs::path folder = save_folder(root(), plain_files());
    write_all(folder / "OTHER.BIN", {1, 2, 3});
    fs::create_directory(folder / "extra");
    write_all(folder / "extra" / "inner.bin", {4});
    // The target is relative and must stay exactly so. A rewrite that followed the link would
    // leave a copy of OTHER.BIN here, and `read_symlink` below would fail.
    fs::create_symlink("OTHER.BIN", folder / "link");
    write_all(folder / "DATA.BIN.tmp", {5});  // left by an older kind of write: consumed as then
    const fs::path old_copy = stick / "old";
    // The copy is taken after all the extra entries exist, so it matches the folder as it stands
    // just before the rewrite. `copy_symlinks` keeps the link a link. The copy lies outside
    // SAVEDATA and so does not appear among the siblings checked at the end.
    fs::copy(folder, old_copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    // A writer stopped right after its data file: the old save must be untouched by then.
    SaveSwapSeams seams;
    // Called during `write_save` with the name of each finished step. The lambda holds references
    // to local variables, so the seams must be reset before this test returns, or a later write
    // would call into dead objects.
    seams.after_step = [&](std::string_view step) {
        if (step == "renamed DATA.BIN") {
            EXPECT_EQ(listing(folder), listing(old_copy));
        }
    };
    set_save_swap_seams(std::move(seams));
    write(plain_files(), contents_of(20));
    set_save_swap_seams({});

    EXPECT_EQ(read_all(folder / "OTHER.BIN"), (Bytes{1, 2, 3}));
    EXPECT_EQ(read_all(folder / "extra" / "inner.bin"), Bytes{4});
    EXPECT_EQ(fs::read_symlink(folder / "link"), "OTHER.BIN");
    EXPECT_FALSE(fs::exists(folder / "DATA.BIN.tmp"));
    EXPECT_EQ(read_all(folder / "DATA.BIN"), contents_of(20).data);
    std::set<std::string> siblings;
    // Any staging or aside folder the swap left behind would show up here beside the save's own
    // folder.
    for (const auto& entry : fs::directory_iterator(savedata_root(root())))
        siblings.insert(entry.path().filename().string());
    EXPECT_EQ(siblings, std::set<std::string>{"GAME00001SLOT1"});
}

// What a writer stopped part way may leave: the save folder, a staging folder with the new save
// and an aside folder with the old one, each present or not.
struct LeftoverCase {
    const char* label;
    const char* folder;   // the save's title in the save folder; "" none, "-" no PARAM.SFO
    const char* staging;  // the same for the staging folder
    const char* aside;    // and for the aside folder
    const char* loads;    // the title that loads; "" no save
    bool aside_kept;      // the aside folder may hold the only whole copy
    friend void PrintTo(const LeftoverCase& c, std::ostream* os) { *os << c.label; }
};

class SaveStoreLeftovers : public SaveStore, public testing::WithParamInterface<LeftoverCase> {
protected:
    // Saves are built here rather than on the stick, because an operation on the stick would tidy
    // up the leftovers that were already laid out.
    savedata_test::TempFolder scratch;

    // Builds the case's folders, each written as a save elsewhere and moved into place.
    void lay_out() {
        const fs::path folder = save_folder(root(), plain_files());
        fs::create_directories(folder.parent_path());
        const auto place = [&](const char* title, const fs::path& where) {
            // An empty title means the folder is absent. Returning here leaves the lambda alone,
            // so the remaining folders are still placed.
            if (std::string_view(title).empty()) return;
            SaveContents contents = contents_of(30);
            contents.savedata_title = title;
            std::string error;
            ASSERT_TRUE(write_save(scratch.path(), plain_files(), contents, error)) << error;
            const fs::path made = save_folder(scratch.path(), plain_files());
            // Without PARAM.SFO the folder still holds its data file but no longer counts as a
            // save.
            if (std::string_view(title) == "-") fs::remove(made / "PARAM.SFO");
            // Moving the folder away leaves the scratch area empty, so the next one is written as
            // a first save and inherits nothing from this one.
            fs::rename(made, where);
        };
        place(GetParam().folder, folder);
        place(GetParam().staging, staging_folder(folder));
        place(GetParam().aside, aside_folder(folder));
    }

    std::set<std::string> hidden() const {
        std::set<std::string> out;
        for (const auto& entry : fs::directory_iterator(savedata_root(root()))) {
            const std::string name = entry.path().filename().string();
            // Staging and aside folders have names that start with a dot, which no save folder may
            // have, so the dot is enough to tell them apart.
            if (name.front() == '.') out.insert(name);
        }
        return out;
    }
    std::set<std::string> hidden_expected() const {
        // Leftovers are expected to be gone after an operation, except for an aside folder beside
        // a folder that is not a whole save.
        if (!GetParam().aside_kept) return {};
        return {aside_folder(save_folder(root(), plain_files())).filename().string()};
    }
};

// Whichever operation comes first after an interruption has to sort out the leftovers. Each block
// therefore lays the case out anew and removes PSP afterwards; without that, the second operation
// would meet folders the first had already put in order.
TEST_P(SaveStoreLeftovers, EveryOperationPutsThemInOrder) {
    const LeftoverCase& c = GetParam();
    const bool saved = !std::string_view(c.loads).empty();

    lay_out();
    EXPECT_EQ(save_exists(root(), plain_files()), saved);
    EXPECT_EQ(hidden(), hidden_expected());
    fs::remove_all(root() / "PSP");

    lay_out();
    // An incomplete folder is no save but still has a size, because its 30-byte data file is
    // counted.
    EXPECT_EQ(save_size(root(), plain_files()) > 0, saved || std::string_view(c.folder) == "-");
    EXPECT_EQ(hidden(), hidden_expected());
    fs::remove_all(root() / "PSP");

    lay_out();
    const LoadResult loaded = load_save(root(), plain_files());
    EXPECT_EQ(loaded.status, saved ? LoadResult::loaded : LoadResult::no_data) << loaded.error;
    // When nothing loads the contents keep their defaults, so the title is empty, just as `loads`
    // is in those cases.
    EXPECT_EQ(loaded.contents.savedata_title, c.loads);
    EXPECT_EQ(hidden(), hidden_expected());
    fs::remove_all(root() / "PSP");

    // A deleted save stays deleted: no copy of it comes back later.
    lay_out();
    delete_save(root(), plain_files());
    // Here even the aside folder that other operations keep must go, or the following load could
    // bring the deleted save back.
    EXPECT_TRUE(hidden().empty());
    EXPECT_EQ(load_save(root(), plain_files()).status, LoadResult::no_data);
    EXPECT_TRUE(fs::is_empty(savedata_root(root())));
    fs::remove_all(root() / "PSP");

    lay_out();
    SaveContents newest = contents_of(40);
    newest.savedata_title = "newest";
    write(plain_files(), newest);
    EXPECT_EQ(load_save(root(), plain_files()).contents.savedata_title, "newest");
    // A completed write leaves a whole save in place, so an aside copy that had to be kept until
    // now is no longer needed.
    EXPECT_TRUE(hidden().empty());
}

// The save folder wins when it is whole, and the aside copy is moved back when there is no save
// folder. Staging alone is discarded, as its write never finished: with "new" staged and "old"
// aside, "old" loads. In the last case the save folder exists but lacks PARAM.SFO, so nothing
// loads and the aside copy stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, SaveStoreLeftovers,
    testing::Values(LeftoverCase{"first_write_stopped", "", "new", "", "", false},
                    LeftoverCase{"stopped_before_the_swap", "old", "new", "", "old", false},
                    LeftoverCase{"stopped_after_the_exchange", "new", "old", "", "new", false},
                    LeftoverCase{"stopped_between_the_renames", "", "new", "old", "old", false},
                    LeftoverCase{"stopped_after_moving_aside", "", "", "old", "old", false},
                    LeftoverCase{"stopped_before_removing_aside", "new", "", "old", "new", false},
                    LeftoverCase{"aside_beside_an_incomplete_folder", "-", "", "old", "", true}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
