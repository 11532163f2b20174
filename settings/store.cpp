/*
 * Builds the process's settings in layers, the defaults first, then settings.ini, then environment
 * variables, and writes them back on request. The free functions and the Store methods lead to one
 * process-wide Impl, which loads on first use and then hands out the same Settings object for
 * editing in place. A save reads the file afresh under a lock, lays the current fields over it and
 * writes the whole map, so keys that belong to no field survive, with one exception. A field held
 * by an environment variable keeps the file's text instead.
 */
#include <exception>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "profile/env.h"
#include "profile/game_profile.h"
#include "settings/data_folder.h"
#include "settings/settings.h"

namespace varnel::settings {
namespace {

// A refused value as the message shows it: a long one only begins there.
std::string shown(const std::string& value) {
    // Counted in bytes: a 250-byte value gives its first 200 bytes and then "... (250 bytes)".
    constexpr std::size_t longest = 200;
    if (value.size() <= longest) return value;
    return value.substr(0, longest) + "... (" + std::to_string(value.size()) + " bytes)";
}

// One text per field in the order of all_fields(), so two results can be compared as whole vectors
// to see whether a field changed in between.
std::vector<std::string> formatted(const Settings& settings) {
    std::vector<std::string> texts;
    for (const Field& field : all_fields()) texts.push_back(field.format(settings));
    return texts;
}

}  // namespace

// Built on the first call and kept until the process ends, like the tables below.
const OptionTable& aspect_options() {
    static const OptionTable table = {{0, "original"}, {1, "stretch"}, {2, "fill"}};
    return table;
}

// The numbers are positions in the list, not rates: 2 means "60".
const OptionTable& frame_rate_options() {
    static const OptionTable table = {{0, "30"}, {1, "45"},  {2, "60"},
                                      {3, "90"}, {4, "120"}, {5, "display"}};
    return table;
}

const OptionTable& name_entry_options() {
    static const OptionTable table = {{0, "keyboard"}, {1, "fixed"}};
    return table;
}

const OptionTable& perf_display_options() {
    static const OptionTable table = {{0, "off"}, {1, "overlay"}, {2, "overlay+log"}, {3, "log"}};
    return table;
}

const OptionTable& present_mode_options() {
    static const OptionTable table = {{0, "vsync"}, {1, "mailbox"}, {2, "immediate"}};
    return table;
}

const OptionTable& right_stick_options() {
    static const OptionTable table = {{0, "camera"}, {1, "dpad"}, {2, "off"}};
    return table;
}

// A profile may hold a null pointer here, from which no std::string may be built; it becomes an
// empty name.
std::string game_default_name() {
    const char* name = game().default_player_name;
    return name != nullptr ? name : "";
}

Settings defaults_for(Platform platform) {
    Settings s;
    if (game().right_stick_dpad) s.right_stick = RightStick::dpad;
    if (platform == Platform::handheld) {
        s.fullscreen = true;
        s.aspect = Aspect::fill;
        s.mouse = false;
    }
    return s;
}

// Computed once from the game profile of the first call; a profile chosen later no longer changes
// right_stick here.
const Settings& defaults() {
    static const Settings settings = defaults_for(Platform::desktop);
    return settings;
}

struct Store::Impl {
    std::once_flag loaded;
    std::mutex saving;  // one save at a time: each reads, merges and writes the whole file
    Settings settings;
    std::filesystem::path directory;
    install::SettingsMap file_values;
    // Field key to the name of the environment variable that set it; save() keeps these values out
    // of the file.
    std::map<std::string, std::string> overrides;
    // When the file was no settings file: every field as loaded, so that a save that changes
    // nothing keeps that file as it is.
    std::optional<std::vector<std::string>> unread_file_fields;

    void load();
    // Callers that arrive during the first load wait for its end. load() must not come back here,
    // or call_once would wait on itself.
    void ensure_loaded() {
        std::call_once(loaded, [this] { load(); });
    }
    void save();
};

void Store::Impl::load() {
    settings = defaults();
    try {
        directory = install::user_data_directory();
        install::SettingsFileState state = install::SettingsFileState::missing;
        file_values = install::read_settings_file(directory, state);
        if (state == install::SettingsFileState::unreadable) {
            std::cerr << "[settings] cannot read "
                      << install::path_to_utf8(directory / "settings.ini")
                      << ": it is not a settings file; using the defaults, and the file stays as "
                         "it is until a setting is changed\n";
            // Only a mark for now; the end of load() fills it.
            unread_file_fields.emplace();
        }
    } catch (const std::exception& error) {
        std::cerr << "[settings] cannot read settings.ini: " << error.what() << '\n';
        // With no directory, each later save() fails with a message and writes nothing.
        directory.clear();
        file_values.clear();
    }
    for (const Field& field : all_fields()) {
        if (const auto found = file_values.find(field.key); found != file_values.end()) {
            if (!field.parse(settings, found->second))
                std::cerr << "[settings] ignoring " << field.key << '=' << shown(found->second)
                          << '\n';
        }
        if (field.env == nullptr) continue;
        // Applied after the file's value, so the variable wins.
        if (const std::optional<std::string> value = env(field.env)) {
            if (field.apply_env) field.apply_env(settings, value->c_str());
            overrides[field.key] = env_name(field.env);
        }
    }
    // OSK_TEXT counts only when the field's own variable has not set it.
    if (!overrides.contains("input.name_entry") && env_set("OSK_TEXT")) {
        settings.name_entry = NameEntry::fixed;
        overrides["input.name_entry"] = env_name("OSK_TEXT");
    }
    // Taken after the environment was applied: with an earlier snapshot an override would look
    // like a change, and the next save() would replace the file.
    if (unread_file_fields) unread_file_fields = formatted(settings);
}

void Store::Impl::save() {
    std::lock_guard own(saving);
    try {
        if (directory.empty()) throw std::runtime_error("the user data directory is unknown");
        // Held to the end of the try block, so that reading, merging and writing happen under one
        // lock.
        install::SettingsFileLock file(directory);
        install::SettingsFileState state = install::SettingsFileState::missing;
        install::SettingsMap values = install::read_settings_file(directory, state);
        // Nothing of such a file can be kept: it is replaced by a fresh one once a setting
        // changes, and left alone before.
        if (state == install::SettingsFileState::unreadable && unread_file_fields &&
            formatted(settings) == *unread_file_fields)
            return;
        for (const Field& field : all_fields()) {
            if (overrides.contains(field.key)) {
                // The text from load() goes back in: if the file said 30 and the variable says 60,
                // 30 is written. A key the file did not have is left out.
                if (const auto found = file_values.find(field.key); found != file_values.end())
                    values[field.key] = found->second;
                else
                    values.erase(field.key);
            } else {
                values[field.key] = field.format(settings);
            }
        }
        values.erase("input.type_name");
        install::write_settings_file(directory, values);
        unread_file_fields.reset();
    } catch (const std::exception& error) {
        // The caller is not told of a failure; the settings in memory stay as they are.
        std::cerr << "[settings] cannot write settings.ini: " << error.what() << '\n';
    }
}

Store::Store() : impl_(std::make_unique<Impl>()) {}
// Defined after Impl because unique_ptr needs the complete type to delete it.
Store::~Store() = default;

Settings& Store::current() {
    impl_->ensure_loaded();
    return impl_->settings;
}

void Store::save() {
    impl_->ensure_loaded();
    impl_->save();
}

// An empty result means that no variable holds the field. The key must not be null, as it becomes
// a std::string for the lookup.
std::string Store::overridden_by(const char* key) {
    impl_->ensure_loaded();
    const auto found = impl_->overrides.find(key);
    return found != impl_->overrides.end() ? found->second : std::string();
}

const std::filesystem::path& Store::directory() {
    impl_->ensure_loaded();
    return impl_->directory;
}

// The user's settings belong to the process, not to a run: a restart keeps them.
Store& store() {
    static Store process_store;
    return process_store;
}

Settings& current() { return store().current(); }
void save() { store().save(); }
std::string overridden_by(const char* key) { return store().overridden_by(key); }

}  // namespace varnel::settings
