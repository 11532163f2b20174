// Each frame flip revalidates the installed overlays: a guest that writes another overlay over
// an installed one between two flips, without an instruction-cache call, gets the replacement
// reported at the next flip and its new code interpreted.

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(FlipOverlay, NextFlipDropsTheReplacedModuleAndTheNewCodeRuns) {
    GuestSystem system{32u << 20};
    quorvex::Runtime& runtime = system.runtime();
    const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(FLIP_OVERLAY_ELF);
    for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
        runtime.nids().add(row.module, row.nid, row.name);
    image.load_and_relocate(runtime.memory(), game().load_address);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    install_system(system, image, ProfilePaths{});
    runtime.run(image.runtime_entry(game().load_address), 1'000'000);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(runtime.stop_reason(), "guest called sceKernelExitGame") << out << err;
    const std::uint32_t sum = 3 + 1 + 4 + 1 + 5 + 9 + 2 + 6 + 5 + 35;
    EXPECT_EQ(runtime.memory().load32(RESULTS_ADDRESS), sum);
    EXPECT_EQ(runtime.memory().load32(RESULTS_ADDRESS + 4), 3 * sum);  // other_task's answer
    EXPECT_EQ(count_of(out, "[overlay] installed sum_task (0 KiB) at 0x09A5F300\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "[overlay] sum_task was replaced in 0x09A5F300\n"), 1u) << out;
    EXPECT_FALSE(runtime.has_function(OVERLAY_SLOT + OVERLAY_ENTRY_OFFSET));
    const auto profile = quorvex::interpreter_entry_profile();
    EXPECT_TRUE(std::any_of(profile.begin(), profile.end(), [](const auto& entry) {
        return entry.first >= OVERLAY_SLOT && entry.first < OVERLAY_SLOT + 0x1000;
    }));
}

}  // namespace
}  // namespace varnel
