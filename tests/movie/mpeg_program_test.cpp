// Guest programs booted as the program boots a game, over the fixture movie on the memory stick
// and on a disc image: the ring filled by a guest callback, a movie played through "sceMpeg"
// into video memory, and through "scePsmfPlayer" from both devices.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "movie/vram_picture.h"
#include "runtime/runtime.h"
#include "tests/app/system/guest_program_run.h"
#include "tests/movie/movie_fixture.h"
#include "tests/support/output_text.h"

namespace fs = std::filesystem;

namespace varnel::testing {
namespace {

using testing_support::read_text;

using movie::testing::Bytes;
using movie::testing::kHeight;
using movie::testing::kWidth;
using movie::testing::read_fixture;
using movie::testing::split_at_delimiters;

// A game folder with the movie in ms0/ and on the disc image, and the test pictures in ms0/.
class MovieProgramTest : public ::testing::Test {
protected:
    MovieProgramTest() {
        fs::create_directories(root / "ms0");
        fs::create_directories(root / "disc");
        fs::copy_file(movie::testing::fixture_path("movie.psmf"), root / "ms0/movie.psmf");
        fs::copy_file(movie::testing::fixture_path("movie.psmf"), root / "disc/MOVIE.PMF");
        for (const char* picture : {"picture.jpg", "picture422.jpg", "gray.jpg"})
            fs::copy_file(movie::testing::fixture_path(picture), root / "ms0" / picture);
        EXPECT_TRUE(make_disc_image(root / "disc", root / "disc.iso"));
        movie::set_vram_picture_hook([this](quorvex::Runtime&, std::uint32_t address,
                                            std::uint32_t width, std::uint32_t height,
                                            std::uint32_t row_length, std::uint32_t mode) {
            ++hand_offs;
            last_hand_off = {address, width, height, row_length, mode};
        });
    }
    ~MovieProgramTest() override {
        movie::set_vram_picture_hook({});
        fs::remove_all(root);
    }

    GuestProgramRun run(const char* elf,
                        const std::function<void(quorvex::Runtime&)>& inspect = {}) {
        return run_guest_program(elf, ProfilePaths{root / "disc.iso", root / "ms0"}, inspect);
    }

    fs::path root = fs::temp_directory_path() / ("mpeg_program_" + std::to_string(getpid()));
    int hand_offs = 0;
    std::vector<std::uint32_t> last_hand_off;
};

TEST_F(MovieProgramTest, RingPutRunsTheGuestCallback) {
    const GuestProgramRun result = run(MPEG_RING_ELF);
    EXPECT_EQ(result.guest, read_text(MPEG_RING_GOLDEN)) << result.err;
}

TEST_F(MovieProgramTest, MpegProgramPlaysTheDiscMovieIntoVram) {
    Bytes vram(512 * kHeight * 4);
    const GuestProgramRun result = run(MPEG_MOVIE_ELF, [&](quorvex::Runtime& runtime) {
        runtime.memory().copy_out(0x04000000, vram);
    });
    std::string fixed;
    std::vector<std::string> units;
    std::istringstream lines(result.guest);
    for (std::string line; std::getline(lines, line);)
        (line.rfind("unit ", 0) == 0 ? units.emplace_back(line) : fixed += line + '\n');
    EXPECT_EQ(fixed, read_text(MPEG_MOVIE_GOLDEN)) << result.err;

    const std::vector<Bytes> expected = split_at_delimiters(read_fixture("movie.h264"));
    const std::int64_t first_pts = movie::testing::read_manifest().first_pts;
    ASSERT_EQ(units.size(), expected.size()) << result.err;
    for (std::size_t i = 0; i < units.size(); ++i)
        EXPECT_EQ(units[i], "unit pts=" + std::to_string(first_pts + 3003 * static_cast<int>(i)) +
                                " size=" + std::to_string(expected[i].size()) +
                                " attribute=1 decode=0x00000000 decoded=1");
    EXPECT_EQ(hand_offs, static_cast<int>(expected.size()));
    EXPECT_EQ(last_hand_off, (std::vector<std::uint32_t>{0x04000000, 480, 272, 512, 3}));

    // The last picture stays in video memory: ffmpeg's reference of the last frame.
    const Bytes rgba = read_fixture("movie.rgba");
    const std::size_t frame = rgba.size() - static_cast<std::size_t>(kWidth) * kHeight * 4;
    for (const auto& [x, y] :
         {std::pair{0, 0}, {479, 0}, {13, 77}, {240, 136}, {400, 250}, {479, 271}}) {
        for (int c = 0; c < 4; ++c) {
            const int got = vram[(static_cast<std::size_t>(y) * 512 + x) * 4 + c];
            const int want = rgba[frame + (static_cast<std::size_t>(y) * kWidth + x) * 4 + c];
            EXPECT_LE(std::abs(got - want), 3) << x << "," << y << " channel " << c;
        }
    }
}

TEST_F(MovieProgramTest, PlayerProgramPlaysFromTheStickAndTheDisc) {
    const GuestProgramRun result = run(PSMF_PLAY_ELF);
    EXPECT_EQ(result.guest, read_text(PSMF_PLAY_GOLDEN)) << result.err;
}

// The golden's "{size of unit N}": the size of the fixture stream's unit N, which the encoder
// decides.
std::string with_unit_sizes(std::string text) {
    const std::vector<Bytes> units = split_at_delimiters(read_fixture("movie.h264"));
    const std::string open = "{size of unit ";
    for (std::size_t at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        const std::size_t close = text.find('}', at);
        const std::size_t unit =
            std::stoul(text.substr(at + open.size(), close - at - open.size()));
        const std::string size =
            unit < units.size() ? std::to_string(units[unit].size()) : "no such unit";
        text.replace(at, close + 1 - at, size);
    }
    return text;
}

// The display, player, MPEG and JPEG answers, written from the console's behaviour.
TEST_F(MovieProgramTest, VideoServicesAnswerAsTheConsole) {
    const GuestProgramRun result = run(CONSOLE_VIDEO_ELF);
    EXPECT_EQ(result.guest, with_unit_sizes(read_text(CONSOLE_VIDEO_GOLDEN))) << result.err;
    EXPECT_EQ(result.stop, "guest called sceKernelExitGame") << result.err;
}

// The MPEG library's record in the work area and the handle that points at it.
TEST_F(MovieProgramTest, MpegHandlePointsAtTheLibraryRecord) {
    const GuestProgramRun result = run(CONSOLE_MPEG_HANDLE_ELF);
    EXPECT_EQ(result.guest, read_text(CONSOLE_MPEG_HANDLE_EXPECTED)) << result.err;
    EXPECT_EQ(result.stop, "guest called sceKernelExitGame") << result.err;
}

// The JPEG library's states, its colour conversion and the calls that give up the CPU.
TEST_F(MovieProgramTest, JpegLibraryAnswersAsTheConsole) {
    const GuestProgramRun result = run(CONSOLE_JPEG_ELF);
    EXPECT_EQ(result.guest, read_text(CONSOLE_JPEG_EXPECTED)) << result.err;
    EXPECT_EQ(result.stop, "guest called sceKernelExitGame") << result.err;
}

}  // namespace
}  // namespace varnel::testing
