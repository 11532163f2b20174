/*
 * Each frame goes through two calls: visible() stores the snapshot and queues notices for broken
 * parts, then draw() paints what was stored, so visible() must run first. All state sits in one
 * process-wide Panel that the overlay callbacks, the settings page and the option accessors share.
 * Bars belong to screen slots and glide towards the current health; activate(), deactivate() and a
 * snapshot without enemies reset them. Option changes are only marked at first and are written
 * once no widget is active, or on deactivate().
 */
#include "game/monster_hp_panel.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "game/hooks/camera_provider.h"
#include "game/hooks/modern_camera.h"
#include "game/notifications.h"
#include "platform/numbers.h"

namespace varnel::tq::monster_hp {

namespace {

constexpr const char* kSizeKey = "monster_hp.size";
constexpr const char* kDisplayKey = "monster_hp.display";
constexpr const char* kCustomKey = "monster_hp.custom_color";
constexpr const char* kColourKey = "monster_hp.color";
constexpr const char* kSaveFailed = "Could not save all options. Changes apply for this session.";
// The position is the stored display value; draw_enemy() tests the same numbers, 0 and 1, and
// treats the rest as both.
constexpr const char* kDisplayNames[] = {"Current / maximum HP", "Percentage", "Both"};

struct Column {
    const char* label;
    ImU32 colour;
};
// The order must match the build-ups of a tracked enemy, because draw_enemy() pairs the two by
// index.
constexpr Column kColumns[kBuildups] = {
    {"Poison", 0xFFED82BF}, {"Paralysis", 0xFF5FCDF5}, {"Sleep", 0xFFF5B973}, {"Stun", 0xFF5AA0F5}};

// actor and maximum say whose bar the slot last showed; shown is the drawn fraction of the width,
// which trails the true health.
struct Bar {
    std::uint32_t actor = 0;
    std::uint32_t maximum = 0;
    float shown = 0;
};

using PageOptions = options::PageOptions<PanelOptions>;

struct Panel {
    PageOptions options{read_panel_options, write_panel_options};
    std::string status;
    std::array<Bar, kShown> bars{};
    wishlist::Notifications notices;
    Snapshot drawn;
};

Panel& panel() {
    // Process-wide: the panel and its options live with the interface.
    static Panel p;
    return p;
}

bool preview_on() {
    static const bool on = [] {
        const char* v = std::getenv("SKRQ_MONSTER_HP_PREVIEW");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return on;
}

Snapshot preview_sample() {
    Snapshot s;
    s.valid = true;
    s.count = 2;
    s.enemies[0] = Tracked{1, 1500, 6000, 0, 1, 1, {}};
    s.enemies[1] = Tracked{2, 2800, 4000, 0, 11, 1, {}};
    return s;
}

std::optional<int> parse_integer(std::string_view text) {
    const std::optional<std::int64_t> value =
        platform::parse_signed(text, platform::NumberSyntax{.minus_sign = true}, INT_MIN, INT_MAX);
    if (!value) return std::nullopt;
    return static_cast<int>(*value);
}

// The status changes only when the options report a save, so a failure text stays on the page
// until a later save replaces it.
void save_if_dirty() {
    Panel& p = panel();
    if (p.options.save_if_dirty()) p.status = p.options.failed() ? kSaveFailed : "";
}

void forget_bars() {
    for (Bar& b : panel().bars) b = Bar{};
}

ImU32 with_alpha8(ImU32 colour, unsigned alpha) {
    return (colour & 0x00FFFFFFu) | (std::min(alpha, 255u) << IM_COL32_A_SHIFT);
}

// The font size at which the text fits the width, at most `size`.
float fitted(ImFont* font, float size, float width, const char* text) {
    // Assumes that width grows in step with the font size: text 200 wide at size 14 in a space of
    // 100 is drawn at size 7.
    const float w = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x;
    return w > width && w > 0 ? size * width / w : size;
}

void draw_notices(ImDrawList* list, ImFont* font, const ImGuiViewport* vp, float anchor) {
    Panel& p = panel();
    p.notices.advance(ImGui::GetIO().DeltaTime);
    const float u = std::clamp(vp->Size.y / 544.0f, 0.65f, 2.0f);
    // Places the first card 43 units above the anchor, but no lower than mid-screen and no higher
    // than 94 units from the top. With a 544-pixel viewport at 0 and an anchor of 544, min(501,
    // 272) gives 272.
    const float base =
        std::max(std::min(anchor - 43 * u, vp->Pos.y + vp->Size.y / 2), vp->Pos.y + 94 * u);
    const float x = vp->Pos.x + 14 * u;
    const float width = std::min(0.4f * vp->Size.x, 210 * u);
    for (const wishlist::Card& card : p.notices.cards) {
        const wishlist::Motion m = wishlist::motion(card.age);
        if (m.opacity <= 0) continue;
        const float a = m.opacity;
        const float top = base + 43 * u * card.place + m.offset * u;
        list->AddRectFilled(ImVec2(x, top), ImVec2(x + width, top + 38 * u),
                            with_alpha8(0x0013150C, static_cast<unsigned>(225 * a)), 5 * u);
        const ImU32 accent = with_alpha8(0x0064CDF5, static_cast<unsigned>(255 * a));
        list->AddRectFilled(ImVec2(x, top + 5 * u), ImVec2(x + 3 * u, top + 33 * u), accent);
        list->AddText(font, 11 * u, ImVec2(x + 10 * u, top + 5 * u), accent,
                      card.amount > 1 ? "Parts destroyed" : "Part destroyed");
        const char* name = card.text.c_str();
        list->AddText(font, fitted(font, 12 * u, width - 20 * u, name),
                      ImVec2(x + 10 * u, top + 20 * u),
                      with_alpha8(0x00F0F5F5, static_cast<unsigned>(255 * a)), name);
    }
}

void draw_enemy(ImDrawList* list, ImFont* font, const Tracked& e, Bar& bar, float x0, float t,
                float w, float h, const modern_camera::Target& target) {
    const PanelOptions& o = panel().options.get();
    const float x1 = x0 + 8 * h;
    const float f = e.maximum > 0 ? static_cast<float>(e.health) / e.maximum : 0.0f;
    if (bar.actor == e.actor && bar.maximum == e.maximum) {
        const float dt = std::clamp(ImGui::GetIO().DeltaTime, 0.0f, 0.1f);
        // The exponential step closes the gap at the same pace at any ordinary frame rate: a frame
        // of 1/60 s moves 1 - exp(-0.2), about 18 percent of it. The limit of 0.1 s keeps a long
        // stall from finishing the glide in one jump.
        bar.shown += (f - bar.shown) * (1 - std::exp(-12 * dt));
    } else {
        // Another enemy in this slot, or a changed maximum, starts at its true share with no
        // glide.
        bar = {e.actor, e.maximum, f};
    }
    list->AddRectFilled(ImVec2(x0, t), ImVec2(x0 + w, t + 84 * h), 0xDC100C0C, 5 * h);
    list->AddRectFilled(ImVec2(x1, t + 24 * h), ImVec2(x0 + w - 8 * h, t + 35 * h), 0xFF2A2424,
                        2 * h);
    if (bar.shown > 0.001f) {
        // Chosen from the true share f, not from the gliding width: 0.7 falls in the first band,
        // exactly 0.5 in the second and exactly 0.25 in the third.
        ImU32 fill = f > 0.5f ? 0xFF5252E0 : f > 0.25f ? 0xFF52A8E0 : 0xFF78C852;
        if (o.custom_colour)
            fill = ImGui::ColorConvertFloat4ToU32(ImVec4(o.colour.r, o.colour.g, o.colour.b, 1.0f));
        list->AddRectFilled(ImVec2(x1, t + 24 * h),
                            ImVec2(x1 + (w - 16 * h) * bar.shown, t + 35 * h), fill, 2 * h);
    }
    if (target.actor == e.actor && target.species == e.species)
        draw_target_icon(list, ImVec2(x0 + w - 16 * h, t + 29.5f * h), 4.5f * h);
    const char* name = display_name(e.species);
    if (name == nullptr) name = "";
    char title[160];
    // Zero health outranks the display mode. With 1500 of 6000, mode 2 writes both the numbers and
    // 25%; a title longer than the buffer is cut.
    if (e.health == 0)
        std::snprintf(title, sizeof title, "%s   DEAD", name);
    else if (o.display == 0)
        std::snprintf(title, sizeof title, "%s   %u / %u", name, e.health, e.maximum);
    else if (o.display == 1)
        std::snprintf(title, sizeof title, "%s   %.0f%%", name, 100.0 * f);
    else
        std::snprintf(title, sizeof title, "%s   %u / %u   %.0f%%", name, e.health, e.maximum,
                      100.0 * f);
    list->AddText(font, fitted(font, 14 * h, w - 16 * h, title), ImVec2(x1, t + 5 * h), 0xFFF5F5F5,
                  title);
    if (e.health == 0) return;
    // Four columns share the width left after two margins of 8 and three gaps of 5 units; at w =
    // 310 * h each gets 69.75 units.
    const float c = (w - 31 * h) / 4;
    for (std::size_t j = 0; j < kBuildups; ++j) {
        const float x = x1 + j * (5 * h + c);
        const Column& col = kColumns[j];
        const Buildup& b = e.buildups[j];
        list->AddText(font, fitted(font, 10 * h, c, col.label), ImVec2(x, t + 39 * h), col.colour,
                      col.label);
        char value[32];
        if (b.present)
            std::snprintf(value, sizeof value, "%u / %u", b.value, b.threshold);
        else
            std::snprintf(value, sizeof value, "N/A");
        list->AddText(font, fitted(font, 9 * h, c, value), ImVec2(x, t + 51 * h), 0xFFE6E1E1,
                      value);
        list->AddRectFilled(ImVec2(x, t + 64 * h), ImVec2(x + c, t + 67 * h), 0xFF342D2D);
        // A zero threshold would divide by zero, so the track stays empty; a value above the
        // threshold fills it and goes no further.
        if (b.present && b.threshold > 0) {
            const float share = std::clamp(
                static_cast<float>(b.value) / static_cast<float>(b.threshold), 0.0f, 1.0f);
            list->AddRectFilled(ImVec2(x, t + 64 * h), ImVec2(x + c * share, t + 67 * h),
                                col.colour);
        }
    }
    if (low_hp(e))
        list->AddText(font, 9 * h, ImVec2(x1, t + 71 * h), 0xFF64CDF0, "LOW HP (25% or less)");
}

OverlayProvider build_provider() {
    OverlayProvider p;
    p.id = "monster-hp";
    p.hooks = {"monster_hp"};
    p.activate = activate;
    p.deactivate = deactivate;
    p.visible = visible;
    p.draw = draw;
    p.interactive = true;
    p.draw_settings = draw_settings;
    return p;
}

}  // namespace

// Each key overrides its default on its own, so one unreadable value leaves the others intact. An
// out-of-range size is clamped, 3 becoming 2, while a display value of 3 is dropped and the
// default stays.
PanelOptions read_panel_options() {
    PanelOptions o;
    if (const auto text = options::stored(kSizeKey))
        if (const auto v = options::parse_number(*text)) o.size = std::clamp(*v, 0.75f, 2.0f);
    if (const auto text = options::stored(kDisplayKey))
        if (const auto v = parse_integer(*text); v && *v >= 0 && *v <= 2)
            o.display = static_cast<std::uint32_t>(*v);
    o.custom_colour = options::stored(kCustomKey) == "1";
    if (const auto text = options::stored(kColourKey))
        o.colour = options::parse_colour(*text).value_or(o.colour);
    return o;
}

bool write_panel_options(const PanelOptions& o) {
    bool ok = options::store(kSizeKey, options::format_number(o.size));
    // store() stands before && so that it still runs after an earlier failure; the other way
    // round, the first failure would skip the remaining keys.
    ok = options::store(kDisplayKey, std::to_string(o.display)) && ok;
    ok = options::store(kCustomKey, o.custom_colour ? "1" : "0") && ok;
    ok = options::store(kColourKey, options::format_colour(o.colour)) && ok;
    return ok;
}

const PanelOptions& panel_options() { return panel().options.get(); }

void set_panel_options(const PanelOptions& options) { panel().options.set(options); }

const std::string& panel_status() { return panel().status; }

bool register_renderer() { return register_feature_once<build_provider>(); }

bool preview_requested() { return preview_on(); }

void activate(const std::filesystem::path&) {
    panel().options.load();
    set_enabled(true);
    forget_bars();
    panel().notices.clear();
}

void deactivate() {
    save_if_dirty();
    set_enabled(false);
    forget_bars();
    panel().notices.clear();
}

bool visible() {
    Panel& p = panel();
    if (!ImGui::IsAnyItemActive()) save_if_dirty();
    p.drawn = preview_on() ? preview_sample() : snapshot();
    // Fetched before the validity test, so breaks that come with an invalid snapshot are dropped
    // and not announced later.
    const std::vector<BreakEvent> breaks = take_breaks();
    if (!p.drawn.valid) {
        p.notices.clear();
        return false;
    }
    for (const BreakEvent& b : breaks) {
        const char* name = display_name(b.species);
        if (name == nullptr) continue;
        wishlist::Notice notice;
        notice.amount = b.parts;
        notice.text = name;
        p.notices.push(std::move(notice));
    }
    // Notices alone keep the overlay up, so a card can finish after the last enemy has gone.
    return p.drawn.count > 0 || !p.notices.cards.empty() || !p.notices.queue.empty();
}

void draw() {
    Panel& p = panel();
    const Snapshot& snap = p.drawn;
    if (!snap.valid) {
        p.notices.clear();
        return;
    }
    p.options.load();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    ImFont* font = ImGui::GetFont();
    const float bottom = vp->Pos.y + vp->Size.y;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(snap.count, kShown));
    if (n == 0) {
        draw_notices(list, font, vp, bottom);
        for (Bar& b : p.bars) b = Bar{};
        return;
    }
    const float s = std::clamp(vp->Size.y / 544.0f, 0.65f, 3.0f);
    // The scale is the user's size times the screen factor, unless the stack would not fit: n
    // panels of 89 units plus an 18-unit margin must leave 24 pixels free. Two enemies on a
    // 544-pixel viewport allow 520 / 196 = 2.65, so size 1.0 gives 1. The floor of 0.1 keeps a
    // tiny viewport from producing a zero or negative limit.
    const float h =
        std::min(std::max((vp->Size.y - 24) / (89.0f * n + 18), 0.1f), p.options.get().size * s);
    const float w = std::min(0.4f * vp->Size.x, 310 * h);
    const float x0 = vp->Pos.x + 18 * h;
    const float first_bottom = bottom - 18 * h;
    // The pitch of 89 is a panel of 84 plus a gap of 5; the topmost panel has no gap above it,
    // hence the 5 added back.
    const float stack_top = first_bottom - 89 * h * n + 5 * h;
    draw_notices(list, font, vp, stack_top);
    const modern_camera::Target target = modern_camera::target();
    for (std::size_t i = 0; i < n; ++i) {
        const float t = first_bottom - 84 * h - 89 * h * i;
        draw_enemy(list, font, snap.enemies[i], p.bars[i], x0, t, w, h, target);
    }
    for (std::size_t i = n; i < kShown; ++i) p.bars[i] = Bar{};
    if (preview_on())
        list->AddText(font, 12 * h, ImVec2(x0, stack_top - 16 * h), 0xFF8CDCFF,
                      "HP preview - sample values");
}

void draw_settings() {
    Panel& p = panel();
    PanelOptions& o = p.options.get();
    bool changed = false;
    changed |= ImGui::SliderFloat("Bar size", &o.size, 0.75f, 2.0f, "%.2fx");
    int display = static_cast<int>(o.display);
    if (ImGui::Combo("HP display", &display, kDisplayNames, 3)) {
        o.display = static_cast<std::uint32_t>(std::clamp(display, 0, 2));
        changed = true;
    }
    changed |= ImGui::Checkbox("Use custom bar color", &o.custom_colour);
    // The widget edits three floats from r onwards, so r, g and b must lie next to each other in
    // Colour. Picking a colour also switches the custom colour on.
    if (ImGui::ColorEdit3("Bar color", &o.colour.r, ImGuiColorEditFlags_NoInputs)) {
        o.custom_colour = true;
        changed = true;
    }
    ImGui::TextDisabled("Without a custom color, the bar changes color with health.");
    if (ImGui::Button("Restore defaults")) {
        o = PanelOptions{};
        changed = true;
    }
    if (changed) p.options.mark_changed();
    if (!ImGui::IsAnyItemActive()) save_if_dirty();
    if (!p.status.empty()) {
        ImGui::TextWrapped("%s", p.status.c_str());
        // Only marks the options; this frame's save has already run, so a later save_if_dirty()
        // call makes the new attempt.
        if (ImGui::Button("Retry saving")) p.options.mark_changed();
    }
}

}  // namespace varnel::tq::monster_hp
