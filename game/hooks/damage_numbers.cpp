/*
 * Turns drained damage events into short-lived numbers and paints them over the game with ImGui.
 * `activate` loads the options and switches event capture on. On every frame `visible` drains the
 * events into the shared `Animation`, drops expired numbers and reports whether any remain, and
 * `draw` then paints them. Numbers with a world position are projected again on each draw, so they
 * follow the camera. Option edits take effect at once and are written later, when no widget is
 * active.
 */
#include "game/hooks/damage_numbers.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/hooks/overlay_clock.h"
#include "gpu/vulkan/renderer.h"
#include "ui/layer.h"

namespace varnel::tq::damage_numbers {

namespace {

// Largest absolute world coordinate that `usable` accepts.
constexpr float kMagnitude = 10000000.0f;
constexpr const char* kSizeKey = "damage_numbers.size";
constexpr const char* kOutlineKey = "damage_numbers.outline";
constexpr const char* kNormalKey = "damage_numbers.normal";
constexpr const char* kCriticalKey = "damage_numbers.critical";
constexpr const char* kNegativeKey = "damage_numbers.negative";
// Slightly longer than `kLifetime` (0.95 s against 0.9 s), so each set of samples fades out
// completely before the next one starts.
constexpr double kPreviewPeriod = 0.95;
constexpr ImU32 kCaptionColour = 0xFF78BEFF;

using PageOptions = options::PageOptions<Options>;

struct Overlay {
    Animation animation;
    PageOptions options{read_options, write_options};
    std::uint64_t generation = 0;
    // Far enough in the past that the first preview check in `visible` refills at once.
    double last_refill = -1e300;
    Projector projector;
};

Overlay& overlay() {
    // Process-wide: the overlay and its options live with the interface.
    static Overlay o;
    return o;
}

// Needs the exact value "1", while `world_preview_on` accepts any value as long as the variable
// exists. Both read the environment once and keep the answer.
bool screen_preview_on() {
    static const bool on = [] {
        const char* v = std::getenv("SKRQ_DAMAGE_NUMBERS_PREVIEW");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    return on;
}

bool world_preview_on() {
    static const bool on = std::getenv("SKRQ_DAMAGE_WORLD_PREVIEW") != nullptr;
    return on;
}

// A missing or unparsable value gives the fallback, but a number out of range is clamped: a stored
// size of 5 with limits 0.75 to 2 becomes 2, not the default.
float stored_number(const char* key, float fallback, float low, float high) {
    const auto text = options::stored(key);
    if (!text) return fallback;
    const auto value = options::parse_number(*text);
    return value ? std::clamp(*value, low, high) : fallback;
}

options::Colour stored_colour(const char* key, const options::Colour& fallback) {
    const auto text = options::stored(key);
    if (!text) return fallback;
    return options::parse_colour(*text).value_or(fallback);
}

void save_if_dirty() { overlay().options.save_if_dirty(); }

gpu::VulkanRenderer* attached_renderer() { return ui::Layer::get().renderer(); }

// Does nothing while no renderer is attached, which is why `visible` repeats the call instead of
// relying on `activate`.
void set_projection(bool on) {
    if (gpu::VulkanRenderer* r = attached_renderer()) r->set_overlay_projection_enabled(on);
}

// A projector set through `set_projector` takes precedence over the renderer; with neither there
// is no point and `draw` skips the number.
std::optional<std::pair<float, float>> project(const std::array<float, 3>& point,
                                               const float* view) {
    const Overlay& o = overlay();
    if (o.projector) return o.projector(point, view);
    if (gpu::VulkanRenderer* r = attached_renderer()) return r->project_overlay_world(point, view);
    return std::nullopt;
}

bool usable(float value) { return std::isfinite(value) && std::fabs(value) <= kMagnitude; }

// Rounds to the nearest byte instead of truncating, so a channel stored as 190/255 comes back as
// 190. Channels outside 0 to 1 are clamped first, because an oversized byte would spill into its
// neighbour.
ImU32 packed(const options::Colour& c, unsigned alpha) {
    const auto byte = [](float v) {
        return static_cast<unsigned>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return IM_COL32(byte(c.r), byte(c.g), byte(c.b), alpha);
}

// The text with its outline (eight offsets, only for a positive strength) and its fill (five
// offsets, which thickens it a little).
void draw_outlined(ImDrawList* list, ImFont* font, float size, ImVec2 at, const char* text,
                   ImU32 outline, ImU32 fill, float strength, float f) {
    // Distance the fill copies are shifted, at least 0.6 pixels so that small text is thickened
    // too.
    const float m = std::max(0.035f * size, 0.6f);
    if (strength > 0) {
        // The outline starts from the fill's own shift, so it stays visible outside the thickened
        // text. With size 44, strength 1 and f 1, m is 1.54, r is 2.54 and the diagonal offset d
        // about 1.8, which puts all eight copies at the same distance.
        const float r = m + strength * f;
        const float d = r * 0.70710677f;
        const float offsets[8][2] = {{-r, 0},  {r, 0},  {0, -r}, {0, r},
                                     {-d, -d}, {d, -d}, {-d, d}, {d, d}};
        for (const auto& o : offsets)
            list->AddText(font, size, ImVec2(at.x + o[0], at.y + o[1]), outline, text);
    }
    const float offsets[5][2] = {{0, 0}, {-m, 0}, {m, 0}, {0, -m}, {0, m}};
    // Drawn after the outline, since later text covers earlier text in the list.
    for (const auto& o : offsets)
        list->AddText(font, size, ImVec2(at.x + o[0], at.y + o[1]), fill, text);
}

OverlayProvider build_provider() {
    OverlayProvider p;
    p.id = "damage-numbers";
    p.hooks = {"damage_events"};
    p.activate = activate;
    p.deactivate = deactivate;
    p.visible = visible;
    p.draw = draw;
    p.interactive = false;
    p.draw_settings = draw_settings;
    return p;
}

}  // namespace

void Animation::add(std::int32_t damage, double time, float x, float y, Affinity affinity) {
    (void)push(damage, time, x, y, affinity);
}

// Shared entry for screen and world numbers; returns false when the input is rejected, so
// `add_world` knows whether a new last element exists. It expires by the new number's own time,
// which also removes numbers that start later, so callers must add in time order.
bool Animation::push(std::int32_t damage, double time, float x, float y, Affinity affinity) {
    if (damage < 1 || !std::isfinite(time) || !std::isfinite(x) || !std::isfinite(y)) return false;
    expire(time);
    if (count_ == kCapacity) {
        // When full, the oldest number gives way and the rest move down one place, which keeps the
        // array oldest first. A batch of 64 events therefore leaves at most the newest 20.
        std::move(numbers_.begin() + 1, numbers_.end(), numbers_.begin());
        --count_;
    }
    Number n;
    n.damage = damage;
    n.start = time;
    n.x = std::clamp(x, 0.0f, 1.0f);
    n.y = std::clamp(y, 0.0f, 1.0f);
    n.affinity = affinity;
    numbers_[count_++] = n;
    return true;
}

// Rejects the whole number if one coordinate is not finite or is too large, before anything is
// stored.
void Animation::add_world(std::int32_t damage, double time, const float (&position)[3],
                          Affinity affinity) {
    for (float v : position)
        if (!usable(v)) return;
    // The 0.5 values are placeholders: once `world` is set, `draw` takes the place from the
    // projection.
    if (!push(damage, time, 0.5f, 0.5f, affinity)) return;
    Number& n = numbers_[count_ - 1];
    std::copy(std::begin(position), std::end(position), n.position);
    n.world = true;
}

// Compacts in place. `kept` never passes `i`, so no unread number is overwritten and the order is
// preserved.
void Animation::expire(double now) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        const Number& n = numbers_[i];
        if (now >= n.start && now - n.start < kLifetime) numbers_[kept++] = n;
    }
    count_ = kept;
}

// Screen-space animation at a given time: the number rises 0.08 of the window height per second.
// It is opaque until 0.65 s and then fades linearly, so alpha is 0.5 at 0.775 s. The scale starts
// at 1.2 and shrinks to 1 within 0.12 s, passing 1.1 at 0.06 s.
Pose pose(const Number& number, double now) {
    const double age = std::clamp(now - number.start, 0.0, kLifetime);
    Pose p;
    p.x = number.x;
    p.y = static_cast<float>(number.y - 0.08 * age);
    p.alpha = static_cast<float>(std::clamp((kLifetime - age) * 4.0, 0.0, 1.0));
    p.scale = static_cast<float>(1.0 + 0.2 * std::max(1.0 - age / 0.12, 0.0));
    return p;
}

Options read_options() {
    Options o;
    o.size = stored_number(kSizeKey, o.size, 0.75f, 2.0f);
    o.outline = stored_number(kOutlineKey, o.outline, 0.0f, 3.0f);
    o.normal = stored_colour(kNormalKey, o.normal);
    o.critical = stored_colour(kCriticalKey, o.critical);
    o.negative = stored_colour(kNegativeKey, o.negative);
    return o;
}

bool write_options(const Options& o) {
    bool ok = options::store(kSizeKey, options::format_number(o.size));
    // The store call stands before `&& ok`, so the remaining keys are still written after one has
    // failed.
    ok = options::store(kOutlineKey, options::format_number(o.outline)) && ok;
    ok = options::store(kNormalKey, options::format_colour(o.normal)) && ok;
    ok = options::store(kCriticalKey, options::format_colour(o.critical)) && ok;
    ok = options::store(kNegativeKey, options::format_colour(o.negative)) && ok;
    return ok;
}

const Options& current_options() { return overlay().options.get(); }

void set_options(const Options& options) { overlay().options.set(options); }

bool save_failed() { return overlay().options.failed(); }

void set_projector(Projector projector) { overlay().projector = std::move(projector); }

bool register_renderer() { return register_feature_once<build_provider>(); }

bool preview_requested() { return screen_preview_on() || world_preview_on(); }

// Clears old numbers and records the current generation after enabling capture, so the first
// `visible` compares against the state this activation started with.
void activate(const std::filesystem::path&) {
    Overlay& o = overlay();
    o.options.load();
    o.animation.clear();
    damage_events::set_enabled(true);
    o.generation = damage_events::generation();
    set_projection(true);
}

// Saves pending option edits first, then stops capture and drops the live numbers so that none
// reappear on the next activation.
void deactivate() {
    Overlay& o = overlay();
    save_if_dirty();
    damage_events::set_enabled(false);
    o.animation.clear();
    set_projection(false);
}

// Does the per-frame work as well as answering, so `draw` relies on it having run first: without
// it no events are drained and nothing expires.
bool visible() {
    Overlay& o = overlay();
    // While a slider or colour picker is held, saving waits, so a drag does not write the file on
    // every frame.
    if (!ImGui::IsAnyItemActive()) save_if_dirty();
    set_projection(true);
    const double now = overlay_now_seconds();
    const std::uint64_t generation = damage_events::generation();
    // A changed generation means the numbers on screen belong to an earlier stretch of events, so
    // they go before the new batch is added.
    if (generation != o.generation) {
        o.animation.clear();
        o.generation = generation;
    }
    o.animation.expire(now);
    const damage_events::Batch batch = damage_events::drain();
    for (std::uint64_t i = 0; i < batch.count; ++i) {
        const damage_events::Event& e = batch.events[i];
        // Events without a world position have no place to be drawn and are dropped here.
        if (!e.world || e.damage <= 0) continue;
        const double t = static_cast<double>(e.time) / 1e9;
        // Event times are nanoseconds and the overlay works in seconds. Events from the future or
        // already 0.9 s old are skipped, so a backlog drained late does not flash up.
        if (!std::isfinite(t) || now < t || now - t >= kLifetime) continue;
        o.animation.add_world(e.damage, t, e.impact, e.affinity);
    }
    // Each `push` expired by its event's time, so the list is checked once more against the
    // current time.
    o.animation.expire(now);
    // The world preview takes precedence: with both variables set, these fixed screen samples are
    // not added.
    if (screen_preview_on() && !world_preview_on() && now - o.last_refill > kPreviewPeriod) {
        o.last_refill = now;
        o.animation.clear();
        o.animation.add(7, now, 0.25f, 0.46f, Affinity::normal);
        o.animation.add(42, now, 0.5f, 0.46f, Affinity::critical);
        o.animation.add(318, now, 0.75f, 0.46f, Affinity::negative);
    }
    return o.animation.size() > 0;
}

void draw() {
    Overlay& o = overlay();
    const Options& opt = current_options();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImDrawList* list = ImGui::GetForegroundDrawList();
    ImFont* font = ImGui::GetFont();
    const float W = viewport->Size.x, H = viewport->Size.y;
    const float X0 = viewport->Pos.x, Y0 = viewport->Pos.y;
    // Returns before the clip rectangle is pushed, and also protects the later division by H.
    if (W <= 0 || H <= 0) return;
    // Text height follows the window height between 16 and 72 pixels, before the user's size
    // factor. A height of 1080 gives about 43.7, while 272 would give 11 and is raised to 16.
    const float base = opt.size * std::clamp(H * 0.040441178f, 16.0f, 72.0f);
    const float f = std::clamp(base / 44.0f, 0.5f, 1.5f);
    const double now = overlay_now_seconds();

    if (world_preview_on())
        list->AddText(ImVec2(X0 + 16, Y0 + H - 36), kCaptionColour,
                      "Damage renderer world preview - the sample value floats above the "
                      "player character");
    else if (screen_preview_on())
        list->AddText(ImVec2(X0 + 16, Y0 + H - 36), kCaptionColour,
                      "Damage renderer preview - normal / critical / negative affinity");

    list->PushClipRect(viewport->Pos, ImVec2(X0 + W, Y0 + H), false);
    const damage_events::Camera camera = damage_events::camera();
    // World numbers need a view matrix less than 0.25 s old; with an older one they are skipped,
    // not drawn in a wrong place. Screen numbers are unaffected.
    const bool fresh = camera.valid && now - static_cast<double>(camera.time) / 1e9 < 0.25;
    for (const Number& n : o.animation) {
        const double age = std::clamp(now - n.start, 0.0, kLifetime);
        const float alpha = static_cast<float>(std::clamp((kLifetime - age) * 4.0, 0.0, 1.0));
        float x = n.x;
        float y = static_cast<float>(n.y - 0.08 * age);
        if (n.world) {
            if (!fresh) continue;
            const auto at = project({n.position[0], n.position[1], n.position[2]}, camera.view);
            if (!at) continue;
            x = at->first;
            // Besides the rise with age, the number is lifted by 1.2 text heights so that it
            // starts above the impact point. `base` is in pixels, hence the division by H.
            y = static_cast<float>(at->second - 0.08 * age - 1.2 * base / H);
        }
        // `push` admits only positive damage, so the longest text is the ten digits of 2147483647,
        // which fit with the terminator.
        char text[16];
        std::snprintf(text, sizeof text, "%d", n.damage);
        const float K = base * static_cast<float>(1.0 + 0.2 * std::max(1.0 - age / 0.12, 0.0));
        const ImVec2 size = font->CalcTextSizeA(K, FLT_MAX, 0.0f, text);
        const bool critical = n.affinity == Affinity::critical;
        const float J = 0.65f * K;
        const float star = critical ? font->CalcTextSizeA(J, FLT_MAX, 0.0f, "*").x : 0.0f;
        const unsigned a8 = static_cast<unsigned>(alpha * 255.0f);
        const ImU32 outline = IM_COL32(255, 255, 255, a8);
        const ImU32 fill = packed(n.affinity == Affinity::negative ? opt.negative
                                  : critical                       ? opt.critical
                                                                   : opt.normal,
                                  a8);
        // Centres number and star together: with a number 60 wide and a star 12 wide, the text
        // starts 36 pixels left of the point.
        const float left = x * W + X0 - (size.x + star) / 2;
        const float top = y * H + Y0 - size.y / 2;
        draw_outlined(list, font, K, ImVec2(left, top), text, outline, fill, opt.outline, f);
        if (critical)
            draw_outlined(list, font, J, ImVec2(left + size.x, top - 0.08f * K), "*", outline, fill,
                          opt.outline, f);
    }
    list->PopClipRect();
}

void draw_settings() {
    Overlay& o = overlay();
    Options& opt = o.options.get();
    bool changed = false;
    changed |= ImGui::SliderFloat("Number size", &opt.size, 0.75f, 2.0f, "%.2fx");
    constexpr ImGuiColorEditFlags kNoInputs = ImGuiColorEditFlags_NoInputs;
    // `ColorEdit3` edits three consecutive floats from this address, so r, g and b must stay
    // adjacent and in this order in `Colour`.
    changed |= ImGui::ColorEdit3("Normal hits", &opt.normal.r, kNoInputs);
    changed |= ImGui::ColorEdit3("Critical hits", &opt.critical.r, kNoInputs);
    changed |= ImGui::ColorEdit3("Negative-affinity hits", &opt.negative.r, kNoInputs);
    changed |= ImGui::SliderFloat("Outline strength", &opt.outline, 0.0f, 3.0f, "%.2fx");
    ImGui::TextDisabled("White outline; 0 turns it off. Critical hits always keep their *.");
    if (ImGui::Button("Restore defaults")) {
        opt = Options{};
        changed = true;
    }
    if (o.options.failed()) {
        ImGui::TextWrapped(
            "Could not save all settings. Changes apply until you close the launcher.");
        // Retrying only marks the options as changed; the ordinary save below does the writing.
        if (ImGui::Button("Retry saving")) changed = true;
    }
    if (changed) o.options.mark_changed();
    if (!ImGui::IsAnyItemActive()) save_if_dirty();
}

const Animation& animation() { return overlay().animation; }

}  // namespace varnel::tq::damage_numbers
