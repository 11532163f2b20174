// Fetching an index with its cache, and verified mod downloads, against a local HTTPS server.

#include <gtest/gtest.h>

#include "mods/catalog.h"
#include "platform/sha256.h"
#include "tests/mods/web_fixture.h"

namespace {

using namespace varnel::tq::catalog;
namespace fs = std::filesystem;

// The bytes are viewed in place, not copied, and need to last just for this call.
std::string digest_of(const std::string& bytes) {
    return varnel::platform::sha256_bytes(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Not a real archive: a download is judged by size and digest, so plain filler will do. The size
// is also written out in index_text and in the tests, and must change with it.
const std::string zip_bytes(3000, 'z');

// The digest is computed, so it follows the content. The address is in lower case while the
// fixture's source says "Owner/Repo", so the two must be matched without regard to case.
std::string index_text() {
    return R"({"release":"v1","mods":[{"id":"m","name":"M","version":"1","file":"m.zip",)"
           R"("bytes":3000,"sha256":")" +
           digest_of(zip_bytes) +
           R"(","url":"https://web.test/owner/repo/releases/download/v1/m.zip",)"
           R"("guide":"guides/m.md"}]})";
}

class FetchTest : public ::testing::Test {
protected:
    void SetUp() override {
        web_test::use_test_hosts();
        ASSERT_TRUE(server_.start(""));
        work_ = web_test::make_temp_folder("skrq-fetch");
        source_ = source_from_url("https://web.test/Owner/Repo");
        web_test::write_file(server_.root() / "owner/repo/main/releases.json", index_text());
        web_test::write_file(server_.root() / "owner/repo/releases/download/v1/m.zip", zip_bytes);
        // Throws if the parser rejects the entry, so a broken index text fails in the set-up.
        entry_ = parse(index_text(), source_).entries.at(0);
    }
    void TearDown() override { fs::remove_all(work_); }

    web_test::WebServer server_;
    fs::path work_;
    Source source_;
    Entry entry_;
};

// The steps build on each other: the first fetch fills the cache that the broken index and the
// stopped server then fall back on.
TEST_F(FetchTest, FreshStaleAndMissingCopies) {
    const fs::path folder = cache_directory(work_, source_);
    Progress progress;
    Listing fresh = fetch(folder, progress, source_);
    EXPECT_EQ(fresh.error, "");
    EXPECT_FALSE(fresh.from_cache);
    EXPECT_EQ(fresh.release, "v1");
    ASSERT_EQ(fresh.entries.size(), 1u);
    EXPECT_EQ(web_test::read_file(folder / "releases.json"), index_text());
    // The partial file must be gone once the index has been stored.
    EXPECT_FALSE(fs::exists(folder / "index.part"));

    // A broken index on the server keeps the last good copy.
    web_test::write_file(server_.root() / "owner/repo/main/releases.json", "{broken");
    Listing stale = fetch(folder, progress, source_);
    // Falling back gives both the cached entries and the reason the new index was not used.
    EXPECT_TRUE(stale.from_cache);
    EXPECT_EQ(stale.error, "The mod catalogue contains invalid JSON.");
    EXPECT_EQ(stale.entries.size(), 1u);
    EXPECT_EQ(web_test::read_file(folder / "releases.json"), index_text());

    server_.stop();
    Listing offline = fetch(folder, progress, source_);
    EXPECT_TRUE(offline.from_cache);
    EXPECT_EQ(offline.error, "GitHub could not be reached. Check your connection and try again.");
    EXPECT_EQ(offline.release, "v1");
    EXPECT_EQ(offline.entries.size(), 1u);

    try {
        // With nothing cached there is no listing to return, so the error is thrown. The next line
        // is reached only if that did not happen.
        fetch(work_ / "empty", progress, source_);
        ADD_FAILURE() << "no cached copy, yet no exception";
    } catch (const std::runtime_error& error) {
        // Why the fetch failed comes first: the missing copy alone says nothing of it.
        EXPECT_STREQ(error.what(),
                     "GitHub could not be reached. Check your connection and try again. No cached "
                     "mod catalogue is available.");
    }
    Progress cancelled;
    // Set before the call. Although this folder holds a good copy, cancelling must not fall back
    // on it.
    cancelled.cancel = true;
    Listing stopped = fetch(folder, cancelled, source_);
    EXPECT_EQ(stopped.error, "Download cancelled.");
    EXPECT_TRUE(stopped.entries.empty());
    EXPECT_FALSE(stopped.from_cache);
}

TEST_F(FetchTest, DownloadsAreVerified) {
    const std::string mismatch =
        "The mod ZIP does not match its published size or SHA-256 checksum. It was not installed.";
    Entry wrong_digest = entry_;
    // Of the right length for a digest, so the entry is accepted and the difference shows up after
    // the transfer.
    wrong_digest.sha256 = std::string(64, 'b');
    Entry too_small = entry_;  // the server sends one byte more than published
    too_small.bytes = 2999;
    Entry no_bytes = entry_;
    no_bytes.bytes = 0;
    Entry elsewhere = entry_;
    // Same host and file but another owner: the address must belong to the repository the entry
    // came from.
    elsewhere.url = "https://web.test/other/repo/releases/download/v1/m.zip";
    struct Case {
        const char* name;
        Entry entry;
        std::string error;
    };
    const Case cases[] = {
        {"intact", entry_, ""},
        {"one byte too many", too_small, "The download exceeds its published size."},
        {"wrong digest", wrong_digest, mismatch},
        {"no size", no_bytes, "Invalid mod download entry."},
        {"another repository", elsewhere, "Invalid mod download entry."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, because an intact file left by an earlier one would be used
        // without a download.
        const fs::path folder = work_ / c.name;
        Progress progress;
        Download result = download(c.entry, folder, progress);
        EXPECT_EQ(result.error, c.error);
        // Holds for success and failure alike: no partial file stays behind.
        EXPECT_FALSE(fs::exists(folder / "m.zip.part"));
        if (c.error.empty()) {
            EXPECT_EQ(result.path, folder / "m.zip");
            EXPECT_EQ(web_test::read_file(folder / "m.zip"), zip_bytes);
            EXPECT_EQ(progress.done.load(), 3000);
            EXPECT_TRUE(matches(c.entry, folder / "m.zip"));
        } else {
            EXPECT_TRUE(result.path.empty());
            EXPECT_FALSE(fs::exists(folder / "m.zip"));
        }
    }

    // An intact target is used as it is, without asking the network.
    const fs::path folder = work_ / "present";
    web_test::write_file(folder / "m.zip", zip_bytes);
    // Emptied just before the call, so that an empty log afterwards proves no request was made.
    server_.clear_access_log();
    Progress progress;
    Download present = download(entry_, folder, progress);
    EXPECT_EQ(present.error, "");
    EXPECT_EQ(present.path, folder / "m.zip");
    // Progress reports the full size even though nothing was transferred.
    EXPECT_EQ(progress.done.load(), 3000);
    EXPECT_EQ(server_.access_log(), "");
    // A damaged one is downloaded again.
    web_test::write_file(folder / "m.zip", std::string(3000, 'y'));
    // The size is right, 3000 bytes, so the digest alone can tell the damage.
    EXPECT_FALSE(matches(entry_, folder / "m.zip"));
    EXPECT_EQ(download(entry_, folder, progress).error, "");
    EXPECT_EQ(web_test::read_file(folder / "m.zip"), zip_bytes);

    Progress cancelled;
    cancelled.cancel = true;
    // A new folder, so no finished file can answer before the cancel flag is seen.
    EXPECT_EQ(download(entry_, work_ / "cancelled", cancelled).error, "Download cancelled.");
}

}  // namespace
