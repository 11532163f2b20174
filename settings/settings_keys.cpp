// The rows of the settings table: every key of "settings.ini", its member, its codec and the
// environment variable that may override it.

#include <array>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

#include "profile/env.h"
#include "settings/codecs.h"
#include "settings/settings.h"

namespace varnel::settings {
namespace {

// A pointer to a member of the record. It lets one helper build the row of any setting of a type,
// and the row then works on whichever Settings it is handed.
template <typename T>
using Member = T Settings::*;

// Stores both pointers without copying the text, so the key and the variable's suffix must outlive
// the row. The three functions start empty, and calling an empty std::function throws; each
// builder therefore sets parse and format, and sets apply_env wherever env is set.
Field row(const char* key, const char* env) {
    Field f;
    f.key = key;
    f.env = env;
    return f;
}

// Digits only: "27312" passes, while "", "-1", "+3", " 3" and "2x" fail. The size of the number is
// not looked at, so the range is left to the bounded parse that follows.
bool wholly_decimal(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The file's text and the variable's text go through different readers, parse_bool and env_true.
// Only the first can refuse a text; the variable always sets the member.
Field bool_row(const char* key, Member<bool> member, const char* env = nullptr) {
    Field f = row(key, env);
    f.parse = [member](Settings& s, const std::string& text) {
        return parse_bool(text, s.*member);
    };
    f.format = [member](const Settings& s) { return format_bool(s.*member); };
    if (env != nullptr)
        f.apply_env = [member](Settings& s, const char* value) { s.*member = env_true(value); };
    return f;
}

// The bounds are unsigned although the member is signed, so a row made here cannot have a negative
// lower bound. They are captured by value because the parameters are gone when parse runs.
Field int_row(const char* key, Member<std::int32_t> member, std::uint32_t lo, std::uint32_t hi) {
    Field f = row(key, nullptr);
    f.parse = [=](Settings& s, const std::string& text) {
        return parse_bounded_int(text, lo, hi, s.*member);
    };
    f.format = [member](const Settings& s) { return std::to_string(s.*member); };
    return f;
}

// A float row; with an environment variable, its value is read by env_float with the key's
// built-in default.
Field float_row(const char* key, Member<float> member, float lo, float hi, float fallback,
                const char* env = nullptr) {
    // The fallback is used only when env is given. It repeats the member's initializer in
    // Settings, so a changed default has to be changed in both places.
    Field f = row(key, env);
    f.parse = [=](Settings& s, const std::string& text) {
        return parse_bounded_float(text, lo, hi, s.*member);
    };
    f.format = [member](const Settings& s) { return format_float(s.*member); };
    if (env != nullptr) {
        f.apply_env = [=](Settings& s, const char* value) {
            s.*member = env_float(value, fallback, lo, hi);
        };
    }
    return f;
}

// Takes any text, the empty one included. A key that needs a check replaces parse afterwards, as
// "input.name" does.
Field text_row(const char* key, Member<std::string> member, const char* env = nullptr) {
    Field f = row(key, env);
    f.parse = [member](Settings& s, const std::string& text) {
        s.*member = text;
        return true;
    };
    f.format = [member](const Settings& s) { return s.*member; };
    if (env != nullptr)
        f.apply_env = [member](Settings& s, const char* value) { s.*member = value; };
    return f;
}

// Parses into a local number first, so a text that is not in the table leaves the member as it
// was, which is what Field::parse promises.
template <typename E>
bool parse_enum(const std::string& text, const OptionTable& table, E& member) {
    std::uint32_t value = 0;
    if (!parse_option(text, table, value)) return false;
    member = static_cast<E>(value);
    return true;
}

// Takes the table as a function and calls it on each parse and format, so building the row does
// not need the table yet. The row has no variable; callers that want one set env and apply_env
// together afterwards.
template <typename E>
Field option_row(const char* key, Member<E> member, const OptionTable& (*table)()) {
    Field f = row(key, nullptr);
    f.parse = [=](Settings& s, const std::string& text) {
        return parse_enum(text, table(), s.*member);
    };
    f.format = [=](const Settings& s) {
        return format_option(static_cast<std::uint32_t>(s.*member), table());
    };
    return f;
}

// Builds the fixed rows in table order. The reservation equals the number of rows pushed below; a
// further row would still fit, at the price of a reallocation.
std::vector<Field> build_fields() {
    std::vector<Field> rows;
    rows.reserve(55);

    Field internal_scale = row("video.internal_scale", "INTERNAL_SCALE");
    // "auto" and "0" both give 0, and format writes 0 back as "auto", so a file holding "0"
    // changes its spelling on the next write.
    internal_scale.parse = [](Settings& s, const std::string& text) {
        if (text == "auto") {
            s.internal_scale = 0;
            return true;
        }
        return parse_bounded_int(text, 0, 8, s.internal_scale);
    };
    internal_scale.format = [](const Settings& s) {
        return s.internal_scale == 0 ? std::string("auto") : std::to_string(s.internal_scale);
    };
    // A variable that is neither "auto" nor all digits, such as "2x", is passed over and the value
    // already in the record stays.
    internal_scale.apply_env = [](Settings& s, const char* value) {
        if (std::string_view(value) == "auto")
            s.internal_scale = 0;
        else if (wholly_decimal(value))
            parse_bounded_int(value, 0, 8, s.internal_scale);
    };
    rows.push_back(internal_scale);
    rows.push_back(int_row("video.window_scale", &Settings::window_scale, 1, 4));
    rows.push_back(bool_row("video.fullscreen", &Settings::fullscreen));
    rows.push_back(option_row("video.present_mode", &Settings::present_mode, present_mode_options));

    // The older boolean spelling of the aspect; "video.aspect" after it decides when both exist.
    Field keep_aspect = row("video.keep_aspect", nullptr);
    // A boolean cannot express every aspect. Fill is written here as "1", which reads back as
    // original; the "video.aspect" row then restores fill, so this row must stay ahead of it.
    keep_aspect.parse = [](Settings& s, const std::string& text) {
        bool keep = true;
        if (!parse_bool(text, keep)) return false;
        s.aspect = keep ? Aspect::original : Aspect::stretch;
        return true;
    };
    keep_aspect.format = [](const Settings& s) {
        return std::string(s.aspect == Aspect::stretch ? "0" : "1");
    };
    rows.push_back(keep_aspect);
    rows.push_back(option_row("video.aspect", &Settings::aspect, aspect_options));
    rows.push_back(bool_row("video.sharp_screen", &Settings::sharp_screen));
    rows.push_back(bool_row("video.sharp_textures", &Settings::sharp_textures));
    rows.push_back(bool_row("video.texture_pack", &Settings::texture_pack, "TEXTURE_PACK"));
    rows.push_back(text_row("video.texture_pack_folder", &Settings::texture_pack_folder));

    Field unthrottled = bool_row("video.unthrottled", &Settings::unthrottled, "UNTHROTTLED");
    // Replaces the env_true reading that bool_row installed: the variable's text is not looked at,
    // so even "0" turns the setting on.
    unthrottled.apply_env = [](Settings& s, const char*) { s.unthrottled = true; };
    rows.push_back(unthrottled);
    rows.push_back(bool_row("video.fast_loading", &Settings::fast_loading, "FAST_LOADING"));

    Field frame_rate = option_row("video.frame_rate", &Settings::frame_rate, frame_rate_options);
    frame_rate.env = "FRAME_RATE";
    // An unknown text does not keep the file's choice but sets fps30. "input.name_entry" below
    // handles the same case the other way.
    frame_rate.apply_env = [](Settings& s, const char* value) {
        if (!parse_enum(value, frame_rate_options(), s.frame_rate)) s.frame_rate = FrameRate::fps30;
    };
    rows.push_back(frame_rate);
    rows.push_back(
        bool_row("video.frame_rate_auto", &Settings::frame_rate_auto, "FRAME_RATE_AUTO"));

    Field performance =
        option_row("video.performance", &Settings::performance, perf_display_options);
    performance.env = "PERF";
    // "log" is tested first because it names a mode of its own. Any other text that env_true
    // accepts gives overlay_log, and an empty or false one gives off. The plain overlay mode can
    // be chosen only in the file.
    performance.apply_env = [](Settings& s, const char* value) {
        if (std::string_view(value) == "log")
            s.performance = PerfDisplay::log;
        else if (*value != '\0' && env_true(value))
            s.performance = PerfDisplay::overlay_log;
        else
            s.performance = PerfDisplay::off;
    };
    rows.push_back(performance);

    rows.push_back(text_row("text.font", &Settings::font, "FONT"));
    rows.push_back(int_row("text.weight", &Settings::weight, 0, 2));
    rows.push_back(int_row("audio.volume", &Settings::volume, 0, 100));
    rows.push_back(bool_row("audio.mute", &Settings::mute));

    Field confirm = row("input.confirm", "PAD_FACE");
    // The file takes exactly "south" or "east" and refuses the rest. The variable also knows
    // "xbox" as south, and any other text means east, even over a "south" in the file.
    confirm.parse = [](Settings& s, const std::string& text) {
        if (text != "south" && text != "east") return false;
        s.confirm_south = text == "south";
        return true;
    };
    confirm.format = [](const Settings& s) {
        return std::string(s.confirm_south ? "south" : "east");
    };
    confirm.apply_env = [](Settings& s, const char* value) {
        const std::string_view text(value);
        s.confirm_south = text == "xbox" || text == "south";
    };
    rows.push_back(confirm);
    rows.push_back(
        float_row("input.dead_zone", &Settings::dead_zone, 0.0f, 0.9f, 0.15f, "PAD_DEADZONE"));

    Field right_dead_zone = row("input.right_dead_zone", "PAD_RSTICK_DEADZONE");
    // The range starts at 0, so -1 can stand for "same" without meeting a real dead zone. Format
    // tests for below zero: 0.0 is written as a number, -1 as "same".
    right_dead_zone.parse = [](Settings& s, const std::string& text) {
        if (text.empty() || text == "same") {
            s.right_dead_zone = -1.0f;
            return true;
        }
        return parse_bounded_float(text, 0.0f, 0.9f, s.right_dead_zone);
    };
    right_dead_zone.format = [](const Settings& s) {
        return s.right_dead_zone < 0.0f ? std::string("same") : format_float(s.right_dead_zone);
    };
    // Only the exact text "same" links the two sticks here. The fallback for other texts is 0.15,
    // the left stick's built-in default, and not the -1 that this member starts with.
    right_dead_zone.apply_env = [](Settings& s, const char* value) {
        s.right_dead_zone =
            std::string_view(value) == "same" ? -1.0f : env_float(value, 0.15f, 0.0f, 0.9f);
    };
    rows.push_back(right_dead_zone);
    rows.push_back(
        float_row("input.trigger", &Settings::trigger, 0.05f, 1.0f, 0.25f, "PAD_TRIGGER"));

    Field trigger_profile = row("input.trigger_profile", "PAD_TRIGGERS");
    trigger_profile.parse = [](Settings& s, const std::string& text) {
        return parse_trigger_profile(text, s.trigger_profile);
    };
    trigger_profile.format = [](const Settings& s) {
        return format_trigger_profile(s.trigger_profile);
    };
    // A refused text selects the standard profile, 0, instead of keeping the file's.
    trigger_profile.apply_env = [](Settings& s, const char* value) {
        if (!parse_trigger_profile(value, s.trigger_profile)) s.trigger_profile = 0;
    };
    rows.push_back(trigger_profile);

    Field right_stick =
        option_row("input.right_stick", &Settings::right_stick, right_stick_options);
    right_stick.env = "PAD_RSTICK_DPAD";
    // The variable is a yes or no, so it reaches only two of the three choices: a false value sets
    // camera even when the file says off.
    right_stick.apply_env = [](Settings& s, const char* value) {
        s.right_stick = env_true(value) ? RightStick::dpad : RightStick::camera;
    };
    rows.push_back(right_stick);
    rows.push_back(float_row("input.right_stick_zone", &Settings::right_stick_zone, 0.1f, 1.0f,
                             0.5f, "PAD_RSTICK_ZONE"));
    rows.push_back(bool_row("input.analog_camera", &Settings::analog_camera, "ANALOG_CAMERA"));
    rows.push_back(float_row("input.camera_speed", &Settings::camera_speed, 20.0f, 720.0f, 190.0f,
                             "CAMERA_SPEED"));
    rows.push_back(
        float_row("input.aim_speed", &Settings::aim_speed, 10.0f, 360.0f, 90.0f, "AIM_SPEED"));
    rows.push_back(bool_row("input.invert_camera_x", &Settings::invert_camera_x));
    rows.push_back(bool_row("input.invert_camera_y", &Settings::invert_camera_y));
    rows.push_back(bool_row("input.swap_camera_axes", &Settings::swap_camera_axes));
    rows.push_back(bool_row("input.mouse", &Settings::mouse, "MOUSE"));
    rows.push_back(float_row("input.mouse_sensitivity", &Settings::mouse_sensitivity, 0.01f, 0.99f,
                             0.1f, "MOUSE_SENSITIVITY"));
    rows.push_back(bool_row("input.touch_controls", &Settings::touch_controls));
    rows.push_back(bool_row("input.touch_dpad", &Settings::touch_dpad));
    rows.push_back(float_row("input.touch_opacity", &Settings::touch_opacity, 0.1f, 1.0f, 0.5f));
    rows.push_back(float_row("input.touch_size", &Settings::touch_size, 0.6f, 1.6f, 1.0f));
    rows.push_back(float_row("input.touch_camera_speed", &Settings::touch_camera_speed, 30.0f,
                             720.0f, 180.0f));
    rows.push_back(bool_row("input.invert_mouse_x", &Settings::invert_mouse_x));
    rows.push_back(bool_row("input.invert_mouse_y", &Settings::invert_mouse_y));

    Field name_entry = option_row("input.name_entry", &Settings::name_entry, name_entry_options);
    name_entry.env = "OSK_MODE";
    // An unknown text prints the two accepted words and leaves the file's choice in force.
    name_entry.apply_env = [](Settings& s, const char* value) {
        if (!parse_enum(value, name_entry_options(), s.name_entry))
            std::cerr << "[settings] " << env_name("OSK_MODE") << ": keyboard or fixed\n";
    };
    rows.push_back(name_entry);

    Field name = text_row("input.name", &Settings::name, "OSK_TEXT");
    // Refusing an empty text keeps the name already in the record, at first the game's default.
    name.parse = [](Settings& s, const std::string& text) {
        if (text.empty()) return false;
        s.name = text;
        return true;
    };
    rows.push_back(name);

    rows.push_back(bool_row("network.adhoc", &Settings::adhoc, "ADHOC"));
    rows.push_back(text_row("network.server", &Settings::server, "ADHOC_SERVER"));
    rows.push_back(text_row("network.nickname", &Settings::nickname, "ADHOC_NICKNAME"));
    rows.push_back(text_row("network.mac", &Settings::mac, "ADHOC_MAC"));
    rows.push_back(bool_row("ui.menu_pause", &Settings::menu_pause, "MENU_PAUSE"));
    rows.push_back(bool_row("ui.menu_pause_multiplayer", &Settings::menu_pause_multiplayer,
                            "MENU_PAUSE_MULTIPLAYER"));

    Field recent = row("network.recent", nullptr);
    // Replaces the whole list rather than adding to it, so loading twice does not double the
    // entries. split_list and join_list have to agree on the separator.
    recent.parse = [](Settings& s, const std::string& text) {
        s.recent = split_list(text);
        return true;
    };
    recent.format = [](const Settings& s) { return join_list(s.recent); };
    rows.push_back(recent);

    Field host_port = int_row("network.host_port", &Settings::host_port, 1024, 65534);
    host_port.env = "ADHOC_HOST_PORT";
    // Applies the same bounds as the file's row, given a second time here; keep the two pairs
    // equal. Text with anything but digits is passed over silently.
    host_port.apply_env = [](Settings& s, const char* value) {
        if (wholly_decimal(value)) parse_bounded_int(value, 1024, 65534, s.host_port);
    };
    rows.push_back(host_port);
    rows.push_back(bool_row("ui.menu_hint_seen", &Settings::menu_hint_seen));
    rows.push_back(bool_row("saves.backup_timestamp", &Settings::backup_timestamp));
    rows.push_back(text_row("ui.last_folder", &Settings::last_folder));

    Field language = row("ui.language", "LANGUAGE");
    language.parse = [](Settings& s, const std::string& text) {
        return normalize_language(text, s.language);
    };
    language.format = [](const Settings& s) { return s.language; };
    // The result is dropped, so a variable that normalize_language refuses causes no message.
    language.apply_env = [](Settings& s, const char* value) {
        normalize_language(value, s.language);
    };
    rows.push_back(language);
    return rows;
}

// Key texts of the binding rows, kept for the whole run so that the rows can point at them.
std::array<std::string, input::action_count> keys;
// Fixed arrays, so the strings never move. In a growing vector a short string's characters could
// move with it and leave a row's key pointer dangling. Entries of actions without a pad binding
// stay empty.
std::array<std::string, input::action_count> pad_keys;

// Must run only once: a second run would assign the key strings again while rows of the first
// still point into them. The static in all_fields sees to that.
std::vector<Field> build_all_fields() {
    std::vector<Field> rows = fields();
    for (std::size_t i = 0; i < input::action_count; ++i) {
        const auto action = static_cast<input::Action>(i);
        // The key text is stored before row takes its pointer; a later assignment could move the
        // characters.
        keys[i] = std::string("input.bind.") + input::info(action).name;
        Field f = row(keys[i].c_str(), nullptr);
        // The index is captured by value, since the loop is over when the row is used.
        f.parse = [i](Settings& s, const std::string& text) {
            return input::parse(text, s.key_bindings[i]);
        };
        f.format = [i](const Settings& s) { return input::format(s.key_bindings[i]); };
        rows.push_back(f);
    }
    for (std::size_t i = 0; i < input::action_count; ++i) {
        const auto action = static_cast<input::Action>(i);
        // Skipping makes no row but does not shift the index: if action 3 is skipped, action 4
        // still uses pad_bindings[4], though its row comes one place earlier.
        if (!input::pad_bindable(action)) continue;
        pad_keys[i] = std::string("input.pad.") + input::info(action).name;
        Field f = row(pad_keys[i].c_str(), nullptr);
        f.parse = [i](Settings& s, const std::string& text) {
            return input::parse_pad(text, s.pad_bindings[i]);
        };
        f.format = [i](const Settings& s) { return input::format_pad(s.pad_bindings[i]); };
        rows.push_back(f);
    }
    return rows;
}

}  // namespace

// Built on the first call and kept until the program ends, so references to the rows stay valid.
// The language makes the first call's initialization thread-safe.
const std::vector<Field>& fields() {
    static const std::vector<Field> rows = build_fields();
    return rows;
}

// Starts with copies of the fixed rows, so its first entries match those of fields() by position,
// but they are separate objects.
const std::vector<Field>& all_fields() {
    static const std::vector<Field> rows = build_all_fields();
    return rows;
}

}  // namespace varnel::settings
