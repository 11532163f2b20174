/*
 * Draws the controls page and writes each changed row straight into the shared settings, followed
 * by a save. controls_page fixes the order: gamepad, sticks, name, mouse, bindings, the restore
 * button, touch and the classic layout. Small helpers convert between stored floats and the whole
 * numbers the sliders use, and lock a row when another setting makes it pointless. The game's
 * profile decides which trigger and camera rows appear at all. Because rows are evaluated from top
 * to bottom, a switch changed in one row already affects the locks of the rows below it in the
 * same pass.
 */
#include "ui/controls_page.h"

#include <SDL_gamecontroller.h>
#include <imgui.h>

#include <cmath>
#include <string>

#include "gpu/vulkan/renderer.h"
#include "input/bindings.h"
#include "profile/camera_driver.h"
#include "profile/game_profile.h"
#include "settings/settings.h"
#include "ui/interface_host.h"
#include "ui/layer.h"
#include "ui/settings_rows.h"
#include "ui/theme.h"
#include "uibase/seam/system_dialog.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

using settings::RightStick;

std::string text(const char* id) { return host_text::get(id); }

// Keeps two cases apart: no value means no gamepad, while an empty string means a gamepad that
// reports no name. SDL may return a null name, which must not reach the std::string constructor.
std::optional<std::string> gamepad_name() {
    if (const auto& f = controls_face().gamepad_name) return f();
    gpu::VulkanRenderer* renderer = Layer::get().renderer();
    _SDL_GameController* pad = renderer != nullptr ? renderer->gamepad() : nullptr;
    if (pad == nullptr) return std::nullopt;
    const char* name = SDL_GameControllerName(pad);
    return std::string(name != nullptr ? name : "");
}

// A text shown as a slider's value: its percent signs are the text's own.
std::string literal_format(const std::string& value) {
    // Doubles each percent sign because the slider treats the text as a printf format: "50%"
    // becomes "50%%" and is drawn as "50%" again. A single sign would be read as the start of a
    // conversion.
    std::string out;
    for (const char c : value) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// Rounds to the nearest whole number, halves away from zero, so 0.125 gives 13. Plain truncation
// would lose a step whenever a float lands just below its whole number.
int percent(float fraction) { return static_cast<int>(std::lround(fraction * 100.0f)); }

// Locks the row with the page's note, unless the environment locked it already.
void page_lock(RowOptions& options, bool condition, const char* note) {
    // The first lock wins, so a reason set earlier is not overwritten by a later one.
    if (options.disabled || !condition) return;
    options.disabled = true;
    options.note = text(note);
}

RowOptions key_options(const char* key, const char* help) {
    return setting_row_options(key, text(help));
}

// Edits a fraction as whole hundredths; min, max and step are in those units too. The field is
// written just when the slider reports a change, so a stored 0.123 is shown as 12 but keeps its
// exact value until the user moves it.
bool fraction_slider(const char* label, float& field, int min, int max, int step,
                     const char* format, const RowOptions& options) {
    int value = percent(field);
    if (!page_slider(text(label).c_str(), value, min, max, step, format, options)) return false;
    field = static_cast<float>(value) / 100.0f;
    settings::save();
    return true;
}

// Like fraction_slider but without scaling. The rounded flag decides how a fractional value is
// shown: 89.6 appears as 90 with it and as 89 without. Either way the field becomes a whole number
// once the slider moves.
bool degree_slider(const char* label, float& field, int min, int max, int step, const char* format,
                   const RowOptions& options, bool rounded) {
    int value = rounded ? static_cast<int>(std::lround(field)) : static_cast<int>(field);
    if (!page_slider(text(label).c_str(), value, min, max, step, format, options)) return false;
    field = static_cast<float>(value);
    settings::save();
    return true;
}

// page_toggle receives the current state and reports a request to change it; the flip itself
// happens here.
bool toggle(const char* label, bool& field, const RowOptions& options) {
    if (!page_toggle(text(label).c_str(), field, options)) return false;
    field = !field;
    settings::save();
    return true;
}

void gamepad_rows(settings::Settings& s, const GameProfile& profile) {
    page_section(text("launcher.controls.gamepad").c_str());
    const std::optional<std::string> name = gamepad_name();
    page_info(text("launcher.controls.connected").c_str(),
              !name           ? text("launcher.controls.no_gamepad_the_keyboard_and")
              : name->empty() ? text("launcher.controls.gamepad")
                              : *name);
    // There are two choices, so a step in either direction just flips the flag.
    if (page_choice(
            text("launcher.controls.confirm_button").c_str(),
            text(s.confirm_south ? "launcher.controls.bottom_western"
                                 : "launcher.controls.right_japanese"),
            key_options("input.confirm", "launcher.controls.which_face_button_confirms_in")) != 0) {
        s.confirm_south = !s.confirm_south;
        settings::save();
    }
    fraction_slider("launcher.controls.left_stick_dead_zone", s.dead_zone, 0, 50, 1, "%d%%",
                    key_options("input.dead_zone", "launcher.controls.how_far_the_left_stick"));

    // Slider position 0 stands for "same as left", stored as a negative number, and the
    // percentages are shifted up by one to make room for it. A stored 0.25 becomes position 26, is
    // shown as 25% and is written back as 0.25. Position 1 is a real dead zone of 0%, distinct
    // from position 0, and the top position 51 means 50%.
    int position = s.right_dead_zone < 0.0f ? 0 : percent(s.right_dead_zone) + 1;
    // This text is the slider's format string, not its plain value. That is why the number is
    // spelled out with "%%" instead of being left to "%d", which would print the shifted position.
    const std::string shown = position == 0 ? literal_format(text("launcher.controls.same_as_left"))
                                            : std::to_string(position - 1) + "%%";
    if (page_slider(
            text("launcher.controls.right_stick_dead_zone").c_str(), position, 0, 51, 1,
            shown.c_str(),
            key_options("input.right_dead_zone", "launcher.controls.how_far_the_right_stick"))) {
        s.right_dead_zone = position == 0 ? -1.0f : static_cast<float>(position - 1) / 100.0f;
        settings::save();
    }
    fraction_slider("launcher.controls.trigger_point", s.trigger, 5, 100, 5, "%d%%",
                    key_options("input.trigger", "launcher.controls.how_far_lt_rt_l2"));

    const auto n = static_cast<std::uint32_t>(profile.trigger_profiles.size());
    if (n > 0) {
        // A stored number beyond this game's list falls back to the last profile. Number 0 is the
        // standard layout, which is not in the list, so profile k sits at index k - 1.
        const std::uint32_t current = std::min(s.trigger_profile, n);
        std::string help = text("launcher.controls.what_lt_rt_l2_r2");
        if (profile.trigger_profile_note != nullptr)
            help += std::string(" ") + profile.trigger_profile_note;
        const char* label = current == 0 ? nullptr : profile.trigger_profiles[current - 1].label;
        const int step = page_choice(
            text("launcher.controls.trigger_profile").c_str(),
            current == 0 ? text("launcher.controls.standard_l_r") : std::string(label ? label : ""),
            setting_row_options("input.trigger_profile", std::move(help)));
        if (step != 0) {
            // Counts the standard layout along with the profiles. Adding count before the
            // remainder keeps a backward step from going negative: with two profiles, stepping
            // back from 0 gives (0 - 1 + 3) % 3 = 2. The arithmetic is signed because step can be
            // negative.
            const int count = static_cast<int>(n) + 1;
            s.trigger_profile =
                static_cast<std::uint32_t>((static_cast<int>(current) + step + count) % count);
            settings::save();
        }
    }
}

void stick_rows(settings::Settings& s, const GameProfile& profile) {
    // Indexed by the numeric value of RightStick, so the order must match the enumerators. A new
    // enumerator also needs the clamp and the remainder below adjusted.
    static constexpr const char* kStick[] = {"launcher.controls.camera", "launcher.controls.d_pad",
                                             "launcher.controls.off"};
    const int stick = std::clamp(static_cast<int>(s.right_stick), 0, 2);
    const int step = page_choice(
        text("launcher.controls.right_stick").c_str(), text(kStick[stick]),
        key_options("input.right_stick", "launcher.controls.camera_uses_the_hd_releases"));
    if (step != 0) {
        s.right_stick = static_cast<RightStick>((stick + step + 3) % 3);
        settings::save();
    }
    const CameraDriver* driver = profile.camera_driver;
    // Tells whether the right stick can turn the camera. It does so in camera mode, and in d-pad
    // mode too if the game has a camera driver. It is read after the choice above, so a new mode
    // takes effect on the locks at once.
    const bool stick_camera = s.right_stick == RightStick::camera ||
                              (s.right_stick == RightStick::dpad && driver != nullptr);
    if (driver != nullptr) {
        RowOptions analog =
            key_options("input.analog_camera", "launcher.controls.turn_and_tilt_the_quest");
        page_lock(analog, !stick_camera, "launcher.controls.right_stick_is_not_the");
        toggle("launcher.controls.analog_camera", s.analog_camera, analog);
        RowOptions speed =
            key_options("input.camera_speed", "launcher.controls.how_fast_the_camera_turns");
        // The speed depends on the analog camera switch, not directly on the stick mode, and the
        // switch has just been handled above.
        page_lock(speed, !s.analog_camera, "launcher.controls.analog_camera_is_off");
        degree_slider("launcher.controls.camera_speed", s.camera_speed, 20, 720, 10, "%d deg/s",
                      speed, false);
        // The aim speed row appears just for drivers that provide aim_boost; for others the
        // setting keeps its value unseen.
        if (driver->aim_boost != nullptr) {
            RowOptions aim = key_options("input.aim_speed", "launcher.controls.how_fast_a_bow_or");
            page_lock(aim, !s.analog_camera, "launcher.controls.analog_camera_is_off");
            degree_slider("launcher.controls.aim_speed", s.aim_speed, 10, 360, 5, "%d deg/s", aim,
                          false);
        }
    }
    // Each entry refers to the live settings field, so toggle() changes the settings directly. The
    // array has to be built on each call, because a static one would stay bound to the object of
    // the first call.
    const struct {
        const char* label;
        const char* key;
        const char* help;
        bool& field;
    } inversions[] = {
        {"launcher.controls.invert_camera_horizontally", "input.invert_camera_x",
         "launcher.controls.turn_the_camera_the_other", s.invert_camera_x},
        {"launcher.controls.invert_camera_vertically", "input.invert_camera_y",
         "launcher.controls.turn_the_camera_the_other_2", s.invert_camera_y},
        {"launcher.controls.swap_camera_axes", "input.swap_camera_axes",
         "launcher.controls.turn_the_camera_left_and", s.swap_camera_axes},
    };
    for (const auto& row : inversions) {
        RowOptions options = key_options(row.key, row.help);
        page_lock(options, !stick_camera, "launcher.controls.right_stick_is_not_the");
        toggle(row.label, row.field, options);
    }
    RowOptions zone =
        key_options("input.right_stick_zone", "launcher.controls.how_far_the_right_stick_2");
    // This threshold matters in d-pad mode alone, so both other modes lock it, even when the stick
    // still turns the camera.
    page_lock(zone, s.right_stick != RightStick::dpad,
              "launcher.controls.right_stick_is_not_the_2");
    fraction_slider("launcher.controls.right_stick_d_pad_point", s.right_stick_zone, 10, 100, 5,
                    "%d%%", zone);
}

void name_rows(settings::Settings& s, const GameProfile& profile) {
    // The profile can supply its own label, used both as the section title and as the label of the
    // text row; without one, "Name" is used.
    const std::string label = profile.player_name_label ? profile.player_name_label : "Name";
    page_section(label.c_str());
    const bool keyboard = s.name_entry == settings::NameEntry::keyboard;
    if (page_choice(text("launcher.controls.when_the_game_asks_for").c_str(),
                    text(keyboard ? "launcher.controls.on_screen_keyboard"
                                  : "launcher.controls.use_the_name_below"),
                    key_options("input.name_entry",
                                "launcher.controls.on_screen_keyboard_type_the")) != 0) {
        s.name_entry = keyboard ? settings::NameEntry::fixed : settings::NameEntry::keyboard;
        settings::save();
    }
    // Saved just when text_row reports a change, so drawing the page does not write the settings
    // each time.
    if (text_row("name", label.c_str(), s.name, 12, false, name_character,
                 key_options("input.name", "launcher.controls.given_when_the_game_asks")))
        settings::save();
}

void mouse_rows(settings::Settings& s) {
    page_section(text("launcher.controls.keyboard_and_mouse").c_str());
    toggle("launcher.controls.mouse", s.mouse,
           key_options("input.mouse", "launcher.controls.while_the_game_runs_the"));
    RowOptions sensitivity =
        key_options("input.mouse_sensitivity", "launcher.controls.degrees_the_camera_turns_for");
    page_lock(sensitivity, !s.mouse, "launcher.controls.mouse_is_off");
    // The format puts the hundredths after a fixed "0.", so a stored 0.05 becomes 5 and reads
    // "0.05 deg". The maximum has to stay at 99, since 100 would read "0.100 deg".
    fraction_slider("launcher.controls.mouse_sensitivity", s.mouse_sensitivity, 1, 99, 1,
                    "0.%02d deg", sensitivity);
    RowOptions x =
        key_options("input.invert_mouse_x", "launcher.controls.turn_the_camera_the_other_3");
    page_lock(x, !s.mouse, "launcher.controls.mouse_is_off");
    toggle("launcher.controls.invert_mouse_horizontally", s.invert_mouse_x, x);
    RowOptions y =
        key_options("input.invert_mouse_y", "launcher.controls.push_the_mouse_forward_to");
    page_lock(y, !s.mouse, "launcher.controls.mouse_is_off");
    toggle("launcher.controls.invert_mouse_vertically", s.invert_mouse_y, y);
}

// Puts the control settings back, including those whose rows may not be drawn for this game, such
// as the camera speed and the trigger profile. A setting overridden from outside keeps its current
// value. Key and button bindings are replaced as a whole without such a test. One save at the end
// covers the whole set. A new control setting needs its own line here, with the same key string
// its row uses.
void restore_defaults(MenuState& state, settings::Settings& s) {
    const settings::Settings& d = settings::defaults();
    // Does nothing if overridden_by names a source for the key, so the override stays in force.
    const auto keep = [](const char* key, auto& field, const auto& value) {
        if (settings::overridden_by(key).empty()) field = value;
    };
    restore_unless_overridden("input.confirm", s.confirm_south, d.confirm_south);
    restore_unless_overridden("input.dead_zone", s.dead_zone, d.dead_zone);
    restore_unless_overridden("input.right_dead_zone", s.right_dead_zone, d.right_dead_zone);
    restore_unless_overridden("input.trigger", s.trigger, d.trigger);
    keep("input.trigger_profile", s.trigger_profile, d.trigger_profile);
    keep("input.right_stick", s.right_stick, d.right_stick);
    restore_unless_overridden("input.right_stick_zone", s.right_stick_zone, d.right_stick_zone);
    restore_unless_overridden("input.analog_camera", s.analog_camera, d.analog_camera);
    restore_unless_overridden("input.camera_speed", s.camera_speed, d.camera_speed);
    restore_unless_overridden("input.aim_speed", s.aim_speed, d.aim_speed);
    restore_unless_overridden("input.invert_camera_x", s.invert_camera_x, d.invert_camera_x);
    restore_unless_overridden("input.invert_camera_y", s.invert_camera_y, d.invert_camera_y);
    restore_unless_overridden("input.swap_camera_axes", s.swap_camera_axes, d.swap_camera_axes);
    keep("input.name_entry", s.name_entry, d.name_entry);
    restore_unless_overridden("input.name", s.name, d.name);
    restore_unless_overridden("input.mouse", s.mouse, d.mouse);
    restore_unless_overridden("input.mouse_sensitivity", s.mouse_sensitivity, d.mouse_sensitivity);
    restore_unless_overridden("input.invert_mouse_x", s.invert_mouse_x, d.invert_mouse_x);
    restore_unless_overridden("input.invert_mouse_y", s.invert_mouse_y, d.invert_mouse_y);
    restore_unless_overridden("input.touch_controls", s.touch_controls, d.touch_controls);
    restore_unless_overridden("input.touch_dpad", s.touch_dpad, d.touch_dpad);
    restore_unless_overridden("input.touch_opacity", s.touch_opacity, d.touch_opacity);
    restore_unless_overridden("input.touch_size", s.touch_size, d.touch_size);
    restore_unless_overridden("input.touch_camera_speed", s.touch_camera_speed,
                              d.touch_camera_speed);
    s.key_bindings = input::default_bindings();
    s.pad_bindings = input::default_pad_bindings();
    // A note about a moved binding would no longer be true after the reset.
    state.binding_note.clear();
    settings::save();
}

void touch_rows(settings::Settings& s) {
    page_section(text("launcher.controls.touch_screen").c_str());
    toggle("launcher.controls.on_screen_controls", s.touch_controls,
           key_options("input.touch_controls", "launcher.controls.a_pad_drawn_over_the"));
    // Builds the options for the rows that depend on the on-screen controls. The switch is read at
    // the moment of each call, after the toggle above, so turning it off locks these rows in the
    // same pass.
    const auto locked = [&](const char* key, const char* help) {
        RowOptions options = key_options(key, help);
        page_lock(options, !s.touch_controls, "launcher.controls.on_screen_controls_are_off");
        return options;
    };
    toggle("launcher.controls.d_pad", s.touch_dpad,
           locked("input.touch_dpad", "launcher.controls.a_d_pad_at_the"));
    fraction_slider("launcher.controls.controls_opacity", s.touch_opacity, 10, 100, 5, "%d%%",
                    locked("input.touch_opacity", "launcher.controls.how_strongly_the_on_screen"));
    fraction_slider("launcher.controls.controls_size", s.touch_size, 60, 160, 5, "%d%%",
                    locked("input.touch_size", "launcher.controls.the_size_of_the_on"));
    // Passes true for rounding, so a fractional stored speed is shown as the nearest whole degree.
    degree_slider(
        "launcher.controls.touch_camera_speed", s.touch_camera_speed, 30, 720, 10, "%d deg",
        locked("input.touch_camera_speed", "launcher.controls.degrees_the_camera_turns_for_2"),
        true);
}

}  // namespace

ControlsFace& controls_face() {
    // Process-wide: seams tests fill; an empty one asks the layer, which serves every run.
    static ControlsFace face;
    return face;
}

void controls_page(MenuState& state) {
    settings::Settings& s = settings::current();
    // The same profile is handed to the gamepad, stick and name rows, so they agree on what the
    // game offers within one pass.
    const GameProfile& profile = page_profile();
    gamepad_rows(s, profile);
    stick_rows(s, profile);
    name_rows(s, profile);
    mouse_rows(s);
    binding_rows(state);
    ImGui::Dummy({0.0f, ImGui::GetFontSize() * 0.5f});
    RowOptions restore;
    const std::string arguments[] = {interface_host().display_name};
    restore.help = host_text::format("launcher.controls.restore_defaults_help", arguments);
    if (page_button(text("launcher.controls.restore_control_defaults").c_str(), restore,
                    palette::text))
        restore_defaults(state, s);
    // Comes after the restore button, so the touch rows already show the defaults in the pass
    // where it is pressed; the rows above it, drawn earlier, follow in the next one.
    touch_rows(s);
    classic_layout_row();
}

}  // namespace varnel::ui
