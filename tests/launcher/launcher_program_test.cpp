// The launcher end to end: a copy of the built program in a temporary package folder with a
// start script that records what it was given.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/launcher.h"
#include "tests/app/child_process.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using varnel::testing_support::ChildOptions;
using varnel::testing_support::ChildResult;
using varnel::testing_support::run_child;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Says what stands at the game program's path: a plain file, a directory of that name, or nothing.
// The launcher must refuse the last two.
enum class Program { file, folder, missing };

// Members are initialised in declaration order, so root must come before the paths built on it,
// and folder before launcher. The caller folder is apart from the package, which shows which of
// the two a relative path is resolved against. data_home is only named, not created, so its
// existence later proves that a run wrote there.
struct Package {
    skrq_test::TempFolder root{"skrq-launcher"};
    fs::path folder = root / "package";
    fs::path launcher = folder / "Emberlight";
    fs::path caller = root / "caller";
    fs::path data_home = root / "xdg";

    // A text file is enough for the program here, since the fake script stands in for the one that
    // would start it; the launcher's own check asks for no more than a file.
    explicit Package(bool with_script = true, Program program = Program::file) {
        fs::create_directories(folder);
        fs::create_directories(caller);
        fs::copy_file(EMBERLIGHT, launcher);
        if (with_script)
            fs::copy_file(fs::path(SKRQ_SOURCE_DIR) / "tests/launcher/fake_script.sh",
                          folder / "Start-Emberlight.sh");
        if (program == Program::file) root.write("package/SkyreachNative", "not a program");
        if (program == Program::folder) fs::create_directories(folder / "SkyreachNative");
    }

    // Both home variables point into the temporary folder, so default log paths stay out of the
    // user's real folders.
    ChildOptions options() const {
        ChildOptions options;
        options.working_folder = caller;
        options.environment["XDG_DATA_HOME"] = data_home.string();
        options.environment["HOME"] = (root / "home").string();
        // No display: a message box fails at once instead of waiting for a click.
        options.environment["DISPLAY"] = std::nullopt;
        options.environment["WAYLAND_DISPLAY"] = std::nullopt;
        // Values inherited from the surrounding shell would otherwise steer the fake script or
        // program.
        options.environment["FAKE_EXIT"] = std::nullopt;
        options.environment["FAKE_STDOUT"] = std::nullopt;
        options.environment["FAKE_KILL"] = std::nullopt;
        return options;
    }

    ChildResult run(const std::vector<std::string>& arguments) const {
        return run(arguments, options());
    }
    ChildResult run(const std::vector<std::string>& arguments, const ChildOptions& options) const {
        return run_child(launcher.string(), arguments, options);
    }

    // What the fake script writes for these arguments.
    std::string record(const std::vector<std::string>& arguments) const {
        // The script sees the resolved path, which differs from the plain one when the temporary
        // folder is reached through a symbolic link.
        const fs::path real = fs::canonical(folder);
        std::string text = (real / "Start-Emberlight.sh").string();
        // The NUL has to be pushed as a character, because appending the literal "\0" adds
        // nothing. Ending every argument with one keeps empty arguments and those with spaces
        // distinct.
        text.push_back('\0');
        for (const std::string& argument : arguments) {
            text += argument;
            text.push_back('\0');
        }
        // The last line comes from the script's stderr, so a match also proves that both streams
        // end up in the log.
        return text + real.string() + "\nscript stderr line\n";
    }
};

TEST(LauncherProgram, PassesEveryArgumentExactlyAndAppendsTheStartupLog) {
    Package package;
    // Every other word is an unknown argument, so the awkward texts travel as option values.
    const std::vector<std::string> arguments = {
        "-SmokeTest", "-LogDirectory",  "rel/logs",  "-DataDirectory", "a b", "-DataDirectory",
        "x\"y",       "-DataDirectory", "tr\\",      "-DataDirectory", "",    "-DataDirectory",
        "$(touch z)", "-DataDirectory", "-SmokeTest"};
    ASSERT_EQ(package.run(arguments).exit_code, 0);
    // The relative log folder is resolved against the caller's working folder, not the package.
    const fs::path log = package.caller / "rel/logs/launcher-startup.log";
    EXPECT_EQ(read_file(log), package.record(arguments));
    // A shell that expanded "$(touch z)" would leave this file behind, so both folders it might
    // have run in are checked.
    EXPECT_FALSE(fs::exists(package.folder / "z"));
    EXPECT_FALSE(fs::exists(package.caller / "z"));
    // With a log folder given, the default one must not be created.
    EXPECT_FALSE(fs::exists(package.data_home));

    // A second identical run has to double the log; overwriting it would leave a single record.
    ASSERT_EQ(package.run(arguments).exit_code, 0);
    EXPECT_EQ(read_file(log), package.record(arguments) + package.record(arguments));
}

TEST(LauncherProgram, DefaultLogFolder) {
    // An empty -LogDirectory counts as none given. In the third set the last value wins, so the
    // empty one cancels "rel" and that folder must not appear.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {},
             {"-LogDirectory", ""},
             {"-SmokeTest", "-LogDirectory", "rel", "-LogDirectory", ""}}) {
        Package package;
        const ChildResult result = package.run(arguments);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(read_file(package.data_home / "Emberlight/logs/launcher-startup.log"),
                  package.record(arguments));
        EXPECT_FALSE(fs::exists(package.caller / "rel"));
    }
}

// Tests compare the whole error text, so this must match the launcher's wording character for
// character.
constexpr const char* kAccepted =
    "The launcher takes -SmokeTest, -DataDirectory <folder>, -LogDirectory <folder>, and the "
    "game's --play, --install [image.iso [--in-place]], --adhoc-server [port], --help and a "
    "game folder.";

// The refusal names the argument and what the launcher takes.
std::string refused(const std::string& argument, bool needs_value = false) {
    // No newline at the end: message boxes receive the bare text, and callers comparing stderr add
    // one.
    return "Unknown launcher argument: " + argument + (needs_value ? " without its value" : "") +
           ".\n" + kAccepted;
}

TEST(LauncherProgram, Failures) {
    const std::string session =
        "Emberlight could not complete this session. Logs are available in:\n";
    const std::string incomplete =
        "Extract the complete Emberlight package before starting it. Keep the executable, scripts "
        "and DLLs together.\n";
    // An empty message stands for the failed-session text, which is built in the loop because it
    // names a folder that differs per case. The defaults describe a complete package whose run is
    // refused before anything is written; cases that get as far as the script or the log folder
    // turn creates_nothing off.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
        bool with_script = true;
        Program program = Program::file;
        std::map<std::string, std::optional<std::string>> environment = {};
        bool creates_nothing = true;
        bool blocked_log_folder = false;
    };
    // Option names are matched by exact case, and an option at the end without its value has a
    // message of its own. The script's own status is not passed on: ending with 3 and being killed
    // both make the launcher return 1.
    const std::vector<Case> cases = {
        {"unknown argument", {"-SmokeTest", "-Other"}, refused("-Other") + "\n"},
        {"unknown before smoke test", {"-Other", "-SmokeTest"}, refused("-Other") + "\n"},
        {"case of smoke test", {"-smoketest"}, refused("-smoketest") + "\n"},
        {"case of a program option", {"--Install"}, refused("--Install") + "\n"},
        {"log folder last", {"-SmokeTest", "-LogDirectory"}, refused("-LogDirectory", true) + "\n"},
        {"data folder last",
         {"-SmokeTest", "-DataDirectory"},
         refused("-DataDirectory", true) + "\n"},
        {"no script", {"-SmokeTest"}, incomplete, false},
        {"program is a folder", {"-SmokeTest"}, incomplete, true, Program::folder},
        {"no program", {"-SmokeTest"}, incomplete, true, Program::missing},
        {"script fails", {"-SmokeTest"}, "", true, Program::file, {{"FAKE_EXIT", "3"}}, false},
        {"script killed", {"-SmokeTest"}, "", true, Program::file, {{"FAKE_KILL", "1"}}, false},
        {"no data folder",
         {"-SmokeTest"},
         "Could not locate the session log folder.\n",
         true,
         Program::file,
         {{"XDG_DATA_HOME", std::nullopt}, {"HOME", std::nullopt}}},
        {"log folder is a file",
         {"-SmokeTest", "-LogDirectory", "blocked"},
         "Could not prepare the launcher. Check that the package is complete and its log folder "
         "is writable.\n",
         true,
         Program::file,
         {},
         false,
         true},
    };
    for (const Case& c : cases) {
        Package package(c.with_script, c.program);
        // A regular file where the log folder should go makes preparing it fail. The caller folder
        // then is not empty, which is why this case skips the checks for emptiness.
        if (c.blocked_log_folder) package.root.write("caller/blocked", "x");
        ChildOptions options = package.options();
        // Case values replace the defaults from options(); std::nullopt removes the variable, as
        // the case without any home folder needs.
        for (const auto& [name, value] : c.environment) options.environment[name] = value;
        const ChildResult result = package.run(c.arguments, options);
        EXPECT_EQ(result.exit_code, 1) << c.name;
        const std::string message =
            c.message.empty() ? session + (package.data_home / "Emberlight/logs").string() + "\n"
                              : c.message;
        EXPECT_EQ(result.err, message) << c.name;
        if (c.creates_nothing) {
            // A refusal must come before any log folder is made, neither the default one nor one
            // in the working folder.
            EXPECT_FALSE(fs::exists(package.data_home)) << c.name;
            EXPECT_TRUE(fs::is_empty(package.caller)) << c.name;
        }
    }
}

// The package's own start script, with a stand-in for the program.
struct RealScriptPackage : Package {
    // The base is asked for neither script nor program, because copy_file reports an error when
    // its target already exists.
    RealScriptPackage() : Package(false, Program::missing) {
        fs::copy_file(fs::path(SKRQ_SOURCE_DIR) / "launcher/Start-Emberlight.sh",
                      folder / "Start-Emberlight.sh");
        fs::copy_file(fs::path(SKRQ_SOURCE_DIR) / "tests/launcher/fake_program.sh",
                      folder / "SkyreachNative");
        fs::permissions(folder / "SkyreachNative", fs::perms::owner_all, fs::perm_options::add);
    }

    // The one session folder of the log folder.
    fs::path session(const fs::path& logs) const {
        fs::path found;
        for (const auto& entry : fs::directory_iterator(logs)) {
            if (!entry.is_directory()) continue;
            // EXPECT is used because a failing ASSERT returns without a value, which does not
            // compile in a function that returns a path.
            EXPECT_TRUE(found.empty()) << "more than one session folder";
            found = entry.path();
        }
        return found;
    }
};

TEST(StartScript, KeepsOneSessionFolderPerRun) {
    RealScriptPackage package;
    const std::string logs = (package.caller / "logs").string();
    // The data folder holds a space, a quote and a backslash. It must reach the program unchanged
    // and appear escaped in the JSON record.
    const std::vector<std::string> arguments = {"-LogDirectory", logs, "-DataDirectory", "d \"x\\"};
    ASSERT_EQ(package.run(arguments).exit_code, 0);
    const fs::path session = package.session(package.caller / "logs");
    ASSERT_FALSE(session.empty());
    EXPECT_TRUE(session.filename().string().starts_with("session-"));
    EXPECT_EQ(read_file(session / "stdout.log"), "arguments:\ndata: d \"x\\\n");
    EXPECT_EQ(read_file(session / "stderr.log"), "program stderr line\n");
    const std::string record = read_file(session / "session.json");
    // The record lists the launcher's own options as well, unlike the argument list the program
    // prints. The log path is inserted unescaped, so it must hold no character that JSON escapes.
    EXPECT_NE(record.find("\"arguments\": [\"-LogDirectory\", \"" + logs +
                          R"(", "-DataDirectory", "d \"x\\"])"),
              std::string::npos)
        << record;
    EXPECT_NE(record.find(R"("exit_status": 0)"), std::string::npos) << record;
    // Times differ between runs, so only the presence of a text value is checked.
    EXPECT_NE(record.find(R"("start": ")"), std::string::npos) << record;
    EXPECT_NE(record.find(R"("end": ")"), std::string::npos) << record;
}

// The program's options that its own messages advise ("--install", "--install image.iso") are
// taken by the launcher and reach the program in order, without the launcher's own options.
TEST(StartScript, HandsTheProgramsArgumentsOnInOrder) {
    struct Case {
        std::vector<std::string> arguments;
        std::string printed;
    };
    // An option's value is consumed whatever it looks like: after -DataDirectory, "--play" is the
    // data folder and not a program argument. The trailing empty argument in the third case must
    // survive as "[]".
    const Case cases[] = {
        {{"--install"}, "arguments: [--install]\ndata: \n"},
        {{"-DataDirectory", "--play", "--install", "/images/a b.iso", "--in-place"},
         "arguments: [--install] [/images/a b.iso] [--in-place]\ndata: --play\n"},
        {{"--play", "-DataDirectory", "d", "games/one", ""},
         "arguments: [--play] [games/one] []\ndata: d\n"},
        {{"--adhoc-server", "27400"}, "arguments: [--adhoc-server] [27400]\ndata: \n"},
    };
    for (const Case& c : cases) {
        RealScriptPackage package;
        std::vector<std::string> arguments = c.arguments;
        // The log option goes in front so that the case's own arguments keep their order and none
        // of them is taken as its value.
        arguments.insert(arguments.begin(), {"-LogDirectory", (package.caller / "logs").string()});
        const ChildResult result = package.run(arguments);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        const fs::path session = package.session(package.caller / "logs");
        ASSERT_FALSE(session.empty());
        EXPECT_EQ(read_file(session / "stdout.log"), c.printed);
    }
}

// Help is for the terminal: the launcher's own options, then what the program prints for its
// "--help", and no session is started for it.
TEST(StartScript, HelpGoesToTheTerminalWithTheLaunchersOwnOptions) {
    for (const char* help : {"--help", "-h"}) {
        RealScriptPackage package;
        const fs::path logs = package.caller / "logs";
        // Help wins although a log folder and --play come before it, and "-h" reaches the program
        // as "--help".
        const ChildResult result = package.run({"-LogDirectory", logs.string(), "--play", help});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_TRUE(
            result.out.starts_with("usage: Emberlight [-SmokeTest] [-DataDirectory folder] "
                                   "[-LogDirectory folder] [options]\n"))
            << result.out;
        for (const char* option :
             {"  -SmokeTest ", "  -DataDirectory folder ", "  -LogDirectory folder "})
            EXPECT_NE(result.out.find(option), std::string::npos) << result.out;
        EXPECT_TRUE(result.out.ends_with("\narguments: [--help]\ndata: \n")) << result.out;
        EXPECT_EQ(result.err, "program stderr line\n");
        // The named log folder must stay without a start-up log, since help is not a session.
        EXPECT_FALSE(fs::exists(logs / "launcher-startup.log"));
    }
}

TEST(StartScript, SmokeTestAsksForUsageAndFailuresReachTheLauncher) {
    RealScriptPackage package;
    ASSERT_EQ(
        package.run({"-SmokeTest", "-LogDirectory", (package.caller / "logs").string()}).exit_code,
        0);
    const fs::path session = package.session(package.caller / "logs");
    ASSERT_FALSE(session.empty());
    // For a smoke test the program is given "--help", but its output goes to the session log and
    // not to the terminal as it does for a user's help request.
    EXPECT_EQ(read_file(session / "stdout.log"), "arguments: [--help]\ndata: \n");

    RealScriptPackage failing;
    ChildOptions options = failing.options();
    // Status 4 alone is not a normal end. Without a known reason printed, the launcher returns 1
    // while the record keeps the 4.
    options.environment["FAKE_EXIT"] = "4";
    EXPECT_EQ(failing.run({"-SmokeTest"}, options).exit_code, 1);
    const fs::path failed = failing.session(failing.data_home / "Emberlight/logs");
    ASSERT_FALSE(failed.empty());
    EXPECT_NE(read_file(failed / "session.json").find(R"("exit_status": 4)"), std::string::npos);
}

// A played run ends with 4 and its reason: the normal ends of a session reach the launcher as
// success, every other stop as a failure; the session record keeps the program's own status.
TEST(StartScript, NormalEndsOfAPlayedRunAreNoFailure) {
    struct Case {
        std::string exit, printed;
        int launcher_exit;
    };
    // Success needs both status 4 and a known reason in full. "window closed (not quite)" begins
    // like one and still fails, and the right reason with status 1 fails too.
    const Case cases[] = {
        {"4", "Runtime stopped: window closed", 0},
        {"4", "Runtime stopped: quit from the menu", 0},
        {"4", "Runtime stopped: guest called sceKernelExitGame", 0},
        {"4", "Runtime stopped: PSP scheduler deadlock: no runnable thread", 1},
        {"4", "Runtime stopped: window closed (not quite)", 1},
        {"1", "Runtime stopped: window closed", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exit + " " + c.printed);
        RealScriptPackage package;
        ChildOptions options = package.options();
        options.environment["FAKE_EXIT"] = c.exit;
        options.environment["FAKE_STDOUT"] = c.printed;
        EXPECT_EQ(package.run({"--play"}, options).exit_code, c.launcher_exit);
        const fs::path session = package.session(package.data_home / "Emberlight/logs");
        ASSERT_FALSE(session.empty());
        EXPECT_NE(read_file(session / "session.json").find("\"exit_status\": " + c.exit),
                  std::string::npos);
    }
}

// A failed session's box and start-up log name the cause: the program's own last message, not
// only the folder of the logs that hold it.
TEST(StartScript, AFailedSessionNamesTheProgramsLastMessage) {
    const std::string cause =
        "Emberlight error: Missing /games/one/EBOOT.ELF (set the game up with Emberlight "
        "--install)";
    RealScriptPackage package;
    ChildOptions options = package.options();
    options.environment["FAKE_EXIT"] = "1";
    options.environment["FAKE_STDERR"] = cause;
    const ChildResult result = package.run({"--play", "/games/one"}, options);
    EXPECT_EQ(result.exit_code, 1);
    const fs::path logs = package.data_home / "Emberlight/logs";
    // The cause comes first, then a blank line, then the usual text with the log folder.
    EXPECT_EQ(result.err, cause +
                              "\n\nEmberlight could not complete this session. Logs are "
                              "available in:\n" +
                              logs.string() + "\n");
    // The start-up log keeps the same cause on one line, together with the program's status.
    EXPECT_NE(read_file(logs / "launcher-startup.log")
                  .find("SkyreachNative ended with status 1: " + cause + "\n"),
              std::string::npos);

    // A later successful session adds nothing to find; an earlier cause is not shown again.
    options.environment["FAKE_EXIT"] = "3";
    // This run ends with status 3 and no longer prints the earlier cause, yet shares the log
    // folder that still holds it. Only the current run's output may supply the message.
    options.environment["FAKE_STDERR"] = std::nullopt;
    const ChildResult next = package.run({"--play"}, options);
    EXPECT_EQ(next.err.find(cause), std::string::npos) << next.err;
}

// Calls run_launcher directly, with seams that replace the folder it looks in and collect its
// boxes instead of showing them.
struct InProcess {
    Package package;
    std::vector<std::string> boxes;
    varnel::launcher::LauncherSeams seams;

    InProcess() {
        seams.launcher_folder = package.folder;
        // The callback keeps a pointer to this object, so an InProcess must not be copied or moved
        // once built.
        seams.show_box = [this](const std::string& message) { boxes.push_back(message); };
    }
    // The variable is set in the test process itself and outlives the call, so every run points it
    // at its own package first.
    int run(const std::vector<std::string>& arguments) {
        ::setenv("XDG_DATA_HOME", package.data_home.c_str(), 1);
        return varnel::launcher::run_launcher(arguments, seams);
    }
};

// Arguments are read from left to right, and once -SmokeTest has been seen no box may appear, as
// nobody is there to close it; the exit code is 1 either way. In the last run "-LogDirectory" is
// the value of -DataDirectory, so nothing is unknown and the result is 0.
TEST(Launcher, BoxForAnUnknownArgumentOnlyBeforeSmokeTest) {
    InProcess before;
    EXPECT_EQ(before.run({"-Other", "-SmokeTest"}), 1);
    EXPECT_EQ(before.boxes, std::vector<std::string>{refused("-Other")});
    InProcess after;
    EXPECT_EQ(after.run({"-SmokeTest", "-Other"}), 1);
    EXPECT_TRUE(after.boxes.empty());
    InProcess failed;
    EXPECT_EQ(failed.run({"-SmokeTest", "-DataDirectory", "-LogDirectory"}), 0);
    EXPECT_TRUE(failed.boxes.empty());
}

TEST(Launcher, MissingShell) {
    InProcess launcher;
    // A path inside the temporary folder that was never created makes the start fail with error 2,
    // the system's code for no such file.
    launcher.seams.shell = (launcher.package.root / "no-such-shell").string();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(launcher.run({}), 1);
    const std::string message = "Could not start " + launcher.seams.shell + " (error 2).";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), message + "\n");
    // The box and stderr carry the same sentence; only stderr adds a newline.
    EXPECT_EQ(launcher.boxes, std::vector<std::string>{message});
}

}  // namespace
