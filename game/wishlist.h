#pragma once
// The wishlist in the running game: the smithy hooks that translated code calls, the per-frame
// step that follows the save being played, its owned materials and the recipe under the smithy
// cursor, the pin triggers, and the snapshot that the overlay and the window draw. Every
// operation takes the wishlist mutex for its whole run.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game/wishlist_files.h"
#include "game/wishlist_list.h"

namespace quorvex {
struct AllegrexContext;
struct AotFastView;
}  // namespace quorvex

namespace varnel::tq::wishlist {

struct Marker {
    float x = 0, y = 0;  // on the game's 480 x 272 screen
    bool operator==(const Marker&) const = default;
};

struct WishlistDisplayItem {
    Key key;
    std::string name;
    std::vector<Requirement> requirements;
};

struct PinFeedback {
    bool pinned = false;  // false: an unpin
    std::string name;
};

struct View {
    bool quest = false;
    bool smithy = false;
    bool selected_pinned = false;
    bool keep_notices = false;
    bool village = false;
    std::string key;
    std::optional<Recipe> selected;
    std::vector<Marker> markers;
    std::vector<Notice> notices;
    std::vector<WishlistDisplayItem> items;
};

// Hooks of translated code; none of them throws.
// The game's text-drawing sites 0x08891474, 0x088915B0, 0x0889198C and 0x08891A28.
void capture_text(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view,
                  std::uint32_t site);
// The smithy list, with the menu object in a0.
void capture_menu(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
// The smithy's two material-row sites.
void capture_material(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view,
                      bool second);
// A finished craft or upgrade: box index in s1, equipment in s2, type in s3, menu in s4.
void capture_craft(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view);

// Once per presented game frame.
void frame(const quorvex::AotFastView& view);
// The two triggers; the mask the wishlist consumes (0 or 3).
std::uint32_t triggers(bool left, bool right, bool active);
bool toggle_pin(Recipe recipe);
bool pinned(const Key& key);
void select_slot(std::uint32_t slot);
void set_enabled(bool on, const std::filesystem::path& folder);
std::optional<PinFeedback> take_pin_feedback();
bool has_pin_feedback();
bool take_crafted_notice();
bool has_crafted_notice();
// The snapshot for drawing; `consume` empties the shared notices and markers.
View view(bool consume);

// Helpers of the hooks, on guest memory only.
std::string read_text(const quorvex::AotFastView& view, std::uint32_t address);
Counts count_items(const quorvex::AotFastView& view, std::uint32_t block);

}  // namespace varnel::tq::wishlist
