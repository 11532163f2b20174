/*
 * Builds a chart of the weapon family around the weapon selected in the game, read from the game's
 * own tables in guest memory. The two capture functions find the selected kind and id and pass
 * them to select, which rebuilds the chart when the selection changes. frame marks the owned
 * weapons and drops the chart once the capture is stale or the overlay is gone, and snapshot hands
 * out copies. One mutex guards the shared state, and values from guest memory are range-checked
 * before they serve as an index or pointer.
 */
#include "game/weapon_tree.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "game/guest_layout.h"
#include "game/guest_view.h"
#include "game/hooks/hook_conventions.h"
#include "game/steady_clock.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"

namespace varnel::tq::weapon_tree {

namespace {

using guest_view::pointer_in;
using guest_view::u16;
using guest_view::u32;
using guest_view::u8;

// Fixed tables of the supported edition.
constexpr std::uint32_t kBladeWeapons = 0x0895A0EC;
constexpr std::uint32_t kGunWeapons = 0x08960CBC;
constexpr std::uint32_t kClassByModel = 0x089785A8;
constexpr std::uint32_t kClassMultiplier = 0x0893ACDC;
constexpr std::uint32_t kSharpnessRows = 0x0897935C;
constexpr std::uint32_t kDoubleElement = 0x08979878;
constexpr std::uint32_t kBowChargeSets = 0x08978F58;
constexpr std::uint32_t kAmmunitionSets = 0x08978818;
constexpr std::uint32_t kDeviationRecords = 0x08979568;
constexpr std::uint32_t kBladeUpgrades = 0x0894FAE4;
constexpr std::uint32_t kGunUpgrades = 0x089578AC;
constexpr std::uint32_t kCrafting = 0x0894944C;
constexpr std::uint32_t kCraftingRows = 1504;
constexpr std::uint32_t kBoxEntries = 0x548;
// The box has 1000 entries of 12 bytes each, starting at kBoxEntries from the player state.
constexpr std::uint32_t kBoxSize = 1000;
// Bounds the per-id tables in build. It is above both kinds' own limits; read_weapon refuses the
// ids in between.
constexpr std::uint32_t kHighestId = 1500;

constexpr std::uint32_t kLow = 0x08800000;
// 0x70 bytes below 0x0A000000, so the object fields read up to offset 67 stay below that address.
constexpr std::uint32_t kObjectHigh = 0x09FFFF90;
constexpr std::uint32_t kPlayerHigh = 0x09F96900;

// The first two words of the town's overlay.
constexpr std::array<CodeWord, 2> kHubOverlayWords = {{
    layout::smithy_overlay[0],
    layout::smithy_overlay[1],
}};

// Where one kind's data lies. Records are indexed by id directly, so id 0 has a place but is never
// read; `raw_attack` is an offset within the record.
struct KindTables {
    std::uint32_t weapons;
    std::uint32_t record_size;
    std::uint32_t id_limit;  // one past the highest id
    std::uint32_t raw_attack;
    std::uint32_t upgrades;
};

const KindTables* tables_of(std::uint32_t kind) {
    static constexpr KindTables blade{kBladeWeapons, 24, 1150, 10, kBladeUpgrades};
    static constexpr KindTables gun{kGunWeapons, 28, 354, 8, kGunUpgrades};
    if (kind == kBladeKind) return &blade;
    if (kind == kGunKind) return &gun;
    return nullptr;
}

// The selection and its chart, guarded by `mutex`. Id 0 means nothing is selected, and
// `capture_ns` is the time of the last capture that confirmed the selection.
struct State {
    std::mutex mutex;
    bool enabled = false;
    std::uint32_t kind = 0;
    std::uint32_t id = 0;
    std::int64_t capture_ns = 0;
    std::optional<Chart> chart;
};

State& state() {
    // Process-wide: the feature is installed once, for the one run a process plays.
    static State instance;
    return instance;
}

bool fresh(const State& s, std::int64_t now) { return now - s.capture_ns <= kCaptureLifetimeNs; }

// Bit number of a single set bit not above 128, else nothing.
std::optional<std::uint32_t> single_bit(std::uint32_t bits) {
    // 4 gives 2; 0, 6 and 256 give nothing.
    if (bits == 0 || bits > 128 || !std::has_single_bit(bits)) return std::nullopt;
    return static_cast<std::uint32_t>(std::countr_zero(bits));
}

// Fills in the blade fields. Returns false on a value outside its range, and read_weapon then
// drops the whole weapon.
bool read_blade(const quorvex::AotFastView& view, std::uint32_t record, Weapon& w) {
    w.special = u8(view, record + 19);
    const std::uint32_t element = u8(view, record + 14);
    if (element > 5) return false;
    w.elements[0] = element;
    w.element_values[0] = u8(view, record + 15) * 10u;
    const std::uint32_t status = u8(view, record + 16);
    if (status > 3) return false;
    // Status 1-3 becomes 6-8, after the elements 1-5, so both places in `elements` use one
    // numbering.
    w.elements[1] = status != 0 ? status + 5 : 0;
    w.element_values[1] = u8(view, record + 17) * 10u;

    for (std::uint32_t r = 0; r < 15; ++r) {
        const std::uint32_t at = kDoubleElement + 10 * r;
        // The first row with this id replaces the values from the record; a mask that is not a
        // single bit leaves its half as it was.
        if (u16(view, at) != w.id) continue;
        if (const auto bit = single_bit(u16(view, at + 2))) {
            // The mask's bit number plus one falls in the same numbering: mask 1 is element 1,
            // mask 128 is 8.
            w.elements[0] = *bit + 1;
            w.element_values[0] = u16(view, at + 4) * 10u;
        }
        if (const auto bit = single_bit(u16(view, at + 6))) {
            w.elements[1] = *bit + 1;
            w.element_values[1] = u16(view, at + 8) * 10u;
        }
        break;
    }

    const std::uint32_t row = u8(view, record + 8);
    const std::uint32_t level = u8(view, record + 9);
    if (level > 6) return false;
    const std::uint32_t rows = u32(view, kSharpnessRows + 4 * w.weapon_class);
    // The limit leaves room for the row's 14 bytes below 0x0A000000, and it shrinks by 14 for each
    // row skipped.
    if (!pointer_in(rows, kLow, 0x09FFFFF2ull - 14ull * row)) return false;
    // Level 0 caps the bar at 150 units, level 6 at 450.
    const std::uint32_t cap = (level + 3) * 50;
    std::uint32_t previous = 0;
    for (std::uint32_t j = 0; j < 7; ++j) {
        // The row holds running end points, not lengths. With a cap of 150, end points 100, 200,
        // 250 give lengths 100, 50 and 0; a falling end point would make a negative length, so it
        // rejects the weapon.
        const std::uint32_t v = u16(view, std::uint64_t{rows} + 14 * row + 2 * j);
        if (v < previous || v > 1000) return false;
        w.sharpness[j] = std::min(v, cap) - std::min(previous, cap);
        previous = v;
    }
    return true;
}

bool read_bow(const quorvex::AotFastView& view, std::uint32_t record, Weapon& w) {
    const std::uint32_t element = u8(view, record + 17);
    if (element > 5) return false;
    w.elements[0] = element;
    w.element_values[0] = u8(view, record + 18) * 10u;
    w.charge_levels = u8(view, record + 11);
    if (w.charge_levels < 2 || w.charge_levels > 4) return false;
    const std::uint32_t set = u8(view, record + 16);
    // The set number is checked before it is used as an index into the table of four-byte charge
    // sets.
    if (set >= 117) return false;
    for (std::uint32_t k = 0; k < 4; ++k) {
        w.charges[k] = u8(view, kBowChargeSets + 4 * set + k);
        // All four entries must be in range, even when the bow has fewer charge levels.
        if (w.charges[k] >= 15) return false;
    }
    w.ammo_mask = u32(view, record + 24);
    return true;
}

bool read_bowgun(const quorvex::AotFastView& view, std::uint32_t record, Weapon& w) {
    w.recoil = u8(view, record + 11);
    w.reload = u8(view, record + 19);
    const std::uint32_t set = u8(view, record + 16);
    const std::uint32_t deviation_class = u8(view, record + 3);
    // Both indices are checked here, before the deviation and ammunition tables are read with
    // them.
    if (w.recoil > 6 || w.reload > 4 || set >= 58 || deviation_class >= 4) return false;
    const std::uint32_t q = u32(view, kDeviationRecords + 4 * deviation_class);
    if (!pointer_in(q, kLow, 0x09FFFFE8)) return false;
    const float deviation = guest_view::f32(view, std::uint64_t{q} + 16);
    // Refuses NaN and infinity as well as values outside 0-100, since these bytes come straight
    // from guest memory.
    if (!std::isfinite(deviation) || deviation < 0 || deviation > 100) return false;
    w.deviation = deviation;
    for (std::uint32_t k = 0; k < 32; ++k)
        w.magazines[k] = u8(view, kAmmunitionSets + 32 * set + k);
    w.ammo_mask = u32(view, record + 24);
    return true;
}

// Four (u16 item, u16 quantity) pairs; one bad pair leaves no materials at all.
void read_materials(const quorvex::AotFastView& view, std::uint32_t at, Weapon& w) {
    w.materials = {};
    w.material_count = 0;
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t item = u16(view, at + 4 * k);
        const std::uint32_t quantity = u16(view, at + 4 * k + 2);
        if (item == 0 && quantity == 0) continue;
        if (item == 0 || item >= 2048 || quantity < 1 || quantity > 999) {
            w.materials = {};
            w.material_count = 0;
            break;
        }
        w.materials[w.material_count++] = {item, quantity};
    }
    // Without materials the upgrade flag goes back to 0, even if build has just set it;
    // `recipe_index` keeps its value.
    if (w.material_count == 0) w.upgrade = 0;
}

bool contains(const std::vector<std::uint32_t>& list, std::uint32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Takes a captured (kind, id); the mutex is held.
void select(State& s, const quorvex::AotFastView& view, std::uint32_t kind, std::uint32_t id) {
    // An empty or foreign selection clears the chart at once instead of waiting for the capture to
    // grow stale.
    if ((kind != kBladeKind && kind != kGunKind) || id == 0) {
        s.kind = 0;
        s.id = 0;
        s.chart.reset();
        return;
    }
    // A repeated capture of the same weapon skips the rebuild and only renews the time below.
    if (kind != s.kind || id != s.id) {
        s.kind = kind;
        s.id = id;
        s.chart = build(view, kind, id);
    }
    // Taken after the build, so the time spent building does not count against the capture's
    // lifetime.
    s.capture_ns = steady_now_ns();
}

bool object_ok(std::uint32_t object) { return pointer_in(object, kLow, kObjectHigh); }

}  // namespace

// Reads one weapon, or nothing when a field is out of range. Every read after the checks depends
// on them, so an id that holds no real record is left out of the chart rather than shown with odd
// values.
std::optional<Weapon> read_weapon(const quorvex::AotFastView& view, std::uint32_t kind,
                                  std::uint32_t id) {
    const KindTables* t = tables_of(kind);
    if (t == nullptr || id < 1 || id >= t->id_limit) return std::nullopt;
    const std::uint32_t record = t->weapons + t->record_size * id;
    Weapon w;
    w.kind = kind;
    w.id = id;
    const std::uint32_t model = u16(view, record);
    // The model indexes the one-byte class table, so it is bounded first.
    if (model >= 2048) return std::nullopt;
    w.weapon_class = u8(view, kClassByModel + model);
    w.rarity = u8(view, record + 2);
    if (w.weapon_class > 10 || w.rarity > 9) return std::nullopt;
    const std::uint32_t multiplier = u32(view, kClassMultiplier + 4 * w.weapon_class);
    const std::uint32_t raw = u16(view, record + t->raw_attack);
    if (multiplier < 1 || multiplier > 1000 || raw < 1 || raw > 2000) return std::nullopt;
    // A multiplier of 480 and a raw value of 50 give 240; the bounds above keep the product within
    // 32 bits.
    w.attack = multiplier * raw / 100;

    const bool ok = kind == kBladeKind            ? read_blade(view, record, w)
                    : w.weapon_class == kBowClass ? read_bow(view, record, w)
                                                  : read_bowgun(view, record, w);
    if (!ok) return std::nullopt;

    const std::uint32_t upgrade = t->upgrades + 28 * id;
    for (std::uint32_t l = 0; l < 5; ++l) {
        // Five possible successors follow at offset 16. Zero, the weapon itself and repeats are
        // left out; build counts on there being no repeats when it counts links.
        const std::uint32_t n = u16(view, upgrade + 16 + 2 * l);
        if (n >= 1 && n <= kHighestId && n != id && !contains(w.next, n)) w.next.push_back(n);
    }
    return w;
}

// Builds the chart in steps: read the weapons, link them, collect the root's family, assign
// columns, then add recipes and edges. An unreadable root gives a chart without nodes.
Chart build(const quorvex::AotFastView& view, std::uint32_t kind, std::uint32_t root) {
    Chart chart;
    chart.kind = kind;
    chart.root = root;
    // Tables indexed by id (0..1500): a rebuild stays within a few milliseconds.
    constexpr std::size_t kIds = kHighestId + 1;
    std::vector<std::optional<Weapon>> weapons(kIds);
    for (std::uint32_t id = 1; id <= kHighestId; ++id) weapons[id] = read_weapon(view, kind, id);
    const auto reads = [&](std::uint32_t id) { return id < kIds && weapons[id].has_value(); };
    if (!reads(root)) return chart;

    std::vector<std::vector<std::uint32_t>> neighbours(kIds);
    // Marks weapons that another readable weapon leads to; they get an upgrade recipe below, the
    // others a crafting recipe.
    std::vector<bool> successor(kIds);
    for (std::uint32_t id = 1; id <= kHighestId; ++id) {
        if (!weapons[id]) continue;
        for (std::uint32_t n : weapons[id]->next)
            if (reads(n)) {
                // Linked both ways, so the walk from the root also reaches its ancestors and their
                // other branches, not just its successors.
                neighbours[id].push_back(n);
                neighbours[n].push_back(id);
                successor[n] = true;
            }
    }

    std::vector<bool> family(kIds);
    family[root] = true;
    std::deque<std::uint32_t> walk{root};
    while (!walk.empty()) {
        const std::uint32_t x = walk.front();
        walk.pop_front();
        for (std::uint32_t n : neighbours[x])
            if (!family[n]) {
                family[n] = true;
                walk.push_back(n);
            }
    }

    // `links` counts the unplaced predecessors of a weapon, and `depth` becomes its column. A
    // weapon is placed once its count reaches zero.
    std::vector<std::uint32_t> links(kIds), depth(kIds);
    for (std::uint32_t c = 1; c <= kHighestId; ++c)
        if (family[c])
            for (std::uint32_t n : weapons[c]->next)
                if (n < kIds && family[n]) ++links[n];
    std::deque<std::uint32_t> ready;
    // Weapons without predecessors start in column 0. Those in a cycle never reach zero links, so
    // they and what follows them stay out of the chart.
    for (std::uint32_t c = 1; c <= kHighestId; ++c)
        if (family[c] && links[c] == 0) ready.push_back(c);
    std::vector<bool> placed(kIds);
    while (!ready.empty()) {
        const std::uint32_t x = ready.front();
        ready.pop_front();
        placed[x] = true;
        for (std::uint32_t n : weapons[x]->next) {
            if (n >= kIds || !family[n]) continue;
            // The longest path decides the column: with A to B, B to C and A to C, C lands in
            // column 2, so edges always lead to a later column.
            depth[n] = std::max(depth[n], depth[x] + 1);
            if (--links[n] == 0) ready.push_back(n);
        }
    }

    std::vector<std::optional<std::uint32_t>> crafting_row(kIds);
    for (std::uint32_t r = 0; r < kCraftingRows; ++r) {
        const std::uint32_t at = kCrafting + 26 * r;
        const std::uint32_t id = u16(view, at + 2);
        // The first crafting row for an id wins; later ones are ignored.
        if (u8(view, at) == kind && id >= 1 && id <= kHighestId && !crafting_row[id])
            crafting_row[id] = r;
    }
    const std::uint32_t upgrades = tables_of(kind)->upgrades;

    std::map<std::uint32_t, std::uint32_t> rows_in_column;
    for (std::uint32_t id = 1; id <= kHighestId; ++id) {
        if (!placed[id]) continue;
        Node node;
        // Moves the weapon out of the table, so from here on the loop uses node.next and `placed`,
        // not the table entry.
        static_cast<Weapon&>(node) = std::move(*weapons[id]);
        node.column = depth[id];
        // Ids are visited in ascending order, so rows within a column are sorted by id and have no
        // gaps.
        node.row = rows_in_column[node.column]++;
        if (successor[id]) {
            node.upgrade = 1;
            // For an upgrade this is the weapon's id; for crafting, the row number in the crafting
            // table.
            node.recipe_index = id;
            read_materials(view, upgrades + 28 * id, node);
        } else if (crafting_row[id]) {
            node.upgrade = 0;
            node.recipe_index = *crafting_row[id];
            read_materials(view, kCrafting + 26 * *crafting_row[id] + 4, node);
        }
        // Edges to unplaced weapons are left out, so both ends of each edge are nodes in the
        // chart.
        for (std::uint32_t n : node.next)
            if (n < kIds && placed[n]) chart.edges.emplace_back(id, n);
        chart.nodes.push_back(std::move(node));
    }
    return chart;
}

// Other code can occupy the overlay's addresses, so its first two words are compared before the
// menu objects are trusted to have the expected layout.
bool hub_overlay_loaded(const quorvex::AotFastView& view) {
    for (const CodeWord& word : kHubOverlayWords)
        if (u32(view, word.address) != word.word) return false;
    return true;
}

// Takes the selection from a menu list. The object comes from A0; its cursor picks a 16-byte entry
// with the kind at offset 10 and the id at 12.
void capture_menu(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.enabled || !hub_overlay_loaded(view)) return;
    const std::uint32_t object = context.gpr[quorvex::AllegrexContext::kA0];
    if (!object_ok(object) || u8(view, object + 32) != 2) return;
    const std::uint32_t cursor = u32(view, object + 64);
    if (cursor >= 8192) return;
    const std::uint32_t entries = u32(view, object + 16);
    // Allows for the cursor's distance, so the whole entry lies below 0x0A000000.
    if (!pointer_in(entries, kLow, 0x09FFFFF0ull - 16ull * cursor)) return;
    const std::uint64_t entry = std::uint64_t{entries} + 16ull * cursor;
    select(s, view, u8(view, entry + 10), u16(view, entry + 12));
}

void capture_grid_text(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view,
                       std::uint32_t hook_address) {
    // The text routine has other callers; only the call that returns to the grid's site counts.
    // Tested before the lock, so other calls cost little.
    if (hook_address != kGridTextSite ||
        context.gpr[quorvex::AllegrexContext::kRa] != kGridTextReturn)
        return;
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.enabled || !hub_overlay_loaded(view)) return;
    const std::uint32_t object = context.gpr[quorvex::AllegrexContext::kS1];
    if (!object_ok(object) || u8(view, object + 32) != 2 || u8(view, object + 33) != 6 ||
        u8(view, object + 37) != 1)
        return;
    const std::uint32_t box = u32(view, layout::player_state_pointer);
    if (!pointer_in(box, kLow, kPlayerHigh)) return;
    const std::uint32_t index = u32(view, object + 64);
    if (index >= kBoxSize) return;
    // The grid index selects a box entry directly: the kind is at offset 1 and the id at offset 2.
    const std::uint64_t entry = std::uint64_t{box} + kBoxEntries + 12ull * index;
    select(s, view, u8(view, entry + 1), u16(view, entry + 2));
}

void frame(const quorvex::AotFastView& view) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Leaving the town drops the chart at once, however recent the capture.
    if (!hub_overlay_loaded(view) || !fresh(s, steady_now_ns())) {
        s.chart.reset();
        // With the id cleared, capturing the same weapon again counts as a change and rebuilds the
        // chart.
        s.id = 0;
        return;
    }
    if (!s.chart) return;
    const std::uint32_t box = u32(view, layout::player_state_pointer);
    // With no valid player pointer the earlier owned marks stay as they are.
    if (!pointer_in(box, kLow, kPlayerHigh)) return;
    // Collected once per call, so each node needs a lookup instead of a pass over 1000 entries.
    std::set<std::pair<std::uint32_t, std::uint32_t>> owned;
    for (std::uint32_t i = 0; i < kBoxSize; ++i) {
        const std::uint64_t entry = std::uint64_t{box} + kBoxEntries + 12ull * i;
        if (u8(view, entry) == 1) owned.emplace(u8(view, entry + 1), u16(view, entry + 2));
    }
    // Written for each node on every pass, so a weapon that has left the box loses its mark.
    for (Node& node : s.chart->nodes) node.owned = owned.contains({node.kind, node.id}) ? 1 : 0;
}

// Returns a copy made under the lock, so the caller can draw from it while captures go on. It may
// hold a chart without nodes, which `available` does not accept.
std::optional<Chart> snapshot() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!s.enabled || !fresh(s, steady_now_ns())) return std::nullopt;
    return s.chart;
}

bool available() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.enabled && s.chart && !s.chart->nodes.empty() && fresh(s, steady_now_ns());
}

// Clears the selection when switching on as well as off, so no chart from an earlier period comes
// back.
void set_enabled(bool on) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.enabled = on;
    s.chart.reset();
    s.kind = 0;
    s.id = 0;
    s.capture_ns = 0;
}

}  // namespace varnel::tq::weapon_tree
