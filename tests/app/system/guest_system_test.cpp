// The guest system owns a run's state: a second one built after the first ended starts fresh,
// the accessors reach the one that exists now and nothing without one, only one exists at a
// time, and the switches are read from the environment when it starts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/system/guest_system.h"
#include "app/system/install_system.h"
#include "hle/kernel/kernel.h"
#include "overlay/support/overlay_support.h"
#include "profile/editions.h"
#include "profile/game_profile.h"
#include "runtime/base/error.h"
#include "runtime/loader/elf.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

// 32 MiB, 33,554,432 bytes, a size the runtime accepts; the refusal test below uses 16 MiB.
constexpr std::uint32_t kRam = 32u << 20;
// The order matters: the switch test pairs these names by index with its own array of values.
constexpr const char* kSwitches[] = {"SKRQ_TRACE_KERNEL", "SKRQ_NO_BUSY_CLOCK", "SKRQ_OVERLAY_DIR",
                                     "SKRQ_OVERLAY_EAGER_LOAD"};

int g_misses = 0;
// A code-miss hook that claims every miss as handled. Its true is what code_miss() returns while
// the hook is set.
bool count_miss(quorvex::Runtime&, quorvex::AllegrexContext&, std::uint32_t) {
    ++g_misses;
    return true;
}

// Clears the switches on both sides of each test, so neither the calling environment nor a test
// that ended early can change the settings the next guest system reads.
class GuestSystemTest : public ::testing::Test {
protected:
    void SetUp() override { clear_switches(); }
    void TearDown() override { clear_switches(); }
    static void clear_switches() {
        for (const char* name : kSwitches) unsetenv(name);
    }
    // Asks the current overlay state whether the game layer has code at an address.
    static bool code_miss(GuestSystem& system) {
        return on_missing_function(system.runtime(), system.runtime().cpu(), 0x08900000);
    }
};

TEST_F(GuestSystemTest, ASecondGuestSystemAfterTheFirstEndedStartsFresh) {
    // Declared outside the block so that it outlives the first system, which is handed its
    // address; the active variant is compared by pointer.
    ProfileVariant edition;
    edition.id = "first";
    {
        // The inner block ends this system before the second is built, as two can't exist
        // together.
        GuestSystem first(kRam, &edition);
        quorvex::Runtime& runtime = first.runtime();
        const quorvex::Elf32Image image = quorvex::Elf32Image::from_file(KERNEL_BOOT_ELF);
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        image.load_and_relocate(runtime.memory(), game().load_address);
        // Set on the first system's overlay state, so that the check at the end can tell whether
        // the hook outlived it.
        set_code_miss_hook(&count_miss);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        install_system(first, image, ProfilePaths{});
        runtime.run(image.runtime_entry(game().load_address), 10'000'000);
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        // Asserted rather than expected: unless the first run really moved the clock, counted
        // vblanks and filled the free ranges, finding them zero or empty in the second system
        // would prove nothing.
        ASSERT_EQ(runtime.stop_reason(), "PSP scheduler deadlock: no runnable thread");
        ASSERT_GT(kernel().vblank_count(), 0u);
        ASSERT_GT(kernel().now_us(), 0u);
        ASSERT_FALSE(kernel().free_ranges().empty());
        ASSERT_EQ(active_variant(), &edition);
    }

    // A plain global outside the guest system, so ending the first one doesn't reset it, and the
    // first run may have counted misses.
    g_misses = 0;
    GuestSystem second(kRam);
    Kernel& k = kernel();
    EXPECT_EQ(&k, &second.kernel());
    EXPECT_TRUE(k.threads().empty());
    EXPECT_EQ(k.current_thread(), nullptr);
    EXPECT_EQ(k.runtime(), nullptr);  // not installed yet
    EXPECT_EQ(k.now_us(), 0u);
    EXPECT_EQ(k.vblank_count(), 0u);
    EXPECT_TRUE(k.free_ranges().empty());
    // The uid counter starts over at 256. The call hands out that uid, so a second call here would
    // not return it again.
    EXPECT_EQ(k.allocate_uid(), 256);
    EXPECT_EQ(second.runtime().function_count(), 0u);
    EXPECT_FALSE(second.runtime().stopped());
    EXPECT_EQ(active_variant(), nullptr);
    // The first run's code-miss hook went with its overlay state.
    EXPECT_FALSE(code_miss(second));
    EXPECT_EQ(g_misses, 0);
}

TEST_F(GuestSystemTest, AccessorsReachTheCurrentGuestSystemAndNothingWithoutOne) {
    // With no system, the two lookups return null while kernel() and the overlay functions throw,
    // so a caller must know which kind it uses.
    EXPECT_EQ(GuestSystem::current(), nullptr);
    EXPECT_EQ(RunningKernel::find(), nullptr);
    EXPECT_THROW(kernel(), quorvex::Error);
    EXPECT_THROW(set_code_miss_hook(&count_miss), quorvex::Error);
    EXPECT_THROW(forget_unmatched_overlays(), quorvex::Error);
    {
        // Declared before the system, so it is destroyed after it and the pointer stays valid for
        // the system's whole life.
        ProfileVariant edition;
        GuestSystem system(kRam, &edition);
        EXPECT_EQ(GuestSystem::current(), &system);
        EXPECT_EQ(&kernel(), &system.kernel());
        EXPECT_EQ(RunningKernel::find(), &system.kernel());
        EXPECT_EQ(active_variant(), &edition);
        EXPECT_EQ(system.edition(), &edition);

        g_misses = 0;
        set_code_miss_hook(&count_miss);
        EXPECT_TRUE(code_miss(system));
        EXPECT_EQ(g_misses, 1);

        // The pseudo functions the kernel registers reach the same kernel: with no thread at
        // all, its idle loop runs the clock to the deadlock stop.
        quorvex::Runtime& runtime = system.runtime();
        // Must come before the lookup, since installing the kernel is what registers the idle
        // function.
        system.kernel().install(runtime, 0, 0x08900000);
        const quorvex::TranslatedFunction idle = runtime.lookup_function(kernel_address::idle);
        ASSERT_NE(idle, nullptr);
        idle(runtime, runtime.cpu());
        EXPECT_EQ(runtime.stop_reason(), "PSP scheduler deadlock: no runnable thread");
        // The deadlock is declared only after the clock has run on for more than 18000 vblanks,
        // not as soon as no thread is found.
        EXPECT_GT(system.kernel().vblank_count(), 18000u);
    }
    EXPECT_EQ(GuestSystem::current(), nullptr);
    EXPECT_EQ(RunningKernel::find(), nullptr);
    EXPECT_EQ(active_variant(), nullptr);
    EXPECT_THROW(kernel(), quorvex::Error);
}

TEST_F(GuestSystemTest, OnlyOneExistsAtATime) {
    GuestSystem first(kRam);
    // Caught by hand because the message is checked too. FAIL() is reached only when the second
    // constructor returns normally.
    try {
        GuestSystem second(kRam);
        FAIL() << "a second guest system was built while one exists";
    } catch (const quorvex::Error& error) {
        EXPECT_STREQ(error.what(), "A guest system exists already; only one runs at a time");
    }
    // The refused construction must not unregister or replace the system that was there first.
    EXPECT_EQ(GuestSystem::current(), &first);
    EXPECT_EQ(&kernel(), &first.kernel());
}

TEST_F(GuestSystemTest, ARamSizeTheRuntimeRefusesLeavesNoGuestSystem) {
    // C++ doesn't run the destructor of an object whose constructor threw, so whatever was
    // registered by then has to be undone during the unwinding.
    EXPECT_ANY_THROW(GuestSystem(16u << 20));
    EXPECT_EQ(GuestSystem::current(), nullptr);
    EXPECT_EQ(RunningKernel::find(), nullptr);
    // Building one with a valid size shows that nothing was left registered; a leftover would make
    // this throw as a second system.
    GuestSystem system(kRam);
    EXPECT_EQ(GuestSystem::current(), &system);
}

// One row of the switch test: the four environment texts, then the settings they must produce.
// Null and an empty text are different inputs.
struct SwitchCase {
    const char* name;
    const char* trace;      // SKRQ_TRACE_KERNEL, nullptr: unset
    const char* busy_off;   // SKRQ_NO_BUSY_CLOCK
    const char* directory;  // SKRQ_OVERLAY_DIR
    const char* eager;      // SKRQ_OVERLAY_EAGER_LOAD
    bool want_trace;
    bool want_busy_clock;
    const char* want_directory;  // nullptr: beside the program
    bool want_eager;
};

class GuestSystemSwitches : public GuestSystemTest,
                            public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(GuestSystemSwitches, AreReadWhenItStartsAndKeptForItsLife) {
    const SwitchCase& c = GetParam();
    const char* values[] = {c.trace, c.busy_off, c.directory, c.eager};
    for (std::size_t i = 0; i < std::size(kSwitches); ++i)
        if (values[i] != nullptr) setenv(kSwitches[i], values[i], 1);

    GuestSystem system(kRam);
    clear_switches();                                          // read at the start, not later
    system.kernel().install(system.runtime(), 0, 0x08900000);  // a fresh kernel state keeps them

    EXPECT_EQ(system.kernel().settings().trace, c.want_trace);
    EXPECT_EQ(system.kernel().settings().busy_clock, c.want_busy_clock);
    // A folder given in the environment must come through unchanged. For the default only the last
    // component is compared, as the rest of the path depends on where the program lies.
    const OverlaySettings& overlays = system.overlays().settings();
    if (c.want_directory != nullptr)
        EXPECT_EQ(overlays.directory, std::filesystem::path(c.want_directory));
    else
        EXPECT_EQ(overlays.directory.filename(), "overlays");
    EXPECT_EQ(overlays.eager_load, c.want_eager);
}

// Tracing goes on and the busy clock off when their variable is set at all, so an empty text or
// "0" counts. Eager loading needs exactly "1": neither "true" nor "1 " with its trailing space
// will do. An empty folder text falls back to the default folder. The lambda turns each row's name
// into its test name, so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, GuestSystemSwitches,
    ::testing::Values(
        SwitchCase{"Unset", nullptr, nullptr, nullptr, nullptr, false, true, nullptr, false},
        SwitchCase{"SetEvenEmpty", "", "", "/tmp/ovl", "1", true, false, "/tmp/ovl", true},
        SwitchCase{"EmptyFolderAndOtherEagerTexts", "1", nullptr, "", "true", true, true, nullptr,
                   false},
        SwitchCase{"AnyValueSwitchesTheBusyClockOff", nullptr, "0", "rel/dir", "1 ", false, false,
                   "rel/dir", false}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace varnel
