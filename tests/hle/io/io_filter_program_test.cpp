// A guest program reads a disc file through the filter of an extension linked into this test
// program, booted as the program boots a game; its "[guest]" lines match a golden file.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

TEST(IoFilterProgram, GuestReadsFilteredBytesAndTheExtensionTheRawOnes) {
    const fs::path root = fs::temp_directory_path() / ("io_filter_" + std::to_string(getpid()));
    fs::create_directories(root / "src/PSP_GAME/USRDIR");
    fs::create_directories(root / "ms0");
    {
        std::ofstream data(root / "src/PSP_GAME/USRDIR/DATA.BIN", std::ios::binary);
        for (int i = 0; i < 40; ++i) data.put(static_cast<char>(0x10 + i));
    }
    const std::string iso = (root / "disc.iso").string();
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -o '" + iso + "' '" +
                           (root / "src").string() + "' >/dev/null 2>&1")
                              .c_str()),
              0);

    std::string err;
    {
        GuestSystem system{32u << 20};
        quorvex::Runtime& runtime = system.runtime();
        const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(IO_FILTER_ELF);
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
    EXPECT_EQ(guest, read_text(IO_FILTER_GOLDEN)) << err;
    fs::remove_all(root);
}

}  // namespace
}  // namespace varnel
