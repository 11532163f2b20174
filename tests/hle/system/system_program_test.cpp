// The system-services guest program played by SkyreachNative from a game folder with a disc
// image: its "[guest]" lines match a golden file, module loads report once or on every call,
// and leaving the game ends the run with its reason and exit code 4.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildResult;
using testing_support::count_of;
using testing_support::guest_lines;
using testing_support::play_options;
using testing_support::read_text;
using testing_support::run_child;

TEST(SystemProgram, PlayedGuestLinesMatchTheGoldenFile) {
    std::string pattern = (fs::temp_directory_path() / "skrq-system-XXXXXX").string();
    const fs::path game = ::mkdtemp(pattern.data());
    fs::copy_file(SYSTEM_SERVICES_ELF, game / "EBOOT.ELF");
    fs::create_directories(game / "ms0");
    const fs::path usrdir = game / "src/PSP_GAME/USRDIR";
    fs::create_directories(usrdir);
    // A stock module's header: the magic, then its name 10 bytes on.
    std::string header(96, '\0');
    header.replace(0, 4, "~PSP");
    header.replace(10, 11, "sceStockLib");
    std::ofstream(usrdir / "stock.prx", std::ios::binary) << header;
    std::ofstream(usrdir / "short.bin", std::ios::binary) << header.substr(0, 42);
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -o '" + (game / "disc.iso").string() +
                           "' '" + (game / "src").string() + "' >/dev/null 2>&1")
                              .c_str()),
              0);

    const ChildResult r = run_child(SKRQ_PROGRAM, {"--play", game.string()}, play_options(game));
    fs::remove_all(game);

    EXPECT_EQ(guest_lines(r.err), read_text(SYSTEM_SERVICES_GOLDEN)) << r.err;

    EXPECT_EQ(count_of(r.err,
                       "[module] loaded stock module sceStockLib from "
                       "disc0:/PSP_GAME/USRDIR/stock.prx (HLE)\n"),
              1u)
        << r.err;
    EXPECT_EQ(count_of(r.err,
                       "[module] loaded stock module unknown from "
                       "disc0:/PSP_GAME/USRDIR/short.bin (HLE)\n"),
              1u)
        << r.err;
    EXPECT_EQ(count_of(r.err,
                       "[module] cannot load disc0:/PSP_GAME/USRDIR/missing.prx: "
                       "0x80010002\n"),
              2u)
        << r.err;
    EXPECT_EQ(count_of(r.err, "[module] sceKernelStartModule\n"), 1u) << r.err;
    EXPECT_NE(r.out.find("Runtime stopped: guest called sceKernelExitGame\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(r.exit_code, 4);
}

}  // namespace
}  // namespace varnel
