// Damaged fonts: garbage, truncated and bit-flipped copies of real fonts, as the chosen font and
// in the player's font folder. Nothing may crash (the sanitizer build runs these too), and the
// files are never written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fonts/font_catalog.h"
#include "fonts/font_engine.h"
#include "fonts/font_engine_testing.h"
#include "fonts/font_settings.h"
#include "tests/fonts/font_test_support.h"
#include "tests/support/temp_folder.h"

namespace varnel::fonts {
namespace {

namespace fs = std::filesystem;

std::string read_file(const std::string& path, std::size_t limit = SIZE_MAX) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.size() > limit) bytes.resize(limit);
    return bytes;
}

// Damaged copies of the fonts, written into `folder`; the paths in a fixed order.
std::vector<std::string> damaged_fonts(const skrq_test::TempFolder& folder) {
    std::vector<std::string> paths;
    std::mt19937 random(20261219);
    std::string garbage(4096, '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    paths.push_back(folder.write("garbage.ttf", garbage).string());
    paths.push_back(
        folder.write("ttc-header.ttc", std::string("ttcf\0\1\0\0\xff\xff\xff\x7f", 12)).string());
    paths.push_back(folder.write("sfnt-header.otf", std::string("OTTO\0\xff\0\0", 8)).string());
    const std::vector<std::string> sources = {testing::kDejaVu, testing::test_font("metric.ttf"),
                                              testing::test_font("collection.ttc")};
    int n = 0;
    for (const std::string& source : sources) {
        const std::string bytes = read_file(source);
        for (const std::size_t cut :
             {std::size_t{12}, std::size_t{200}, bytes.size() / 3, bytes.size() - 1}) {
            paths.push_back(
                folder.write("cut" + std::to_string(n++) + ".ttf", bytes.substr(0, cut)).string());
        }
        for (int copy = 0; copy < 6; ++copy) {
            std::string flipped = bytes;
            // Headers and tables first: most flips land where the parser looks.
            const std::size_t span =
                copy < 3 ? std::min<std::size_t>(bytes.size(), 1024) : bytes.size();
            for (int k = 0; k < 24; ++k)
                flipped[random() % span] ^= static_cast<char>(1u << (random() % 8));
            paths.push_back(folder.write("flip" + std::to_string(n++) + ".ttc", flipped).string());
        }
    }
    // The head of the large CJK collection: a face table pointing past the end.
    paths.push_back(folder.write("noto-head.ttc", read_file(testing::kNoto, 1 << 16)).string());
    return paths;
}

void exercise() {
    for (std::uint32_t code = 0x20; code < 0x7F; ++code) {
        metrics(code);
        render(code, 0.5f, 0.25f);
    }
    for (const std::uint32_t code : {0x3042u, 0x9F8Du, 0xFFFFu, 0x10FFFFu, 0xFFFFFFFFu})
        render(code, 0.0f, 0.0f);
}

TEST(HostileFonts, ChosenDamagedFontsNeverCrashAndAreNotWritten) {
    ::unsetenv("SKRQ_FONT");
    skrq_test::TempFolder folder("skrq-hostile");
    const std::vector<std::string> paths = damaged_fonts(folder);
    ::testing::internal::CaptureStdout();
    for (const std::string& path : paths) {
        const std::string before = read_file(path);
        // With the damaged font alone and in front of a good fallback.
        for (const bool with_fallback : {false, true}) {
            reset_font_engine(FontSources{with_fallback ? std::vector<std::string>{testing::kDejaVu}
                                                        : std::vector<std::string>{},
                                          {}});
            set_font_setting(path);
            for (unsigned weight = 0; weight <= 2; weight += 2) {
                set_weight_setting(weight);
                reload();
                exercise();
            }
            if (with_fallback) {
                EXPECT_TRUE(ready()) << path;
            }
        }
        EXPECT_EQ(read_file(path), before) << path;
    }
    // A damaged file as the default font too.
    reset_font_engine(FontSources{paths, {}});
    set_font_setting("");
    exercise();
    ::testing::internal::GetCapturedStdout();
}

TEST(HostileFonts, DamagedFontsInTheUsersFolderAreSkippedQuietly) {
    skrq_test::TempFolder folder("skrq-hostile");
    const std::vector<std::string> paths = damaged_fonts(folder);
    std::vector<struct timespec> times;
    for (const std::string& path : paths) {
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        times.push_back(info.st_mtim);
    }
    const std::vector<FontChoice> list = scan_font_folders(folder.path().string(), {});
    for (const FontChoice& choice : list) {
        EXPECT_TRUE(choice.user);
        EXPECT_FALSE(choice.name.empty());
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        struct stat info {};
        ASSERT_EQ(::stat(paths[i].c_str(), &info), 0);
        EXPECT_EQ(info.st_mtim.tv_sec, times[i].tv_sec) << paths[i];
        EXPECT_EQ(info.st_mtim.tv_nsec, times[i].tv_nsec) << paths[i];
    }
}

}  // namespace
}  // namespace varnel::fonts
