/*
 * Draws the mod list as an ImGui window and applies a switch as soon as its checkbox changes. One
 * static state keeps the list and the status line between frames; it is filled on the frame that
 * opens the window and the list is read again after a switch or a refresh, not on every frame.
 * Each row reports whether the list went stale, and the reread waits until the window is finished.
 */
#include "mods/mod_manager.h"

#include <imgui.h>

#include <algorithm>
#include <vector>

#include "mods/mod_overlay.h"
#include "mods/mod_store.h"
#include "ui/interface_frame.h"
#include "ui/layer.h"

namespace varnel::tq {
namespace {

// SDL game controller buttons: south and east face.
constexpr unsigned pad_south = 0;
constexpr unsigned pad_east = 1;

struct ManagerState {
    std::vector<mods::InstalledMod> mods;
    std::string status;
};

ManagerState& state() {
    static ManagerState value;
    return value;
}

// Cancel is the face button that doesn't confirm: with confirm on south, the mask is 1 << 1 = 2,
// the east bit. Without an armed gamepad no press counts.
bool cancel_pressed() {
    ui::Layer& layer = ui::Layer::get();
    if (!layer.gamepad_armed()) return false;
    const unsigned cancel = layer.confirm_south() ? pad_east : pad_south;
    return (ui::interface_frame().pad_pressed & (1u << cancel)) != 0;
}

// Returns true when the list must be read again.
bool draw_mod(const mods::InstalledMod& mod, std::string& status) {
    const bool live = live_switchable(mod);
    const bool disabled = !can_switch(mod);
    bool reload = false;
    // ImGui derives widget ids from labels, and rows with settings share the label "Options"; the
    // mod's id keeps them apart.
    ImGui::PushID(mod.id.c_str());
    bool on = mod.enabled;
    ImGui::BeginDisabled(disabled);
    if (ImGui::Checkbox(mod.name.c_str(), &on)) {
        std::string error;
        std::string note;
        mods::set_enabled(mod, on, error, &note);
        status = switch_status(mod.name, on, error, note);
        reload = true;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::TextDisabled("%s", mod.version.c_str());
    ImGui::Indent();
    if (!mod.description.empty()) ImGui::TextWrapped("%s", mod.description.c_str());
    if (!live) ImGui::TextDisabled("Restart required: change this mod from the launcher.");
    if (!mod.problem.empty()) ImGui::TextWrapped("Unavailable: %s", mod.problem.c_str());
    for (const std::string& notice : mod.notices) ImGui::TextWrapped("%s", notice.c_str());
    if (mod_overlay::has_settings(mod.id) && ImGui::TreeNode("Options")) {
        mod_overlay::draw_settings(mod.id);
        ImGui::TreePop();
    }
    ImGui::Unindent();
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::PopID();
    return reload;
}

}  // namespace

bool live_switchable(const mods::InstalledMod& mod) {
    return !mod.affects_save &&
           (mod.type == "overlay" || mod.type == "camera" || mod.type == "qol");
}

std::string switch_status(const std::string& name, bool on, const std::string& error,
                          const std::string& note) {
    std::string status = !error.empty() ? error : name + (on ? " enabled." : " disabled.");
    if (!note.empty()) status += " " + note;
    return status;
}

bool can_switch(const mods::InstalledMod& mod) {
    return live_switchable(mod) && (mod.enabled || mod.problem.empty());
}

const std::string& mod_manager_status() { return state().status; }

bool game_mods_frame(bool opened) {
    ManagerState& kept = state();
    if (opened) {
        kept.mods = mods::installed();
        kept.status.clear();
    }
    const float scale = ui::Layer::get().scale();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos({display.x * 0.5f, display.y * 0.5f}, ImGuiCond_Always, {0.5f, 0.5f});
    // At scale 1 on a display 800 wide the width is min(850, 776) = 776, which leaves 12 on either
    // side of the centred window.
    ImGui::SetNextWindowSize(
        {std::min(850 * scale, display.x - 24), std::min(620 * scale, display.y - 24)},
        ImGuiCond_Always);
    bool open = true;
    bool reload = false;
    if (ImGui::Begin("Mod Manager", &open,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse)) {
        ImGui::TextWrapped(
            "F9, Esc or the controller's cancel button closes this menu. The game keeps running "
            "while it is open.");
        ImGui::Separator();
        // A negative height ends the child that far above the window's bottom, which leaves room
        // for the status line and the buttons.
        ImGui::BeginChild("installed-mods", {0, -105 * scale});
        if (kept.mods.empty())
            ImGui::TextWrapped(
                "No mods installed. Install mod ZIPs from the launcher's Mods page.");
        // draw_mod stands left of the || so that a stale list doesn't short-circuit the drawing of
        // the rows after it.
        for (const mods::InstalledMod& mod : kept.mods)
            reload = draw_mod(mod, kept.status) || reload;
        ImGui::EndChild();
        ImGui::TextWrapped(
            "%s", kept.status.empty() ? "Changes are saved automatically." : kept.status.c_str());
        // Focus goes to the next widget, Close, on the opening frame only, so that later frames
        // leave the user's focus alone.
        if (opened) ImGui::SetKeyboardFocusHere();
        if (ImGui::Button("Close")) open = false;
        ImGui::SameLine();
        if (ImGui::Button("Refresh")) reload = true;
        if (cancel_pressed()) open = false;
    }
    ImGui::End();
    // Replaced only here because the loop above holds references into the vector.
    if (reload) kept.mods = mods::installed();
    return open;
}

}  // namespace varnel::tq
