#pragma once
// The "damage-numbers" overlay: the damage of each hit as a number floating up from the impact
// point in the 3-D scene, coloured by the hit's affinity, with a white outline and a star after
// critical hits. While active it switches damage-event capture on, turns each drained event with
// a world position into a number and projects it with the camera the damage hooks captured.
// Options live in "launcher.ini". Main thread only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "game/hooks/damage_events.h"
#include "game/hooks/hook_conventions.h"

namespace varnel::tq::damage_numbers {

using damage_events::Affinity;

struct Number {
    std::int32_t damage = 0;
    double start = 0;    // steady clock, seconds
    float x = 0, y = 0;  // fractions of the window, when not world
    float position[3] = {0, 0, 0};
    Affinity affinity = Affinity::normal;
    bool world = false;
};

constexpr std::size_t kCapacity = 20;
constexpr double kLifetime = 0.9;

class Animation {
public:
    void add(std::int32_t damage, double time, float x, float y, Affinity affinity);
    void add_world(std::int32_t damage, double time, const float (&position)[3], Affinity affinity);
    // Keeps, in order, the numbers that have started and are younger than their lifetime.
    void expire(double now);
    void clear() { count_ = 0; }
    std::size_t size() const { return count_; }
    const Number* begin() const { return numbers_.data(); }
    const Number* end() const { return numbers_.data() + count_; }

private:
    bool push(std::int32_t damage, double time, float x, float y, Affinity affinity);

    std::array<Number, kCapacity> numbers_{};
    std::size_t count_ = 0;  // live numbers first, oldest first
};

struct Pose {
    float x = 0, y = 0;  // fractions of the window
    float alpha = 0;
    float scale = 1;
};
Pose pose(const Number& number, double now);

struct Options {
    float size = 1.0f;
    float outline = 1.0f;
    options::Colour normal{1.0f, 190 / 255.0f, 120 / 255.0f};
    options::Colour critical{1.0f, 190 / 255.0f, 120 / 255.0f};
    options::Colour negative{1.0f, 82 / 255.0f, 82 / 255.0f};
};
// The options as "launcher.ini" holds them now (defaults for missing or bad values).
Options read_options();
// Writes all five keys in order; false when any write failed.
bool write_options(const Options& options);

// The options in effect (loaded once on first use), and the page's save status.
const Options& current_options();
// Puts options in effect as the options page does; they are saved once no widget is active.
void set_options(const Options& options);
bool save_failed();

// World point and view matrix to a window point (fractions), or nothing. By default the
// renderer attached to the interface layer projects; tests put in their own.
using Projector = std::function<std::optional<std::pair<float, float>>(
    const std::array<float, 3>& point, const float* view)>;
void set_projector(Projector projector);

// Registers the provider once; SKRQ_DAMAGE_NUMBERS_PREVIEW=1 or SKRQ_DAMAGE_WORLD_PREVIEW then
// switches it on.
bool register_renderer();
bool preview_requested();

// Provider callbacks.
void activate(const std::filesystem::path& folder);
void deactivate();
bool visible();
void draw();
void draw_settings();

// The live numbers, for tests and the preview.
const Animation& animation();

}  // namespace varnel::tq::damage_numbers
