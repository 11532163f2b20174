// Flushed writes and the folder exchange on a real temporary folder.

#include "platform/file_sync.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace varnel::platform;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The span borrows the text's bytes and must not outlive them; the literals passed in these tests
// last for the whole run.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(FileSync, WritesReplaceTheWholeFile) {
    skrq_test::TempFolder folder("file-sync-test");
    const fs::path file = folder / "a.bin";
    // The result is an error value, so false means that the write succeeded.
    EXPECT_FALSE(write_file_synced(file, bytes("a longer first text")));
    // Five bytes over nineteen: any tail left from the first text would show in the comparison.
    EXPECT_FALSE(write_file_synced(file, bytes("short")));
    EXPECT_EQ(contents(file), "short");
    // An empty span still empties the file; it neither skips the write nor removes the file.
    EXPECT_FALSE(write_file_synced(file, {}));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);

    // The parent folder is not created on the way, so its absence is an error.
    EXPECT_TRUE(write_file_synced(folder / "missing" / "b.bin", bytes("x")));
    EXPECT_TRUE(write_file_synced(folder.path(), bytes("x")));  // a folder is no file
}

TEST(FileSync, FlushesFilesAndFoldersThatExist) {
    skrq_test::TempFolder folder("file-sync-test");
    folder.write("a.bin", "a");
    EXPECT_FALSE(sync_path(folder / "a.bin"));
    EXPECT_FALSE(sync_path(folder.path()));
    EXPECT_EQ(sync_path(folder / "missing"), std::errc::no_such_file_or_directory);
}

TEST(FileSync, ExchangeSwapsTwoFoldersOrSaysWhy) {
    skrq_test::TempFolder folder("file-sync-test");
    folder.write("one/file", "first");
    folder.write("two/file", "second");
    folder.write("two/more", "more");
    std::error_code error;
    const ExchangeResult result = exchange_paths(folder / "one", folder / "two", error);
    // Only a missing ability skips the test; a real failure goes on to the assertion, which prints
    // the reason.
    if (result == ExchangeResult::unsupported) GTEST_SKIP() << "no exchange on this file system";
    ASSERT_EQ(result, ExchangeResult::exchanged) << error.message();
    EXPECT_EQ(contents(folder / "one" / "file"), "second");
    // Only "two" held this file, so finding it here shows that whole folders changed places, not
    // just the file both had.
    EXPECT_TRUE(fs::exists(folder / "one" / "more"));
    EXPECT_EQ(contents(folder / "two" / "file"), "first");
    EXPECT_FALSE(fs::exists(folder / "two" / "more"));

    // Both names must exist: an exchange never turns into a plain move.
    EXPECT_EQ(exchange_paths(folder / "one", folder / "three", error), ExchangeResult::failed);
    EXPECT_EQ(error, std::errc::no_such_file_or_directory);
    // The failed exchange must leave the existing side where it was.
    EXPECT_TRUE(fs::exists(folder / "one" / "file"));
}

}  // namespace
