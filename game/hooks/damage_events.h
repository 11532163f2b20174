#pragma once
// Damage dealt to enemies and the game's camera, captured by hooks in translated code: `capture`
// sees every health store on an enemy, `begin_hit` and `commit_hit` bracket the hit routine and
// yield events with the impact position and the hit's affinity, `capture_camera` copies the view
// matrix once per camera update. Events wait in a ring of 64 until the damage numbers drain
// them. Hooks and drawing run on the main thread; one mutex guards the hand-off.

#include <cstdint>

namespace quorvex {
struct AllegrexContext;
struct AotFastView;
}  // namespace quorvex

namespace varnel::tq::damage_events {

enum class Affinity : std::uint32_t { normal = 0, critical = 1, negative = 2 };

struct Event {
    std::uint32_t actor = 0;  // the damaged enemy object; 0 for a preview event
    std::int32_t health_before = 0;
    std::int32_t health_after = 0;
    std::int32_t damage = 0;  // at least 1
    std::uint64_t sequence = 0;
    std::int64_t time = 0;  // steady clock, nanoseconds
    float impact[3] = {0, 0, 0};
    Affinity affinity = Affinity::normal;
    bool world = false;  // impact holds a world position
};
static_assert(sizeof(Event) == 56);

constexpr std::uint64_t kRingSize = 64;

struct Batch {
    Event events[kRingSize];
    std::uint64_t count = 0;  // oldest first
};

struct Camera {
    float view[16] = {};  // row by row as read from the VFPU
    std::int64_t time = 0;
    bool valid = false;
};
static_assert(sizeof(Camera) == 80);

// Hooks.
void capture(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
void begin_hit(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
void commit_hit(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
void capture_camera(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view);

// Copies and empties the ring.
Batch drain();
Camera camera();
void clear();
void set_enabled(bool on);
bool enabled();
void set_camera_enabled(bool on);
std::uint64_t generation();
Affinity affinity_from_flags(std::uint8_t flags);

}  // namespace varnel::tq::damage_events
