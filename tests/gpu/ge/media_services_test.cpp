// The display and GE services' pieces in-process: scan lines, displayed addresses, deadline
// snapping, the CPU frame's range check, block transfers, the flip and the registration.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app/system/guest_system.h"
#include "audio/audio_service.h"
#include "gpu/ge/camera_driver.h"
#include "gpu/ge/media_services.h"
#include "gpu/ge/media_state.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "profile/game_profile.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

// Exercises pieces of the display, GE and audio services without a guest program, checking
// results, host messages and calls on a renderer. The calculation tests pass plain numbers; the
// others build a GuestSystem, fill in its display state or its memory and registers, then call
// flip_frame or a handler looked up by NID. Lists and ignored-command counts belong to a
// GuestSystem, but the renderer and the end_frame hook are set through free functions outside it.
// A test that installs them must therefore remove them before the objects captured by their
// lambdas are gone.
TEST(Display, ScanLineAndVblankFlag) {
    EXPECT_EQ(display::scan_line(1000, 1000), 0u);
    // The last microsecond of a frame is still on the last of its 286 lines: 16682 * 286 / 16683 =
    // 285.98, cut to 285.
    EXPECT_EQ(display::scan_line(1000 + 16682, 1000), 285u);
    EXPECT_GT(display::scan_line(1000 + 16682, 1000), 271u);  // sceDisplayIsVblank's test
    // Half a frame is 8341 us after integer division, and 8341 * 286 / 16683 = 142.99 is cut to
    // 142, not rounded to 143.
    EXPECT_EQ(display::scan_line(1000 + 16683 / 2, 1000), 142u);
}

TEST(Display, PlainOffsetsAreShownFromVram) {
    // A bare offset gets the VRAM base 0x04000000 added. The two addresses below already name a
    // memory region and pass through unchanged, the second with its uncached bit still set.
    EXPECT_EQ(display::displayed_address(0x00088000), 0x04088000u);
    EXPECT_EQ(display::displayed_address(0x09000000), 0x09000000u);
    EXPECT_EQ(display::displayed_address(0x44000000), 0x44000000u);
}

TEST(Display, DeadlineSnapsOnlyOneOrTwoPeriodsLate) {
    // Two vblanks of 16683 us, that is a frame rate of one frame per two vblanks.
    constexpr std::uint64_t period = 33366;
    constexpr std::uint64_t base = 500000;
    struct Case {
        std::uint64_t vblanks_after;
        std::uint64_t expected_offset;
    };
    // Being late must not shift the rhythm: 3 vblanks after the base is 50049 us, which snaps back
    // to the deadline at 33366, and 5 vblanks (83415) snap back to 66732. At 1 vblank no deadline
    // has passed yet, so the current time itself is the answer. Even counts fall exactly on a
    // multiple of the period.
    for (const Case c : {Case{1, 16683}, Case{2, 33366}, Case{3, 33366}, Case{4, 66732},
                         Case{5, 66732}, Case{6, 100098}}) {
        EXPECT_EQ(display::deadline_base(base, period, base + c.vblanks_after * 16683),
                  base + c.expected_offset)
            << c.vblanks_after;
    }
    // Without an earlier base there is nothing to snap to, and the current time starts the rhythm.
    EXPECT_EQ(display::deadline_base(std::nullopt, period, 12345), 12345u);
}

TEST(Display, CpuFrameNeedsSaneSizesInOneMappedRange) {
    quorvex::GuestMemory memory(32u << 20);
    // The good frame that the bad cases vary: 512 * 272 * 4 = 0x88000 bytes, well inside the 32
    // MiB that end at 0x0A000000.
    EXPECT_NE(display::cpu_frame_pixels(memory, 0x09000000, 480, 272, 512), nullptr);
    struct Case {
        std::uint32_t address;
        std::int32_t width, height, buffer_width;
    };
    // Every case changes a single value of the good frame, so a failure points at one check. At
    // 0x09F80000 the frame would end at 0x0A008000, which is 0x8000 bytes too far.
    for (const Case c : {
             Case{0x09000000, 0, 272, 512},           // no width
             Case{0x09000000, 480, -1, 512},          // negative height
             Case{0x09000000, 513, 272, 512},         // wider than the buffer
             Case{0x09000000, 480, 0x7FFFFFFF, 512},  // 32-bit size would wrap
             Case{0x09F80000, 480, 272, 512},         // runs past the end of RAM
             Case{0x09000000, 480, 272, -512},        // negative buffer width
         })
        EXPECT_EQ(display::cpu_frame_pixels(memory, c.address, c.width, c.height, c.buffer_width),
                  nullptr)
            << std::hex << c.address << ' ' << c.width << ' ' << c.height << ' ' << c.buffer_width;
}

TEST(GeTransfer, OverlappingRowsAndWrappingStrides) {
    quorvex::GuestMemory memory(32u << 20);
    // Each byte holds its own offset, so a byte copied from the wrong place shows where it came
    // from.
    for (std::uint32_t i = 0; i < 64; ++i)
        memory.store8(0x08100000 + i, static_cast<std::uint8_t>(i));
    gpu::BlockTransfer t;
    t.src_address = 0x08100000;
    // The 32 bytes of the row land 2 bytes further on, over their own source. A plain ascending
    // byte copy would read bytes it had just written and repeat 0, 1, 0, 1; the expected result is
    // 0 to 31 as they were before the transfer.
    t.dst_address = 0x08100002;  // one row, overlapping forwards
    t.src_stride = t.dst_stride = 64;
    t.width = 16;
    t.height = 1;
    t.bytes_per_pixel = 2;
    ge::perform_block_transfer(memory, t);
    for (std::uint32_t i = 0; i < 32; ++i) EXPECT_EQ(memory.load8(0x08100002 + i), i) << i;

    // A stride and offset that reach beyond 4 GiB in 64 bits must not wrap back into RAM.
    t.src_address = 0x08100000;
    t.src_stride = 0xFFFF;
    t.src_y = 0x3FF;
    t.dst_address = 0x08200000;
    t.dst_stride = 16;
    t.dst_y = 0;
    t.height = 0x3FF;
    t.bytes_per_pixel = 4;
    // A marker in the first destination word: it survives only if the transfer is refused before
    // its first pixel is written.
    memory.store32(0x08200000, 0x12345678);
    ge::perform_block_transfer(memory, t);
    EXPECT_EQ(memory.load32(0x08200000), 0x12345678u);
}

// The flip against a scripted renderer: what it uploads, presents and when it stops the run.
class FlipTest : public ::testing::Test {
protected:
    // The arguments of one upload_frame call, apart from the pixel pointer.
    struct Upload {
        std::uint32_t address;
        int width, height, stride;
    };
    // The system and the vectors below are already constructed when this body runs, so the lambdas
    // may capture `this`. They stay reachable through the global hooks until the destructor clears
    // them.
    FlipTest() {
        auto renderer = std::make_unique<gpu::RendererHooks>();
        renderer->available = [] { return true; };
        renderer->upload_frame = [this](std::uint32_t address, const std::uint8_t*, int w, int h,
                                        int stride) {
            uploads.push_back({address, w, h, stride});
        };
        // Records the address and reports success, so a flip goes on as with a working window.
        renderer->present = [this](std::uint32_t address, auto) {
            presented.push_back(address);
            return true;
        };
        // Read at each call, so a test can close the window before it flips.
        renderer->pump_events = [this] { return window_open; };
        set_renderer(std::move(renderer));
        media_host_hooks().end_frame = [this](std::uint64_t, bool) { ++frames_ended; };
    }
    // Runs before the members are destroyed, so no hook is left pointing at a dead fixture when
    // the next test starts.
    ~FlipTest() override {
        set_renderer(nullptr);
        media_host_hooks().end_frame = {};
    }
    // Puts the mode and frame buffer straight into the kernel's DisplayState, where flip_frame
    // finds them, instead of going through the guest calls that set them. `width` is the buffer's
    // width in pixels; the visible size comes from `mode`.
    void flip(std::uint32_t top, std::int32_t width, std::int32_t format, DisplayMode mode) {
        DisplayState& display = system.kernel().parts().get<DisplayState>();
        display.display_mode = mode;
        display.frame_buffer = {top, width, format};
        flip_frame(system.kernel(), system.runtime());
    }

    GuestSystem system{32u << 20};
    std::vector<Upload> uploads;
    std::vector<std::uint32_t> presented;
    bool window_open = true;
    int frames_ended = 0;
};

TEST_F(FlipTest, UploadsOnlySaneCpuFramesInMainMemory) {
    ::testing::internal::CaptureStderr();
    flip(0x09000000, 512, 3, {0, 480, 272});  // a 32-bit frame drawn by the CPU
    flip(0x09000000, 512, 1, {0, 480, 272});  // 16-bit: not uploaded
    flip(0x00088000, 512, 3, {0, 480, 272});  // VRAM: the renderer drew it
    // The mode shows 600 pixels from rows of 512, so the size check refuses the upload.
    flip(0x09000000, 512, 3, {0, 600, 272});  // wider than its buffer
    // 0x09FF0000 + 0x88000 = 0x0A078000 lies beyond the end of RAM at 0x0A000000.
    flip(0x09FF0000, 512, 3, {0, 480, 272});  // runs off the end of RAM
    const std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].address, 0x09000000u);
    EXPECT_EQ(uploads[0].width, 480);
    EXPECT_EQ(uploads[0].height, 272);
    EXPECT_EQ(uploads[0].stride, 512);
    // All five flips are presented, whether or not their pixels were uploaded, and the VRAM offset
    // 0x00088000 arrives as 0x04088000.
    EXPECT_EQ(presented, (std::vector<std::uint32_t>{0x09000000, 0x09000000, 0x04088000, 0x09000000,
                                                     0x09FF0000}));
    // Two of the flips were refused, yet the message appears once. The 16-bit and VRAM frames are
    // passed over silently.
    EXPECT_EQ(err,
              "[display] a CPU-drawn frame with bad sizes or outside guest memory is not shown\n");
    EXPECT_EQ(frames_ended, 5);
    EXPECT_TRUE(system.runtime().stop_reason().empty());
}

TEST_F(FlipTest, ClosedWindowStopsTheRunAfterTheFrameWasPresented) {
    // Must be set before the flip, which asks the window during its own run.
    window_open = false;
    flip(0x04000000, 512, 3, {0, 480, 272});
    // The frame on which the window closes is still presented and counted; only then does the run
    // get its stop reason.
    EXPECT_EQ(presented.size(), 1u);
    EXPECT_EQ(frames_ended, 1);
    EXPECT_EQ(system.runtime().stop_reason(), "window closed");
}

// The compiled NID table without the rows of one function name.
void add_nids_without(quorvex::Runtime& runtime, std::string_view left_out) {
    // Matching is by function name alone, so a name listed under several modules is left out of
    // them all.
    for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
        if (row.name != left_out) runtime.nids().add(row.module, row.nid, row.name);
}

TEST(Registration, MissingRequiredNameStopsStartUpMissingOptionalNameDoesNot) {
    {
        // A system for each case gives each one an empty NID registry; rows added for an earlier
        // case would otherwise supply the name that is meant to be missing.
        GuestSystem system{32u << 20};
        add_nids_without(system.runtime(), "sceAudioChReserve");
        HleRegistrar registrar(system.runtime());
        // Caught by hand rather than with EXPECT_THROW, because the message has to name the
        // module, the function and the table.
        try {
            register_audio(registrar);
            ADD_FAILURE() << "registered without sceAudioChReserve";
        } catch (const quorvex::Error& error) {
            EXPECT_STREQ(error.what(),
                         "Unknown HLE function sceAudio::sceAudioChReserve (missing from "
                         "configs/nids.csv)");
        }
    }
    {
        GuestSystem system{32u << 20};
        add_nids_without(system.runtime(), "sceGeListSync");
        HleRegistrar registrar(system.runtime());
        EXPECT_THROW(register_ge(registrar), quorvex::Error);
    }
    GuestSystem system{32u << 20};
    add_nids_without(system.runtime(), "__sceSasSetVoicePCM");
    HleRegistrar registrar(system.runtime());
    EXPECT_NO_THROW(register_audio(registrar));
    // Shows that registration carried on past the missing optional name and bound the rest, rather
    // than giving up quietly.
    EXPECT_GT(registrar.bound_count(), 30u);
}

// A renderer whose submit fails as a guest memory access does: the list is aborted (reported
// once), counts as done, and the enqueue still answers its id.
TEST(GeService, FailingListIsReportedOnceAndCountsAsDone) {
    GuestSystem system{32u << 20};
    quorvex::Runtime& runtime = system.runtime();
    add_nids_without(runtime, "");
    HleRegistrar registrar(runtime);
    register_ge(registrar);
    // The handlers are fetched by module and NID, the same key a guest import uses, and called
    // directly with the CPU registers as arguments.
    const quorvex::HleFunction enqueue = registrar.bound_function("sceGe_user", 0xAB49E76A);
    const quorvex::HleFunction list_sync = registrar.bound_function("sceGe_user", 0x03444EB4);
    ASSERT_TRUE(enqueue && list_sync);
    auto renderer = std::make_unique<gpu::RendererHooks>();
    renderer->available = [] { return true; };
    int submitted = 0;
    // Counts before it throws, so the count tells how many lists got as far as drawing.
    renderer->submit = [&](const gpu::DrawCall&, const quorvex::GuestMemory&) {
        ++submitted;
        throw quorvex::Error("Guest memory access outside PSP RAM/EDRAM at 0x0C000000");
    };
    set_renderer(std::move(renderer));

    quorvex::GuestMemory& memory = runtime.memory();
    constexpr std::uint32_t list = 0x08100000;
    // The top byte of a word is the command and the low 24 bits its argument. The vertex address
    // 0x200000 is joined to the base 0x08000000, which gives 0x08200000.
    const std::uint32_t words[] = {
        0x12000000u | (1u << 23) | (3u << 7),  // through-mode float positions
        0x10080000u,                           // base 0x08000000
        0x01200000u,                           // vertices at 0x08200000
        0x04060002u,                           // a sprite
        0x0C000000u,                           // END (not reached)
    };
    for (std::uint32_t i = 0; i < 5; ++i) memory.store32(list + 4 * i, words[i]);
    quorvex::AllegrexContext& context = runtime.cpu();
    ::testing::internal::CaptureStderr();
    std::uint32_t ids[2] = {};
    // The same list is queued twice: the second pass proves that a failed list neither blocks the
    // next one nor repeats the message.
    for (std::uint32_t& id : ids) {
        // Registers 4 to 6 carry the first three arguments: the list address, a stall address of 0
        // so the list runs without stopping, and -1 for no callback. Register 2 receives the
        // result.
        context.gpr[4] = list;
        context.gpr[5] = 0;
        context.gpr[6] = 0xFFFFFFFF;
        enqueue(runtime, context);
        id = context.gpr[2];
        context.gpr[4] = id;
        list_sync(runtime, context);
        EXPECT_EQ(context.gpr[2], 0u);  // done
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The submit lambda refers to the local `submitted`, so the renderer has to go before this
    // function returns.
    set_renderer(nullptr);
    EXPECT_EQ(ids[1], ids[0] + 1);
    // Both lists reached the renderer and failed there, so the single message below is the report
    // being held back, not a list that never ran.
    EXPECT_EQ(submitted, 2);
    EXPECT_EQ(err,
              "[ge] display list aborted: Guest memory access outside PSP RAM/EDRAM at "
              "0x0C000000\n");
}

// The lists of a run are its own: every guest system numbers its lists from the first.
TEST(GeService, EachGuestSystemStartsWithItsOwnLists) {
    // The second pass runs in the same process. A list counter shared between systems would answer
    // 2 there instead of 1.
    for (int run = 0; run < 2; ++run) {
        GuestSystem system{32u << 20};
        quorvex::Runtime& runtime = system.runtime();
        add_nids_without(runtime, "");
        HleRegistrar registrar(runtime);
        register_ge(registrar);
        const quorvex::HleFunction enqueue = registrar.bound_function("sceGe_user", 0xAB49E76A);
        const quorvex::HleFunction list_sync = registrar.bound_function("sceGe_user", 0x03444EB4);
        ASSERT_TRUE(enqueue && list_sync);
        constexpr std::uint32_t list = 0x08100000;
        // One END word is the shortest list that can finish, so sync can answer 0 straight away.
        runtime.memory().store32(list, 0x0C000000u);  // END
        quorvex::AllegrexContext& context = runtime.cpu();
        context.gpr[4] = list;
        context.gpr[5] = 0;
        context.gpr[6] = 0xFFFFFFFF;
        enqueue(runtime, context);
        EXPECT_EQ(context.gpr[2], 1u) << run;
        context.gpr[4] = 1;
        list_sync(runtime, context);
        EXPECT_EQ(context.gpr[2], 0u) << run;  // done
    }
}

// The commands a run's engine ignored are that run's: the second guest system counts its own
// ignored command once, not on top of the first's.
TEST(GeService, EachGuestSystemCountsItsOwnIgnoredCommands) {
    // A count kept outside the system would print x2 on the second pass.
    for (int run = 0; run < 2; ++run) {
        GuestSystem system{32u << 20};
        quorvex::Runtime& runtime = system.runtime();
        add_nids_without(runtime, "");
        HleRegistrar registrar(runtime);
        register_ge(registrar);
        const quorvex::HleFunction enqueue = registrar.bound_function("sceGe_user", 0xAB49E76A);
        ASSERT_TRUE(enqueue);
        constexpr std::uint32_t list = 0x08100000;
        // Command 0xEF with argument 0xABC, the value the report gives as `first`.
        runtime.memory().store32(list, 0xEF000ABCu);      // a command no handler takes
        runtime.memory().store32(list + 4, 0x0C000000u);  // END
        quorvex::AllegrexContext& context = runtime.cpu();
        context.gpr[4] = list;
        context.gpr[5] = 0;
        context.gpr[6] = 0xFFFFFFFF;
        enqueue(runtime, context);
        ::testing::internal::CaptureStdout();
        // The engine is reached through the kernel's parts, where register_ge's handlers keep the
        // state of this run.
        system.kernel().parts().get<GeListState>().ge.report_ignored_commands();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(),
                  "GE commands ignored: 1 distinct\n  0xef x1 first=0xabc\n")
            << run;
    }
}

TEST(RendererAttachment, HeadlessLineOnceForTwoCalls) {
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ensure_renderer(), nullptr);
    // The second call answers null again but must not print the line again.
    EXPECT_EQ(ensure_renderer(), nullptr);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Renderer: disabled by SKRQ_NO_RENDER\n");
}

}  // namespace
}  // namespace varnel
