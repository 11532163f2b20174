// The in-game import end to end: a script in the running program opens the menu, goes to the
// System page, imports the save found in the home folder through the in-window picker and
// presses Restart now. The program starts again with "--play", and the game finds the save.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "savedata/save_store.h"
#include "tests/app/child_process.h"
#include "tests/savedata/support.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;
using testing_support::count_of;
using testing_support::play_options;
using testing_support::run_child;

// Steps in interface frames, each well after the one before so that every page is drawn. Keys
// are held for one frame: a frame slowed down by a busy machine must not turn a held key into
// repeats that move the focus past its row.
const char* const kScript =
    "60:key Escape 1;"
    "120:key W 1;150:key W 1;180:key W 1;210:key W 1;"  // to the System tab
    "250:key Down 1;270:key Down 1;290:key Down 1;310:key Down 1;330:key Down 1;350:key Down 1;"
    "370:key Down 1;"                 // "Import save..."
    "410:key Return 1;"               // the picker, on the home folder
    "470:key Return 1;"               // "Import from this folder"
    "530:key Down 1;550:key Down 1;"  // past the two summary rows
    "590:key Return 1;"               // "Import this save"
    "650:key Down 1;"                 // past the outcome
    "690:key Return 1;"               // "Restart now"
    "3000:quit";

TEST(SaveImportPlay, ImportedFromTheSystemPageAndFoundAfterTheRestart) {
    const savedata_test::TempFolder root;
    const fs::path game = root / "game";
    const fs::path home = root / "home";
    fs::create_directories(game / "ms0");
    fs::create_directories(home);
    fs::copy_file(SAVE_WAITER_ELF, game / "EBOOT.ELF");
    const savedata::SaveFiles files{"QDKX58273", "", "KLDRSAV.BIN", std::nullopt};
    savedata::SaveContents contents;
    contents.data = Bytes(1000, 0x42);
    contents.title = "Imported";
    std::string error;
    ASSERT_TRUE(savedata::write_save(home / "stick", files, contents, error)) << error;
    // The save folder lies directly in the home folder.
    fs::rename(home / "stick" / "PSP" / "SAVEDATA" / "QDKX58273", home / "QDKX58273");
    fs::remove_all(home / "stick");

    testing_support::ChildOptions options = play_options(game);
    options.environment["SKRQ_NO_RENDER"] = std::nullopt;
    options.environment["HOME"] = home.string();
    options.environment["SKRQ_INTERNAL_FILE_BROWSER"] = "1";
    options.environment["SKRQ_INPUT_SCRIPT"] = kScript;
    const auto result = run_child(SKRQ_PROGRAM, {"--play", game.string()}, options);
    const std::string log = result.out + result.err;

    EXPECT_NE(result.out.find("[saves] 1 save folder(s) found in " + home.string() + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(result.out.find("[saves] import QDKX58273 from " + (home / "QDKX58273").string() +
                              ": done\n"),
              std::string::npos)
        << log;
    // The first run starts without the save; the restarted one finds it and ends.
    EXPECT_EQ(count_of(log, "[guest] save present 0\n"), 1u) << log;
    EXPECT_EQ(count_of(log, "[guest] save present 1\n"), 1u) << log;
    EXPECT_EQ(count_of(result.out, "Runtime stopped: quit from the menu\n"), 1u) << log;
    // The restarted copy's run ends with the game's own exit, a stop reason.
    EXPECT_NE(result.out.find("Runtime stopped: guest called sceKernelExitGame\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(result.exit_code, 4) << log;
    const fs::path live = game / "ms0" / "PSP" / "SAVEDATA" / "QDKX58273";
    const std::string diff =
        "/usr/bin/diff -r '" + (home / "QDKX58273").string() + "' '" + live.string() + "'";
    EXPECT_EQ(std::system(diff.c_str()), 0);
}

}  // namespace
}  // namespace varnel::ui
