// Pack location and the pack check on real folder layouts: every place a pack is found, every
// verdict sentence, the counts and the listing's skipped names.

#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu/texpack/texture_pack_check.h"
#include "platform/file_ops.h"
#include "profile/env.h"
#include "tests/gpu/texpack/texpack_support.h"

namespace {

namespace fs = std::filesystem;
using texpack_test::TempFolder;
using varnel::gpu::check_texture_pack;
using varnel::gpu::TexturePackCheck;

// Small folder layouts are written to disk, and the tests check what texture_pack_location,
// check_texture_pack and list_texture_pack_files report for one game id. They go from choosing the
// folder, through finding the pack inside it, to the verdict, the counts and the file list. Two
// pieces of process-wide state are touched, an environment variable and the file_size entry of the
// file-operation table; the tests that change them clear the variable or restore the table when
// done.
constexpr const char* kGame = "QDKX58273";
// One entry, so a check that accepts this pack reports entries == 1. Tests append a [games]
// section where they need one.
const std::string kIni = "[options]\nhash = xxh64\n[hashes]\n1 = a.png\n";

// A switch word in any letter case, or an empty value, is not taken as a path. "On" leaves the
// setting in force, and "FALSE" with an empty setting ends at the default folder, while "D:/Packs"
// wins over the setting.
TEST(TexturePackLocation, EnvironmentThenSettingThenDefaultFolder) {
    const std::string variable = varnel::env_name("TEXTURE_PACK");
    struct Case {
        const char* env;  // null: unset
        const char* setting;
        const char* folder;
        // 2 for the environment, 1 for the setting, 0 for the default folder.
        int source;
    };
    const Case cases[] = {
        {"On", "/packs/set", "/packs/set", 1},
        {"FALSE", "", "C:/data/textures/QDKX58273", 0},
        {"1", "/packs/set", "/packs/set", 1},
        {"yes", "", "C:/data/textures/QDKX58273", 0},
        {"", "/packs/set", "/packs/set", 1},
        {"D:/Packs", "/packs/set", "D:/Packs", 2},
        {nullptr, "", "C:/data/textures/QDKX58273", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env ? c.env : "(unset)");
        // Each round sets or clears the variable itself, so no case sees the value left by the one
        // before.
        if (c.env) {
            ::setenv(variable.c_str(), c.env, 1);
        } else {
            ::unsetenv(variable.c_str());
        }
        const auto location =
            varnel::gpu::texture_pack_location("C:/data/textures", kGame, c.setting);
        EXPECT_EQ(location.folder, fs::path(c.folder));
        EXPECT_EQ(location.source, c.source);
    }
    ::unsetenv(variable.c_str());
}

// In the first case both the folder and its textures subfolder hold an ini, and the folder itself
// wins. In the second the reported path keeps the spelling on disk, Textures/qdkx58273, not that
// of the game id.
TEST(TexturePackCheck, PacksAreFoundInEveryCustomaryPlace) {
    struct Case {
        const char* name;
        std::vector<const char*> inis;  // folders (relative) that get a textures.ini
        const char* pack;               // relative; empty: the folder itself
        const char* found_how;
    };
    const Case cases[] = {
        {"the folder itself", {"", "textures/QDKX58273"}, "", "The folder holds textures.ini."},
        {"textures folder in another case",
         {"Textures/qdkx58273"},
         "Textures/qdkx58273",
         "Found in its textures folder."},
        {"the game's folder", {"QDKX58273"}, "QDKX58273", "Found in the folder."},
        {"an emulator's folder",
         {"PSP/TEXTURES/QDKX58273"},
         "PSP/TEXTURES/QDKX58273",
         "Found in an emulator's PSP/TEXTURES folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // Without the empty case, a file of the folder itself would get a leading slash and become
        // an absolute path.
        auto inside = [](std::string_view at, const char* name) {
            return at.empty() ? std::string(name) : std::string(at) + "/" + name;
        };
        for (const char* at : c.inis) folder.write(inside(at, "textures.ini"), kIni);
        folder.write(inside(c.pack, "a.png"), "png");
        const TexturePackCheck check = check_texture_pack(folder.path(), kGame);
        // Joining an empty path would append a separator, and a path ending in one does not
        // compare equal to the same path without it.
        EXPECT_EQ(check.pack, std::string(c.pack).empty() ? folder.path() : folder / c.pack);
        EXPECT_EQ(check.found_how, c.found_how);
        EXPECT_TRUE(check.ok()) << check.problem;
        EXPECT_EQ(check.entries, 1u);
    }
}

// Needs a file system that tells letter cases apart, since both folders must exist side by side.
// The lower-case one is written first, so being created first does not decide the result.
TEST(TexturePackCheck, TheExactLetterCaseWinsOverAnotherCase) {
    TempFolder folder;
    folder.write("textures/qdkx58273/textures.ini", kIni);
    folder.write("textures/QDKX58273/textures.ini", kIni);
    const TexturePackCheck check = check_texture_pack(folder.path(), kGame);
    EXPECT_EQ(check.pack, folder / "textures/QDKX58273");
}

TEST(TexturePackCheck, ASubfolderWhoseIniListsTheGameIsFound) {
    TempFolder folder;
    // The id is listed in lower case and still matches. Alpha sorts earlier but lists another
    // game, and Beta has no ini, so neither may be picked.
    folder.write("textures/Zeta/textures.ini", kIni + "[games]\nqdkx58273 = true\n");
    folder.write("textures/Alpha/textures.ini", kIni + "[games]\nOTHER0001 = true\n");
    folder.write("textures/Beta/notes.txt", "x");
    const TexturePackCheck check = check_texture_pack(folder.path(), kGame);
    EXPECT_EQ(check.pack, folder / "textures/Zeta");
    // The sentence shows the id as the caller gave it, not as the ini spells it.
    EXPECT_EQ(check.found_how, "Found as Zeta, whose textures.ini lists QDKX58273.");
    EXPECT_TRUE(check.pack_disc_id.empty());

    TempFolder listed;
    // Here the folder is named after another game, but the [games] list makes the pack acceptable.
    // The folder name is still reported as pack_disc_id, which stays empty for a name like Zeta.
    listed.write("ABCD12345/textures.ini", kIni + "[games]\nQDKX58273 = true\n");
    listed.write("ABCD12345/a.png", "png");
    const TexturePackCheck other = check_texture_pack(listed.path(), kGame);
    EXPECT_TRUE(other.ok()) << other.problem;
    EXPECT_EQ(other.pack_disc_id, "ABCD12345");
}

TEST(TexturePackCheck, EveryVerdictSentence) {
    const std::string none =
        "No texture pack for QDKX58273 was found here. Choose the folder that holds "
        "textures.ini, or one that holds it in textures/QDKX58273, QDKX58273 or "
        "PSP/TEXTURES/QDKX58273.";
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> files;
        const char* pack;  // relative; null: not found
        std::string problem;
        // Cases that leave this empty check the temporary folder itself.
        const char* chosen = "";  // the folder checked, relative
    };
    // Being found and being usable are separate: the zipped pack and the quick-hash pack are
    // located but still carry a problem. With two foreign games only the first id is named,
    // followed by an ellipsis; a single one is named alone. A folder name that is no game id, with
    // no [games] section, raises no objection.
    const Case cases[] = {
        {"nothing", {{"readme.txt", "x"}}, nullptr, none},
        {"a zip",
         {{"Pack.ZIP", "x"}},
         nullptr,
         none + " A .zip file is not read: unpack it first."},
        {"zipped pack",
         {{"QDKX58273/textures.zip", "x"}},
         "QDKX58273",
         "The pack is zipped (textures.zip). Unpack it first, then choose the unpacked folder."},
        {"another release",
         {{"ABCD12345/textures.ini", kIni}},
         "ABCD12345",
         "This pack is for ABCD12345, and its textures.ini does not list QDKX58273 under "
         "[games], so its textures would not match this release.",
         "ABCD12345"},
        {"two other games",
         {{"MyPack/textures.ini", kIni + "[games]\nAAAA00001 = true\nBBBB00002 = true\n"}},
         "MyPack",
         "This pack's textures.ini lists other games under [games] (AAAA00001, \u2026) but not "
         "QDKX58273.",
         "MyPack"},
        {"one other game",
         {{"MyPack/textures.ini", kIni + "[games]\nAAAA00001 = true\n"}},
         "MyPack",
         "This pack's textures.ini lists other games under [games] (AAAA00001) but not "
         "QDKX58273.",
         "MyPack"},
        {"no games section",
         {{"MyPack/textures.ini", kIni}, {"MyPack/a.png", "p"}},
         "MyPack",
         "",
         "MyPack"},
        {"quick hash",
         {{"QDKX58273/textures.ini", "[options]\nhash = quick\n"}},
         "QDKX58273",
         "The pack uses the old \"quick\" hash, which is not supported. Only packs that use "
         "xxh64 or xxh32 work."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        for (const auto& [name, bytes] : c.files) folder.write(name, bytes);
        // A pack named other than the game is not found by name: its folder is chosen.
        const fs::path chosen = *c.chosen ? folder / c.chosen : folder.path();
        const TexturePackCheck check = check_texture_pack(chosen, kGame);
        EXPECT_EQ(check.found(), c.pack != nullptr);
        if (c.pack) {
            EXPECT_EQ(check.pack, folder / c.pack);
        }
        EXPECT_EQ(check.problem, c.problem);
        // A check that ends with a problem leaves these at their starting values, even when an ini
        // was found, so xxh64 being true says nothing about a rejected pack.
        if (!check.ok()) {
            EXPECT_EQ(check.entries, 0u);
            EXPECT_EQ(check.files, 0u);
            EXPECT_TRUE(check.xxh64);
        }
    }
}

TEST(TexturePackCheck, MissingImagesAreCountedAndThePackStaysUsable) {
    TempFolder folder;
    // Here.png and sub/E.png exist on disk in another letter case and count as present. The other
    // four names have no file.
    folder.write("textures.ini",
                 "[options]\nhash = xxh32\nignoreAddress = true\n[hashes]\n"
                 "1 = Here.png\n2 = d.png\n3 = b.png\n4 = sub/E.png\n5 = a.png\n"
                 "6 = c.png\n");
    folder.write("here.PNG", "12345");
    folder.write("sub/e.png", "123");
    folder.write("notes.txt", "1");
    // These last three are left out of the count and the size. At eight bytes each, including one
    // would show in the byte total.
    folder.write("Thumbs.db", "xxxxxxxx");
    folder.write(".DS_Store", "xxxxxxxx");
    folder.write(".git/objects/pack.png", "xxxxxxxx");
    const TexturePackCheck check = check_texture_pack(folder.path(), kGame);
    EXPECT_TRUE(check.ok()) << check.problem;
    EXPECT_FALSE(check.xxh64);
    EXPECT_TRUE(check.ignore_address);
    EXPECT_EQ(check.entries, 6u);
    EXPECT_EQ(check.missing, 4u);
    // Examples are sorted and stop at three, so d.png is left out although the ini names it before
    // the others.
    EXPECT_EQ(check.missing_examples, (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    EXPECT_EQ(check.files, 4u);  // textures.ini, here.PNG, sub/e.png, notes.txt
    // here.PNG and sub/e.png: the extension counts in either letter case.
    EXPECT_EQ(check.images, 2u);
    EXPECT_EQ(check.bytes, fs::file_size(folder / "textures.ini") + 5 + 3 + 1);
}

TEST(TexturePackCheck, AFileWhoseSizeCannotBeReadAddsNothing) {
    TempFolder folder;
    folder.write("textures.ini", kIni);
    folder.write("a.png", "12345");
    auto& ops = varnel::platform::file_ops();
    ops.file_size = [](const fs::path& path, std::error_code& ec) -> std::uintmax_t {
        if (path.filename() == "a.png") {
            ec = std::make_error_code(std::errc::io_error);
            // The value std::filesystem itself returns on error. Added to the total without
            // looking at ec, it would wrap the sum to one byte too few.
            return static_cast<std::uintmax_t>(-1);
        }
        return fs::file_size(path, ec);
    };
    const TexturePackCheck check = check_texture_pack(folder.path(), kGame);
    // Put back before the checks, which need no replaced operation.
    ops = varnel::platform::system_file_ops();
    // The unreadable image still counts as a file; only its size is missing from the bytes.
    EXPECT_EQ(check.files, 2u);
    EXPECT_EQ(check.bytes, kIni.size());
}

TEST(TexturePackCheck, TheListingIsSortedByRelativePathWithLinksResolved) {
    TempFolder folder;
    folder.write("b/z.png", "1");
    folder.write("a.png", "22");
    folder.write("b.png", "333");
    fs::create_symlink(folder / "b.png", folder / "d.png");
    std::string error;
    const auto files = varnel::gpu::list_texture_pack_files(folder.path(), error);
    EXPECT_TRUE(error.empty());
    std::vector<std::string> relative;
    for (const auto& file : files) relative.push_back(file.relative);
    // b.png appears twice because the link d.png is listed under the file it points to. It sorts
    // before b/z.png because '.' comes just before '/' in ASCII.
    EXPECT_EQ(relative, (std::vector<std::string>{"a.png", "b.png", "b.png", "b/z.png"}));

    const auto missing = varnel::gpu::list_texture_pack_files(folder / "nowhere", error);
    EXPECT_TRUE(missing.empty());
    // A search that may match only at position 0 tests for a prefix. The system's own message
    // follows it and differs between platforms.
    EXPECT_EQ(error.rfind("cannot read " + (folder / "nowhere").string() + ": ", 0), 0u);
}

}  // namespace
