// The disc-image check and the installation, in process, over images made with xorriso.

#include "app/installer.h"

#include <gtest/gtest.h>

#include <fstream>

#include "disc_images.h"
#include "settings/data_folder.h"

namespace varnel::install {
namespace {

namespace fs = std::filesystem;
using testing_support::lay_out_disc;
using testing_support::make_iso;
using testing_support::make_param_sfo;
using testing_support::read_file;
using testing_support::ScratchFolder;
using testing_support::SfoEntry;
using testing_support::write_file;

// Calls the image check, the PARAM.SFO parser, the size and progress helpers and install()
// directly, without starting the program. The sample executable and the good image are built on
// first use and shared by the tests, so no test may change them. The Install fixture gives each
// test its own data folder and a callback that records the reported steps, which show what
// install() did and in what order.
const std::vector<std::uint8_t>& boot_bin() {
    static const std::vector<std::uint8_t> bytes = read_file(SKRQ_SAMPLE_ELF);
    return bytes;
}

// Turns the outcome into text, so an image wrongly accepted shows up as a readable mismatch. Other
// exception types pass through and fail the test.
std::string check_error(const fs::path& image) {
    try {
        check_image(image);
    } catch (const InstallError& error) {
        return error.what();
    }
    return "(accepted)";
}

// A good image of the game, made once for the whole test program.
const fs::path& good_image() {
    // Static, so the image outlives the test that first asks for it. The lambda below runs once
    // and uses the folder, which must therefore be declared first.
    static ScratchFolder folder;
    static const fs::path image = [] {
        lay_out_disc(folder.path() / "tree", "QDKX58273", "Wardens of Kaldor", boot_bin());
        make_iso(folder.path() / "tree", folder.path() / "good.iso");
        return folder.path() / "good.iso";
    }();
    return image;
}

TEST(CheckImage, AcceptsTheGamesDisc) {
    EXPECT_EQ(check_image(good_image()).size, fs::file_size(good_image()));
    EXPECT_EQ(check_image_fully(good_image()).executable, boot_bin());
}

TEST(CheckImage, RefusesEveryBadImageWithItsReason) {
    ScratchFolder scratch;
    for (const auto& c : testing_support::make_bad_images(scratch.path(), boot_bin(), good_image()))
        EXPECT_EQ(check_error(c.image), c.message) << c.image;
}

TEST(ParamSfo, ReadsTextEntriesAndSkipsDamagedOnes) {
    const std::vector<std::uint8_t> good =
        make_param_sfo({{"DISC_ID", "QDKX58273"}, {"TITLE", "Wardens"}, {"RAW", "x", 0x0004}});
    const auto values = parse_param_sfo(good);
    EXPECT_EQ(values.size(), 2u);
    EXPECT_EQ(values.at("DISC_ID"), "QDKX58273");
    EXPECT_EQ(values.at("TITLE"), "Wardens");

    // Overwrites four bytes, lowest first, in a fresh copy, so damage never adds up between
    // checks. 0x46535001 at 0 is stored as 01 50 53 46.
    auto damaged = [&](std::size_t at, std::uint32_t value) {
        std::vector<std::uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        return parse_param_sfo(bytes);
    };
    // Offsets near 4 GiB must not wrap around into the buffer.
    EXPECT_EQ(damaged(12, 0xFFFFFFF0).size(), 0u);                // data table start
    // The header takes 20 bytes and the first entry follows it, so its data offset is at 20 + 12 =
    // 32 and its length at 20 + 4 = 24.
    EXPECT_FALSE(damaged(20 + 12, 0xFFFFFFFF).count("DISC_ID"));  // one entry's data offset
    EXPECT_FALSE(damaged(20 + 4, 0xFFFFFFF8).count("DISC_ID"));   // its length
    EXPECT_EQ(damaged(16, 0xFFFFFFFF).size(), 2u);  // a huge entry count stops at the end
    EXPECT_EQ(damaged(0, 0x46535001).size(), 0u);   // magic
    // One byte short of a whole header.
    EXPECT_TRUE(parse_param_sfo(std::vector<std::uint8_t>(19)).empty());
}

TEST(Sizes, MegabytesRoundToNearest) {
    // 0x7FFFF is 524,287 bytes, one below half of 1,048,576, so it rounds down; 0x80000 is exactly
    // half and rounds up.
    EXPECT_EQ(megabytes(0x7FFFF), "0 MB");
    EXPECT_EQ(megabytes(0x80000), "1 MB");
    // The margin is 64 MiB on top of the image: 100 + 67,108,864 bytes.
    EXPECT_EQ(space_needed_to_copy(ImageInfo{100}), 100u + 0x4000000);
}

TEST(Sizes, FreeSpaceOfAFolderYetToBeMadeIsItsParents) {
    ScratchFolder scratch;
    const auto parent = available_space(scratch.path());
    // None of the three levels exists, so the search has to climb more than one parent.
    const auto nested = available_space(scratch.path() / "a" / "b" / "c");
    ASSERT_TRUE(parent && nested);
    // Other processes may write between the two readings, hence the tolerance of 64 MiB.
    EXPECT_NEAR(static_cast<double>(*parent), static_cast<double>(*nested), 64.0 * 1024 * 1024);
}

TEST(Progress, PrintsOneLinePerStepAndBucket) {
    testing::internal::CaptureStdout();
    // A total of zero prints as 100% instead of being divided by.
    print_progress("Preparing the executable", 0, 0);
    print_progress("Small", 512, 1024);
    for (std::uint64_t done = 0; done <= 1'000'000'000; done += 10'000'000)
        print_progress("Big", done, 1'000'000'000);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.substr(0, out.find("Big")), "Preparing the executable: 100%\nSmall: 50%\n");
    std::size_t lines = 0;
    for (std::size_t at = out.find("Big"); at != std::string::npos; at = out.find("Big", at + 1))
        ++lines;
    // The loop makes 101 calls, one for each percent, but a line appears only every 5%: 0, 5 and
    // so on to 100 make 21.
    EXPECT_EQ(lines, 21u);
    // 500,000,000 / 1,048,576 is 476.8 and 1,000,000,000 / 1,048,576 is 953.7, both rounded up.
    EXPECT_NE(out.find("Big: 50% (477 MB of 954 MB)\n"), std::string::npos) << out;
}

class Install : public testing::Test {
protected:
    ScratchFolder scratch;
    fs::path data = scratch.path() / "data";
    std::vector<std::string> steps;
    // Adds one entry for each report, not for each step, so a long copy can repeat its name.
    Progress record = [this](const std::string& step, std::uint64_t, std::uint64_t) {
        steps.push_back(step);
    };
};

TEST_F(Install, CopyLeavesTheExecutableTheImageAndTheSetting) {
    install(good_image(), ImageStorage::copy, data, record);
    EXPECT_EQ(read_file(data / "EBOOT.ELF"), boot_bin());
    EXPECT_EQ(read_file(data / "disc.iso"), read_file(good_image()));
    EXPECT_EQ(read_settings_file(data).at("disc_image"), "disc.iso");
    EXPECT_FALSE(fs::exists(data / "disc.iso.part"));
    EXPECT_FALSE(fs::exists(data / "EBOOT.ELF.part"));
    EXPECT_EQ(steps.front(), "Copying the disc image");
    EXPECT_EQ(steps.back(), "Preparing the executable");

    // Choosing the installed copy itself copies nothing.
    steps.clear();
    // Source and destination are the same file here.
    install(data / "disc.iso", ImageStorage::copy, data, record);
    EXPECT_EQ(steps, std::vector<std::string>{"Preparing the executable"});
    EXPECT_EQ(read_settings_file(data).at("disc_image"), "disc.iso");
}

TEST_F(Install, InPlaceRecordsTheAbsolutePathAndRemovesAnOldCopy) {
    install(good_image(), ImageStorage::copy, data, record);
    install(good_image(), ImageStorage::in_place, data, record);
    EXPECT_EQ(read_settings_file(data).at("disc_image"), fs::absolute(good_image()).string());
    EXPECT_FALSE(fs::exists(data / "disc.iso"));
    EXPECT_TRUE(fs::exists(good_image()));
}

TEST_F(Install, CancelledCopyLeavesNothingBehind) {
    Progress cancel = [](const std::string& step, std::uint64_t done, std::uint64_t) {
        // Letting the report with nothing done pass makes the cancellation arrive once copying is
        // under way.
        if (step == "Copying the disc image" && done > 0) throw InstallCancelled();
    };
    EXPECT_THROW(install(good_image(), ImageStorage::copy, data, cancel), InstallCancelled);
    // is_empty throws for a missing path, so the folder itself has to remain. A failed check, by
    // contrast, never creates it.
    EXPECT_TRUE(fs::is_empty(data));
    Progress cancel_late = [](const std::string& step, std::uint64_t, std::uint64_t) {
        if (step == "Preparing the executable") throw InstallCancelled();
    };
    EXPECT_THROW(install(good_image(), ImageStorage::in_place, data, cancel_late),
                 InstallCancelled);
    EXPECT_TRUE(fs::is_empty(data));
}

TEST_F(Install, AFailedCheckCreatesNothing) {
    EXPECT_THROW(install(scratch.path() / "missing.iso", ImageStorage::copy, data, record),
                 InstallError);
    EXPECT_FALSE(fs::exists(data));
}

// A damaged image offered over an installation leaves the installed image, executable and
// setting as they were, whichever way it would be used.
TEST_F(Install, ADamagedImageLeavesTheInstallationAsItWas) {
    install(good_image(), ImageStorage::copy, data, record);
    const std::vector<std::uint8_t> installed = read_file(data / "disc.iso");
    const fs::path damaged = scratch.path() / "damaged.iso";
    std::vector<std::uint8_t> bytes = installed;
    // Sector 16 holds the ISO 9660 primary volume descriptor, whose volume size is stored twice
    // from byte 80, little-endian and then big-endian. The loop fills 80 to 83 upwards and 87 to
    // 84 downwards, so both copies agree on a size far beyond the file.
    for (int i = 0; i < 4; ++i) bytes[16 * 2048 + 80 + i] = bytes[16 * 2048 + 87 - i] = 0xFF;
    write_file(damaged, bytes);
    // Both ways run against the same installation, so the second pass also relies on the first
    // having changed nothing.
    for (const ImageStorage storage : {ImageStorage::copy, ImageStorage::in_place}) {
        steps.clear();
        EXPECT_THROW(install(damaged, storage, data, record), InstallError);
        // No step at all was reported: the refusal comes before any work starts.
        EXPECT_EQ(steps, std::vector<std::string>{});
        EXPECT_EQ(read_file(data / "disc.iso"), installed);
        EXPECT_EQ(read_file(data / "EBOOT.ELF"), boot_bin());
        EXPECT_EQ(read_settings_file(data).at("disc_image"), "disc.iso");
        EXPECT_FALSE(fs::exists(data / "disc.iso.part"));
    }
}

}  // namespace
}  // namespace varnel::install
