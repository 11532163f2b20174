#pragma once
// The modern camera: a free right-stick camera that turns the game's quest camera directly,
// moves its elevation between soft limits, re-frames it from that elevation, snaps onto the
// selected large enemy (left trigger) and cycles the target (right trigger). The camera driver
// calls `frame`, `driving`, `degrees_per_second` and `triggers`; translated code calls the two
// hooks `yaw` and `geometry`. Main thread only; the options and flags are atomics.

#include <array>
#include <cstdint>

#include "game/hooks/camera_aim.h"

namespace quorvex {
struct AllegrexContext;
struct AotFastView;
class Runtime;
}  // namespace quorvex

namespace varnel::tq::modern_camera {

struct Controls {
    float horizontal_sensitivity = 1.0f;
    float vertical_sensitivity = 1.0f;
    float smoothing = 0.0f;  // percent
    bool invert_horizontal = false;
    bool invert_vertical = false;
    bool targeting = true;
    float response_curve = 1.8f;
    float pitch_min = -20.0f;  // degrees
    float pitch_max = 70.0f;
    bool aim_enabled = true;
    float aim_sensitivity = 1.0f;
    float aim_curve = 2.0f;
    float aim_smoothing = 30.0f;  // percent
    float aim_deadzone = 0.12f;
    bool aim_invert_horizontal = false;
    bool aim_invert_vertical = false;
};

// The published target; actor 0 means none.
struct Target {
    std::uint32_t actor = 0;
    std::uint32_t species = 0;
    std::uint32_t area = 0;
    float y = 0;
    std::uint64_t time = 0;  // steady clock, nanoseconds
};

// One candidate of the target selection.
struct Candidate {
    std::uint32_t actor = 0;
    std::uint32_t species = 0;
    float x = 0, y = 0, z = 0;
    double distance2 = 0;
};

// A framing preset with its elevation in degrees.
struct Preset {
    float height = 0, distance = 0, focus = 0, elevation = 0;
};

// The five presets by preset index; false when any is unusable.
bool read_presets(const quorvex::AotFastView& view, std::uint32_t table,
                  std::array<Preset, 5>& out);
// The quest camera's address when every check passes, else 0.
std::uint32_t find_quest_camera(const quorvex::AotFastView& view);

void frame(quorvex::Runtime& runtime);
void prepare(const quorvex::AotFastView& view, bool stick_route_wish);
void yaw(quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
void geometry(quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
unsigned triggers(bool left, bool right, bool live);
bool driving();
float degrees_per_second();

void set_enabled(bool on);
bool enabled();
Controls controls();
void set_controls(const Controls& controls);
void configure_aim_input(float aim_speed, float dead_zone, bool invert_x, bool invert_y);
void reset_state();

Candidate select_target(const quorvex::AotFastView& view, std::uint32_t player, std::uint16_t area,
                        bool cycle);
Target target();

// For tests: the steady clock (nanoseconds) the module reads; null restores the real one.
void set_clock(std::uint64_t (*clock)());

// The aim provider that steers the ranged aim with the right stick.
camera_aim::AimStep game_camera_aim(std::uint32_t aim_object, camera_aim::AimRoute route, float dt);

}  // namespace varnel::tq::modern_camera
