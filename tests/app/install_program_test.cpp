// The built program's setup from the command line, and how it finds the installed game.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "child_process.h"
#include "disc_images.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildOptions;
using testing_support::ChildResult;
using testing_support::read_file;
using testing_support::run_child;
using testing_support::ScratchFolder;

// Runs the built program as a child process and judges it from outside, by its exit code, its two
// output streams and the files it leaves. SetUp builds a good disc image for each test, run()
// starts the program against the test's own data folder, and data_files() and setting() read back
// what an installation left there. One run hands its result to the next through that folder, so
// the order of runs within a test matters.
class InstallProgram : public testing::Test {
protected:
    ScratchFolder scratch;
    // Only a path: nothing creates the folder here, so a test can tell whether the program did.
    // The paths are built from scratch, which must stay declared above them.
    fs::path data = scratch.path() / "data";
    fs::path image = scratch.path() / "good.iso";

    void SetUp() override {
        testing_support::lay_out_disc(scratch.path() / "tree", "QDKX58273", "Wardens of Kaldor",
                                      read_file(SKRQ_SAMPLE_ELF));
        testing_support::make_iso(scratch.path() / "tree", image);
    }

    ChildResult run(const std::vector<std::string>& arguments,
                    std::map<std::string, std::optional<std::string>> extra = {}) {
        ChildOptions options;
        // These names get no value rather than an empty one, to keep switches set in the caller's
        // shell from deciding a run.
        for (const char* name : {"SKRQ_GAME_DIR", "SKRQ_DISC", "SKRQ_HOME_SCREEN",
                                 "QUORVEX_MAX_DISPATCHES", "QUORVEX_NO_INTERPRETER"})
            options.environment.emplace(name, std::nullopt);
        options.environment["SKRQ_DATA_DIR"] = data.string();
        options.environment["SKRQ_NO_RENDER"] = "1";
        options.environment["SKRQ_GAME_LOG"] = "0";
        // Assignment, unlike emplace, replaces an entry already there, so a test's own values win
        // over the defaults above.
        for (auto& [name, value] : extra) options.environment[name] = value;
        return run_child(SKRQ_PROGRAM, arguments, options);
    }

    std::vector<std::string> data_files() const {
        std::vector<std::string> names;
        // With the error code a missing folder gives an empty list instead of an exception.
        // Directory order is unspecified, hence the sort before lists are compared.
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(data, error))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string setting() const {
        std::ifstream in(data / "settings.ini");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("disc_image=", 0) == 0) return line.substr(11);
        return "";
    }
};

TEST_F(InstallProgram, CopiesTheImageAndPlaysTheInstallation) {
    const ChildResult r = run({"--install", image.string()});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              "Copying the disc image: 0%\nCopying the disc image: 100%\n"
              "Preparing the executable: 0%\nGame data is ready in " +
                  data.string() + ". Start Emberlight to play.\n");
    EXPECT_EQ(read_file(data / "EBOOT.ELF"), read_file(SKRQ_SAMPLE_ELF));
    EXPECT_EQ(read_file(data / "disc.iso"), read_file(image));
    // The program's own copy is recorded by its bare name; an image used in place is recorded by
    // its absolute path.
    EXPECT_EQ(setting(), "disc.iso");
    // The lock file is the one by which the writers of settings.ini take turns.
    EXPECT_EQ(data_files(), (std::vector<std::string>{"EBOOT.ELF", "disc.iso", "settings.ini",
                                                      "settings.ini.lock"}));

    const ChildResult played = run({});
    // Code 4 is a run that started and then stopped with a reason, so here it means the
    // installation was found and loaded. Setup and loading failures give 1.
    EXPECT_EQ(played.exit_code, 4) << played.err;
    EXPECT_NE(played.out.find("Disc image: " + (data / "disc.iso").string() + "\n"),
              std::string::npos)
        << played.out;

    // Installing the data folder's own copy copies nothing.
    const ChildResult again = run({"--install", (data / "disc.iso").string()});
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_EQ(again.out.find("Copying"), std::string::npos) << again.out;
    EXPECT_EQ(setting(), "disc.iso");
}

TEST_F(InstallProgram, InPlaceRecordsTheAbsolutePathAndDropsTheOldCopy) {
    // This first installation makes the disc.iso that the in-place one has to drop.
    ASSERT_EQ(run({"--install", image.string()}).exit_code, 0);
    const ChildResult r = run({"--install", image.string(), "--in-place"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Preparing the executable: 0%\nGame data is ready in " + data.string() +
                         ". Start Emberlight to play.\n");
    EXPECT_EQ(setting(), image.string());
    EXPECT_EQ(data_files(),
              (std::vector<std::string>{"EBOOT.ELF", "settings.ini", "settings.ini.lock"}));
}

TEST_F(InstallProgram, ABadImageFailsAndLeavesNothing) {
    const fs::path images = scratch.path() / "bad";
    fs::create_directories(images);
    // The cases share one data path, which works because none of them may create it. A folder left
    // by one case would also fail those after it.
    for (const auto& c :
         testing_support::make_bad_images(images, read_file(SKRQ_SAMPLE_ELF), image)) {
        const ChildResult r = run({"--install", c.image.string()});
        EXPECT_EQ(r.exit_code, 1) << c.image;
        EXPECT_EQ(r.err, "Setup failed: " + c.message + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(data)) << c.image;
    }
}

TEST_F(InstallProgram, MissingInstalledImageIsReported) {
    ASSERT_EQ(run({"--install", image.string()}).exit_code, 0);
    // The setting still names disc.iso, so the program knows what it lost and can say that the
    // copy was its own.
    fs::remove(data / "disc.iso");
    ChildResult r = run({});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "Disc image not found: The copy of the disc image Emberlight made is "
              "missing:\n" +
                  (data / "disc.iso").string() +
                  "\n\nSet up again to restore it (Emberlight --install).\n");

    // A second copy of the image, so that it can be deleted after an in-place setup. The recorded
    // path then lies outside the data folder, and the advice changes to putting the file back.
    const fs::path moved = scratch.path() / "moved.iso";
    fs::copy_file(image, moved);
    ASSERT_EQ(run({"--install", moved.string(), "--in-place"}).exit_code, 0);
    fs::remove(moved);
    r = run({});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err,
              "Disc image not found: The disc image Emberlight was set up with is no "
              "longer at:\n" +
                  moved.string() +
                  "\n\nPut it back there, or set up again to choose where it is now "
                  "(Emberlight --install).\n");
}

TEST_F(InstallProgram, WithoutAnInstallationOrAFrontEndItSaysHowToSetUp) {
    const std::string no_game = "No game data found in " + data.string() +
                                ".\nSet up from your disc image of Wardens of Kaldor (QDKX58273) "
                                "with:\n  Emberlight --install /path/to/image.iso\n";
    // The folder exists but is empty: a data folder alone does not count as an installation.
    fs::create_directories(data);
    ChildResult r = run({});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, no_game);
    // An empty game-folder variable counts as unset.
    r = run({}, {{"SKRQ_GAME_DIR", ""}});
    EXPECT_EQ(r.err, no_game);
    // "--install" without an image and without setup screens: nothing is there yet, so the
    // same advice; with an installation, that installation and what the command needs.
    r = run({"--install"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, no_game);
    ASSERT_EQ(run({"--install", image.string()}).exit_code, 0);
    r = run({"--install"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "Wardens of Kaldor is set up in " + data.string() + " (disc image " +
                         (data / "disc.iso").string() +
                         "); start Emberlight without --install to play it.\n"
                         "--install without an image needs the setup screens, which need a "
                         "display. To set up again from a disc image:\n"
                         "  Emberlight --install /path/to/image.iso\n");
}

TEST_F(InstallProgram, GameFolderAndDiscVariablesComeFirst) {
    ASSERT_EQ(run({"--install", image.string()}).exit_code, 0);
    ScratchFolder game;
    fs::copy_file(SKRQ_SAMPLE_ELF, game.path() / "EBOOT.ELF");
    ChildResult r = run({}, {{"SKRQ_GAME_DIR", game.path().string()}});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_NE(r.out.find("Executable: " + (game.path() / "EBOOT.ELF").string()), std::string::npos);
    // The installation has a disc image, yet a game folder named by the variable is not paired
    // with it. That folder holds only an executable, so there is no image until SKRQ_DISC names
    // one.
    EXPECT_NE(r.out.find("Disc image: <none>"), std::string::npos);
    r = run({}, {{"SKRQ_GAME_DIR", game.path().string()}, {"SKRQ_DISC", image.string()}});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_NE(r.out.find("Disc image: " + image.string() + "\n"), std::string::npos) << r.out;
}

TEST_F(InstallProgram, ExecutablesThatCannotLoadAreRefusedBeforeReading) {
    ScratchFolder game;
    const fs::path eboot = game.path() / "EBOOT.ELF";
    // 3 GiB, sparse: refused from its size alone.
    { std::ofstream(eboot).put('\x7f'); }
    // 3ull << 30 is 3,221,225,472 bytes, more than a 32-bit int can hold, hence the unsigned long
    // long. The braces above close the stream before the file is resized.
    fs::resize_file(eboot, 3ull << 30);
    ChildResult r = run({"--play", game.path().string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Emberlight error: The executable needs more than the 32 MiB of guest "
                         "memory this profile declares\n"),
              std::string::npos)
        << r.err;
    fs::remove(eboot);

    // Each "what" is both the label of the case and the wording expected in the error, so the
    // program has to tell the kinds apart.
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a folder", [&] { fs::create_directory(eboot); }},
        {"a FIFO", [&] { ::mkfifo(eboot.c_str(), 0644); }},
        {"a device", [&] { fs::create_symlink("/dev/null", eboot); }},
        {"a link to nothing", [&] { fs::create_symlink(game.path() / "gone", eboot); }},
    };
    for (const auto& c : cases) {
        // Opening a FIFO for reading blocks until a writer comes, so the program must look at the
        // file's type before it opens it, or this run would hang.
        c.make();
        r = run({"--play", game.path().string()});
        EXPECT_EQ(r.exit_code, 1) << c.what;
        EXPECT_NE(r.err.find("Emberlight error: " + eboot.string() + " is " + c.what +
                             ", not the game's executable\n"),
                  std::string::npos)
            << r.err;
        // Clears the path for the next case. For the two links this removes the link itself, never
        // its target.
        fs::remove(eboot);
    }
}

// The sample is the build's fixture edition, so a run looks for its corpus library beside the
// program: a hard link of the program in a folder of the test's own.
TEST_F(InstallProgram, AnEditionsCorpusLibraryIsCheckedBeforeUse) {
    const fs::path program = scratch.path() / "bin" / "SkyreachNative";
    fs::create_directories(program.parent_path() / "corpora");
    // A hard link cannot cross file systems: the scratch folder has to be on the program's own
    // one, or this call throws.
    fs::create_hard_link(SKRQ_PROGRAM, program);
    ScratchFolder game;
    fs::copy_file(SKRQ_SAMPLE_ELF, game.path() / "EBOOT.ELF");
    // run() starts SKRQ_PROGRAM itself, so the linked program needs its own call. Options are
    // built afresh each time.
    auto play = [&] {
        ChildOptions options;
        options.environment["SKRQ_DATA_DIR"] = data.string();
        options.environment["SKRQ_GAME_LOG"] = "0";
        options.environment["SKRQ_NO_RENDER"] = "1";
        return run_child(program.string(), {"--play", game.path().string()}, options);
    };
    const fs::path library = program.parent_path() / "corpora" / "fixture.so";
    // With no library in place the run only notes it on standard output and goes on under the
    // interpreter.
    ChildResult r = play();
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_NE(r.out.find("No recompiled code for Fixture edition (" + library.string() +
                         "); it runs under the interpreter.\n"),
              std::string::npos)
        << r.out;
    const struct {
        const char* fixture;
        std::string problem;
    } cases[] = {
        {CORPUS_ABI2, "built for corpus ABI 2, this program speaks 1"},
        {CORPUS_OTHER, "generated from another executable (" + std::string(64, 'b') + ")"},
    };
    for (const auto& c : cases) {
        // copy_file refuses to overwrite, so the library of the previous case goes first. On the
        // first pass there is none, and remove just returns false.
        fs::remove(library);
        fs::copy_file(c.fixture, library);
        r = play();
        // A library that does not fit costs a warning, not the run: the code is the same 4 as
        // without one.
        EXPECT_EQ(r.exit_code, 4) << r.err;
        EXPECT_NE(r.err.find("warning: cannot use " + library.string() + ": " + c.problem + "\n"),
                  std::string::npos)
            << r.err;
    }
}

}  // namespace
}  // namespace varnel
