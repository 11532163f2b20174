/*
 * Draws the Video tab anew on each call and turns a step on one of its rows into a changed
 * setting. A row function reads the live settings, shows the current value and gets a step back,
 * where zero means no change. Any other step is written to the setting, passed on through an apply
 * function where there is one, and saved. Queries and setters try the shared VideoFace first and
 * the gpu code second. The rows run from top to bottom on one settings object, so a change made by
 * one row already counts for the rows below it.
 */
#include "ui/video_page.h"

#include <imgui.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "gpu/vulkan/present_pacing.h"
#include "gpu/vulkan/renderer.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/layer.h"
#include "ui/settings_rows.h"
#include "ui/theme.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

using settings::Aspect;
using settings::FrameRate;
using settings::PerfDisplay;
using settings::PresentMode;

gpu::VulkanRenderer* renderer() { return Layer::get().renderer(); }

// Answers from the face's member if one is set, else from the layer's renderer through `real`,
// else with `fallback`. The fallback also fixes R, so its type must match the member's return type
// exactly: 4u for unsigned, 0.0f for float.
template <typename R, typename... A, typename F>
R ask(const std::function<R(A...)>& member, R fallback, F&& real, A... args) {
    if (member) return member(args...);
    if (gpu::VulkanRenderer* r = renderer()) return real(*r, args...);
    return fallback;
}

// The setter form of ask(): with neither a member nor a renderer the call does nothing, and the
// value lives on in the settings alone.
template <typename... A, typename F>
void tell(const std::function<void(A...)>& member, F&& real, A... args) {
    if (member) return member(args...);
    if (gpu::VulkanRenderer* r = renderer()) real(*r, args...);
}

std::pair<std::uint32_t, std::uint32_t> target_size() {
    return ask(video_face().target_size, std::pair<std::uint32_t, std::uint32_t>{480, 272},
               [](gpu::VulkanRenderer& r) { return r.target_size(); });
}
// The gpu query is a static function, so it gives an answer even while the layer has no renderer;
// ask() and a fallback are not needed.
bool supports_fill() {
    const auto& f = video_face().supports_fill;
    return f ? f() : gpu::VulkanRenderer::supports_fill();
}
bool supports_present_mode(PresentMode mode) {
    return ask(
        video_face().supports_present_mode, true,
        [](gpu::VulkanRenderer& r, PresentMode m) { return r.supports_present_mode(m); }, mode);
}
int largest_window_scale() {
    // The answer is held to 1 ... 4, so a reported 0 becomes 1. display_rows() relies on that: it
    // clamps to this value and divides by it in wrap().
    const unsigned top = ask(video_face().largest_window_scale, 4u,
                             [](gpu::VulkanRenderer& r) { return r.largest_window_scale(); });
    return std::clamp(static_cast<int>(top), 1, 4);
}
float display_refresh() {
    return ask(video_face().display_refresh, 0.0f,
               [](gpu::VulkanRenderer& r) { return r.display_refresh(); });
}
double frame_rate_now() {
    return ask(video_face().frame_rate_now, 0.0,
               [](gpu::VulkanRenderer& r) { return r.frame_rate_now(); });
}
double game_rate() {
    const auto& f = video_face().game_rate;
    return f ? f() : gpu::pacing::game_rate();
}
// A stored fill that cannot be used now counts as original. The setting itself stays as it is, so
// fill returns once it is supported.
Aspect usable_aspect(Aspect aspect) {
    return aspect == Aspect::fill && !supports_fill() ? Aspect::original : aspect;
}
// The renderer's switch is a plain bool, so the log-only display counts as overlay off here.
bool overlay_on(PerfDisplay display) {
    return display == PerfDisplay::overlay || display == PerfDisplay::overlay_log;
}

// The renderer's setters, each through the face or the layer's renderer.
void apply_internal_scale(std::uint32_t v) {
    tell(
        video_face().set_internal_scale,
        [](gpu::VulkanRenderer& r, std::uint32_t s) { r.set_internal_scale(s); }, v);
}
void apply_fullscreen(bool v) {
    tell(
        video_face().set_fullscreen, [](gpu::VulkanRenderer& r, bool on) { r.set_fullscreen(on); },
        v);
}
void apply_window_scale(unsigned v) {
    tell(
        video_face().set_window_scale,
        [](gpu::VulkanRenderer& r, unsigned s) { r.set_window_scale(s); }, v);
}
void apply_aspect(Aspect v) {
    tell(
        video_face().set_aspect, [](gpu::VulkanRenderer& r, Aspect a) { r.set_aspect(a); }, v);
}
void apply_sharp_screen(bool v) {
    tell(
        video_face().set_sharp_screen,
        [](gpu::VulkanRenderer& r, bool on) { r.set_sharp_screen(on); }, v);
}
void apply_sharp_textures(bool v) {
    tell(
        video_face().set_sharp_textures,
        [](gpu::VulkanRenderer& r, bool on) { r.set_sharp_textures(on); }, v);
}
void apply_texture_pack(bool v) {
    tell(
        video_face().set_texture_pack,
        [](gpu::VulkanRenderer& r, bool on) { r.set_texture_pack(on); }, v);
}
void apply_present_mode(PresentMode v) {
    tell(
        video_face().set_present_mode,
        [](gpu::VulkanRenderer& r, PresentMode m) { r.set_present_mode(m); }, v);
}
void apply_frame_rate(FrameRate v) {
    tell(
        video_face().set_frame_rate,
        [](gpu::VulkanRenderer& r, FrameRate f) { r.set_frame_rate(f); }, v);
}
void apply_frame_rate_auto(bool v) {
    tell(
        video_face().set_frame_rate_auto,
        [](gpu::VulkanRenderer& r, bool on) { r.set_frame_rate_auto(on); }, v);
}
void apply_perf_overlay(bool v) {
    tell(
        video_face().set_perf_overlay,
        [](gpu::VulkanRenderer& r, bool on) { r.set_perf_overlay(on); }, v);
}

std::string text(const char* id) { return host_text::get(id); }
std::string format1(const char* id, const std::string& argument) {
    const std::string arguments[] = {argument};
    return host_text::format(id, arguments);
}
std::string times(std::int64_t n) { return "\xC3\x97" + std::to_string(n); }

// Steps through 0 ... count - 1 and round the ends. C++ keeps the sign of the dividend in a
// remainder, hence the second addition: wrap(0, -1, 7) gives -1, then 6. `count` must not be zero.
int wrap(int value, int step, int count) { return ((value + step) % count + count) % count; }

RowOptions options_for(const char* key, const char* help) {
    return setting_row_options(key, text(help));
}
// A row that is disabled already keeps its note, so the first reason given is the one shown.
void lock(RowOptions& options, const char* note_id) {
    if (options.disabled) return;
    options.disabled = true;
    options.note = text(note_id);
}

// Scale 0 means automatic and shows as text rather than as a multiple. The size beside it is read
// before the step is handled, so this call still shows the old one.
void resolution_row(settings::Settings& s) {
    const auto [w, h] = target_size();
    const std::string value =
        (s.internal_scale == 0 ? text("launcher.video.auto") : times(s.internal_scale)) + "   " +
        std::to_string(w) + "\xC3\x97" + std::to_string(h);
    const int step =
        page_choice(text("launcher.video.resolution").c_str(), value,
                    options_for("video.internal_scale", "launcher.video.auto_draws_the_game_at"));
    if (step == 0) return;
    // The steps run over 0 ... 6, but a stored scale above 6 widens the range so that it stays
    // valid. From 8, a step right wraps to 0 and a step left gives 7, after which 7 is the top.
    const int top = std::max(6, s.internal_scale);
    s.internal_scale = wrap(s.internal_scale, step, top + 1);
    apply_internal_scale(static_cast<std::uint32_t>(s.internal_scale));
    settings::save();
}

// The display choice has two values, so a step in either direction flips it. It is handled before
// the size row, which therefore follows the new state at once.
void display_rows(settings::Settings& s) {
    const std::string fullscreen = text("launcher.video.fullscreen");
    if (page_choice(text("launcher.video.display").c_str(),
                    s.fullscreen ? fullscreen : text("launcher.video.window"),
                    options_for("video.fullscreen", "launcher.video.fill_the_screen_or_play")) !=
        0) {
        s.fullscreen = !s.fullscreen;
        apply_fullscreen(s.fullscreen);
        settings::save();
    }
    RowOptions size =
        options_for("video.window_scale", "launcher.video.the_windows_size_in_multiples");
    // A window size has no effect to show in fullscreen, so the row is locked and its note,
    // whatever it was, gives fullscreen as the reason.
    if (s.fullscreen) {
        size.disabled = true;
        size.note = fullscreen;
    }
    // Only sizes that fit the display are offered; a stored larger one shows as the window
    // that it opened, the largest that fits.
    const int top = largest_window_scale();
    // The stored scale is left alone until the user steps. With 4 stored and room for 2, the row
    // shows 2 and a step left stores 1.
    const int shown = std::clamp(s.window_scale, 1, top);
    const std::string value = times(shown) + "   " + std::to_string(480 * shown) + "\xC3\x97" +
                              std::to_string(272 * shown);
    const int step = page_choice(text("launcher.video.window_size").c_str(), value, size);
    if (step == 0) return;
    // Scales start at 1 and wrap() at 0, hence the shift by one each way: at 3 of 3, a step right
    // gives wrap(2, 1, 3) = 0 and so scale 1.
    s.window_scale = wrap(shown - 1, step, top) + 1;
    apply_window_scale(static_cast<unsigned>(s.window_scale));
    settings::save();
}

// Fill joins the choice only where it is supported; elsewhere it appears below as a disabled
// button with a note, so that the user still learns of it.
void aspect_rows(settings::Settings& s) {
    const bool fill = supports_fill();
    std::vector<std::pair<Aspect, const char*>> offered = {
        {Aspect::original, "launcher.video.original"}, {Aspect::stretch, "launcher.video.stretch"}};
    if (fill) offered.push_back({Aspect::fill, "launcher.video.fill"});
    std::string help = text("launcher.video.original_keeps_the_psps_shape");
    if (fill)
        help +=
            " Fill widens (or narrows) the game's view to the window's shape, keeping its "
            "height, and keeps the interface in the PSP's proportions.";
    // The search uses the aspect in effect, not the stored one. An unsupported fill is thus found
    // as original, at index 0, and the first step goes on from there.
    const Aspect usable = usable_aspect(s.aspect);
    int at = 0;
    for (std::size_t i = 0; i < offered.size(); ++i)
        if (offered[i].first == usable) at = static_cast<int>(i);
    const int step = page_choice(text("launcher.video.aspect_ratio").c_str(),
                                 text(offered[static_cast<std::size_t>(at)].second),
                                 setting_row_options("video.aspect", std::move(help)));
    if (step != 0) {
        s.aspect =
            offered[static_cast<std::size_t>(wrap(at, step, static_cast<int>(offered.size())))]
                .first;
        apply_aspect(s.aspect);
        settings::save();
    }
    if (!fill) {
        RowOptions soon{true, text("launcher.video.coming_soon"),
                        text("launcher.video.fill_will_widen_the_games")};
        // Dear ImGui takes the ID from the part after "###", so the button keeps its identity when
        // the translated label changes. The result is ignored because the row is disabled.
        page_button((text("launcher.video.fill") + "###aspect_fill_soon").c_str(), soon,
                    palette::text);
    }
}

// Serves both sharp/smooth settings. `field` is a reference into the live settings and must be the
// one that belongs to `key` and `apply`; with two values, either step direction flips it.
void filter_row(const char* label, const char* key, const char* help, bool& field,
                void (*apply)(bool)) {
    const std::string value = text(field ? "launcher.video.sharp" : "launcher.video.smooth");
    if (page_choice(text(label).c_str(), value, options_for(key, help)) == 0) return;
    field = !field;
    apply(field);
    settings::save();
}

// Vsync is offered without a query, so the list is never empty, while the two modes without it
// need the renderer's support.
void vsync_row(settings::Settings& s) {
    std::vector<std::pair<PresentMode, const char*>> offered = {
        {PresentMode::vsync, "launcher.video.on"}};
    if (supports_present_mode(PresentMode::mailbox))
        offered.push_back({PresentMode::mailbox, "launcher.video.off_mailbox"});
    if (supports_present_mode(PresentMode::immediate))
        offered.push_back({PresentMode::immediate, "launcher.video.off_immediate"});
    // A stored mode that is not offered leaves the index at 0 and shows as vsync on. The setting
    // keeps the old mode until the user steps.
    int at = 0;
    for (std::size_t i = 0; i < offered.size(); ++i)
        if (offered[i].first == s.present_mode) at = static_cast<int>(i);
    const int step = page_choice(
        text("launcher.video.vsync").c_str(), text(offered[static_cast<std::size_t>(at)].second),
        options_for("video.present_mode", "launcher.video.on_waits_for_the_displays"));
    if (step == 0) return;
    s.present_mode =
        offered[static_cast<std::size_t>(wrap(at, step, static_cast<int>(offered.size())))].first;
    apply_present_mode(s.present_mode);
    settings::save();
}

// Rates by index, in the order of the row's labels. The zeros at both ends mark the game's own
// rate and the display's, which have no fixed number; the stepping loop always accepts them.
constexpr std::array<int, 6> kFixedRates = {0, 45, 60, 90, 120, 0};

// Shows the chosen rate and, when the measured rate falls short of it, that rate too, with a help
// text that gives the cause.
void frame_rate_row(settings::Settings& s) {
    const double game = game_rate();
    const std::string game_text = std::to_string(std::lround(game));
    const std::array<std::string, 6> labels = {
        game_text, "45", "60", "90", "120", text("launcher.video.match_display")};
    RowOptions options = setting_row_options("video.frame_rate",
                                             format1("launcher.video.frame_rate_help", game_text));
    if (s.unthrottled) lock(options, "launcher.video.game_speed_is_unlimited");
    // The setting's numeric value is the index into the labels and kFixedRates, so the enum's
    // order must match both. The clamp keeps an out-of-range value inside the arrays.
    const int current = std::clamp(static_cast<int>(s.frame_rate), 0, 5);
    const float refresh = display_refresh();
    std::string value = labels[static_cast<std::size_t>(current)];
    if (current == 5 && refresh > 0) value += "  " + std::to_string(std::lround(refresh)) + " Hz";
    if (current != 0 && !options.disabled) {
        const double now = frame_rate_now();
        // An unknown refresh of 0 makes the display's target 0, which cannot exceed the measured
        // rate, so no shortfall is shown.
        const double target =
            current == 5 ? refresh
                         : static_cast<double>(kFixedRates[static_cast<std::size_t>(current)]);
        // Half a frame of slack keeps measuring noise from showing as a shortfall: a target of 60
        // with 59.7 measured stays quiet, while 45 adds the note.
        if (target > now + 0.5) {
            value += " " + format1("launcher.video.running_at", std::to_string(std::lround(now)));
            // With vsync on, a 60 Hz display and 120 chosen, a measured 60 passes 60.5 >= 60 and
            // the help names vsync as the limit. At 45 the lowering is the cause instead.
            if (s.present_mode != PresentMode::vsync)
                options.help = text("launcher.video.lowered_to_keep_the_game");
            else if (refresh > 0 && now + 0.5 >= refresh)
                options.help = text("launcher.video.with_vsync_on_no_faster");
            else
                options.help = text("launcher.video.lowered_to_keep_the_game");
        }
    }
    const int step = page_choice(text("launcher.video.frame_rate").c_str(), value, options);
    if (step == 0) return;
    int next = current;
    // Skips fixed rates that are no faster than the game. For a 60 game, a step right from index 0
    // passes 45 and 60 and stops at 90. Indices 0 and 5 always stop the loop, so it ends.
    do {
        next = wrap(next, step, 6);
        const int fixed = kFixedRates[static_cast<std::size_t>(next)];
        if (fixed == 0 || fixed > game + 0.5) break;
    } while (next != current);
    s.frame_rate = static_cast<FrameRate>(next);
    apply_frame_rate(s.frame_rate);
    settings::save();
}

// The order matters: the rows further down are locked or freed by the frame rate and game speed
// chosen above them.
void timing_rows(settings::Settings& s) {
    vsync_row(s);
    frame_rate_row(s);

    RowOptions lower =
        options_for("video.frame_rate_auto", "launcher.video.on_lowers_the_frame_rate");
    if (s.unthrottled || s.frame_rate == FrameRate::fps30) lower.disabled = true;
    if (page_choice(text("launcher.video.lower_when_behind").c_str(),
                    text(s.frame_rate_auto ? "launcher.video.on" : "launcher.video.off"),
                    lower) != 0) {
        s.frame_rate_auto = !s.frame_rate_auto;
        apply_frame_rate_auto(s.frame_rate_auto);
        settings::save();
    }

    if (page_choice(text("launcher.video.game_speed").c_str(),
                    text(s.unthrottled ? "launcher.video.unlimited" : "launcher.video.normal"),
                    options_for("video.unthrottled", "launcher.video.normal_holds_the_game_to")) !=
        0) {
        s.unthrottled = !s.unthrottled;
        // Unlike the rows above, game speed and fast loading have no apply function; changing the
        // live setting and saving it is the whole step.
        settings::save();
    }

    RowOptions fast = options_for("video.fast_loading", "launcher.video.lets_the_game_run_ahead");
    if (s.unthrottled) lock(fast, "launcher.video.game_speed_is_unlimited");
    if (page_toggle(text("launcher.video.fast_loading").c_str(), s.fast_loading, fast)) {
        s.fast_loading = !s.fast_loading;
        settings::save();
    }

    static constexpr const char* kPerf[] = {"launcher.video.off", "launcher.video.overlay",
                                            "launcher.video.overlay_and_log",
                                            "launcher.video.log_only"};
    // The value indexes kPerf, so the names must stay in the order of PerfDisplay; the clamp
    // guards the array against a stored value outside 0 ... 3.
    const int perf = std::clamp(static_cast<int>(s.performance), 0, 3);
    const int step =
        page_choice(text("launcher.video.performance").c_str(), text(kPerf[perf]),
                    options_for("video.performance", "launcher.video.frame_times_and_speed_in"));
    if (step != 0) {
        s.performance = static_cast<PerfDisplay>(wrap(perf, step, 4));
        apply_perf_overlay(overlay_on(s.performance));
        settings::save();
    }
}

// Works in three stages: copy the defaults, hand the results over, save once. The font settings
// are not touched here.
void restore_defaults(settings::Settings& s) {
    const settings::Settings& d = settings::defaults();
    // A setting that is overridden keeps its current value, so restoring does not fight the
    // override.
    const auto restore = [](const char* key, auto& field, const auto& value) {
        if (settings::overridden_by(key).empty()) field = value;
    };
    restore("video.internal_scale", s.internal_scale, d.internal_scale);
    restore("video.fullscreen", s.fullscreen, d.fullscreen);
    restore("video.window_scale", s.window_scale, d.window_scale);
    restore("video.aspect", s.aspect, d.aspect);
    restore("video.sharp_screen", s.sharp_screen, d.sharp_screen);
    restore("video.sharp_textures", s.sharp_textures, d.sharp_textures);
    restore("video.texture_pack", s.texture_pack, d.texture_pack);
    restore("video.present_mode", s.present_mode, d.present_mode);
    restore("video.frame_rate", s.frame_rate, d.frame_rate);
    restore("video.frame_rate_auto", s.frame_rate_auto, d.frame_rate_auto);
    restore("video.unthrottled", s.unthrottled, d.unthrottled);
    restore("video.fast_loading", s.fast_loading, d.fast_loading);
    restore("video.performance", s.performance, d.performance);
    // Every setter is called, also for fields that did not change, which keeps the renderer in
    // line with the settings without comparing old and new values.
    apply_internal_scale(static_cast<std::uint32_t>(s.internal_scale));
    apply_fullscreen(s.fullscreen);
    apply_window_scale(static_cast<unsigned>(s.window_scale));
    apply_aspect(s.aspect);
    apply_sharp_screen(s.sharp_screen);
    apply_sharp_textures(s.sharp_textures);
    apply_texture_pack(s.texture_pack);
    apply_present_mode(s.present_mode);
    apply_frame_rate(s.frame_rate);
    apply_frame_rate_auto(s.frame_rate_auto);
    apply_perf_overlay(overlay_on(s.performance));
    settings::save();
}

}  // namespace

VideoFace& video_face() {
    // Process-wide: the font rows are set as the layer attaches; tests fill the others, and an
    // empty one asks the renderer, which serves every run.
    static VideoFace face;
    return face;
}

void video_page(MenuState& state) {
    VideoFace& face = video_face();
    // An open font list takes over the whole page, so nothing else may be drawn while it reports
    // true. It is handed the back press so that it can act on it itself.
    if (face.font_list && face.font_list(state.back_pressed)) return;
    settings::Settings& s = settings::current();

    page_section(text("launcher.video.picture").c_str());
    resolution_row(s);
    display_rows(s);
    aspect_rows(s);
    filter_row("launcher.video.scaling_filter", "video.sharp_screen",
               "launcher.video.how_the_finished_picture_is", s.sharp_screen, apply_sharp_screen);
    filter_row("launcher.video.texture_filter", "video.sharp_textures",
               "launcher.video.how_the_games_textures_are", s.sharp_textures, apply_sharp_textures);

    page_section(text("launcher.video.timing").c_str());
    timing_rows(s);
    if (face.font_rows) face.font_rows();
    ImGui::Dummy({0.0f, interface_frame().unit * 0.5f});
    RowOptions restore;
    restore.help = format1("launcher.video.restore_defaults_help", interface_host().display_name);
    // The button comes after the rows, so restored values show from the next call on.
    if (page_button(text("launcher.video.restore_video_defaults").c_str(), restore, palette::text))
        restore_defaults(s);
}

}  // namespace varnel::ui
