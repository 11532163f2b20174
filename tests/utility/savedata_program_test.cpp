// The guest save-data program booted as the program boots a game, in-process (where the game
// profile's save hook is watched) and through the built program's --play.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/profile/game_profile.h"
#include "hle/guest_system.h"
#include "hle/install_system.h"
#include "runtime/loader/elf.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "tests/app/child_process.h"
#include "tests/support/temp_folder.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;

struct SeenSave {
    std::string folder;
    std::string file;
    std::vector<std::uint8_t> bytes;
};
std::vector<SeenSave> seen;

void record_save(const quorvex::GuestMemory&, const fs::path&, std::string_view folder,
                 std::string_view file, std::span<const std::uint8_t> bytes) {
    seen.push_back({std::string(folder), std::string(file), {bytes.begin(), bytes.end()}});
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string guest_lines(const std::string& output) {
    std::string guest;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("[guest] ", 0) == 0) guest += line.substr(8) + '\n';
    return guest;
}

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
    for (unsigned i = 0; i < 64; ++i) icon[i] = static_cast<char>(0x89 + i);
    EXPECT_EQ(read_text(saves / "QDKX5827301" / "ICON0.PNG"), icon);
    EXPECT_NE(read_text(saves / "QDKX5827301" / "PARAM.SFO").find("Guest title"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(saves / "QDKX5827302"));
}

TEST(SavedataProgram, InProcessMatchesTheGoldenFileAndFeedsTheSaveHook) {
    set_game_layer({nullptr, [](GameProfile& profile) { profile.save_file_seen = record_save; }});
    skrq_test::TempFolder root("savedata-program");
    fs::create_directories(root / "ms0");
    std::string err;
    {
        GuestSystem system{32u << 20};
        quorvex::Runtime& runtime = system.runtime();
        const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(SAVEDATA_PROGRAM_ELF);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        image.load_and_relocate(runtime.memory(), game().load_address);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        install_system(runtime, image, ProfilePaths{{}, root / "ms0"});
        runtime.run(image.runtime_entry(game().load_address), 10'000'000);
        ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(guest_lines(err), read_text(SAVEDATA_PROGRAM_GOLDEN)) << err;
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
    testing_support::ChildOptions options;
    for (const char* name : {"SKRQ_GAME_DIR", "SKRQ_DISC", "QUORVEX_MAX_DISPATCHES",
                             "QUORVEX_NO_INTERPRETER", "SKRQ_TRACE_SAVEDATA"})
        options.environment.emplace(name, std::nullopt);
    options.environment.emplace("SKRQ_DATA_DIR", (game_folder / "data").string());
    options.environment.emplace("SKRQ_GAME_LOG", "0");
    const testing_support::ChildResult r =
        testing_support::run_child(SKRQ_PROGRAM, {"--play", game_folder.path().string()}, options);
    EXPECT_EQ(guest_lines(r.err + r.out), read_text(SAVEDATA_PROGRAM_GOLDEN)) << r.err << r.out;
    expect_host_folder(game_folder / "ms0");
}

}  // namespace
}  // namespace varnel
