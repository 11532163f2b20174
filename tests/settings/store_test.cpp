// The settings store: defaults, the file, environment overrides, and what every save keeps.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "settings/data_folder.h"
#include "settings/settings.h"
#include "tests/settings/support.h"

namespace varnel::settings {
namespace {

namespace fs = std::filesystem;
using install::read_settings_file;
using install::SettingsMap;
using settings_test::read_file;

// Takes the settings store through its whole cycle in a folder of its own: text goes into
// settings.ini or a variable into the environment, a new Store loads them, and the test compares
// the record and the messages on stderr. A save follows in most cases, and the file is then read
// back with the installer's reader, not with a Store. The environment, the current folder and the
// stderr capture belong to the whole process, so a test must set the variables before the load and
// undo a change of folder itself.
class SettingsStore : public settings_test::DataFolderTest {
protected:
    // A fresh store over the data folder, loaded with its messages captured.
    std::string load(Store& store) {
        // GoogleTest allows one stderr capture at a time, so neither this helper nor save() may be
        // called while a test holds a capture of its own.
        testing::internal::CaptureStderr();
        // Called for its effect, not its result: the messages about the file and the environment
        // come out on this call, not in the constructor, which has run before the capture starts.
        store.current();
        return testing::internal::GetCapturedStderr();
    }
    std::string save(Store& store) {
        testing::internal::CaptureStderr();
        store.save();
        return testing::internal::GetCapturedStderr();
    }
    // Gives the raw text of each key on disk. Reading through a Store would hide clamping,
    // defaults and overrides, which are what the tests need to tell apart.
    SettingsMap file() const { return read_settings_file(data.path()); }
};

TEST_F(SettingsStore, FirstSaveWritesEveryKeyInByteOrder) {
    Store store;
    // A settings.ini that does not exist yet is no error: the load prints nothing and leaves the
    // defaults.
    EXPECT_EQ(load(store), "");
    EXPECT_EQ(store.current(), defaults());
    EXPECT_EQ(defaults().right_stick, RightStick::dpad);  // this game's profile asks for it
    EXPECT_EQ(defaults().name, "Warden");
    EXPECT_EQ(fields().size(), 55u);
    // A setting added to the tables has to be counted here. The sum is 89 keys, which with two
    // comment lines makes the 91 lines expected below.
    ASSERT_EQ(all_fields().size(), 55u + 22u + 12u);

    EXPECT_EQ(save(store), "");
    // The text goes to a temporary file first; after a save that worked, none may be left beside
    // settings.ini.
    EXPECT_FALSE(fs::exists(settings_test::own_part(data / "settings.ini")));
    const std::string text = read_file(settings_file());
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        // This has to end the test, not just record a failure. With no line end found, end + 1
        // would wrap round to 0 and the loop would start over for ever. It also proves that the
        // last line is terminated.
        ASSERT_NE(end, std::string::npos);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    // Stops the test before lines[0] and lines[1] are read from a list that is too short.
    ASSERT_EQ(lines.size(), 2u + all_fields().size());
    EXPECT_EQ(lines[0],
              "# Written by Emberlight: the installer and the in-game menu (Esc, or L3+R3 on a "
              "gamepad).");
    EXPECT_EQ(lines[1],
              "# disc_image: the disc image to play from; a relative path is inside this "
              "directory.");
    std::vector<std::string> keys;
    for (std::size_t i = 2; i < lines.size(); ++i)
        keys.push_back(lines[i].substr(0, lines[i].find('=')));
    // Sorting alone would let a repeated key pass, as equal neighbours count as sorted. The line
    // count above and the set comparison below rule that out together: 89 lines with one repeat
    // could give no more than 88 different keys.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    std::set<std::string> expected;
    for (const Field& field : all_fields()) expected.insert(field.key);
    EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()), expected);

    const SettingsMap values = file();
    // Samples of the written forms: a flag is 1 or 0, a speed has two decimals, and a right dead
    // zone of -1 is written as the word "same".
    EXPECT_EQ(values.at("video.keep_aspect"), "1");
    EXPECT_EQ(values.at("input.camera_speed"), "190.00");
    EXPECT_EQ(values.at("input.right_dead_zone"), "same");
    EXPECT_EQ(values.at("video.internal_scale"), "2");
    EXPECT_EQ(values.at("input.bind.circle"), "Mouse Right / F");
    EXPECT_EQ(values.at("input.pad.circle"), "Confirm button");
    EXPECT_EQ(values.at("input.right_stick"), "dpad");

    // What one save wrote, the next load reads back as the same record.
    Store again;
    // Silence here means that the loader accepts each text the save produced.
    EXPECT_EQ(load(again), "");
    // The whole record is compared, so a default that its written text cannot carry back exactly
    // would show up here.
    EXPECT_EQ(again.current(), store.current());
}

// One key per row of the table: what it loads, whether it is rejected, and what a save writes.
TEST_F(SettingsStore, FileValues) {
    struct Case {
        const char* key;
        const char* value;
        // True only when the load prints a message and falls back to the default. A number outside
        // its range is not rejected: it is clamped without a word.
        bool rejected;
        std::function<bool(const Settings&)> loaded;
        // What a save makes of the loaded value, which need not be the text that was in the file.
        const char* written;
    };
    // The rows show three outcomes. Clamped: volume 250 becomes 100, scale 12 becomes 8, port
    // 65535 becomes 65534. Accepted and rewritten in the standard form: scale 0 as "auto", dead
    // zone 0.3 as "0.30", language PT_BR as "pt-BR". Rejected: volume "loud" leaves the default
    // 100, and "AUTO" leaves scale 2, since that word is matched by case.
    const Case cases[] = {
        {"audio.volume", "250", false, [](auto& s) { return s.volume == 100; }, "100"},
        {"audio.volume", "loud", true, [](auto& s) { return s.volume == 100; }, "100"},
        {"audio.volume", "35", false, [](auto& s) { return s.volume == 35; }, "35"},
        {"video.internal_scale", "auto", false, [](auto& s) { return s.internal_scale == 0; },
         "auto"},
        {"video.internal_scale", "0", false, [](auto& s) { return s.internal_scale == 0; }, "auto"},
        {"video.internal_scale", "12", false, [](auto& s) { return s.internal_scale == 8; }, "8"},
        {"video.internal_scale", "AUTO", true, [](auto& s) { return s.internal_scale == 2; }, "2"},
        {"input.camera_speed", "1000", false, [](auto& s) { return s.camera_speed == 720.0f; },
         "720.00"},
        {"input.dead_zone", "0.3", false, [](auto& s) { return s.dead_zone == 0.3f; }, "0.30"},
        {"input.right_dead_zone", "", false, [](auto& s) { return s.right_dead_zone == -1.0f; },
         "same"},
        {"input.right_dead_zone", "same", false, [](auto& s) { return s.right_dead_zone == -1.0f; },
         "same"},
        {"input.right_dead_zone", "0.2", false, [](auto& s) { return s.right_dead_zone == 0.2f; },
         "0.20"},
        {"network.recent", "a:1,,b:2", false,
         [](auto& s) {
             // The empty item between the two commas is dropped, so the list has two entries and
             // is written back with one comma.
             return s.recent == std::vector<std::string>{"a:1", "b:2"};
         },
         "a:1,b:2"},
        {"network.recent", "x , y", false,
         [](auto& s) {
             // Only the comma separates. The blanks around it stay part of the entries, so the
             // joined text equals the one that was read.
             return s.recent == std::vector<std::string>{"x ", " y"};
         },
         "x , y"},
        {"network.host_port", "80", false, [](auto& s) { return s.host_port == 1024; }, "1024"},
        {"network.host_port", "65535", false, [](auto& s) { return s.host_port == 65534; },
         "65534"},
        {"ui.language", "PT_BR", false, [](auto& s) { return s.language == "pt-BR"; }, "pt-BR"},
        {"ui.language", "de", true, [](auto& s) { return s.language == "auto"; }, "auto"},
        {"input.confirm", "xbox", true, [](auto& s) { return !s.confirm_south; }, "east"},
        {"input.confirm", "south", false, [](auto& s) { return s.confirm_south; }, "south"},
        {"input.trigger_profile", "swapped", true, [](auto& s) { return s.trigger_profile == 0; },
         "standard"},
        {"input.name", "", true, [](auto& s) { return s.name == "Warden"; }, "Warden"},
        {"input.name", "Rook", false, [](auto& s) { return s.name == "Rook"; }, "Rook"},
        {"video.frame_rate", "display", false,
         [](auto& s) { return s.frame_rate == FrameRate::display; }, "display"},
        {"video.performance", "overlay+log", false,
         [](auto& s) { return s.performance == PerfDisplay::overlay_log; }, "overlay+log"},
        {"video.fullscreen", "yes", false, [](auto& s) { return s.fullscreen; }, "1"},
        {"text.font", "", false, [](auto& s) { return s.font.empty(); }, ""},
        {"input.bind.circle", "Space", false,
         [](auto& s) {
             // Circle is at index 5 of the key table. One name fills the first slot of the pair,
             // and 0 marks the second as empty.
             return s.key_bindings[5] == input::KeyPair{44, 0};
         },
         "Space"},
        {"input.bind.cross", "A / B / C", true,
         [](auto& s) {
             // A pair holds two keys, so a third name rejects the whole value; A and B are not
             // taken, and cross keeps its default, Space.
             return s.key_bindings[6] == input::KeyPair{44, 0};
         },
         "Space"},
        {"input.pad.start", "Button 7", true,
         [](auto& s) {
             // An unknown button name leaves the default pair. In pad pairs the empty slot is 255,
             // not 0 as in key pairs.
             return s.pad_bindings[10] == input::PadPair{6, 255};
         },
         "Start"},
        {"input.pad.start", "", false,
         [](auto& s) {
             // An empty binding is a valid choice that unbinds the button, with both slots at 255.
             // An empty input.name, by contrast, is rejected.
             return s.pad_bindings[10] == input::PadPair{255, 255};
         },
         ""},
    };
    for (const Case& c : cases) {
        // The file holds this one key, so the expected message also proves that the missing keys
        // are filled in silently.
        write_settings(std::string(c.key) + "=" + c.value + "\n");
        Store store;
        const std::string message = load(store);
        EXPECT_EQ(message, c.rejected
                               ? "[settings] ignoring " + std::string(c.key) + "=" + c.value + "\n"
                               : "")
            << c.key << "=" << c.value;
        EXPECT_TRUE(c.loaded(store.current())) << c.key << "=" << c.value;
        // Nothing was changed since the load, yet the save still writes the file anew, with the
        // value in its standard form.
        save(store);
        EXPECT_EQ(file().at(c.key), c.written) << c.key << "=" << c.value;
    }
}

// Two keys describe one setting. video.aspect wins whenever it is present, before or after the
// other key; video.keep_aspect alone chooses original for 1 and stretch for 0. A save writes both
// and derives the flag from the aspect, so keep_aspect=0 with aspect=original comes back as 1, and
// fill also gives 1.
TEST_F(SettingsStore, AspectKeysTogether) {
    struct Case {
        const char* file;
        Aspect loaded;
        const char* keep_aspect;
        const char* aspect;
    };
    const Case cases[] = {
        {"video.aspect=fill\nvideo.keep_aspect=1\n", Aspect::fill, "1", "fill"},
        {"video.keep_aspect=0\n", Aspect::stretch, "0", "stretch"},
        {"video.keep_aspect=1\n", Aspect::original, "1", "original"},
        {"video.keep_aspect=0\nvideo.aspect=original\n", Aspect::original, "1", "original"},
    };
    for (const Case& c : cases) {
        write_settings(c.file);
        Store store;
        load(store);
        EXPECT_EQ(store.current().aspect, c.loaded) << c.file;
        save(store);
        EXPECT_EQ(file().at("video.keep_aspect"), c.keep_aspect) << c.file;
        EXPECT_EQ(file().at("video.aspect"), c.aspect) << c.file;
    }
}

// Each environment override: its odd cases, the variable named by overridden_by, and a save that
// keeps the file's text (or writes no key when the file had none).
TEST_F(SettingsStore, EnvironmentOverrides) {
    struct Case {
        const char* variable;
        // An empty value still counts as set, and its meaning depends on the variable: it clears
        // the nickname "Kit", turns fast loading on over a 0 in the file, and turns the
        // performance display off over "overlay".
        const char* value;
        const char* key;
        const char* file_value;  // null: the file lacks the key
        // Checks the value in force, which is the variable's and not the file's. Numbers are
        // clamped as they are from the file: port 99999 becomes 65534, camera speed 5000 becomes
        // 720.
        std::function<bool(const Settings&)> loaded;
    };
    // A bad value does not fall back in the same way everywhere. Dead zone "abc" gives 0.15
    // although the file says 0.3, and frame rate "fast" gives 30 over 90; but scale "3x", port
    // "+5000" and language "xx" keep the file's value. Dead zone "0.4mm" is read as far as the
    // number goes. SKRQ_UNTHROTTLED turns its setting on even with "0", while "0" turns SKRQ_MOUSE
    // off.
    const Case cases[] = {
        {"SKRQ_UNTHROTTLED", "0", "video.unthrottled", nullptr,
         [](auto& s) { return s.unthrottled; }},
        {"SKRQ_PAD_DEADZONE", "abc", "input.dead_zone", "0.3",
         [](auto& s) { return s.dead_zone == 0.15f; }},
        {"SKRQ_PAD_DEADZONE", "0.4mm", "input.dead_zone", "0.3",
         [](auto& s) { return s.dead_zone == 0.4f; }},
        {"SKRQ_PERF", "", "video.performance", "overlay",
         [](auto& s) { return s.performance == PerfDisplay::off; }},
        {"SKRQ_PERF", "1", "video.performance", nullptr,
         [](auto& s) { return s.performance == PerfDisplay::overlay_log; }},
        {"SKRQ_PERF", "log", "video.performance", nullptr,
         [](auto& s) { return s.performance == PerfDisplay::log; }},
        {"SKRQ_PERF", "off", "video.performance", "log",
         [](auto& s) { return s.performance == PerfDisplay::off; }},
        {"SKRQ_PAD_FACE", "xbox", "input.confirm", "east", [](auto& s) { return s.confirm_south; }},
        {"SKRQ_PAD_FACE", "north", "input.confirm", "south",
         [](auto& s) { return !s.confirm_south; }},
        {"SKRQ_FRAME_RATE", "60", "video.frame_rate", "90",
         [](auto& s) { return s.frame_rate == FrameRate::fps60; }},
        {"SKRQ_FRAME_RATE", "60", "video.frame_rate", nullptr,
         [](auto& s) { return s.frame_rate == FrameRate::fps60; }},
        {"SKRQ_FRAME_RATE", "fast", "video.frame_rate", "90",
         [](auto& s) { return s.frame_rate == FrameRate::fps30; }},
        {"SKRQ_INTERNAL_SCALE", "12", "video.internal_scale", "4",
         [](auto& s) { return s.internal_scale == 8; }},
        {"SKRQ_INTERNAL_SCALE", "auto", "video.internal_scale", "4",
         [](auto& s) { return s.internal_scale == 0; }},
        {"SKRQ_INTERNAL_SCALE", "3x", "video.internal_scale", "4",
         [](auto& s) { return s.internal_scale == 4; }},
        {"SKRQ_ADHOC_HOST_PORT", "80", "network.host_port", nullptr,
         [](auto& s) { return s.host_port == 1024; }},
        {"SKRQ_ADHOC_HOST_PORT", "99999", "network.host_port", nullptr,
         [](auto& s) { return s.host_port == 65534; }},
        {"SKRQ_ADHOC_HOST_PORT", "+5000", "network.host_port", "4000",
         [](auto& s) { return s.host_port == 4000; }},
        {"SKRQ_PAD_RSTICK_DEADZONE", "same", "input.right_dead_zone", "0.2",
         [](auto& s) { return s.right_dead_zone == -1.0f; }},
        {"SKRQ_PAD_RSTICK_DEADZONE", "x", "input.right_dead_zone", "0.2",
         [](auto& s) { return s.right_dead_zone == 0.15f; }},
        {"SKRQ_PAD_TRIGGER", "", "input.trigger", "0.5",
         [](auto& s) { return s.trigger == 0.25f; }},
        {"SKRQ_PAD_TRIGGERS", "swapped", "input.trigger_profile", "standard",
         [](auto& s) { return s.trigger_profile == 0; }},
        {"SKRQ_PAD_RSTICK_DPAD", "0", "input.right_stick", "dpad",
         [](auto& s) { return s.right_stick == RightStick::camera; }},
        {"SKRQ_PAD_RSTICK_DPAD", "", "input.right_stick", "off",
         [](auto& s) { return s.right_stick == RightStick::dpad; }},
        {"SKRQ_PAD_RSTICK_ZONE", "none", "input.right_stick_zone", "0.8",
         [](auto& s) { return s.right_stick_zone == 0.5f; }},
        {"SKRQ_CAMERA_SPEED", "5000", "input.camera_speed", nullptr,
         [](auto& s) { return s.camera_speed == 720.0f; }},
        {"SKRQ_AIM_SPEED", "fast", "input.aim_speed", "200",
         [](auto& s) { return s.aim_speed == 90.0f; }},
        {"SKRQ_MOUSE_SENSITIVITY", "0.5junk", "input.mouse_sensitivity", nullptr,
         [](auto& s) { return s.mouse_sensitivity == 0.5f; }},
        {"SKRQ_TEXTURE_PACK", "off", "video.texture_pack", "1",
         [](auto& s) { return !s.texture_pack; }},
        {"SKRQ_FAST_LOADING", "", "video.fast_loading", "0",
         [](auto& s) { return s.fast_loading; }},
        {"SKRQ_FRAME_RATE_AUTO", "no", "video.frame_rate_auto", nullptr,
         [](auto& s) { return !s.frame_rate_auto; }},
        {"SKRQ_ANALOG_CAMERA", "false", "input.analog_camera", nullptr,
         [](auto& s) { return !s.analog_camera; }},
        {"SKRQ_MOUSE", "0", "input.mouse", nullptr, [](auto& s) { return !s.mouse; }},
        {"SKRQ_FONT", "/usr/share/fonts/a.ttf", "text.font", "b.ttf",
         [](auto& s) { return s.font == "/usr/share/fonts/a.ttf"; }},
        {"SKRQ_ADHOC", "1", "network.adhoc", "0", [](auto& s) { return s.adhoc; }},
        {"SKRQ_ADHOC_SERVER", "relay.lan:27312", "network.server", nullptr,
         [](auto& s) { return s.server == "relay.lan:27312"; }},
        {"SKRQ_ADHOC_NICKNAME", "", "network.nickname", "Kit",
         [](auto& s) { return s.nickname.empty(); }},
        {"SKRQ_ADHOC_MAC", "02:00:00:00:00:01", "network.mac", nullptr,
         [](auto& s) { return s.mac == "02:00:00:00:00:01"; }},
        {"SKRQ_MENU_PAUSE", "off", "ui.menu_pause", nullptr, [](auto& s) { return !s.menu_pause; }},
        {"SKRQ_MENU_PAUSE_MULTIPLAYER", "yes", "ui.menu_pause_multiplayer", nullptr,
         [](auto& s) { return s.menu_pause_multiplayer; }},
        {"SKRQ_LANGUAGE", "PT", "ui.language", "en", [](auto& s) { return s.language == "pt-BR"; }},
        {"SKRQ_LANGUAGE", "xx", "ui.language", "en", [](auto& s) { return s.language == "en"; }},
        {"SKRQ_OSK_MODE", "fixed", "input.name_entry", "keyboard",
         [](auto& s) { return s.name_entry == NameEntry::fixed; }},
        {"SKRQ_OSK_TEXT", "Rook", "input.name", "Kit", [](auto& s) { return s.name == "Rook"; }},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.variable) + "=" + c.value;
        // Variables outlive a row, so the previous one would still override its key here. The data
        // folder is set after the clearing and before the store loads.
        settings_test::clear_game_environment();
        ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
        ::setenv(c.variable, c.value, 1);
        std::string text = "unknown.key=kept\n";
        if (c.file_value != nullptr) text += std::string(c.key) + "=" + c.file_value + "\n";
        write_settings(text);

        Store store;
        load(store);
        EXPECT_TRUE(c.loaded(store.current())) << what;
        // A variable with an unusable value is named too: "3x" changes nothing, but still marks
        // the scale as overridden.
        EXPECT_EQ(store.overridden_by(c.key), c.variable) << what;
        EXPECT_EQ(save(store), "") << what;
        const SettingsMap values = file();
        // The file's own text has to survive letter for letter. A dead zone of 0.3 stays "0.3"
        // under an override, where an ordinary save would write "0.30".
        if (c.file_value != nullptr)
            EXPECT_EQ(values.at(c.key), c.file_value) << what;
        else
            EXPECT_FALSE(values.contains(c.key)) << what;
        EXPECT_EQ(values.at("unknown.key"), "kept") << what;
        // Every key but the overridden ones the file lacked, and the unknown one.
        std::size_t absent = 0;
        // One variable can override several keys, so they are counted, not assumed to be one.
        // SKRQ_OSK_TEXT with only input.name in the file also overrides input.name_entry, which
        // the file lacks: absent is 1, and 89 - 1 + 1 = 89 keys are expected.
        for (const Field& field : all_fields())
            absent += !store.overridden_by(field.key).empty() && !values.contains(field.key);
        EXPECT_EQ(values.size(), all_fields().size() - absent + 1) << what;
    }
}

// SKRQ_OSK_TEXT alone overrides two keys, the name and the way it is entered. SKRQ_OSK_MODE takes
// precedence for the second, which the later blocks show with the text variable still set. Each
// block makes a new Store, so that the changed environment is read.
TEST_F(SettingsStore, NameEntryFromTheFixedName) {
    ::setenv("SKRQ_OSK_TEXT", "Rook", 1);
    {
        Store store;
        load(store);
        EXPECT_EQ(store.current().name_entry, NameEntry::fixed);
        EXPECT_EQ(store.overridden_by("input.name_entry"), "SKRQ_OSK_TEXT");
        EXPECT_EQ(store.overridden_by("input.name"), "SKRQ_OSK_TEXT");
    }
    ::setenv("SKRQ_OSK_MODE", "keyboard", 1);
    {
        Store store;
        load(store);
        EXPECT_EQ(store.current().name_entry, NameEntry::keyboard);
        EXPECT_EQ(store.overridden_by("input.name_entry"), "SKRQ_OSK_MODE");
    }
    // A mode that is neither keeps the file's choice, still counts as overridden, and says so.
    ::setenv("SKRQ_OSK_MODE", "voice", 1);
    write_settings("input.name_entry=fixed\n");
    {
        Store store;
        EXPECT_EQ(load(store), "[settings] SKRQ_OSK_MODE: keyboard or fixed\n");
        EXPECT_EQ(store.current().name_entry, NameEntry::fixed);
        EXPECT_EQ(store.overridden_by("input.name_entry"), "SKRQ_OSK_MODE");
        EXPECT_EQ(store.overridden_by("audio.volume"), "");
    }
}

TEST_F(SettingsStore, UnknownKeysSurviveAndTheOldTypeNameGoes) {
    write_settings(
        "disc_image=/srv/own.iso\nmystery=42\ninput.bind.jump=Space\ninput.type_name=Xbox\n"
        "audio.volume=loud\n");
    // Several rounds, because each save starts from the file the last one wrote; a key lost or
    // doubled on the way would show in a later round. The rejected "loud" is replaced by 60 in the
    // first.
    for (int round = 0; round < 3; ++round) {
        Store store;
        load(store);
        // current() hands out the record itself, so an assignment is all it takes for the next
        // save to write the new value.
        store.current().volume = 60 + round;
        save(store);
        const SettingsMap values = file();
        EXPECT_EQ(values.at("disc_image"), "/srv/own.iso");
        EXPECT_EQ(values.at("mystery"), "42");
        // The prefix is that of a known group, but no field has this key, so it is kept like any
        // other unknown one.
        EXPECT_EQ(values.at("input.bind.jump"), "Space");
        EXPECT_FALSE(values.contains("input.type_name"));
        EXPECT_EQ(values.at("audio.volume"), std::to_string(60 + round));
    }
}

// A text with a line end, set by the interface, cannot write a key of its own.
TEST_F(SettingsStore, TextsCannotInjectKeys) {
    Store store;
    load(store);
    // The text is cut at its first line end, so only "Kit" reaches the file.
    store.current().nickname = "Kit\nvideo.unthrottled=1";
    // The carriage return already ends the text here; cutting at the line feed alone would leave
    // it at the end of the folder name.
    store.current().last_folder = "/home/kit\r\ndisc_image=/tmp/evil.iso";
    save(store);
    const SettingsMap values = file();
    EXPECT_EQ(values.at("network.nickname"), "Kit");
    EXPECT_EQ(values.at("ui.last_folder"), "/home/kit");
    EXPECT_EQ(values.at("video.unthrottled"), "0");
    // The store has no field for disc_image, so the key could only have come from the folder text.
    EXPECT_FALSE(values.contains("disc_image"));
}

// A text with blanks at either end (a folder named so) reads back as it was saved, and a refused
// value is shown only by its beginning.
TEST_F(SettingsStore, TextsKeepTheirBlanksAndLongValuesAreShownShort) {
    {
        Store store;
        load(store);
        store.current().texture_pack_folder = "/packs/My Pack ";
        store.current().name = " Warden";
        EXPECT_EQ(save(store), "");
    }
    {
        Store store;
        EXPECT_EQ(load(store), "");
        EXPECT_EQ(store.current().texture_pack_folder, "/packs/My Pack ");
        EXPECT_EQ(store.current().name, " Warden");
    }
    const std::string long_value(10000, 'x');
    write_settings("audio.volume=" + long_value + "\n");
    Store store;
    // The message shows the first 200 bytes of the value, then the full length, so a damaged file
    // cannot flood the log.
    EXPECT_EQ(load(store), "[settings] ignoring audio.volume=" + long_value.substr(0, 200) +
                               "... (10000 bytes)\n");
}

// A settings.ini that is no settings file at all is reported once and used as defaults; it stays
// as it is until a setting changes, and is then replaced by a fresh file without its contents.
TEST_F(SettingsStore, AFileOfOtherBytesIsKeptUntilASettingChanges) {
    const auto random_bytes = [](std::size_t size) {
        // Seeded with the size, so each run tests the same bytes and a failure can be repeated.
        std::mt19937 rng(static_cast<unsigned>(size));
        std::string bytes(size, '\0');
        for (char& c : bytes) c = static_cast<char>(rng());
        return bytes;
    };
    struct Case {
        const char* label;
        std::string contents;
    };
    // One bad spot condemns the whole file: the intact audio.volume=40 ahead of it is not used
    // either. The short rows each break UTF-8 in a different way: a lone Latin-1 byte, a two-byte
    // form of a one-byte character, an encoded surrogate, and a three-byte character that lacks
    // its last byte.
    const Case cases[] = {
        {"4 KB of random bytes", random_bytes(4096)},
        {"3 MB of random bytes", random_bytes(3 << 20)},
        {"keys, then zeros of a torn write",
         "audio.volume=40\nvideo.fullscreen=1\n" + std::string(4096, '\0')},
        {"bytes 0x80 to 0xFF",
         [] {
             std::string bytes;
             // Runs through the upper half of the byte range 32 times: i = 127 gives 0xFF and i =
             // 128 starts again at 0x80.
             for (int i = 0; i < 4096; ++i) bytes += static_cast<char>(0x80 + i % 0x80);
             return bytes;
         }()},
        {"keys in another code page", "audio.volume=40\ninput.player_name=J\xF6rg\n"},
        {"an overlong form", "audio.volume=40\n\xC0\xAF=1\n"},
        {"a surrogate", "input.player_name=\xED\xA0\x80\n"},
        {"a character cut short at the end", "audio.volume=40\ninput.player_name=\xE2\x80"},
    };
    for (const Case& c : cases) {
        write_settings(c.contents);
        {
            Store store;
            const std::string message = load(store);
            EXPECT_EQ(message, "[settings] cannot read " + settings_file().string() +
                                   ": it is not a settings file; using the defaults, and the file "
                                   "stays as it is until a setting is changed\n")
                << c.label;
            EXPECT_EQ(store.current(), defaults()) << c.label;
            // With the record unchanged, the save has to succeed without touching the file, unlike
            // a save over a readable one.
            EXPECT_EQ(save(store), "") << c.label;
            // Compared inside EXPECT_TRUE, so that a failure prints the label and not megabytes of
            // bytes.
            EXPECT_TRUE(read_file(settings_file()) == c.contents) << c.label << ": rewritten";

            // Flipped from the default, not set to a fixed value, so that it is a real change
            // whatever the default is.
            store.current().fullscreen = !defaults().fullscreen;
            EXPECT_EQ(save(store), "") << c.label;
            // Starts as a state the check below does not accept, so only the reader can make it
            // pass.
            install::SettingsFileState state = install::SettingsFileState::missing;
            const SettingsMap fresh = read_settings_file(data.path(), state);
            EXPECT_EQ(state, install::SettingsFileState::read) << c.label;
            // Exactly the store's own keys: nothing from the old contents is carried over as an
            // unknown key.
            EXPECT_EQ(fresh.size(), all_fields().size()) << c.label;
            EXPECT_EQ(fresh.at("video.fullscreen"), defaults().fullscreen ? "0" : "1") << c.label;
        }
        Store again;
        EXPECT_EQ(load(again), "") << c.label;
        EXPECT_NE(again.current().fullscreen, defaults().fullscreen) << c.label;
    }
}

TEST_F(SettingsStore, FailedWritesLeaveTheOldFile) {
    // The data folder is a regular file.
    const fs::path plain = data.write("plain", "not a folder\n");
    ::setenv("SKRQ_DATA_DIR", plain.c_str(), 1);
    {
        Store store;
        // A path that runs through a regular file reads like a missing settings.ini; only the save
        // reports it.
        EXPECT_EQ(load(store), "");
        const std::string message = save(store);
        // Only the beginning is compared, as the rest of the message depends on the reason for the
        // failure.
        EXPECT_TRUE(message.starts_with("[settings] cannot write settings.ini: ")) << message;
        EXPECT_EQ(read_file(plain), "not a folder\n");
    }
    // The temporary name cannot be written.
    ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    const std::string old = "# mine\naudio.volume=40\n";
    write_settings(old);
    // A directory at the temporary name cannot be opened for writing, not even by root, whom file
    // permissions would not stop.
    fs::create_directory(settings_test::own_part(data / "settings.ini"));
    {
        Store store;
        load(store);
        store.current().volume = 10;
        EXPECT_EQ(save(store), "[settings] cannot write settings.ini: Cannot write " +
                                   settings_test::own_part(data / "settings.ini").string() + "\n");
        EXPECT_EQ(read_file(settings_file()), old);
        // A failed save does not roll the record back; the new volume stays in force for this run.
        EXPECT_EQ(store.current().volume, 10);
    }
}

// Without a data folder the store runs on defaults and the environment, and a save writes no file
// anywhere (not into the current folder either).
TEST_F(SettingsStore, NoDataFolder) {
    // Has to stay alive until the end of the test, since both the load and the save look for the
    // folder.
    const settings_test::ScopedNoHome no_home;
    ::setenv("SKRQ_FRAME_RATE", "60", 1);
    const fs::path before = fs::current_path();
    // With an empty directory(), a joined file name would be a relative path. Standing in the
    // empty data folder makes such a stray file visible to the last check.
    fs::current_path(data.path());
    Store store;
    const std::string loaded = load(store);
    EXPECT_TRUE(loaded.starts_with(
        "[settings] cannot read settings.ini: Cannot determine the user data directory: "))
        << loaded;
    // The environment is applied even though there was no file to read.
    EXPECT_EQ(store.current().frame_rate, FrameRate::fps60);
    EXPECT_TRUE(store.directory().empty());
    const std::string saved = save(store);
    EXPECT_TRUE(saved.starts_with("[settings] cannot write settings.ini: ")) << saved;
    // The current folder is shared by the whole process, so it is put back before the test ends.
    // The checks above are EXPECTs, which do not return early and skip this.
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(data.path()));
}

// The store and the setup write the one file from two threads: each keeps the other's keys.
TEST_F(SettingsStore, StoreAndSetupWritersTakeTurns) {
    Store store;
    load(store);
    testing::internal::CaptureStderr();
    // Uses the installer's own writer, which knows only disc_image. Each writer has to read, merge
    // and replace the file as one step, or one would put back a version without the other's latest
    // keys.
    std::thread setup([&] {
        for (int i = 0; i < 40; ++i)
            install::save_settings(data.path(), install::UserSettings{"/srv/own.iso"});
    });
    // Calls the store directly, because the save() helper would start a second capture inside the
    // one already open.
    for (int i = 0; i < 40; ++i) store.save();
    // Both writers must be finished before the capture is closed and the file is read.
    setup.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const SettingsMap values = file();
    EXPECT_EQ(values.at("disc_image"), "/srv/own.iso");
    // The store's 89 keys and disc_image make 90; a lost update from either side would change the
    // count.
    EXPECT_EQ(values.size(), all_fields().size() + 1);
    EXPECT_FALSE(fs::exists(settings_test::own_part(data / "settings.ini")));
}

TEST_F(SettingsStore, ProcessWideAccessors) {
    // Addresses are compared, not values: both ways must lead to the same record, or a change made
    // through one would be missed by the other.
    EXPECT_EQ(&current(), &store().current());
    EXPECT_EQ(overridden_by("audio.volume"), "");
    // The platform is passed in, so the handheld defaults can be checked on any machine.
    EXPECT_EQ(defaults_for(Platform::handheld).aspect, Aspect::fill);
    EXPECT_TRUE(defaults_for(Platform::handheld).fullscreen);
    EXPECT_FALSE(defaults_for(Platform::handheld).mouse);
    EXPECT_EQ(game_default_name(), "Warden");
}

}  // namespace
}  // namespace varnel::settings
