/*
 * Draws the key and gamepad button rows and runs the capture that rebinds them. Pressing a row
 * records its action and device kind in MenuState and starts a capture. Later passes poll for the
 * result at the top of binding_rows, before the rows are drawn, and write it into the settings.
 * The capture calls go to controls_face() where its members are filled and to the Layer otherwise.
 * MenuState carries the capture and its note from one pass to the next, so nothing here blocks
 * while waiting for a press.
 */
#include <array>
#include <string>

#include "input/bindings.h"
#include "settings/settings.h"
#include "ui/controls_page.h"
#include "ui/layer.h"
#include "ui/settings_rows.h"
#include "ui/theme.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

struct ClaimedKey {
    std::uint16_t key;
    const char* text;
};
// Keys a mod or a pack may hold for itself while it is on, in the order the note names them.
constexpr std::array<ClaimedKey, 3> kClaimedKeys = {{{64, "launcher.controls.reserved_f7"},
                                                     {65, "launcher.controls.reserved_f8"},
                                                     {67, "launcher.controls.reserved_f10"}}};
// Has the same code as the last entry of kClaimedKeys; the two must change together.
constexpr std::uint16_t kF10 = 67;

std::string text(const char* id) { return host_text::get(id); }

void begin_capture(bool pad) {
    if (const auto& f = controls_face().begin_binding_capture) return f(pad);
    Layer::get().begin_binding_capture(pad);
}
bool capturing() {
    const auto& f = controls_face().capturing_binding;
    return f ? f() : Layer::get().capturing_binding();
}
std::optional<std::uint16_t> take_captured() {
    const auto& f = controls_face().take_captured_binding;
    return f ? f() : Layer::get().take_captured_binding();
}
bool refused() {
    const auto& f = controls_face().capture_refused_reserved;
    return f ? f() : Layer::get().capture_refused_reserved();
}

// The argument order is fixed by the message: the key or button first, then the action that lost
// it, then the action that gained it.
std::string moved_note(const std::string& what, input::Action from, input::Action to) {
    const std::string arguments[] = {what, input::info(from).label, input::info(to).label};
    return host_text::format("launcher.controls.binding_moved", arguments);
}

// Finishes a capture begun by binding_row. Without a value it either keeps waiting or, if the
// capture has ended by itself, drops the waiting state and leaves the bindings and the previous
// note as they were. Once a value arrives, the old note goes and the capture ends, whether or not
// a binding changed.
void take_capture_result(MenuState& state) {
    if (!state.capturing) return;
    const std::optional<std::uint16_t> value = take_captured();
    if (!value) {
        if (!capturing()) state.capturing = false;
        return;
    }
    state.binding_note.clear();
    settings::Settings& s = settings::current();
    const auto action = static_cast<input::Action>(state.capture_action);
    // Tested before the value is used, so a refused press is never assigned and just explains
    // itself in the note.
    if (refused()) {
        if (state.capturing_pad) {
            state.binding_note = text("launcher.controls.l3_r3_and_guide_are");
        } else {
            state.binding_note = text("launcher.controls.reserved_keys");
            // Names just the keys that are reserved at this moment, since a claim can come and go.
            for (const ClaimedKey& claimed : kClaimedKeys)
                if (input::reserved_key(claimed.key))
                    state.binding_note += " " + text(claimed.text);
        }
    } else if (state.capturing_pad && *value != input::no_button) {
        const auto button = static_cast<std::uint8_t>(*value);
        // A button that already served another action moves to this one. The action that lost it
        // comes back from the call and is named in the note; with no loser the note stays empty.
        if (const auto lost = input::assign_pad(s.pad_bindings, action, button))
            state.binding_note = moved_note(input::pad_name(button), *lost, action);
        settings::save();
    } else if (!state.capturing_pad && *value != input::no_key) {
        if (const auto lost = input::assign(s.key_bindings, action, *value))
            state.binding_note = moved_note(input::name(*value), *lost, action);
        settings::save();
    }
    state.capturing = false;
}

void binding_row(MenuState& state, std::size_t index, bool pad) {
    const auto action = static_cast<input::Action>(index);
    const settings::Settings& s = settings::current();
    // The device kind is part of the test because an action can have both a key row and a pad row,
    // and just one of them may show the prompt.
    const bool this_one =
        state.capturing && state.capture_action == index && state.capturing_pad == pad;
    std::string value;
    if (this_one) {
        value = text(pad ? "launcher.controls.press_a_gamepad_button"
                         : "launcher.controls.press_a_key_or_a");
    } else {
        value =
            pad ? input::format_pad(s.pad_bindings[index]) : input::format(s.key_bindings[index]);
        if (value.empty()) value = text("launcher.controls.none");
    }
    RowOptions options;
    options.help = text(pad ? "launcher.controls.press_a_gamepad_button_to"
                            : "launcher.controls.press_a_key_or_a_2");
    // A pad row has the same label as the key row of its action, so ImGui would give both the same
    // ID. The pushed number separates them: index 3 is drawn under 103.
    if (pad) ImGui::PushID(static_cast<int>(index) + 100);
    const bool pressed = page_value(input::info(action).label, value, options);
    if (pad) ImGui::PopID();
    // A press on a row while a capture is running is ignored, so the recorded action cannot change
    // under it.
    if (!pressed || state.capturing) return;
    state.capture_action = static_cast<std::uint8_t>(index);
    state.capturing = true;
    state.capturing_pad = pad;
    begin_capture(pad);
}

}  // namespace

void binding_rows(MenuState& state) {
    take_capture_result(state);
    if (!state.binding_note.empty())
        page_info(text("launcher.controls.note").c_str(), state.binding_note);
    for (std::size_t i = 0; i < input::action_count; ++i) binding_row(state, i, false);
    page_section(text("launcher.controls.gamepad_buttons").c_str());
    // The loop index is both the action's value and its place in the binding arrays, so the two
    // must stay in step.
    for (std::size_t i = 0; i < input::action_count; ++i)
        if (input::pad_bindable(static_cast<input::Action>(i))) binding_row(state, i, true);
    if (page_button(text("launcher.controls.reset_gamepad_buttons").c_str(),
                    RowOptions{false, "", text("launcher.controls.every_gamepad_button_back_to")},
                    palette::text)) {
        settings::current().pad_bindings = input::default_pad_bindings();
        state.binding_note.clear();
        settings::save();
    }
    page_info(text("launcher.controls.esc").c_str(),
              text("launcher.controls.this_menu_cannot_be_rebound"));
    page_info("F3", text("launcher.controls.performance_overlay_cannot_be_rebound"));
    if (input::reserved_key(kF10))
        page_info("F10", text("launcher.controls.texture_mods_on_off_cannot"));
    page_info("F12", text("launcher.controls.screenshot_saved_to_the_screenshots"));
}

void classic_layout_row() {
    if (page_button(text("launcher.controls.use_the_classic_keyboard_layout").c_str(),
                    RowOptions{false, "", text("launcher.controls.the_keys_of_earlier_versions")},
                    palette::text)) {
        settings::current().key_bindings = input::classic_bindings();
        settings::save();
    }
}

}  // namespace varnel::ui
