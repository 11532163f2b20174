/*
 * Decides each frame what interface goes over the game and who gets the input, the interface or
 * the game. attach() fills the table of host hooks from the layer, the renderer and the game
 * profile; install_display_hooks() then lets the display service call draw_over_game() and the
 * menu functions. The menu over the running game is a flag in the run's state that
 * draw_over_game() draws, while the pausing menu runs its own loop inside run_menu(). Whatever
 * opens a menu or panel makes the interface interactive and takes the game's input, and closing
 * has to give it back.
 */
#include "ui/over_game.h"

#include <imgui.h>

#include <SDL_keyboard.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#include "audio/audio_sink.h"
#include "gpu/ge/media_state.h"
#include "gpu/vulkan/renderer.h"
#include "gpu/vulkan/renderer_attachment.h"
#include "hle/kernel/fast_loading.h"
#include "profile/game_profile.h"
#include "settings/settings.h"
#include "ui/dialog_panel.h"
#include "ui/font_rows.h"
#include "ui/hints.h"
#include "ui/input_script.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/layer.h"
#include "ui/menu_shell.h"
#include "ui/network_overlay_switch.h"
#include "ui/run_scoped.h"
#include "ui/text_input.h"
#include "ui/touch_drawing.h"
#include "ui/video_page.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

constexpr double kHintSeconds = 12.0;
constexpr double kToastSeconds = 2.5;

// The two shown flags say which panel panel_open refers to. They are never both set, and with both
// off an open panel is the mods manager.
struct OverGame {
    MenuState over_game;
    std::int64_t menu_opened_at = 0;
    bool quit_request = false;
    bool panel_open = false;
    bool tool_panel_shown = false;
    bool wishlist_shown = false;
    bool panel_opening = false;
    std::function<bool()> menu_request_filter;
    std::function<bool()> status_overlay_visible;
    std::function<void()> status_overlay_draw;
    std::optional<std::int64_t> hint_started;
    std::string toast_text;
    std::int64_t toast_shown_at = 0;

    // A menu or panel left open by a run that ended gives the game's input back.
    void run_ended() {
        // With nothing open the run holds no input, so the host's input state is left as it is.
        if (!over_game.open_over_game && !panel_open) return;
        host::set_interactive(false);
        host::set_game_input(true);
    }
};

// The menu, panels, hint and toast over the run's frames, and the run's veto on menu requests.
OverGame& state() { return run_scoped<OverGame>(); }

// Host times are in nanoseconds: a difference of 2500000000 gives 2.5.
double seconds_since(std::int64_t then) { return static_cast<double>(host::now() - then) / 1e9; }

void save_settings() {
    if (interface_host().save_settings) interface_host().save_settings();
}

// Called when either menu opens. Settings are saved only on the first change, so later openings
// cause no write from here.
void mark_hint_seen() {
    settings::Settings& current = settings::current();
    if (current.menu_hint_seen) return;
    current.menu_hint_seen = true;
    save_settings();
}

// Measures from menu_opened_at in the run's state, so both ways of opening a menu must set it
// first.
void print_close_line(bool quitting) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", seconds_since(state().menu_opened_at));
    std::cout << "[menu] closed after " << seconds << " s" << (quitting ? "; quitting" : "")
              << std::endl;
}

// A true result also proves that draw_top_overlays is set, so callers may call it without a test
// of their own.
bool top_overlays() {
    const InterfaceHost& face = interface_host();
    return face.top_overlays_visible && face.draw_top_overlays && face.top_overlays_visible();
}

void set_panels_closed(OverGame& over) {
    over.panel_open = false;
    over.tool_panel_shown = false;
    over.wishlist_shown = false;
}

// panel_opening stays set until draw_panel passes it to the panel's hook as the sign of the first
// frame. Call this after panel_open has its new value, since the game's input follows it.
void after_toggle(OverGame& over, bool open) {
    over.panel_opening = open;
    if (open) host::set_interactive(true);
    host::set_game_input(!over.panel_open);
}

// The panel keys, taken every frame and acted on unless `blocked`.
void panel_toggles(OverGame& over, bool blocked) {
    InterfaceHost& face = interface_host();
    const auto take = [](const std::function<bool()>& f) { return f && f(); };
    // The press is taken first in the condition, before `blocked` is tested. In the other order a
    // key pressed under an open menu would stay pending and open the panel once the menu closed.
    if (take(face.take_tool_toggle) && !blocked && face.tool_panel) {
        // The key closes the panel only when that very panel is open. With the wishlist open,
        // panel_open is true and tool_panel_shown false, so `open` is true and the tool panel
        // replaces it.
        const bool open = !(over.panel_open && over.tool_panel_shown);
        over.panel_open = over.tool_panel_shown = open;
        over.wishlist_shown = false;
        after_toggle(over, open);
    }
    if (take(face.take_wishlist_toggle) && !blocked && face.wishlist_panel) {
        const bool open = !(over.panel_open && over.wishlist_shown);
        over.panel_open = over.wishlist_shown = open;
        over.tool_panel_shown = false;
        after_toggle(over, open);
    }
    if (take(face.take_mods_toggle) && !blocked && face.mods_manager_panel) {
        // With nothing open this opens the manager, with the wishlist open it switches to the
        // manager, and with the manager open it closes it.
        const bool open = !over.panel_open || over.wishlist_shown;
        over.panel_open = open;
        over.tool_panel_shown = over.wishlist_shown = false;
        std::cout << "[mods] in-game manager " << (open ? "opened; game keeps running" : "closed")
                  << std::endl;
        after_toggle(over, open);
    }
}

void draw_hint(double left) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float u = interface_frame().unit;
    // Full strength until the last second, then a fade: 11.4 s after the start, 0.6 s are left and
    // the alpha is 0.6.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, static_cast<float>(std::clamp(left, 0.0, 1.0)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {u * 0.8f, u * 0.5f});
    ImGui::SetNextWindowPos({display.x * 0.5f, display.y - u}, ImGuiCond_Always, {0.5f, 1.0f});
    ImGui::Begin("##hint", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav);
    const Hint hint[] = {
        {HintAction::menu, host_text::cstr("launcher.overlay.settings_and_pause")}};
    // The hint glyphs are drawn in fixed colours, past the style's alpha: fade them here.
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Taken after Begin, so the window's own background, which already follows the style's alpha,
    // is not faded a second time.
    const int first = list->VtxBuffer.Size;
    hints(hint);
    const float alpha = ImGui::GetStyle().Alpha;
    for (int i = first; i < list->VtxBuffer.Size; ++i) {
        ImU32& colour = list->VtxBuffer[i].col;
        // The top byte of an ImGui colour is its alpha, and adding 0.5 rounds to nearest: 255 at
        // alpha 0.5 becomes 128. The lower three bytes keep their values.
        const auto faded = static_cast<ImU32>(static_cast<float>(colour >> 24) * alpha + 0.5f);
        colour = (colour & 0x00FFFFFFu) | (faded << 24);
    }
    ImGui::End();
    ImGui::PopStyleVar(2);
}

void draw_toast(const std::string& text, double left) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float u = interface_frame().unit;
    // The fade takes the last 0.4 s: with 0.2 s left the alpha is 0.5.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, static_cast<float>(std::clamp(left / 0.4, 0.0, 1.0)));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {u * 0.7f, u * 0.4f});
    // Stands higher than the hint, 3.2 units above the bottom edge against 1, as both can show in
    // one frame.
    ImGui::SetNextWindowPos({display.x * 0.5f, display.y - u * 3.2f}, ImGuiCond_Always,
                            {0.5f, 1.0f});
    ImGui::SetNextWindowBgAlpha(0.8f);
    ImGui::Begin("##screenshot_toast", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                     ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoNav);
    ImGui::SetWindowFontScale(0.8f);
    ImGui::TextUnformatted(text.c_str());
    ImGui::End();
    ImGui::PopStyleVar(2);
}

// Draws the open game-layer panel; closes it when it refuses or ends.
void draw_panel(OverGame& over) {
    const InterfaceHost& face = interface_host();
    const PanelHook& hook = over.tool_panel_shown ? face.tool_panel
                            : over.wishlist_shown ? face.wishlist_panel
                                                  : face.mods_manager_panel;
    // Read and cleared before the hook runs, so a hook sees true only once per opening.
    const bool first = over.panel_opening;
    over.panel_opening = false;
    // A hook that is not set counts as a panel that ended. The hook's answer false closes the
    // panel, on the first frame as a refusal.
    if (hook && hook(first)) return;
    const char* line = over.tool_panel_shown ? (first ? "[tools] unavailable for current selection"
                                                      : "[tools] panel closed")
                       : over.wishlist_shown ? "[wishlist] panel closed"
                                             : "[mods] in-game manager closed";
    // Done after the log line is chosen, because that choice reads the flags cleared here.
    set_panels_closed(over);
    std::cout << line << std::endl;
    host::set_interactive(false);
    host::set_game_input(true);
}

// menu_frame returns true while the menu stays open; everything below runs once, as it closes.
void draw_menu_over_game(OverGame& over) {
    if (menu_frame(over.over_game)) return;
    // Closing the window counts as quitting too. The request is kept in the state until
    // take_quit_request() collects it, so it outlives this frame.
    const bool quitting = over.over_game.quit_requested || host::window_closed();
    over.over_game.open_over_game = false;
    over.over_game.binding_note.clear();
    host::set_interactive(false);
    host::set_game_input(true);
    print_close_line(quitting);
    if (quitting) over.quit_request = true;
}

// The hooks hold references to the layer and the renderer, so they must not be called once either
// is gone.
void fill_host(Layer& layer, gpu::VulkanRenderer& renderer) {
    InterfaceHost& face = interface_host();
    face.attached = [&layer] { return layer.attached(); };
    face.set_interactive = [&layer](bool on) { layer.set_interactive(on); };
    face.take_back = [&layer] { return layer.take_back(); };
    face.take_menu_toggle = [&layer] { return layer.take_menu_toggle(); };
    face.take_tool_toggle = [&layer] { return layer.take_tool_toggle(); };
    face.take_wishlist_toggle = [&layer] { return layer.take_wishlist_toggle(); };
    face.take_mods_toggle = [&layer] { return layer.take_mods_toggle(); };
    face.confirm_south = [&layer] { return layer.confirm_south(); };
    face.gamepad_armed = [&layer] { return layer.gamepad_armed(); };
    face.input_device = [&layer] { return layer.input_device(); };
    face.window_closed = [&layer] { return layer.window_closed(); };
    face.begin_frame = [&layer] { layer.begin_frame(); };
    face.end_frame = [&layer] { layer.end_frame(); };
    face.run = [&layer](const std::function<bool()>& page, bool show_game) {
        return layer.run(page, show_game);
    };
    face.pad_pressed = [] { return interface_frame().pad_pressed; };
    face.pad_repeated = [] { return interface_frame().pad_repeated; };
    face.clock = [] {
        const LayerSeams& seams = layer_seams();
        // A clock set in the layer's seams replaces the real one. Otherwise the steady clock is
        // used, so a change of the system's time does not stretch or cut the hint, the toast or
        // the logged menu time.
        if (seams.clock) return seams.clock();
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                             std::chrono::steady_clock::now().time_since_epoch())
                                             .count());
    };
    face.hold_frame = [&renderer](bool hold) { renderer.hold_frame(hold); };
    face.set_game_input = [&renderer](bool on) { renderer.set_game_input(on); };
    face.window = [&renderer] { return renderer.window(); };
    face.screen_keyboard_support = [] { return SDL_HasScreenKeyboardSupport() == SDL_TRUE; };
    face.take_touch_menu = [&renderer] { return renderer.take_touch_menu(); };
    face.touch_controls_visible = [&renderer] { return renderer.touch_controls_visible(); };
    face.draw_touch_controls = [&renderer] {
        draw_touch_controls(renderer.touch_controls(), settings::current().touch_opacity);
    };
    face.take_saved_screenshot = [] { return gpu::take_saved_screenshot(); };
    face.save_settings = [] { settings::save(); };
    // The Video page's Text group and its font list.
    video_face().font_list = [](bool back_pressed) { return font_list(back_pressed); };
    video_face().font_rows = [] { font_rows(); };

    const GameProfile& profile = game();
    // A null name from the profile becomes an empty one.
    face.display_name = profile.display_name != nullptr ? profile.display_name : "";
    // Only hooks that the profile provides are copied; for the others the host keeps what it had.
    if (profile.draw_cheat_rows) face.cheat_rows = profile.draw_cheat_rows;
    if (profile.weapon_tree_panel) face.tool_panel = profile.weapon_tree_panel;
    if (profile.wishlist_panel) face.wishlist_panel = profile.wishlist_panel;
    if (profile.mods_frame) face.mods_manager_panel = profile.mods_frame;
    // The visibility test and the drawing function are installed as a pair or not at all.
    if (profile.game_overlays_visible && profile.draw_game_overlays) {
        face.overlays_visible = profile.game_overlays_visible;
        face.draw_overlays = profile.draw_game_overlays;
    }
    if (profile.interactive_overlays_visible && profile.draw_interactive_overlays) {
        face.top_overlays_visible = profile.interactive_overlays_visible;
        face.draw_top_overlays = profile.draw_interactive_overlays;
    }
}

}  // namespace

// When the layer cannot attach, the host hooks and dialogs are left untouched. The hooks are
// filled before the dialogs are attached.
bool attach(gpu::VulkanRenderer& renderer) {
    Layer& layer = Layer::get();
    if (!layer.attach(renderer)) return false;
    fill_host(layer, renderer);
    attach_interface_dialogs();
    return true;
}

void draw_over_game() {
    // The input script advances even when no interface is attached.
    script::tick();
    if (!host::attached()) return;
    OverGame& over = state();
    InterfaceHost& face = interface_host();

    if (face.take_saved_screenshot) {
        // Taking the path clears nothing but the renderer's side: the text stays in the state
        // after its time is up. A new screenshot replaces it and starts the time again.
        if (const std::optional<std::string> path = face.take_saved_screenshot()) {
            over.toast_text =
                host_text::format("launcher.overlay.screenshot_saved", std::span(&*path, 1));
            over.toast_shown_at = host::now();
        }
    }
    // Turns negative once 2.5 s have passed, which the tests below treat as no toast.
    const double toast_left =
        over.toast_text.empty() ? 0.0 : kToastSeconds - seconds_since(over.toast_shown_at);

    const bool menu_open = over.over_game.open_over_game;
    // A menu, text field or system dialog has priority over the panels: it stops their keys and
    // closes one that is open.
    const bool blocked = menu_open || text_input_open() || system_dialog_open();
    panel_toggles(over, blocked);
    // When blocked, the back and menu presses are not taken here, so they remain for whatever is
    // blocking. Without an open panel they are not taken either, which leaves the menu press to
    // menu_requested().
    if (over.panel_open && (blocked || host::take_back() || host::take_menu_toggle())) {
        set_panels_closed(over);
        std::cout << "[mods] in-game manager closed" << std::endl;
        // If something blocks, the input now belongs to it, and handing it back to the game here
        // would take it away.
        if (!blocked) {
            host::set_interactive(false);
            host::set_game_input(true);
        }
    }
    const bool top = top_overlays();

    // Text input and system dialogs get a frame of their own without hint, panels or touch
    // controls; only the top overlays and the toast join them. If both are open, text input is
    // drawn first and the dialog waits.
    if ((text_input_open() || system_dialog_open()) && !menu_open) {
        face.begin_frame();
        if (top) face.draw_top_overlays();
        if (text_input_open())
            text_input_frame();
        else
            system_dialog_frame();
        if (toast_left > 0) draw_toast(over.toast_text, toast_left);
        face.end_frame();
        return;
    }

    double hint_left = -1.0;
    if (!menu_open && !settings::current().menu_hint_seen) {
        // The 12 s start at the first frame that could show the hint, not at the start of the run.
        // Letting them pass does not mark the hint as seen; opening a menu does.
        if (!over.hint_started) over.hint_started = host::now();
        hint_left = kHintSeconds - seconds_since(*over.hint_started);
    }
    const bool adhoc = network_overlay_enabled();
    const bool touch = !menu_open && face.touch_controls_visible && face.touch_controls_visible();
    const bool status = over.status_overlay_visible && over.status_overlay_visible();
    const bool under = !menu_open && !over.panel_open && face.overlays_visible &&
                       face.draw_overlays && face.overlays_visible();
    // With nothing to show, no interface frame is begun at all. A new kind of overlay must be
    // added to this test, or it would appear only in frames that something else causes.
    if (hint_left <= 0 && toast_left <= 0 && !adhoc && !menu_open && !touch && !status && !under &&
        !top && !over.panel_open)
        return;

    // From here on there must be no early return, so that end_frame matches this call. The drawing
    // order runs from the touch controls up to the panel and the menu.
    face.begin_frame();
    if (touch && face.draw_touch_controls) face.draw_touch_controls();
    if (hint_left > 0) draw_hint(hint_left);
    if (adhoc && network_overlay_drawer()) network_overlay_drawer()();
    if (status && over.status_overlay_draw) over.status_overlay_draw();
    if (under) face.draw_overlays();
    if (top) face.draw_top_overlays();
    if (toast_left > 0) draw_toast(over.toast_text, toast_left);
    if (over.panel_open) draw_panel(over);
    if (over.over_game.open_over_game) draw_menu_over_game(over);
    face.end_frame();
}

bool menu_requested() {
    if (!host::attached()) return false;
    const OverGame& over = state();
    // The menu press is left alone here: with a panel open, draw_over_game() takes it to close the
    // panel.
    if (over.panel_open || text_input_open() || system_dialog_open()) return false;
    const InterfaceHost& face = interface_host();
    // Both requests are taken before either is tested. If the touch one ended the check early, a
    // key press in the same frame would stay and ask for the menu again later.
    const bool touch = face.take_touch_menu && face.take_touch_menu();
    const bool toggle = host::take_menu_toggle();
    if (!touch && !toggle) return false;
    // The filter is asked only when there is a request. By then the press is used up, so a
    // filtered request is lost, not delayed.
    return !(over.menu_request_filter && over.menu_request_filter());
}

// An active ad hoc session has its own setting, separate from the one for playing alone. Without
// the session hook the ordinary setting applies.
bool menu_pauses() {
    const InterfaceHost& face = interface_host();
    const settings::Settings& current = settings::current();
    if (face.adhoc_session_active && face.adhoc_session_active())
        return current.menu_pause_multiplayer;
    return current.menu_pause;
}

void open_menu_over_game() {
    OverGame& over = state();
    // A second request while the menu is open keeps its current page and its opening time.
    if (over.over_game.open_over_game) return;
    mark_hint_seen();
    std::cout << "[menu] opened; the game keeps running" << std::endl;
    over.menu_opened_at = host::now();
    host::set_game_input(false);
    host::set_interactive(true);
    // The fresh state drops whatever the last visit left behind. It must come before the flag,
    // which it would otherwise reset.
    over.over_game = MenuState{};
    over.over_game.open_over_game = true;
}

bool menu_over_game() { return state().over_game.open_over_game; }

// Blocks until the page ends. Its MenuState is local, so menu_over_game() does not report this
// menu.
bool run_menu() {
    OverGame& over = state();
    mark_hint_seen();
    std::cout << "[menu] opened; the game is paused" << std::endl;
    over.menu_opened_at = host::now();
    host::set_game_input(false);
    host::set_interactive(true);
    MenuState menu;
    menu.paused = true;
    const InterfaceHost& face = interface_host();
    // Without a run hook the result is false, which callers read as the end of the game. The top
    // overlays are drawn after the menu in each of its frames.
    const bool finished = face.run && face.run(
                                          [&] {
                                              const bool stay = menu_frame(menu);
                                              if (top_overlays()) face.draw_top_overlays();
                                              return stay;
                                          },
                                          true);
    host::set_interactive(false);
    host::set_game_input(true);
    print_close_line(menu.quit_requested);
    // Both a loop that was cut short and a quit chosen in the menu give false.
    return finished && !menu.quit_requested;
}

bool run_settings_before_boot() {
    host::set_interactive(true);
    MenuState menu;
    menu.before_boot = true;
    const InterfaceHost& face = interface_host();
    // Passes false for show_game, where the pausing menu passes true. A missing run hook gives the
    // same answer as a closed window.
    return face.run && face.run([&] { return menu_frame(menu); }, false);
}

// Reading the request clears it, so one quit is reported once.
bool take_quit_request() { return std::exchange(state().quit_request, false); }

void set_menu_request_filter(std::function<bool()> filter) {
    state().menu_request_filter = std::move(filter);
}

// Both functions live in the run's state and have to be set again for another run. An empty
// `visible` keeps the overlay off.
void set_status_overlay(std::function<bool()> visible, std::function<void()> draw) {
    state().status_overlay_visible = std::move(visible);
    state().status_overlay_draw = std::move(draw);
}

void install_display_hooks() {
    MediaHostHooks& hooks = media_host_hooks();
    hooks.attach_ui = [](gpu::RendererHooks&) {
        // The renderer is looked up when the hook is called, not when it is installed, so this can
        // be set up before one exists. Without a renderer the answer is false: no interface.
        gpu::VulkanRenderer* renderer = gpu::attached_renderer();
        return renderer != nullptr && attach(*renderer);
    };
    hooks.draw_over_game = [] { draw_over_game(); };
    hooks.take_quit_request = [] { return take_quit_request(); };
    hooks.menu_over_game = [] { return menu_over_game(); };
    hooks.menu_requested = [] { return menu_requested(); };
    hooks.menu_pauses = [] { return menu_pauses(); };
    hooks.open_menu_over_game = [] { open_menu_over_game(); };
    hooks.run_menu = [] { return run_menu(); };
    hooks.set_audio_paused = [](bool paused) { audio::AudioSink::instance().set_paused(paused); };
    // Fast loading gets the same answer as the display service on whether the menu is open over
    // the running game.
    fast_loading::set_menu_guard([] { return menu_over_game(); });
}

// Also drops the request filter and the status overlay. Replacing the state does not call
// run_ended(), so the host's input settings stay as they are.
void reset_over_game() { state() = OverGame{}; }

}  // namespace varnel::ui
