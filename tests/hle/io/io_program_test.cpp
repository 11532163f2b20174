// The guest file program booted as the program boots a game, on a real image and memory stick.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "app/profile/game_profile.h"
#include "hle/guest_system.h"
#include "hle/install_system.h"
#include "runtime/loader/elf.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"

namespace fs = std::filesystem;

namespace varnel {
namespace {

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string command_output(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char chunk[512];
    while (fgets(chunk, sizeof chunk, pipe)) out += chunk;
    pclose(pipe);
    return out;
}

TEST(IoProgram, GuestLinesMatchTheGoldenFile) {
    const fs::path root = fs::temp_directory_path() / ("io_program_" + std::to_string(getpid()));
    fs::create_directories(root / "src/PSP_GAME/SYSDIR");
    fs::create_directories(root / "src/PSP_GAME/USRDIR");
    fs::create_directories(root / "ms0");
    std::ofstream(root / "src/PSP_GAME/PARAM.SFO") << "SFOTEXT";
    const std::string iso = (root / "disc.iso").string();
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -o '" + iso + "' '" +
                           (root / "src").string() + "' >/dev/null 2>&1")
                              .c_str()),
              0);
    std::smatch m;
    const std::string report = command_output("xorriso -indev '" + iso +
                                              "' -find /PSP_GAME/PARAM.SFO -exec report_lba "
                                              "2>/dev/null");
    ASSERT_TRUE(std::regex_search(report, m, std::regex(R"(lba:\s*\d+\s*,\s*(\d+))"))) << report;

    std::string err;
    {
        GuestSystem system{32u << 20};
        quorvex::Runtime& runtime = system.runtime();
        const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(IO_FILES_ELF);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        image.load_and_relocate(runtime.memory(), game().load_address);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        install_system(runtime, image, ProfilePaths{iso, root / "ms0"});
        runtime.run(image.runtime_entry(game().load_address), 10'000'000);
        ::testing::internal::GetCapturedStdout();
        err = ::testing::internal::GetCapturedStderr();
    }
    std::string guest;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[guest] ", 0) == 0) guest += line.substr(8) + '\n';
    }
    std::string golden = read_text(IO_FILES_GOLDEN);
    golden = std::regex_replace(golden, std::regex("@LBA@"), m[1].str());
    EXPECT_EQ(guest, golden) << err;

    std::string save(4096, '\0');
    for (std::size_t i = 0; i < save.size(); ++i) save[i] = static_cast<char>(i * 7);
    EXPECT_EQ(read_text(root / "ms0/PSP/SAVEDATA/GAME00/DATA.BIN"), save);
    fs::remove_all(root);
}

}  // namespace
}  // namespace varnel
