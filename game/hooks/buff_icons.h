#pragma once
// The player's timed effects during a quest, for the row of buff badges: `refresh` reads the
// player's timers every frame into a snapshot under a mutex; the "buff-icons" overlay draws a
// badge per effect (an icon from the enabling mod's "icons" folder, or a drawn glyph), pulsing
// in the last 30 seconds and blinking red in the last 10.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

namespace quorvex {
struct AotFastView;
}

namespace varnel::tq::buff_icons {

// 0 attack, 1 defense, 2 stamina, 3 recovery, 4 heat, 5 cold, 6 vision, 7 + k item effect k.
constexpr std::uint32_t kBaseKinds = 7;
constexpr std::uint32_t kItemEffects = 21;
constexpr std::uint32_t kKinds = kBaseKinds + kItemEffects;

struct Entry {
    std::uint32_t kind = 0;
    std::uint32_t frames = 0;  // frames left, 30 a second
};

struct Snapshot {
    Entry entries[kKinds];
    std::uint32_t count = 0;
    std::uint64_t time = 0;  // steady clock, nanoseconds; 0: none
};

// Hook.
void refresh(const quorvex::AotFastView& view);

void set_enabled(bool on);
bool enabled();
// The published snapshot when enabled and at most 500 ms old, else an empty one.
Snapshot snapshot();

// 0 none, 1 soon (301..900 frames), 2 urgent (1..300).
std::uint32_t warning(std::uint32_t frames);
struct Appearance {
    float scale = 1;
    bool blink = false;
};
Appearance appearance(std::uint32_t frames, double time);

// An icon file decoded to RGBA (0xAABBGGRR texels, rows from the top). Refused, as a failed
// decode, when it is not a PNG, is damaged, or a side exceeds `max_side`.
struct Icon {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> texels;
};
bool decode_icon(std::span<const std::uint8_t> bytes, std::uint32_t max_side, Icon& icon);

// Makes an interface image of the icon and returns its texture id, or null when none can be
// made. By default the icon becomes an interface texture of the renderer's registry, drawn once
// the renderer has made it and retired when the overlay stops; tests put in their own maker.
using ImageMaker = std::function<void*(const Icon& icon)>;
void set_image_maker(ImageMaker maker);

// Registers the provider once.
bool register_renderer();

// Provider callbacks.
void activate(const std::filesystem::path& folder);
void deactivate();
bool visible();
void draw();

}  // namespace varnel::tq::buff_icons
