// The built SkyreachNative end to end: its output streams and exit codes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "expected_usage.h"
#include "key_file.h"
#include "platform/file_sync.h"
#include "settings/data_folder.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildOptions;
using testing_support::ChildResult;
using testing_support::run_child;

// The program's usage names the file it was started as.
const std::string usage = testing_support::expected_usage("SkyreachNative");

// The environment of every run: none of the game's switches leak in from outside.
ChildOptions clean(ChildOptions options = {}) {
    for (const char* name : {"SKRQ_GAME_DIR", "SKRQ_DISC", "QUORVEX_MAX_DISPATCHES",
                             "QUORVEX_NO_INTERPRETER", "SKRQ_DISABLE_OVERLAY_SLOTS"}) {
        options.environment.emplace(name, std::nullopt);
    }
    // No user's own data folder (and keys file) takes part unless a test names one.
    options.environment.emplace("SKRQ_DATA_DIR",
                                (fs::temp_directory_path() / "skrq-no-data-folder").string());
    // The game log would pass both streams through reader threads of their own, and some cases
    // compare the order of lines across the two streams; its own tests run it.
    options.environment.emplace("SKRQ_GAME_LOG", "0");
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
        EXPECT_EQ(r.err, "SkyreachNative: " + c.message + "\n" + usage);
    }
}

TEST(Program, MissingExecutable) {
    GameFolder game({});
    const ChildResult r = run({"--play", game.str()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, missing_disc_warning(game) + "Emberlight error: Missing " + game.str() +
                         "/EBOOT.ELF (set the game up with Emberlight --install)\n");
    // The same folder named by SKRQ_GAME_DIR.
    ChildOptions options;
    options.environment["SKRQ_GAME_DIR"] = game.str();
    EXPECT_EQ(run({}, options).err, r.err);
}

// A status that cannot be read is no "missing" executable: the file-system error passes on.
TEST(Program, ExecutableWhoseStatusCannotBeRead) {
    GameFolder game({});
    fs::create_symlink("EBOOT.ELF", game.path() / "EBOOT.ELF");  // a loop
    const ChildResult r = run({"--play", game.str()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    const std::string error = "Emberlight error: filesystem error: status: ";
    EXPECT_NE(r.err.find(error), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("[" + game.str() + "/EBOOT.ELF]\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Missing "), std::string::npos) << r.err;
}

// The entry address stored in an ELF header.
std::uint32_t elf_entry(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char header[28] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    return header[24] | header[25] << 8 | header[26] << 16 |
           static_cast<std::uint32_t>(header[27]) << 24;
}

std::string hex32(std::uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The output without the font report, which names whatever font the machine has, and without
// the headless renderer's line, which every test run prints.
std::string without_font_report(std::string text) {
    for (const char* line : {"Fonts: game text from ", "Renderer: disabled by "}) {
        const std::size_t at = text.find(line);
        if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    }
    return text;
}

std::string tail_of(const std::string& text, std::size_t size) {
    return text.size() < size ? text : text.substr(text.size() - size);
}

// The closing line of a run and its exit code: 0 for an empty stop reason, 4 otherwise.
void expect_documented_end(const ChildResult& r) {
    const std::size_t at = r.out.rfind("Runtime stopped: ");
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::size_t begin = at + 17;
    const std::string reason = r.out.substr(begin, r.out.find('\n', begin) - begin);
    EXPECT_EQ(r.exit_code, reason.empty() ? 0 : 4) << reason;
}

TEST(Program, UnknownExecutableRunsUnderTheInterpreter) {
    GameFolder game(SKRQ_SMOKE_ELF);
    const fs::path executable = game.path() / "EBOOT.ELF";
    const std::string digest = sha256sum(executable);
    const ChildResult r = run({"--play", game.str()});
    const std::string warning = "warning: " + executable.string() + " (SHA-256 " + digest +
                                ") is not an executable this build knows; it runs under the "
                                "interpreter, without recompiled code\n";
    EXPECT_EQ(r.err.rfind(missing_disc_warning(game) + warning, 0), 0u) << r.err;
    const std::string banner =
        "Emberlight PSP bootstrap\n"
        "Executable: " +
        executable.string() +
        "\n"
        "SHA-256:    " +
        digest +
        "\n"
        "Disc image: <none>\n"
        "Entry:      " +
        hex32(elf_entry(executable)) +
        "\n"
        // the bound import stub and the kernel's four pseudo functions
        "Functions:  5\n";
    const std::string summary =
        "Import stubs: 1 bound for interpretation\n"
        "HLE imports: 1 total, 1 implemented, 0 logging stubs\n"
        // the game load's cheat steps: none on, and this executable is not the supported one
        "[tq-cheats] health=0 stamina=0 one-hit=0 money=0 box=0 crafting=0 quest-complete=0\n"
        "[tq-cheats] supported-USA-hooks=0; cheats modify live quest behavior\n";
    EXPECT_EQ(without_font_report(r.out).rfind(summary + banner, 0), 0u) << r.out;
    EXPECT_EQ(r.err.find("[hle-stub]"), std::string::npos) << r.err;
    // The guest ran: its only thread exited through the thread manager and stays dormant, and
    // nothing was left to run. The run closes with the kernel's thread dump.
    EXPECT_NE(r.out.find("Runtime stopped: PSP scheduler deadlock: no runnable thread\n"
                         "  uid=256 name=module_start status=dormant\n"
                         "threads (virtual time "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("):\n  uid=256 module_start prio=0x00000020 dormant\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.exit_code, 4);
}

TEST(Program, FixtureEditionIsKnown) {
    GameFolder game(SKRQ_SAMPLE_ELF);
    const ChildResult r = run({game.str()});
    const fs::path corpus = fs::path(SKRQ_PROGRAM).parent_path() / "corpora" / "fixture.so";
    EXPECT_EQ(without_font_report(r.out).rfind(
                  "Edition:    Fixture edition\n"
                  "No recompiled code for Fixture edition (" +
                      corpus.string() +
                      "); it runs under the interpreter.\n"
                      "Import stubs: 18 bound for interpretation\n"
                      "HLE imports: 18 total, 18 implemented, 0 logging stubs\n"
                      "[tq-cheats] health=0 stamina=0 one-hit=0 money=0 box=0 crafting=0 "
                      "quest-complete=0\n"
                      "[tq-cheats] supported-USA-hooks=0; cheats modify live quest behavior\n"
                      "Emberlight PSP bootstrap\n",
                  0),
              0u)
        << r.out;
    EXPECT_EQ(r.err.find("is not an executable this build knows"), std::string::npos) << r.err;
    expect_documented_end(r);
}

// With the interpreter off, an executable whose imports were bound still starts (the stubs and
// the kernel's entry points count as functions) and stops at the first address without code.
TEST(Program, InterpreterOffWithoutTranslatedCode) {
    GameFolder game(SKRQ_SMOKE_ELF);
    ChildOptions options;
    options.environment["QUORVEX_NO_INTERPRETER"] = "1";
    const ChildResult r = run({"--play", game.str()}, options);
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_EQ(r.out.find("No recompiled code is linked"), std::string::npos) << r.out;
    const std::string entry = hex32(elf_entry(game.path() / "EBOOT.ELF"));
    EXPECT_NE(r.out.find("Runtime stopped: No recompiled function registered at " + entry + "\n"),
              std::string::npos)
        << r.out;
}

TEST(Program, DispatchLimitFromTheEnvironment) {
    GameFolder game(SKRQ_SMOKE_ELF);
    for (const char* value : {"0", "12x", "0x", "-5", "18446744073709551616"}) {
        ChildOptions options;
        options.environment["QUORVEX_MAX_DISPATCHES"] = value;
        const ChildResult r = run({"--play", game.str()}, options);
        EXPECT_EQ(r.exit_code, 1) << value;
        const std::string error =
            std::string("Emberlight error: Invalid QUORVEX_MAX_DISPATCHES value: ") + value + "\n";
        EXPECT_EQ(tail_of(r.err, error.size()), error);
        EXPECT_EQ(r.out.find("Runtime stopped"), std::string::npos);
    }
    for (const char* value : {"", "0x10", "100000"}) {
        ChildOptions options;
        options.environment["QUORVEX_MAX_DISPATCHES"] = value;
        const ChildResult r = run({"--play", game.str()}, options);
        EXPECT_EQ(r.err.find("Invalid QUORVEX_MAX_DISPATCHES"), std::string::npos) << value;
        expect_documented_end(r);
    }
}

TEST(Program, ExecutableTooLargeForTheProfile) {
    GameFolder game(SKRQ_BIG_ELF);
    const ChildResult r = run({"--play", game.str()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    const std::string error =
        "Emberlight error: The executable needs more than the 32 MiB of "
        "guest memory this profile declares\n";
    EXPECT_EQ(tail_of(r.err, error.size()), error);
}

TEST(Program, ExecutableThatIsNoElf) {
    GameFolder game({});
    std::ofstream(game.path() / "EBOOT.ELF") << "not an executable";
    const ChildResult r = run({"--play", game.str()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Emberlight error: "), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Runtime stopped"), std::string::npos);
}

TEST(Program, EmptyGameFolderArgumentIsTheCurrentFolder) {
    GameFolder game(SKRQ_SMOKE_ELF);
    ChildOptions options;
    options.working_folder = game.path();
    const ChildResult r = run({"--play", ""}, options);
    EXPECT_EQ(r.err.rfind("warning: disc.iso not found; disc0: is unavailable\n", 0), 0u) << r.err;
    EXPECT_NE(r.out.find("Executable: EBOOT.ELF\n"), std::string::npos) << r.out;
    // An empty SKRQ_GAME_DIR is no folder at all: the current folder is not played.
    options.environment["SKRQ_GAME_DIR"] = "";
    const ChildResult unset = run({"--play"}, options);
    EXPECT_EQ(unset.exit_code, 1);
    EXPECT_EQ(unset.out.find("Executable:"), std::string::npos) << unset.out;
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

// "keys.txt" comes from the data folder, whatever the game folder: its problem lines go to
// standard error before the guest system starts, and no key value is ever printed.
TEST(Program, KeysFileProblemsBeforeTheBanner) {
    GameFolder game(SKRQ_SAMPLE_ELF);
    GameFolder data({});
    const auto keys = testing_support::generated_keys(5);
    std::ofstream(data.path() / "keys.txt")
        << testing_support::keys_text(keys, "KIRK_03 0011223344556677", 3);
    ChildOptions options;
    options.environment["SKRQ_DATA_DIR"] = data.str();
    const std::string problem = "keys.txt line 3: expected NAME = hexadecimal bytes\n";

    const ChildResult r = run({"--play", game.str()}, options);
    EXPECT_NE(r.err.find(problem), std::string::npos) << r.err;
    expect_documented_end(r);
    // Both streams in one, in the order they were written.
    const ChildResult merged =
        run_child("/bin/sh", {"-c", "exec \"$0\" \"$@\" 2>&1", SKRQ_PROGRAM, "--play", game.str()},
                  clean(options));
    const std::size_t at = merged.out.find(problem);
    ASSERT_NE(at, std::string::npos) << merged.out;
    EXPECT_LT(at, merged.out.find("Emberlight PSP bootstrap\n")) << merged.out;

    for (const auto& key : keys) {
        std::string upper = key.hex;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        for (const std::string& digits : {key.hex, upper}) {
            EXPECT_EQ(merged.out.find(digits), std::string::npos) << key.name;
            EXPECT_EQ(r.out.find(digits), std::string::npos) << key.name;
            EXPECT_EQ(r.err.find(digits), std::string::npos) << key.name;
        }
    }
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

// The live save is copied beside the memory stick before the executable loads, once per change;
// a backup that cannot be made is reported and the run goes on.
TEST(Program, BacksUpTheSaveBeforeTheRun) {
    GameFolder game(SKRQ_SMOKE_ELF);
    const fs::path save = game.path() / "ms0" / "PSP" / "SAVEDATA" / "QDKX58273";
    fs::create_directories(save);
    std::ofstream(save / "PARAM.SFO") << "param";
    const auto backups = [&] {
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(game.path() / "SaveBackups"))
            found.push_back(entry.path());
        return found;
    };
    const ChildResult first = run({"--play", game.str()});
    EXPECT_EQ(first.exit_code, 4);
    ASSERT_EQ(backups().size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(backups().front() / "QDKX58273" / "PARAM.SFO"));
    EXPECT_NE(first.out.find("[saves] automatic backup: " + backups().front().string() + "\n"),
              std::string::npos)
        << first.out;
    const ChildResult unchanged = run({"--play", game.str()});
    EXPECT_EQ(unchanged.exit_code, 4);
    EXPECT_EQ(backups().size(), 1u);
    EXPECT_EQ(unchanged.out.find("[saves] automatic backup"), std::string::npos) << unchanged.out;

    // With the five kept backups there, the next change removes the oldest and says so.
    for (const char* stamp :
         {"20000101-000001", "20000101-000002", "20000101-000003", "20000101-000004"}) {
        fs::create_directories(game.path() / "SaveBackups" / stamp / "QDKX58273");
        std::ofstream(game.path() / "SaveBackups" / stamp / "QDKX58273" / "PARAM.SFO") << stamp;
    }
    std::ofstream(save / "PARAM.SFO") << "changed";
    const ChildResult rotated = run({"--play", game.str()});
    EXPECT_EQ(rotated.exit_code, 4);
    EXPECT_NE(rotated.out.find(" older removed"), std::string::npos) << rotated.out;
    EXPECT_NE(rotated.out.find(", 1 older removed\n"), std::string::npos) << rotated.out;
    EXPECT_FALSE(fs::exists(game.path() / "SaveBackups" / "20000101-000001"));

    // A restore killed between its two moves left no live save: the start finishes it first.
    const fs::path restoring = save.string() + ".restoring";
    const fs::path replaced = save.string() + ".replaced";
    fs::rename(save, replaced);
    fs::create_directories(restoring);
    std::ofstream(restoring / "PARAM.SFO") << "restored";
    EXPECT_EQ(run({"--play", game.str()}).exit_code, 4);
    std::ifstream live(save / "PARAM.SFO");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(live), {}), "restored");
    EXPECT_FALSE(fs::exists(restoring));
    EXPECT_FALSE(fs::exists(replaced));

    fs::remove_all(game.path() / "SaveBackups");
    std::ofstream(game.path() / "SaveBackups") << "in the way";
    const ChildResult r = run({"--play", game.str()});
    EXPECT_EQ(r.exit_code, 4);
    EXPECT_NE(
        r.err.find("[saves] automatic backup failed: " + (game.path() / "SaveBackups").string()),
        std::string::npos)
        << r.err;
}

}  // namespace
}  // namespace varnel

namespace varnel {
namespace {

// A second instance on a data folder that another one holds says so and stops before it reads
// anything; once the folder is free it plays.
TEST(Program, SecondInstanceOnOneDataFolderStops) {
    GameFolder game(SKRQ_SMOKE_ELF);
    GameFolder data({});
    ChildOptions options;
    options.environment["SKRQ_DATA_DIR"] = data.str();
    platform::PathLock first;
    std::string message;
    ASSERT_TRUE(install::claim_data_folder(data.path(), first, message)) << message;

    const ChildResult refused = run({"--play", game.str()}, options);
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "[settings] The data folder " + data.str() +
                               " is in use by another running Emberlight. Close that one first.\n");

    first.unlock();
    EXPECT_EQ(run({"--play", game.str()}, options).exit_code, 4);
}

}  // namespace
}  // namespace varnel
