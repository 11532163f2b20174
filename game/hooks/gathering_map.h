#pragma once
// Gathering map markers: while the game shows its area map in a quest (normal or zoomed view),
// icons mark every gathering point of the player's area and every carvable spot, each kind
// switchable. A hook in the map-drawing routine captures where the map lies on the 480 x 272
// guest screen and how world positions map onto it, and stores the markers as a view that the
// overlay draws, with icon images the enabling mod may supply. Main thread; the map mutex guards
// the switch and the view, the filter bits are atomic.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace quorvex {
struct AllegrexContext;
struct AotFastView;
}  // namespace quorvex

namespace varnel::tq::gathering_map {

enum Kind : std::uint32_t { regular = 0, mining = 1, bugs = 2, carving = 3, fishing = 4 };
inline constexpr std::size_t kMaxMarkers = 4096;

struct Marker {
    float x = 0, y = 0;  // guest screen pixels
    std::uint32_t kind = regular;
};

struct View {
    float left = 0, top = 0, right = 0, bottom = 0;
    std::vector<Marker> markers;
    std::int64_t time = 0;  // steady-clock nanoseconds of the capture
};

// At 0x08843A24 (normal view) and 0x088441EC (zoomed view).
void capture(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view,
             bool zoomed);

// The view without the markers of hidden kinds.
View snapshot();
std::uint32_t filters();
void set_filters(std::uint32_t bits);
void set_enabled(bool on);

// Makes an interface image of RGBA texels (0xAABBGGRR, rows from the top) and returns its
// texture id, or null when none can be made yet. By default the renderer attached to the
// interface layer makes it; tests put in their own.
using ImageMaker =
    std::function<void*(std::uint32_t width, std::uint32_t height, std::span<const std::uint32_t>)>;
void set_image_maker(ImageMaker maker);
// The kind's loaded icon can be drawn as an image.
bool has_icon(std::uint32_t kind);

bool register_renderer();

// Provider callbacks.
void activate(const std::filesystem::path& folder);
void deactivate();
bool visible();
void draw();
void draw_settings();

}  // namespace varnel::tq::gathering_map
