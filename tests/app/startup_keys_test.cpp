// The start-up step that reads "keys.txt" from the data folder into the key store.

#include "app/startup_keys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "key_file.h"
#include "savedata/cipher.h"
#include "savedata/crypto_keys.h"
#include "tests/support/temp_folder.h"

namespace varnel {
namespace {

using testing_support::generated_keys;
using testing_support::keys_text;

// Runs the start-up step against a temporary data folder named by SKRQ_DATA_DIR. The key store
// outlives a single test, so it is removed both before and after each one.
class StartupKeys : public testing::Test {
protected:
    void SetUp() override {
        remove_key_store();
        ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    }
    void TearDown() override {
        remove_key_store();
        ::unsetenv("SKRQ_DATA_DIR");
    }
    // Returns what the step reported; an empty string means it found nothing to complain about.
    std::string run_step() {
        std::ostringstream problems;
        install_keys_from_data_folder(problems);
        return problems.str();
    }
    skrq_test::TempFolder data{"skrq-keys"};
};

TEST_F(StartupKeys, NoFileNoStore) {
    EXPECT_EQ(run_step(), "");
    EXPECT_EQ(key_store(), nullptr);
    EXPECT_FALSE(savedata_keys_available());
}

TEST_F(StartupKeys, ProblemLinesAreReportedAndTheOtherKeysInstalled) {
    const auto keys = generated_keys(11);
    data.write("keys.txt", keys_text(keys, "this line is no key", 4));
    const std::string problems = run_step();
    EXPECT_EQ(problems, "keys.txt line 4: expected NAME = hexadecimal bytes\n");
    // The report may name the line but must not repeat the value of any key.
    for (const auto& key : keys) EXPECT_EQ(problems.find(key.hex), std::string::npos);
    ASSERT_NE(key_store(), nullptr);
    const std::optional<Block16> kirk = key_store()->kirk(0x03);
    ASSERT_TRUE(kirk);
    // Ties the file to the store: the first two hex digits of the first generated key, read in
    // base 16, must equal the first byte of kirk key 0x03.
    EXPECT_EQ(static_cast<unsigned>((*kirk)[0]), std::stoul(keys[0].hex.substr(0, 2), nullptr, 16));
    EXPECT_TRUE(savedata_keys_available());
}

TEST_F(StartupKeys, AMissingKeyLeavesTheCipherWithout) {
    auto keys = generated_keys(12);
    // Saved before pop_back() destroys the entry, to build the broken line from it.
    const std::string lost = keys.back().hex;
    keys.pop_back();  // SAVEDATA_KEY_7
    // Thirty real digits plus "zz" make 32 characters, the length of a 16-byte key, so the line
    // fails for its digits and not its length.
    data.write("keys.txt", keys_text(keys, "SAVEDATA_KEY_7 = " + lost.substr(0, 30) + "zz", 15));
    const std::string problems = run_step();
    EXPECT_EQ(problems, "keys.txt line 15: the value of SAVEDATA_KEY_7 is not hexadecimal bytes\n");
    EXPECT_EQ(problems.find(lost.substr(0, 30)), std::string::npos);
    ASSERT_NE(key_store(), nullptr);
    EXPECT_TRUE(key_store()->kirk(0x64));
    EXPECT_FALSE(key_store()->savedata_key(7));
    // One missing save-data key is enough to make the cipher unavailable, although the store
    // exists and holds other keys.
    EXPECT_FALSE(savedata_keys_available());
}

}  // namespace
}  // namespace varnel
