/*
 * Draws the text fields of the settings pages, works out whether a row is locked by the
 * environment, and records what a page showed. A text row is drawn anew in each frame, so whatever
 * must outlast a frame sits in a map keyed by the row's id: the edit buffer, last frame's focus
 * and an answer from the on-screen keyboard. That answer is stored by a callback and reaches the
 * caller's value the next time the row is drawn. The page_ functions pair a widget with a call to
 * record_row, which does nothing unless a list has been installed through shown_rows.
 */
#include "ui/settings_rows.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "profile/game_profile.h"
#include "settings/settings.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

// Counts the terminator, so a row edits at most 131 bytes in place, whatever maximum its caller
// passes.
constexpr std::size_t kBufferSize = 132;

// The buffer is what ImGui edits; the caller's value changes only on a commit. `focused` holds the
// result of the previous frame, because a row needs it before its field has been submitted.
struct TextRowState {
    char buffer[kBufferSize] = {};
    bool focused = false;
    std::optional<std::string> answer;
    bool refocus = false;
};

// Entries are created on first use and kept for the process: an answer of the keyboard for a
// row that is no longer drawn waits here for its next frame.
std::map<std::string, TextRowState, std::less<>>& text_rows() {
    // std::less<> lets find take a string_view without building a string. Map nodes do not move,
    // so a TextRowState reference stays valid while other rows are added.
    static std::map<std::string, TextRowState, std::less<>> rows;
    return rows;
}

TextRowState& text_row_state(std::string_view id) {
    auto& rows = text_rows();
    auto found = rows.find(id);
    if (found == rows.end()) found = rows.emplace(std::string(id), TextRowState{}).first;
    return found->second;
}

// Cuts to 131 bytes and always terminates: a value of 200 bytes leaves its first 131 in the
// buffer, an empty one leaves "".
void copy_cut(char (&buffer)[kBufferSize], const std::string& value) {
    const std::size_t n = std::min(value.size(), kBufferSize - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
}

void set_description(const RowOptions& options) {
    std::string text = options.help;
    if (!options.note.empty()) {
        text += '\n';
        text += options.note;
    }
    InterfaceFrame& frame = interface_frame();
    frame.help = std::move(text);
    frame.help_set = true;
}

int filter_callback(ImGuiInputTextCallbackData* data) {
    const auto* filter = static_cast<const std::function<bool(char32_t)>*>(data->UserData);
    // An empty filter accepts every character. For ImGui a return of 1 drops the character and 0
    // keeps it, hence the inverted result below.
    if (filter == nullptr || !*filter) return 0;
    return (*filter)(static_cast<char32_t>(data->EventChar)) ? 0 : 1;
}

// ImGui treats what follows "##" as id only, so "Port##net" gives "Port". Without a "##", find
// returns npos and the min turns that into the whole length.
std::string shown(const char* label) {
    const std::string_view text(label);
    return std::string(text.substr(0, std::min(text.find("##"), text.size())));
}

}  // namespace

const GameProfile*& page_profile_override() {
    // Process-wide: a seam tests set; none, the pages read the program's game profile.
    static const GameProfile* profile = nullptr;
    return profile;
}

const GameProfile& page_profile() {
    const GameProfile* profile = page_profile_override();
    return profile != nullptr ? *profile : game();
}

// A non-empty answer from overridden_by is put into the note, so a locked row also tells what
// locks it.
RowOptions setting_row_options(const char* key, std::string help) {
    RowOptions options;
    options.help = std::move(help);
    const std::string env = settings::overridden_by(key);
    if (!env.empty()) {
        options.disabled = true;
        const std::string arguments[] = {env};
        options.note = host_text::format("launcher.settings.set_by", arguments);
    }
    return options;
}

// The three overloads leave the field untouched while the environment sets the key; otherwise
// restoring defaults would replace the value in force.
void restore_unless_overridden(const char* key, float& field, float value) {
    if (settings::overridden_by(key).empty()) field = value;
}
void restore_unless_overridden(const char* key, std::string& field, const std::string& value) {
    if (settings::overridden_by(key).empty()) field = value;
}
void restore_unless_overridden(const char* key, bool& field, bool value) {
    if (settings::overridden_by(key).empty()) field = value;
}

bool visible_ascii(char32_t code) { return code >= 33 && code <= 126; }

bool address_character(char32_t code) {
    return code == '-' || code == '.' || code == ':' || code == '[' || code == ']' ||
           (code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z') ||
           (code >= 'a' && code <= 'z');
}

// The order within a frame matters: take a waiting keyboard answer, refresh the buffer, draw,
// submit the field, then read the item's state. The ImGui::IsItem calls refer to the last
// submitted item, so no other widget may come between the field and them.
bool text_row(const char* id, const char* label, std::string& value, std::size_t max_length,
              bool allow_empty, const std::function<bool(char32_t)>& filter,
              const RowOptions& options) {
    TextRowState& state = text_row_state(id);
    bool changed = false;
    // The answer is cleared even when it is refused for being empty, so it is applied at most
    // once.
    if (state.answer) {
        if (allow_empty || !state.answer->empty()) {
            value = *state.answer;
            changed = true;
        }
        state.answer.reset();
    }
    // Uses last frame's focus, as this frame's field does not exist yet. Outside editing the
    // buffer follows `value`, so a restored default shows at once; during editing it is left
    // alone, or the old value would replace the typed text.
    const bool editing = ImGui::IsAnyItemActive() && state.focused;
    if (!editing) copy_cut(state.buffer, value);

    const float unit = interface_frame().unit;
    // Sizes scale with the interface unit and are rounded to whole pixels: a unit of 20 gives a
    // row of 38, a margin of 16 and a corner radius of 6.
    const float h = std::round(unit * 1.9f);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (state.focused)
        list->AddRectFilled(top, {top.x + width, top.y + h}, palette::focus_fill,
                            std::round(unit / 20 * 6));
    const float margin = std::round(unit / 20 * 16);
    list->AddText(nullptr, 0.0f, {top.x + margin, top.y + (h - unit) * 0.5f},
                  options.disabled ? palette::muted : palette::text, label);
    // Recorded after a keyboard answer is applied but before the field runs, so an edit committed
    // below appears in the next frame's record.
    record_row(label, value, options);

    // With a unit of 20 and a width of 500 the field gets min(240, 225) = 225, which leaves the
    // label more than half the row.
    const float w = std::min(unit * 12, width * 0.45f);
    ImGui::SetCursorScreenPos(
        {top.x + width - w - margin, top.y + (h - ImGui::GetFrameHeight()) * 0.5f});
    if (options.disabled) ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(w);
    const std::string field = std::string("##") + id;
    // InputText counts the terminator in its size: a max_length of 15 passes 16, one of 200 is
    // held to the buffer's 132.
    const std::size_t size = std::min(max_length + 1, kBufferSize);
    ImGui::InputText(field.c_str(), state.buffer, size, ImGuiInputTextFlags_CallbackCharFilter,
                     filter_callback, const_cast<std::function<bool(char32_t)>*>(&filter));
    const ImGuiID field_id = ImGui::GetItemID();

    // Ends the in-place editing that the gamepad press has just begun, then asks for the text
    // through the on-screen keyboard.
    if (ImGui::IsItemActivated() && host::input_device() == InputDevice::gamepad) {
        ImGui::ClearActiveID();
        TextInputRequest request;
        request.title = shown(label);
        request.description = options.help;
        request.initial_text = value;
        request.max_length = static_cast<std::uint32_t>(max_length);
        request.filter = filter;
        // The callback may run after this call has returned, so it owns a copy of the id and looks
        // the state up again. Focus returns to the row in either case; without an answer the value
        // stays as it was.
        open_text_input(std::move(request),
                        [key = std::string(id)](std::optional<std::string> got) {
                            TextRowState& row = text_row_state(key);
                            row.refocus = true;
                            if (got) row.answer = std::move(got);
                        });
    }
    // Waits until the keyboard has closed. The -1 means the item just submitted, so this must stay
    // ahead of the next widget.
    if (state.refocus && !text_input_open()) {
        state.refocus = false;
        ImGui::SetKeyboardFocusHere(-1);
    }
    state.focused = ImGui::IsItemFocused() || ImGui::GetActiveID() == field_id;
    if (state.focused || ImGui::IsItemHovered()) set_description(options);
    // Commits once, when an edit ends. A refused empty text leaves `value` alone, and the buffer
    // is refilled from it once the row is no longer being edited.
    if (ImGui::IsItemDeactivatedAfterEdit() && (allow_empty || state.buffer[0] != '\0')) {
        value = state.buffer;
        changed = true;
    }
    if (options.disabled) ImGui::EndDisabled();
    // Puts the cursor at the row's lower left, since the field moved it. The empty item makes
    // ImGui count the whole row in the content size, which moving the cursor alone does not.
    ImGui::SetCursorScreenPos({top.x, top.y + h});
    ImGui::Dummy({0.0f, 0.0f});
    return changed;
}

std::vector<ShownRow>*& shown_rows() {
    // Process-wide: the rows of the page being drawn, within one interface frame.
    static std::vector<ShownRow>* rows = nullptr;
    return rows;
}

void record_row(std::string_view label, std::string_view value, const RowOptions& options) {
    if (shown_rows() == nullptr) return;
    const std::string_view text = label.substr(0, std::min(label.find("##"), label.size()));
    shown_rows()->push_back({std::string(text), std::string(value), options});
}

int page_choice(const char* label, std::string_view value, const RowOptions& options) {
    record_row(label, value, options);
    return choice_row(label, value, options);
}
// Records the state passed in; a toggle made in this frame is seen in the next record.
bool page_toggle(const char* label, bool value, const RowOptions& options) {
    record_row(label, value ? "on" : "off", options);
    return toggle_row(label, value, options);
}
bool page_button(const char* label, const RowOptions& options, ImU32 label_colour) {
    record_row(label, {}, options);
    return button_row(label, options, label_colour);
}
bool page_value(const char* label, std::string_view value, const RowOptions& options) {
    record_row(label, value, options);
    return value_row(label, value, options);
}
void page_info(const char* label, std::string_view value) {
    record_row(label, value, RowOptions{});
    info_row(label, value);
}
bool page_slider(const char* label, int& value, int min, int max, int step, const char* format,
                 const RowOptions& options) {
    // Drawn before it is recorded, unlike the other rows: slider_row takes `value` by reference,
    // and the record should hold the number after any change.
    const bool changed = slider_row(label, value, min, max, step, format, options);
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    record_row(label, text, options);
    return changed;
}
void page_section(const char* label) {
    record_row(label, "section", RowOptions{});
    section(label);
}

}  // namespace varnel::ui
