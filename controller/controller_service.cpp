/*
 * Answers the guest's sceCtrl calls: buffered pad reads, the latch of presses and releases, and
 * the sampling settings. The pad state comes from the active renderer's hooks and is then adjusted
 * for the game's camera driver before it is copied into guest memory. Two vblank hooks, each added
 * by the first call that needs it, count the samples that became ready and gather button changes
 * in the state kept with the kernel. A read either finishes at once with what is ready or blocks
 * the calling thread until a vblank.
 */
#include "controller/controller_service.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <utility>

#include "gpu/ge/camera_driver.h"
#include "gpu/ge/media_state.h"
#include "hle/kernel/fast_loading.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "profile/env.h"
#include "profile/game_profile.h"
#include "runtime/memory/memory.h"
#include "settings/settings.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;

// The most samples one call can write, and also where the count of ready samples stops growing.
constexpr std::uint32_t kMaxSamples = 64;

// The controller service's part: the sampling settings, the samples the vblanks made ready and
// the latch of presses and releases; each vblank hook is added once a run.
struct ControllerState : RunPart {
    std::int32_t sampling_cycle = 0;
    std::int32_t sampling_mode = 0;
    bool sample_hook_added = false;
    // Vblanks counted since the last buffered read took its samples, from 0 to 64. It is a count
    // alone: no pad states are stored for them.
    std::uint32_t pending = 0;
    // Set while a blocked read waits, so the vblank that wakes it is not also counted as a new
    // sample.
    bool blocked_read_takes_vblank = false;
    bool latch_hook_added = false;
    std::uint32_t make = 0;
    std::uint32_t release = 0;
    // The buttons at the last vblank the latch saw, against which the next vblank finds changes.
    std::uint32_t previous = 0;
    std::uint32_t vblanks = 0;
};

// The environment is looked at on the first call only; a later change of the variable has no
// effect.
bool pad_at_flip() {
    static const bool on = env_set("PAD_AT_FLIP");
    return on;
}

bool read_waits() {
    static const bool on = env_set("CTRL_READ_WAITS");
    return on;
}

// A request for 0 samples counts as 1, and one for 100 is cut to 64.
std::uint32_t clamp_count(std::uint32_t count) {
    return count == 0 ? 1 : std::min(count, kMaxSamples);
}

// One sample of a buffered read, as the guest reads it.
struct GuestCtrlSample {
    std::uint32_t timestamp;
    std::uint32_t buttons;
    std::uint32_t sticks;  // left x, left y, right x, right y from the low byte up
    std::uint32_t reserved;
};

// The latch record: the presses and releases since the last read, then the buttons held and
// those not held.
struct GuestCtrlLatch {
    std::uint32_t make;
    std::uint32_t release;
    std::uint32_t press;
    std::uint32_t not_pressed;
};

// Writes the same sample count times, since there is no history to draw on. The timestamp keeps
// the low 32 bits of the clock and so wraps.
void write_samples(GuestPtr<GuestCtrlSample> samples, std::uint32_t count,
                   const input::PadState& pad, std::uint64_t now) {
    // Centred sticks, 0x80 on each axis, pack to 0x80808080. The top byte is cast to unsigned
    // first, because 0x80 shifted by 24 does not fit a signed int.
    const GuestCtrlSample sample{static_cast<std::uint32_t>(now), pad.buttons,
                                 static_cast<std::uint32_t>(pad.left_x) | (pad.left_y << 8) |
                                     (pad.right_x << 16) |
                                     (static_cast<std::uint32_t>(pad.right_y) << 24),
                                 0};
    for (std::uint32_t i = 0; i < count; ++i) samples.at(i).store(sample);
}

// Stretches one axis so that the whole stick vector reaches length 127, then centres it on 128.
// With an axis of 3 and a length of 5, 76.2 rounds to 76 and gives 204. The length must not be 0;
// the caller checks that.
std::uint8_t full_deflection(int axis, double length) {
    return static_cast<std::uint8_t>(
        std::clamp<long>(std::lround(axis * 127.0 / length) + 128, 0, 255));
}

void install_sample_hook(Kernel& k, ControllerState& c) {
    if (c.sample_hook_added) return;
    c.sample_hook_added = true;
    // The part lives as long as the kernel that calls the hook.
    k.add_vblank_hook([&c] {
        if (c.blocked_read_takes_vblank)
            c.blocked_read_takes_vblank = false;
        else
            c.pending = std::min(c.pending + 1, kMaxSamples);
    });
}

// Returns at once with the samples made ready since the last read, or writes the current state and
// blocks until a vblank if there are none or if reads are set to wait. It gives its answer through
// finish or block and so returns nothing itself.
void sceCtrlReadBufferPositive(Kernel& k, AllegrexContext& context, ControllerState& c,
                               GuestPtr<GuestCtrlSample> samples, std::uint32_t requested) {
    const std::uint32_t count = clamp_count(requested);
    install_sample_hook(k, c);
    if (read_waits()) {
        trace_pacing(k, "sceCtrlReadBufferPositive", 0);
    } else {
        const std::uint32_t taken = std::min(count, c.pending);
        // Samples beyond the request are dropped, not kept: with 5 ready and 1 requested, 1 is
        // written and the next read starts from 0.
        c.pending = 0;
        trace_pacing(k, "sceCtrlReadBufferPositive", taken);
        if (taken > 0) {
            write_samples(samples, taken, controller::current_sample(k), k.now_us());
            k.finish(context, taken);
            return;
        }
    }
    // Written before the thread blocks, so the guest wakes to the pad as it was at the call.
    write_samples(samples, count, controller::current_sample(k), k.now_us());
    // Without this the waking vblank would leave one sample ready, and a guest reading in a loop
    // would wait on only every second read.
    c.blocked_read_takes_vblank = true;
    WaitState wait;
    wait.kind = WaitKind::vblank;
    wait.object = 1;
    k.block(context, std::move(wait), count);
}

// Never waits and leaves the count of ready samples alone, so it takes nothing from a later
// buffered read.
std::uint32_t sceCtrlPeekBufferPositive(Kernel& k, GuestPtr<GuestCtrlSample> samples,
                                        std::uint32_t requested) {
    const std::uint32_t count = clamp_count(requested);
    write_samples(samples, count, controller::current_sample(k), k.now_us());
    return count;
}

// Writes the latch record (0: none) and answers the vblanks since the last latch read.
std::uint32_t latch_vblanks(Kernel& k, GuestPtr<GuestCtrlLatch> latch) {
    ControllerState& c = k.parts().get<ControllerState>();
    if (!c.latch_hook_added) {
        c.latch_hook_added = true;
        c.make = c.release = c.vblanks = 0;
        // Buttons already held at the first call become the starting point, so they are not
        // reported as fresh presses.
        c.previous = controller::current_sample(k).buttons;
        // The part lives as long as the kernel that calls the hook.
        k.add_vblank_hook([&c, &k] {
            const std::uint32_t now = controller::current_sample(k).buttons;
            // If the buttons go from 0b0011 to 0b0110, make gains 0b0100 and release gains 0b0001.
            // The bits add up over vblanks, so a button pressed and let go between two reads shows
            // in both.
            c.make |= now & ~c.previous;
            c.release |= c.previous & ~now;
            ++c.vblanks;
            c.previous = now;
        });
    }
    // The held buttons are those of the last vblank seen, which keeps them in step with the
    // presses and releases beside them.
    if (latch) latch.store({c.make, c.release, c.previous, ~c.previous});
    const std::uint32_t vblanks = c.vblanks;
    c.make = c.release = c.vblanks = 0;
    return vblanks;
}

std::uint32_t sceCtrlPeekLatch(Kernel& k, GuestPtr<GuestCtrlLatch> latch) {
    return latch_vblanks(k, latch);
}

void sceCtrlReadLatch(Kernel& k, AllegrexContext& context, GuestPtr<GuestCtrlLatch> latch) {
    const std::uint32_t vblanks = latch_vblanks(k, latch);
    trace_pacing(k, "sceCtrlReadLatch", vblanks);
    if (!read_waits()) {
        k.finish(context, vblanks);
        return;
    }
    WaitState wait;
    wait.kind = WaitKind::vblank;
    wait.object = 1;
    // The wait itself lasts until a vblank, so a read that found none since the last one answers 1
    // and not 0.
    k.block(context, std::move(wait), vblanks == 0 ? 1 : vblanks);
}

std::uint32_t sceCtrlSetIdleCancelThreshold() { return 0; }

std::int32_t sceCtrlSetSamplingCycle(ControllerState& c, std::int32_t cycle) {
    return std::exchange(c.sampling_cycle, cycle);
}

// Answers the mode that was set before, and traces only a real change, so a game setting the same
// mode again does not fill the log.
std::int32_t sceCtrlSetSamplingMode(ControllerState& c, std::int32_t mode) {
    const std::int32_t previous = std::exchange(c.sampling_mode, mode);
    if (env_set("TRACE_PAD") && previous != mode)
        std::cout << "[pad] sceCtrlSetSamplingMode " << mode << '\n';
    return previous;
}

}  // namespace

namespace controller {

// Lets host code read the latch through a plain guest address; it shares the gathered bits with
// the guest's own calls.
std::uint32_t read_latch(Kernel& k, quorvex::GuestMemory& memory, std::uint32_t address) {
    return latch_vblanks(k, GuestPtr<GuestCtrlLatch>(memory, address));
}

// Builds the pad state the guest sees. The order matters: the pad is refreshed, its buttons are
// noted, and then at most one of the camera rules changes the right stick. With no renderer the
// default state is returned.
input::PadState current_sample(Kernel& k) {
    input::PadState sample;
    gpu::RendererHooks* r = active_renderer();
    if (r == nullptr) return sample;
    // Refreshes the pad right before it is read, unless the environment asks to keep the state the
    // renderer already holds.
    if (!pad_at_flip() && r->sample_pad) r->sample_pad();
    if (r->pad) sample = r->pad();
    fast_loading::note_buttons(k, sample.buttons != 0);
    const CameraDriver* driver = game().camera_driver;
    if (driver == nullptr) return sample;
    if (driver->driving && driver->driving()) {
        // While the driver moves the camera itself, the guest is shown a centred right stick, so
        // the same movement does not turn it twice.
        sample.right_x = sample.right_y = 0x80;
        return sample;
    }
    if (driver->aim_boost && driver->aim_boost()) {
        int dx = sample.right_x - 128;
        int dy = sample.right_y - 128;
        float x = 0, y = 0;
        // The mouse counts only when the stick is centred, so a deflected stick wins.
        if (dx == 0 && dy == 0 && driver->mouse_aim && driver->mouse_aim(&x, &y)) {
            dx = static_cast<int>(std::lround(x * 127.0));
            dy = static_cast<int>(std::lround(y * 127.0));
        }
        const double length = std::sqrt(static_cast<double>(dx * dx + dy * dy));
        // A centred stick with no mouse movement has length 0 and stays as it is. Otherwise the
        // direction is kept and the push made full: an offset of 30, -40 has length 50 and becomes
        // 204, 26.
        if (length > 0) {
            sample.right_x = full_deflection(dx, length);
            sample.right_y = full_deflection(dy, length);
        }
        return sample;
    }
    if (sample.right_x == 0x80 && sample.right_y == 0x80 &&
        settings::current().right_stick == settings::RightStick::camera &&
        driver->mouse_stock_turn) {
        const int turn = driver->mouse_stock_turn();
        // Only the sign of the turn is used: right gives 255, left gives 1, both 127 from the
        // centre.
        if (turn != 0) sample.right_x = turn > 0 ? 255 : 1;
    }
    return sample;
}

void register_functions(HleRegistrar& registrar) {
    constexpr std::string_view module = "sceCtrl";
    registrar.add<&sceCtrlSetIdleCancelThreshold>(module, "sceCtrlSetIdleCancelThreshold");
    registrar.add<&sceCtrlSetSamplingCycle>(module, "sceCtrlSetSamplingCycle");
    registrar.add<&sceCtrlSetSamplingMode>(module, "sceCtrlSetSamplingMode");
    // The two read calls return void because they may block; the other handlers return their
    // answer directly.
    registrar.add<&sceCtrlReadBufferPositive>(module, "sceCtrlReadBufferPositive");
    registrar.add<&sceCtrlPeekBufferPositive>(module, "sceCtrlPeekBufferPositive");
    registrar.add<&sceCtrlPeekLatch>(module, "sceCtrlPeekLatch");
    registrar.add<&sceCtrlReadLatch>(module, "sceCtrlReadLatch");
}

}  // namespace controller
}  // namespace varnel
