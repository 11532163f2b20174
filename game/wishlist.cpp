/*
 * Turns guest memory and register values from the smithy hooks into one shared snapshot that
 * drawing code copies out. capture_menu records the menu pointer and its time; frame_step then
 * settles which save's pin file is loaded, counts materials, reads the recipe under the cursor
 * from that menu and rebuilds the snapshot. The text and material hooks add markers to it between
 * frames, while triggers() leaves a request that the next full frame_step applies. All of this
 * lives in one State guarded by wishlist_mutex(), which the public entry points lock before they
 * touch it. Timestamps decide freshness: a selection counts for 200 ms after the menu was last
 * seen. Changes to the pins go to persist() at once.
 */
#include "game/wishlist.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "game/guest_layout.h"
#include "game/guest_view.h"
#include "game/hooks/hook_conventions.h"
#include "game/steady_clock.h"
#include "game/weapon_tree.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"

namespace varnel::tq::wishlist {

namespace {

using guest_view::pointer_in;
using guest_view::u16;
using guest_view::u32;
using guest_view::u8;
using Ctx = quorvex::AllegrexContext;

constexpr std::uint32_t kLow = 0x08800000;
// Leaves room above the menu pointer for the furthest field read, the word at offset 64.
constexpr std::uint32_t kMenuHigh = 0x09FFFF90;
// read_text reads at most 256 bytes, so from this address the last one is 0x09FFFEFF + 255 =
// 0x09FFFFFE.
constexpr std::uint32_t kTextHigh = 0x09FFFEFF;
constexpr std::uint32_t kPlayerHigh = 0x09F96900;
constexpr std::uint32_t kArmourCrafting = 0x0893B938;
constexpr std::uint32_t kWeaponCrafting = 0x0894944C;
constexpr std::uint32_t kBladeUpgrades = 0x0894FAE4;
constexpr std::uint32_t kGunUpgrades = 0x089578AC;
// The three tables in the player block touch: 1000 equipment entries of 12 bytes run from 0x548 to
// 0x3428, and 1000 item slots of 4 bytes from there to 0x43C8, where the pouch begins.
constexpr std::uint32_t kItemBox = 0x3428;
constexpr std::uint32_t kPouch = 0x43C8;
constexpr std::uint32_t kEquipmentBox = 0x548;
constexpr std::uint32_t kLocationKind = 0x2E;
constexpr std::size_t kMaxMarkers = 32;
constexpr std::int64_t kLiveNs = 200'000'000;
constexpr std::int64_t kViewStaleNs = 500'000'000;
constexpr std::int64_t kMarkerStaleNs = 100'000'000;

// Code words that must be in guest memory for the quest overlay to count as loaded.
constexpr std::array<CodeWord, 1> kQuestOverlayWords = {{
    layout::quest_hit_branch,
}};

// Needs wishlist_mutex() held for any access. The snapshot is edited in place by frame_step and
// the hooks, and callers outside get a copy through view().
struct State {
    bool enabled = false;
    std::filesystem::path folder;
    std::string key;
    std::uint32_t slot = 0;
    List list;
    View snapshot;
    std::uint32_t menu = 0;
    std::int64_t menu_time = 0;
    std::int64_t frame_time = 0;
    std::int64_t marker_time = 0;
    // Trigger mask of the previous call. Starting at 3 treats both as already down, so a button
    // held from before gives no press until it is released.
    std::uint32_t held = 3;
    // Bit 0 is the left trigger and unpins, bit 1 is the right trigger and pins; 0 means nothing
    // is pending.
    std::uint32_t request_buttons = 0;
    // The recipe selected when the trigger was pressed, compared again before the request is
    // applied.
    Key request_key;
    bool previous_village = false;
    bool crafted = false;
    std::optional<PinFeedback> pin_feedback;
    std::string last_menu_trace;
};

State& state() {
    // Process-wide: the wishlist is installed once, for the one run a process plays.
    static State instance;
    return instance;
}

// The environment is read once, on the first call. Any value switches tracing on, even an empty
// one.
bool trace_on() {
    static const bool on = std::getenv("SKRQ_WISHLIST_TRACE") != nullptr;
    return on;
}

// The format may use one or two %s; printf ignores the surplus argument when it uses one.
void say(const char* format, const std::string& a, const std::string& b = {}) {
    std::printf(format, a.c_str(), b.c_str());
    std::fflush(stdout);
}

bool quest_overlay_loaded(const quorvex::AotFastView& view) {
    for (const CodeWord& word : kQuestOverlayWords)
        if (u32(view, word.address) != word.word) return false;
    return true;
}

bool player_block_ok(std::uint32_t block) { return pointer_in(block, kLow, kPlayerHigh); }

// Coordinates arrive in the low half of a register, so bit 15 is the sign: 0xFFF8 becomes -8.
std::int32_t low_signed(std::uint32_t value) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

// Bounds the text position before the marker offset is applied. With the offsets used here, x - 8
// stays at 2 or more and y + 6 at 265 or less, inside the 480 x 272 screen.
bool on_screen(std::int32_t x, std::int32_t y) { return x >= 10 && x <= 479 && y >= 0 && y <= 259; }

// Decodes the recipe under the smithy cursor, or returns nothing as soon as a field is out of
// range. Guest memory may already hold something else at the old menu address, so each index and
// pointer is checked before it is used to form the next address.
std::optional<Recipe> read_selection(const State& s, const quorvex::AotFastView& view) {
    const std::uint32_t m = s.menu;
    if (!pointer_in(m, kLow, kMenuHigh) || steady_now_ns() - s.menu_time > kLiveNs)
        return std::nullopt;
    if (u8(view, m + 32) != 2) return std::nullopt;
    const std::uint32_t cursor = u32(view, m + 64);
    if (cursor > 8191) return std::nullopt;
    const std::uint32_t rows = u32(view, m + 16);
    // The limit drops by 16 bytes per cursor step so that the selected row, not just the first
    // one, stays in memory. Cursor 3 lowers it by 48 to 0x09FFFFC0.
    if (!pointer_in(rows, kLow, 0x09FFFFF0ull - 16ull * cursor)) return std::nullopt;
    const std::uint64_t row = std::uint64_t{rows} + 16ull * cursor;
    const std::uint32_t type = u8(view, row + 10);
    const std::uint32_t equipment = u16(view, row + 12);
    const std::uint32_t recipe_row = u16(view, row + 14);
    const std::uint32_t operation = u8(view, m + 37);
    if (type > 6 || equipment < 1 || equipment > 4095 || recipe_row > 8191 || operation > 1)
        return std::nullopt;
    std::uint64_t slots = 0;
    if (operation == 1) {
        // Upgrade records are 28 bytes, indexed by equipment, with the materials first. Type 5 and
        // equipment 10 give 0x0894FAE4 + 280 = 0x0894FBFC.
        slots = (type == 5 ? kBladeUpgrades : kGunUpgrades) + 28ull * equipment;
    } else {
        // Crafting records are 26 bytes, indexed by recipe row, with the materials after a 4-byte
        // head. Type 5 and row 3 give 0x0894944C + 78 = 0x0894949A, so the materials start at
        // 0x0894949E.
        const std::uint64_t record =
            (type < 5 ? kArmourCrafting : kWeaponCrafting) + 26ull * recipe_row;
        // The record repeats type and equipment. A mismatch means the menu row and the table do
        // not describe the same recipe.
        if (u8(view, record) != type || u16(view, record + 2) != equipment) return std::nullopt;
        slots = record + 4;
    }
    Recipe recipe;
    recipe.name = read_text(view, u32(view, row + 4));
    if (recipe.name.empty()) return std::nullopt;
    for (std::uint32_t k = 0; k < 4; ++k) {
        const std::uint32_t item = u16(view, slots + 4 * k);
        const std::uint32_t count = u16(view, slots + 4 * k + 2);
        // An empty slot is skipped, but a half-filled or out-of-range one rejects the whole
        // recipe, so a partial material list is never pinned.
        if (item == 0 && count == 0) continue;
        if (item == 0 || item >= kItemIds || count == 0 || count > 999) return std::nullopt;
        recipe.materials.push_back({item, count});
    }
    if (recipe.materials.empty()) return std::nullopt;
    // The third field is the index into the table that was read: equipment for an upgrade, recipe
    // row for a craft.
    recipe.key = {operation, type >= 5 ? 1u : 0u, operation == 1 ? equipment : recipe_row, type,
                  equipment};
    return recipe;
}

// Ignores a position already in the list, and stops adding at kMaxMarkers.
void capture_marker(State& s, Marker marker) {
    auto& markers = s.snapshot.markers;
    if (std::find(markers.begin(), markers.end(), marker) != markers.end()) return;
    if (markers.size() < kMaxMarkers) markers.push_back(marker);
    s.marker_time = steady_now_ns();
}

void trace_menu(State& s, const quorvex::AotFastView& view, std::uint32_t m) {
    const std::uint32_t cursor = u32(view, m + 64);
    const std::uint32_t rows = u32(view, m + 16);
    if (cursor > 8191 || !pointer_in(rows, kLow, 0x09FFFFF0ull - 16ull * cursor)) return;
    const std::string text =
        std::to_string(m) + ":" + std::to_string(cursor) + ":" + std::to_string(u8(view, m + 33)) +
        ":" + std::to_string(u8(view, m + 35)) + ":" + std::to_string(u8(view, m + 37));
    // The hook can repeat for an unchanged menu, so a line is printed only when the pointer,
    // cursor or one of the three state bytes differs from the last one printed.
    if (text == s.last_menu_trace) return;
    s.last_menu_trace = text;
    const std::uint32_t row = rows + 16 * cursor;
    std::printf(
        "[wishlist-menu] menu=%08X phase=%u kind=%u page=%u category=%u operation=%u count=%u "
        "index=%u row=%08X type=%u equipment=%u recipe=%u name=%s\n",
        m, u8(view, m + 33), u8(view, m + 34), u8(view, m + 35), u8(view, m + 36), u8(view, m + 37),
        u32(view, m + 24), cursor, row, u8(view, row + 10), u16(view, row + 12),
        u16(view, row + 14), read_text(view, u32(view, row + 4)).c_str());
    std::fflush(stdout);
}

// Drops the loaded list without saving it; an empty key makes the next frame that finds a save
// load its file again. The chosen slot is kept.
void reset(State& s, bool on, const std::filesystem::path& folder) {
    s.enabled = on;
    s.folder = folder;
    s.list = List{};
    s.snapshot = View{};
    s.key.clear();
    s.menu = 0;
    s.menu_time = s.frame_time = s.marker_time = 0;
    s.held = 3;
    s.request_buttons = 0;
    s.previous_village = false;
    s.pin_feedback.reset();
    s.crafted = false;
}

void frame_step(State& s, const quorvex::AotFastView& view) {
    const std::uint32_t block = u32(view, layout::player_state_pointer);
    const bool hub = weapon_tree::hub_overlay_loaded(view);
    const bool quest_overlay = quest_overlay_loaded(view);
    View& v = s.snapshot;
    // These flags are rebuilt from nothing on each step, so an early return below leaves them off
    // unless it sets them itself.
    v.quest = v.smithy = v.keep_notices = v.village = false;
    v.selected.reset();
    // Without a known overlay or a valid player block, the list and key are kept and notices may
    // stay up. frame_time is not advanced, so once 500 ms have passed view() blanks the flags,
    // markers and notices in its copy.
    if ((!hub && !quest_overlay) || !player_block_ok(block)) {
        v.keep_notices = !s.key.empty();
        s.previous_village = false;
        return;
    }

    // A new key means another save is being played. Everything tied to the old one is cleared
    // before the new file is loaded, so pins cannot carry over. When no key can be read, the
    // current list stays in use.
    if (const auto key = pin_file_key(view, block, s.slot); key && *key != s.key) {
        s.list = List{};
        v.notices.clear();
        v.items.clear();
        s.pin_feedback.reset();
        s.crafted = false;
        s.key = *key;
        v.key = *key;
        s.previous_village = false;
        if (!s.folder.empty()) load_pin_file(s.folder / (s.key + ".txt"), s.list);
    }
    if (s.key.empty()) return;

    v.village = hub;
    const std::uint32_t location = u8(view, std::uint64_t{block} + kLocationKind);
    const std::uint32_t quest_word = u32(view, layout::quest_pointer);
    const bool quest_state = location == 3 && pointer_in(quest_word, kLow, 0x09FFFFFC) &&
                             u8(view, quest_word) == 1 && u8(view, quest_word + 1ull) <= 2;
    v.quest = quest_overlay && (location == 2 || quest_state);
    v.keep_notices = hub || (quest_overlay && (location == 3 || location == 4));

    // Counts go in before the checklists are read below, since checklist() is given none of its
    // own.
    s.list.observe(count_items(view, block), v.quest);
    v.items.clear();
    for (Recipe& recipe : s.list.recipes())
        v.items.push_back({recipe.key, std::move(recipe.name), s.list.checklist(recipe.key)});

    // Fires on the step that enters the hub, not on each step spent there. A save change clears
    // previous_village, so it fires again for the new list.
    if (hub && !s.previous_village) s.list.announce_ready();
    s.previous_village = hub;

    // Notices are taken from the list on each full step, but reach the snapshot only on a quest or
    // in the hub; elsewhere they are discarded here.
    std::vector<Notice> taken = s.list.take_notices();
    if (v.quest || hub) {
        std::move(taken.begin(), taken.end(), std::back_inserter(v.notices));
        if (hub) v.selected = read_selection(s, view);
    } else if (!v.keep_notices) {
        v.notices.clear();
    }
    v.smithy = v.selected.has_value();

    if (s.request_buttons != 0) {
        // The cursor may have moved since the press. A request for another recipe is dropped, not
        // applied to the one now selected.
        const bool matching = v.selected && v.selected->key == s.request_key;
        if (trace_on()) {
            std::printf("[wishlist-request] buttons=%u selected=%u matching=%u\n",
                        s.request_buttons, v.selected ? 1u : 0u, matching ? 1u : 0u);
            std::fflush(stdout);
        }
        if (matching) {
            // Left wins if both triggers were pressed together: mask 3 has bit 0 set, so it
            // unpins.
            const bool unpin = (s.request_buttons & 1u) != 0;
            const bool changed = unpin ? s.list.unpin(s.request_key) : s.list.pin(*v.selected);
            if (changed) {
                v.markers.clear();
                s.pin_feedback = PinFeedback{!unpin, v.selected->name};
                persist(s.folder, s.key, s.list);
                say("[wishlist] %s %s\n", unpin ? "unpinned" : "pinned", v.selected->name);
            }
        }
        s.request_buttons = 0;
    }
    // Computed after the request so that the snapshot already shows the new pin state in the same
    // step.
    v.selected_pinned = v.selected && s.list.contains(v.selected->key);
    s.frame_time = steady_now_ns();
    if (!v.smithy || s.frame_time - s.marker_time > kLiveNs) v.markers.clear();
}

}  // namespace

// Returns the text only if a terminator appears within 256 bytes, so at most 255 characters.
// Control bytes reject the whole string, while bytes from 0x80 up pass unchanged. A failure and an
// empty string look the same to callers.
std::string read_text(const quorvex::AotFastView& view, std::uint32_t address) {
    if (address < kLow || address > kTextHigh) return {};
    std::string text;
    for (std::uint32_t i = 0; i < 256; ++i) {
        const std::uint8_t byte = u8(view, std::uint64_t{address} + i);
        if (byte == 0) return text;
        if (byte < 0x20 || byte == 0x7F) return {};
        text.push_back(static_cast<char>(byte));
    }
    return {};
}

// Adds up the item box and the pouch, so 99 in one box slot and 5 in the pouch give 104. The item
// check also keeps the index inside counts; slots with a quantity outside 1 to 99 are skipped.
Counts count_items(const quorvex::AotFastView& view, std::uint32_t block) {
    Counts counts{};
    const auto add = [&](std::uint64_t slot) {
        const std::uint32_t item = u16(view, slot);
        const std::uint32_t quantity = u16(view, slot + 2);
        if (item >= 1 && item < kItemIds && quantity >= 1 && quantity <= 99)
            counts[item] += quantity;
    };
    for (std::uint32_t j = 0; j < 1000; ++j) add(std::uint64_t{block} + kItemBox + 4 * j);
    for (std::uint32_t j = 0; j < 24; ++j) add(std::uint64_t{block} + kPouch + 4 * j);
    return counts;
}

void capture_text(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view,
                  std::uint32_t site) {
    // Called before the lock and the enabled test, so the weapon tree gets its text even with the
    // wishlist off.
    weapon_tree::capture_grid_text(context, view, site);
    std::lock_guard lock(wishlist_mutex());
    State& s = state();
    const View& v = s.snapshot;
    if (!s.enabled || !v.smithy || !v.selected || steady_now_ns() - s.frame_time > kLiveNs ||
        !weapon_tree::hub_overlay_loaded(view))
        return;
    const std::int32_t x = low_signed(context.gpr[Ctx::kA1]);
    const std::int32_t y = low_signed(context.gpr[Ctx::kA2]);
    if (!on_screen(x, y)) return;
    // Each site keeps its candidate strings in different registers: 0x08891474 uses a3 and t0,
    // 0x088915B0 uses t0 and t1, and the other two use t1 for both.
    const unsigned a_register = site == 0x0889198C || site == 0x08891A28 ? Ctx::kT1
                                : site == 0x088915B0                     ? Ctx::kT0
                                                                         : Ctx::kA3;
    const unsigned b_register = site == 0x08891474 ? Ctx::kT0 : Ctx::kT1;
    const std::string a = read_text(view, context.gpr[a_register]);
    const std::string b = read_text(view, context.gpr[b_register]);
    // Two ways to earn a marker: a pinned recipe's name in the right half of the screen down to y
    // 189, or, at any accepted position, a material of the selected recipe that is on its
    // checklist.
    bool mark = x >= 240 && y <= 189 && (s.list.contains_name(a) || s.list.contains_name(b));
    const std::vector<Requirement> needed = s.list.checklist(v.selected->key);
    for (const Material& material : v.selected->materials) {
        const std::string* name = known_name(material.item);
        if (name == nullptr || (*name != a && *name != b)) continue;
        if (std::any_of(needed.begin(), needed.end(),
                        [&](const Requirement& r) { return r.item == material.item; }))
            mark = true;
    }
    if (mark) capture_marker(s, {static_cast<float>(x - 8), static_cast<float>(y + 6)});
}

// Records where the menu is and when; the fields are decoded later by read_selection. Without
// repeated calls the selection lapses after 200 ms.
void capture_menu(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    weapon_tree::capture_menu(context, view);
    std::lock_guard lock(wishlist_mutex());
    State& s = state();
    const std::uint32_t m = context.gpr[Ctx::kA0];
    if (!s.enabled || !weapon_tree::hub_overlay_loaded(view) || !pointer_in(m, kLow, kMenuHigh))
        return;
    s.menu = m;
    s.menu_time = steady_now_ns();
    if (trace_on()) trace_menu(s, view, m);
}

// Marks material rows by item id instead of by name, and only while the selected recipe is pinned.
// The first site has the id 4 bytes into the row in s2, the second at the start of the row in s3.
void capture_material(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view,
                      bool second) {
    std::lock_guard lock(wishlist_mutex());
    State& s = state();
    const View& v = s.snapshot;
    if (!s.enabled || !v.smithy || !v.selected_pinned || !v.selected ||
        !weapon_tree::hub_overlay_loaded(view))
        return;
    const std::uint32_t row = context.gpr[second ? Ctx::kS3 : Ctx::kS2];
    if (!pointer_in(row, kLow, 0x09FFFFF8, 2)) return;
    const std::uint32_t item = u16(view, second ? row : row + 4ull);
    const std::int32_t x = low_signed(context.gpr[Ctx::kS0]);
    const std::int32_t y = low_signed(context.gpr[Ctx::kS1]);
    if (!on_screen(x, y)) return;
    const auto& materials = v.selected->materials;
    if (std::any_of(materials.begin(), materials.end(),
                    [&](const Material& m) { return m.item == item; }))
        capture_marker(s, {static_cast<float>(x - 7), static_cast<float>(y + 6)});
}

// Unpins a recipe once its result is really in the equipment box. The registers, the menu
// selection and the box entry must agree on type and equipment; otherwise nothing changes.
void capture_craft(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    std::lock_guard lock(wishlist_mutex());
    State& s = state();
    if (!s.enabled || s.key.empty() || !weapon_tree::hub_overlay_loaded(view)) return;
    const std::uint32_t block = u32(view, layout::player_state_pointer);
    const std::uint32_t index = context.gpr[Ctx::kS1];
    if (!player_block_ok(block) || index >= 1000 || s.menu != context.gpr[Ctx::kS4]) return;
    // s4 has just matched the stored menu, so its time is renewed; read_selection would refuse it
    // if the craft took longer than 200 ms.
    s.menu_time = steady_now_ns();
    const auto selection = read_selection(s, view);
    if (!selection || selection->key.type != (context.gpr[Ctx::kS3] & 0xFF) ||
        selection->key.equipment != (context.gpr[Ctx::kS2] & 0xFFFF))
        return;
    const std::uint64_t entry = std::uint64_t{block} + kEquipmentBox + 12ull * index;
    if (u8(view, entry) != 1 || u8(view, entry + 1) != selection->key.type ||
        u16(view, entry + 2) != selection->key.equipment)
        return;
    if (!s.list.unpin(selection->key)) return;
    // The snapshot is corrected here so that drawing before the next frame shows neither the old
    // pin nor a ready notice for the crafted recipe.
    View& v = s.snapshot;
    v.selected_pinned = false;
    v.markers.clear();
    std::erase_if(v.notices, [&](const Notice& n) {
        return n.kind == Notice::kReady && n.text == selection->name;
    });
    s.crafted = true;
    persist(s.folder, s.key, s.list);
    say("[wishlist] crafted, unpinned %s\n", selection->name);
}

void frame(const quorvex::AotFastView& view) {
    std::lock_guard lock(wishlist_mutex());
    State& s = state();
    if (s.enabled) frame_step(s, view);
}

// Turns held buttons into presses and queues them for frame_step. With held = 1 and both down,
// pressed is 3 and newly is 2. While a fresh selection is shown it returns 3 even without a press,
// so both triggers are consumed.
std::uint32_t triggers(bool left, bool right, bool active) {
    std::lock_guard lock(wishlist_mutex());
    State& s = state();
    // Going inactive drops a pending request and marks both triggers as held, so a button still
    // down on return does not count as a press.
    if (!active) {
        s.request_buttons = 0;
        s.held = 3;
        return 0;
    }
    const std::uint32_t pressed = (right ? 2u : 0u) | (left ? 1u : 0u);
    const std::uint32_t newly = pressed & ~s.held;
    s.held = pressed;
    if (!s.enabled) return 0;
    const View& v = s.snapshot;
    const std::int64_t age = steady_now_ns() - s.frame_time;
    if (trace_on() && newly != 0) {
        std::printf("[wishlist-trigger] pressed=%u smithy=%u selected=%u age-ms=%llu\n", newly,
                    v.smithy ? 1u : 0u, v.selected ? 1u : 0u,
                    static_cast<unsigned long long>(std::max<std::int64_t>(age, 0) / 1'000'000));
        std::fflush(stdout);
    }
    if (!v.smithy || !v.selected || age > kLiveNs) return 0;
    if (newly != 0) {
        s.request_buttons = newly;
        s.request_key = v.selected->key;
    }
    return 3;
}

// Pins or unpins without needing the smithy cursor, but a save must be loaded. Returns false when
// nothing changed, and then neither feedback nor a save follows.
bool toggle_pin(Recipe recipe) {
    std::lock_guard lock(wishlist_mutex());
    State& s = state();
    if (!s.enabled || s.key.empty() || recipe.name.empty()) return false;
    const bool was_pinned = s.list.contains(recipe.key);
    // Copied first because pin() takes the recipe by move and the feedback still needs the name.
    std::string name = recipe.name;
    const bool changed = was_pinned ? s.list.unpin(recipe.key) : s.list.pin(std::move(recipe));
    if (!changed) return false;
    s.pin_feedback = PinFeedback{!was_pinned, std::move(name)};
    persist(s.folder, s.key, s.list);
    return true;
}

bool pinned(const Key& key) {
    std::lock_guard lock(wishlist_mutex());
    const State& s = state();
    return s.enabled && s.list.contains(key);
}

// Slots run from 0 to 2 and others are ignored. The change takes effect when the next frame_step
// asks for the pin file key.
void select_slot(std::uint32_t slot) {
    std::lock_guard lock(wishlist_mutex());
    if (slot < 3) state().slot = slot;
}

// Resets the state even when the setting is unchanged, so pending feedback, notices and markers
// are lost.
void set_enabled(bool on, const std::filesystem::path& folder) {
    std::lock_guard lock(wishlist_mutex());
    reset(state(), on, folder);
}

// Hands the feedback over once; the exchange leaves it empty for the next caller.
std::optional<PinFeedback> take_pin_feedback() {
    std::lock_guard lock(wishlist_mutex());
    return std::exchange(state().pin_feedback, std::nullopt);
}

bool has_pin_feedback() {
    std::lock_guard lock(wishlist_mutex());
    return state().enabled && state().pin_feedback.has_value();
}

bool take_crafted_notice() {
    std::lock_guard lock(wishlist_mutex());
    State& s = state();
    return s.enabled && std::exchange(s.crafted, false);
}

bool has_crafted_notice() {
    std::lock_guard lock(wishlist_mutex());
    return state().enabled && state().crafted;
}

// Staleness is applied to the copy, so the shared snapshot changes only through consume. Markers
// expire after 100 ms, sooner than the rest; the selected recipe and the items stay in a stale
// copy.
View view(bool consume) {
    std::lock_guard lock(wishlist_mutex());
    State& s = state();
    if (!s.enabled) return {};
    View copy = s.snapshot;
    const std::int64_t now = steady_now_ns();
    if (now - s.frame_time > kViewStaleNs) {
        copy.quest = copy.smithy = copy.keep_notices = copy.village = false;
        copy.markers.clear();
        copy.notices.clear();
    }
    if (now - s.marker_time > kMarkerStaleNs) copy.markers.clear();
    if (consume) {
        s.snapshot.notices.clear();
        s.snapshot.markers.clear();
    }
    return copy;
}

}  // namespace varnel::tq::wishlist
