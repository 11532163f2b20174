// Reading "keys.txt": the accepted forms, and a problem text with its line number (and never
// the key's value) for every malformed line.

#include <gtest/gtest.h>

#include <fstream>

#include "savedata/cipher.h"
#include "savedata/crypto_keys.h"
#include "support.h"

namespace {

using savedata_test::TempFolder;
using varnel::Block16;
using varnel::Bytes;

// Writes small key files byte for byte into a temporary folder, reads them back through
// read_keys_file, and compares the keys and the problem texts with literal expectations.
// write_keys supplies the input, and counting_block builds the 16-byte keys expected from it. The
// stream in write_keys closes on return, so the text is on disk before the reader opens the file.
// One test goes on to install what it read as the key store, and removes it again so that later
// tests start without keys.
void write_keys(const TempFolder& folder, std::string_view text) {
    std::ofstream out(folder.path() / "keys.txt", std::ios::binary);
    out << text;
}

// Neighbouring bytes differ by one, so a swapped, dropped or shifted byte breaks the comparison:
// 0x10 gives 10, 11, up to 1F.
Block16 counting_block(std::uint8_t first) {
    Block16 b;
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(first + i);
    return b;
}

TEST(KeysFile, MissingFileGivesNothing) {
    TempFolder folder;
    EXPECT_FALSE(varnel::read_keys_file(folder.path()));
}

TEST(KeysFile, ReadsEveryAcceptedForm) {
    TempFolder folder;
    // Binary mode in write_keys keeps the byte order mark and the "\r\n" exactly as spelled here.
    // The '#' also ends the escape "\xBF", which would swallow a hexadecimal digit in its place.
    write_keys(folder,
               "\xEF\xBB\xBF# console keys\r\n"
               "KIRK_53 = 000102030405060708090a0b0c0d0e0f\r\n"
               "\n"
               "   kirk_0c=10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F   # lower-case name\n"
               "SAVEDATA_KEY_2 = 202122232425262728292A2B2C2D2E2F\n"
               "\t\n"
               "my-extension.token = c0ffee\n"
               "LAST = 01");  // no final line break
    auto file = varnel::read_keys_file(folder.path());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->path, folder.path() / "keys.txt");
    EXPECT_TRUE(file->problems.empty()) << file->problems.front();
    EXPECT_EQ(file->keys.kirk(0x53), counting_block(0x00));
    EXPECT_EQ(file->keys.kirk(0x0C), counting_block(0x10));
    EXPECT_EQ(file->keys.savedata_key(2), counting_block(0x20));
    // A slot the file does not name stays empty; it does not turn into a zero key.
    EXPECT_FALSE(file->keys.kirk(0x03));
    // Names the cipher does not use are kept for extensions, found regardless of case.
    ASSERT_TRUE(file->keys.named("MY-EXTENSION.TOKEN"));
    EXPECT_EQ(*file->keys.named("my-extension.token"), (Bytes{0xC0, 0xFF, 0xEE}));
    EXPECT_EQ(*file->keys.named("last"), Bytes{0x01});
    // A name that fills a cipher slot is reached through kirk() alone and is not repeated among
    // the named values.
    EXPECT_FALSE(file->keys.named("KIRK_53"));
}

TEST(KeysFile, ReportsEachMalformedLineWithoutItsValue) {
    struct Line {
        const char* text;
        const char* problem;
    };
    const Line lines[] = {
        {"KIRK_03 = 0badc0de0badc0de0badc0de0badc0de", nullptr},
        {"just some words", "keys.txt line 2: expected NAME = hexadecimal bytes"},
        {"= 0badc0de", "keys.txt line 3: expected NAME = hexadecimal bytes"},
        {"bad name = 0badc0de", "keys.txt line 4: expected NAME = hexadecimal bytes"},
        {"TOKEN = 0badc0dz", "keys.txt line 5: the value of TOKEN is not hexadecimal bytes"},
        {"TOKEN = 0badc0d", "keys.txt line 6: the value of TOKEN is not hexadecimal bytes"},
        {"TOKEN =", "keys.txt line 7: the value of TOKEN is not hexadecimal bytes"},
        {"TOKEN = 0b ad c 0de", "keys.txt line 8: the value of TOKEN is not hexadecimal bytes"},
        {"KIRK_04 = 0badc0de", "keys.txt line 9: KIRK_04 needs 16 bytes, not 4"},
        {"SAVEDATA_KEY_7 = 0badc0de0badc0de0badc0de0badc0de0b",
         "keys.txt line 10: SAVEDATA_KEY_7 needs 16 bytes, not 17"},
        {"kirk_03 = 0badc0de0badc0de0badc0de0badc0df",
         "keys.txt line 11: KIRK_03 is given again; this later line is used"},
    };
    std::string text;
    for (const Line& line : lines) text += std::string(line.text) + "\n";
    TempFolder folder;
    write_keys(folder, text);
    auto file = varnel::read_keys_file(folder.path());
    ASSERT_TRUE(file);
    std::vector<std::string> expected;
    for (const Line& line : lines) {
        if (line.problem) expected.push_back(line.problem);
    }
    EXPECT_EQ(file->problems, expected);
    // The malformed values are cut from 0badc0de, so a message quoting one written without spaces
    // would contain one of these fragments.
    for (const std::string& problem : file->problems) {
        EXPECT_EQ(problem.find("0bad"), std::string::npos) << problem;
        EXPECT_EQ(problem.find("c0de"), std::string::npos) << problem;
    }
    Block16 later{};
    for (std::size_t i = 0; i < 16; i += 4) {
        later[i] = 0x0B;
        later[i + 1] = 0xAD;
        later[i + 2] = 0xC0;
        later[i + 3] = 0xDE;
    }
    later[15] = 0xDF;
    EXPECT_EQ(file->keys.kirk(0x03), later);
    // A value of the wrong length is dropped as a whole, not padded: the 4 bytes given for KIRK_04
    // leave the slot empty.
    EXPECT_FALSE(file->keys.kirk(0x04));
    EXPECT_FALSE(file->keys.named("TOKEN"));
}

TEST(KeysFile, AFullFileMakesTheSaveKeysAvailable) {
    std::string text;
    // Runs on across all keys: 9 slots and 6 numbers make 15 keys of 16 bytes, so the values go
    // from 00 to EF without wrapping and no two keys are alike.
    std::uint8_t next = 0;
    const auto line = [&](const std::string& name) {
        text += name + " =";
        for (int i = 0; i < 16; ++i) {
            // Holds a space, two digits and the terminating NUL, which is exactly what the format
            // writes for an 8-bit value.
            char byte[4];
            std::snprintf(byte, sizeof byte, " %02x", next++);
            text += byte;
        }
        text += "\n";
    };
    for (std::uint8_t slot : savedata_test::cipher_kirk_slots) {
        char name[16];
        std::snprintf(name, sizeof name, "KIRK_%02X", slot);
        line(name);
    }
    for (std::int32_t number : savedata_test::cipher_savedata_keys)
        line("SAVEDATA_KEY_" + std::to_string(number));
    TempFolder folder;
    write_keys(folder, text);
    auto file = varnel::read_keys_file(folder.path());
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->problems.empty());
    varnel::install_key_store(std::move(file->keys));
    EXPECT_TRUE(varnel::savedata_keys_available());
    varnel::remove_key_store();
    EXPECT_FALSE(varnel::savedata_keys_available());
}

TEST(KeysFile, UnreadableFileIsAProblem) {
    TempFolder folder;
    // A folder under the file's name exists but cannot be read as a file, whatever rights the test
    // runs with. Unlike a missing file, it must give a result, with a problem that carries no line
    // number.
    std::filesystem::create_directory(folder.path() / "keys.txt");
    auto file = varnel::read_keys_file(folder.path());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->problems, std::vector<std::string>{"keys.txt: cannot be read"});
}

}  // namespace
