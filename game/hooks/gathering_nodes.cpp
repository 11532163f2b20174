/*
 * Finds the gathering point or carving spot the player stands at, lets the held gather button work
 * there, and floats an icon above the player. update() searches the guest's records and leaves a
 * status and the remembered point in the run's state; with the button held at a usable point it
 * may also start a mining or bug-catching action. repeat_input() relies on that result, checks it
 * again, and then adds the button to the guest's input. Drawing takes a copy of the status and
 * places it with the camera from damage_events. The state is shared under its mutex, while the
 * options are kept outside it.
 */
#include "game/hooks/gathering_nodes.h"

#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numbers>
#include <string>

#include "game/hooks/damage_events.h"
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

namespace varnel::tq::gathering_nodes {

namespace {

using namespace gathering;

using C = quorvex::AllegrexContext;

// Instruction words update_locked compares with guest memory before it reads anything else; on a
// mismatch it reports no point.
constexpr std::array<CodeWord, 2> update_words = {{
    {0x08845CE4, 0x3C020894, "lui v0, 0x0894"},
    layout::quest_scene_entry,
}};
// This instruction stores a1 into the object in a0. That is why repeat_input changes a1 and
// repeat_holds first compares a0 with the player.
constexpr std::array<CodeWord, 2> repeat_words = {{
    {0x088D61FC, 0xAC850484, "sw a1, 0x484(a0)"},
    layout::quest_scene_entry,
}};
// Checked apart from the update words, so a mismatch here loses only the carving spots and
// ordinary points still work.
constexpr std::array<CodeWord, 1> carving_words = {{
    layout::carving_entry,
}};

constexpr std::uint32_t kHeldButtons = 0x08A62D88;
// The same bit serves twice: tested in the held-buttons word, and set in a1 by repeat_input.
constexpr std::uint32_t kGatherButton = 0x2000;
constexpr std::uint32_t kStateBlock = 0x089CBD04;
constexpr std::uint32_t kStateBlockBound = 0x017FF500;
constexpr std::uint32_t kRepeatDataBound = 0x017FFBD0;
// Each slot takes 4 bytes: a 16-bit item id, then a 16-bit count.
constexpr std::uint32_t kPouch = 0x09A04C46;
constexpr std::uint32_t kPouchSlots = 25;

// The player object holds two positions in use here: this one places the icon, the next one is
// measured against the points.
constexpr std::uint32_t kMarkerAt = 0x40;
constexpr std::uint32_t kDistanceAt = 0x200;
constexpr std::uint32_t kActionGroup = 0x298;
constexpr std::uint32_t kAction = 0x299;
constexpr std::uint32_t kArea = 0x29A;
// A byte above 1 makes update_locked skip the area's point list; carving spots are still searched.
constexpr std::uint32_t kNoPoints = 0x325;
constexpr std::uint32_t kFlags = 0x410;
constexpr std::uint32_t kStepA = 0x1D5;
constexpr std::uint32_t kStepB = 0x1D6;
constexpr std::uint32_t kTool = 0x694;
constexpr std::uint32_t kWeaponDrawn = 0x08;

// Added to the height of the player's marker position, in guest world units, so the icon floats
// above it.
constexpr float kRaise = 140.0f;
constexpr float kMaxRadius = 10000.0f;
// A status or camera this old (250 ms) is no longer drawn, so the icon disappears soon after the
// hook stops running.
constexpr std::int64_t kFreshNs = 250'000'000;
constexpr std::int64_t kCameraFreshNs = 250'000'000;

// Follows the overlay the user turned on, which stays on from one run to the next.
std::atomic<bool>& enabled_switch() {
    // Process-wide: a mirror of the overlay's activation, the user's choice for every run.
    static std::atomic<bool> on{false};
    return on;
}

// What the hooks saw of this run's gathering points.
struct State {
    std::mutex mutex;
    Status status;
    // Set only at the end of a successful search with the button held; repeat_holds refuses
    // without it.
    bool near = false;
    // The current press is used up: no point reacts until the button is released.
    bool consumed = false;
    // Guest address of the point the current press belongs to, or 0 for none.
    std::uint32_t remembered = 0;
    // Larger than any value the trace can build (at most 0x1FF), so the first traced update
    // prints.
    std::uint32_t last_visibility = 0xFFFFFFFF;
    std::uint64_t updates = 0;
};

// For the hooks. Code that may run without a game run uses run_part_if_running and handles null
// instead.
State& state() { return run_part<State>(); }

struct Options {
    std::uint32_t filters = 0x1E;  // bits 1 to 4
    float size = 1.0f;
    bool loaded = false;
    // The slider moved and the new size is not yet in the settings file.
    bool size_dirty = false;
    std::string message;
    // When set, it is asked instead of the attached renderer.
    Projector projector;
};

Options& options() {
    // Process-wide: the user's options, as process-wide as the settings.
    static Options o;
    return o;
}

// The environment is read once, at the first call; later changes have no effect.
bool trace_on() {
    static const bool on = std::getenv("SKRQ_GATHERING_TRACE") != nullptr;
    return on;
}

bool preview_set() { return std::getenv("SKRQ_GATHERING_PREVIEW") != nullptr; }

// Only the exact value "1" replaces the search with a sample status; another value still brings up
// the notice in draw().
bool preview_one() {
    const char* value = std::getenv("SKRQ_GATHERING_PREVIEW");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

std::array<float, 3> load_position(const quorvex::AotFastView& view, std::uint32_t at) {
    return {load_float(view, at), load_float(view, at + 4), load_float(view, at + 8)};
}

// The zone is an upright cylinder around the point, open at its upper end, and squared distances
// avoid a root. For a point at height 1000 with radius 50, the player's height must be from 800 up
// to but not including 1100; an offset of 30 and 40 gives 900 + 1600 = 2500, which still counts as
// inside.
bool in_window(const std::array<float, 3>& p, float x, float y, float z, float radius) {
    const float dx = p[0] - x, dz = p[2] - z;
    return p[1] >= y - 200 && p[1] < y + 100 && dz * dz + dx * dx <= radius * radius;
}

// NaN fails both comparisons and so counts as unusable.
bool usable_radius(float radius) { return radius >= 0 && radius <= kMaxRadius; }

void print_trace(const quorvex::AotFastView& view, std::uint32_t player, std::uint16_t area,
                 const std::array<float, 3>& p, std::uint32_t list) {
    std::printf("[gathering] player=%08X area=%u pos=%.1f,%.1f,%.1f list=%08X\n", player, area,
                p[0], p[1], p[2], list);
    // Prints at most 32 records and stops at an invalid address or at the x of -1 that ends a
    // list.
    for (std::uint32_t i = 0; list != 0 && i < 32; ++i) {
        const std::uint32_t record = list + kRecordSize * i;
        if (!record_ok(record)) break;
        const Point r = read_point(view, record);
        if (r.x == -1.0f) break;
        std::printf("[gathering-node] %.1f,%.1f,%.1f r=%.1f id=%u type=%u\n", r.x, r.y, r.z,
                    r.radius, r.id, static_cast<std::uint16_t>(r.type));
    }
    std::fflush(stdout);
}

// Returns the first fitting item in pouch order, or 0 when there is none, which update_locked
// takes as "not ready". Anything but mining is matched against the bug-catching items, so call it
// for those two kinds only.
std::uint16_t find_tool(const quorvex::AotFastView& view, std::uint32_t kind) {
    for (std::uint32_t i = 0; i < kPouchSlots; ++i) {
        const std::uint16_t item = view.aot_load16(kPouch + 4 * i);
        const std::uint16_t count = view.aot_load16(kPouch + 4 * i + 2);
        // A slot with a count of zero is no tool even when its id fits.
        if (count == 0) continue;
        const bool fits = kind == mining ? (item >= 144 && item <= 146) || item == 1225
                                         : (item >= 148 && item <= 150) || item == 1226;
        if (fits) return item;
    }
    return 0;
}

// A record of 0 means nothing was found. The type matters only when carving is false.
struct Candidate {
    std::uint32_t record = 0;
    bool carving = false;
    std::int16_t type = 0;
};

// The nearest qualifying point, or nothing; false when a bad record ends the update.
bool nearest_point(const quorvex::AotFastView& view, std::uint32_t list,
                   const std::array<float, 3>& p, float& best, Candidate& candidate) {
    for (std::uint32_t i = 0; list != 0 && i < kListRecords; ++i) {
        const std::uint32_t record = list + kRecordSize * i;
        if (!record_ok(record)) return false;
        const Point r = read_point(view, record);
        // A malformed record makes the whole list doubtful, so the update ends with no status
        // rather than skipping it. nearest_carving, in contrast, skips just the bad entry.
        if (!finite(r.x) || !finite(r.y) || !finite(r.z) || !finite(r.radius) ||
            !usable_radius(r.radius))
            return false;
        // An x of exactly -1 marks the end of the list.
        if (r.x == -1.0f) break;
        const float dx = p[0] - r.x, dz = p[2] - r.z;
        const float d = dz * dz + dx * dx;
        // The strict comparison keeps the earlier record when two are equally near. Points with
        // nothing remaining, an id of 0xFFFF or a negative type never qualify.
        if (in_window(p, r.x, r.y, r.z, r.radius) && r.remaining != 0 && r.id != 0xFFFF &&
            r.type >= 0 && d < best) {
            best = d;
            candidate = {record, false, r.type};
        }
    }
    return true;
}

// Continues with the best distance left by nearest_point, so a carving spot replaces a point only
// when it is strictly nearer.
void nearest_carving(const quorvex::AotFastView& view, std::uint16_t area,
                     const std::array<float, 3>& p, float& best, Candidate& candidate) {
    if (!code_matches(view, carving_words)) return;
    const std::uint32_t records = view.aot_load32(kCarvingPointer);
    if (!pointer_ok(records, kCarvingBound)) return;
    for (std::uint32_t i = 0; i < kCarvingCount; ++i) {
        const std::uint32_t record = records + 32 * i;
        const Carving c = read_carving(view, record);
        if (c.state != 2 || c.slot == 0xFFFF || c.remaining == 0 || c.area != area) continue;
        if (!finite(c.x) || !finite(c.y) || !finite(c.z) || !finite(c.radius) ||
            !usable_radius(c.radius))
            continue;
        const float dx = p[0] - c.x, dz = p[2] - c.z;
        const float d = dz * dz + dx * dx;
        if (in_window(p, c.x, c.y, c.z, c.radius) && d < best) {
            best = d;
            // For carving the address only says that something was found: update_locked returns
            // before it could be remembered or read as a point.
            candidate = {record + 4, true, 0};
        }
    }
}

// Called when the nearest thing is not a gathering point. If the button is still held after a
// point was remembered, the press is spent, so walking on to another point with it held starts
// nothing there.
void release_bookkeeping(State& s, bool held) {
    if (held && s.remembered != 0) s.consumed = true;
    s.remembered = 0;
}

// The caller holds the mutex. Status and near are emptied first, so a return before they are
// filled shows no icon and allows no repeat, while consumed and remembered carry over from one
// update to the next for as long as the press lasts.
void update_locked(State& s, const quorvex::AotFastView& view) {
    s.status = Status{};
    s.near = false;
    if (!code_matches(view, update_words)) {
        s.consumed = false;
        return;
    }
    const bool held = (view.aot_load32(kHeldButtons) & kGatherButton) != 0;
    // Releasing the button is what makes the next press count again.
    if (!held) {
        s.consumed = false;
        s.remembered = 0;
    }
    const std::uint32_t player = view.aot_load32(layout::player_object_pointer);
    if (!pointer_ok(player, kPlayerBound)) return;
    const std::uint32_t flags = view.aot_load32(player + kFlags);
    const bool drawn = (flags & kWeaponDrawn) != 0;
    const std::uint8_t group = view.aot_load8(player + kActionGroup);
    if (trace_on()) {
        // Packs both values into one number for comparison: group 2 with the weapon drawn gives
        // 0x102.
        const std::uint32_t shown = (drawn ? 0x100u : 0u) | group;
        if (shown != s.last_visibility) {
            s.last_visibility = shown;
            std::printf(
                "[gathering-visibility] action-group=%u minor=%u weapon-drawn=%u flags=%08X\n",
                group, view.aot_load8(player + kAction), drawn ? 1u : 0u, flags);
            std::fflush(stdout);
        }
    }
    // A press made or kept with the weapon out is spent, so putting the weapon away with the
    // button still down does not begin gathering.
    if (drawn) {
        s.consumed = s.consumed || held;
        s.remembered = 0;
        return;
    }
    // Leaves remembered and consumed alone, so the same press still belongs to its point once the
    // group returns to 0.
    if (group != 0) return;
    // Returns before the search, so the sample neither writes to the player nor allows a repeat.
    if (preview_one()) {
        s.status.kind = regular;
        s.status.ready = true;
        s.status.time = overlay_now_ns();
        s.status.position = load_position(view, player + kMarkerAt);
        s.status.position[1] += kRaise;
        return;
    }
    const std::uint16_t area = view.aot_load16(player + kArea);
    const std::uint32_t list = view.aot_load8(player + kNoPoints) <= 1 ? area_list(view, area) : 0;
    const std::array<float, 3> p = load_position(view, player + kDistanceAt);
    // The counter advances only while tracing and prints every 120th such update. It runs before
    // the finite check, so a broken position shows up in the trace too.
    if (trace_on() && s.updates++ % 120 == 0) print_trace(view, player, area, p, list);
    if (!finite(p[0]) || !finite(p[1]) || !finite(p[2])) return;

    // The largest finite float: the first qualifying point normally beats it.
    float best = 3.4028235e38f;
    Candidate candidate;
    if (!nearest_point(view, list, p, best, candidate)) return;
    nearest_carving(view, area, p, best, candidate);
    if (candidate.record == 0) {
        release_bookkeeping(s, held);
        return;
    }
    // Carving is tested first, because its candidate carries a placeholder type. Point types other
    // than 3 and 4 become regular.
    const std::uint32_t kind = candidate.carving     ? carving
                               : candidate.type == 3 ? mining
                               : candidate.type == 4 ? bugs
                                                     : regular;
    const std::uint16_t tool = kind == mining || kind == bugs ? find_tool(view, kind) : 0;
    // Regular points and carving need no tool; mining and bug catching need a fitting item in the
    // pouch.
    const bool ready = kind == regular || kind == carving || tool != 0;
    std::array<float, 3> marker = load_position(view, player + kMarkerAt);
    if (!finite(marker[0]) || !finite(marker[1]) || !finite(marker[2])) return;
    marker[1] += kRaise;
    // Published before the button is considered, so the icon also shows with the button up or the
    // tool missing.
    s.status = {kind, ready, overlay_now_ns(), marker};
    // Carving only gets an icon: near stays false, so the held button is not repeated for it.
    if (candidate.carving) {
        release_bookkeeping(s, held);
        return;
    }
    if (!held) return;
    // One press serves one point. If the nearest point changes while the button is down, the press
    // is spent.
    if (s.remembered != 0 && s.remembered != candidate.record) s.consumed = true;
    if (s.consumed || !ready) return;
    s.near = true;
    s.remembered = candidate.record;
    // Starts the tool action only while the player's action byte is 0, so later updates of the
    // same press do not restart one already running. Regular points have tool 0 and rely on the
    // repeated button alone.
    if (tool != 0 && view.aot_load8(player + kAction) == 0) {
        view.aot_store16(player + kTool, tool);
        view.aot_store8(player + kAction, kind == mining ? 0x51 : 0x52);
        view.aot_store8(player + kStepA, 0);
        view.aot_store8(player + kStepB, 0);
    }
}

// The caller holds the mutex. Near comes from the last update, so button, player, flags and point
// are read again here: the player may have moved or the point run out since.
bool repeat_holds(const State& s, const quorvex::AllegrexContext& context,
                  const quorvex::AotFastView& view) {
    if (!s.near || !record_ok(s.remembered)) return false;
    if (!code_matches(view, repeat_words)) return false;
    if ((view.aot_load32(kHeldButtons) & kGatherButton) == 0) return false;
    const std::uint32_t player = view.aot_load32(layout::player_object_pointer);
    // The store at this address writes to the object in a0; input going to any other object stays
    // untouched.
    if (!pointer_ok(player, kPlayerBound) || context.gpr[C::kA0] != player) return false;
    const std::uint32_t block = view.aot_load32(kStateBlock);
    const std::uint32_t data = view.aot_load32(layout::player_state_pointer);
    if (!pointer_ok(block, kStateBlockBound) || !pointer_ok(data, kRepeatDataBound)) return false;
    const std::uint8_t quest_state = view.aot_load8(data + 0x2E);
    if (quest_state != 2 && quest_state != 3) return false;
    if (view.aot_load8(block + 0x961) != 0) return false;
    if ((view.aot_load32(player + kFlags) & kWeaponDrawn) != 0) return false;
    const Point r = read_point(view, s.remembered);
    if (r.remaining == 0) return false;
    const std::array<float, 3> p = load_position(view, player + kDistanceAt);
    for (float v : {p[0], p[1], p[2], r.x, r.y, r.z, r.radius})
        if (!finite(v)) return false;
    return r.radius >= 0 && in_window(p, r.x, r.y, r.z, r.radius);
}

// Decides whether a status may be drawn: its kind must be known and switched on, and its time
// recent. A time in the future is refused as well.
bool fresh(const Status& status) {
    if (status.kind < regular || status.kind > carving) return false;
    if ((options().filters & (1u << status.kind)) == 0) return false;
    const std::int64_t age = overlay_now_ns() - status.time;
    return age >= 0 && age < kFreshNs;
}

// --- options ----------------------------------------------------------------------------------

// In the order the settings show them.
constexpr KindOption kind_options[] = {
    {mining, "gathering_nodes.mine", "Mining"},
    {bugs, "gathering_nodes.bugs", "Bug catching"},
    {regular, "gathering_nodes.gather", "Regular gathering"},
    {carving, "gathering_nodes.carve", "Carving"},
};
constexpr const char* kSizeKey = "gathering_nodes.size";

// Reads the settings once per process, from activate() or draw_settings(), whichever comes first.
void load_options() {
    Options& o = options();
    if (o.loaded) return;
    o.loaded = true;
    o.filters = read_kind_filters(kind_options, o.filters);
    // Text that is no number keeps the default of 1; a stored 5 becomes 2.
    if (const auto text = launcher_ini::get(kSizeKey))
        if (const auto size = options::parse_number(*text)) o.size = std::clamp(*size, 0.75f, 2.0f);
}

// Callers in the frame loop wait until no control is active, so dragging the slider writes once,
// at its end.
void save_size() {
    Options& o = options();
    if (!o.size_dirty) return;
    // Cleared before the write, so a failed save is reported but not tried again every frame.
    o.size_dirty = false;
    char text[32];
    std::snprintf(text, sizeof text, "%f", o.size);
    o.message = launcher_ini::set(kSizeKey, text) ? "" : "Could not save icon size.";
}

// --- drawing ----------------------------------------------------------------------------------

gpu::VulkanRenderer* attached_renderer() { return ui::Layer::get().renderer(); }

// Gives the place as fractions of the viewport, which draw() multiplies by its size; without a
// projector or renderer there is no result and no icon.
std::optional<std::pair<float, float>> project(const std::array<float, 3>& point,
                                               const float* view) {
    const Options& o = options();
    if (o.projector) return o.projector(point, view);
    if (gpu::VulkanRenderer* r = attached_renderer()) return r->project_overlay_world(point, view);
    return std::nullopt;
}

// Colours are packed 0xAABBGGRR, so kHandle is red 0xDA, green 0xAA, blue 0x68.
constexpr ImU32 kBlack = 0xFF000000;
constexpr ImU32 kHandle = 0xFF68AADA;
constexpr ImU32 kMetal = 0xFFF0FFFF;

// Lets the icons be written in units of the badge radius, with y downwards. With centre (100, 50)
// and s = 20, at(0.5, -1) is (110, 30); line widths scale the same way.
struct Pen {
    ImDrawList* list;
    ImVec2 centre;
    float s;
    ImVec2 at(float x, float y) const { return {centre.x + x * s, centre.y + y * s}; }
    void line(float x0, float y0, float x1, float y1, ImU32 colour, float width) const {
        list->AddLine(at(x0, y0), at(x1, y1), colour, width * s);
    }
    // A line drawn black, then in its colour on top.
    void stroke(float x0, float y0, float x1, float y1, float under, ImU32 colour,
                float over) const {
        line(x0, y0, x1, y1, kBlack, under);
        line(x0, y0, x1, y1, colour, over);
    }
    void curve(float under, float over) const {
        list->AddBezierQuadratic(at(-0.65f, -0.24f), at(0.12f, -0.9f), at(0.67f, 0.02f), kBlack,
                                 under * s);
        list->AddBezierQuadratic(at(-0.65f, -0.24f), at(0.12f, -0.9f), at(0.67f, 0.02f), kMetal,
                                 over * s);
    }
};

void draw_badge(const Pen& pen) {
    std::array<ImVec2, 6> v;
    for (int i = 0; i < 6; ++i) {
        // Starts at -90 degrees, so the first corner points up, and the rest follow every 60
        // degrees clockwise on screen, in the order the convex fill expects.
        const double a = (60.0 * i - 90.0) * std::numbers::pi / 180.0;
        v[i] = pen.at(static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a)));
    }
    pen.list->AddConvexPolyFilled(v.data(), 6, 0xF52E6010);
    pen.list->AddPolyline(v.data(), 6, kBlack, ImDrawFlags_Closed, 0.12f * pen.s);
    pen.list->AddPolyline(v.data(), 6, 0xFF5E9B52, ImDrawFlags_Closed, 0.035f * pen.s);
    for (const ImVec2& p : v) pen.list->AddLine(pen.centre, p, 0xDC37741A, 0.045f * pen.s);
}

void draw_question(const Pen& pen) {
    ImFont* font = ImGui::GetFont();
    const float size = 1.65f * pen.s;
    const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, 0, "?");
    const ImVec2 origin{pen.centre.x - extent.x / 2, pen.centre.y - extent.y / 2 - 0.05f * pen.s};
    // Four black copies, shifted by a fixed 2 pixels at every icon size, form the outline.
    for (const ImVec2 d : {ImVec2{-2, 0}, ImVec2{2, 0}, ImVec2{0, -2}, ImVec2{0, 2}})
        pen.list->AddText(font, size, {origin.x + d.x, origin.y + d.y}, kBlack, "?");
    // Three copies side by side thicken the glyph.
    for (const float dx : {-0.025f * pen.s, 0.0f, 0.025f * pen.s})
        pen.list->AddText(font, size, {origin.x + dx, origin.y}, kMetal, "?");
}

// Shapes are painted back to front, each black outline before its colour, so changing the order
// would hide parts of the icon.
void draw_icon(const Pen& pen, std::uint32_t kind) {
    switch (kind) {
    case mining:
        pen.stroke(-0.43f, 0.62f, 0.27f, -0.43f, 0.26f, kHandle, 0.17f);
        pen.curve(0.27f, 0.17f);
        break;
    case bugs: {
        pen.stroke(-0.46f, 0.65f, 0.18f, -0.17f, 0.23f, kHandle, 0.14f);
        pen.list->AddCircle(pen.at(0.15f, -0.28f), 0.4f * pen.s, kBlack, 24, 0.17f * pen.s);
        pen.list->AddCircle(pen.at(0.15f, -0.28f), 0.4f * pen.s, kMetal, 24, 0.08f * pen.s);
        for (const float t : {-0.15f, 0.0f, 0.15f}) {
            pen.line(-0.16f, t - 0.28f, 0.46f, t - 0.28f, 0xFFDCE9CC, 0.035f);
            pen.line(t + 0.15f, -0.59f, t + 0.15f, 0.03f, 0xFFDCE9CC, 0.035f);
        }
        break;
    }
    case carving:
        pen.list->AddTriangleFilled(pen.at(-0.16f, 0.22f), pen.at(0.52f, -0.67f),
                                    pen.at(0.43f, 0.02f), kBlack);
        pen.list->AddTriangleFilled(pen.at(-0.1f, 0.16f), pen.at(0.48f, -0.57f),
                                    pen.at(0.36f, 0.0f), kMetal);
        pen.stroke(-0.47f, 0.59f, -0.13f, 0.19f, 0.28f, kHandle, 0.19f);
        pen.stroke(-0.27f, 0.05f, 0.02f, 0.32f, 0.18f, kMetal, 0.09f);
        break;
    default: draw_question(pen); break;
    }
}

OverlayProvider build_provider() {
    OverlayProvider p;
    p.id = "gathering-nodes";
    p.hooks = {"gathering_nodes"};
    p.activate = activate;
    p.deactivate = deactivate;
    p.visible = visible;
    p.draw = draw;
    p.draw_settings = draw_settings;
    return p;
}

}  // namespace

void update(const quorvex::AllegrexContext&, const quorvex::AotFastView& view) {
    if (!enabled_switch().load(std::memory_order_acquire)) return;
    State& s = state();
    const std::lock_guard lock(s.mutex);
    update_locked(s, view);
}

void repeat_input(quorvex::AllegrexContext& context, const quorvex::AotFastView& view) {
    if (!enabled_switch().load(std::memory_order_acquire)) return;
    State& s = state();
    const std::lock_guard lock(s.mutex);
    if (!repeat_holds(s, context, view)) return;
    // Only adds the gather bit; the other buttons in a1 stay as they were.
    context.gpr[C::kA1] |= kGatherButton;
}

// Returns a copy made under the lock, so the drawing code works on one consistent status. Without
// a run it is empty.
Status snapshot() {
    State* s = run_part_if_running<State>();
    if (s == nullptr) return Status{};
    const std::lock_guard lock(s->mutex);
    return s->status;
}

void set_enabled(bool on) {
    // The switch changes before the state is cleared, so hooks that start after switching off do
    // not fill it again.
    enabled_switch().store(on, std::memory_order_release);
    clear();
}

// Forgets the press as well as the status; the trace fields stay.
void clear() {
    State* s = run_part_if_running<State>();
    if (s == nullptr) return;
    const std::lock_guard lock(s->mutex);
    s->status = Status{};
    s->near = s->consumed = false;
    s->remembered = 0;
}

// Places the icon's centre, in viewport pixels, above the projected point. It is kept out of the
// middle: with a 1000 x 1000 viewport, size 50 and point (500, 600), the first height is 509.6,
// but its lower edge passes 420 within the central 30 to 70 percent, so it is lifted to 324.6.
std::array<float, 2> marker_position(float x, float y, float width, float height, float size) {
    const float band = 0.040441178f * height;
    float top = y - size - band;
    if (x + size > 0.3f * width && 0.7f * width > x - 1.2f * size &&
        top + 1.1f * size > 0.42f * height)
        top = std::min(top, 0.42f * height - band - 1.1f * size);
    // Runs after the lift, so the icon stays below the top edge in any case.
    top = std::max(top, size);
    // Keeps the icon between the side edges: at width 1000 and size 50, x = 10 becomes 60 and x =
    // 990 becomes 950.
    x = x > width - size ? width - size : std::max(x, 1.2f * size);
    return {x, top};
}

std::uint32_t filters() { return options().filters; }
float icon_size() { return options().size; }

// An empty projector hands the work back to the attached renderer.
void set_projector(Projector projector) { options().projector = std::move(projector); }

bool register_renderer() { return register_feature_once<build_provider>(); }

void activate(const std::filesystem::path&) {
    // Loaded before the switch goes on, so the first icon already follows the saved filters and
    // size.
    load_options();
    set_enabled(true);
    damage_events::set_camera_enabled(true);
    // The renderer keeps the projections of a frame's draws only while asked to: asked from the
    // start, the first frame after the switch places its marker too.
    if (gpu::VulkanRenderer* r = attached_renderer()) r->set_overlay_projection_enabled(true);
}

void deactivate() {
    // Saves a pending size even if the slider is still being dragged.
    save_size();
    set_enabled(false);
    damage_events::set_camera_enabled(false);
}

bool visible() {
    // Stores a pending size even when the settings are no longer being drawn.
    if (!ImGui::IsAnyItemActive()) save_size();
    // Asked on each call, because no renderer may have been attached yet when the overlay was
    // activated.
    if (gpu::VulkanRenderer* r = attached_renderer()) r->set_overlay_projection_enabled(true);
    return fresh(snapshot());
}

void draw() {
    const Status status = snapshot();
    const damage_events::Camera camera = damage_events::camera();
    // Checked again, since the status may have changed or aged since visible() answered.
    if (!fresh(status) || !camera.valid) return;
    const std::int64_t camera_age = overlay_now_ns() - camera.time;
    if (camera_age < 0 || camera_age >= kCameraFreshNs) return;
    const auto projected = project(status.position, camera.view);
    if (!projected) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float w = viewport->Size.x, h = viewport->Size.y;
    ImDrawList* list = ImGui::GetForegroundDrawList();
    if (preview_set())
        list->AddText({viewport->Pos.x + 16, viewport->Pos.y + h - 36}, 0xFF8CDCFF,
                      "Gathering marker preview - a sample marker floats above the player "
                      "character");
    // The radius follows the viewport height within limits, then the user's factor: 1080 gives
    // about 49.6 pixels, 272 gives 12.5 raised to 16, and 2160 gives 99.3 cut to 64.
    const float s = options().size * std::clamp(h * 0.04595588f, 16.0f, 64.0f);
    // Worked out relative to the viewport; its screen offset is added only for the pen, so the
    // edge limits hold wherever the window lies.
    const auto at = marker_position(w * projected->first, h * projected->second, w, h, s);
    const Pen pen{list, {at[0] + viewport->Pos.x, at[1] + viewport->Pos.y}, s};
    draw_badge(pen);
    draw_icon(pen, status.kind);
}

void draw_settings() {
    // The settings can be opened before the overlay was ever activated, so the saved values are
    // loaded here too.
    load_options();
    Options& o = options();
    ImGui::TextUnformatted("Show icons for:");
    o.filters =
        kind_checkboxes(kind_options, o.filters, "Could not save this icon toggle.", o.message);
    // The new size shows at once; only the saving waits until the slider is let go.
    if (ImGui::SliderFloat("Icon size", &o.size, 0.75f, 2.0f, "%.2fx")) o.size_dirty = true;
    if (!ImGui::IsAnyItemActive()) save_size();
    ImGui::TextDisabled("Hiding an icon does not change gathering controls.");
    if (!o.message.empty()) ImGui::TextWrapped("%s", o.message.c_str());
}

}  // namespace varnel::tq::gathering_nodes
