// The built SkyreachNative end to end: its output streams and exit codes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildOptions;
using testing_support::ChildResult;
using testing_support::run_child;

const std::string usage =
    "usage: Emberlight [--play] [game_dir]\n"
    "       Emberlight --install [image.iso [--in-place]]\n"
    "       Emberlight --adhoc-server [port]\n"
    "  game_dir        play from a directory holding EBOOT.ELF, disc.iso and ms0/\n"
    "  --play          start the game at once, without the home screen\n"
    "  --install       run the setup again on screen, then play\n"
    "  --install image set up from image.iso without the setup screens, then exit\n"
    "  --in-place      use the image where it is instead of copying it\n"
    "  --adhoc-server  run only the ad hoc server that Network > Host a session\n"
    "                  starts, on TCP port (default 27312) and the next one up,\n"
    "                  announced on the local network, until Ctrl+C\n";

// The environment of every run: none of the game's switches leak in from outside.
ChildOptions clean(ChildOptions options = {}) {
    for (const char* name : {"SKRQ_GAME_DIR", "SKRQ_DISC", "QUORVEX_MAX_DISPATCHES",
                             "QUORVEX_NO_INTERPRETER", "SKRQ_DISABLE_OVERLAY_SLOTS"}) {
        options.environment.emplace(name, std::nullopt);
    }
    return options;
}

ChildResult run(const std::vector<std::string>& arguments, ChildOptions options = {}) {
    return run_child(SKRQ_PROGRAM, arguments, clean(std::move(options)));
}

// A game folder holding a copy of a guest program as its EBOOT.ELF.
class GameFolder {
public:
    explicit GameFolder(const fs::path& executable) {
        std::string pattern = (fs::temp_directory_path() / "skrq-game-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
        if (!executable.empty()) fs::copy_file(executable, path_ / "EBOOT.ELF");
        fs::create_directory(path_ / "ms0");
    }
    ~GameFolder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    fs::path path_;
};

std::string sha256sum(const fs::path& file) {
    const ChildResult r = run_child("/usr/bin/sha256sum", {file.string()});
    return r.out.substr(0, 64);
}

std::string missing_disc_warning(const GameFolder& game) {
    return "warning: " + game.str() + "/disc.iso not found; disc0: is unavailable\n";
}

TEST(Program, HelpPrintsTheUsage) {
    for (const char* option : {"--help", "-h"}) {
        const ChildResult r = run({option, "--bogus"});
        EXPECT_EQ(r.exit_code, 0) << option;
        EXPECT_EQ(r.out, usage) << option;
        EXPECT_EQ(r.err, "") << option;
    }
}

TEST(Program, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"-"}, "unknown option -"},
        {{"--bogus", "dir"}, "unknown option --bogus"},
        {{"--play", "--adhoc-server"}, "unknown option --adhoc-server"},
        {{"one", "two"}, "unexpected argument two"},
        {{"--install", "a.iso", "b.iso", "--help"}, "unexpected argument b.iso"},
        {{"--in-place"}, "--in-place needs --install image.iso"},
        {{"dir", "--install"}, "--install does not take a game_dir"},
    };
    for (const Case& c : cases) {
        const ChildResult r = run(c.args);
        EXPECT_EQ(r.exit_code, 2) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_EQ(r.err, "Emberlight: " + c.message + "\n" + usage);
    }
}

TEST(Program, MissingExecutable) {
    GameFolder game({});
    const ChildResult r = run({"--play", game.str()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, missing_disc_warning(game) + "Emberlight error: Missing " + game.str() +
                         "/EBOOT.ELF (run scripts/prepare_game.sh)\n");
    // The same folder named by SKRQ_GAME_DIR.
    ChildOptions options;
    options.environment["SKRQ_GAME_DIR"] = game.str();
    EXPECT_EQ(run({}, options).err, r.err);
}

TEST(Program, UnknownExecutableIsReportedWithItsDigest) {
    GameFolder game(SKRQ_SMOKE_ELF);
    const ChildResult r = run({"--play", game.str()});
    const std::string warning = "warning: " + game.str() + "/EBOOT.ELF (SHA-256 " +
                                sha256sum(game.path() / "EBOOT.ELF") +
                                ") is not an executable this build knows; it runs under the "
                                "interpreter, without recompiled code\n";
    EXPECT_EQ(r.err.rfind(missing_disc_warning(game) + warning, 0), 0u) << r.err;
    EXPECT_EQ(r.out.find("Edition:"), std::string::npos);
}

TEST(Program, FixtureEditionIsKnown) {
    GameFolder game(SKRQ_SAMPLE_ELF);
    const ChildResult r = run({game.str()});
    EXPECT_EQ(r.out.rfind("Edition:    Fixture edition\n", 0), 0u) << r.out;
    EXPECT_EQ(r.err.find("is not an executable this build knows"), std::string::npos) << r.err;
}

TEST(Program, DiscImageFromTheEnvironment) {
    GameFolder game({});
    const fs::path disc = game.path() / "elsewhere.iso";
    std::ofstream(disc) << "x";
    ChildOptions options;
    options.environment["SKRQ_DISC"] = disc.string();
    const ChildResult r = run({game.str()}, options);
    EXPECT_EQ(r.err.find("disc0: is unavailable"), std::string::npos) << r.err;
    // An empty SKRQ_DISC is unset: the folder's disc.iso is looked for.
    options.environment["SKRQ_DISC"] = "";
    EXPECT_EQ(run({game.str()}, options).err.rfind(missing_disc_warning(game), 0), 0u);
}

}  // namespace
}  // namespace varnel
