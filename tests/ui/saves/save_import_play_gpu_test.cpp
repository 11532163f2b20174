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

// Steps in interface frames, each well after the one before so that every page is drawn.
const char* const kScript =
    "60:key Escape;"
    "120:key W;150:key W;180:key W;210:key W;"  // to the System tab
    "250:key Down;270:key Down;290:key Down;310:key Down;330:key Down;350:key Down;"
    "370:key Down;"               // "Import save..."
    "410:key Return;"             // the picker, on the home folder
    "470:key Return;"             // "Import from this folder"
    "530:key Down;550:key Down;"  // past the two summary rows
    "590:key Return;"             // "Import this save"
    "650:key Down;"               // past the outcome
    "690:key Return;"             // "Restart now"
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
