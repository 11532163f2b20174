// The guest synchronisation program booted by the built program with --play, as a game is: its
// "[guest]" lines match the golden file, and it ends with no thread left to run.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/app/child_process.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildOptions;
using testing_support::ChildResult;
using testing_support::run_child;

// Binary mode keeps the bytes as they are for an exact comparison. A file that can't be opened
// reads as empty text.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Keeps only the lines that begin with the marker, cuts off its 8 characters and ends each with a
// newline, so other diagnostics on standard error don't affect the comparison.
std::string guest_lines(const std::string& err) {
    std::string guest;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[guest] ", 0) == 0) guest += line.substr(8) + '\n';
    return guest;
}

TEST(SyncProgram, GuestLinesMatchTheGoldenFile) {
    // mkdtemp() replaces the X's in place, which is why the template is a writable string.
    std::string pattern = (fs::temp_directory_path() / "skrq-sync-XXXXXX").string();
    const fs::path game = ::mkdtemp(pattern.data());
    fs::copy_file(KERNEL_SYNC_ELF, game / "EBOOT.ELF");
    fs::create_directory(game / "ms0");

    ChildOptions options;
    for (const char* name : {"SKRQ_GAME_DIR", "SKRQ_DISC", "QUORVEX_MAX_DISPATCHES",
                             "QUORVEX_NO_INTERPRETER", "SKRQ_TRACE_SYNC", "SKRQ_TRACE_KERNEL"})
        options.environment.emplace(name, std::nullopt);
    // The data directory lies inside the temporary one, so it is removed along with it.
    options.environment.emplace("SKRQ_DATA_DIR", (game / "data").string());
    options.environment.emplace("SKRQ_GAME_LOG", "0");
    options.environment.emplace("SKRQ_NO_RENDER", "1");
    const ChildResult r = run_child(SKRQ_PROGRAM, {"--play", game.string()}, options);
    // The child's output is already held in r, so the directory can go before the checks, whether
    // they pass or not.
    fs::remove_all(game);

    EXPECT_EQ(guest_lines(r.err), read_text(KERNEL_SYNC_GOLDEN)) << r.err;
    EXPECT_EQ(r.err.find("[hle-stub]"), std::string::npos) << r.err;
    // A deadlock is the expected end here: once the guest's threads are done, none is left to run.
    EXPECT_NE(r.out.find("Runtime stopped: PSP scheduler deadlock: no runnable thread\n"),
              std::string::npos)
        << r.out;
}

}  // namespace
}  // namespace varnel
