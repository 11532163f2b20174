// The in-window face of the file browser: the places row, the shown folder and its entries.

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cctype>
#include <cmath>
#include <cstdlib>

#include "settings/data_folder.h"
#include "ui/file_browser_impl.h"
#include "ui/interface_frame.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

namespace fs = std::filesystem;

// IM_COL32 puts the channels in the order ImGui was built for; alpha is opaque unless given.
constexpr ImU32 rgb(unsigned r, unsigned g, unsigned b, unsigned a = 0xFF) {
    return IM_COL32(r, g, b, a);
}

float font_size() { return interface_frame().unit; }
// Sizes are written for a font of 20 pixels. With a unit of 30 the scale is 1.5 and scaled(8)
// gives 12.
float scale() { return font_size() / 20.0f; }
float scaled(float n) { return std::round(n * scale()); }

// Draws one rounded button and leaves the cursor on the same line, so the caller has to end the
// row with NewLine.
bool place_button(const char* id, const std::string& label, bool selected) {
    const float size = font_size();
    const ImVec2 text = ImGui::CalcTextSize(label.data(), label.data() + label.size());
    // With a font size of 20 and a label 60 wide this gives 84 by 34.
    const float width = 1.2f * size + text.x;
    const float height = std::round(1.7f * size);
    // The previous button left the cursor on its line, so a button that does not fit moves to a
    // new one.
    if (width > ImGui::GetContentRegionAvail().x) ImGui::NewLine();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The invisible button handles layout, input and focus; everything seen is drawn by hand
    // below.
    const bool pressed = ImGui::InvisibleButton(id, {width, height});
    const bool focused = ImGui::IsItemFocused();
    const bool hovered = ImGui::IsItemHovered();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 end{at.x + width, at.y + height};
    const float rounding = height / 2;
    // The selected fill hides the focus fill, but the border below still shows the focus.
    if (selected)
        list->AddRectFilled(at, end, rgb(0x72, 0xC6, 0x5B), rounding);
    else if (focused)
        list->AddRectFilled(at, end, rgb(0x5E, 0xB1, 0x48, 0x40), rounding);
    else if (hovered)
        list->AddRectFilled(at, end, rgb(0x7E, 0xD3, 0x66, 0x1C), rounding);
    list->AddRect(at, end, focused ? rgb(0xAA, 0xE8, 0x91) : rgb(0x41, 0x55, 0x48), rounding, 0,
                  focused ? scaled(2) : scaled(1.5f));
    // Labels are drawn as they stand: a "##" or "%" in a folder name is text.
    list->AddText({at.x + (width - text.x) / 2, at.y + (height - text.y) / 2},
                  selected ? rgb(0x11, 0x18, 0x20, 0xF6) : rgb(0xF0, 0xF6, 0xF8), label.data(),
                  label.data() + label.size());
    ImGui::SameLine(0, scaled(8));
    return pressed;
}

// Decides the icon only; which files can be picked depends on the options.
bool disc_image(const fs::path& path) {
    std::string extension = install::path_to_utf8(path.extension());
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == ".iso";
}

// An unmapped key is -1 and must not reach IsKeyPressed. Backspace is left to a text field while
// one is being edited, and without key repeat holding it goes up one folder only.
bool backspace_pressed() {
    const ImGuiIO& io = ImGui::GetIO();
    const int key = io.KeyMap[ImGuiKey_Backspace];
    return key >= 0 && !io.WantTextInput && ImGui::IsKeyPressed(key, false);
}

}  // namespace

// Draws one frame of the browser and returns what it decided. Presses on buttons and rows are only
// noted while drawing and acted on after the list has ended, because open() replaces the entries
// that the rows are drawn from.
FileBrowser::Result FileBrowser::Impl::window_frame(bool back) {
    const fs::path parent = folder_path.parent_path();
    // The parent of "/" is "/" itself, so the root counts as having none.
    const bool has_parent = !parent.empty() && parent != folder_path;

    {
        // The system dialog started from the button below answers through the worker, so its state
        // is read under the lock. The result and the error are each cleared once taken, so they
        // are used a single time.
        std::lock_guard lock(dialog->mutex);
        if (dialog->result) {
            chosen_path = *dialog->result;
            dialog->result.reset();
            return Result::picked;
        }
        if (!dialog->error.empty()) {
            message = host_text::format("launcher.save.picker.dialog_failed",
                                        std::vector<std::string>{dialog->error});
            dialog->error.clear();
        }
    }

    if (back || backspace_pressed()) {
        // With nowhere further up to go, back closes the browser.
        if (!has_parent) return Result::closed;
        open(parent, folder_path);
    }
    if ((interface_frame().pad_pressed & (1u << SDL_CONTROLLER_BUTTON_Y)) != 0) {
        show_all = !show_all;
        // Files with other extensions are dropped while listing, not while drawing, so the folder
        // has to be read again.
        open(folder_path, std::nullopt);
    }

    std::optional<fs::path> place_target;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + scaled(8));
    for (std::size_t i = 0; i < places.size(); ++i) {
        // All places share one id string, and the index tells them apart.
        ImGui::PushID(static_cast<int>(i));
        if (place_button("##place", places[i].name, folder_path == places[i].path))
            place_target = places[i].path;
        ImGui::PopID();
    }
    const std::string filter_label =
        show_all ? host_text::get("launcher.save.picker.showing_all")
                 : host_text::format("launcher.save.picker.showing_only",
                                     std::vector<std::string>{options.filter_name});
    bool flip_all = place_button("##all", filter_label, false);
    // The test comes first, so the button is not drawn at all where the dialog is not offered.
    if (system_dialog_offered() &&
        place_button("##system", host_text::get("launcher.save.picker.system_dialog"), false))
        show_system_dialog();

    // Ends the line that the last button left open.
    ImGui::NewLine();
    const float spacer = std::round(0.2f * font_size());
    ImGui::Dummy({1, spacer});
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + scaled(16));
    const std::string shown = install::path_to_utf8(folder_path);
    ImGui::PushStyleColor(ImGuiCol_Text, rgb(0xA1, 0xB4, 0xBF));
    ImGui::PushTextWrapPos(0.0f);
    // Drawn unformatted, so a percent sign in a folder name is plain text.
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::Dummy({1, spacer});

    // The flag lets pad and keyboard navigation cross between this child and the buttons above it.
    ImGui::BeginChild("entries", {0, 0}, false, ImGuiWindowFlags_NavFlattened);
    bool choose = false, go_up = false;
    // Read before the rows clear both flags, as it is needed after the child has ended.
    const bool focusing = focus_pending || select.has_value();
    if (!options.choose_label.empty()) {
        // The first row drawn takes a pending focus: the choose row, else the parent row, else the
        // first entry. Each clears the flag so that the next does not take it too.
        if (focus_pending) {
            focus_next_row();
            focus_pending = false;
        }
        choose = list_row("##choose", options.choose_label, "", ListIcon::folder, true);
    }
    if (has_parent) {
        if (focus_pending) {
            focus_next_row();
            focus_pending = false;
        }
        go_up = list_row("##parent", host_text::get("launcher.save.picker.parent"), "",
                         ListIcon::parent, false);
    }
    const Entry* pressed = nullptr;
    // Only the rows in view are drawn; the clipper keeps a large folder's frame short.
    const auto draw_entry = [&](std::size_t i) {
        const Entry& entry = entries[i];
        if ((select && *select == entry.path) || focus_pending) {
            focus_next_row();
            select.reset();
            focus_pending = false;
        }
        ImGui::PushID(static_cast<int>(i));
        const bool disc = !entry.is_folder && disc_image(entry.path);
        const std::string size =
            entry.is_folder || entry.size == UINT64_MAX ? std::string() : human_size(entry.size);
        if (list_row("##entry", entry.name, size,
                     entry.is_folder ? ListIcon::folder : (disc ? ListIcon::disc : ListIcon::file),
                     entry.pickable))
            pressed = &entry;
        ImGui::PopID();
    };
    // The clipper skips rows out of view, and a skipped row could not take the focus. The wanted
    // row is therefore forced in: for entry 500 the range is 500 to 501, end excluded.
    int forced = -1;
    if (select) {
        for (std::size_t i = 0; i < entries.size() && forced < 0; ++i)
            if (entries[i].path == *select) forced = static_cast<int>(i);
    } else if (focus_pending && !entries.empty()) {
        forced = 0;
    }
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(entries.size()));
    // Has to come after Begin, which resets the clipper, and before the first Step.
    if (forced >= 0) clipper.ForceDisplayRangeByIndices(forced, forced + 1);
    while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i)
            draw_entry(static_cast<std::size_t>(i));
    // Cleared even if no row matched, so a path that is not in the list does not pull the focus in
    // a later frame.
    select.reset();
    focus_pending = false;

    ImGui::Dummy({1, 0.3f * font_size()});
    ImGui::Indent(scaled(16));
    if (!message.empty())
        paragraph(message, rgb(0xEB, 0x74, 0x6C));
    else if (const std::string text = note(); !text.empty())
        paragraph(text, rgb(0xA1, 0xB4, 0xBF));
    ImGui::Unindent(scaled(16));
    touch_scroll();
    ImGui::EndChild();
    if (focusing) {
        // The row asked for wins over the window's first-appearance focus on the places row.
        ImGuiContext& g = *GImGui;
        g.NavInitRequest = false;
        g.NavInitResultId = 0;
    }

    // One action is carried out per frame, in this order. Each branch that calls open() returns,
    // since pressed would then point into replaced entries.
    if (flip_all) {
        show_all = !show_all;
        open(folder_path, std::nullopt);
        return Result::pending;
    }
    if (place_target) {
        open(*place_target, std::nullopt);
        return Result::pending;
    }
    if (go_up) {
        open(parent, folder_path);
        return Result::pending;
    }
    if (choose) {
        chosen_path = folder_path;
        return Result::picked;
    }
    if (pressed != nullptr) {
        // A file is picked even if its extension is not a listed one, which happens while all
        // files are shown. A folder is picked only if accept_folder took it, and is opened
        // otherwise.
        if (!pressed->is_folder || pressed->pickable) {
            chosen_path = pressed->path;
            return Result::picked;
        }
        // Copied first, because the entry that pressed points to is gone once open() has replaced
        // the list.
        const fs::path next = pressed->path;
        open(next, std::nullopt);
    }
    return Result::pending;
}

}  // namespace varnel::ui
