// Version comparison, the release scan, the notes' text rules and the notes cache.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>

#include "mods/release_notes.h"
#include "mods/release_scan.h"
#include "mods/version.h"

namespace {

using namespace varnel::tq;
namespace fs = std::filesystem;

// The update check and the home screen compare and show the one version the build sets, which
// the System page shows too.
TEST(Versions, TheRunningVersionIsTheBuildsVersion) {
    EXPECT_STREQ(running_version, PROGRAM_VERSION);
}

TEST(Versions, Comparisons) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // Missing parts count as zero, so "2" beats "1.99.99" and "" is no newer than "0.0.0". With
    // equal numbers a version without a stage beats one with a stage, and beta beats alpha
    // whatever number follows. Stage numbers compare as numbers: alpha.10 is newer than alpha.9,
    // though it would sort first as text.
    const Case cases[] = {
        {"v1.0.0", "1.0.0-beta.3", true},
        {"0.1.6-beta", "0.1.6-alpha.9", true},
        {"0.1.6-alpha.2", "0.1.6-alpha", true},
        {"0.1.6-alpha", "0.1.6-alpha.2", false},
        {"v0.1.6-alpha", "0.1.6-alpha", false},
        {"0.1.6-alpha", "V0.1.6-ALPHA", false},
        {"0.1.7-alpha", "0.1.6", true},
        {"0.1.6", "0.1.6-rc.1", true},  // an unknown stage counts as alpha
        {"1.2.3rc1", "1.2.3", false},   // trailing text after the numbers is ignored
        {"1.2.3", "1.2.3rc1", false},
        {"v.2", "2.0.0", false},  // one leading "." after the "v" is dropped
        {"2.0.0", "v.2", false},
        {"1.10", "1.9", true},
        {"2", "1.99.99", true},
        {"", "0.0.0", false},
        {"0.1.6-alpha.10", "0.1.6-alpha.9", true},
        {"0.1.6-beta.x", "0.1.6-beta", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        // The comparison is strict, so equal versions give false. Pairs listed both ways round
        // with false, such as "v.2" and "2.0.0", are equal.
        EXPECT_EQ(version_is_newer(c.a, c.b), c.newer);
    }
    // Upper case is accepted in the "v" and in the stage name. Beta is stage 1.
    Version v = parse_version("V1.2.3-Beta.4");
    EXPECT_EQ(v.major, 1);
    EXPECT_EQ(v.minor, 2);
    EXPECT_EQ(v.patch, 3);
    EXPECT_EQ(v.stage, 1);
    EXPECT_EQ(v.number, 4);
}

TEST(ReleaseNotes, VersionsAndJsonText) {
    struct Same {
        const char* a;
        const char* b;
        bool same;
    };
    // Stricter than version_is_newer: the texts must match exactly, letter case included, once a
    // single lower-case "v" and the white space at the end are gone. White space at the front is
    // kept and makes a difference. An empty version matches nothing, not even another empty one.
    const Same same[] = {
        {"v0.1.6-alpha\r ", "0.1.6-alpha", true},
        {"0.1.6-alpha\n\r\t \n", "v0.1.6-alpha", true},
        {"V0.1.6-ALPHA", "0.1.6-alpha", false},
        {" 0.1.6-alpha", "0.1.6-alpha", false},
        {"", "", false},
        {"vv0.1.6-alpha", "0.1.6-alpha", false},
    };
    for (const Same& c : same) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(release_notes::same_version(c.a, c.b), c.same);
    }
    // Notes are due when no version is remembered, when the remembered one is empty or when it
    // differs from the running one. The comparison forgives the same "v" and trailing white space
    // as same_version.
    EXPECT_TRUE(release_notes::due(std::nullopt, "0.1.6-alpha"));
    EXPECT_TRUE(release_notes::due(std::string(), "0.1.6-alpha"));
    EXPECT_FALSE(release_notes::due(std::string("v0.1.6-alpha\r "), "0.1.6-alpha"));
    EXPECT_TRUE(release_notes::due(std::string("0.1.5"), "0.1.6-alpha"));

    struct Text {
        std::string document;
        std::string key;
        std::string value;
    };
    const Text texts[] = {
        {R"({"body":"caf\u00e9"})", "body", "caf\xC3\xA9"},
        {R"({"body":"\uD83D\uDE00"})", "body", "\xF0\x9F\x98\x80"},
        {R"({"body":"\uZZZZ"})", "body", "ZZZZ"},
        {R"({"body":"\u12"})", "body", "12"},
        {R"({"body":"a\r\nb\tc\b\f"})", "body", "a\nb\tc"},
        {R"({"body":"\"q\" \\ \/"})", "body", "\"q\" \\ /"},
        {R"({"body":"\uD83D x"})", "body", "\xED\xA0\xBD x"},  // a lone surrogate as it is
        {R"({"body":"\uDE00"})", "body", "\xED\xB8\x80"},
        {R"({"title":"x\"body", "y": "v", "body": "real"})", "body", "v"},  // even in a string
        {"{\"body\" :\n \"open", "body", "open"},
        {"{\"body\":\"ends\\", "body", "ends\\"},
        {R"({"body": 5})", "body", ""},
        {R"({"other":"x"})", "body", ""},
        {R"({"body")", "body", ""},
    };
    for (const Text& c : texts) {
        SCOPED_TRACE(c.document);
        EXPECT_EQ(release_notes::json_text(c.document, c.key), c.value);
    }
}

class NotesFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "skrq-notes-XXXXXX").string();
        // mkdtemp replaces the X's in pattern itself, so work_ is taken from it only afterwards. A
        // fatal failure here keeps the test body from running.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        work_ = pattern;
    }
    void TearDown() override { fs::remove_all(work_); }
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file when write returns. The parent folder must already exist.
    void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    fs::path work_;
};

TEST_F(NotesFiles, CacheAndBundledNotes) {
    struct Case {
        std::string file;  // "-": no file
        std::optional<std::string> notes;
    };
    // The first line names the version and the rest is the notes. A byte order mark before the
    // version is skipped; its literal is split from "0.1.6-alpha" because the "0" would otherwise
    // be read as part of the \xBF escape. No notes, notes of white space only or another version
    // give nullopt.
    const Case cases[] = {
        {"v0.1.6-alpha\r\n# Notes\nline\n", "# Notes\nline\n"},
        {"\xEF\xBB\xBF"
         "0.1.6-alpha\nbody",
         "body"},
        {"0.1.6-alpha", std::nullopt},
        {"0.1.6-alpha\n \r\n\t", std::nullopt},
        {"0.1.5\nold notes", std::nullopt},
        {"-", std::nullopt},
    };
    const fs::path cache = work_ / "whatsnew-cache.txt";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Makes the "-" case start without a file. Removing a missing file is no error.
        fs::remove(cache);
        if (c.file != "-") write(cache, c.file);
        EXPECT_EQ(release_notes::read_cache_from(cache, "0.1.6-alpha"), c.notes);
    }
    // The folder "deeper" does not exist yet, so the write has to create it. The version goes in
    // with a "v" and is found without it, and the line break inside the notes keeps its carriage
    // return.
    ASSERT_TRUE(release_notes::write_cache_to(work_ / "deeper" / "cache.txt", "v0.1.6-alpha",
                                              "new\r\nnotes"));
    EXPECT_EQ(release_notes::read_cache_from(work_ / "deeper" / "cache.txt", "0.1.6-alpha"),
              "new\r\nnotes");
    EXPECT_FALSE(fs::exists(work_ / "deeper" / "cache.txt.tmp"));
    // A path that cannot be written leaves the old file.
    fs::create_directories(work_ / "blocked" / "cache.txt.tmp");
    // The folder just made at "cache.txt.tmp" takes the name of the temporary file, so the write
    // fails before it can replace the cache.
    write(work_ / "blocked" / "cache.txt", "0.1.6-alpha\nkept");
    EXPECT_FALSE(
        release_notes::write_cache_to(work_ / "blocked" / "cache.txt", "0.1.6-alpha", "lost"));
    EXPECT_EQ(release_notes::read_cache_from(work_ / "blocked" / "cache.txt", "0.1.6-alpha"),
              "kept");

    struct Bundled {
        std::string file;
        std::optional<std::string> notes;
    };
    // Unlike the cache, this file has no version line: the text comes back whole, less a byte
    // order mark. White space alone counts as no notes.
    const Bundled bundled[] = {
        {"\xEF\xBB\xBF# What's new\n", "# What's new\n"},
        {"\n\n \r\n\t\n", std::nullopt},
        {"-", std::nullopt},
    };
    for (const Bundled& c : bundled) {
        SCOPED_TRACE(c.file);
        fs::remove(work_ / "WHATSNEW.md");
        if (c.file != "-") write(work_ / "WHATSNEW.md", c.file);
        EXPECT_EQ(release_notes::read_bundled(work_), c.notes);
    }
}

// The package ships the notes of the running version beside the program, where the What's new
// page reads them when neither the release feed nor a cache has any (a first start offline).
TEST(ReleaseNotes, ThePackageShipsTheNotesOfThisVersion) {
    // The process id keeps test programs that run at the same time out of each other's folder.
    const fs::path prefix =
        fs::temp_directory_path() / ("skrq-notes-install-" + std::to_string(::getpid()));
    fs::remove_all(prefix);
    // The single quotes keep a path with spaces in one piece for the shell. Only the release_notes
    // component is installed, and only standard output is discarded, so an error from cmake still
    // shows.
    const std::string command = std::string("cmake --install '") + BUILD_DIR +
                                "' --component release_notes --prefix '" + prefix.string() +
                                "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::optional<std::string> notes = release_notes::read_bundled(prefix);
    // Removed before the checks, because a failed ASSERT returns at once and would leave the
    // folder behind. The notes are already in memory.
    fs::remove_all(prefix);
    ASSERT_TRUE(notes.has_value()) << "no WHATSNEW.md in the package";
    EXPECT_NE(notes->find(running_version), std::string::npos) << *notes;
    // The program run from the build folder finds the same notes beside it.
    EXPECT_EQ(release_notes::read_bundled(BUILD_DIR), notes);
}

// Builds one release object by hand. A comma always follows the tag, so rest must hold at least
// one member for the result to be valid JSON.
std::string release(const std::string& tag, const std::string& rest) {
    return R"({"url":"x","tag_name":")" + tag + R"(",)" + rest + "}";
}

TEST(ReleaseScan, DraftsAssetsAndNotes) {
    // The address of the checksum contains the whole address of the package, so finding the
    // package name somewhere in it is not enough to tell them apart. The sizes 1234, 64 and 9
    // differ, so a size taken from the wrong asset is noticed.
    const std::string assets =
        R"("assets":[{"name":"a","size":1234,"browser_download_url":)"
        R"("https://assets.test/o/r/Emberlight-linux-x64.zip"},)"
        R"({"size":64,"browser_download_url":"https://assets.test/o/r/Emberlight-linux-x64.zip.sha256"},)"
        R"({"size":9,"browser_download_url":"https://assets.test/o/r/Emberlight-windows-x64.zip"}])";
    struct Case {
        const char* name;
        std::string body;
        std::string latest;
        std::string zip;
        std::uint64_t zip_bytes;
        bool checksum;
        std::string current_tag;
        std::string notes;
    };
    // In the first case v0.2.0 has the same assets but is a draft, so v0.1.7 is the latest. The
    // current tag and notes come from a different entry, the one whose tag matches the running
    // version apart from its "v". A release without a package still gives its tag, with an empty
    // address, and a missing size gives 0.
    const Case cases[] = {
        {"draft first",
         "[" + release("v0.2.0", R"("draft":true,)" + assets) + "," +
             release("v0.1.7", R"("draft": false,)" + assets) + "," +
             release("v0.1.6-alpha", R"("body":"# Hi\nthere")") + "]",
         "v0.1.7", "https://assets.test/o/r/Emberlight-linux-x64.zip", 1234, true, "v0.1.6-alpha",
         "# Hi\nthere"},
        {"no package", "[" + release("v0.1.7", R"("assets":[],"body":"")") + "]", "v0.1.7", "", 0,
         false, "", ""},
        {"only drafts", "[" + release("v0.1.7", R"("draft": true)") + "]", "", "", 0, false, "",
         ""},
        {"no size",
         "[" + release("v0.1.7", R"("browser_download_url":"https://a.test/linux-x64.zip")") + "]",
         "v0.1.7", "https://a.test/linux-x64.zip", 0, false, "", ""},
        {"empty", "[]", "", "", 0, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReleaseScan scan = scan_releases(c.body, "0.1.6-alpha");
        EXPECT_EQ(scan.latest_tag, c.latest);
        EXPECT_EQ(scan.zip_url, c.zip);
        EXPECT_EQ(scan.zip_bytes, c.zip_bytes);
        // Only whether a checksum address was found is compared, not the address itself.
        EXPECT_EQ(!scan.checksum_url.empty(), c.checksum);
        EXPECT_EQ(scan.current_tag, c.current_tag);
        EXPECT_EQ(scan.current_notes, c.notes);
    }
    std::size_t next = 0;
    // The escapes are resolved: an escaped quote becomes a quote, and an escaped backslash
    // followed by n stays a backslash and an n, not a line break. next is left on the closing
    // quote, at index 15 of the document, so a caller can go on from there.
    EXPECT_EQ(json_string_after(R"({"k" : "a\"b\\n" })", "k", 0, next), "a\"b\\n");
    EXPECT_EQ(next, 15u);
    EXPECT_EQ(json_string_after(R"({"k":1})", "k", 0, next), "");
    // The key's opening quote is at index 1, so a search from 3 no longer finds it and gives "".
    EXPECT_EQ(json_string_after(R"({"k":"x"})", "k", 3, next), "");
}

}  // namespace
