// Overlays replaced through the instruction-cache call: a guest program booted as a game loads
// "sum_task" (which has a translated module) into its slot and runs it, then writes
// "other_task" over it and invalidates the range; the stale module goes and the new code runs
// under the interpreter.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/system/guest_system.h"
#include "app/system/install_system.h"
#include "overlay_game.h"
#include "profile/game_profile.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/loader/elf.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "tests/support/output_text.h"

namespace varnel {
namespace {

using testing_support::count_of;

// Guest address of the entry code in the slot. The runtime is asked about it at the end, when no
// translated function may be left there.
constexpr std::uint32_t kSumEntry = OVERLAY_SLOT + OVERLAY_ENTRY_OFFSET;

TEST(SystemOverlay, InvalidatedRangeDropsTheReplacedModuleAndInterpretsTheNewCode) {
    // The process id keeps two runs at the same time from sharing this folder.
    const std::filesystem::path stick =
        std::filesystem::temp_directory_path() / ("system_overlay_" + std::to_string(getpid()));
    std::filesystem::create_directories(stick);
    GuestSystem system{32u << 20};
    quorvex::Runtime& runtime = system.runtime();
    const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(SYSTEM_OVERLAY_ELF);
    for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
        runtime.nids().add(row.module, row.nid, row.name);
    image.load_and_relocate(runtime.memory(), game().load_address);

    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    // The captures begin before installation and end after the run, so the counted messages may
    // come from either step.
    install_system(system, image, ProfilePaths{"", stick});
    runtime.run(image.runtime_entry(game().load_address), 1'000'000);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The folder goes before the first assertion, because a failing ASSERT returns from the test
    // at once.
    std::filesystem::remove_all(stick);

    // This is fatal because the stop reason and the result words mean nothing if the guest did not
    // get to its exit call.
    ASSERT_TRUE(runtime.stopped()) << out << err;
    EXPECT_EQ(runtime.stop_reason(), "guest called sceKernelExitGame") << out << err;
    // The terms add up to 71, so the guest's result words must read 71, 8, 213 and 213.
    const std::uint32_t sum = 3 + 1 + 4 + 1 + 5 + 9 + 2 + 6 + 5 + 35;
    quorvex::GuestMemory& memory = runtime.memory();
    EXPECT_EQ(memory.load32(RESULTS_ADDRESS + 0), sum);
    EXPECT_EQ(memory.load32(RESULTS_ADDRESS + 4), 8u);
    EXPECT_EQ(memory.load32(RESULTS_ADDRESS + 8), 3 * sum);
    EXPECT_EQ(memory.load32(RESULTS_ADDRESS + 12), 3 * sum);

    EXPECT_EQ(count_of(out, "[overlay] installed sum_task (0 KiB) at 0x09A5F300\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "[overlay] sum_task was replaced in 0x09A5F300\n"), 1u) << out;
    // The results alone do not tell which engine ran the second overlay. This check shows that the
    // translated function is gone, and the profile check below shows that the interpreter entered
    // code in the slot.
    EXPECT_FALSE(runtime.has_function(kSumEntry));
    const auto profile = quorvex::interpreter_entry_profile();
    // One entry address in the 4096 bytes from the slot's start is enough. The end is exclusive.
    EXPECT_TRUE(std::any_of(profile.begin(), profile.end(), [](const auto& entry) {
        return entry.first >= OVERLAY_SLOT && entry.first < OVERLAY_SLOT + 0x1000;
    }));
}

}  // namespace
}  // namespace varnel
