/*
 * Runs the guest file services against a small disc image, built once for the suite with xorriso,
 * and against a host folder that serves as each test's memory stick. Each test starts with a new
 * GuestSystem, whose kernel holds the IoState with the open files, the image and the current
 * folder. Guest memory is separate: the fixture owns it and hands it to the calls, which exchange
 * paths, data and records with the test at fixed addresses. Some tests call the inner functions
 * such as open_guest_file and read_descriptor, others the sceIo services, and both work on the
 * same descriptors.
 */
#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "app/system/guest_system.h"
#include "hle/io/file_filter.h"
#include "hle/io/file_io.h"
#include "hle/io/io_state.h"
#include "hle/kernel/hle_helpers.h"

namespace fs = std::filesystem;

namespace {

// Shared by read, write and the record calls, so each transfer overwrites the last one. The paths
// start 1 MiB higher, at 0x08A00000, clear of the transfers made here.
constexpr std::uint32_t kBuffer = 0x08900000;

// Parent folders come first because an ofstream does not create them. The stream is a temporary
// that closes at the end of its statement, so the bytes are on the host when this returns.
void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), bytes.size());
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty contents
// fails instead of throwing.
std::string read_host(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The image is shared by the suite and only read, while the guest system and the memory stick
// folder are new for each test.
class FileIoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("file_io_test_" + std::to_string(getpid()));
        fs::create_directories(root_);
        // 300 bytes of i * 7 modulo 256. As 7 is odd, values repeat only after 256 bytes, so a
        // read from a slightly wrong offset shows up. Byte 298 is 2086 modulo 256, which is 38.
        std::string sfo(300, '\0');
        for (std::size_t i = 0; i < sfo.size(); ++i) sfo[i] = static_cast<char>(i * 7);
        write_file(root_ / "src/PSP_GAME/PARAM.SFO", sfo);
        write_file(root_ / "src/PSP_GAME/SYSDIR/EBOOT.BIN", std::string(5000, 'E'));
        write_file(root_ / "src/PSP_GAME/USRDIR/DATA.BIN", std::string(100, 'D'));
        // The single quotes keep a temporary path with spaces in one argument. Without xorriso the
        // status is not 0 and the suite setup fails.
        const std::string command = "xorriso -as mkisofs -quiet -o '" +
                                    (root_ / "disc.iso").string() + "' '" +
                                    (root_ / "src").string() + "' >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    // A guest system per test: its kernel keeps the file state, so each test starts with none.
    void SetUp() override {
        system_.emplace(32 * 1024 * 1024);
        // The suite's folder outlives the single test, so the counter gives every test an empty
        // memory stick of its own.
        ms_ = root_ / ("ms0_" + std::to_string(++counter_));
        fs::create_directories(ms_);
        // Opened again for each test, so a test may drop the image without affecting the next one.
        io_state().image = std::make_unique<varnel::IsoImage>((root_ / "disc.iso").string());
        io_state().memory_stick_root = ms_;
    }
    void TearDown() override { system_.reset(); }

    varnel::Kernel& kernel() { return system_->kernel(); }
    varnel::IoState& io_state() { return varnel::io_state(kernel()); }

    // Answers the descriptor or a negative error code, so a check for at least 3 also catches a
    // failed open.
    std::int64_t open(const std::string& path, std::uint32_t flags = 1) {
        return varnel::open_guest_file(io_state(), path, flags);
    }
    // The bytes land at the start of kBuffer whatever the file position is. What an earlier,
    // longer read left behind them stays there.
    std::int64_t read(std::int64_t fd, std::uint32_t length) {
        return varnel::read_descriptor(kernel(), io_state(), memory_,
                                       static_cast<std::uint32_t>(fd), kBuffer, length);
    }
    // Copies count bytes whatever the last read delivered, so the caller must check the read's
    // answer first.
    std::string guest_bytes(std::uint32_t count) {
        std::string out(count, '\0');
        memory_.copy_out(kBuffer, std::span(reinterpret_cast<std::uint8_t*>(out.data()), count));
        return out;
    }
    // Places the bytes in kBuffer before the call, which destroys what a previous read left there.
    std::int64_t write(std::int64_t fd, const std::string& bytes) {
        memory_.copy_in(
            kBuffer, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        return varnel::write_descriptor(io_state(), memory_, static_cast<std::uint32_t>(fd),
                                        kBuffer, static_cast<std::uint32_t>(bytes.size()));
    }

    // The services' view of a guest address in the test's memory.
    template <typename T>
    varnel::GuestPtr<T> at(std::uint32_t address) {
        // Bound to memory_, the same memory that read and write pass, so records stored through
        // the pointer can be checked with load32. Address 0 serves as the null argument.
        return varnel::GuestPtr<T>(memory_, address);
    }
    varnel::GuestPtr<char> text(std::uint32_t address) { return at<char>(address); }

    static inline fs::path root_;
    static inline int counter_ = 0;
    fs::path ms_;
    // Filled by SetUp and emptied by TearDown; kernel() and io_state() dereference it without a
    // check and are valid only in between.
    std::optional<varnel::GuestSystem> system_;
    quorvex::GuestMemory memory_{32 * 1024 * 1024};
};

// The step through int32_t extends the sign: 0x80010016 becomes -2147418090, as the 64-bit answers
// carry it. Widened directly it would be 2147549206 and match no negative answer.
constexpr std::int64_t err(std::uint32_t code) { return static_cast<std::int32_t>(code); }

// The failed open between the two good ones takes no number, so the second success gets 6 and not
// 7.
TEST_F(FileIoTest, DescriptorsCountFromFiveAndFailedOpensUseNone) {
    EXPECT_EQ(open("disc0:/PSP_GAME/PARAM.SFO"), 5);
    EXPECT_EQ(open("disc0:/NOPE"), err(varnel::kIoErrorNotFound));
    EXPECT_EQ(open("psp_game/param.sfo"), 6);  // no device: the disc
    // Reads by path without an open descriptor. Its failure leaves no entry either, so the table
    // below still holds just 5 and 6.
    EXPECT_EQ(varnel::read_guest_file(io_state(), "disc0:/MISSING", 0, nullptr, 0),
              err(varnel::kIoErrorNotFound));
    EXPECT_EQ(io_state().files.size(), 2u);
}

TEST_F(FileIoTest, PathTranslation) {
    struct Row {
        const char* text;
        varnel::IoDevice device;
        const char* path;
    };
    // Device names match in any case, a backslash separates like a slash, and "." and empty parts
    // vanish. A ".." at the root stays there, so "ms0:/../../a" gives "a". The result has no
    // leading or trailing slash, and an unknown device still gets its path cleaned.
    const Row rows[] = {
        {"ms0:/../../a", varnel::IoDevice::memory_stick, "a"},
        {"fatms0:\\PSP\\.\\SAVEDATA\\", varnel::IoDevice::memory_stick, "PSP/SAVEDATA"},
        {"UMD0:", varnel::IoDevice::disc, ""},
        {"isofs0:/x//y/../z", varnel::IoDevice::disc, "x/z"},
        {"host0:/a", varnel::IoDevice::none, "a"},
        {"PSP_GAME", varnel::IoDevice::disc, "PSP_GAME"},
    };
    for (const Row& row : rows) {
        const varnel::TranslatedPath t = varnel::translate_guest_path(io_state(), row.text);
        EXPECT_EQ(t.device, row.device) << row.text;
        EXPECT_EQ(t.path, row.path) << row.text;
    }
    EXPECT_EQ(open("host0:/a"), err(varnel::kIoErrorNoDevice));
    // The same climbing path with a real file: it must open the one in the memory stick's root,
    // not one two folders above it on the host.
    write_file(ms_ / "a", "root file");
    const std::int64_t fd = open("ms0:/../../a");
    ASSERT_GE(fd, 3);
    EXPECT_EQ(read(fd, 100), 9);
    EXPECT_EQ(guest_bytes(9), "root file");

    // The current folder includes its device, so a name without a device takes both from here:
    // "SAVEDATA" becomes PSP/SAVEDATA on the memory stick.
    io_state().current_directory = "ms0:/PSP";
    EXPECT_EQ(varnel::translate_guest_path(io_state(), "SAVEDATA").path, "PSP/SAVEDATA");
    EXPECT_EQ(varnel::translate_guest_path(io_state(), "/x").device,
              varnel::IoDevice::memory_stick);
    // A leading '/' without a device stays in the current folder.
    EXPECT_EQ(varnel::translate_guest_path(io_state(), "/x").path, "PSP/x");
}

TEST_F(FileIoTest, WithoutAnImageEveryDiscOpenHasNoDevice) {
    io_state().image.reset();
    // The whole disc, a file with a device, a file without one and a raw sector name: each must
    // report the missing device, not a missing file.
    for (const char* path : {"disc0:", "umd0:/PSP_GAME/PARAM.SFO", "PSP_GAME/PARAM.SFO",
                             "disc0:/sce_lbn0x10_size0x800"}) {
        EXPECT_EQ(open(path), err(varnel::kIoErrorNoDevice)) << path;
    }
}

TEST_F(FileIoTest, WholeDiscAndRawSectorNamesReadTheDescriptor) {
    const std::int64_t disc = open("disc0:");
    ASSERT_GE(disc, 3);
    // The whole disc is addressed in sectors of 2048 bytes. Sector 16 holds the first ISO 9660
    // volume descriptor, which has "CD001" in its bytes 1 to 5.
    EXPECT_EQ(varnel::seek_descriptor(io_state(), static_cast<std::uint32_t>(disc), 16, 0), 16);
    // One sector, not one byte: the answer is 1, yet 2048 bytes arrive, which is why six can be
    // looked at next.
    EXPECT_EQ(read(disc, 1), 1);
    EXPECT_EQ(guest_bytes(6).substr(1), "CD001");
    // The position counts sectors too: 16 plus the one just read.
    EXPECT_EQ(io_state().files.at(static_cast<std::uint32_t>(disc)).position, 17u);

    // Both names mean the same range, as 0x10 is 16 and 0x800 is 2048. Unlike the whole disc, such
    // a file counts in bytes, so a read of 4096 stops at 2048.
    for (const char* raw : {"disc0:/sce_lbn0x10_size0x800", "DISC0:/SCE_LBN16_SIZE2048"}) {
        const std::int64_t fd = open(raw);
        ASSERT_GE(fd, 3) << raw;
        EXPECT_EQ(read(fd, 4096), 2048) << raw;
        EXPECT_EQ(guest_bytes(6).substr(1), "CD001") << raw;
    }
    // A raw name must stand in the disc's root and have both numbers, each readable. Anything else
    // is looked up as an ordinary file, which the image does not have.
    for (const char* not_raw : {"disc0:/PSP_GAME/sce_lbn16_size2048", "disc0:/sce_lbn0x10",
                                "disc0:/sce_lbn0xZZ_size1", "disc0:/sce_lbn_size1"}) {
        EXPECT_EQ(open(not_raw), err(varnel::kIoErrorNotFound)) << not_raw;
    }
}

TEST_F(FileIoTest, DiscReadsStopAtTheEndAndRefuseWrites) {
    const std::int64_t fd = open("disc0:/PSP_GAME/PARAM.SFO");
    EXPECT_EQ(varnel::seek_descriptor(io_state(), static_cast<std::uint32_t>(fd), 290, 0), 290);
    // 300 bytes less the 290 skipped leaves 10 of the 100 asked for. At the end a read answers 0,
    // not an error.
    EXPECT_EQ(read(fd, 100), 10);
    EXPECT_EQ(read(fd, 100), 0);
    EXPECT_EQ(write(fd, "x"), err(varnel::kIoErrorBadDescriptor));
    // A disc folder can be opened and gets a descriptor, but a byte read on it is refused like one
    // on a number never opened.
    const std::int64_t folder = open("disc0:/PSP_GAME");
    ASSERT_GE(folder, 3);
    EXPECT_EQ(read(folder, 10), err(varnel::kIoErrorBadDescriptor));
    EXPECT_EQ(read(999, 10), err(varnel::kIoErrorBadDescriptor));
}

TEST_F(FileIoTest, SeekRows) {
    const auto fd = static_cast<std::uint32_t>(open("disc0:/PSP_GAME/PARAM.SFO"));
    // From the start 5, from the current position 5 + 5 = 10, from the end of the 300-byte file
    // 300 - 10 = 290. A fourth mode does not exist.
    EXPECT_EQ(varnel::seek_descriptor(io_state(), fd, 5, 0), 5);
    EXPECT_EQ(varnel::seek_descriptor(io_state(), fd, 5, 1), 10);
    EXPECT_EQ(varnel::seek_descriptor(io_state(), fd, -10, 2), 290);
    EXPECT_EQ(varnel::seek_descriptor(io_state(), fd, 0, 3), err(varnel::kIoErrorInvalid));
    // 290 - 1000 would lie before the start: the answer is a plain -1, not one of the error codes,
    // and the position stays at 290.
    EXPECT_EQ(varnel::seek_descriptor(io_state(), fd, -1000, 1), -1);
    EXPECT_EQ(io_state().files.at(fd).position, 290u);
    // A seek beyond the end is allowed, and the answer keeps all 64 bits; cut to 32 it would read
    // 0.
    EXPECT_EQ(varnel::seek_descriptor(io_state(), fd, std::int64_t{1} << 32, 0),
              std::int64_t{1} << 32);
    EXPECT_EQ(varnel::seek_descriptor(io_state(), 77, 0, 0), err(varnel::kIoErrorBadDescriptor));
}

TEST_F(FileIoTest, MemoryStickWritesReachTheHost) {
    fs::create_directories(ms_ / "PSP/SAVEDATA/GAME0");
    // These flags create the file, but the folder above it is made on the host first.
    const std::int64_t fd = open("ms0:/PSP/SAVEDATA/GAME0/DATA.BIN", 0x0602);
    ASSERT_GE(fd, 3);
    std::string data(4096, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 13);
    EXPECT_EQ(write(fd, data), 4096);
    // The descriptor is still open here, so each write must have reached the host by the time it
    // returned.
    EXPECT_EQ(read_host(ms_ / "PSP/SAVEDATA/GAME0/DATA.BIN"), data);

    const std::int64_t append = open("ms0:/log.txt", 0x0302);
    EXPECT_EQ(write(append, "ab"), 2);
    // The seek succeeds, but a descriptor opened with these flags still writes at the end.
    // Otherwise "cd" would replace "ab".
    EXPECT_EQ(varnel::seek_descriptor(io_state(), static_cast<std::uint32_t>(append), 0, 0), 0);
    EXPECT_EQ(write(append, "cd"), 2);
    EXPECT_EQ(read_host(ms_ / "log.txt"), "abcd");

    // With 0x0002 alone a missing file is not created.
    EXPECT_EQ(open("ms0:/missing.bin", 0x0002), err(varnel::kIoErrorNotFound));
    // Unlike a folder on the disc, one on the memory stick cannot be opened as a file.
    EXPECT_EQ(open("ms0:/PSP", 0x0001), err(varnel::kIoErrorNotFound));
}

TEST_F(FileIoTest, FailedHostWriteIsAnIoError) {
    // On Linux /dev/full opens normally and fails every write as if the device had no space left.
    fs::create_symlink("/dev/full", ms_ / "full.bin");
    // 8192 bytes fail in the write itself; 10 bytes fit the stream's buffer and fail only when
    // it is flushed.
    for (const std::size_t size : {std::size_t{8192}, std::size_t{10}}) {
        // Opened anew for each size, so the stream that failed in the first round is not used in
        // the second.
        const std::int64_t fd = open("ms0:/full.bin", 0x0002);
        ASSERT_GE(fd, 3);
        EXPECT_EQ(write(fd, std::string(size, 'x')), err(varnel::kIoErrorHost)) << size;
        // A failed write must not advance the position, even where the stream first took the bytes
        // into its buffer.
        EXPECT_EQ(io_state().files.at(static_cast<std::uint32_t>(fd)).position, 0u) << size;
    }
}

// The child reports by exit code: 0 for the expected answer, 1 for another, 2 if it could not give
// up root. Its error output must also contain the log line for the call.
TEST_F(FileIoTest, FolderThatCannotBeListedIsNotFound) {
    fs::create_directories(ms_ / "locked/inner");
    // Searchable but not readable: it is a folder, yet listing it fails on the host.
    fs::permissions(ms_ / "locked", fs::perms::owner_write | fs::perms::owner_exec |
                                        fs::perms::group_exec | fs::perms::others_exec);
    const std::uint32_t path = 0x08A00000;
    const std::string name = "ms0:/locked";
    // The extra byte copied is the terminating NUL, which ends the path in guest memory.
    memory_.copy_in(
        path, std::span(reinterpret_cast<const std::uint8_t*>(name.c_str()), name.size() + 1));
    // Root reads any folder: the listing runs in a child that gives up root first.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(2);
            std::_Exit(varnel::sceIoDopen(io_state(), text(path)) == varnel::kIoErrorNotFound ? 0
                                                                                              : 1);
        },
        ::testing::ExitedWithCode(0), "dopen ms0:/locked -> ");
    // Gives back the read permission, without which the suite's teardown could not list and delete
    // this folder.
    fs::permissions(ms_ / "locked", fs::perms::owner_all);
}

TEST_F(FileIoTest, GuestLengthDoesNotSizeMemoryStickReads) {
    // Five bytes against a request of nearly 4 GiB. A check of the whole requested range against
    // the 32 MiB of memory would refuse a read that fits.
    write_file(ms_ / "small.bin", "12345");
    const std::int64_t fd = open("ms0:/small.bin");
    // The guest asks for far more than the file and its RAM hold; only what arrived is copied.
    EXPECT_EQ(read(fd, 0xFFFFFFF0u), 5);
    EXPECT_EQ(guest_bytes(5), "12345");
}

// Presents a file of 50 bytes in which byte n is n ^ 0xFF. The size differs from the real 300, so
// every seek from the end shows which of the two is in force.
class XorFilter : public varnel::hle_extension::FileFilter {
public:
    std::uint64_t size() override { return 50; }
    // Fills the whole length without looking at size(), so stopping at byte 50 is left to the
    // caller.
    std::uint64_t read(std::uint64_t offset, std::uint8_t* destination,
                       std::uint64_t length) override {
        for (std::uint64_t i = 0; i < length; ++i)
            destination[i] = static_cast<std::uint8_t>(offset + i) ^ 0xFF;
        return length;
    }
};

TEST_F(FileIoTest, FiltersChangeWhatTheGuestReadsButNotTheRawBytes) {
    const auto fd = static_cast<std::uint32_t>(open("disc0:/PSP_GAME/PARAM.SFO"));
    ASSERT_TRUE(varnel::set_open_file_filter(io_state(), fd, std::make_shared<XorFilter>()));
    EXPECT_EQ(varnel::seek_descriptor(io_state(), fd, 0, 2), 50);
    EXPECT_EQ(varnel::seek_descriptor(io_state(), fd, 45, 0), 45);
    // The filter's size bounds the read: 50 - 45 = 5 bytes, the first of them 45 ^ 0xFF = 210.
    EXPECT_EQ(read(fd, 100), 5);
    EXPECT_EQ(static_cast<std::uint8_t>(guest_bytes(1)[0]), 45 ^ 0xFF);

    std::uint8_t raw[4] = {};
    // The raw read goes past the filter to the file's own 300 bytes, so 2 are left from offset 298
    // and the first is 38. It takes its own offset and leaves the position at 50.
    EXPECT_EQ(varnel::read_open_file(io_state(), fd, 298, raw, 4), 2u);
    EXPECT_EQ(raw[0], static_cast<std::uint8_t>(298 * 7));
    EXPECT_EQ(io_state().files.at(fd).position, 50u);

    // A null filter removes the old one, and the end is at 300 again.
    ASSERT_TRUE(varnel::set_open_file_filter(io_state(), fd, nullptr));
    EXPECT_EQ(varnel::seek_descriptor(io_state(), fd, 0, 2), 300);

    const auto disc = static_cast<std::uint32_t>(open("disc0:"));
    const auto folder = static_cast<std::uint32_t>(open("disc0:/PSP_GAME"));
    // Only an open file takes a filter; the whole disc, a folder and an unknown descriptor are
    // refused.
    EXPECT_FALSE(varnel::set_open_file_filter(io_state(), disc, std::make_shared<XorFilter>()));
    EXPECT_FALSE(varnel::set_open_file_filter(io_state(), folder, std::make_shared<XorFilter>()));
    EXPECT_FALSE(varnel::set_open_file_filter(io_state(), 1234, std::make_shared<XorFilter>()));
}

// Stores the path with its terminating NUL and returns the address, so the call can stand inside
// text(). A second path at the same address replaces the first.
std::uint32_t put_path(quorvex::GuestMemory& memory, std::uint32_t address,
                       const std::string& text) {
    memory.copy_in(address,
                   std::span(reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1));
    return address;
}

constexpr std::uint32_t kPath = 0x08A00000;
// For calls with two paths. The gap of 0x200 leaves the first one room for 511 characters and its
// NUL.
constexpr std::uint32_t kPath2 = 0x08A00200;

TEST_F(FileIoTest, DiscFolderListsWithoutDotEntriesAndStatusGivesTheSector) {
    const std::uint32_t fd =
        varnel::sceIoDopen(io_state(), text(put_path(memory_, kPath, "disc0:/psp_game")));
    ASSERT_GE(fd, 3u);
    std::vector<std::string> names;
    // Each call answers 1 and stores one entry, then 0 at the end. The name starts at byte 88 of
    // the record, and c_str() cuts it at its NUL.
    while (varnel::sceIoDread(io_state(), fd, at<varnel::GuestFolderEntry>(kBuffer)) == 1)
        names.push_back(guest_bytes(344).substr(88).c_str());
    EXPECT_EQ(names, (std::vector<std::string>{"PARAM.SFO", "SYSDIR", "USRDIR"}));
    // Reading on after the end keeps answering 0; an unknown descriptor is an error instead.
    EXPECT_EQ(varnel::sceIoDread(io_state(), fd, at<varnel::GuestFolderEntry>(kBuffer)), 0u);
    EXPECT_EQ(varnel::sceIoDread(io_state(), 3000, at<varnel::GuestFolderEntry>(kBuffer)),
              varnel::kIoErrorBadDescriptor);

    ASSERT_EQ(varnel::sceIoGetstat(io_state(),
                                   text(put_path(memory_, kPath, "disc0:/PSP_GAME/PARAM.SFO")),
                                   at<varnel::GuestStatRecord>(kBuffer)),
              0u);
    // xorriso chooses where the file lies, so the expected sector comes from the image and not
    // from a constant.
    const auto entry = io_state().image->find("PSP_GAME/PARAM.SFO");
    EXPECT_EQ(memory_.load32(kBuffer), 0x21FFu);
    EXPECT_EQ(memory_.load32(kBuffer + 8), 300u);
    EXPECT_EQ(memory_.load32(kBuffer + 64), entry->lba);
    EXPECT_EQ(varnel::sceIoGetstat(io_state(), text(put_path(memory_, kPath, "disc0:/NOPE")),
                                   at<varnel::GuestStatRecord>(kBuffer)),
              varnel::kIoErrorNotFound);
    EXPECT_EQ(
        varnel::sceIoDopen(io_state(), text(put_path(memory_, kPath, "disc0:/PSP_GAME/PARAM.SFO"))),
        varnel::kIoErrorNotFound);
}

TEST_F(FileIoTest, MemoryStickFolderManagement) {
    struct Row {
        // The calls in the table take one path and nothing else, so a single pointer type fits
        // them all.
        std::uint32_t (*call)(varnel::IoState&, varnel::GuestPtr<char>);
        const char* path;
        std::uint32_t answer;
    };
    write_file(ms_ / "file.bin", "x");
    // The order of the rows matters, as each works on what the earlier ones left: the second mkdir
    // fails because the first succeeded, and PSP cannot be removed once it holds SAVEDATA. The
    // last change of folder goes from ms0:/PSP/NOPE up to ms0:/PSP.
    const Row rows[] = {
        {varnel::sceIoMkdir, "ms0:/PSP", 0},
        {varnel::sceIoMkdir, "ms0:/PSP", varnel::kIoErrorNotFound},  // exists
        {varnel::sceIoMkdir, "ms0:/A/B", varnel::kIoErrorNotFound},  // no parents
        {varnel::sceIoMkdir, "disc0:/X", varnel::kIoErrorReadOnly},
        {varnel::sceIoMkdir, "host0:/X", varnel::kIoErrorNoDevice},
        {varnel::sceIoMkdir, "ms0:/PSP/SAVEDATA", 0},
        {varnel::sceIoRmdir, "ms0:/PSP", varnel::kIoErrorNotFound},  // not empty
        {varnel::sceIoRmdir, "ms0:/file.bin", varnel::kIoErrorNotFound},
        {varnel::sceIoRemove, "ms0:/PSP/SAVEDATA", varnel::kIoErrorNotFound},
        {varnel::sceIoRemove, "disc0:/PSP_GAME/PARAM.SFO", varnel::kIoErrorReadOnly},
        // A change of folder always succeeds, to a missing folder or device too.
        {varnel::sceIoChdir, "host0:/", 0},
        {varnel::sceIoChdir, "NOPE", 0},
        {varnel::sceIoChdir, "ms0:/PSP/NOPE", 0},
        {varnel::sceIoChdir, "..", 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.call(io_state(), text(put_path(memory_, kPath, row.path))), row.answer)
            << row.path;
    }
    // Relative to ms0:/PSP now.
    const std::uint32_t fd =
        varnel::sceIoDopen(io_state(), text(put_path(memory_, kPath, "SAVEDATA")));
    ASSERT_GE(fd, 3u);
    std::vector<std::string> names;
    while (varnel::sceIoDread(io_state(), fd, at<varnel::GuestFolderEntry>(kBuffer)) == 1)
        names.push_back(guest_bytes(344).substr(88).c_str());
    // An empty memory stick folder still lists its two dot entries, which disc folders do not
    // have.
    EXPECT_EQ(names, (std::vector<std::string>{".", ".."}));

    // The target gives only the new name: the file stays in its folder.
    EXPECT_EQ(varnel::sceIoRename(io_state(), text(put_path(memory_, kPath, "ms0:/file.bin")),
                                  text(put_path(memory_, kPath2, "ms0:/PSP/moved.bin"))),
              0u);
    EXPECT_EQ(read_host(ms_ / "moved.bin"), "x");
    // The target's device is still compared, although its folder is ignored.
    EXPECT_EQ(varnel::sceIoRename(io_state(), text(put_path(memory_, kPath, "ms0:/moved.bin")),
                                  text(put_path(memory_, kPath2, "disc0:/x"))),
              varnel::kIoErrorOtherDevice);
    // From ms0:/PSP this climbs to the root, where the rename left the file.
    EXPECT_EQ(varnel::sceIoRemove(io_state(), text(put_path(memory_, kPath, "../moved.bin"))), 0u);
    EXPECT_EQ(varnel::sceIoRmdir(io_state(), text(put_path(memory_, kPath, "SAVEDATA"))), 0u);
    EXPECT_FALSE(fs::exists(ms_ / "PSP/SAVEDATA"));
}

TEST_F(FileIoTest, AsynchronousRows) {
    const std::uint32_t result = 0x08A00400;
    // Joins the two words of a 64-bit result, low word first: 1 << 32 is stored as 0 and then 1.
    auto collected = [&] {
        return static_cast<std::int64_t>(std::uint64_t{memory_.load32(result)} |
                                         std::uint64_t{memory_.load32(result + 4)} << 32);
    };

    const std::uint32_t fd = varnel::sceIoOpenAsync(
        io_state(), text(put_path(memory_, kPath, "disc0:/PSP_GAME/PARAM.SFO")), 1, 0);
    ASSERT_EQ(fd, 5u);
    // The open's result has not been collected yet, and until then the descriptor takes no further
    // operation.
    EXPECT_EQ(varnel::sceIoReadAsync(kernel(), io_state(), fd, at<std::uint8_t>(kBuffer), 10),
              varnel::kIoErrorAsyncBusy);
    EXPECT_EQ(varnel::collect_async_result(io_state(), fd, at<std::int64_t>(result)), 0u);
    EXPECT_EQ(collected(), 5);
    // Collecting consumes the result, so a second attempt finds none.
    EXPECT_EQ(varnel::collect_async_result(io_state(), fd, at<std::int64_t>(result)),
              varnel::kIoErrorNoAsyncResult);

    EXPECT_EQ(varnel::sceIoLseekAsync(kernel(), io_state(), fd, std::int64_t{1} << 32, 0), 0u);
    EXPECT_EQ(varnel::sceIoGetAsyncStat(io_state(), fd, 0x1234, at<std::int64_t>(result)), 0u);
    EXPECT_EQ(collected(), std::int64_t{1} << 32);

    // A failed open still hands out a descriptor; collecting closes it.
    const std::uint32_t missing =
        varnel::sceIoOpenAsync(io_state(), text(put_path(memory_, kPath, "disc0:/NOPE")), 1, 0);
    EXPECT_EQ(missing, 6u);
    EXPECT_EQ(varnel::collect_async_result(io_state(), missing, at<std::int64_t>(result)), 0u);
    EXPECT_EQ(collected(), static_cast<std::int32_t>(varnel::kIoErrorNotFound));
    EXPECT_EQ(varnel::collect_async_result(io_state(), missing, at<std::int64_t>(result)),
              varnel::kIoErrorBadDescriptor);

    // A folder read fails inside the operation: the call answers 0, the result carries it.
    const std::uint32_t folder = static_cast<std::uint32_t>(open("disc0:/PSP_GAME"));
    EXPECT_EQ(varnel::sceIoReadAsync(kernel(), io_state(), folder, at<std::uint8_t>(kBuffer), 10),
              0u);
    // A null result address is accepted: the result is consumed and stored nowhere.
    EXPECT_EQ(varnel::collect_async_result(io_state(), folder, at<std::int64_t>(0)), 0u);

    EXPECT_EQ(varnel::sceIoCloseAsync(kernel(), io_state(), fd), 0u);
    // The close is pending like any other operation, so the descriptor is still known and answers
    // busy. Collecting the result removes it from the table.
    EXPECT_EQ(varnel::sceIoReadAsync(kernel(), io_state(), fd, at<std::uint8_t>(kBuffer), 10),
              varnel::kIoErrorAsyncBusy);
    // A marker, to show that the null result address below does not fall back to the earlier one.
    memory_.store32(result, 0xDEADBEEF);
    EXPECT_EQ(varnel::collect_async_result(io_state(), fd, at<std::int64_t>(0)), 0u);
    EXPECT_EQ(memory_.load32(result), 0xDEADBEEFu);
    EXPECT_FALSE(io_state().files.contains(fd));

    // 0xFFFFFFFF is accepted without naming an open descriptor, while fd, closed by now, is
    // refused.
    EXPECT_EQ(varnel::sceIoChangeAsyncPriority(io_state(), 0xFFFFFFFFu, 5), 0u);
    EXPECT_EQ(varnel::sceIoChangeAsyncPriority(io_state(), fd, 5), varnel::kIoErrorBadDescriptor);
    EXPECT_EQ(varnel::sceIoSetAsyncCallback(kernel(), io_state(), fd, 0, 0),
              varnel::kIoErrorBadDescriptor);
}

TEST_F(FileIoTest, IoctlAndDevctlRows) {
    const std::uint32_t in = 0x08A00400, out = 0x08A00500;
    const auto raw = static_cast<std::uint32_t>(open("disc0:/sce_lbn0x10_size0x800"));
    // Answers the first sector from the raw name, 0x10, and the next command its size in bytes,
    // 0x800.
    EXPECT_EQ(varnel::ioctl_descriptor(io_state(), memory_, raw, 0x01020006, at<std::uint8_t>(0), 0,
                                       at<std::uint8_t>(out), 4),
              0u);
    EXPECT_EQ(memory_.load32(out), 0x10u);
    EXPECT_EQ(varnel::ioctl_descriptor(io_state(), memory_, raw, 0x01020007, at<std::uint8_t>(0), 0,
                                       at<std::uint8_t>(out), 4),
              0u);
    EXPECT_EQ(memory_.load32(out), 0x800u);
    // The seek's input is a 64-bit offset followed by the mode at byte 8. Mode 3 is refused as in
    // a direct seek; mode 0 moves to 5.
    memory_.store32(in, 5);
    memory_.store32(in + 4, 0);
    memory_.store32(in + 8, 3);
    EXPECT_EQ(varnel::ioctl_descriptor(io_state(), memory_, raw, 0x01010005, at<std::uint8_t>(in),
                                       12, at<std::uint8_t>(0), 0),
              varnel::kIoErrorInvalid);
    memory_.store32(in + 8, 0);
    EXPECT_EQ(varnel::ioctl_descriptor(io_state(), memory_, raw, 0x01010005, at<std::uint8_t>(in),
                                       12, at<std::uint8_t>(0), 0),
              0u);
    EXPECT_EQ(io_state().files.at(raw).position, 5u);
    // The whole disc has no first sector to report: unhandled, answered 0, nothing stored.
    const auto disc = static_cast<std::uint32_t>(open("disc0:"));
    // A marker that must survive, as the call answers 0 whether or not it stored something.
    memory_.store32(out, 0xFFFF);
    EXPECT_EQ(varnel::ioctl_descriptor(io_state(), memory_, disc, 0x01020006, at<std::uint8_t>(0),
                                       0, at<std::uint8_t>(out), 4),
              0u);
    EXPECT_EQ(memory_.load32(out), 0xFFFFu);
    EXPECT_EQ(varnel::ioctl_descriptor(io_state(), memory_, 555, 0x01020006, at<std::uint8_t>(0), 0,
                                       at<std::uint8_t>(out), 4),
              varnel::kIoErrorBadDescriptor);

    const std::uint32_t umd = put_path(memory_, kPath, "umd0:");
    memory_.store32(in + 4, 0x5E0);
    memory_.store32(in + 12, 8);
    // Twelve bytes of input stop short of the word at in + 12, so the call is refused; with 16 it
    // succeeds.
    EXPECT_EQ(varnel::sceIoDevctl(kernel(), io_state(), memory_, text(umd), 0x01F300A5,
                                  at<std::uint8_t>(in), 12, at<std::uint8_t>(out), 4),
              varnel::kIoErrorInvalid);
    EXPECT_EQ(varnel::sceIoDevctl(kernel(), io_state(), memory_, text(umd), 0x01F300A5,
                                  at<std::uint8_t>(in), 16, at<std::uint8_t>(out), 4),
              0u);
    const std::uint32_t id = memory_.load32(out);
    EXPECT_EQ(id, 1u);
    memory_.store32(in, id);
    EXPECT_EQ(varnel::sceIoDevctl(kernel(), io_state(), memory_, text(umd), 0x01F300A7,
                                  at<std::uint8_t>(in), 4, at<std::uint8_t>(0), 0),
              0u);
    // The id was used up by the call before, so the same request now fails.
    EXPECT_EQ(varnel::sceIoDevctl(kernel(), io_state(), memory_, text(umd), 0x01F300A7,
                                  at<std::uint8_t>(in), 4, at<std::uint8_t>(0), 0),
              varnel::kIoErrorInvalid);
    const std::uint32_t ms = put_path(memory_, kPath2, "ms0:");
    EXPECT_EQ(varnel::sceIoDevctl(kernel(), io_state(), memory_, text(ms), 0x01F300A5,
                                  at<std::uint8_t>(in), 16, at<std::uint8_t>(out), 4),
              varnel::kIoErrorNoDevice);
    EXPECT_EQ(varnel::sceIoDevctl(kernel(), io_state(), memory_, text(ms), 0x02025801,
                                  at<std::uint8_t>(0), 0, at<std::uint8_t>(out), 4),
              0u);
    EXPECT_EQ(memory_.load32(out), 4u);
    // This command takes the address for its answer from the input block, so the values appear at
    // 0x08A00600 and not in out.
    memory_.store32(in, 0x08A00600);
    EXPECT_EQ(varnel::sceIoDevctl(kernel(), io_state(), memory_, text(ms), 0x02425818,
                                  at<std::uint8_t>(in), 4, at<std::uint8_t>(0), 0),
              0u);
    EXPECT_EQ(memory_.load32(0x08A00600), 0x20000u);
    EXPECT_EQ(memory_.load32(0x08A00600 + 12), 512u);
}

}  // namespace
