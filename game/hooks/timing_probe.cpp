/*
 * Counts how often the game passes three guest addresses and prints the totals about once per
 * second of real time. install_timing_probe sets it up only when an environment variable asks for
 * it and the expected instruction words are in guest memory; from then on timing_probe_hook does
 * the counting and closes each window through print_summary. Probe and window belong to the
 * current run and are reset by an install. The native_ functions at the end give fixed or
 * pass-through answers while the 60 FPS mode is off.
 */
#include "game/hooks/timing_probe.h"

#include "game/hooks/timing_state.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "game/hooks/game_run.h"
#include "hle/kernel/kernel.h"
#include "runtime/cpu/context.h"
#include "runtime/dispatch_hooks.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"
#include "settings/settings.h"

namespace varnel::tq {

namespace {

using C = quorvex::AllegrexContext;

struct Word {
    std::uint32_t address;
    std::uint32_t value;
};

// One differing word here keeps the whole probe from being installed, while a mismatch in kActions
// only turns off the internal samples and navigation.
constexpr std::array<Word, 6> kFrameGate = {{{0x08859190, 0x3C0308A6},
                                             {0x08859194, 0x8C642D68},
                                             {0x088591A0, 0xAC642D68},
                                             {0x088591A4, 0x28830002},
                                             {0x088591B4, 0x90632D64},
                                             {0x088591D8, 0x0E22417B}}};

constexpr std::array<Word, 24> kActions = {{
    {0x08863894, 0x46020840}, {0x0886DFAC, 0x3C03089D}, {0x088638BC, 0xA220003E},
    {0x0886DFC4, 0x58600006}, {0x0886401C, 0xACB10030}, {0x0886DFF8, 0x03E00008},
    {0x08864368, 0xC4600014}, {0x0886EAC4, 0x24050001}, {0x08864370, 0x46001800},
    {0x08823A50, 0x27BDFFF0}, {0x088693D8, 0x86040008}, {0x088567B4, 0x3C020007},
    {0x0884D348, 0x24630001}, {0x088567BC, 0x9042AF1A}, {0x0884D418, 0x24630001},
    {0x088D5E30, 0x8E230614}, {0x0884D754, 0xA4850024}, {0x088D5ED4, 0x0E219592},
    {0x0883B72C, 0x30630010}, {0x088638C8, 0x46010000}, {0x08841B5C, 0x30420004},
    {0x0886399C, 0x24130001}, {0x088F6000, 0x30630010}, {0x08863D00, 0x27A50080},
}};

constexpr std::uint32_t kGatePc = 0x08859188;
constexpr std::uint32_t kTickCounter = 0x08A62D68;
constexpr std::uint32_t kBusyFlag = 0x08A62D64;
constexpr std::uint32_t kWaitPc = 0x0890E070;
constexpr std::uint32_t kGateReturn = 0x088591F8;
constexpr std::uint32_t kFlipPc = 0x0890E230;
// Bounds the caller map within one window, and so the number of caller lines a summary can print.
constexpr std::size_t kMaxCallers = 16;
constexpr std::int64_t kSecondNs = 1'000'000'000;

std::int64_t real_clock() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::atomic<std::int64_t (*)()> clock_source{real_clock};

using timing::now_ns;
using timing::Probe;
using timing::probe;

struct TimingWindow {
    std::int64_t start_ns = 0;
    std::uint64_t start_virtual_us = 0;
    std::uint64_t start_vblanks = 0;
    TimingCounts counts;
    std::map<std::uint32_t, std::uint64_t> callers;
};

bool exactly_one(const char* name) {
    const char* value = std::getenv(name);
    // Only the exact text 1 counts; "true", "01" or an empty value leave the option off.
    return value != nullptr && std::strcmp(value, "1") == 0;
}

bool words_match(const quorvex::GuestMemory& memory, const Word& w) {
    // The range is tested first, so no load is made from an address outside guest memory.
    return memory.contains(w.address, 4) && memory.load32(w.address) == w.value;
}

TimingWindow& window() { return run_part<TimingWindow>(); }

// The windows open and close from code hooks, which are handed no kernel: the run's clock is
// read where there is one.
void start_window(TimingWindow& w) {
    // Replacing the whole window clears the counts and callers too. Without a running kernel the
    // virtual time and vblank starts stay 0.
    w = TimingWindow{};
    w.start_ns = now_ns();
    if (const Kernel* k = RunningKernel::find()) {
        w.start_virtual_us = k->now_us();
        w.start_vblanks = k->vblank_count();
    }
}

void print_summary(TimingWindow& w, std::int64_t now) {
    std::uint64_t virtual_us = 0, vblanks = 0;
    // Without a kernel the virtual time and vblanks print as 0, while the real time and the hook
    // counts remain valid.
    if (const Kernel* k = RunningKernel::find()) {
        virtual_us = k->now_us() - w.start_virtual_us;
        vblanks = k->vblank_count() - w.start_vblanks;
    }
    const TimingCounts& c = w.counts;
    std::printf(
        "[tq-timing] real_s=%.3f virtual_s=%.3f vblanks=%llu gate_calls=%llu gate_wakes=%llu "
        "flip_imports=%llu tick0=%llu tick1=%llu tick_other=%llu busy=%llu\n",
        static_cast<double>(now - w.start_ns) / 1e9, static_cast<double>(virtual_us) / 1e6,
        static_cast<unsigned long long>(vblanks), static_cast<unsigned long long>(c.gate_calls),
        static_cast<unsigned long long>(c.gate_wakes),
        static_cast<unsigned long long>(c.flip_imports), static_cast<unsigned long long>(c.tick0),
        static_cast<unsigned long long>(c.tick1), static_cast<unsigned long long>(c.tick_other),
        static_cast<unsigned long long>(c.busy));
    for (const auto& [ra, flips] : w.callers)
        std::printf("[tq-timing-caller] return=0x%08x flips=%llu\n", ra,
                    static_cast<unsigned long long>(flips));
    timing::dump_samples();
    std::fflush(stdout);
    // Opens the next window with a fresh clock reading after the output is done, so time spent
    // printing is not counted in it.
    start_window(w);
}

void timing_probe_hook(quorvex::Runtime& runtime, quorvex::AllegrexContext& context,
                       std::uint32_t pc, std::int32_t) {
    // Tested first, so the other dispatched addresses leave before any state of the run is looked
    // up.
    if (pc != kGatePc && pc != kWaitPc && pc != kFlipPc) return;
    Probe& p = probe();
    if (!p.installed) return;
    TimingWindow& w = window();
    TimingCounts& c = w.counts;
    if (pc == kGatePc) {
        ++c.gate_calls;
        const quorvex::GuestMemory& memory = runtime.memory();
        const std::uint32_t tick =
            memory.contains(kTickCounter, 4) ? memory.load32(kTickCounter) : 0;
        // The counter's value picks one of three totals. An unreadable counter was taken as 0
        // above, so it adds to tick0.
        ++(tick == 0 ? c.tick0 : tick == 1 ? c.tick1 : c.tick_other);
        if (memory.contains(kBusyFlag, 1) && memory.load8(kBusyFlag) != 0) ++c.busy;
    } else if (pc == kWaitPc) {
        // Other code can reach the same wait, so only calls that return to the gate count as its
        // wakes.
        if (context.gpr[C::kRa] == kGateReturn) ++c.gate_wakes;
    } else {
        ++c.flip_imports;
        const std::uint32_t ra = context.gpr[C::kRa];
        const auto found = w.callers.find(ra);
        // Once 16 return addresses are known, a new one is not listed, though flip_imports still
        // counts it. The caller lines can therefore add up to less than the flip total.
        if (found != w.callers.end())
            ++found->second;
        else if (w.callers.size() < kMaxCallers)
            w.callers.emplace(ra, 1);
    }
    const std::int64_t now = now_ns();
    // The time is checked only at these three addresses and after counting, so a window may last
    // longer than a second, and the event that closes it is still part of it.
    if (now - w.start_ns >= kSecondNs) print_summary(w, now);
}

}  // namespace

namespace timing {
Probe& probe() { return run_part<Probe>(); }
std::int64_t now_ns() { return clock_source.load(std::memory_order_relaxed)(); }
}  // namespace timing

void install_timing_probe(quorvex::Runtime& runtime, const quorvex::Elf32Image&) {
    // Comes before the early returns below, so the 60 FPS state is reset even when the probe stays
    // off.
    initialize_native_60(runtime);
    Probe& p = probe();
    // A hook added by an earlier load stays on the runtime's list; it idles until installed.
    p = Probe{};
    if (!exactly_one("SKRQ_TRACE_TIMING")) return;
    const quorvex::GuestMemory& memory = runtime.memory();
    for (const Word& w : kFrameGate) {
        if (words_match(memory, w)) continue;
        std::printf("[tq-timing] unsupported frame-gate signature; probe disabled\n");
        std::fflush(stdout);
        return;
    }
    start_window(window());
    bool actions = true;
    // A single mismatch makes the result false for good, since each later comparison is combined
    // with it.
    for (const Word& w : kActions) actions = words_match(memory, w) && actions;
    p.start_ns = now_ns();
    p.quest_messages_only = exactly_one("SKRQ_TIMING_QUEST_MESSAGES_ONLY");
    p.player_state = exactly_one("SKRQ_TIMING_PLAYER_STATE");
    // Navigation needs the matching action words as well as the variable. It changes the current
    // settings, taking the throttle off and turning fast loading off. Without the match p.runtime
    // stays null.
    if (actions && exactly_one("SKRQ_TIMING_NAVIGATION")) {
        p.navigation = true;
        settings::Settings& s = settings::current();
        s.unthrottled = true;
        s.fast_loading = false;
        std::printf(
            "[tq-navigation] DIAGNOSTIC ONLY: accelerated navigation until active "
            "countdown\n");
        p.runtime = &runtime;
    } else if (actions) {
        p.runtime = &runtime;
    } else {
        std::printf("[tq-action] unsupported action signatures; internal samples disabled\n");
    }
    quorvex::set_runtime_pre_dispatch_hook(runtime, timing_probe_hook);
    // Set last, once the window and options are ready; until then the hook returns early.
    p.installed = true;
    std::printf("[tq-timing] USA observation probe enabled; requested game cadence %u FPS\n",
                native_60_requested() ? 60u : 30u);
    std::fflush(stdout);
}

TimingCounts timing_counts() {
    const TimingWindow* w = run_part_if_running<TimingWindow>();
    // These are the counts of the open window, so they fall back to zero after each summary.
    // Without a run the result is all zeros.
    return w != nullptr ? w->counts : TimingCounts{};
}
bool timing_probe_installed() {
    const Probe* p = run_part_if_running<Probe>();
    return p != nullptr && p->installed;
}
void set_timing_clock(std::int64_t (*clock)()) {
    // A null argument brings back the real clock, so now_ns always has a function to call.
    clock_source.store(clock ? clock : real_clock, std::memory_order_relaxed);
}

// --- the native-60 research interface: the mode is never switched on -----------------------

namespace {
struct Native60 {
    bool on = false;
    bool arming = false;
    quorvex::Runtime* runtime = nullptr;
};
Native60& native60() { return run_part<Native60>(); }
}  // namespace

void initialize_native_60(quorvex::Runtime&) { native60() = Native60{}; }
bool native_60_requested() { return false; }
// With the mode off the threshold is 2 and the two functions below return their input. Switched
// on, they would halve it: a clock of 7 would become 3, and a motion of 1.0 would become 0.5.
std::uint32_t native_frame_threshold() { return native60().on ? 1 : 2; }
std::uint32_t native_ui_clock(std::uint32_t n) { return native60().on ? n >> 1 : n; }
float native_message_motion(float x) { return native60().on ? x * 0.5f : x; }
float native_animation_step(float x) { return native_message_motion(x); }
float native_blend_increment(float x, std::uint32_t) { return x; }
// This and the tick functions below answer 1 for any argument and keep no count, which is why the
// matching reset and finish functions have nothing to do.
std::uint32_t native_blend_tick(std::uint32_t) { return 1; }
std::uint32_t native_fade_tick(std::uint32_t) { return 1; }
std::uint32_t native_message_tick(std::uint32_t) { return 1; }
std::uint32_t native_repeat_tick(std::uint32_t) { return 1; }
void native_blend_reset(std::uint32_t) {}
void native_blend_finish(std::uint32_t) {}
void native_fade_reset(std::uint32_t) {}
void native_message_reset(std::uint32_t) {}
void native_message_finish(std::uint32_t) {}
void native_repeat_reset(std::uint32_t) {}
void native_countdown_step(const quorvex::AllegrexContext&) {}

}  // namespace varnel::tq
