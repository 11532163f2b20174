#pragma once
// The launcher's art and save panel, drawn on ImGui draw lists for the home screen: the
// full-window background, the logo with its credit line, the loading screen of a direct load,
// and the row of three save cards with portraits, equipment and Load buttons.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

namespace varnel::tq {

void draw_launcher_background();
// False when the logo image is absent (the credit line is still drawn).
bool draw_launcher_logo(float x, float y, float width, float height);
// The loading screen over the whole window, with the logo in the rectangle.
void draw_loading_art(float x, float y, float width, float height);
// The three save cards in the rectangle; `refresh` re-reads at once and cancels a pending
// direct-load request.
void draw_save_preview(float x, float y, float width, float height, bool refresh);

// Seams for tests: the file-status query of the panel's cache (a last-write time in nanoseconds,
// nothing when unreadable), the id of a registered art texture (the renderer's by default) and
// the embedded PNG bytes of an image (0 background, 1 logo, 2 badge). Setting them forgets the
// decoded art and the panel cache; an empty record restores the defaults.
struct PanelSeams {
    std::function<std::optional<std::int64_t>(const std::filesystem::path&)> write_time;
    std::function<void*(std::uint64_t texture)> texture_id;
    std::function<std::span<const std::uint8_t>(int image)> art;
};
void set_panel_seams(PanelSeams seams);

}  // namespace varnel::tq
