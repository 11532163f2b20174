// A guest program loads overlay "sum_task" into the first slot and calls it: the library beside
// the program is found by hash, installed on demand and runs. Then it loads "other_task" into
// the same slot: revalidation removes the stale code, the new code runs under the interpreter,
// the miss is reported once and the slot's bytes are dumped.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/system/guest_system.h"
#include "overlay/support/overlay_support.h"
#include "overlay_game.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/loader/elf.h"
#include "runtime/runtime.h"
#include "tests/support/output_text.h"

namespace {

using varnel::testing_support::count_of;

using quorvex::AllegrexContext;
using quorvex::CorpusRuntime;
using quorvex::Runtime;

constexpr std::uint32_t kExitAddress = 0x08FFFF00;
constexpr std::uint32_t kStackTop = 0x09F00000;
constexpr std::uint32_t kSumEntry = OVERLAY_SLOT + OVERLAY_ENTRY_OFFSET;

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the instruction-cache invalidations saw, in order.
struct Invalidation {
    bool translated_before = false;  // sum_task's code registered when the guest asked
    bool translated_after = false;
    bool interpreted_in_slot = false;  // any interpreter entry inside the slot so far
};
std::vector<Invalidation> g_invalidations;

bool interpreter_entered_slot() {
    const auto profile = quorvex::interpreter_entry_profile();
    return std::any_of(profile.begin(), profile.end(), [](const auto& entry) {
        return entry.first >= OVERLAY_SLOT && entry.first < OVERLAY_SLOT + 0x1000;
    });
}

// sceKernelIcacheInvalidateAll as the system services answer it.
void icache_invalidate(CorpusRuntime& corpus, AllegrexContext& context) {
    Runtime& runtime = static_cast<Runtime&>(corpus);
    Invalidation seen;
    seen.translated_before = runtime.has_function(kSumEntry);
    seen.interpreted_in_slot = interpreter_entered_slot();
    varnel::forget_unmatched_overlays();
    varnel::revalidate_overlays(runtime);
    seen.translated_after = runtime.has_function(kSumEntry);
    g_invalidations.push_back(seen);
    context.pc = context.gpr[AllegrexContext::kRa];
}

void guest_exit(CorpusRuntime& corpus, AllegrexContext&) { static_cast<Runtime&>(corpus).stop(""); }

TEST(OverlayGame, InstallsOnDemandThenReplacesAndInterpretsTheNextOverlay) {
    std::filesystem::remove_all(OVERLAY_DUMP_DIR);
    varnel::GuestSystem system(0x2000000);
    Runtime& runtime = system.runtime();
    const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(OVERLAY_GAME_ELF);
    for (const quorvex::ElfSegment& segment : image.segments()) {
        if (segment.type != quorvex::kElfSegmentLoad) continue;
        runtime.memory().copy_in(segment.vaddr, image.file_bytes(segment.offset, segment.filesz));
        runtime.memory().zero(segment.vaddr + segment.filesz,
                              std::uint64_t{segment.memsz} - segment.filesz);
    }
    runtime.register_function(kExitAddress, &guest_exit, "guest_exit");
    runtime.register_function(ICACHE_INVALIDATE_ADDRESS, &icache_invalidate, "icache_invalidate");
    AllegrexContext& context = runtime.cpu();
    context.gpr[AllegrexContext::kSp] = kStackTop;
    context.gpr[AllegrexContext::kRa] = kExitAddress;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    varnel::install_overlay_support(runtime);
    // One interpreted instruction per dispatch, so every guest address reaches the hook.
    runtime.run(image.entry(), 100000);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_TRUE(runtime.stopped()) << out << err;
    EXPECT_EQ(runtime.stop_reason(), "");

    const std::uint32_t sum = 3 + 1 + 4 + 1 + 5 + 9 + 2 + 6 + 5 + 35;
    quorvex::GuestMemory& memory = runtime.memory();
    const float twice = 2.0f * static_cast<float>(sum);
    EXPECT_EQ(memory.load32(RESULTS_ADDRESS + 0), sum);
    EXPECT_EQ(memory.load32(RESULTS_ADDRESS + 4), sum);
    EXPECT_EQ(memory.load32(RESULTS_ADDRESS + 8), std::bit_cast<std::uint32_t>(twice));
    EXPECT_EQ(memory.load32(RESULTS_ADDRESS + 12), 8u);
    EXPECT_EQ(memory.load32(RESULTS_ADDRESS + 16), 3 * sum);
    EXPECT_EQ(memory.load32(RESULTS_ADDRESS + 20), 3 * sum);
    EXPECT_EQ(memory.load32(RESULTS_ADDRESS + 24), 3 * (3 + 1 + 4 + 1));

    // Both calls of sum_task ran its library; other_task's replaced it and then ran interpreted.
    ASSERT_EQ(g_invalidations.size(), 3u);
    EXPECT_FALSE(g_invalidations[0].translated_before);
    EXPECT_TRUE(g_invalidations[1].translated_before);
    EXPECT_FALSE(g_invalidations[1].interpreted_in_slot);
    EXPECT_FALSE(g_invalidations[1].translated_after);
    EXPECT_TRUE(g_invalidations[2].interpreted_in_slot);
    EXPECT_FALSE(runtime.has_function(kSumEntry));

    const std::filesystem::path folder =
        std::filesystem::canonical("/proc/self/exe").parent_path() / "overlays";
    EXPECT_NE(
        out.find("Overlay corpora: 1 from " + folder.string() + " (indexed; loaded on demand)\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(count_of(out, "[overlay] loading ovl09A5F300_sum_task_"), 1u) << out;
    EXPECT_EQ(count_of(out, "[overlay] installed sum_task (0 KiB) at 0x09A5F300\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "[overlay] sum_task was replaced in 0x09A5F300\n"), 1u) << out;
    EXPECT_EQ(count_of(err, "[overlay] no recompiled corpus for other_task loaded at 0x09A5F300\n"),
              1u)
        << err;

    const std::string dump = std::string(OVERLAY_DUMP_DIR) + "/overlay_09A5F300.bin";
    EXPECT_NE(out.find("[overlay] dumped 0 KiB to " + dump +
                       "\n[overlay] recompile it with: "
                       "tools/add_overlay <build_dir> " +
                       dump + " 0x09A5F300\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(read_file(dump), read_file(OTHER_TASK_IMAGE));
}

}  // namespace
