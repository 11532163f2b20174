// Built twice, because the write watch reads its settings from the environment: once armed on
// 0x08800000, once with a setting that is not a number (stores still take the slow path,
// nothing is reported).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <string>

#include "runtime/memory/memory.h"
#include "runtime/thread_identity.h"

namespace quorvex {
namespace {

#ifdef CORE_WATCH_ARMED
// Both builds run the same test bodies; this flag selects the expected output, and the macro gives
// each build its own suite name.
constexpr bool kArmed = true;
#define WATCH_TEST(name) TEST(WriteWatchArmed, name)
#else
constexpr bool kArmed = false;
#define WATCH_TEST(name) TEST(WriteWatchUnparsable, name)
#endif

// Returns what the action printed to stderr. Google Test allows one stderr capture at a time, so
// calls must not be nested.
std::string stderr_of(const std::function<void()>& action) {
    ::testing::internal::CaptureStderr();
    action();
    return ::testing::internal::GetCapturedStderr();
}

WATCH_TEST(FastStoresTakeTheSlowPathWhileTheVariableExists) {
    GuestMemory memory(0x2000000);
    const AotFastView view = memory.aot_fast_view();
    // Holds in both builds: the presence of the variable is enough to send fast stores through the
    // slow path, even when its value cannot be parsed.
    EXPECT_TRUE(view.slow_stores);
    view.aot_store32(0x08000000, 0x01020304);  // still lands in RAM
    EXPECT_EQ(memory.load32(0x08000000), 0x01020304u);
}

WATCH_TEST(ReportsOnlyOverlappingStores) {
    GuestMemory memory(0x2000000);
    memory.set_write_labeller(&runtime_write_label, nullptr);
    // Together with the dispatch pc below, this is what runtime_write_label puts in front of each
    // reported line.
    set_runtime_thread_identity(257, "main");
    set_runtime_dispatch_pc(0x08804010);
    // The alias 0x48800002 falls in the watched word. The line prints the address as the caller
    // passed it.
    const std::string hit = stderr_of([&] { memory.store8(0x48800002, 0xAB); });
    // Ends at 0x087FFFFF, one byte short of the watch, so nothing may be reported.
    const std::string touching = stderr_of([&] { memory.store32(0x087FFFFC, 1); });
    // Just the first of its two bytes is watched, which is enough for a report. Both bytes were
    // zero, since the earlier 0xAB went to 0x08800002.
    const std::string fast =
        stderr_of([&] { memory.aot_fast_view().aot_store16(0x08800003, 0x1234); });
    const std::string bulk = stderr_of([&] {
        const std::array<std::uint8_t, 8> bytes{};
        // Starts four bytes early and covers the watched word with its last four. It gives one
        // line for the whole copy, with old=0x0 although the first word already held 1.
        memory.copy_in(0x087FFFFC, bytes);
        memory.zero(0x08800004, 4);  // just past the watched word
    });
    if (kArmed) {
        EXPECT_EQ(hit,
                  "[watch-write] uid=257 name=main pc=0x08804010 op=store8 address=0x48800002 "
                  "size=1 old=0x0 new=0xab\n");
        EXPECT_EQ(touching, "");
        EXPECT_EQ(fast,
                  "[watch-write] uid=257 name=main pc=0x08804010 op=store16 address=0x08800003 "
                  "size=2 old=0x0 new=0x1234\n");
        EXPECT_EQ(bulk,
                  "[watch-write] uid=257 name=main pc=0x08804010 op=copy_in address=0x087FFFFC "
                  "size=8 old=0x0 new=0x0\n");
    } else {
        EXPECT_EQ(hit + touching + fast + bulk, "");
    }
}

// The memory knows nothing of guest threads: its owner labels the lines.
WATCH_TEST(TheLabellerNamesTheStore) {
    GuestMemory memory(0x2000000);
    WriteWatchLabel label{42, "labelled", 0x08801234};
    // The callback gets the label through its user pointer, so the label must outlive the stores
    // made while it is installed.
    memory.set_write_labeller([](void* user) { return *static_cast<WriteWatchLabel*>(user); },
                              &label);
    const std::string labelled = stderr_of([&] { memory.store32(0x08800000, 7); });
    // Removing the labeller does not silence the watch: lines then carry uid -1, an empty name and
    // pc zero.
    memory.set_write_labeller(nullptr, nullptr);
    const std::string unlabelled = stderr_of([&] { memory.store8(0x08800001, 9); });
    if (!kArmed) {
        EXPECT_EQ(labelled + unlabelled, "");
        return;
    }
    EXPECT_EQ(labelled,
              "[watch-write] uid=42 name=labelled pc=0x08801234 op=store32 address=0x08800000 "
              "size=4 old=0x0 new=0x7\n");
    EXPECT_EQ(unlabelled,
              "[watch-write] uid=-1 name= pc=0x00000000 op=store8 address=0x08800001 "
              "size=1 old=0x0 new=0x9\n");
}

WATCH_TEST(VramReadTraceIsOffWithoutItsVariable) {
    GuestMemory memory(0x2000000);
    ::testing::internal::CaptureStdout();
    // Reads VRAM through a mirror, which goes the slow way; the value is irrelevant, only the
    // silence counts.
    memory.aot_fast_view().aot_load32(0x04610000);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

WATCH_TEST(MovingTheWatch) {
    GuestMemory memory(0x2000000);
    // A size of zero selects four bytes, as the message below confirms.
    const std::string moved = stderr_of([&] { memory.set_write_watch(0x08900000, 0); });
    if (!kArmed) {
        // Without a valid address at start-up a later move is refused with a message, and no watch
        // becomes active.
        EXPECT_EQ(moved,
                  "[watch-write] not armed at start-up, so 0x8900000 cannot be watched; set "
                  "QUORVEX_WATCH_WRITE to any address to arm it\n");
        return;
    }
    EXPECT_EQ(moved, "[watch-write] now watching 0x8900000 for 4 bytes\n");
    EXPECT_NE(stderr_of([&] { memory.store32(0x08900000, 5); }), "");
    // The move replaces the old range, so the first address has gone quiet.
    EXPECT_EQ(stderr_of([&] { memory.store32(0x08800000, 5); }), "");
    EXPECT_EQ(stderr_of([&] { memory.set_write_watch(0x08800000, 4); }),
              "[watch-write] now watching 0x8800000 for 4 bytes\n");
}

}  // namespace
}  // namespace quorvex
