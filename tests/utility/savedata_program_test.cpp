// The guest save-data program booted as the program boots a game, in-process (where the game
// profile's save hook is watched) and through the built program's --play.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "profile/game_profile.h"
#include "tests/app/child_process.h"
#include "tests/app/system/guest_program_run.h"
#include "tests/support/temp_folder.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing_support::guest_lines;
using testing_support::read_text;

// Runs one guest save-data program twice, in-process and as a child process under --play, and
// holds both runs to the same golden output and the same files on the host memory stick. The
// in-process run also installs a save hook that appends what it is handed to a namespace-level
// list, which the test reads once the guest has ended. That list is expected to hold the entries
// of one run, so its count depends on nothing else in the process having filled it.
struct SeenSave {
    std::string folder;
    std::string file;
    std::vector<std::uint8_t> bytes;
};
std::vector<SeenSave> seen;

// The arguments are views, so folder, file and bytes are copied here to last until the checks
// after the run.
void record_save(const quorvex::GuestMemory&, const fs::path&, std::string_view folder,
                 std::string_view file, std::span<const std::uint8_t> bytes) {
    seen.push_back({std::string(folder), std::string(file), {bytes.begin(), bytes.end()}});
}

// Byte i is seed + 3 * i cut to 8 bits: with seed 1 the bytes start 1, 4, 7 and wrap to 0 at i =
// 85. Seed and size must agree with what the guest program saves.
std::vector<std::uint8_t> pattern(unsigned size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    for (unsigned i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 3);
    return bytes;
}

void expect_host_folder(const fs::path& ms0) {
    const fs::path saves = ms0 / "PSP" / "SAVEDATA";
    const std::vector<std::uint8_t> data = pattern(256, 1);
    EXPECT_EQ(read_text(saves / "QDKX5827301" / "DATA.BIN"), std::string(data.begin(), data.end()));
    std::string icon(64, '\0');
    // The 64 bytes run from 0x89 up to 0xC8, one apart.
    for (unsigned i = 0; i < 64; ++i) icon[i] = static_cast<char>(0x89 + i);
    EXPECT_EQ(read_text(saves / "QDKX5827301" / "ICON0.PNG"), icon);
    EXPECT_NE(read_text(saves / "QDKX5827301" / "PARAM.SFO").find("Guest title"),
              std::string::npos);
    // The in-process test sees a save into this folder, so its absence here means the folder is
    // gone again by the end of the run.
    EXPECT_FALSE(fs::exists(saves / "QDKX5827302"));
}

TEST(SavedataProgram, InProcessMatchesTheGoldenFileAndFeedsTheSaveHook) {
    // Installed before the run, so that the hook is in place when the guest makes its first save.
    set_game_layer({nullptr, [](GameProfile& profile) { profile.save_file_seen = record_save; }});
    skrq_test::TempFolder root("savedata-program");
    fs::create_directories(root / "ms0");
    const testing::GuestProgramRun run =
        testing::run_guest_program(SAVEDATA_PROGRAM_ELF, ProfilePaths{{}, root / "ms0"});
    EXPECT_EQ(run.guest, read_text(SAVEDATA_PROGRAM_GOLDEN)) << run.err;
    expect_host_folder(root / "ms0");

    // Two saves and the load, each with the whole plain data.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].folder, "QDKX5827301");
    EXPECT_EQ(seen[0].file, "DATA.BIN");
    EXPECT_EQ(seen[0].bytes, pattern(256, 1));
    EXPECT_EQ(seen[1].folder, "QDKX5827302");
    EXPECT_EQ(seen[1].bytes, pattern(100, 7));
    EXPECT_EQ(seen[2].folder, "QDKX5827301");
    EXPECT_EQ(seen[2].bytes, pattern(256, 1));
}

TEST(SavedataProgram, PlayMatchesTheGoldenFile) {
    skrq_test::TempFolder game_folder("savedata-play");
    fs::copy_file(SAVEDATA_PROGRAM_ELF, game_folder / "EBOOT.ELF");
    fs::create_directories(game_folder / "ms0");
    testing_support::ChildOptions options = testing_support::play_options(game_folder.path());
    options.environment.emplace("SKRQ_TRACE_SAVEDATA", std::nullopt);
    const testing_support::ChildResult r =
        testing_support::run_child(SKRQ_PROGRAM, {"--play", game_folder.path().string()}, options);
    EXPECT_EQ(guest_lines(r.err + r.out), read_text(SAVEDATA_PROGRAM_GOLDEN)) << r.err << r.out;
    expect_host_folder(game_folder / "ms0");
}

}  // namespace
}  // namespace varnel
