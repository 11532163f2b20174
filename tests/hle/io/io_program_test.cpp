// The guest file program booted as the program boots a game, on a real image and memory stick.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/app/system/guest_program_run.h"
#include "tests/support/output_text.h"

namespace fs = std::filesystem;

namespace varnel {
namespace {

using testing_support::read_text;

// Runs the command through the shell and returns its standard output. A line longer than 511
// characters arrives in several chunks, which the appending joins again. The exit status is
// dropped, so a caller has to judge success from the text.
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
    ASSERT_TRUE(testing::make_disc_image(root / "src", iso));
    // The matches in m are iterators into report, so report has to be a named string that lives
    // until m[1] is read below.
    std::smatch m;
    const std::string report = command_output("xorriso -indev '" + iso +
                                              "' -find /PSP_GAME/PARAM.SFO -exec report_lba "
                                              "2>/dev/null");
    // The second number is the sector: "lba: 0 , 123 , 1" gives "123".
    ASSERT_TRUE(std::regex_search(report, m, std::regex(R"(lba:\s*\d+\s*,\s*(\d+))"))) << report;

    const testing::GuestProgramRun run =
        testing::run_guest_program(IO_FILES_ELF, ProfilePaths{iso, root / "ms0"});
    std::string golden = read_text(IO_FILES_GOLDEN);
    // xorriso chooses the sector when it builds the image, so the golden file holds a placeholder
    // for it.
    golden = std::regex_replace(golden, std::regex("@LBA@"), m[1].str());
    EXPECT_EQ(run.guest, golden) << run.err;

    std::string save(4096, '\0');
    // The cast keeps the low byte: i = 37 gives 259, stored as 3.
    for (std::size_t i = 0; i < save.size(); ++i) save[i] = static_cast<char>(i * 7);
    EXPECT_EQ(read_text(root / "ms0/PSP/SAVEDATA/GAME00/DATA.BIN"), save);
    fs::remove_all(root);
}

}  // namespace
}  // namespace varnel
