// Corpus libraries built by the test, and the program's font files.

#include <gtest/gtest.h>

#include <fstream>

#include "app/corpus_library.h"
#include "disc_images.h"
#include "profile/resources.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

// Has the length of the 64 b's quoted in CORPUS_OTHER's message but differs from them throughout,
// so that library can't match it.
const std::string digest_a(64, 'a');

struct Case {
    std::string path;
    std::string expected;
    std::string error;  // empty: accepted
};

TEST(CorpusLibrary, EachLibraryGetsItsMessage) {
    // The last two rows open the same library and differ only in the expected digest: one is
    // refused, the other accepted.
    const std::vector<Case> cases = {
        {CORPUS_GOOD, digest_a, ""},
        {CORPUS_TWO_EXPORTS, digest_a, "not a corpus library"},
        {CORPUS_ABI2, digest_a, "built for corpus ABI 2, this program speaks 1"},
        {CORPUS_OTHER, digest_a,
         "generated from another executable (" + std::string(64, 'b') + ")"},
        {CORPUS_OTHER, "", ""},
    };
    for (const Case& c : cases) {
        // A marker: success must leave the caller's text alone, while a refusal must replace it.
        std::string error = "untouched";
        const std::optional<CorpusLibrary> library = open_corpus_library(c.path, c.expected, error);
        if (c.error.empty()) {
            // Has to be an ASSERT, because the checks below dereference library.
            ASSERT_TRUE(library) << c.path << ": " << error;
            EXPECT_EQ(error, "untouched");
            EXPECT_EQ(library->path, c.path);
            EXPECT_NE(library->register_function, nullptr);
        } else {
            EXPECT_FALSE(library) << c.path;
            EXPECT_EQ(error, c.error) << c.path;
        }
    }
}

TEST(CorpusLibrary, ALoadFailureNamesTheLoadersText) {
    testing_support::ScratchFolder scratch;
    const fs::path junk = scratch.path() / "junk.so";
    testing_support::write_file(junk, {'n', 'o', 't', ' ', 'E', 'L', 'F'});
    std::string error;
    EXPECT_FALSE(open_corpus_library(junk, "", error));
    // rfind from position 0 can match only at the start, so this tests the prefix and leaves the
    // loader's own wording open.
    EXPECT_EQ(error.rfind("dlopen failed (", 0), 0u) << error;
    EXPECT_NE(error.find("junk.so"), std::string::npos) << error;
}

TEST(BundledFonts, ListsOnlyFontExtensionsOfTheResourceFolder) {
    testing_support::ScratchFolder scratch;
    // Only b.ttf is expected back: the extension match is case-sensitive, which drops A.TTF, and
    // none of the files holds real font data, so names decide.
    for (const char* name : {"A.TTF", "b.ttf", "c.woff"})
        testing_support::write_file(scratch.path() / "fonts" / name, {0});
    set_bundled_resource_directory(scratch.path());
    EXPECT_EQ(bundled_font_directory(), scratch.path() / "fonts");
    EXPECT_EQ(bundled_fonts(), std::vector<fs::path>{scratch.path() / "fonts" / "b.ttf"});
    // A folder that was never created gives an empty list, not an exception.
    set_bundled_resource_directory(scratch.path() / "elsewhere");
    EXPECT_TRUE(bundled_fonts().empty());
    // The directory setting outlives this call, so clearing it also keeps the scratch path from
    // reaching later tests in the process.
    set_bundled_resource_directory({});
    EXPECT_EQ(bundled_font_directory(), executable_directory() / "fonts");
}

}  // namespace
}  // namespace varnel
