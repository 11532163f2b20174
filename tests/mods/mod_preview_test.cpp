// Previews of real mod ZIPs (written by zip_fixtures.py): refused paths, the manifest's folder,
// ids from names, and every problem text in its order.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mods/mod_preview.h"
#include "profile/game_profile.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using varnel::tq::mods::inspect_in;
using varnel::tq::mods::ModPreview;

// MOD_ZIPS must be defined as a path when this is compiled.
const fs::path kZips = MOD_ZIPS;

TEST(ModPreview, ArchivesTable) {
    skrq_test::TempFolder mods("mods-preview");
    mods.write("enabled.txt", "x\n");
    // Makes hello-world count as installed, and its version is what the hello.zip preview reports
    // back.
    mods.write("hello-world/mod.json", R"({"version": "0.9"})");
    const std::string outside = "This zip has a file that would land outside the mod's folder (";
    // An unset game id gives an empty string, as a null pointer can't be turned into one.
    const std::string game = varnel::game().game_id ? varnel::game().game_id : "";
    struct Case {
        const char* file;
        std::string problem;
        std::string id;
        std::string type;
    };
    // A refused zip keeps what was found out before the refusal: drive.zip has an id but no type,
    // bad-crc.zip has both, truncated.zip neither. other-game.zip also has an unknown type, so its
    // text shows that the game is checked first. For .zip, std::filesystem sees a file name
    // without an extension, while MOD.ZIP passes because letter case is ignored. In bomb.zip 5120
    // MB exceeds the limit of 4096 MB.
    const Case cases[] = {
        {"climb.zip", outside + "../x), so it was refused.", "climb", ""},
        {"backslash.zip", outside + "a\\..\\x), so it was refused.", "backslash", ""},
        {"absolute.zip", outside + "/abs), so it was refused.", "absolute", ""},
        {"drive.zip", outside + "C:x), so it was refused.", "drive", ""},
        {"folders.zip", "This zip is empty.", "folders", ""},
        {"MOD.ZIP", "", "mod", "texture"},
        {".zip", ".zip is not a .zip file. Mods install from a .zip file.", "", ""},
        {"nested.zip",
         "This text mod only has a font\\ folder. Text mods need a text\\ folder with at least "
         "one file next to their mod.json (a text\\host.txt on its own is enough).",
         "outer-mod", "text"},
        {"nested-text.zip", "", "outer", "text"},
        {"hello.zip", "", "hello-world", "texture"},
        {"dots.zip", "This mod has no usable id or file name.", "", "texture"},
        {"other-game.zip", "This mod is made for ZZZZ00000, not " + game + ".", "x", "skins"},
        {"untyped.zip",
         "This zip has no mod.json and no textures.ini, so the launcher can't tell what kind of "
         "mod it is.",
         "untyped", ""},
        {"huge-manifest.zip", "", "deep", "texture"},
        {"enabled.txt.zip", "This mod has no usable id or file name.", "enabled.txt", "texture"},
        {"truncated.zip",
         "truncated.zip could not be opened as a zip. It may be damaged or still downloading.", "",
         ""},
        {"link.zip",
         "This zip holds a symbolic link (link), which a mod may not contain, so it was refused.",
         "link", ""},
        {"short-size.zip",
         "This zip is damaged: a.png does not unpack to what the zip records for it, so it was "
         "refused.",
         "short-size", "texture"},
        {"bad-crc.zip",
         "This zip is damaged: a.png does not unpack to what the zip records for it, so it was "
         "refused.",
         "bad-crc", "texture"},
        {"damage-outside.zip", "", "outside-damage", "texture"},
        {"bomb.zip",
         "This zip would unpack to 5120 MB, more than the 4096 MB a mod may take, so it was "
         "refused.",
         "bomb", "texture"},
    };
    for (const auto& c : cases) {
        const ModPreview p = inspect_in(kZips / c.file, mods.path());
        EXPECT_EQ(p.problem, c.problem) << c.file;
        EXPECT_EQ(p.info.id, c.id) << c.file;
        EXPECT_EQ(p.info.type, c.type) << c.file;
        // ok() must agree with the problem text in each case, so callers may test either.
        EXPECT_EQ(p.ok(), c.problem.empty()) << c.file;
    }

    const ModPreview pack = inspect_in(kZips / "MOD.ZIP", mods.path());
    // The name keeps the letter case of the file name, while the id made from it is lower-cased to
    // "mod".
    EXPECT_EQ(pack.info.name, "MOD");
    EXPECT_EQ(pack.file_count, 2u);
    EXPECT_EQ(pack.total_bytes, 46u);
    EXPECT_FALSE(pack.installed);

    const ModPreview hello = inspect_in(kZips / "hello.zip", mods.path());
    // Found through the folder in mods that bears the preview's id.
    EXPECT_TRUE(hello.installed);
    EXPECT_EQ(hello.installed_version, "0.9");

    // The name ends in .zip, so only a look at what is on disk can tell it apart, and it gets its
    // own advice.
    fs::create_directories(mods / "a-folder.zip");
    EXPECT_EQ(inspect_in(mods / "a-folder.zip", mods.path()).problem,
              "a-folder.zip is a folder. Mods install from a .zip file: zip the folder and drop "
              "the .zip.");
}

TEST(ModPreview, ArchivePathsAndIds) {
    using varnel::tq::mods::safe_archive_path;
    using varnel::tq::mods::sanitize_id;
    struct PathCase {
        const char* name;
        bool safe;
    };
    // A part is refused only when it is exactly "..", so "..b" passes, as do "." and empty parts
    // in the middle. "a/../b" is refused although it would end up inside the folder. Backslashes
    // separate parts just as slashes do.
    const PathCase paths[] = {
        {"a/b.txt", true}, {"./a//b", true},  {"a/..b/c", true}, {"", false},    {"/a", false},
        {"\\a", false},    {"a/../b", false}, {"..", false},     {"c:x", false}, {"a\\..", false},
    };
    for (const auto& c : paths) EXPECT_EQ(safe_archive_path(c.name), c.safe) << c.name;

    struct IdCase {
        std::string text, id;
    };
    // A run such as " (" gives a single dash, and one left at the end is dropped, while a leading
    // dash stays. A quote vanishes without leaving a dash, so a"b becomes ab. Dots are trimmed
    // from both ends, which leaves nothing of "..". The length is cut at 64, so 70 letters lose 6.
    const IdCase ids[] = {
        {"My Cool Mod (Version 2)", "my-cool-mod-version-2"},
        {"..x..", "x"},
        {"  Hello World!!  ", "hello-world"},
        {"..", ""},
        {"-lead-", "-lead"},
        {"a\"b", "ab"},
        {std::string(70, 'z'), std::string(64, 'z')},
    };
    for (const auto& c : ids) EXPECT_EQ(sanitize_id(c.text), c.id) << c.text;
}

}  // namespace
