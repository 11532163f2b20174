/*
 * Draws the weapon upgrade tree window, its stat tooltips and a key hint with Dear ImGui. When the
 * window opens, panel copies the chart from snapshot into the shared Window state, and later
 * frames draw from that copy. Within a frame draw_canvas runs first and records the hovered or
 * focused weapon in focus, then draw_buttons offers a wishlist button for that weapon. Tooltips
 * pass through tooltip_rule, which decides between mouse hover and a pin set by confirming a box,
 * and draw_stats fills them in.
 */
#include "game/weapon_tree_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <utility>

#include "game/equipment.h"
#include "game/hooks/hook_conventions.h"
#include "game/panel_text.h"
#include "game/wishlist.h"
#include "game/wishlist_files.h"
#include "game/wishlist_overlay.h"

namespace varnel::tq::weapon_tree {

namespace {

// Colours are written as alpha, blue, green, red in ImGui's default packing, so 0xff2b281e is
// opaque with red 0x1e, green 0x28 and blue 0x2b.
constexpr ImU32 kBox = 0xff2b281e;
constexpr ImU32 kRootBox = 0xff3c641d;
constexpr ImU32 kLink = 0xff7e9873;
constexpr ImU32 kArrow = 0xffadcaa7;
constexpr ImU32 kTick = 0xff57be4d;
constexpr ImU32 kPinMark = 0xff79ce61;
constexpr ImU32 kName = 0xffe6f1f0;
constexpr ImU32 kRarity = 0xffaab9a0;
constexpr ImU32 kSharpnessBack = 0xff191814;
// Indexed in step with Weapon::sharpness, in the order the bar is filled from the left: red,
// orange, yellow, green, blue, white, purple.
constexpr std::array<ImU32, 7> kSharpness = {0xff3132dc, 0xff2b84ee, 0xff49d5f0, 0xff56b850,
                                             0xffe28444, 0xffebf0f0, 0xffd259a4};
constexpr ImU32 kHintShadow = 0xff000000;
constexpr ImU32 kHintText = 0xffe0f2eb;

// Indexed by element code. draw_stats skips code 0 and codes above 8, so the bound there has to
// follow the length of this table.
constexpr const char* element_names[] = {"None", "Fire",   "Water",     "Thunder", "Dragon",
                                         "Ice",  "Poison", "Paralysis", "Sleep"};
constexpr const char* charge_types[] = {"Rapid", "Spread", "Pierce"};
// The first name belongs to bit 1 of ammo_mask, not bit 0, hence the bit - 1 in draw_stats.
constexpr const char* coating_names[] = {"Power", "Poison",      "Paralysis",
                                         "Sleep", "Close-range", "Paint"};
// Seven entries, matching the clamp to 6 in draw_stats. The reload table below has five and is
// clamped to 4.
constexpr const char* recoil_names[] = {"Strongest", "Strong",    "Moderate", "Light",
                                        "Weak",      "Very weak", "Weakest"};
constexpr const char* reload_names[] = {"Very fast", "Fast", "Normal", "Slow", "Very slow"};
// One name per bit of ammo_mask, sharing its index with magazines. The order is the meaning, so an
// inserted name would shift the labels after it.
constexpr const char* ammo_names[] = {
    "Normal 1",   "Normal 2", "Normal 3", "Pierce 1",    "Pierce 2",    "Pierce 3", "Pellet 1",
    "Pellet 2",   "Pellet 3", "Crag 1",   "Crag 2",      "Crag 3",      "Clust 1",  "Clust 2",
    "Clust 3",    "Flaming",  "Water",    "Thunder",     "Freeze",      "Dragon",   "Recovery 1",
    "Recovery 2", "Poison 1", "Poison 2", "Paralysis 1", "Paralysis 2", "Sleep 1",  "Sleep 2",
    "Tranq",      "Paint",    "Demon",    "Armor"};
constexpr const char* shelling_names[] = {"Normal", "Long", "Wide"};
// Indexed by Weapon::special for weapon class 9. songs uses the same index, so both tables must
// keep the same order and the same 20 entries.
constexpr std::array<std::array<const char*, 3>, 20> note_sets = {{
    {"White", "Blue", "Red"},      {"White", "Yellow", "Red"},   {"White", "Green", "Red"},
    {"White", "Blue", "Yellow"},   {"White", "Green", "Yellow"}, {"White", "Green", "Blue"},
    {"Purple", "Blue", "Red"},     {"Purple", "Yellow", "Red"},  {"Purple", "Blue", "Yellow"},
    {"Purple", "Green", "Yellow"}, {"Purple", "Green", "Blue"},  {"Purple", "Green", "Red"},
    {"White", "Green", "Water"},   {"White", "Yellow", "Water"}, {"White", "Water", "Blue"},
    {"White", "Water", "Red"},     {"Purple", "Green", "Water"}, {"Purple", "Yellow", "Water"},
    {"Purple", "Water", "Blue"},   {"Purple", "Water", "Red"},
}};
// Neighbouring string literals join into one entry and only a comma outside the quotes ends it. A
// lost comma would merge two entries and shift the later ones against note_sets.
constexpr const char* songs[] = {
    "Attack Up Small, Health Max +20, Wind Pressure Small, Infinite Stamina Small, Self-Movement "
    "Up, Self-Improvement",
    "Attack Up Small, Defense Up Small, Fire Resistance Small, Dragon Resistance Small, "
    "Supersonic Waves, Self-Movement Up, Self-Improvement",
    "Attack Up Small, Defense Up Large, Antidote and Heal +20, Self-Movement Up, Self-Improvement",
    "Infinite Stamina Small, Elemental Attack Up, Fire Resistance Large, Water Resistance Large, "
    "Thunder Resistance Large, Dragon Resistance Small, Supersonic Waves, Self-Movement Up, "
    "Self-Improvement",
    "Antidote and Heal +20, Dragon Resistance Small, Recovery Speed Up Small, Ice Resistance "
    "Small, Supersonic Waves, Self-Movement Up, Self-Improvement",
    "Wind Pressure Large, Infinite Stamina Small, Antidote and Heal +20, Self-Movement Up, "
    "Self-Improvement",
    "Attack Up Large, Infinite Stamina Large, Health Max +50, Wind Pressure Small, Self-Movement "
    "Up, Self-Improvement",
    "Attack Up Large, Defense Up Small, Fire Resistance Small, Dragon Resistance Large, "
    "Supersonic Waves, Self-Movement Up, Self-Improvement",
    "Wind Pressure Negation, Infinite Stamina Large, Water Resistance Small, Thunder Resistance "
    "Large, Dragon Resistance Large, Supersonic Waves, Self-Movement Up, Self-Improvement",
    "Heal +20, Heal +30, Recovery Speed Up Small, Divine Protection, Dragon Resistance Large, Ice "
    "Resistance Large, Supersonic Waves, Self-Movement Up, Self-Improvement",
    "Wind Pressure Large, Infinite Stamina Large, Heal +20, Antidote and Heal +30, Self-Movement "
    "Up, Self-Improvement",
    "Attack Up Large, Defense Up Large, Heal +20, Recovery Speed Up Large, Self-Movement Up, "
    "Self-Improvement",
    "Antidote and Heal +20, Anti-Heat, Freshness and Heal +30, Self-Movement Up, Self-Improvement",
    "Anti-Cold and Freeze, Negate Paralysis, Negate Quake, Dragon Resistance Small, Ice "
    "Resistance Small, Supersonic Waves, Self-Movement Up, Self-Improvement",
    "Auto-Detect, Wind Pressure Large, Infinite Stamina Small, Self-Movement Up, Self-Improvement",
    "Attack Up Small, Health Max +30, Earplug, Self-Movement Up, Self-Improvement",
    "Heal +20, Heal +60, High-Grade Earplug, Anti-Heat, Self-Movement Up, Self-Improvement",
    "Anti-Cold and Freeze, Negate Paralysis, Negate Quake, Thunder Resistance Small, Dragon "
    "Resistance Large, Ice Resistance Large, Supersonic Waves, Self-Movement Up, Self-Improvement",
    "Auto-Detect, Wind Pressure Large, Infinite Stamina Large, Negate Faint, Self-Movement Up, "
    "Self-Improvement",
    "Attack Up Large, Defense Up Large, Health Max +30, Earplug, Self-Movement Up, "
    "Self-Improvement",
};
// Pairs of weapon id and text, searched from the front by rapid_fire_text. Ids that are absent
// read as "None", and a duplicate id would show its first entry.
constexpr std::pair<std::uint32_t, const char*> rapid_fire[] = {
    {2, "Normal S Lv1"},
    {3, "Pellet S Lv1"},
    {8, "Normal S Lv2"},
    {9, "Water S"},
    {10, "Normal S Lv2"},
    {11, "Water S"},
    {13, "Freeze S"},
    {14, "Freeze S"},
    {19, "Thunder S"},
    {21, "Crag S Lv1"},
    {23, "Flaming S"},
    {25, "Normal S Lv2"},
    {27, "Pierce S Lv1"},
    {28, "Normal S Lv2, Pierce S Lv1"},
    {29, "Normal S Lv1, Flaming S"},
    {30, "Normal S Lv1, Flaming S"},
    {31, "Thunder S"},
    {42, "Normal S Lv2"},
    {43, "Water S"},
    {45, "Water S"},
    {50, "Crag S Lv1"},
    {53, "Crag S Lv1"},
    {55, "Normal S Lv2"},
    {56, "Pellet S Lv1"},
    {58, "Pierce S Lv1"},
    {61, "Normal S Lv2, Pierce S Lv1"},
    {62, "Pellet S Lv1, Pierce S Lv2"},
    {63, "Flaming S, Pierce S Lv1"},
    {64, "Normal S Lv1, Flaming S"},
    {65, "Normal S Lv1, Flaming S"},
    {66, "Thunder S"},
    {168, "Pierce S Lv1"},
    {169, "Dragon S"},
    {170, "Pierce S Lv1"},
    {172, "Normal S Lv1"},
    {173, "Water S"},
    {174, "Normal S Lv2"},
    {175, "Water S"},
    {177, "Recovery S Lv1"},
    {178, "Pierce S Lv1"},
    {179, "Pellet S Lv2"},
    {182, "Crag S Lv1"},
    {184, "Thunder S"},
    {188, "Pellet S Lv3"},
    {191, "Normal S Lv2, Pierce S Lv1"},
    {194, "Pierce S Lv3"},
    {195, "Normal S Lv3"},
    {196, "Clust S Lv1"},
    {197, "Pellet S Lv1"},
    {198, "Pierce S Lv2"},
    {199, "Pellet S Lv1, Pierce S Lv2"},
    {202, "Flaming S"},
    {203, "Pierce S Lv1, Flaming S"},
    {204, "Crag S Lv1"},
    {206, "Pierce S Lv1, Flaming S, Water S, Thunder S, Freeze S"},
    {210, "Pellet S Lv1"},
    {216, "Normal S Lv2"},
    {222, "Normal S Lv2"},
};

// State kept between frames. focus is the id of the box last hovered or focused and selects the
// weapon for the wishlist button. scroll_request is a one-shot set on opening and cleared once the
// focus box is drawn. pinned has meaning only while tooltip_pinned is set.
struct Window {
    std::optional<Chart> chart;
    std::uint32_t focus = 0;
    bool scroll_request = false;
    bool tooltip_pinned = false;
    std::uint32_t pinned = 0;
};

Window& window() {
    // Process-wide: the window's state lives with the interface.
    static Window w;
    return w;
}

// Fills in only presence, kind and id, which is what the name and icon lookups here are given; the
// other fields keep their defaults.
EquippedItem item_of(const Weapon& weapon) {
    EquippedItem item;
    item.present = true;
    item.kind = weapon.kind;
    item.id = weapon.id;
    return item;
}

// Bows and bowguns share kGunKind, so the weapon class has to be tested as well to tell them
// apart.
bool is_bow(const Weapon& w) { return w.kind == kGunKind && w.weapon_class == kBowClass; }
bool is_bowgun(const Weapon& w) { return w.kind == kGunKind && w.weapon_class != kBowClass; }

// Counts with the same test as the ammo table in draw_stats: bit set and magazine not zero.
// tooltip_rule estimates the tooltip height from this count, so the two conditions must change
// together.
int ammo_cells(const Weapon& w) {
    int n = 0;
    for (int bit = 0; bit < 32; ++bit)
        if ((w.ammo_mask >> bit & 1u) && w.magazines[bit] != 0) ++n;
    return n;
}

void clear_pin(Window& w) {
    w.tooltip_pinned = false;
    w.pinned = 0;
}

// Runs for each node right after its button. Mouse hover shows the tooltip at once and ends a pin;
// confirming a focused box without hover toggles a pin, which keeps the tooltip open across frames
// until the mouse moves or the focus leaves.
void tooltip_rule(Window& w, const Node& node, const std::string& name, bool hovered, bool focused,
                  bool activated, ImVec2 box) {
    if (hovered) clear_pin(w);
    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    if (w.tooltip_pinned && !hovered && (delta.x != 0 || delta.y != 0)) clear_pin(w);
    bool suppressed = false;
    // A mouse click also activates the button, but then hovered is true, so clicking does not pin.
    if (focused && !hovered && activated) {
        if (w.tooltip_pinned && w.pinned == node.id) {
            // Confirming the pinned box a second time closes its tooltip.
            clear_pin(w);
            suppressed = true;
        } else {
            w.tooltip_pinned = true;
            w.pinned = node.id;
        }
    }
    // Nodes are visited in chart order, so a focus change may show up first at the newly focused
    // box or at the pinned one. With 12 pinned and focus moved to 15, whichever of the two is
    // drawn first drops the pin.
    if (w.tooltip_pinned) {
        if (focused && w.pinned != node.id)
            clear_pin(w);
        else if (w.pinned == node.id && !focused)
            clear_pin(w);
    }
    const bool pinned_here = w.tooltip_pinned && w.pinned == node.id;
    if (suppressed || !(hovered || (focused && pinned_here))) return;
    // ImGui places a hover tooltip by the mouse. A pinned one has no useful mouse position, so it
    // is placed by its box instead.
    if (!hovered) {
        const float u = ImGui::GetFontSize() / 20.0f;
        const ImGuiViewport* viewport = ImGui::GetMainViewport();
        // An estimate used only to keep the tooltip on screen; ImGui still sizes the window from
        // its contents.
        ImVec2 size{300 * u, 300 * u};
        if (is_bowgun(node)) {
            // The ammo table has three columns and 13 lines are allowed for the rest. Seven ammo
            // cells give ceil(7 / 3) = 3 rows, so 16 lines.
            const float lines = std::ceil(static_cast<float>(ammo_cells(node)) / 3.0f) + 13.0f;
            size = {520 * u, ImGui::GetTextLineHeightWithSpacing() * lines +
                                 2 * ImGui::GetStyle().WindowPadding.y};
        }
        const float left = viewport->Pos.x + 8;
        const float top = viewport->Pos.y + 8;
        // std::clamp needs its lower bound not to exceed the upper one. The inner max keeps that
        // true when the viewport is narrower than the tooltip, which then starts at the left
        // margin.
        const float x = std::clamp(box.x, left,
                                   std::max(left, viewport->Pos.x + viewport->Size.x - size.x - 8));
        // The box is 62 units high, so 72 leaves a gap of 10 units below it unless the clamp moves
        // the tooltip up.
        const float y = std::clamp(box.y + 72 * u, top,
                                   std::max(top, viewport->Pos.y + viewport->Size.y - size.y - 8));
        ImGui::SetNextWindowPos({x, y}, ImGuiCond_Always, {0, 0});
    }
    ImGui::BeginTooltip();
    draw_stats(node, name);
    ImGui::EndTooltip();
}

// Draws links first and boxes second, so that boxes cover the lines. The caller must have set
// w.chart, which is dereferenced without a check.
void draw_canvas(Window& w) {
    const Chart& chart = *w.chart;
    // Scale factor for the whole layout: 1 at a font size of 20. At size 30 a box becomes 390 by
    // 93 pixels.
    const float u = ImGui::GetFontSize() / 20.0f;
    const float box_w = 260 * u, box_h = 62 * u;
    // Pitch is box size plus gap, 314 by 86 at scale 1. Column 2, row 1 therefore starts at x = 2
    // * 314 + 12 = 640 and y = 86 + 12 = 98 from the origin.
    const float pitch_x = 260 * u + 54 * u, pitch_y = 62 * u + 24 * u;
    // The cursor's screen position already includes the child window's scrolling, so whatever is
    // placed relative to it scrolls along.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const auto position = [&](const Node& n) {
        return ImVec2{origin.x + n.column * pitch_x + 12 * u, origin.y + n.row * pitch_y + 12 * u};
    };
    const auto find = [&](std::uint32_t id) -> const Node* {
        for (const Node& n : chart.nodes)
            if (n.id == id) return &n;
        return nullptr;
    };
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (const auto& [from, to] : chart.edges) {
        const Node* a = find(from);
        const Node* b = find(to);
        // An edge whose end is not among the chart's nodes is left out.
        if (a == nullptr || b == nullptr) continue;
        const ImVec2 pa = position(*a), pb = position(*b);
        // Links leave the middle of the right side and enter the middle of the left side, 31 being
        // half of the box height. The vertical part runs halfway between the two ends.
        const ImVec2 s{pa.x + box_w, pa.y + 31 * u};
        const ImVec2 e{pb.x, pb.y + 31 * u};
        const float m = (s.x + e.x) / 2;
        list->AddLine(s, {m, s.y}, kLink, 2 * u);
        list->AddLine({m, s.y}, {m, e.y}, kLink, 2 * u);
        list->AddLine({m, e.y}, e, kLink, 2 * u);
        list->AddTriangleFilled(e, {e.x - 7 * u, e.y - 4 * u}, {e.x - 7 * u, e.y + 4 * u}, kArrow);
    }
    const bool wishlist_on = wishlist::overlay_active();
    std::uint32_t max_column = 0, max_row = 0;
    for (const Node& node : chart.nodes) {
        max_column = std::max(max_column, node.column);
        max_row = std::max(max_row, node.row);
        const ImVec2 p = position(node);
        ImGui::SetCursorScreenPos(p);
        // The buttons share one label, so the weapon id is what keeps their ImGui ids apart.
        ImGui::PushID(static_cast<int>(node.id));
        const bool root = node.id == chart.root;
        // Hover and focus show through the navigation frame; the box keeps its colour.
        const ImU32 colour = root ? kRootBox : kBox;
        ImGui::PushStyleColor(ImGuiCol_Button, colour);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour);
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour);
        const bool scroll_here = w.scroll_request && node.id == w.focus;
        // Applies to the next item, so it must come before the button. The scroll calls use the
        // last item and must come after it.
        if (scroll_here) ImGui::SetKeyboardFocusHere();
        const bool activated = ImGui::Button("##weapon", {box_w, box_h});
        ImGui::PopStyleColor(3);
        if (scroll_here) {
            ImGui::SetScrollHereX(0.5f);
            ImGui::SetScrollHereY(0.5f);
            // Cleared after one use; otherwise each frame would pull the keyboard focus back to
            // this box.
            w.scroll_request = false;
        }
        // The library reports the keyboard-focused item as hovered while the mouse rests;
        // only the mouse counts here.
        const bool hovered = ImGui::IsItemHovered() && !GImGui->NavDisableMouseHover;
        const bool focused = ImGui::IsItemFocused();
        if (hovered) w.focus = node.id;
        // Recentres the view on the focused box, so controller or keyboard navigation cannot move
        // out of sight.
        if (focused) {
            w.focus = node.id;
            ImGui::SetScrollHereX(0.5f);
            ImGui::SetScrollHereY(0.5f);
        }
        const EquippedItem item = item_of(node);
        const std::string name = equipment::name(item);
        equipment::draw_icon(item, p.x + 10 * u, p.y + 16 * u, 30 * u, list);
        if (node.owned) {
            const ImVec2 a{p.x + 235 * u, p.y + 44 * u};
            const ImVec2 tick[] = {
                {a.x, a.y + 5 * u}, {a.x + 4 * u, a.y + 9 * u}, {a.x + 12 * u, a.y}};
            list->AddPolyline(tick, 3, kTick, 0, 2.3f * u);
        }
        // The order of the tests matters for cost: a recipe is built only when the wishlist
        // overlay is active and the weapon has materials.
        if (wishlist_on && node.material_count > 0 &&
            wishlist::pinned(make_recipe(node, name).key)) {
            const ImVec2 b{p.x + 235 * u, p.y + 5 * u};
            list->AddCircleFilled({b.x + 7 * u, b.y + 6 * u}, 4 * u, kPinMark, 12);
            list->AddLine({b.x + 9 * u, b.y + 9 * u}, {b.x + 4 * u, b.y + 15 * u}, kPinMark, 2 * u);
            list->AddLine({b.x + 2 * u, b.y + 16 * u}, {b.x + 7 * u, b.y + 16 * u}, kPinMark,
                          2 * u);
        }
        // Keeps long names clear of the icon on the left and inside the box on the right. Passing
        // true intersects with the current clip area, so text scrolled out of the canvas stays
        // hidden.
        list->PushClipRect({p.x + 48 * u, p.y}, {p.x + 252 * u, p.y + 62 * u}, true);
        put_text(list, nullptr, ImGui::GetFontSize(), {p.x + 50 * u, p.y + 10 * u}, kName, name);
        // Rarity is stored from zero, so a stored 0 is shown as "Rarity 1".
        put_text(list, nullptr, ImGui::GetFontSize(), {p.x + 50 * u, p.y + 38 * u}, kRarity,
                 "Rarity " + std::to_string(node.rarity + 1));
        list->PopClipRect();
        tooltip_rule(w, node, name, hovered, focused, activated, p);
        ImGui::PopID();
    }
    // The boxes were placed by absolute position. Submitting an item beyond the last column and
    // row extends the content size so the scrollbars reach everything; at scale 1 with max_column
    // 3 and max_row 2 that point is 1256 by 258 from the origin.
    ImGui::SetCursorScreenPos(
        {origin.x + (max_column + 1) * pitch_x, origin.y + (max_row + 1) * pitch_y});
    ImGui::Dummy({1, 1});
}

// Shows one toggle for the weapon in focus, and nothing if the overlay is inactive or the id is
// not in the chart. The closing SameLine puts the Close button of panel beside it.
void draw_buttons(Window& w) {
    const Chart& chart = *w.chart;
    if (wishlist::overlay_active())
        for (const Node& node : chart.nodes) {
            if (node.id != w.focus) continue;
            const wishlist::Recipe recipe = make_recipe(node, equipment::name(item_of(node)));
            const bool has_materials = node.material_count > 0;
            const bool pinned = has_materials && wishlist::pinned(recipe.key);
            // A weapon without materials keeps its button visible but greyed out, so the row does
            // not change shape as the focus moves.
            ImGui::BeginDisabled(!has_materials);
            if (ImGui::Button(pinned ? "Remove selected from Wishlist"
                                     : "Add selected to Wishlist"))
                (void)wishlist::toggle_pin(recipe);
            ImGui::EndDisabled();
            ImGui::SameLine();
            break;
        }
}

}  // namespace

// The table's ids count only for kGunKind. A blade with id 2 gives "None" even though 2 is listed.
std::string rapid_fire_text(const Weapon& weapon) {
    if (weapon.kind == kGunKind)
        for (const auto& [id, text] : rapid_fire)
            if (id == weapon.id) return text;
    return "None";
}

// Builds the same key for the same node each time, which lets draw_canvas find a pin that
// draw_buttons set. The name is not part of the key. Materials are copied up to material_count,
// but not past the array's four slots.
wishlist::Recipe make_recipe(const Node& node, const std::string& display_name) {
    wishlist::Recipe recipe;
    recipe.key.operation = node.upgrade;
    recipe.key.weapon = 1;
    recipe.key.index = node.recipe_index;
    recipe.key.type = node.kind;
    recipe.key.equipment = node.id;
    recipe.name = display_name;
    for (std::uint32_t i = 0; i < node.material_count && i < node.materials.size(); ++i)
        recipe.materials.push_back({node.materials[i].first, node.materials[i].second});
    return recipe;
}

// Writes into whichever ImGui window is current; tooltip_rule calls it inside a tooltip. After the
// common lines it branches into bow, bowgun or blade, and special is read differently depending on
// the weapon class.
void draw_stats(const Node& node, const std::string& display_name) {
    ImGui::TextUnformatted(display_name.c_str());
    ImGui::Separator();
    ImGui::Text("Rarity %u", node.rarity + 1);
    ImGui::Text("Power: %u", node.attack);
    bool element_line = false;
    for (int i = 0; i < 2; ++i)
        if (node.elements[i] != 0 && node.element_values[i] != 0 && node.elements[i] <= 8) {
            ImGui::Text("%s: %u", element_names[node.elements[i]], node.element_values[i]);
            element_line = true;
        }
    if (!element_line) ImGui::TextUnformatted("Element / status: None");
    if (is_bow(node)) {
        ImGui::Separator();
        ImGui::TextUnformatted("Charge shots");
        // The level right after charge_levels is the Load Up one and those beyond it are
        // unavailable. With charge_levels 2, charges 1 and 2 are plain, 3 is Load Up and 4 is
        // unavailable.
        for (std::uint32_t k = 1; k <= 4; ++k) {
            const std::uint32_t code = node.charges[k - 1];
            const char* suffix = k == node.charge_levels + 1  ? " (Load Up)"
                                 : k > node.charge_levels + 1 ? " (Unavailable)"
                                                              : "";
            // A code packs type and level in steps of five: 7 gives 7 / 5 = 1, Spread, and 7 % 5 +
            // 1 = 3, so "Spread Lv3". Types past the table are shown as Pierce.
            ImGui::Text("Charge %u: %s Lv%u%s", k, charge_types[std::min(code / 5, 2u)],
                        code % 5 + 1, suffix);
        }
        std::string coatings;
        // Bit 0 is not listed. A mask of 0x0a has bits 1 and 3 set and reads "Power, Paralysis".
        for (int bit = 1; bit <= 6; ++bit)
            if (node.ammo_mask >> bit & 1u) {
                if (!coatings.empty()) coatings += ", ";
                coatings += coating_names[bit - 1];
            }
        ImGui::TextWrapped("Coatings: %s", coatings.empty() ? "None" : coatings.c_str());
    } else if (is_bowgun(node)) {
        ImGui::Text("Recoil: %s", recoil_names[std::min(node.recoil, 6u)]);
        ImGui::Text("Reload: %s", reload_names[std::min(node.reload, 4u)]);
        ImGui::Text("Deviation: %.2f", static_cast<double>(node.deviation));
        ImGui::Separator();
        ImGui::TextUnformatted("Supported ammo (magazine size)");
        bool cells = false;
        if (ImGui::BeginTable("ammo", 3, ImGuiTableFlags_SizingFixedFit)) {
            // Each cell moves to the next column, and ImGui starts a new row after the third.
            for (int bit = 0; bit < 32; ++bit)
                if ((node.ammo_mask >> bit & 1u) && node.magazines[bit] != 0) {
                    ImGui::TableNextColumn();
                    ImGui::Text("%s (%u)", ammo_names[bit], node.magazines[bit]);
                    cells = true;
                }
            // EndTable may only be called when BeginTable returned true.
            ImGui::EndTable();
        }
        if (!cells) ImGui::TextUnformatted("None");
        if (node.weapon_class == 1) ImGui::Text("Rapid fire: %s", rapid_fire_text(node).c_str());
        ImGui::TextDisabled("Base weapon; no skills, attachments or power upgrades.");
    } else if (node.kind == kBladeKind) {
        // Type and level are packed in steps of three: 7 gives 7 % 3 = 1, Long, and 7 / 3 + 1 = 3.
        // The limit of 14 makes Wide Lv5 the highest value shown.
        if (node.weapon_class == 8 && node.special <= 14)
            ImGui::Text("Shelling: %s Lv%u", shelling_names[node.special % 3],
                        node.special / 3 + 1);
        // The bound protects both note_sets and songs, which are read with the same index.
        if (node.weapon_class == 9 && node.special < 20) {
            const auto& notes = note_sets[node.special];
            ImGui::Text("Hunting Horn notes: %s, %s, %s", notes[0], notes[1], notes[2]);
            ImGui::TextUnformatted("Available songs");
            ImGui::TextWrapped("%s", songs[node.special]);
        }
        ImGui::TextUnformatted("Sharpness");
        const float font = ImGui::GetFontSize();
        const float width = 12 * font, height = 0.55f * font;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->AddRectFilled(at, {at.x + width, at.y + height}, kSharpnessBack);
        float x = at.x;
        for (std::size_t j = 0; j < kSharpness.size(); ++j) {
            // 450 sharpness units fill the whole bar. At font size 20 the bar is 240 pixels wide,
            // so 90 units take 48 pixels.
            const float length = static_cast<float>(node.sharpness[j]) * width / 450.0f;
            if (length <= 0) continue;
            list->AddRectFilled({x, at.y}, {x + length, at.y + height}, kSharpness[j]);
            x += length;
        }
        // Draw list calls do not move the layout cursor, so this reserves the bar's space for what
        // follows.
        ImGui::Dummy({width, height + 2});
    }
    // Materials are listed only for weapons not marked as owned.
    if (!node.owned && node.material_count > 0) {
        ImGui::Separator();
        ImGui::TextUnformatted(node.upgrade == 1 ? "Materials to upgrade" : "Materials to craft");
        for (std::uint32_t i = 0; i < node.material_count && i < node.materials.size(); ++i)
            ImGui::BulletText("%s x%u", wishlist::item_name(node.materials[i].first).c_str(),
                              node.materials[i].second);
    }
}

// Called with opening set on the first frame, then without it while the window is shown. Returns
// whether the window should stay open; false comes from an empty chart, from available() turning
// false, or from the user closing it.
bool panel(bool opening) {
    Window& w = window();
    if (opening) {
        // Replaces the old chart even when the snapshot is empty, so a failed opening does not
        // leave an earlier tree behind.
        w.chart = snapshot();
        if (!w.chart || w.chart->nodes.empty()) return false;
        w.focus = w.chart->root;
        w.scroll_request = true;
        clear_pin(w);
    }
    if (!w.chart || w.chart->nodes.empty() || !available()) return false;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Fractions of the viewport that centre the window: 3.5% on either side of 93% width, and 5.5%
    // above and below 89% height.
    ImGui::SetNextWindowPos(
        {viewport->Pos.x + 0.035f * viewport->Size.x, viewport->Pos.y + 0.055f * viewport->Size.y});
    ImGui::SetNextWindowSize({0.93f * viewport->Size.x, 0.89f * viewport->Size.y});
    ImGui::SetNextWindowBgAlpha(0.98f);
    bool open = true;
    constexpr ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse;
    if (ImGui::Begin("Weapon Upgrade Tree", &open, flags)) {
        ImGui::TextUnformatted(
            "Follow the branches. Hover a weapon or confirm it with the controller to view its "
            "stats.");
        ImGui::TextDisabled(
            "All upgrade paths shown, including those not yet unlocked. Highlighted weapon: "
            "smithy selection.");
        // A negative height makes the child fill the window except for that much at the bottom,
        // which leaves room for the button row.
        if (ImGui::BeginChild("tree-canvas", {0, -1.3f * ImGui::GetFrameHeightWithSpacing()}, true,
                              ImGuiWindowFlags_HorizontalScrollbar))
            draw_canvas(w);
        // EndChild and End are required whatever BeginChild and Begin returned, so both stay
        // outside the conditions.
        ImGui::EndChild();
        draw_buttons(w);
        if (ImGui::Button("Close")) open = false;
        ImGui::SameLine();
        ImGui::TextDisabled("F8 / Esc / controller Back to close");
    }
    ImGui::End();
    return open;
}

void draw_hint() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const std::string text = "F8  Weapon upgrade tree";
    const float size = ImGui::GetFontSize();
    // The huge width limit and the wrap width of 0 measure the text as a single unwrapped line.
    // Its height places the hint 12 pixels above the bottom edge.
    const float height = ImGui::GetFont()->CalcTextSizeA(size, 3.4e38f, 0, text.c_str()).y;
    const ImVec2 at{viewport->Pos.x + 18, viewport->Pos.y + viewport->Size.y - height - 12};
    ImDrawList* list = ImGui::GetForegroundDrawList();
    // The shadow is drawn first, one pixel down and right, so that the text lies on top of it.
    put_text(list, nullptr, size, {at.x + 1, at.y + 1}, kHintShadow, text);
    put_text(list, nullptr, size, at, kHintText, text);
}

// Returns copies of the values, so the caller cannot change the window through them.
WindowState window_state() {
    const Window& w = window();
    return {w.focus, w.tooltip_pinned, w.pinned};
}

namespace {

// Ties the feature's switch to set_enabled and shows draw_hint while available() is true. The path
// given to activate is ignored. The tree window itself is drawn through panel, not through this
// provider.
OverlayProvider tree_provider() {
    OverlayProvider p;
    p.id = "weapon-upgrade-tree";
    p.hooks = {"weapon_upgrade_tree"};
    p.activate = [](const std::filesystem::path&) { set_enabled(true); };
    p.deactivate = [] { set_enabled(false); };
    p.visible = available;
    p.draw = draw_hint;
    p.interactive = false;
    return p;
}

}  // namespace

bool register_renderer() { return register_feature_once<tree_provider>(); }

}  // namespace varnel::tq::weapon_tree
