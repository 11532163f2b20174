#pragma once
// Key-quest markers: in the game's quest list a star goes in front of every quest that is one of
// the game's key quests. A hook at the game's text-drawing routines notices each quest row as it
// is drawn, tests its quest number against the key-quest table in guest memory and records a
// marker at the row; the overlay draws the markers of the last 100 ms and forgets them. A
// provider that mods switch on. The hook and the drawing run on the main thread.

#include <array>
#include <cstdint>

namespace quorvex {
struct AllegrexContext;
struct AotFastView;
}  // namespace quorvex

namespace varnel::tq::key_quests {

// In the game's 480 x 272 screen coordinates.
struct Marker {
    float x = 0;
    float y = 0;
    std::uint16_t quest = 0;
};

struct Snapshot {
    std::array<Marker, 24> markers{};
    std::uint64_t count = 0;
};

// The hook at the entries of the four text-drawing routines, with the routine's address.
void capture(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view,
             std::uint32_t site);

bool is_key(const quorvex::AotFastView& view, std::uint32_t quest);

void set_enabled(bool on);
// A copy of the markers while on and captured in the last 100 ms, else none; the store empties.
Snapshot take_markers();
bool visible();
// The stars over the game picture.
void draw();
bool register_renderer();

}  // namespace varnel::tq::key_quests
