/*
 * Collects damage events and the camera's view matrix from guest hooks for overlays to read. A
 * world-placed hit takes two steps: begin_hit notes target and impact point under the stack
 * pointer, and commit_hit finds that note again and adds the final damage. capture instead makes
 * an event from a single health store, without an impact point. Events wait in a bounded ring
 * until drain takes them. A mutex guards ring and camera, and a generation number drops hits that
 * began before the last clearing.
 */
#include "game/hooks/damage_events.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "game/hooks/game_run.h"
#include "game/hooks/guest_floats.h"
#include "game/hooks/guest_layout.h"
#include "game/hooks/hook_conventions.h"
#include "game/hooks/overlay_clock.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"

namespace varnel::tq::damage_events {

namespace {

using C = quorvex::AllegrexContext;

constexpr std::uint32_t kHealth = layout::actor_health;
constexpr std::uint32_t kHitFlags = 0x2B;
constexpr std::uint32_t kCameraReturn = 0x0886941C;
constexpr std::uint32_t kJrRa = 0x03E00008;
// The stack pointer at commit_hit is this far below the one at begin_hit: a hit begun at
// 0x09FFF000 is committed at 0x09FFEF70.
constexpr std::uint32_t kEntryFrame = 0x90;
constexpr std::uint32_t kStackLow = 0x08800090;
constexpr std::uint32_t kStackHigh = 0x09FFFFF0;
constexpr std::uint32_t kTargetBound = 0x017FFB00;
constexpr std::uint32_t kHitBound = 0x017FFF80;
constexpr std::uint32_t kImpactBound = 0x017FFFF4;
// Limit on the size of any coordinate or matrix value; larger ones are treated as garbage.
constexpr float kMagnitude = 10000000.0f;
// Nanoseconds, so 0.95 seconds between preview events.
constexpr std::int64_t kPreviewPeriod = 950000000;
constexpr std::uint32_t kPlayerHealth = layout::player_health;
constexpr std::uint32_t kPlayerPosition = 0x090B35C0;

struct PendingHit {
    // The stack pointer on entry. It tells nested calls apart, as each has its own frame.
    std::uint32_t key = 0;
    std::uint32_t target = 0;
    std::uint32_t hit = 0;
    std::uint64_t generation = 0;
    float impact[3] = {0, 0, 0};
    bool active = false;
};
static_assert(sizeof(PendingHit) == 40);

// The switches follow the overlays the user turned on, which stay on from one run to the next.
struct Switches {
    std::atomic<bool> enabled{false};
    std::atomic<bool> camera_enabled{false};
};

Switches& switches() {
    // Process-wide: mirrors of the overlays' activation, the user's choice for every run.
    static Switches s;
    return s;
}

// What the hooks saw of this run's hits and camera.
struct State {
    // Guards the ring, its count, the sequence and the camera. The pending slots are used outside
    // it, so begin_hit and commit_hit must run on the same thread.
    std::mutex mutex;
    PendingHit pending[16];
    Event ring[kRingSize];
    std::uint64_t count = 0;
    Camera camera;
    std::uint64_t last_sequence = 0;
    std::atomic<std::uint64_t> generation{0};
    std::int64_t last_preview = 0;
    bool previewed = false;
};

State& state() { return run_part<State>(); }

bool trace_on() {
    // Read once; the variable's presence counts, whatever its value.
    static const bool on = std::getenv("SKRQ_DAMAGE_TRACE") != nullptr;
    return on;
}

bool world_preview_on() {
    static const bool on = std::getenv("SKRQ_DAMAGE_WORLD_PREVIEW") != nullptr;
    return on;
}

bool usable(float value) { return std::isfinite(value) && std::fabs(value) <= kMagnitude; }

std::int16_t health_of(const quorvex::AotFastView& view, std::uint32_t object) {
    return static_cast<std::int16_t>(view.aot_load16(object + kHealth));
}

// Under the mutex.
void store(State& s, Event event) {
    if (s.count == kRingSize) {
        std::memmove(&s.ring[0], &s.ring[1], sizeof(Event) * (kRingSize - 1));
        --s.count;
    }
    event.sequence = ++s.last_sequence;
    s.ring[s.count++] = event;
}

// Call with the mutex held. Raising the generation makes commit_hit drop any hit begun earlier.
void empty(State& s) {
    s.count = 0;
    s.camera = Camera{};
    s.generation.fetch_add(1, std::memory_order_acq_rel);
}

void print_matrix(const char* tag, const float* m) {
    std::printf("%s", tag);
    for (int i = 0; i < 16; ++i) std::printf(" %.6f", static_cast<double>(m[i]));
    std::printf("\n");
    std::fflush(stdout);
}

// 1st, 65th, 129th ...
bool every_64th(std::uint64_t& counter) { return counter++ % 64 == 0; }

}  // namespace

Affinity affinity_from_flags(std::uint8_t flags) {
    // The 0x40 bit is tested first, so flags 0xC0 give negative, not critical.
    if (flags & 0x40) return Affinity::negative;
    if (flags & 0x80) return Affinity::critical;
    return Affinity::normal;
}

// Runs before the new health reaches memory: the old value is still in the actor and the new one
// is in V0.
void capture(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    if (!switches().enabled.load(std::memory_order_acquire)) return;
    State& s = state();
    if (!code_matches(view, code_groups::quest_overlay)) return;
    const std::uint32_t target = context.gpr[C::kS5];
    if (target == layout::player_actor || !pointer_ok(target, kObjectBound)) return;
    const std::int32_t health = health_of(view, target);
    if (health < 1) return;
    const std::int32_t stored = static_cast<std::int16_t>(context.gpr[C::kV0] & 0xFFFF);
    if (stored >= health) return;
    const std::int64_t now = overlay_now_ns();
    std::lock_guard lock(s.mutex);
    // Checked again under the mutex, because set_enabled may have switched off and emptied the
    // ring since the first check.
    if (!switches().enabled.load(std::memory_order_acquire)) return;
    Event e;
    e.actor = target;
    e.health_before = health;
    e.health_after = stored;
    // Damage stops at the health that was left: 30 health and a stored -12 give 30, while
    // health_after keeps -12.
    e.damage = health - (stored > 0 ? stored : 0);
    e.time = now;
    store(s, e);
}

void begin_hit(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    if (!switches().enabled.load(std::memory_order_acquire)) return;
    State& s = state();
    if (!code_matches(view, code_groups::hit_routine)) return;
    const std::uint32_t sp = context.gpr[C::kSp];
    PendingHit(&pending)[16] = s.pending;
    PendingHit* slot = nullptr;
    // A slot with the same stack pointer comes first, since a new call at that depth means the old
    // one is over. Next comes any idle slot, and with all 16 busy the first is overwritten.
    for (PendingHit& p : pending)
        if (p.key == sp) {
            slot = &p;
            break;
        }
    if (slot == nullptr)
        for (PendingHit& p : pending)
            if (!p.active) {
                slot = &p;
                break;
            }
    if (slot == nullptr) slot = &pending[0];
    *slot = PendingHit{};
    // The slot is cleared and keyed before the checks below, so a rejected hit also removes an
    // older one that commit_hit could have matched.
    slot->key = sp;

    const std::uint32_t target = context.gpr[C::kA2];
    const std::uint32_t hit = context.gpr[C::kA0];
    const std::uint32_t impact = context.gpr[C::kT1];
    if ((sp & 3u) != 0 || sp < kStackLow || sp > kStackHigh) return;
    if (!pointer_ok(target, kTargetBound) || target == layout::player_actor) return;
    if (!pointer_ok(hit, kHitBound) || !pointer_ok(impact, kImpactBound)) return;
    for (std::uint32_t i = 0; i < 3; ++i) {
        const float value = load_float(view, impact + 4 * i);
        if (!usable(value)) return;
        slot->impact[i] = value;
    }
    slot->target = target;
    slot->hit = hit;
    // Taken at the start, so a clear between the two steps can be noticed.
    slot->generation = s.generation.load(std::memory_order_acquire);
    slot->active = true;
}

void commit_hit(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    if (!switches().enabled.load(std::memory_order_acquire)) return;
    State& s = state();
    if (!code_matches(view, code_groups::hit_routine)) return;
    const std::uint32_t key = context.gpr[C::kSp] + kEntryFrame;
    PendingHit* slot = nullptr;
    for (PendingHit& p : s.pending)
        if (p.active && p.key == key) {
            slot = &p;
            break;
        }
    if (slot == nullptr) return;
    // Released before the remaining checks, so a hit is committed at most once even when one of
    // them rejects it.
    slot->active = false;
    if (slot->generation != s.generation.load(std::memory_order_acquire)) return;
    // Target and hit must still be in the expected registers, which guards against a stack address
    // reused by another call.
    if (slot->target != context.gpr[C::kS3] || slot->hit != context.gpr[C::kS5]) return;
    const std::int32_t damage = static_cast<std::int16_t>(context.gpr[C::kS1] & 0xFFFF);
    if (damage < 1) return;
    if (health_of(view, slot->target) < 1) return;
    const Affinity affinity = affinity_from_flags(view.aot_load8(slot->hit + kHitFlags));
    const std::int64_t now = overlay_now_ns();
    std::lock_guard lock(s.mutex);
    // The generation changes under the mutex, so only this second comparison rules out a clear
    // just before the store.
    if (!switches().enabled.load(std::memory_order_acquire) ||
        slot->generation != s.generation.load(std::memory_order_acquire))
        return;
    Event e;
    e.actor = slot->target;
    e.damage = damage;
    e.time = now;
    std::memcpy(e.impact, slot->impact, sizeof e.impact);
    e.affinity = affinity;
    e.world = true;
    store(s, e);
    if (trace_on()) {
        std::printf("[damage-hit] actor=%08x damage=%d affinity=%d impact=(%.3f,%.3f,%.3f)\n",
                    e.actor, e.damage, static_cast<int>(e.affinity),
                    static_cast<double>(e.impact[0]), static_cast<double>(e.impact[1]),
                    static_cast<double>(e.impact[2]));
        std::fflush(stdout);
    }
}

void capture_camera(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    const auto wanted = [] {
        return switches().enabled.load(std::memory_order_acquire) ||
               switches().camera_enabled.load(std::memory_order_acquire);
    };
    if (!wanted()) return;
    State& s = state();
    if (view.aot_load32(kCameraReturn) != kJrRa) return;
    float m[16];
    context.read_vfpu_matrix(m, 4, 4);
    // Process-wide: a trace's sampling count, not state of a run.
    static std::uint64_t raw_calls = 0;
    if (trace_on() && every_64th(raw_calls)) print_matrix("[damage-camera-raw]", m);
    // All 16 raw values must be usable, including the four that are overwritten next.
    for (float value : m)
        if (!usable(value)) return;
    // Forces the last element of each row to 0, 0, 0, 1, the form of a transform without
    // projection.
    m[3] = m[7] = m[11] = 0;
    m[15] = 1;
    for (int row = 0; row < 3; ++row) {
        const float* r = m + 4 * row;
        // The three axis rows must have a squared length within 0.05 of 1. A scale of 1.02 gives
        // 1.0404 and passes; 1.03 gives 1.0609 and is refused. The fourth row holds the
        // translation and is not tested.
        if (std::fabs(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] - 1.0f) > 0.05f) return;
    }
    const std::int64_t now = overlay_now_ns();
    std::lock_guard lock(s.mutex);
    if (!wanted()) return;
    std::memcpy(s.camera.view, m, sizeof m);
    s.camera.time = now;
    s.camera.valid = true;
    // Process-wide: a trace's sampling count, not state of a run.
    static std::uint64_t accepted = 0;
    if (trace_on() && every_64th(accepted)) print_matrix("[damage-camera] view", m);
    if (!world_preview_on()) return;
    if (s.previewed && now - s.last_preview <= kPreviewPeriod) return;
    // The preview waits for a free ring entry, so that it does not push out a real hit.
    if (view.aot_load16(kPlayerHealth) == 0 || s.count >= kRingSize) return;
    Event e;
    e.damage = 42;
    e.time = now;
    e.impact[0] = load_float(view, kPlayerPosition);
    e.impact[1] = load_float(view, kPlayerPosition + 4) + 100.0f;
    e.impact[2] = load_float(view, kPlayerPosition + 8);
    e.affinity = Affinity::critical;
    e.world = true;
    store(s, e);
    s.last_preview = now;
    s.previewed = true;
}

// Takes the events and leaves camera and generation alone, so hits in progress can still be
// committed. Without a run the batch is empty.
Batch drain() {
    Batch batch;
    State* s = run_part_if_running<State>();
    if (s == nullptr) return batch;
    std::lock_guard lock(s->mutex);
    std::memcpy(batch.events, s->ring, sizeof(Event) * s->count);
    batch.count = s->count;
    s->count = 0;
    return batch;
}

Camera camera() {
    State* s = run_part_if_running<State>();
    if (s == nullptr) return Camera{};
    std::lock_guard lock(s->mutex);
    return s->camera;
}

void clear() {
    State* s = run_part_if_running<State>();
    if (s == nullptr) return;
    std::lock_guard lock(s->mutex);
    empty(*s);
}

// Switch and clearing change together under the mutex, so no event from before the change is left
// in the ring. Turning on clears too, and without a run there is nothing to clear.
void set_enabled(bool on) {
    State* s = run_part_if_running<State>();
    if (s == nullptr) {
        switches().enabled.store(on, std::memory_order_release);
        return;
    }
    std::lock_guard lock(s->mutex);
    switches().enabled.store(on, std::memory_order_release);
    empty(*s);
}

bool enabled() { return switches().enabled.load(std::memory_order_acquire); }

void set_camera_enabled(bool on) { switches().camera_enabled.store(on, std::memory_order_release); }

std::uint64_t generation() {
    const State* s = run_part_if_running<State>();
    return s != nullptr ? s->generation.load(std::memory_order_acquire) : 0;
}

}  // namespace varnel::tq::damage_events
