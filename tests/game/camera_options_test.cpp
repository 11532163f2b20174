// The "modern-camera" provider's options in launcher.ini, the save status, the large-enemy name
// table and the provider record.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "game/hooks/camera_provider.h"
#include "game/hooks/hook_conventions.h"
#include "game/hooks/monster_names.h"
#include "settings/launcher_ini.h"
#include "tests/support/temp_folder.h"

namespace varnel::tq {
namespace {

// Each row stores one raw text and reads the options back, which shows two different outcomes. A
// number out of range is clamped to the nearest bound, so -90 becomes -45 and 99 becomes 85. Text
// that isn't wholly a finite number gives the option's default, so "abc", "inf" and even "0.2 "
// with its trailing space are dropped.
TEST(CameraOptions, ReadingRules) {
    skrq_test::TempFolder data;
    ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    struct Case {
        const char* key;
        const char* value;
        // A pointer to member lets one loop check a different option in each row.
        float modern_camera::Controls::*number;
        float expected;
    };
    const Case numbers[] = {
        {"modern_camera.pitch_min", "-90", &modern_camera::Controls::pitch_min, -45},
        {"modern_camera.smoothing", "abc", &modern_camera::Controls::smoothing, 0},
        {"modern_camera.pitch_max", "99", &modern_camera::Controls::pitch_max, 85},
        {"modern_camera.aim_deadzone", "0.2 ", &modern_camera::Controls::aim_deadzone, 0.12f},
        {"modern_camera.response_curve", "inf", &modern_camera::Controls::response_curve, 1.8f},
        {"modern_camera.aim_curve", "2.5", &modern_camera::Controls::aim_curve, 2.5f},
    };
    // The keys pile up in one file as the loop runs, so a later row is read with the earlier ones
    // still set. Each row checks just its own field.
    for (const Case& c : numbers) {
        ASSERT_TRUE(launcher_ini::set(c.key, c.value));
        EXPECT_FLOAT_EQ(modern_camera::read_options().*c.number, c.expected) << c.key;
    }
    // Each word asks for the opposite of the option's default (targeting on, invert_vertical off).
    // If the reader accepted the words, both checks below would fail.
    ASSERT_TRUE(launcher_ini::set("modern_camera.targeting", "false"));
    ASSERT_TRUE(launcher_ini::set("modern_camera.invert_vertical", "true"));
    EXPECT_TRUE(modern_camera::read_options().targeting);
    EXPECT_FALSE(modern_camera::read_options().invert_vertical);
    // The same two requests written as digits do take effect.
    ASSERT_TRUE(launcher_ini::set("modern_camera.targeting", "0"));
    ASSERT_TRUE(launcher_ini::set("modern_camera.invert_vertical", "1"));
    EXPECT_FALSE(modern_camera::read_options().targeting);
    EXPECT_TRUE(modern_camera::read_options().invert_vertical);
    ::unsetenv("SKRQ_DATA_DIR");
}

TEST(CameraOptions, SixteenKeysInOrderAndFailedWrite) {
    skrq_test::TempFolder data;
    ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    // Default controls are written out in full, so the list below also pins the defaults: numbers
    // carry six decimals and switches are 0 or 1.
    ASSERT_TRUE(modern_camera::write_options(modern_camera::Controls{}));
    std::ifstream in(data / "launcher.ini");
    std::string line;
    std::vector<std::string> lines;
    while (std::getline(in, line)) lines.push_back(line);
    const char* expected[] = {
        "modern_camera.horizontal_sensitivity=1.000000",
        "modern_camera.vertical_sensitivity=1.000000",
        "modern_camera.response_curve=1.800000",
        "modern_camera.pitch_min=-20.000000",
        "modern_camera.pitch_max=70.000000",
        "modern_camera.smoothing=0.000000",
        "modern_camera.invert_horizontal=0",
        "modern_camera.invert_vertical=0",
        "modern_camera.targeting=1",
        "modern_camera.aim_sensitivity=1.000000",
        "modern_camera.aim_curve=2.000000",
        "modern_camera.aim_smoothing=30.000000",
        "modern_camera.aim_deadzone=0.120000",
        "modern_camera.aim_enabled=1",
        "modern_camera.aim_invert_horizontal=0",
        "modern_camera.aim_invert_vertical=0",
    };
    // An ASSERT, because the loop below uses one index for both lists and would run past the
    // shorter one.
    ASSERT_EQ(lines.size(), std::size(expected));
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i], expected[i]);
        // The key table has to stay in the same order as the written lines. Moving an option in
        // one place alone fails here.
        EXPECT_EQ(lines[i].substr(0, lines[i].find('=')), modern_camera::option_key(i));
    }

    // A regular file where the data folder should be: every write fails (also as root).
    const auto blocked = data / "not-a-folder";
    std::ofstream(blocked) << "x";
    ::setenv("SKRQ_DATA_DIR", blocked.c_str(), 1);
    modern_camera::mark_options_changed(modern_camera::Controls{});
    modern_camera::save_options();
    EXPECT_EQ(modern_camera::options_status(),
              "Could not save all camera options. Changes apply for this session.");
    ::setenv("SKRQ_DATA_DIR", data.path().c_str(), 1);
    // With the folder usable again, a successful save must also remove the message left by the
    // failed one.
    modern_camera::mark_options_changed(modern_camera::Controls{});
    modern_camera::save_options();
    EXPECT_EQ(modern_camera::options_status(), "");
    ::unsetenv("SKRQ_DATA_DIR");
}

TEST(LargeEnemyNames, ExactlyTheSixtyIds) {
    std::vector<std::uint32_t> named;
    // The scan goes upwards, so the ids it collects are already sorted.
    for (std::uint32_t id = 0; id < 300; ++id)
        if (monster_hp::display_name(id) != nullptr) named.push_back(id);
    std::vector<std::uint32_t> expected = {1,  2,  6,  7,  8,  11, 14, 15, 17, 20, 21, 22, 26,
                                           27, 28, 31, 33, 58, 59, 60, 64, 65, 67, 68, 71};
    for (std::uint32_t id = 36; id <= 55; ++id) expected.push_back(id);
    for (std::uint32_t id = 75; id <= 89; ++id) expected.push_back(id);
    // The two runs were appended after 71, though 36 to 55 belong between 33 and 58, so the list
    // needs sorting before it can be compared. The total is 25 single ids, 20 and 15, which makes
    // 60.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(named, expected);
    EXPECT_EQ(named.size(), 60u);
    for (std::uint32_t id : {56u, 57u, 61u, 62u, 63u, 66u, 69u, 70u, 72u, 73u, 74u, 90u, 0u})
        EXPECT_EQ(monster_hp::display_name(id), nullptr) << id;
    // The largest id lies far beyond the scan above and must also give null.
    EXPECT_EQ(monster_hp::display_name(0xFFFFFFFF), nullptr);
}

TEST(CameraProvider, RecordAndBadgeRule) {
    OverlayProvider seen;
    // The registrar keeps the record, so the test can look at its fields without a real overlay.
    set_provider_registrar([&](OverlayProvider p) {
        seen = std::move(p);
        return true;
    });
    bool monster_panel = false;
    set_provider_queries(
        {[&](const std::string& id) { return id == "monster-hp" && monster_panel; },
         [](const std::string&, const std::string&) { return true; }});
    ASSERT_TRUE(modern_camera::register_mod());
    EXPECT_EQ(seen.id, "modern-camera");
    EXPECT_EQ(seen.hooks,
              (std::vector<std::string>{"modern_camera", "target_camera", "camera_aim"}));
    EXPECT_FALSE(seen.interactive);
    EXPECT_NE(seen.draw_settings, nullptr);
    EXPECT_FALSE(seen.visible());  // no target
    // Both callbacks hold references to locals of this test, so they must be taken out before
    // those locals end.
    set_provider_registrar(nullptr);
    set_provider_queries({});
}

}  // namespace
}  // namespace varnel::tq
