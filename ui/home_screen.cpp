/*
 * Runs the home screen as a loop: show_home() prepares the services and language, home_loop()
 * shows the page and acts on what was chosen, and run_home_page() draws one frame. A frame ends
 * the page by leaving an action other than none in HomeState. Keyboard and pad moves between the
 * areas are worked out by hand: the focused widget stores a request, which is applied when the
 * target is next drawn. The order of drawing matters, since Play and the flags use the load
 * numbers that the save panel has shown.
 */
#include "ui/home_screen.h"

#include <imgui_internal.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "profile/game_profile.h"
#include "settings/settings.h"
#include "ui/home_pages.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/settings_rows.h"
#include "ui/setup_screens.h"
#include "ui/start_services.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

constexpr ImU32 kText = 0xFFF8F6F0;
constexpr ImU32 kMuted = 0xFFBFB4A1;
constexpr ImU32 kAccent = 0xFF91E8AA;
constexpr ImU32 kLine = 0xFF485541;
constexpr ImU32 kPane = 0xF51A130C;
constexpr ImU32 kTitleBlock = 0x781D140A;
constexpr ImU32 kFlagOverlay = 0x6E000000;

// `hook` points to a member of GameProfile that is itself a function pointer, so `profile.*e.hook`
// reads the game's hook and a null there hides the entry.
struct NavEntry {
    HomeAction action;
    const char* label;
    const char* help;
    bool (*GameProfile::*hook)();  // null: always shown
};

// The table's order is the order on screen and of the Tab moves.
const NavEntry kNavigation[] = {
    {HomeAction::settings, "launcher.home.settings", "launcher.home.video_audio_and_controls",
     nullptr},
    {HomeAction::mods, "launcher.home.mods", "launcher.home.manage_optional_content",
     &GameProfile::show_mods_page},
    {HomeAction::cheats, "launcher.home.cheats", "launcher.home.health_stamina_and_damage_controls",
     &GameProfile::show_cheats_page},
    {HomeAction::saves, "launcher.home.saves", "launcher.home.manage_and_back_up_your", nullptr},
    {HomeAction::game_data, "launcher.home.game_data",
     "launcher.home.manage_the_installed_game_data", nullptr},
    {HomeAction::screenshots, "launcher.home.screenshots",
     "launcher.home.open_the_folder_f12_saves", nullptr},
    {HomeAction::whats_new, "launcher.home.whats_new", "launcher.home.what_changed_in_this_version",
     &GameProfile::show_whats_new_page},
    {HomeAction::report_bug, "launcher.home.report_a_bug",
     "launcher.home.zip_your_logs_settings_and", &GameProfile::show_bug_report_page},
    {HomeAction::quit, "launcher.home.quit", "launcher.home.close_the_launcher", nullptr},
};

// Lives for one showing of the page: home_loop() makes a new one each time round and carries over
// just the entry to focus.
struct HomeState {
    HomeAction chosen = HomeAction::none;
    bool first_frame = true;
    HomeAction initial_focus = HomeAction::play;
    // Set by this frame's key handling and taken at the start of the next frame's navigation list.
    HomeAction focus_request = HomeAction::none;
    // Stays set after the focus has left the list, so that Left from Play or the lowest load
    // returns to the entry the user came from.
    HomeAction last_nav = HomeAction::none;
    // 0 for no request, 1 for the English flag, 2 for the Portuguese one.
    int language_request = 0;
};

float unit() { return interface_frame().unit; }

// A held key counts again at the library's repeat rate, so the focus keeps moving.
bool key(ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), true); }
bool tab() { return key(ImGuiKey_Tab) && !ImGui::GetIO().KeyShift; }
bool shift_tab() { return key(ImGuiKey_Tab) && ImGui::GetIO().KeyShift; }
// An arrow press that the home page handles: the library's own move for it is dropped, so
// that the page's choice of focus stands.
bool handled(bool pressed) {
    if (pressed) ImGui::NavMoveRequestCancel();
    return pressed;
}
// The pad's D-pad or left stick, as the layer hands them to the library's navigation.
bool pad(ImGuiNavInput dpad, ImGuiNavInput stick) {
    return ImGui::IsNavInputTest(dpad, ImGuiInputReadMode_Repeat) ||
           ImGui::IsNavInputTest(stick, ImGuiInputReadMode_Repeat);
}
bool up_pressed() {
    return handled(key(ImGuiKey_UpArrow) || pad(ImGuiNavInput_DpadUp, ImGuiNavInput_LStickUp));
}
bool down_pressed() {
    return handled(key(ImGuiKey_DownArrow) ||
                   pad(ImGuiNavInput_DpadDown, ImGuiNavInput_LStickDown));
}
bool left_pressed() {
    return handled(key(ImGuiKey_LeftArrow) || interface_frame().pad_left_right < 0);
}
bool right_pressed() {
    return handled(key(ImGuiKey_RightArrow) || interface_frame().pad_left_right > 0);
}

// Hovering is the pointer's and not the keyboard focus's (which the library reports as
// hovered while the keyboard or pad moves it).
bool under_pointer() {
    const ImGuiContext& g = *GImGui;
    return !(g.NavDisableMouseHover && !g.NavDisableHighlight);
}

// The last call in a frame wins: a hovered Play button, drawn later, replaces the help of a
// focused navigation entry.
void set_help(const char* text) {
    interface_frame().help = text;
    interface_frame().help_set = true;
}

// Works on the item submitted just before, so nothing may be drawn in between. Clearing
// NavDisableHighlight makes the focus frame visible even if the mouse was used last.
void focus_last_item() {
    ImGuiContext& g = *GImGui;
    ImGui::SetFocusID(g.LastItemData.ID, g.CurrentWindow);
    g.NavDisableHighlight = false;
}

// A window that appears gives its first item focus at the next frame's start unless the page
// chose one.
void keep_chosen_focus() {
    ImGuiContext& g = *GImGui;
    g.NavInitRequest = false;
    g.NavInitResultId = 0;
}

// The nearest shown load number below (step −1) or above (+1) `from`, or −1.
int nearest_load(std::uint32_t shown, int from, int step) {
    for (int n = from + step; n >= 0 && n < 32; n += step)
        if ((shown >> n) & 1u) return n;
    return -1;
}

HomeAction first_or_play(const std::vector<HomeAction>& order) {
    return order.empty() ? HomeAction::play : order.front();
}

// Stands in for the logo where there is room for it. The tinted block goes on the background list
// and reaches one unit beyond the text to the left and above; the window over it takes no input or
// focus.
void title_block(const GameProfile& profile, float b, float d, float W, float H) {
    const float u = unit();
    const float l = b + 2.5f * u;
    const float m = 0.12f * H;
    ImGui::GetBackgroundDrawList()->AddRectFilled({l - u, m - u}, {W - d, m + 7 * u}, kTitleBlock,
                                                  px(12));
    ImGui::SetNextWindowPos({l, m});
    ImGui::SetNextWindowSize({W - l - d, 7 * u});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::Begin("##home_title", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                     ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground |
                     ImGuiWindowFlags_NoSavedSettings);
    // Begin() has already taken the padding for this window, so it can be popped here and does not
    // reach the windows that follow.
    ImGui::PopStyleVar();
    // Three sizes are made by changing the shared unit: 1, 2.6 and 0.8 times the base. It must be
    // back at the base before returning, as the rest of the page is laid out from it.
    const float base = u;
    paragraph(host_text::get("launcher.home.welcome_back"), kAccent);
    interface_frame().unit = 2.6f * base;
    paragraph(profile.display_name != nullptr ? profile.display_name : "", kText);
    interface_frame().unit = 0.8f * base;
    paragraph(profile.game_title != nullptr ? profile.game_title : "", kMuted);
    interface_frame().unit = base;
    ImGui::End();
}

bool language_button(const char* id, int flag, bool selected, const char* label, const char* help,
                     bool focus, ImVec2& min_out, ImVec2& max_out) {
    const bool pressed = ImGui::InvisibleButton(id, {px(32), px(22)});
    // Comes before the focus is read, so a flag that has just been given the focus is drawn as
    // focused in this same frame.
    if (focus) focus_last_item();
    const bool hovered = ImGui::IsItemHovered();
    const bool focused = ImGui::IsItemFocused();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    // Handed out for the frame view, since the next item drawn replaces the library's last-item
    // rectangle.
    min_out = min;
    max_out = max;
    ImDrawList* list = ImGui::GetWindowDrawList();
    draw_flag(list, min, max, flag);
    // The flag is dimmed unless it is selected, hovered or focused.
    if (!selected && !hovered && !focused) list->AddRectFilled(min, max, kFlagOverlay);
    const float g = px(2);
    list->AddRect({min.x - g, min.y - g}, {max.x + g, max.y + g},
                  selected               ? kAccent
                  : (hovered || focused) ? kText
                                         : kLine,
                  px(3), 0, selected ? px(2.5f) : px(1));
    if (hovered || focused) {
        // The pivot {0, 1} puts the tooltip's bottom left corner 6 px above the flag, so it grows
        // upwards and leaves the flag visible.
        ImGui::SetNextWindowPos({min.x, min.y - px(6)}, ImGuiCond_Always, {0, 1});
        ImGui::SetTooltip("%s\n%s", label, help);
    }
    return pressed;
}

void choose_language(const char* code) {
    settings::Settings& s = settings::current();
    // Compares with the stored setting and not the language in effect, so pressing the highlighted
    // flag still saves the choice when the two differ.
    if (s.language == code) return;
    s.language = code;
    settings::save();
    host_text::set_language(code);
}

// Draws one frame and returns true while nothing has been chosen. Widgets drawn later may
// overwrite `chosen`, so the last press in a frame counts.
bool run_home_page(HomeState& state) {
    const GameProfile& profile = page_profile();
    HomeFrameView* view = home_frame_view();
    // Emptied every frame, because the navigation rectangles are appended below and would pile up
    // otherwise.
    if (view != nullptr) *view = HomeFrameView{};
    host::take_back();  // back does nothing here
    // With a Mods page, the dropped file is left untaken and the page is opened for it. Without
    // one it is taken and discarded here, so that it does not stay pending.
    if (profile.show_mods_page != nullptr && start::has_dropped_file())
        state.chosen = HomeAction::mods;  // the Mods page takes the file
    else
        start::take_dropped_file();
    if (profile.draw_launcher_background != nullptr) profile.draw_launcher_background();

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float W = display.x, H = display.y;
    const float u = unit();
    // The left pane is 14 units wide but at most 32% of the window: at a unit of 20, a width of
    // 1280 gives 280 and a width of 600 gives 192.
    const float b = std::min(14 * u, 0.32f * W);
    const float d = 1.4f * u;
    ImDrawList* background = ImGui::GetBackgroundDrawList();
    background->AddRectFilled({0, 0}, {b, H}, kPane);
    background->AddLine({b, H}, {b, 0}, kLine, 1.0f);

    bool logo = false;
    // The right area needs more than 12 units for the logo and more than 22 for the taller logo or
    // the title block. At a unit of 20 and a width of 600 the pane is 192, leaving 408: above 240
    // but below 440, so the logo gets 0.27 of the height and no title replaces it.
    if (W > 12 * u + b && profile.draw_launcher_logo != nullptr) {
        const float f = W > 22 * u + b ? 0.32f : 0.27f;
        logo = profile.draw_launcher_logo(b + d, 0.25f * d, W - b - 2 * d, f * H);
    }
    if (W > 22 * u + b && !logo) {
        title_block(profile, b, d, W, H);
        if (view != nullptr) view->title = true;
    }

    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({W, H});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {d, d});
    ImGui::Begin("##home", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings);
    ImGui::PopStyleVar();

    // Navigation list.
    int n = 0;
    // Uses the same test as the drawing loop below, or the pitch would not match the rows. Five
    // entries have no hook, so `n` is at least 5 and the division is sound.
    for (const NavEntry& e : kNavigation)
        if (e.hook == nullptr || profile.*e.hook != nullptr) ++n;
    // The list ends 5.5 units above the bottom, which leaves room for the update button and flags.
    // With a height of 720, a unit of 20 and nine entries, `l` is 591.8, the pitch about 65.8, and
    // the button height is capped at 2.2 units, 44.
    const float l = std::max(H - 5.5f * u - 0.65f * d, 1.0f);
    const float p = l / static_cast<float>(n);
    const float hb = std::max(std::min(p - 0.28f * u, 2.2f * u), 10.0f);
    std::vector<HomeAction> order;
    HomeAction focused_nav = HomeAction::none;
    // Focus requests are made for the next frame: this frame's moves wait for it.
    const HomeAction request = std::exchange(state.focus_request, HomeAction::none);
    bool focus_chosen = false;
    ImGui::SetCursorPos({d, 0.65f * d});
    // NavFlattened lets arrow moves cross between this child and the page's window as if they were
    // one.
    ImGui::BeginChild("navigation", {b - 2 * d, l}, false,
                      ImGuiWindowFlags_NavFlattened | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_NoScrollWithMouse);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x - px(4);
    if (view != nullptr) view->pitch = p;
    for (const NavEntry& e : kNavigation) {
        if (e.hook != nullptr && profile.*e.hook == nullptr) continue;
        // Asked for before the button is submitted, since it applies to the next row drawn.
        if ((state.first_frame && e.action == state.initial_focus) || e.action == request) {
            focus_next_row();
            focus_chosen = true;
        }
        // `order.size()` is the number of rows drawn so far, so a hidden entry leaves no gap.
        ImGui::SetCursorScreenPos({origin.x, origin.y + static_cast<float>(order.size()) * p});
        const float base = u;
        // Shrinks the unit with low buttons: a height of 22 gives 12.32, while 44 would give 24.64
        // and is held at a unit of 20.
        interface_frame().unit = std::min(0.56f * hb, u);
        const bool pressed = big_button(host_text::cstr(e.label), width, false, false, hb, true);
        interface_frame().unit = base;
        if (pressed) state.chosen = e.action;
        const bool focused = ImGui::IsItemFocused();
        const bool hovered = ImGui::IsItemHovered();
        if (focused) state.last_nav = focused_nav = e.action;
        order.push_back(e.action);
        if (focused || hovered) set_help(host_text::cstr(e.help));
        // Only under the pointer: the help line shows a focused button's help, and a tooltip
        // placed for keyboard focus would cover the button below.
        if (hovered && under_pointer()) ImGui::SetTooltip("%s", host_text::cstr(e.help));
        if (view != nullptr)
            view->navigation.push_back(
                {e.action, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()});
    }
    ImGui::EndChild();

    // Up and Down inside the list are left to the library. Right goes to Play, and so does Tab
    // past the last entry or Shift+Tab before the first: with nine entries, index 8 gives `next`
    // 9, which is out of range.
    if (focused_nav != HomeAction::none) {
        const auto at = std::find(order.begin(), order.end(), focused_nav) - order.begin();
        if (right_pressed()) {
            state.focus_request = HomeAction::play;
        } else if (tab()) {
            const auto next = at + 1;
            state.focus_request =
                next < static_cast<long>(order.size()) ? order[next] : HomeAction::play;
        } else if (shift_tab()) {
            state.focus_request = at > 0 ? order[at - 1] : HomeAction::play;
        }
    }

    // Right area: the save panel and its load buttons.
    const float x0 = b + 0.5f * d;
    const float C = W - x0 - 0.5f * d;
    const float v = 0.37f * H;
    // The preview hook draws the load buttons between the begin and end calls, and the shown set
    // and focused number are read before the end call.
    begin_load_nav();
    if (profile.draw_save_preview != nullptr)
        profile.draw_save_preview(x0, v, C, std::max(H - v - 0.9f * u, 0.0f), state.first_frame);
    const std::uint32_t shown = loads_shown();
    // The lowest and highest set bits: 10110 gives 1 and 4. An empty set gives −1 for both,
    // because countr_zero(0) would be 32 and pass for a load number.
    const int lowest = shown == 0 ? -1 : std::countr_zero(shown);
    const int highest = shown == 0 ? -1 : 31 - std::countl_zero(shown);
    const int focused_number = focused_load();
    end_load_nav();
    // The first key that matches decides. Left and Shift+Tab step to the next lower load, Right
    // and Tab to the next higher one, skipping numbers that are not shown; they differ in where
    // they go at the ends.
    if (focused_number >= 0) {
        const int below = nearest_load(shown, focused_number, -1);
        const int above = nearest_load(shown, focused_number, +1);
        if (up_pressed()) {
            state.focus_request = HomeAction::play;
        } else if (shift_tab()) {
            if (below >= 0)
                request_load_focus(below);
            else
                state.focus_request = HomeAction::play;
        } else if (left_pressed()) {
            if (below >= 0)
                request_load_focus(below);
            else
                state.focus_request =
                    state.last_nav != HomeAction::none ? state.last_nav : first_or_play(order);
        } else if (tab()) {
            if (above >= 0)
                request_load_focus(above);
            else
                state.language_request = 1;
        } else if (right_pressed()) {
            // At the highest load the press is still used up, since right_pressed() drops the
            // library's own move, so the focus stays put.
            if (above >= 0) request_load_focus(above);
        } else if (down_pressed()) {
            state.language_request = 1;
        }
    }
    // A start reported by the save panel is treated as Play, so it passes through the same mods
    // check in home_loop().
    if (profile.direct_load_take_start != nullptr && profile.direct_load_take_start())
        state.chosen = HomeAction::play;

    // Play.
    ImGui::SetCursorScreenPos({x0, v - 2.65f * u});
    if ((state.first_frame && state.initial_focus == HomeAction::play) ||
        request == HomeAction::play) {
        focus_next_row();
        focus_chosen = true;
    }
    if (big_button(host_text::cstr("launcher.home.play"), std::min(0.24f * C, 6.5f * u) - px(4),
                   true, false, 0, true))
        state.chosen = HomeAction::play;
    const bool play_focused = ImGui::IsItemFocused();
    if (view != nullptr)
        view->play = {HomeAction::play, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    if (play_focused || ImGui::IsItemHovered())
        set_help(host_text::cstr("launcher.home.start_your_adventure"));
    // Play is the hub between the areas: Left returns to the list, Down and Tab go to the lowest
    // load, or to the English flag when no load is shown.
    if (play_focused && !order.empty()) {
        if (left_pressed()) {
            state.focus_request =
                state.last_nav != HomeAction::none ? state.last_nav : order.front();
        } else if (tab()) {
            if (lowest >= 0)
                request_load_focus(lowest);
            else
                state.language_request = 1;
        } else if (shift_tab()) {
            state.focus_request = order.back();
        } else if (down_pressed()) {
            if (lowest >= 0)
                request_load_focus(lowest);
            else
                state.language_request = 1;
        }
    }

    // Update button and language flags, bottom left.
    ImGui::SetCursorScreenPos({d, H - 0.5f * d - 4.3f * u});
    if (profile.draw_update_button != nullptr) {
        // A true result from the update button ends the home screen the way Quit does.
        if (profile.draw_update_button(b - 2 * d)) state.chosen = HomeAction::quit;
        // Tests the last item the hook submitted, so this move depends on the button being that
        // item.
        if (ImGui::IsItemFocused() && down_pressed()) state.language_request = 1;
    }
    ImGui::Dummy({1, 0.3f * u});
    // Taken after the loads and Play have been handled, so a request from them is met in this same
    // frame; one made by the flags below waits for the next.
    const int r = std::exchange(state.language_request, 0);
    if (r != 0) focus_chosen = true;
    const std::string language = host_text::effective_language();
    ImVec2 en_min, en_max, pt_min, pt_max;
    const bool en =
        language_button("##lang_en", 0, language == "en", host_text::cstr("launcher.lang.en"),
                        host_text::cstr("launcher.lang.en_help"), r == 1, en_min, en_max);
    const bool en_focused = ImGui::IsItemFocused();
    ImGui::SameLine(0, px(10));
    const bool pt = language_button(
        "##lang_pt_br", 1, language == "pt-BR", host_text::cstr("launcher.lang.pt_br"),
        host_text::cstr("launcher.lang.pt_br_help"), r == 2, pt_min, pt_max);
    const bool pt_focused = ImGui::IsItemFocused();
    // Applied after both flags are drawn, so a change of language does not fall between them.
    if (en) choose_language("en");
    if (pt) choose_language("pt-BR");
    if (view != nullptr) {
        view->english_min = en_min;
        view->english_max = en_max;
        view->portuguese_min = pt_min;
        view->portuguese_max = pt_max;
    }
    // `r == 0` keeps one press from moving twice: a Tab that has just brought the focus here from
    // a load still reads as pressed in this frame and would go straight on to the Portuguese flag.
    if (r == 0 && en_focused) {
        if (up_pressed())
            state.focus_request = HomeAction::play;
        else if (right_pressed() || tab())
            state.language_request = 2;
        else if (shift_tab()) {
            if (highest >= 0)
                request_load_focus(highest);
            else
                state.focus_request = HomeAction::play;
        }
    } else if (r == 0 && pt_focused) {
        if (up_pressed())
            state.focus_request = HomeAction::play;
        else if (left_pressed() || shift_tab())
            state.language_request = 1;
        else if (tab() && !order.empty())
            state.focus_request = order.front();
    }
    ImGui::End();
    // Done once the windows have been submitted, because it is their appearing that raises the
    // library's request for first focus.
    if (focus_chosen) keep_chosen_focus();
    if (profile.draw_update_banner != nullptr) profile.draw_update_banner(x0, d, C);
    state.first_frame = false;
    return state.chosen == HomeAction::none;
}

// Runs a game-layer page hook: false when the window was closed.
bool run_hook(bool (*hook)()) { return hook == nullptr || hook(); }

// Goes round until a choice leaves the home screen. A page that reports the window closed ends it
// with quit, whichever page it was.
install::HomeChoice home_loop(const install::HomeInfo& info) {
    const GameProfile& profile = page_profile();
    if (profile.whats_new_due != nullptr && profile.show_whats_new_page != nullptr &&
        profile.whats_new_due() && !profile.show_whats_new_page())
        return install::HomeChoice::quit;
    HomeAction initial_focus = HomeAction::play;
    for (;;) {
        HomeState state;
        state.initial_focus = initial_focus;
        if (!start::run([&state] { return run_home_page(state); }))
            return install::HomeChoice::quit;
        // The entry just chosen gets the focus when the page is shown again: coming back from
        // Saves lands on Saves.
        initial_focus = state.chosen;
        switch (state.chosen) {
        case HomeAction::play: {
            std::vector<std::string> added, removed;
            // Starts at once when there is no hook to compare mods, no memory stick folder or no
            // difference. Otherwise the hook's two lists feed the warning page, and its back
            // choice leads round to the home page.
            if (profile.save_mods_differ == nullptr || info.memory_stick_root.empty() ||
                !profile.save_mods_differ(info.memory_stick_root, added, removed))
                return install::HomeChoice::play;
            ModsChoice choice = ModsChoice::back;
            if (!run_mods_warning_page(info, added, removed, choice) || choice == ModsChoice::quit)
                return install::HomeChoice::quit;
            if (choice == ModsChoice::play) return install::HomeChoice::play;
            break;
        }
        case HomeAction::settings:
            if (!start::settings_before_boot()) return install::HomeChoice::quit;
            break;
        case HomeAction::mods:
            if (!run_hook(profile.show_mods_page)) return install::HomeChoice::quit;
            break;
        case HomeAction::cheats:
            if (!run_hook(profile.show_cheats_page)) return install::HomeChoice::quit;
            break;
        case HomeAction::whats_new:
            if (!run_hook(profile.show_whats_new_page)) return install::HomeChoice::quit;
            break;
        case HomeAction::report_bug:
            if (!run_hook(profile.show_bug_report_page)) return install::HomeChoice::quit;
            break;
        case HomeAction::saves:
            if (!run_saves_page(info)) return install::HomeChoice::quit;
            break;
        case HomeAction::game_data: {
            bool set_up_again = false;
            if (!run_game_data_page(info, set_up_again)) return install::HomeChoice::quit;
            if (set_up_again) return install::HomeChoice::set_up_again;
            break;
        }
        case HomeAction::screenshots:
            // With no screenshot folder the press does nothing and the home page comes back.
            if (const std::filesystem::path folder = start::screenshot_folder(); !folder.empty())
                start::open_folder(folder);
            break;
        case HomeAction::quit:
        case HomeAction::none: return install::HomeChoice::quit;
        }
    }
}

}  // namespace

// Returns a reference to the pointer, so a caller can set or clear the view; run_home_page() fills
// it just when it is not null.
HomeFrameView*& home_frame_view() {
    // Process-wide: the view of the home screen being drawn, null outside its frames; the home
    // screen comes before any run.
    static HomeFrameView* view = nullptr;
    return view;
}

void draw_flag(ImDrawList* list, ImVec2 min, ImVec2 max, int flag) {
    const float w = max.x - min.x, h = max.y - min.y;
    const ImVec2 c{(min.x + max.x) / 2, (min.y + max.y) / 2};
    // Thick diagonals reach past the corners, so drawing is clipped to the flag's rectangle.
    list->PushClipRect(min, max, true);
    if (flag == 0) {
        constexpr ImU32 blue = 0xFF692101, red = 0xFF2E10C8, white = 0xFFFFFFFF;
        list->AddRectFilled(min, max, blue);
        // White goes down first and the narrower red over it, which leaves white edges. Sizes
        // follow the height: at 22 px the upright bars are 7.48 px white and 4.4 px red, twice the
        // given halves.
        for (const auto& [colour, thickness] : {std::pair{white, 0.2f}, std::pair{red, 0.07f}}) {
            list->AddLine(min, max, colour, thickness * h);
            list->AddLine({min.x, max.y}, {max.x, min.y}, colour, thickness * h);
        }
        for (const auto& [colour, half] : {std::pair{white, 0.17f}, std::pair{red, 0.1f}}) {
            list->AddRectFilled({c.x - half * h, min.y}, {c.x + half * h, max.y}, colour);
            list->AddRectFilled({min.x, c.y - half * h}, {max.x, c.y + half * h}, colour);
        }
    } else {
        list->AddRectFilled(min, max, 0xFF399700);
        // The corners run top, right, bottom, left, set in from the edges by a tenth of the height
        // and 8% of the width.
        list->AddQuadFilled({c.x, min.y + 0.1f * h}, {max.x - 0.08f * w, c.y},
                            {c.x, max.y - 0.1f * h}, {min.x + 0.08f * w, c.y}, 0xFF00DDFE);
        list->AddCircleFilled(c, 0.24f * h, 0xFF762700, 24);
    }
    list->PopClipRect();
}

install::HomeChoice show_home(const install::HomeInfo& info) {
    // Where the start screens are not available, the game starts without a home screen.
    if (!start::available()) return install::HomeChoice::play;
    const StartServices& services = start_services();
    // Set before the loop, so the pages and the save panel already have the folder when they are
    // first drawn.
    if (!info.memory_stick_root.empty() && services.set_memory_stick)
        services.set_memory_stick(info.memory_stick_root);
    // Paired with the call below; home_loop() hands every choice back here, so the interactive
    // mode is switched off on each normal way out.
    host::set_interactive(true);
    host_text::set_language(settings::current().language);
    const install::HomeChoice choice = home_loop(info);
    host::set_interactive(false);
    return choice;
}

}  // namespace varnel::ui
