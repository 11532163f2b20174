/*
 * Adds a provider's yaw and pitch step to the guest's aim object each time one of two hooked
 * places runs. `bow` and `bowgun` pick the register that holds the object and pass it to
 * `apply_aim`, which checks the switch, the code words and the address before it calls the
 * provider and writes. The switches are process-wide, while call times and switched-off routes
 * belong to the run. All of it is held in atomics, so the queries take no lock.
 */
#include "game/hooks/camera_aim.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>

#include "game/hooks/game_run.h"
#include "game/hooks/hook_conventions.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"

namespace varnel::tq::camera_aim {

namespace {

using C = quorvex::AllegrexContext;
// Leaves 0x700 bytes up to 0x0A000000, more than the highest offset used here, 1662.
constexpr std::uint32_t kAimObjectLast = 0x09FFF900;
// 800 is 0x320, the halfword `bow_site` stores through s1; 1662 below is 0x67E, the signed byte
// that `pitch_routine` updates.
constexpr std::uint32_t kAimYaw = 800;
constexpr std::uint32_t kAimPitch = 1662;
// Serves twice: how long an aim call counts as recent, and the longest time step handed to the
// provider.
constexpr std::uint64_t kRecentMs = 100;
constexpr std::uint64_t kFirstStepMs = 33;

constexpr std::array<CodeWord, 1> overlay_marker = {{
    layout::quest_scene_entry,
}};
constexpr std::array<CodeWord, 3> pitch_routine = {{
    {0x088D5EF0, 0x8083067E, "lb v1, 0x67E(a0)"},
    {0x088D5EF4, 0x00651821, "addu v1, v1, a1"},
    {0x088D5EF8, 0xA083067E, "sb v1, 0x67E(a0)"},
}};
constexpr std::array<CodeWord, 4> bow_site = {{
    {0x09BB6F84, 0xA6230320, "sh v1, 0x320(s1)"},
    {0x09BB6F88, 0x24030001, "addiu v1, zero, 1"},
    {0x09BB6F8C, 0x1203000A, "beq s0, v1, +0xA"},
    {0x09BB6F90, 0x02202021, "addu a0, s1, zero"},
}};
constexpr std::array<CodeWord, 4> bowgun_site = {{
    {0x09AA5244, 0x02402021, "addu a0, s2, zero"},
    {0x09AA5248, 0x240503ED, "addiu a1, zero, 0x3ED"},
    {0x09AA524C, 0x0E6A2D0A, "jal 0x09A8B428"},
    {0x09AA5250, 0x240603EE, "addiu a2, zero, 0x3EE"},
}};

// The camera's switch and aim come with the camera the user turned on, which stays on from one
// run to the next; the clock is the tests'.
struct Switches {
    std::atomic<bool> enabled{false};
    std::atomic<Provider> provider{nullptr};
    std::atomic<std::uint64_t (*)()> clock{nullptr};
};

Switches& switches() {
    // Process-wide: mirrors of the camera's activation and the clock tests replace.
    static Switches s;
    return s;
}

// What the aim hooks saw in this run: the sites found changed and the times of the last calls.
struct State {
    // Times are `aim_clock` readings, with 0 for no call yet. The arrays are indexed by AimRoute.
    std::atomic<std::uint64_t> last_aim{0};
    std::array<std::atomic<bool>, 2> off{};
    std::array<std::atomic<std::uint64_t>, 2> last_call{};
};

State& state() { return run_part<State>(); }

std::uint64_t monotonic_ms() {
    using namespace std::chrono;
    // The added 1 keeps 0 free to mean "never" in `recent` and `last_call`.
    return static_cast<std::uint64_t>(
               duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count()) +
           1;
}

}  // namespace

std::uint64_t aim_clock() {
    auto clock = switches().clock.load(std::memory_order_relaxed);
    return clock ? clock() : monotonic_ms();
}

void set_aim_clock(std::uint64_t (*clock)()) { switches().clock.store(clock); }

// The end is exclusive: 99 ms ago is recent, 100 ms is not. A `since` later than `now` is refused
// before the unsigned subtraction could wrap.
bool recent(std::uint64_t since, std::uint64_t now) {
    return since != 0 && now >= since && now - since < kRecentMs;
}

// The sum is taken in 64 bits, so no step can overflow it, and the limits fit a signed byte: 95 +
// 10 gives 100.
std::int8_t clamp_pitch(std::int32_t pitch, std::int32_t step) {
    const std::int64_t sum = std::int64_t{pitch} + step;
    return static_cast<std::int8_t>(std::clamp<std::int64_t>(sum, -100, 100));
}

bool aiming() {
    const State* s = run_part_if_running<State>();
    return switches().enabled.load() && s != nullptr && recent(s->last_aim.load(), aim_clock());
}

// Without a run the answer rests on the switch and provider alone, as no site can have been found
// changed yet. One changed site is enough to make it false.
bool armed() {
    const Switches& w = switches();
    if (!w.enabled.load() || w.provider.load() == nullptr) return false;
    const State* s = run_part_if_running<State>();
    return s == nullptr || (!s->off[0].load() && !s->off[1].load());
}

void reset() {
    State* const run = run_part_if_running<State>();
    if (run == nullptr) return;
    State& s = *run;
    for (int r = 0; r < 2; ++r) {
        s.off[r].store(false);
        s.last_call[r].store(0);
    }
    s.last_aim.store(0);
}

void set_enabled(bool on) {
    switches().enabled.store(on);
    State* const s = run_part_if_running<State>();
    // Clearing the time makes `aiming` stay false even if the switch comes back on within 100 ms.
    if (!on && s != nullptr) s->last_aim.store(0);
}

void set_provider(Provider provider) { switches().provider.store(provider); }

void apply_aim(const quorvex::AotFastView& view, AimRoute route, std::uint32_t aim_object) {
    const std::uint64_t now = aim_clock();
    const Provider provider = switches().provider.load();
    if (!switches().enabled.load() || provider == nullptr) return;
    State& s = state();
    const auto r = static_cast<std::uint32_t>(route);
    // The range test comes first because `r` indexes two-element arrays.
    if (r > 1 || s.off[r].load()) return;
    const auto& site =
        r == 0 ? std::span<const CodeWord>(bow_site) : std::span<const CodeWord>(bowgun_site);
    // The words are compared on every call, as the overlay's memory can hold other code later. A
    // mismatch turns off this route only, until `reset`.
    if (!code_matches(view, overlay_marker) || !code_matches(view, pitch_routine) ||
        !code_matches(view, site)) {
        s.off[r].store(true);
        return;
    }
    if (aim_object < kMainRamStart || aim_object > kAimObjectLast) return;
    // Stamped before the provider is asked, so `aiming` holds even when the step is zero.
    s.last_aim.store(now);
    const std::uint64_t previous = s.last_call[r].exchange(now);
    // Calls at 1000 and 1016 give 16 ms, or 0.016 s. The first call, or two within the same
    // millisecond, count as 33 ms, and a pause of 5 s is cut to 100 ms so the aim doesn't leap.
    std::uint64_t step_ms = previous != 0 && previous < now ? now - previous : kFirstStepMs;
    step_ms = std::min<std::uint64_t>(step_ms, kRecentMs);
    const AimStep step = provider(aim_object, route, static_cast<float>(step_ms) / 1000.0f);
    // Yaw wraps with its 16 bits, 65530 + 10 giving 4, as an angle should; pitch below stops at
    // its limits instead.
    if (step.yaw != 0)
        view.aot_store16(aim_object + kAimYaw,
                         static_cast<std::uint16_t>(view.aot_load16(aim_object + kAimYaw) +
                                                    static_cast<std::uint32_t>(step.yaw)));
    if (step.pitch != 0) {
        const auto pitch = static_cast<std::int8_t>(view.aot_load8(aim_object + kAimPitch));
        view.aot_store8(aim_object + kAimPitch,
                        static_cast<std::uint8_t>(clamp_pitch(pitch, step.pitch)));
    }
}

void bow(quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    apply_aim(view, AimRoute::bow, context.gpr[C::kS1]);
}

// The object is in s2 here, the register `bowgun_site` copies to a0, whereas the bow's code keeps
// it in s1.
void bowgun(quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    apply_aim(view, AimRoute::bowgun, context.gpr[C::kS2]);
}

}  // namespace varnel::tq::camera_aim
