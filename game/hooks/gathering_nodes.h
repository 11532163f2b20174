#pragma once
// Gathering markers: while the player stands at a gathering point or a carvable spot in a quest,
// with the weapon sheathed, an icon floats above the character saying what can be gathered.
// Holding the gather button at a gathering point keeps gathering: `repeat_input` presses the
// button again on the game's input path, and for mining and bug catching `update` starts the
// action with the right tool from the pouch. Hooks and drawing run on the main thread; the
// gathering mutex guards the marker and the repeat state.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <utility>

namespace quorvex {
struct AllegrexContext;
struct AotFastView;
}  // namespace quorvex

namespace varnel::tq::gathering_nodes {

enum Kind : std::uint32_t { none = 0, regular = 1, bugs = 2, mining = 3, carving = 4 };

struct Status {
    std::uint32_t kind = none;
    bool ready = false;
    std::int64_t time = 0;  // steady-clock nanoseconds of the update that found the point
    std::array<float, 3> position{};
};

// Once per game frame in a quest, at 0x08845CE4.
void update(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
// At 0x088D61FC, where the game stores the player's pad word from a1; may add the gather button.
void repeat_input(quorvex::AllegrexContext& context, const quorvex::AotFastView& view);

Status snapshot();
void set_enabled(bool on);
// Resets the marker and the repeat state (game load).
void clear();

// The marker's centre for a projected point (x, y) in a W x H window and an icon size s.
std::array<float, 2> marker_position(float x, float y, float width, float height, float size);

// The kind filter (bit k shows kind k) and the icon size, from launcher.ini.
std::uint32_t filters();
float icon_size();

// World point and view matrix to a window point (fractions), or nothing. By default the renderer
// attached to the interface layer projects; tests put in their own.
using Projector = std::function<std::optional<std::pair<float, float>>(
    const std::array<float, 3>& point, const float* view)>;
void set_projector(Projector projector);

bool register_renderer();

// Provider callbacks.
void activate(const std::filesystem::path& folder);
void deactivate();
bool visible();
void draw();
void draw_settings();

}  // namespace varnel::tq::gathering_nodes
