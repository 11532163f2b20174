/*
 * Draws one frame of the tabbed settings panel and decides whether it stays open. menu_frame gives
 * an open text editor the whole frame; otherwise it reads the host's requests, draws tab bar, page
 * and footer, and last settles what Back or Start closes. Pages get the same MenuState, so a
 * confirmation they ask for there is handled after they have drawn. confirm_popup then runs in the
 * same frame and ends the menu when its destructive button is pressed.
 */
#include "ui/menu_shell.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/audio_page.h"
#include "ui/controls_page.h"
#include "ui/font_rows.h"
#include "ui/hints.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/save_screen.h"
#include "ui/system_page.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/video_page.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

// The position here is the tab number used in MenuState and menu_pages. Cheats stays last because
// menu_frame hides it by passing a count of 5 instead of 6.
constexpr const char* kTabs[] = {"launcher.menu.video",    "launcher.menu.audio",
                                 "launcher.menu.controls", "launcher.menu.network",
                                 "launcher.menu.system",   "launcher.menu.cheats"};
constexpr int kSystemTab = 4;
constexpr int kCheatsTab = 5;

const char* text(const char* id) { return host_text::cstr(id); }

void draw_page(MenuState& state) {
    const InterfaceHost& face = interface_host();
    if (state.tab == kCheatsTab) {
        if (face.cheat_rows) face.cheat_rows();
        return;
    }
    // Keeps the index inside the five pages: 2 stays 2, 4 stays 4, and a stray value such as -1
    // falls back to System.
    const int page = state.tab >= 0 && state.tab < 4 ? state.tab : kSystemTab;
    const MenuPage& draw = menu_pages()[static_cast<std::size_t>(page)];
    // Calling an empty std::function throws, and the Network slot is empty until its screens are
    // installed.
    if (draw) draw(state);
}

}  // namespace

// In game on the keyboard's Video tab this gives Select, Change, Section, Resume; with the font
// list open, Back joins before Section and Resume goes. With a gamepad Back and Resume are
// separate buttons, so both are listed.
std::vector<Hint> menu_footer_hints(const MenuState& state, bool gamepad, bool sub_screen) {
    const bool resume = !state.before_boot;
    const bool one_esc = resume && !gamepad;
    std::vector<Hint> list{{HintAction::confirm, text("launcher.menu.select")}};
    if (state.before_boot || state.tab != kSystemTab)
        list.push_back({HintAction::change, text("launcher.menu.change")});
    if (!one_esc || sub_screen) list.push_back({HintAction::back, text("launcher.menu.back")});
    list.push_back({HintAction::section, text("launcher.menu.section")});
    if (resume && (!one_esc || !sub_screen))
        list.push_back({HintAction::menu, text("launcher.menu.resume")});
    return list;
}

// Returned by reference so that a page can be assigned into its slot; the array is built at the
// first call, whichever code makes it.
std::array<MenuPage, 5>& menu_pages() {
    // Process-wide: the menu's pages; the Network screens fill their tab once as the program
    // starts.
    static std::array<MenuPage, 5> pages = {video_page, audio_page, controls_page, {}, system_page};
    return pages;
}

bool menu_frame(MenuState& state) {
    // Returns before the requests below are read, so a Back press or menu toggle during typing is
    // not used up by the menu.
    if (text_input_open()) {
        text_input_frame();
        return true;
    }
    if (host::take_menu_toggle()) return false;
    host::activate_on_return();
    const bool back = host::take_back();
    const bool cancel = host::pressed(host::cancel_button());
    const bool start = host::pressed(SDL_CONTROLLER_BUTTON_START);
    // Stored before the page is drawn, so a page can see this frame's press.
    state.back_pressed = back || cancel;
    // The font list and the save screen take Back first.
    const bool sub_screen = font_list_open() || save_screen_open();

    const InterfaceHost& face = interface_host();
    const char* subtitle = state.before_boot ? "launcher.menu.settings"
                           : state.paused    ? "launcher.menu.paused"
                                             : "launcher.menu.running";
    begin_panel("##menu", face.display_name, host_text::get(subtitle), !state.before_boot);
    const char* labels[6];
    for (int i = 0; i < 6; ++i) labels[i] = text(kTabs[i]);
    const int count = face.cheat_rows ? 6 : 5;
    // A remembered Cheats tab (5) is out of range once the host offers no cheat rows and the count
    // is 5; it falls back to Video.
    if (state.tab >= count) state.tab = 0;
    const bool changed = tab_bar(labels, count, state.tab);
    // A window that appears places its own first focus at the end of the frame; the first row
    // is focused again in the next one.
    const bool appearing = ImGui::IsWindowAppearing();
    begin_content();
    if (changed || state.focus_first_row) {
        state.focus_first_row = appearing;
        focus_next_row();
        ImGui::SetScrollY(0.0f);
    }
    draw_page(state);
    begin_footer();
    hints(menu_footer_hints(state, glyph_context().gamepad, sub_screen));
    end_panel();

    // sub_screen was read before the page was drawn, so a press that closes the font list in this
    // frame does not close the menu too. While a confirmation is pending, Back only cancels it and
    // Start does nothing.
    if (state.confirm != ConfirmKind::none) {
        // confirm_shown still holds the previous frame's value here. A confirmation requested by
        // the page just drawn is therefore not cancelled by a Back press of the same frame.
        if (state.back_pressed && state.confirm_shown) state.confirm = ConfirmKind::none;
    } else if (!sub_screen && ((state.back_pressed && !state.item_was_active) || start)) {
        state.close_requested = true;
    }
    if (!confirm_popup(state)) return false;
    // Kept for the next frame: a Back press that ends the editing of an active item would
    // otherwise also close the menu, as the item is no longer active by then.
    state.item_was_active = ImGui::IsAnyItemActive();
    return !state.close_requested;
}

// state.confirm decides and the popup follows it: it is opened when a kind is set and closed when
// the kind returns to none. A true result means the menu may go on, not that the popup is showing.
bool confirm_popup(MenuState& state) {
    if (state.confirm != ConfirmKind::none && !ImGui::IsPopupOpen("##confirm"))
        ImGui::OpenPopup("##confirm");
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float u = interface_frame().unit;
    ImGui::SetNextWindowPos({display.x * 0.5f, display.y * 0.5f}, ImGuiCond_Always, {0.5f, 0.5f});
    // With a unit of 20 the width is 520 on an 800 wide display, but 450 on a 500 wide one. The
    // height of 0 lets the window fit its content.
    ImGui::SetNextWindowSize({std::min(u * 26.0f, display.x * 0.9f), 0.0f});
    // Cleared first so that the early returns below leave it false.
    state.confirm_shown = false;
    if (!ImGui::BeginPopupModal("##confirm", nullptr,
                                ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_NoSavedSettings))
        return true;
    // Reached after menu_frame cancelled on Back while the popup was open. EndPopup is still due,
    // because BeginPopupModal returned true.
    if (state.confirm == ConfirmKind::none) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return true;
    }
    state.confirm_shown = true;
    const bool quit = state.confirm == ConfirmKind::quit;
    heading(host_text::get(quit ? "launcher.system.quit_the_game"
                                : "launcher.system.set_up_game_data_again_2"));
    if (quit) {
        paragraph(host_text::get("launcher.system.progress_since_your_last_save"),
                  palette::secondary);
    } else {
        const std::string name = interface_host().display_name;
        paragraph(host_text::format("launcher.system.setup_confirm_text", std::span(&name, 1)),
                  palette::secondary);
    }
    ImGui::Dummy({1, u * 0.6f});
    const float width = (ImGui::GetContentRegionAvail().x - u * 0.6f) * 0.5f;
    const bool primary =
        big_button(quit ? text("launcher.system.quit") : text("launcher.system.close_and_set_up"),
                   width, true, false, 0.0f, false);
    ImGui::SameLine(0.0f, u * 0.6f);
    const bool cancel =
        big_button(text("launcher.system.cancel"), width, false, false, 0.0f, false);
    // Applies to the item just submitted, so the focus starts on Cancel and a hasty confirm does
    // not quit.
    ImGui::SetItemDefaultFocus();
    bool result = true;
    // Setting up again also quits; the host is told first, if it gave a hook.
    if (primary) {
        if (!quit && interface_host().request_setup_on_exit)
            interface_host().request_setup_on_exit();
        state.quit_requested = true;
        result = false;
    } else if (cancel) {
        state.confirm = ConfirmKind::none;
    }
    ImGui::Dummy({1, u * 0.2f});
    const Hint list[] = {{HintAction::confirm, text("launcher.system.select")},
                         {HintAction::back, text("launcher.system.cancel")}};
    hints(list);
    // The primary button leaves state.confirm set, so it has to be tested separately here.
    if (state.confirm == ConfirmKind::none || primary) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return result;
}

}  // namespace varnel::ui
