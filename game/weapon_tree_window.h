#pragma once
// The "Weapon Upgrade Tree" window (F8): the chart of the smithy's weapon family as boxes and
// links, stats in tooltips, and the button that pins the focused weapon's recipe to the
// wishlist; and the "weapon-upgrade-tree" overlay provider with its corner hint. Main thread
// only; the chart reaches the window only as a copy.

#include <string>

#include "game/weapon_tree.h"
#include "game/wishlist_list.h"

namespace varnel::tq::weapon_tree {

// The tools-panel hook; whether the window stays open.
bool panel(bool opening);

void draw_stats(const Node& node, const std::string& display_name);
std::string rapid_fire_text(const Weapon& weapon);
wishlist::Recipe make_recipe(const Node& node, const std::string& display_name);

// Provider callbacks.
void draw_hint();

bool register_renderer();

// The window's state, for tests.
struct WindowState {
    std::uint32_t focus = 0;
    bool tooltip_pinned = false;
    std::uint32_t pinned = 0;
};
WindowState window_state();

}  // namespace varnel::tq::weapon_tree
