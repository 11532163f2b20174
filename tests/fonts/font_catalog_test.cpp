// The installed-font catalogue over folders of fontTools fonts and links to the system's fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fonts/font_catalog.h"
#include "platform/font_folders.h"
#include "tests/fonts/font_test_support.h"
#include "tests/support/eventually.h"
#include "tests/support/open_gate.h"
#include "tests/support/temp_folder.h"

namespace varnel::fonts {
namespace {

namespace fs = std::filesystem;
using testing::kDejaVu;
using testing::kNoto;
using testing::test_font;

// Builds temporary user and system folders from small test fonts and links to installed ones,
// scans them, and compares the listed faces by name, path, value and order. Most tests call
// scan_font_folders directly, so they depend on nothing but their own folders. The background scan
// is reached through the program's own folder settings instead: those must be in place before
// start_catalog, and the test then polls catalog until it reports completion. The last test leaves
// the catalogue aside and checks the list of system folders under a changed XDG_DATA_HOME.
class FontCatalog : public ::testing::Test {
protected:
    // Copies a test font into a folder under a name of its own.
    static std::string put(const fs::path& folder, const std::string& font, const std::string& as) {
        // The fixture's paths do not exist on disk until a test puts something there, so the
        // folder is made here on first use.
        fs::create_directories(folder);
        const fs::path target = folder / as;
        fs::copy_file(test_font(font), target, fs::copy_options::overwrite_existing);
        return target.string();
    }

    static std::vector<std::string> names(const std::vector<FontChoice>& list) {
        std::vector<std::string> out;
        for (const FontChoice& choice : list) out.push_back(choice.name);
        return out;
    }

    // The result points into the list passed in, so that list must outlive it unchanged; a name
    // that is not listed gives nullptr.
    static const FontChoice* find(const std::vector<FontChoice>& list, const std::string& name) {
        for (const FontChoice& choice : list) {
            if (choice.name == name) return &choice;
        }
        return nullptr;
    }

    // Must stay the first member: the paths below are initialised from it in declaration order.
    skrq_test::TempFolder root{"skrq-catalog"};
    fs::path user = root / "user";
    fs::path system_a = root / "system-a";
    fs::path system_b = root / "system-b";
};

// The same font is rejected in both folders, so being the user's own does not exempt it. Only the
// complete font beside it remains.
TEST_F(FontCatalog, AFaceWithoutEveryPrintableAsciiCharacterIsNotListed) {
    put(system_a, "notilde.ttf", "notilde.ttf");
    put(system_a, "metric.ttf", "metric.ttf");
    put(user, "notilde.ttf", "user-notilde.ttf");
    const std::vector<FontChoice> list = scan_font_folders(user.string(), {system_a.string()});
    EXPECT_EQ(names(list), std::vector<std::string>{"Metric Test"});
}

// The folder order decides, not the file name: b.ttf in the first folder wins although a.ttf in
// the second sorts before it. Face 0 has no suffix, so value equals path.
TEST_F(FontCatalog, TheFirstVisitedOfTwoFacesWithOneNameIsListed) {
    const std::string first = put(system_a, "dup_b.ttf", "b.ttf");
    put(system_b, "dup_a.ttf", "a.ttf");
    const std::vector<FontChoice> list =
        scan_font_folders("", {system_a.string(), system_b.string()});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, first);
    EXPECT_EQ(list[0].value, first);
    EXPECT_FALSE(list[0].user);
}

// Both folders get copies of one font, so the names are certain to clash and only the folder can
// decide which copy is kept.
TEST_F(FontCatalog, AUserFontHidesASystemFontOfTheSameName) {
    put(system_a, "shared.ttf", "shared.ttf");
    const std::string mine = put(user, "shared.ttf", "mine.ttf");
    const std::vector<FontChoice> list = scan_font_folders(user.string(), {system_a.string()});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].path, mine);
    EXPECT_TRUE(list[0].user);
}

// The first scan, with an empty user folder name, shows the system copy dropped on its own. After
// the second, the user flag proves that the one entry is the player's copy.
TEST_F(FontCatalog, ItalicNamesAreListedForUserFontsOnly) {
    put(system_a, "italic.ttf", "italic.ttf");
    EXPECT_TRUE(scan_font_folders("", {system_a.string()}).empty());
    put(user, "italic.ttf", "italic.ttf");
    const std::vector<FontChoice> list = scan_font_folders(user.string(), {system_a.string()});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "Test Italic");
    EXPECT_TRUE(list[0].user);
}

TEST_F(FontCatalog, EveryFaceOfACollectionIsListedWithItsIndex) {
    // The upper-case extension counts too.
    const std::string path = put(system_a, "collection.ttc", "three.TTC");
    const std::vector<FontChoice> list = scan_font_folders("", {system_a.string()});
    ASSERT_EQ(list.size(), 3u);
    // The expected order is by name, which puts face 2, "Coll Three", before face 1, "Coll Two".
    // Face 0 keeps the bare path as its value, while later faces append their index, as in "#2".
    const struct {
        const char* name;
        std::int32_t face;
        std::string value;
    } expected[] = {
        {"Coll One", 0, path}, {"Coll Three", 2, path + "#2"}, {"Coll Two", 1, path + "#1"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i].name, expected[i].name);
        EXPECT_EQ(list[i].face, expected[i].face);
        EXPECT_EQ(list[i].value, expected[i].value);
        EXPECT_EQ(list[i].path, path);
        EXPECT_FALSE(list[i].japanese);
    }
}

// Each rank is set against the alphabet: "Shared Name" leads although it sorts last, and "DejaVu
// Sans" ends the list although it sorts before the Noto names. What lies between must be faces of
// the Noto collection.
TEST_F(FontCatalog, UserFontsComeFirstThenJapaneseFontsThenNames) {
    fs::create_directories(system_a);
    fs::create_symlink(kDejaVu, system_a / "DejaVuSans.ttf");
    fs::create_symlink(kNoto, system_a / "NotoSansCJK-Regular.ttc");
    fs::create_directories(system_a / "nested");
    put(system_a / "nested", "metric.ttf", "metric.ttf");  // subfolders are not entered
    put(system_a, "metric.ttf", "notes.txt");              // nor other extensions
    // A TrueType test font under an .otf name is still listed, and its place comes from the font's
    // name, not from "zzz".
    put(user, "shared.ttf", "zzz.otf");
    const std::vector<FontChoice> list = scan_font_folders(user.string(), {system_a.string()});
    ASSERT_GT(list.size(), 3u);
    EXPECT_EQ(list.front().name, "Shared Name");
    EXPECT_EQ(list.back().name, "DejaVu Sans");
    EXPECT_FALSE(list.back().japanese);
    EXPECT_EQ(find(list, "Metric Test"), nullptr);
    for (std::size_t i = 1; i + 1 < list.size(); ++i) {
        EXPECT_TRUE(list[i].japanese) << list[i].name;
        // The path is that of the link in the scanned folder, not of the font it leads to.
        EXPECT_EQ(list[i].path, (system_a / "NotoSansCJK-Regular.ttc").string());
        // Entry 1 follows the user font, which belongs to another group, so names are compared
        // only from entry 2 on.
        if (i > 1) {
            EXPECT_LT(list[i - 1].name, list[i].name);
        }
    }
}

// An empty folder name, two missing folders, a text file and a zero-length file must neither stop
// the scan nor add an entry.
TEST_F(FontCatalog, MissingFoldersAndUnreadableFilesContributeNothing) {
    put(system_a, "metric.ttf", "metric.ttf");
    std::ofstream(system_a / "broken.ttf") << "not a font";
    std::ofstream(system_a / "empty.otf");
    const std::vector<FontChoice> list = scan_font_folders(
        (root / "nowhere").string(), {"", (root / "missing").string(), system_a.string()});
    EXPECT_EQ(names(list), std::vector<std::string>{"Metric Test"});
}

// The template's name "F00000" replaced by the number, in its Macintosh and Windows records.
std::string numbered_font(const std::string& bytes, int number) {
    std::string out = bytes;
    // "F" and five digits make six characters plus the terminator, so 42 becomes "F00042". The
    // replacement is as long as the template's name, which leaves every offset in the font file
    // valid.
    char digits[8];
    std::snprintf(digits, sizeof digits, "F%05d", number);
    const std::string ascii = "F00000";
    std::string wide;
    // Windows name records hold big-endian UTF-16, so a zero byte goes before each ASCII character
    // and the six-character name takes 12 bytes.
    for (const char c : ascii) wide += std::string{'\0', c};
    std::string wide_digits;
    for (int i = 0; i < 6; ++i) wide_digits += std::string{'\0', digits[i]};
    // The search resumes after the replaced text. For number 0 the replacement equals the pattern,
    // and searching again from the same place would never end.
    for (std::size_t at = out.find(ascii); at != std::string::npos; at = out.find(ascii, at + 6))
        out.replace(at, 6, digits);
    for (std::size_t at = out.find(wide); at != std::string::npos; at = out.find(wide, at + 12))
        out.replace(at, 12, wide_digits);
    return out;
}

TEST_F(FontCatalog, TheBackgroundScanPublishesOnceAndVisitsAtMostTwentyThousandEntries) {
    std::ifstream in(test_font("tiny.ttf"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    fs::create_directories(system_a);
    for (int i = 0; i < 30000; ++i) {
        std::ofstream out(system_a / ("f" + std::to_string(i) + ".ttf"), std::ios::binary);
        out << numbered_font(bytes, i);
    }
    put(root / "data" / "fonts", "italic.ttf", "mine.ttf");
    // No font: the scan waits at it, in the player's folder, until the test lets it go.
    std::ofstream(root / "data" / "fonts" / "held.ttf") << std::string(4096, 'x');
    // The gate is closed before the scan starts; otherwise the scan could pass held.ttf before the
    // test looks.
    skrq_test::open_gate().hold("/held.ttf");
    ::setenv("SKRQ_DATA_DIR", (root / "data").c_str(), 1);
    platform::override_system_font_folders(std::vector<std::string>{system_a.string()});
    EXPECT_EQ(user_font_folder(), (root / "data" / "fonts").string());

    start_catalog();
    ASSERT_TRUE(skrq_test::open_gate().wait_reached()) << "the scan never opened held.ttf";
    // Starts as true so that the check below shows catalog really wrote false.
    bool complete = true;
    EXPECT_TRUE(catalog(complete).empty());
    EXPECT_FALSE(complete);
    start_catalog();  // a second start does nothing
    skrq_test::open_gate().release();

    // Nothing is published before the whole list.
    std::vector<FontChoice> list;
    // Stays true once any poll has seen entries in an unfinished list, so a later complete list
    // cannot hide it.
    bool partial = false;
    const bool ended = skrq_test::eventually(
        [&] {
            list = catalog(complete);
            partial = partial || (!complete && !list.empty());
            return complete;
        },
        std::chrono::minutes(3));
    ::unsetenv("SKRQ_DATA_DIR");
    // The overrides are undone before the assertion below, which leaves the test when it fails and
    // would pass them on to later tests.
    platform::override_system_font_folders(std::nullopt);
    ASSERT_TRUE(ended) << "the scan did not end";
    EXPECT_FALSE(partial);
    // 20000 of the 30000 numbered fonts plus the player's "Test Italic". The entries in the
    // player's folder take nothing from the system folder's 20000.
    ASSERT_EQ(list.size(), 20001u);
    EXPECT_EQ(list.front().name, "Test Italic");
    EXPECT_TRUE(list.front().user);
    // Starts at 2 because the user font at 0 stands outside the name order. The zero-padded
    // numbers make text order and number order agree.
    for (std::size_t i = 2; i < list.size(); ++i) ASSERT_LT(list[i - 1].name, list[i].name);
}

TEST(FontFolders, TheSystemFoldersAreTheSharedOnesThenTheUsersWithTheirSubfolders) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // Copied because the setenv call below may invalidate the pointer from getenv.
    const std::string saved_value = saved != nullptr ? saved : "";
    skrq_test::TempFolder data("skrq-xdg");
    fs::create_directories(data / "fonts" / "a" / "b");
    ::setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    const std::vector<std::string> folders = platform::system_font_folders();
    // Restored before the first assertion, so a failure cannot leak the temporary folder. A
    // variable that was unset is removed again rather than set to empty.
    if (saved != nullptr) {
        ::setenv("XDG_DATA_HOME", saved_value.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    // The two shared roots, the user's fonts folder, its subfolder a and a/b already make five.
    ASSERT_GE(folders.size(), 5u);
    EXPECT_EQ(folders.front(), "/usr/share/fonts");
    const std::string user_fonts = (data / "fonts").string();
    const auto at = std::find(folders.begin(), folders.end(), user_fonts);
    ASSERT_NE(at, folders.end());
    EXPECT_NE(std::find(folders.begin(), folders.end(), "/usr/local/share/fonts"), folders.end());
    EXPECT_NE(std::find(folders.begin(), folders.end(), user_fonts + "/a/b"), folders.end());
    EXPECT_NE(std::find(folders.begin(), folders.end(), "/usr/share/fonts/opentype/noto"),
              folders.end());
}

}  // namespace
}  // namespace varnel::fonts
