// Two guest systems in turn, each brought up by the system installation with every service
// registered: the first leaves pools, a pipe, a lightweight mutex, an open file, a current
// directory, a drive callback, changed clocks, the volatile-memory lock and a late virtual
// clock behind; the second sees none of it and hands out the same first uid and descriptor.
// Likewise for the audio outputs, SAS, MPEG, ad hoc, the controller and the font library.

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "app/system/guest_system.h"
#include "app/system/install_system.h"
#include "hle/kernel/fast_loading.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/sysmem.h"
#include "movie/mpeg_state.h"
#include "profile/game_profile.h"
#include "profile/profile_paths.h"
#include "runtime/loader/elf.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "tests/app/system/guest_program_run.h"

namespace varnel {
namespace {

namespace fs = std::filesystem;
using quorvex::AllegrexContext;

constexpr std::uint32_t kRam = 32u << 20;
constexpr std::uint32_t kData = 0x09F00000;  // scratch memory for names and records
constexpr std::uint32_t kName = kData;
constexpr std::uint32_t kPath = kData + 0x100;
constexpr std::uint32_t kFolder = kData + 0x200;
constexpr std::uint32_t kRecord = kData + 0x400;
constexpr std::uint32_t kLwMutexArea = kData + 0x800;
constexpr std::uint32_t kReturn = 0x08806000;

constexpr std::uint32_t kOpenRead = 0x0001;
constexpr std::uint32_t kOpenWriteCreate = 0x0002 | 0x0200;

namespace code {
constexpr std::uint32_t unknown_fpl = 0x8002019D;
constexpr std::uint32_t unknown_vpl = 0x8002019C;
constexpr std::uint32_t unknown_pipe = 0x8002019E;
constexpr std::uint32_t unknown_lightweight_mutex = 0x800201CA;
constexpr std::uint32_t umd_invalid = 0x80010016;
constexpr std::uint32_t bad_descriptor = 0x80020323;
constexpr std::uint32_t not_found = 0x80010002;
constexpr std::uint32_t no_device = 0x80010013;
constexpr std::uint32_t adhoc_already_started = 0x80410713;
}  // namespace code

// What the first run made, for the second to look for.
struct FirstRun {
    std::uint32_t fpl = 0;
    std::uint32_t vpl = 0;
    std::uint32_t pipe = 0;
    std::uint32_t semaphore = 0;
    std::uint32_t callback = 0;
    std::uint32_t fd = 0;
    std::uint64_t clock_us = 0;
    std::uint32_t system_time = 0;
};

class RunStateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root_ = fs::temp_directory_path() / ("run_state_test_" + std::to_string(getpid()));
        fs::create_directories(root_ / "ms0/PSP");
    }
    static void TearDownTestSuite() { fs::remove_all(root_); }

    // A guest system brought up as the program does it, with "module_start" current.
    static void install(GuestSystem& system) {
        quorvex::Runtime& runtime = system.runtime();
        const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(KERNEL_BOOT_ELF);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        image.load_and_relocate(runtime.memory(), game().load_address);
        ProfilePaths paths;
        paths.memory_stick_root = root_ / "ms0";
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        install_system(system, image, paths);
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
    }

    static std::uint32_t nid_of(std::string_view module, std::string_view name) {
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            if (row.module == module && row.name == name) return row.nid;
        ADD_FAILURE() << module << "." << name << " is not in the NID table";
        return 0;
    }

    // A guest call of an import: arguments in a0.., the answer from v0.
    static std::uint32_t call(GuestSystem& system, std::string_view module, std::string_view name,
                              std::initializer_list<std::uint32_t> arguments = {}) {
        AllegrexContext& context = system.runtime().cpu();
        unsigned r = AllegrexContext::kA0;
        for (const std::uint32_t value : arguments) context.gpr[r++] = value;
        context.gpr[AllegrexContext::kRa] = kReturn;
        context.gpr[AllegrexContext::kV0] = 0xDEADBEEF;
        system.runtime().invoke_import(module, nid_of(module, name), context);
        return context.gpr[AllegrexContext::kV0];
    }
    static std::uint32_t threads(GuestSystem& system, std::string_view name,
                                 std::initializer_list<std::uint32_t> arguments = {}) {
        return call(system, "ThreadManForUser", name, arguments);
    }
    static std::uint32_t files(GuestSystem& system, std::string_view name,
                               std::initializer_list<std::uint32_t> arguments = {}) {
        return call(system, "IoFileMgrForUser", name, arguments);
    }

    static void put_text(GuestSystem& system, std::uint32_t address, std::string_view text) {
        quorvex::GuestMemory& memory = system.runtime().memory();
        for (std::size_t i = 0; i < text.size(); ++i)
            memory.store8(address + static_cast<std::uint32_t>(i),
                          static_cast<std::uint8_t>(text[i]));
        memory.store8(address + static_cast<std::uint32_t>(text.size()), 0);
    }

    static bool is_uid(std::uint32_t answer) { return static_cast<std::int32_t>(answer) > 0; }

    static inline fs::path root_;
};

TEST_F(RunStateTest, TheSecondGuestSystemSeesNothingOfTheFirst) {
    FirstRun first;
    {
        GuestSystem system(kRam);
        install(system);
        Kernel& kernel = system.kernel();
        ASSERT_NE(kernel.current_thread(), nullptr);
        put_text(system, kName, "left");

        first.semaphore = threads(system, "sceKernelCreateSema", {kName, 0, 1, 1, 0});
        first.fpl = threads(system, "sceKernelCreateFpl", {kName, 2, 0, 64, 4, 0});
        first.vpl = threads(system, "sceKernelCreateVpl", {kName, 2, 0, 0x1000, 0});
        first.pipe = threads(system, "sceKernelCreateMsgPipe", {kName, 2, 0, 256, 0});
        first.callback = threads(system, "sceKernelCreateCallback", {kName, 0x08804000, 0});
        for (const std::uint32_t uid :
             {first.semaphore, first.fpl, first.vpl, first.pipe, first.callback})
            ASSERT_TRUE(is_uid(uid)) << std::hex << uid;
        ASSERT_EQ(threads(system, "sceKernelCreateLwMutex", {kLwMutexArea, kName, 0, 0}), 0u);
        ASSERT_EQ(call(system, "sceUmdUser", "sceUmdRegisterUMDCallBack", {first.callback}), 0u);

        put_text(system, kPath, "ms0:/left.txt");
        first.fd = files(system, "sceIoOpen", {kPath, kOpenWriteCreate, 0777});
        ASSERT_EQ(first.fd, 5u);
        put_text(system, kFolder, "ms0:/PSP");
        ASSERT_EQ(files(system, "sceIoChdir", {kFolder}), 0u);
        // A relative name now means the folder: there is no such file in it.
        put_text(system, kPath, "left.txt");
        ASSERT_EQ(files(system, "sceIoOpen", {kPath, kOpenRead, 0}), code::not_found);

        ASSERT_EQ(call(system, "scePower", "scePowerSetClockFrequency", {333, 333, 166}), 0u);
        ASSERT_EQ(call(system, "scePower", "scePowerGetCpuClockFrequencyInt"), 333u);
        ASSERT_EQ(call(system, "sceSuspendForUser", "sceKernelVolatileMemTryLock",
                       {0, kRecord, kRecord + 4}),
                  0u);
        ASSERT_TRUE(volatile_memory_locked(kernel));
        fast_loading::note_disc_read(kernel);

        kernel.advance_clock(5'000'000);
        first.clock_us = kernel.now_us();
        first.system_time = threads(system, "sceKernelGetSystemTimeLow");
        ASSERT_GE(first.clock_us, 5'000'000u);
    }

    GuestSystem system(kRam);
    Kernel& kernel = system.kernel();
    install(system);
    put_text(system, kName, "fresh");

    // The clock starts again from nothing.
    EXPECT_LT(kernel.now_us(), first.clock_us);
    EXPECT_LT(threads(system, "sceKernelGetSystemTimeLow"), first.system_time);

    // No pool, pipe or lightweight mutex of the first run answers.
    EXPECT_EQ(threads(system, "sceKernelReferFplStatus", {first.fpl, kRecord}), code::unknown_fpl);
    EXPECT_EQ(threads(system, "sceKernelReferVplStatus", {first.vpl, kRecord}), code::unknown_vpl);
    EXPECT_EQ(threads(system, "sceKernelReferMsgPipeStatus", {first.pipe, kRecord}),
              code::unknown_pipe);
    EXPECT_EQ(threads(system, "sceKernelDeleteLwMutex", {kLwMutexArea}),
              code::unknown_lightweight_mutex);
    EXPECT_EQ(call(system, "sceUmdUser", "sceUmdUnRegisterUMDCallBack", {first.callback}),
              code::umd_invalid);

    // The first run's descriptor is not open here, and descriptors count from 3 again.
    EXPECT_EQ(files(system, "sceIoClose", {first.fd}), code::bad_descriptor);
    put_text(system, kPath, "ms0:/left.txt");
    EXPECT_EQ(files(system, "sceIoOpen", {kPath, kOpenRead, 0}), first.fd);
    // The first run's current directory is gone: a relative name means the executable's folder
    // on the disc, and this run has none.
    put_text(system, kPath, "left.txt");
    EXPECT_EQ(files(system, "sceIoOpen", {kPath, kOpenRead, 0}), code::no_device);

    // The clocks and the volatile-memory lock are the console's defaults again.
    EXPECT_FALSE(volatile_memory_locked(kernel));
    EXPECT_EQ(call(system, "scePower", "scePowerGetCpuClockFrequencyInt"), 222u);
    EXPECT_EQ(
        call(system, "sceSuspendForUser", "sceKernelVolatileMemTryLock", {0, kRecord, kRecord + 4}),
        0u);
    EXPECT_FALSE(fast_loading::active(kernel));

    // Kernel objects count from the same first uid: the semaphore made first in each run gets
    // the same one.
    EXPECT_EQ(threads(system, "sceKernelCreateSema", {kName, 0, 1, 1, 0}), first.semaphore);
}

// The media, input and network services: a reserved audio channel, an initialised SAS core, an
// MPEG instance, the ad hoc library and the controller's sampling mode, used in the first run and
// found as a fresh run finds them in the second.
TEST_F(RunStateTest, TheSecondGuestSystemStartsTheMediaInputAndNetworkServicesAnew) {
    constexpr std::uint32_t kSasCore = kData + 0x1000;
    constexpr std::uint32_t kMpegHandle = kData + 0x40;
    constexpr std::uint32_t kMpegWorkArea = kData + 0x10000;
    constexpr std::uint32_t kMpegWorkSize = 0x10000 + 0x1000;
    constexpr std::uint32_t kAccessUnit = kData + 0x80;
    constexpr std::uint32_t kAttribute = kData + 0xC0;
    constexpr std::uint32_t kFirstChannel = 0;

    std::uint32_t fresh_grain = 0;
    std::uint32_t fresh_sampling_mode = 0;
    {
        GuestSystem system(kRam);
        install(system);
        ASSERT_EQ(call(system, "sceAudio", "sceAudioChReserve", {kFirstChannel, 256, 0}),
                  kFirstChannel);
        // Taken now: asked for again in this run, it is refused.
        ASSERT_NE(call(system, "sceAudio", "sceAudioChReserve", {kFirstChannel, 256, 0}),
                  kFirstChannel);

        fresh_grain = call(system, "sceSasCore", "__sceSasGetGrain", {kSasCore});
        const std::uint32_t grain = fresh_grain == 0x400 ? 0x200 : 0x400;
        ASSERT_EQ(call(system, "sceSasCore", "__sceSasInit", {kSasCore, grain, 32, 0, 44100}), 0u);
        ASSERT_EQ(call(system, "sceSasCore", "__sceSasGetGrain", {kSasCore}), grain);

        ASSERT_EQ(call(system, "sceMpeg", "sceMpegCreate",
                       {kMpegHandle, kMpegWorkArea, kMpegWorkSize, 0, 512, 0, 0}),
                  0u);
        ASSERT_NE(
            call(system, "sceMpeg", "sceMpegGetAvcAu", {kMpegHandle, 0, kAccessUnit, kAttribute}),
            movie::kMpegErrorBadHandle);

        ASSERT_EQ(call(system, "sceNetAdhoc", "sceNetAdhocInit"), 0u);
        ASSERT_EQ(call(system, "sceNetAdhoc", "sceNetAdhocInit"), code::adhoc_already_started);

        fresh_sampling_mode = call(system, "sceCtrl", "sceCtrlSetSamplingMode", {1});
        ASSERT_NE(fresh_sampling_mode, 1u);
        ASSERT_EQ(call(system, "sceCtrl", "sceCtrlSetSamplingMode", {1}), 1u);
    }

    GuestSystem system(kRam);
    install(system);
    // The first run's channel is free again.
    EXPECT_EQ(call(system, "sceAudio", "sceAudioChReserve", {kFirstChannel, 256, 0}),
              kFirstChannel);
    // Its SAS core is not initialised here: the grain is a fresh core's.
    EXPECT_EQ(call(system, "sceSasCore", "__sceSasGetGrain", {kSasCore}), fresh_grain);
    // Its MPEG instance is not known.
    EXPECT_EQ(call(system, "sceMpeg", "sceMpegGetAvcAu", {kMpegHandle, 0, kAccessUnit, kAttribute}),
              movie::kMpegErrorBadHandle);
    // The ad hoc library starts uninitialised.
    EXPECT_EQ(call(system, "sceNetAdhoc", "sceNetAdhocInit"), 0u);
    // The controller samples in the default mode.
    EXPECT_EQ(call(system, "sceCtrl", "sceCtrlSetSamplingMode", {0}), fresh_sampling_mode);
}

// The font library, through a guest program with allocation callbacks of its own: the second run
// finds no library of the first to finish.
TEST_F(RunStateTest, ASecondRunOfAGuestProgramFindsNoFontLibraryOfTheFirst) {
    for (const char* run : {"first", "second"}) {
        const testing::GuestProgramRun r =
            testing::run_guest_program(FONT_RUNS_ELF, ProfilePaths{});
        EXPECT_EQ(r.guest,
                  "finish the left library 0x00000000, frees 0\n"
                  "new library at the arena 1, error 0x00000000\n")
            << run << " run\n"
            << r.err;
    }
}

}  // namespace
}  // namespace varnel
