/*
 * Connects the modern camera to the overlay system, the saved settings and the options page. One
 * table describes each option's key, type and range, and both reading and writing walk it. The
 * page keeps a working copy: an edit goes to the camera at once through `set_controls`, while
 * saving waits until no control is held or the overlay is deactivated. Activation loads the
 * options and then starts the camera and the ranged aim; the badge names the current target unless
 * the "monster-hp" overlay is active.
 */
#include "game/hooks/camera_provider.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "game/hooks/camera_aim.h"
#include "game/hooks/hook_conventions.h"
#include "game/hooks/monster_names.h"

namespace varnel::tq {

namespace {

enum class Kind { number, off_switch, on_switch };

// `kind` decides which member pointer is set: `number` for Kind::number, `flag` for the two
// switches, the other being null. `low` and `high` matter only for numbers.
struct Option {
    const char* key;
    Kind kind;
    float modern_camera::Controls::*number;
    bool modern_camera::Controls::*flag;
    float low, high;
};

// The array's length is fixed, so a row too few would leave a null key and null member pointers at
// the end. The sliders in `draw_options_page` repeat these ranges; a wider slider would let the
// user save a value that is clamped at the next load. The two pitch ranges don't overlap, which
// keeps the minimum below the maximum.
const std::array<Option, modern_camera::option_count>& option_table() {
    using C = modern_camera::Controls;
    static const std::array<Option, modern_camera::option_count> table = {{
        {"modern_camera.horizontal_sensitivity", Kind::number, &C::horizontal_sensitivity, nullptr,
         0.25f, 2.0f},
        {"modern_camera.vertical_sensitivity", Kind::number, &C::vertical_sensitivity, nullptr,
         0.25f, 2.0f},
        {"modern_camera.response_curve", Kind::number, &C::response_curve, nullptr, 1.0f, 3.0f},
        {"modern_camera.pitch_min", Kind::number, &C::pitch_min, nullptr, -45.0f, 0.0f},
        {"modern_camera.pitch_max", Kind::number, &C::pitch_max, nullptr, 30.0f, 85.0f},
        {"modern_camera.smoothing", Kind::number, &C::smoothing, nullptr, 0.0f, 100.0f},
        {"modern_camera.invert_horizontal", Kind::off_switch, nullptr, &C::invert_horizontal, 0, 0},
        {"modern_camera.invert_vertical", Kind::off_switch, nullptr, &C::invert_vertical, 0, 0},
        {"modern_camera.targeting", Kind::on_switch, nullptr, &C::targeting, 0, 0},
        {"modern_camera.aim_sensitivity", Kind::number, &C::aim_sensitivity, nullptr, 0.25f, 2.0f},
        {"modern_camera.aim_curve", Kind::number, &C::aim_curve, nullptr, 1.0f, 3.0f},
        {"modern_camera.aim_smoothing", Kind::number, &C::aim_smoothing, nullptr, 0.0f, 100.0f},
        {"modern_camera.aim_deadzone", Kind::number, &C::aim_deadzone, nullptr, 0.05f, 0.4f},
        {"modern_camera.aim_enabled", Kind::on_switch, nullptr, &C::aim_enabled, 0, 0},
        {"modern_camera.aim_invert_horizontal", Kind::off_switch, nullptr,
         &C::aim_invert_horizontal, 0, 0},
        {"modern_camera.aim_invert_vertical", Kind::off_switch, nullptr, &C::aim_invert_vertical, 0,
         0},
    }};
    return table;
}

// `copy` is what the page shows and saves, `loaded` makes the first load the only one, and `dirty`
// marks edits not yet passed to the store.
struct Page {
    modern_camera::Controls copy;
    bool loaded = false;
    bool dirty = false;
    std::string status;
    ProviderQueries queries;
};

Page& page() {
    // Process-wide: the user's options, as process-wide as the settings.
    static Page p;
    return p;
}

constexpr const char* kId = "modern-camera";
constexpr const char* kSaveFailed =
    "Could not save all camera options. Changes apply for this session.";

using options::store;
using options::stored;

// Answers false while no query has been set, so the badge then acts as if the other overlay were
// off.
bool query_active(const std::string& id) {
    const auto& q = page().queries.is_active;
    return q && q(id);
}

OverlayProvider build_provider() {
    OverlayProvider p;
    p.id = kId;
    p.hooks = {"modern_camera", "target_camera", "camera_aim"};
    p.activate = modern_camera::activate;
    p.deactivate = modern_camera::deactivate;
    p.visible = modern_camera::badge_visible;
    p.draw = modern_camera::draw_badge;
    p.interactive = false;
    p.draw_settings = modern_camera::draw_options_page;
    return p;
}

ImVec2 add(const ImVec2& a, float x, float y) { return ImVec2(a.x + x, a.y + y); }

}  // namespace

void set_provider_queries(ProviderQueries queries) { page().queries = std::move(queries); }

// The ticks cross the ring: at radius 8 the ring lies at 5.2 and each tick runs from 3.6 to 8.
void draw_target_icon(ImDrawList* list, const ImVec2& c, float r) {
    constexpr ImU32 kBack = 0xF00C120C, kFore = 0xFF70E0FF;
    list->AddCircleFilled(c, r + 1.5f, kBack, 20);
    list->AddCircle(c, 0.65f * r, kFore, 20, 1.3f);
    list->AddCircleFilled(c, 1.1f, kFore, 8);
    constexpr std::array<std::array<float, 2>, 4> directions = {{{1, 0}, {-1, 0}, {0, 1}, {0, -1}}};
    for (const auto& d : directions)
        list->AddLine(add(c, 0.45f * r * d[0], 0.45f * r * d[1]), add(c, r * d[0], r * d[1]), kFore,
                      1.3f);
}

namespace modern_camera {

std::string_view option_key(std::size_t index) {
    return index < option_count ? option_table()[index].key : std::string_view{};
}

// Missing or unreadable text gives the fallback, which is not clamped; a readable number is
// brought into range, so "3" with limits 0.25..2 gives 2.
float read_float_option(std::string_view key, float fallback, float low, float high) {
    const auto text = stored(key);
    if (!text) return fallback;
    const auto value = options::parse_number(*text);
    return value ? std::clamp(*value, low, high) : fallback;
}

Controls read_options() {
    Controls c;
    for (const Option& o : option_table()) {
        if (o.kind == Kind::number) {
            c.*o.number = read_float_option(o.key, c.*o.number, o.low, o.high);
        } else {
            const auto text = stored(o.key);
            // With nothing stored, an on_switch reads as true and an off_switch as false. Odd text
            // does the same, since only "0" turns the first off and only "1" turns the second on.
            c.*o.flag = o.kind == Kind::on_switch ? text != "0" : text == "1";
        }
    }
    return c;
}

bool write_options(const Controls& c) {
    bool ok = true;
    for (const Option& o : option_table()) {
        const std::string value =
            o.kind == Kind::number ? options::format_number(c.*o.number) : (c.*o.flag ? "1" : "0");
        // `store` stands before `&& ok` so that one failure doesn't keep the remaining options
        // from being stored.
        ok = store(o.key, value) && ok;
    }
    return ok;
}

// Later calls return at once, so drawing the page every frame can't overwrite edits with the
// stored values.
void load_options() {
    Page& p = page();
    if (p.loaded) return;
    p.loaded = true;
    p.copy = read_options();
    set_controls(p.copy);
}

void save_options() {
    Page& p = page();
    if (!p.dirty) return;
    p.status = write_options(p.copy) ? std::string() : std::string(kSaveFailed);
    // Cleared after a failure too; otherwise the page would try to save again on every frame. The
    // message stays until the next attempt, which the retry button or another edit brings about.
    p.dirty = false;
}

// Puts the controls into effect without saving them; `save_options` does that later.
void mark_options_changed(const Controls& controls) {
    Page& p = page();
    p.copy = controls;
    p.dirty = true;
    set_controls(p.copy);
}

const std::string& options_status() { return page().status; }

bool register_mod() {
    const bool registered = register_feature_once<build_provider>();
    // Process-wide: the test switch is registered once per process.
    static std::once_flag test_switch;
    // With the variable set to "1" the camera is switched on directly, without the option loading
    // and aim setup that `activate` does.
    std::call_once(test_switch, [registered] {
        const char* v = std::getenv("SKRQ_MODERN_CAMERA_TEST");
        if (registered && v != nullptr && std::strcmp(v, "1") == 0) set_enabled(true);
    });
    return registered;
}

// The options go in before the camera is enabled, so it doesn't start with other controls. `reset`
// gives aim routes switched off earlier another try, and the provider is in place before the aim
// hooks are enabled.
void activate(const std::filesystem::path&) {
    load_options();
    set_enabled(true);
    camera_aim::reset();
    camera_aim::set_provider(game_camera_aim);
    camera_aim::set_enabled(true);
}

// Saves pending edits, then undoes the activation from the aim side back to the camera.
void deactivate() {
    save_options();
    camera_aim::set_enabled(false);
    camera_aim::set_provider(nullptr);
    set_enabled(false);
}

bool badge_visible() { return !query_active("monster-hp") && target().actor != 0; }

void draw_badge() {
    if (query_active("monster-hp")) return;
    // Taken once, so the actor tested and the species named come from the same target. It is
    // tested again because it may have changed since `badge_visible`.
    const Target t = target();
    if (t.actor == 0) return;
    const char* name = monster_hp::display_name(t.species);
    if (name == nullptr) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    // The layout is measured for a height of 544: 1080 gives a scale of about 1.99, and small or
    // very large windows stop at 0.65 and 3.
    const float s = std::clamp(viewport->Size.y / 544.0f, 0.65f, 3.0f);
    ImFont* font = ImGui::GetFont();
    const float size = 14.0f * s;
    // The box is 30 units high and starts 48 above the bottom, leaving the same margin of 18 below
    // as on the left.
    const ImVec2 x0y0(viewport->Pos.x + 18.0f * s, viewport->Pos.y + viewport->Size.y - 48.0f * s);
    const float width = font->CalcTextSizeA(size, 1e9f, 0.0f, name).x;
    // The 42 units beside the name are 31 before it, for the icon, and 11 after it.
    list->AddRectFilled(x0y0, add(x0y0, 42.0f * s + width, 30.0f * s), 0xDC100C0C, 5.0f * s);
    draw_target_icon(list, add(x0y0, 15.0f * s, 15.0f * s), 8.0f * s);
    list->AddText(font, size, add(x0y0, 31.0f * s, 7.0f * s), 0xFFF5F5F5, name);
    const char* preview = std::getenv("SKRQ_TARGET_CAMERA_PREVIEW");
    if (preview != nullptr && std::strcmp(preview, "1") == 0)
        list->AddText(font, 10.0f * s, add(x0y0, 0.0f, -14.0f * s), 0xFF70E0FF,
                      "Target preview - sample monsters");
}

void draw_options_page() {
    // The page may be drawn without the camera active, so it loads the options itself if
    // `activate` hasn't.
    load_options();
    Page& p = page();
    Controls c = p.copy;
    bool changed = false;
    changed |= ImGui::SliderFloat("Horizontal sensitivity", &c.horizontal_sensitivity, 0.25f, 2.0f,
                                  "%.2fx");
    changed |=
        ImGui::SliderFloat("Vertical sensitivity", &c.vertical_sensitivity, 0.25f, 2.0f, "%.2fx");
    changed |= ImGui::Checkbox("Invert horizontal axis", &c.invert_horizontal);
    changed |= ImGui::Checkbox("Invert vertical axis", &c.invert_vertical);
    changed |= ImGui::SliderFloat("Smoothing strength", &c.smoothing, 0.0f, 100.0f, "%.0f%%");
    changed |= ImGui::SliderFloat("Stick response curve", &c.response_curve, 1.0f, 3.0f, "%.2f");
    changed |= ImGui::SliderFloat("Minimum pitch", &c.pitch_min, -45.0f, 0.0f, "%.0f degrees");
    changed |= ImGui::SliderFloat("Maximum pitch", &c.pitch_max, 30.0f, 85.0f, "%.0f degrees");
    changed |= ImGui::Checkbox("Monster targeting", &c.targeting);
    const auto& has_hook = p.queries.has_hook;
    // The aim controls appear only when the overlay has its aim hook and both routes are usable.
    // While they are hidden, `c` still carries their values, so other edits don't lose them.
    if (has_hook && has_hook(kId, "camera_aim") && camera_aim::armed()) {
        ImGui::Separator();
        ImGui::TextUnformatted("Ranged aiming");
        changed |= ImGui::Checkbox("Right-stick aiming", &c.aim_enabled);
        changed |= ImGui::SliderFloat("Aim sensitivity", &c.aim_sensitivity, 0.25f, 2.0f, "%.2fx");
        changed |= ImGui::SliderFloat("Aim response curve", &c.aim_curve, 1.0f, 3.0f, "%.2f");
        changed |= ImGui::SliderFloat("Aim smoothing", &c.aim_smoothing, 0.0f, 100.0f, "%.0f%%");
        changed |= ImGui::SliderFloat("Aim dead zone", &c.aim_deadzone, 0.05f, 0.4f, "%.2f");
        changed |= ImGui::Checkbox("Invert aim horizontally", &c.aim_invert_horizontal);
        changed |= ImGui::Checkbox("Invert aim vertically", &c.aim_invert_vertical);
    }
    if (changed) mark_options_changed(c);
    ImGui::TextDisabled(
        "Sensitivity and axis options apply to the quest camera. Targeting controls ZL/ZR.");
    // Comes after the edits above, so the defaults win if both happen in one frame.
    if (ImGui::Button("Restore defaults")) mark_options_changed(Controls{});
    // Waits for the control to be let go, so dragging a slider changes the camera live but doesn't
    // write the settings on every frame.
    if (!ImGui::IsAnyItemActive()) save_options();
    if (!p.status.empty()) {
        ImGui::TextWrapped("%s", p.status.c_str());
        // The save for this frame has already been passed, so the retry happens when the page is
        // next drawn, or on deactivation.
        if (ImGui::Button("Retry saving")) p.dirty = true;
    }
}

}  // namespace modern_camera

}  // namespace varnel::tq
