/*
 * Checks how the drive state, callbacks and the extension interface follow the guest's file state.
 * Each test has its own GuestSystem, and SetUp puts a small disc image, built once for the suite,
 * into its IoState. Callbacks are entered straight into the kernel's table, and the tests then
 * read the count and argument that a notification leaves there. No guest code runs.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/system/guest_system.h"
#include "app/system/hle_extension.h"
#include "hle/io/io_state.h"
#include "hle/kernel/kernel.h"

namespace fs = std::filesystem;

namespace {

class IoCallbacksTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("io_callbacks_test_" + std::to_string(getpid()));
        fs::create_directories(root_ / "src/PSP_GAME");
        std::ofstream(root_ / "src/PSP_GAME/PARAM.SFO") << "sfo";
        const std::string command = "xorriso -as mkisofs -quiet -o '" +
                                    (root_ / "disc.iso").string() + "' '" +
                                    (root_ / "src").string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    // Each test's guest system starts with no file state of its own.
    void SetUp() override {
        io_state().image = std::make_unique<varnel::IsoImage>((root_ / "disc.iso").string());
    }

    // Returns a reference to the kernel's own entry, not a copy, so later notifications show in
    // what the test holds.
    const varnel::Callback& make_callback(std::int32_t uid) {
        system_.kernel().callbacks()[uid] = varnel::Callback{"cb", 0x08804000, 0, 1};
        return system_.kernel().callbacks().at(uid);
    }

    static inline fs::path root_;
    varnel::GuestSystem system_{32 * 1024 * 1024};

    varnel::Kernel& kernel() { return system_.kernel(); }
    varnel::IoState& io_state() { return varnel::io_state(kernel()); }
    quorvex::GuestMemory memory_{32 * 1024 * 1024};
};

TEST_F(IoCallbacksTest, DriveStateAndWaitsFollowTheImage) {
    EXPECT_EQ(varnel::umd_drive_state(io_state()), 0x32u);
    EXPECT_EQ(varnel::sceUmdCheckMedium(io_state()), 1u);
    // The wait succeeds if a requested bit is set in the state: 0x32 contains 0x20 but not 0x01.
    EXPECT_EQ(varnel::sceUmdWaitDriveStat(io_state(), 0x20), 0u);
    EXPECT_EQ(varnel::sceUmdWaitDriveStat(io_state(), 0x01), 0x800201A8u);

    // Without an image the state falls to 1, so the 0x20 that was met above now fails.
    io_state().image.reset();
    EXPECT_EQ(varnel::umd_drive_state(io_state()), 1u);
    EXPECT_EQ(varnel::sceUmdCheckMedium(io_state()), 0u);
    EXPECT_EQ(varnel::sceUmdWaitDriveStat(io_state(), 0x20), 0x800201A8u);
    EXPECT_EQ(varnel::open_guest_file(io_state(), "disc0:/PSP_GAME/PARAM.SFO", 1),
              static_cast<std::int32_t>(varnel::kIoErrorNoDevice));
}

TEST_F(IoCallbacksTest, DriveCallbackIsNotifiedOnRegistration) {
    const varnel::Callback& callback = make_callback(77);
    EXPECT_EQ(varnel::sceUmdRegisterUMDCallBack(kernel(), io_state(), 78), 0x80010016u);
    EXPECT_EQ(varnel::sceUmdRegisterUMDCallBack(kernel(), io_state(), 77), 0u);
    // Registering notifies at once with the current drive state, so a program need not wait for a
    // change. The refused id 78 added nothing to the count.
    EXPECT_EQ(callback.notify_count, 1u);
    EXPECT_EQ(callback.notify_argument, 0x32u);
    EXPECT_EQ(varnel::sceUmdUnRegisterUMDCallBack(kernel(), io_state(), 78), 0x80010016u);
    // Success answers the callback's id, not 0, and a second removal finds nothing registered.
    EXPECT_EQ(varnel::sceUmdUnRegisterUMDCallBack(kernel(), io_state(), 77), 77u);
    EXPECT_EQ(varnel::sceUmdUnRegisterUMDCallBack(kernel(), io_state(), 77), 0x80010016u);
}

TEST_F(IoCallbacksTest, AsyncCallbackNotifiedAtOnceWhenSetLateElseOnCompletion) {
    const varnel::Callback& callback = make_callback(90);
    const auto fd = static_cast<std::uint32_t>(
        varnel::open_guest_file(io_state(), "disc0:/PSP_GAME/PARAM.SFO", 1));
    // Nothing pending: only recorded, then notified by the next completion.
    EXPECT_EQ(varnel::sceIoSetAsyncCallback(kernel(), io_state(), fd, 90, 0xAB), 0u);
    EXPECT_EQ(callback.notify_count, 0u);
    // The result stays uncollected on purpose: the second part of the test needs an operation that
    // is still pending.
    EXPECT_EQ(varnel::sceIoLseekAsync(kernel(), io_state(), fd, 1, 0), 0u);
    EXPECT_EQ(callback.notify_count, 1u);
    EXPECT_EQ(callback.notify_argument, 0xABu);

    // Pending when set: notified at once with the new argument.
    EXPECT_EQ(varnel::sceIoSetAsyncCallback(kernel(), io_state(), fd, 90, 0xCD), 0u);
    EXPECT_EQ(callback.notify_count, 2u);
    EXPECT_EQ(callback.notify_argument, 0xCDu);
}

// Two bytes of 'Z' differ from the three-byte "sfo" in both length and contents.
class UpperFilter : public varnel::hle_extension::FileFilter {
public:
    std::uint64_t size() override { return 2; }
    std::uint64_t read(std::uint64_t, std::uint8_t* destination, std::uint64_t length) override {
        for (std::uint64_t i = 0; i < length; ++i) destination[i] = 'Z';
        return length;
    }
};

TEST_F(IoCallbacksTest, ExtensionApiFiltersAndReadsRawBytes) {
    namespace ext = varnel::hle_extension;
    const auto fd = static_cast<std::uint32_t>(
        varnel::open_guest_file(io_state(), "disc0:/PSP_GAME/PARAM.SFO", 1));
    // The extension calls name only the descriptor, yet act on the same file state that io_state()
    // shows.
    ASSERT_TRUE(ext::set_file_filter(fd, std::make_shared<UpperFilter>()));
    EXPECT_EQ(varnel::read_descriptor(kernel(), io_state(), memory_, fd, 0x08900000, 10), 2);
    EXPECT_EQ(memory_.load8(0x08900000), 'Z');
    std::array<std::uint8_t, 8> raw{};
    // Eight bytes are asked for and the real file gives 3, while the filter limited the guest's
    // read to 2.
    EXPECT_EQ(ext::read_open_file(fd, 0, raw), 3u);
    EXPECT_EQ(std::string(raw.begin(), raw.begin() + 3), "sfo");
    // Left by the filtered read; the raw read did not move it.
    EXPECT_EQ(io_state().files.at(fd).position, 2u);
    ASSERT_TRUE(ext::set_file_filter(fd, nullptr));
    // Removing the filter restores the stored size from 2 to the file's own 3.
    EXPECT_EQ(io_state().files.at(fd).size, 3u);
    const auto disc = static_cast<std::uint32_t>(varnel::open_guest_file(io_state(), "disc0:", 1));
    EXPECT_FALSE(ext::set_file_filter(disc, std::make_shared<UpperFilter>()));
}

}  // namespace
