#pragma once
// The weapon upgrade tree: follows the weapon under the smithy's or the equipment box's cursor,
// reads the game's weapon, upgrade and crafting tables from guest memory and lays out the whole
// upgrade family of that weapon as columns and rows. Reads only; nothing is stored.

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace quorvex {
struct AllegrexContext;
struct AotFastView;
}  // namespace quorvex

namespace varnel::tq::weapon_tree {

constexpr std::uint32_t kBladeKind = 5;
constexpr std::uint32_t kGunKind = 6;
constexpr std::uint32_t kBowClass = 10;
constexpr std::uint32_t kGridTextSite = 0x08891474;
constexpr std::uint32_t kGridTextReturn = 0x09A82140;
constexpr std::int64_t kCaptureLifetimeNs = 300'000'000;

struct Weapon {
    std::uint32_t kind = 0;
    std::uint32_t id = 0;
    std::uint32_t weapon_class = 0;
    std::uint32_t rarity = 0;
    std::uint32_t attack = 0;
    std::uint32_t recoil = 0;
    std::uint32_t reload = 0;
    std::uint32_t charge_levels = 0;
    std::uint32_t ammo_mask = 0;
    std::uint32_t special = 0;
    float deviation = 0;
    std::array<std::uint32_t, 4> charges{};
    std::array<std::uint32_t, 32> magazines{};
    std::array<std::uint32_t, 2> elements{};
    std::array<std::uint32_t, 2> element_values{};
    std::array<std::uint32_t, 7> sharpness{};
    std::array<std::pair<std::uint32_t, std::uint32_t>, 4> materials{};  // (item, quantity)
    std::uint32_t material_count = 0;
    std::uint32_t recipe_index = 0;
    std::uint32_t upgrade = 0;
    std::uint8_t owned = 0;
    std::vector<std::uint32_t> next;
};

struct Node : Weapon {
    std::uint32_t column = 0;
    std::uint32_t row = 0;
};

struct Chart {
    std::uint32_t kind = 0;
    std::uint32_t root = 0;
    std::vector<Node> nodes;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;  // (from, to)
};

// Empty when any guest value is out of its bounds.
std::optional<Weapon> read_weapon(const quorvex::AotFastView& view, std::uint32_t kind,
                                  std::uint32_t id);
Chart build(const quorvex::AotFastView& view, std::uint32_t kind, std::uint32_t root);

// The code of the hub overlay module, which runs the village and its smithy, is resident.
bool hub_overlay_loaded(const quorvex::AotFastView& view);

// Hooks of translated code: the smithy list (menu object in a0) and the equipment grid's text
// drawing (object in s1; only at kGridTextSite called from kGridTextReturn).
void capture_menu(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view);
void capture_grid_text(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view,
                       std::uint32_t hook_address);

// Once per guest frame: drops a stale chart and refreshes the owned flags.
void frame(const quorvex::AotFastView& view);

std::optional<Chart> snapshot();
bool available();
void set_enabled(bool on);

}  // namespace varnel::tq::weapon_tree
