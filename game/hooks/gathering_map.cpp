/*
 * Marks gathering points and carving spots on the game's own map. `capture` reads the guest's
 * registers and memory while the map is shown, works out how world positions fall on it and stores
 * the resulting markers, in guest pixels, under the run's mutex. `visible` and `draw` each take a
 * filtered copy through `snapshot` and scale it to the window; a copy older than 150 ms counts as
 * gone. The switch, filters and icons live in `Shared` and outlast a run, while the captured view
 * belongs to the run.
 */
#include "game/hooks/gathering_map.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>

#include "game/hooks/buff_icons.h"
#include "game/hooks/game_run.h"
#include "game/hooks/gathering_options.h"
#include "game/hooks/gathering_records.h"
#include "game/hooks/guest_floats.h"
#include "game/hooks/guest_layout.h"
#include "game/hooks/hook_conventions.h"
#include "game/hooks/overlay_clock.h"
#include "gpu/vulkan/renderer.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"
#include "settings/launcher_ini.h"
#include "ui/layer.h"

namespace varnel::tq::gathering_map {

namespace {

using namespace gathering;

using C = quorvex::AllegrexContext;
constexpr unsigned kF12 = 12, kF13 = 13, kF21 = 21, kF22 = 22, kF23 = 23, kF24 = 24;

constexpr std::array<CodeWord, 1> quest_words = {{
    layout::quest_scene_entry,
}};
constexpr std::array<CodeWord, 1> carving_words = {{
    layout::carving_entry,
}};

constexpr std::uint32_t kMapObjectBound = 0x017FFA88;
constexpr std::uint32_t kMapPlayerBound = 0x017FFD64;
constexpr std::uint32_t kAreaOrigins = 0x09CDF040;
// Bounds the index into the table of area origins, which is read at 32 bytes per area.
constexpr std::uint32_t kAreaLimit = 1024;
constexpr float kMagnitude = 100'000'000.0f;
constexpr std::int64_t kFreshNs = 150'000'000;
constexpr std::int64_t kTraceEveryNs = 2'000'000'000;
constexpr std::uint32_t kIconFileLimit = 0x100000;
// Every Vulkan device takes 2-D images of this side; larger icons are refused undecoded.
constexpr std::uint32_t kImageSideLimit = 4096;
// A kind serves as array index and as bit number, so the mask 0x1F used for the filters holds one
// bit for each of the five.
constexpr std::uint32_t kKinds = 5;

// A grid of guest pixels per kind, each cell the head of a chain of the markers whose position
// falls in it, so that a near marker of the same kind is found among the neighbouring cells.
constexpr int kGridW = 482, kGridH = 274;

// Finds duplicates without comparing each new marker with all earlier ones. `heads` has 5 * 482 *
// 274 = 660340 cells, so `touched` records the used ones and `reset` clears just those.
struct NearIndex {
    std::vector<std::int32_t> heads = std::vector<std::int32_t>(kKinds * kGridW * kGridH, -1);
    // Runs parallel to the marker list: entry i is the index of the previous marker in the same
    // cell, or -1 at the end of the chain.
    std::vector<std::int32_t> next;
    std::vector<std::int32_t> touched;

    // Values beyond the grid fall into its edge cells. The value must be finite, which
    // `Placement::place` has checked before a marker gets here.
    static int cell_of(float v, int size) {
        return std::clamp(static_cast<int>(std::floor(v)), 0, size - 1);
    }
    // Kinds are stacked as whole grids, row by row: kind 1 at column 10, row 2 gives (274 + 2) *
    // 482 + 10 = 133042.
    static int index(std::uint32_t kind, int cx, int cy) {
        return (static_cast<int>(kind) * kGridH + cy) * kGridW + cx;
    }
    // Markers less than one pixel apart on an axis lie in the same or an adjoining cell, so the
    // three by three block around the marker is enough. The exact distance is still compared,
    // because neighbouring cells can hold markers almost two pixels away.
    bool near(const std::vector<Marker>& markers, const Marker& m) const {
        const int cx = cell_of(m.x, kGridW), cy = cell_of(m.y, kGridH);
        for (int y = std::max(cy - 1, 0); y <= std::min(cy + 1, kGridH - 1); ++y)
            for (int x = std::max(cx - 1, 0); x <= std::min(cx + 1, kGridW - 1); ++x)
                for (std::int32_t i = heads[index(m.kind, x, y)]; i >= 0; i = next[i])
                    if (std::fabs(markers[i].x - m.x) < 1.0f &&
                        std::fabs(markers[i].y - m.y) < 1.0f)
                        return true;
        return false;
    }
    // Indexes the last marker, so it must be called once right after each `push_back`; skipping
    // one would shift `next` against the list.
    void add(const std::vector<Marker>& markers) {
        const Marker& m = markers.back();
        const int at = index(m.kind, cell_of(m.x, kGridW), cell_of(m.y, kGridH));
        // A cell is noted on its first use only, while its head is still -1.
        if (heads[at] < 0) touched.push_back(at);
        next.push_back(heads[at]);
        heads[at] = static_cast<std::int32_t>(markers.size() - 1);
    }
    void reset() {
        for (std::int32_t at : touched) heads[at] = -1;
        touched.clear();
        next.clear();
    }
};

// `decoded` says the pixels are ready, `tried` that making a texture was attempted. Together they
// keep a failed attempt from being repeated on every frame.
struct LoadedIcon {
    buff_icons::Icon icon;
    bool decoded = false;
    void* texture = nullptr;
    bool tried = false;
};

// The overlay's side that holds for every run: its switch, the user's filters, the icons read
// from host files and the interface's image maker.
struct Shared {
    // Checked by `capture` before it touches the run's state.
    std::atomic<bool> enabled{false};
    std::atomic<std::uint32_t> filters{0x1F};
    std::array<LoadedIcon, kKinds> icons{};
    ImageMaker maker;
    std::string message;
    bool options_loaded = false;
};

Shared& shared() {
    // Process-wide: the user's filters, a mirror of the overlay's activation and host-file icons.
    static Shared s;
    return s;
}

// What the hook saw of this run's map.
struct State {
    std::mutex mutex;
    View view;
    NearIndex index;
    // One trace time each for the normal (0) and the zoomed (1) map; INT64_MIN means not traced
    // yet.
    std::int64_t last_trace[2] = {INT64_MIN, INT64_MIN};
};

State& state() { return run_part<State>(); }

bool trace_on() {
    static const bool on = std::getenv("SKRQ_GATHERING_MAP_TRACE") != nullptr;
    return on;
}

float fpr(const quorvex::AllegrexContext& context, unsigned index) {
    return std::bit_cast<float>(context.fpr_bits(index));
}

// Rejects NaN and infinities as well as values too large to be plausible positions.
bool sane(float v) { return std::isfinite(v) && std::fabs(v) < kMagnitude; }

std::uint32_t map_kind(std::int16_t type) {
    switch (type) {
    case 3: return mining;
    case 4: return bugs;
    case 2: return fishing;
    default: return regular;
    }
}

// Maps world coordinates to guest pixels and holds the map's square on the screen. `place` adds
// the area's origin to the local position, then scales and shifts: with ox 100, sx 0.5, ax 200 and
// x -40 the marker lands at 180.
struct Placement {
    float ox, oz, sx, sz;
    float left, top, size;
    bool place(float ax, float az, float x, float z, std::uint32_t kind, Marker& m) const {
        // `m` is written even when the result is false, so callers must use it only after success.
        m = {ox + (ax + x) * sx, oz + (az + z) * sz, kind};
        return std::isfinite(m.x) && std::isfinite(m.y) && m.x >= left && m.x <= left + size &&
               m.y >= top && m.y <= top + size;
    }
};

struct Origin {
    float x = 0, z = 0;
};
// World offset of an area, from two floats at the start of its 32-byte entry; area 2 is read 64
// bytes into the table. No value for an area out of range or an implausible offset.
std::optional<Origin> area_origin(const quorvex::AotFastView& view, std::uint32_t area) {
    if (area >= kAreaLimit) return std::nullopt;
    const Origin o{load_float(view, kAreaOrigins + 32 * area),
                   load_float(view, kAreaOrigins + 4 + 32 * area)};
    if (!sane(o.x) || !sane(o.z)) return std::nullopt;
    return o;
}

// Appends unless a marker of the same kind lies within a pixel; false once the view is full.
bool append(State& s, const Marker& m) {
    if (s.view.markers.size() >= kMaxMarkers) return false;
    // A duplicate counts as success: the caller should go on, since the view still has room.
    if (s.index.near(s.view.markers, m)) return true;
    s.view.markers.push_back(m);
    s.index.add(s.view.markers);
    // The marker that fills the view is kept; false just tells the caller to stop looking.
    return s.view.markers.size() < kMaxMarkers;
}

// Walks the area table for entries of the player's area and follows each to its list of point
// records. It does not stop at the first match, so several entries for one area all contribute.
void add_points(State& s, const quorvex::AotFastView& view, const AreaTable& t, std::uint16_t area,
                const Placement& at) {
    for (std::uint32_t i = 0; i < t.count; ++i) {
        const std::uint16_t id = t.id(view, i);
        if (id != area || id >= kAreaLimit) continue;
        const std::optional<Origin> origin = area_origin(view, id);
        if (!origin) continue;
        const std::uint32_t offset = t.offset(view, i);
        // Checked before it is added to the base, and the resulting address is checked again
        // below.
        if (offset < 1 || offset > 0x01800000) continue;
        const std::uint32_t list = t.base + offset;
        if (!record_ok(list)) continue;
        for (std::uint32_t r = 0; r < kListRecords; ++r) {
            const std::uint32_t record = list + kRecordSize * r;
            if (!record_ok(record)) break;
            const Point p = read_point(view, record);
            // An x of exactly -1 ends the list, and so does a record with implausible values:
            // nothing after it is read.
            if (p.x == -1.0f || !sane(p.x) || !sane(p.z) || !sane(p.radius) || p.radius < 0 ||
                p.radius > 10000)
                break;
            // Such a record is well formed but has nothing to show, so just this one is skipped
            // and the list goes on.
            if (p.remaining == 0 || p.id == 0xFFFF || p.type < 0) continue;
            Marker m;
            if (!at.place(origin->x, origin->z, p.x, p.z, map_kind(p.type), m)) continue;
            // Leaves both loops, as no further entry could add a marker.
            if (!append(s, m)) return;
        }
    }
}

// Reads a table with a fixed number of slots. It has no end mark, so an unused or implausible slot
// is skipped instead of ending the scan.
void add_carvings(State& s, const quorvex::AotFastView& view, std::uint16_t area,
                  const Placement& at) {
    if (area >= kAreaLimit) return;
    const std::uint32_t records = view.aot_load32(kCarvingPointer);
    // The layout of the records is relied on only if the pointer is plausible and the guest's code
    // words match the expected ones.
    if (!pointer_ok(records, kCarvingBound) || !code_matches(view, carving_words)) return;
    const std::optional<Origin> origin = area_origin(view, area);
    if (!origin) return;
    for (std::uint32_t i = 0; i < kCarvingCount; ++i) {
        const Carving c = read_carving(view, records + 32 * i);
        if (c.slot == 0xFFFF || c.remaining == 0 || c.state != 2 || c.area != area) continue;
        if (!sane(c.x) || !sane(c.z) || !sane(c.radius) || c.radius < 0 || c.radius > 10000)
            continue;
        Marker m;
        if (!at.place(origin->x, origin->z, c.x, c.z, carving, m)) continue;
        if (!append(s, m)) return;
    }
}

// Fills the view of a capture that `capture` has already emptied, with the mutex held. Every early
// return leaves `time` at 0, by which `capture` recognises that nothing usable was found.
void capture_locked(State& s, const quorvex::AllegrexContext& context,
                    const quorvex::AotFastView& view, bool zoomed) {
    if (!code_matches(view, quest_words)) return;
    const std::uint32_t data = view.aot_load32(layout::player_state_pointer);
    const std::uint32_t quest = view.aot_load32(layout::quest_pointer);
    const std::uint32_t map = context.gpr[C::kS5];
    if (!pointer_ok(data, gathering::kPlayerDataBound) || !pointer_ok(quest, kQuestObjectBound) ||
        !pointer_ok(map, kMapObjectBound))
        return;
    const std::uint8_t quest_state = view.aot_load8(data + 0x2E);
    // State 2 is enough by itself; state 3 counts only while the quest object's first byte is 1
    // and its second is below 3.
    const bool in_quest = quest_state == 2 || (quest_state == 3 && view.aot_load8(quest) == 1 &&
                                               view.aot_load8(quest + 1) < 3);
    if (!in_quest) return;
    const std::uint32_t player = view.aot_load32(map + 0x530);
    // The map's player must be the same object as the global player pointer, otherwise the
    // position and area read from it below could belong to something else.
    if (!pointer_ok(player, kMapPlayerBound) ||
        player != view.aot_load32(layout::player_object_pointer))
        return;
    const std::uint16_t area = view.aot_load16(player + 0x29A);
    const std::optional<AreaTable> table = area_table(view);

    Placement at{};
    // The zoomed map takes its scales from the map object, the normal one from registers the guest
    // has loaded at this point.
    at.sx = zoomed ? load_float(view, map + 0x564) * 760 : fpr(context, kF23);
    at.sz = zoomed ? load_float(view, map + 0x568) * 760 : fpr(context, kF22);
    // Chosen so that the player's own position falls on the point in f12 and f13. With f12 at 240,
    // a player x of 1000 and a scale of 0.05, ox is 190, and 190 + 1000 * 0.05 gives 240 again.
    at.ox = fpr(context, kF12) - load_float(view, player + 0x260) * at.sx;
    at.oz = fpr(context, kF13) - load_float(view, player + 0x268) * at.sz;
    if (zoomed) {
        at.left = static_cast<float>(context.gpr[C::kFp]);
        at.size = fpr(context, kF21) * 5.0666666f;
        const std::uint32_t top_at = context.gpr[C::kSp] + 0x6E;
        // The value is a halfword on the guest's stack: the address must be even and leave room
        // for both bytes before the end of main RAM.
        if ((top_at & 1u) != 0 || top_at < kMainRamStart || top_at > kMainRamEnd - 2) return;
        // Read as signed, so 0xFFFF becomes -1 and is turned away by the range check below instead
        // of passing as 65535.
        at.top = static_cast<float>(static_cast<std::int16_t>(view.aot_load16(top_at)));
    } else {
        at.left = static_cast<float>(context.gpr[C::kS6]);
        at.top = static_cast<float>(context.gpr[C::kS7]);
        at.size = fpr(context, kF24) * 150;
    }
    // The lambda runs only with tracing on. It also records the time, so each map mode prints at
    // most once every two seconds.
    const bool tracing = trace_on() && [&] {
        const std::int64_t now = overlay_now_ns();
        std::int64_t& last = s.last_trace[zoomed ? 1 : 0];
        if (last != INT64_MIN && now - last < kTraceEveryNs) return false;
        last = now;
        return true;
    }();
    if (tracing)
        std::printf(
            "[gathering-map] zoom=%u zones=%u arrow=%.2f,%.2f scale=%.6f,%.6f "
            "rect=%.1f,%.1f,%.1f origin=%.2f,%.2f\n",
            zoomed ? 1u : 0u, table ? table->count : 0u, fpr(context, kF12), fpr(context, kF13),
            at.sx, at.sz, at.left, at.top, at.size, at.ox, at.oz);
    // Must come before the range check: comparisons with NaN are false, so a NaN would slip
    // through the conditions below.
    for (float v : {at.sx, at.sz, at.ox, at.oz, at.size, at.left, at.top})
        if (!sane(v)) return;
    // Keeps the square within 0 to 481 by 0 to 273. Since `place` admits markers on the edges,
    // that is exactly the 482 by 274 cells of the index.
    if (at.sx == 0 || at.sz == 0 || at.size < 8 || at.size > 544 || at.left < 0 || at.top < 0 ||
        at.left + at.size > 481 || at.top + at.size > 273)
        return;
    s.view.left = at.left;
    s.view.top = at.top;
    s.view.right = at.left + at.size;
    s.view.bottom = at.top + at.size;
    // Without an area table the carving spots can still be shown.
    if (table) add_points(s, view, *table, area, at);
    if (s.view.markers.size() < kMaxMarkers) add_carvings(s, view, area, at);
    // Set last, as the sign that the view is complete.
    s.view.time = overlay_now_ns();
    if (tracing) {
        std::printf("[gathering-map] visible=%zu\n", s.view.markers.size());
        std::fflush(stdout);
    }
}

// --- icons and options ------------------------------------------------------------------------

struct IconFile {
    std::uint32_t kind;
    const char* name;
};
constexpr IconFile kIconFiles[] = {{mining, "pickaxe.png"},
                                   {bugs, "bug-net.png"},
                                   {regular, "herb.png"},
                                   {fishing, "fishing-rod.png"}};

// An icon that is missing, empty, too large or unreadable leaves its slot undecoded and the drawn
// glyph is used. Decoded icons are kept, so a later activation retries just the others.
void load_icons(const std::filesystem::path& folder) {
    Shared& s = shared();
    for (const IconFile& file : kIconFiles) {
        LoadedIcon& slot = s.icons[file.kind];
        if (slot.decoded) continue;
        std::ifstream in(folder / "icons" / file.name, std::ios::binary);
        if (!in) continue;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        // Also catches a failed `tellg`, which returns -1.
        if (size <= 0 || size > kIconFileLimit) continue;
        in.seekg(0);
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
        if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) continue;
        slot.decoded = buff_icons::decode_icon(bytes, kImageSideLimit, slot.icon);
    }
}

// Returns null while the icon has no texture, and the caller then draws the glyph. With neither a
// maker nor a renderer, `tried` stays false, so the next frame asks again.
void* texture_of(std::uint32_t kind) {
    Shared& s = shared();
    LoadedIcon& slot = s.icons[kind];
    if (!slot.decoded) return nullptr;
    if (slot.texture == nullptr && !slot.tried) {
        // Made once the interface can make images; until then the glyph stands in.
        if (s.maker) {
            slot.texture = s.maker(slot.icon.width, slot.icon.height, slot.icon.texels);
            slot.tried = true;
        } else if (gpu::VulkanRenderer* r = ui::Layer::get().renderer()) {
            slot.texture = r->create_ui_image(slot.icon.width, slot.icon.height);
            if (slot.texture != nullptr) r->update_ui_image(slot.texture, slot.icon.texels.data());
            slot.tried = true;
        }
    }
    return slot.texture;
}

// In the order the settings show them.
constexpr KindOption kind_options[] = {
    {mining, "gathering_map.mine", "Mining"},
    {bugs, "gathering_map.bugs", "Bug catching"},
    {fishing, "gathering_map.fishing", "Fishing"},
    {regular, "gathering_map.gather", "Regular gathering"},
    {carving, "gathering_map.carve", "Carving"},
};

// Reads the stored filters once per process, so activating again does not undo later changes made
// through `set_filters`.
void load_filters() {
    Shared& s = shared();
    if (s.options_loaded) return;
    s.options_loaded = true;
    set_filters(read_kind_filters(kind_options, 0x1F));
}

// --- drawing ----------------------------------------------------------------------------------

constexpr ImU32 kDisc = 0xE10E1207;
constexpr ImU32 kDark = 0xFF0E1207;
// Indexed by kind, so the order must follow the kinds' values, not the order of the settings.
constexpr ImU32 kKindColours[kKinds] = {0xF58FE67D, 0xF5FFCB7B, 0xF565D8FF, 0xF5DCECF5, 0xF5DDE26C};

// Lets glyphs be written in units of the marker's radius: with centre (100, 50) and c 4, `at(-0.5,
// 1)` is (98, 54).
struct Pen {
    ImDrawList* list;
    ImVec2 centre;
    float c;
    ImVec2 at(float x, float y) const { return {centre.x + x * c, centre.y + y * c}; }
};

void draw_glyph(const Pen& p, std::uint32_t kind) {
    const ImU32 k = kKindColours[kind];
    switch (kind) {
    case mining:
        p.list->AddLine(p.at(-0.6f, 0.7f), p.at(0.4f, -0.65f), k, 0.5f * p.c);
        p.list->AddBezierQuadratic(p.at(-1, -0.35f), p.at(0, -1.2f), p.at(1, 0.15f), k, 0.5f * p.c);
        break;
    case bugs:
        p.list->AddCircleFilled(p.at(-0.45f, -0.2f), 0.55f * p.c, k);
        p.list->AddCircleFilled(p.at(0.45f, -0.2f), 0.55f * p.c, k);
        p.list->AddLine(p.at(0, -0.6f), p.at(0, 0.75f), 0xFFDAF9FF, 0.45f * p.c);
        break;
    case carving:
        p.list->AddTriangleFilled(p.at(-0.5f, 0.2f), p.at(0.85f, -0.85f), p.at(0.35f, 0.15f), k);
        p.list->AddLine(p.at(-0.8f, 0.8f), p.at(-0.25f, 0.25f), 0xFF698DF0, 0.45f * p.c);
        break;
    case fishing: {
        const ImVec2 body[6] = {p.at(-1, 0),    p.at(-0.42f, -0.62f), p.at(0.35f, -0.5f),
                                p.at(0.15f, 0), p.at(0.35f, 0.5f),    p.at(-0.42f, 0.62f)};
        // The body is notched at its tail: a fan from the nose, which sees every vertex.
        for (int i = 1; i + 1 < 6; ++i) p.list->AddTriangleFilled(body[0], body[i], body[i + 1], k);
        // The thickness has a floor of one pixel so that the outline survives on small windows.
        p.list->AddPolyline(body, 6, kDark, ImDrawFlags_Closed, std::max(0.18f * p.c, 1.0f));
        p.list->AddTriangleFilled(p.at(0.2f, 0), p.at(0.95f, -0.6f), p.at(0.95f, 0.6f), k);
        p.list->AddCircleFilled(p.at(-0.48f, -0.08f), std::max(0.13f * p.c, 1.0f), kDark);
        break;
    }
    default: {
        const ImVec2 leaf[6] = {p.at(-0.9f, 0.2f),   p.at(-0.48f, -0.5f), p.at(0.15f, -0.82f),
                                p.at(0.88f, -0.28f), p.at(0.42f, 0.52f),  p.at(-0.24f, 0.75f)};
        const float width = std::max(0.14f * p.c, 0.8f);
        p.list->AddConvexPolyFilled(leaf, 6, k);
        p.list->AddPolyline(leaf, 6, kDark, ImDrawFlags_Closed, width);
        p.list->AddLine(p.at(-0.72f, 0.46f), p.at(0.67f, -0.44f), 0xFFDEFFDC, width);
        break;
    }
    }
}

// An empty view is never fresh, which also covers the default view with time 0. A negative age is
// refused as well.
bool fresh(const View& v) {
    const std::int64_t age = overlay_now_ns() - v.time;
    return !v.markers.empty() && age >= 0 && age < kFreshNs;
}

OverlayProvider build_provider() {
    OverlayProvider p;
    p.id = "gathering-map-markers";
    p.hooks = {"gathering_map_markers"};
    p.activate = activate;
    p.deactivate = deactivate;
    p.visible = visible;
    p.draw = draw;
    p.draw_settings = draw_settings;
    return p;
}

}  // namespace

// Replaces the previous view completely on each call, so collected points and a finished quest
// disappear with the next capture.
void capture(const quorvex::AllegrexContext& context, const quorvex::AotFastView& view,
             bool zoomed) {
    // Comes before `state()`, so a switched-off overlay neither creates the run's part nor takes
    // its lock.
    if (!shared().enabled.load(std::memory_order_acquire)) return;
    State& s = state();
    const std::lock_guard lock(s.mutex);
    s.view = View{};
    s.view.markers.reserve(64);
    capture_locked(s, context, view, zoomed);
    // Needed after early returns too: the index refers to positions in this marker list, and the
    // next capture starts a new one.
    s.index.reset();
    if (s.view.time == 0) s.view = View{};
}

// Copies under the lock so that drawing can go on without it. Filtering happens here and not in
// `capture`, so a changed checkbox shows on the next frame. Between runs the result is empty.
View snapshot() {
    const std::uint32_t bits = shared().filters.load();
    State* const run = run_part_if_running<State>();
    if (run == nullptr) return {};
    State& s = *run;
    const std::lock_guard lock(s.mutex);
    View copy;
    copy.left = s.view.left;
    copy.top = s.view.top;
    copy.right = s.view.right;
    copy.bottom = s.view.bottom;
    copy.time = s.view.time;
    copy.markers.reserve(s.view.markers.size());
    for (const Marker& m : s.view.markers)
        if ((bits & (1u << m.kind)) != 0) copy.markers.push_back(m);
    return copy;
}

std::uint32_t filters() { return shared().filters.load(); }
void set_filters(std::uint32_t bits) { shared().filters.store(bits & 0x1F); }

// The switch is process-wide and can be set between runs. If a run is going on, its last view is
// dropped too, so switching on again cannot show old markers.
void set_enabled(bool on) {
    shared().enabled.store(on, std::memory_order_release);
    State* const run = run_part_if_running<State>();
    if (run == nullptr) return;
    const std::lock_guard lock(run->mutex);
    run->view = View{};
}

// Forgets existing textures and failed attempts so that they are made again by the new maker; the
// decoded pixels are kept.
void set_image_maker(ImageMaker maker) {
    Shared& s = shared();
    s.maker = std::move(maker);
    for (LoadedIcon& slot : s.icons) {
        slot.texture = nullptr;
        slot.tried = false;
    }
}

bool has_icon(std::uint32_t kind) { return kind < kKinds && shared().icons[kind].decoded; }

bool register_renderer() { return register_feature_once<build_provider>(); }

void activate(const std::filesystem::path& folder) {
    load_icons(folder);
    load_filters();
    set_enabled(true);
}

void deactivate() { set_enabled(false); }

bool visible() { return fresh(snapshot()); }

// Takes its own snapshot and checks it again, since the view may have changed or aged since
// `visible` ran.
void draw() {
    const View v = snapshot();
    if (!fresh(v)) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float x0 = viewport->Pos.x, y0 = viewport->Pos.y;
    // Guest pixels are scaled from 480 by 272 to the window, separately on each axis. At 1920 by
    // 1088 both factors are 4, a marker at (100, 50) is drawn at (400, 200) and c becomes 9.6.
    const float kx = viewport->Size.x / 480, ky = viewport->Size.y / 272;
    const float c = std::clamp(std::min(kx, ky) * 2.4f, 2.4f, 12.0f);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    // Discs near the edge reach past the map's square and are cut off there.
    list->PushClipRect({v.left * kx + x0, v.top * ky + y0}, {v.right * kx + x0, v.bottom * ky + y0},
                       false);
    for (const Marker& m : v.markers) {
        const Pen pen{list, {m.x * kx + x0, m.y * ky + y0}, c};
        list->AddCircleFilled(pen.centre, c + 1.3f, kDisc);
        if (void* texture = texture_of(m.kind)) {
            // The icon is 2.35 radii wide: with c 9.6 about 22.6 pixels, on a disc of radius 10.9.
            const float half = 2.35f * c / 2;
            list->AddImage(texture, {pen.centre.x - half, pen.centre.y - half},
                           {pen.centre.x + half, pen.centre.y + half});
        } else {
            draw_glyph(pen, m.kind);
        }
    }
    list->PopClipRect();
}

void draw_settings() {
    // Returns at once if the filters are already loaded, so the page shows the stored choice
    // whether or not `activate` has run.
    load_filters();
    Shared& s = shared();
    const std::uint32_t shown = filters();
    const std::uint32_t after =
        kind_checkboxes(kind_options, shown, "Could not save this option.", s.message);
    if (after != shown) set_filters(after);
    if (!s.message.empty()) ImGui::TextWrapped("%s", s.message.c_str());
}

}  // namespace varnel::tq::gathering_map
