#pragma once
// Sizes and colours of the interface. Every size follows one number, the unit, derived from the
// window height, so the screens look alike at 480 and at 2160 lines.

#include <imgui.h>

namespace varnel::ui {

// Colours the widget kit draws with, packed as Dear ImGui packs them (alpha, blue, green, red).
namespace palette {
inline constexpr ImU32 text = 0xFFF8F6F0;
inline constexpr ImU32 muted = 0xFF827764;
inline constexpr ImU32 secondary = 0xFFBFB4A1;
inline constexpr ImU32 heading = 0xFF91E8AA;
inline constexpr ImU32 accent = 0xFF5BC672;
inline constexpr ImU32 accent_clear = 0x00486443;
inline constexpr ImU32 dark = 0xF6201811;
inline constexpr ImU32 border = 0xFF485541;
inline constexpr ImU32 hover_fill = 0x1C66D37E;
inline constexpr ImU32 focus_fill = 0x4048B15E;
inline constexpr ImU32 track = 0x24F5F0DC;
inline constexpr ImU32 idle_fill = 0x0AF5F0DC;
inline constexpr ImU32 rule = 0x5A486443;
inline constexpr ImU32 panel_dim = 0xAA140E08;
}  // namespace palette

// round(height × 0.034) clamped to 16 ... 72.
float unit_for_height(float display_height);

// round(unit / 20 × n), halves away from zero.
float px(float unit, float n);

// The whole style at `scale` (unit / 20) with `font_size` (the unit) as the base font size.
ImGuiStyle make_style(float scale, float font_size);

// Follows the unit across frames: `update` answers true when the unit moved (or was unset) and
// the style must be rebuilt.
class UnitTracker {
public:
    bool update(float display_height);
    float unit() const { return unit_; }
    float scale() const { return unit_ / 20.0f; }

private:
    float unit_ = 0.0f;
};

}  // namespace varnel::ui
