// Window events and input devices on the GPU harness: keys held in the focused window (xdotool),
// virtual gamepads plugged in and out, sticks and triggers, mouse and touch events, and the
// hotkeys, all through pump_events.
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "gpu/vulkan/renderer_impl.h"
#include "gpu/vulkan/screenshots.h"
#include "profile/game_profile.h"
#include "settings/settings.h"
#include "tests/gpu/vulkan/renderer_gpu_support.h"

// Last: the X11 headers define names that clash with GoogleTest's.
#include <SDL_syswm.h>
#undef None
#undef Bool
#undef Status
#undef True
#undef False
#undef Success

namespace varnel::gpu {
namespace {

namespace fs = std::filesystem;
using input::PadState;
using test::initialize_captured;

constexpr std::uint32_t cross = 0x4000, circle = 0x2000, l_button = 0x100, r_button = 0x200;

struct InputTest : ::testing::Test {
    VulkanRenderer renderer;
    std::string startup;
    std::vector<SDL_JoystickID> attached;

    void SetUp() override {
        // Other tests' windows share the display and take the focus at any moment; SDL drops
        // pad input of an application without focus unless told otherwise.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        settings::current().right_stick = settings::RightStick::camera;
        bool ok = false;
        std::string error;
        startup = initialize_captured(renderer, ok, error);
        ASSERT_TRUE(ok) << error;
        drain();
    }
    void TearDown() override {
        for (SDL_JoystickID id : attached) detach(id);
        drain();
        renderer.shutdown();
    }

    // pump_events with its output.
    std::string pump() {
        ::testing::internal::CaptureStdout();
        renderer.pump_events();
        return ::testing::internal::GetCapturedStdout();
    }
    void drain() {
        for (int i = 0; i < 3; ++i) pump();
    }

    SDL_JoystickID attach(const char* name, SDL_JoystickType type, Uint16 vendor = 0,
                          Uint16 product = 0) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = Uint16(type);
        d.naxes = 6;
        d.nbuttons = 15;
        d.vendor_id = vendor;
        d.product_id = product;
        d.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        attached.push_back(id);
        return id;
    }
    void detach(SDL_JoystickID id) {
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        std::erase(attached, id);
    }
    SDL_Joystick* open_joystick() { return SDL_GameControllerGetJoystick(renderer.gamepad()); }

    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    void push_key(SDL_Scancode code) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = code;
        push(e);
    }
};

TEST_F(InputTest, GamepadsConnectReplaceAndDisconnect) {
    EXPECT_NE(startup.find("[pad] no gamepad connected, keyboard only\n"), std::string::npos)
        << startup;
    const SDL_JoystickID first = attach("Test Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    EXPECT_EQ(pump(), "[pad] Test Pad connected; confirm on circle, right stick as camera\n");
    ASSERT_NE(renderer.gamepad(), nullptr);

    // A second real pad is ignored; the input script's pad replaces the open one.
    const SDL_JoystickID second = attach("Second Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    EXPECT_EQ(pump(), "");
    EXPECT_EQ(SDL_JoystickInstanceID(open_joystick()), first);
    settings::current().confirm_south = true;
    settings::current().right_stick = settings::RightStick::off;
    const SDL_JoystickID script = attach("Varnel input script", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    EXPECT_EQ(pump(),
              "[pad] Varnel input script connected; confirm on the south button, right stick "
              "off\n");
    EXPECT_EQ(SDL_JoystickInstanceID(open_joystick()), script);
    settings::current().confirm_south = false;
    settings::current().right_stick = settings::RightStick::dpad;

    // Removing a pad that is not open changes nothing; removing the open one opens the next.
    detach(second);
    EXPECT_EQ(pump(), "");
    EXPECT_EQ(SDL_JoystickInstanceID(open_joystick()), script);
    detach(script);
    EXPECT_EQ(pump(),
              "[pad] gamepad disconnected\n"
              "[pad] Test Pad connected; confirm on circle, right stick as D-pad\n");
    EXPECT_EQ(SDL_JoystickInstanceID(open_joystick()), first);
    detach(first);
    EXPECT_EQ(pump(), "[pad] gamepad disconnected\n[pad] no gamepad connected, keyboard only\n");
    EXPECT_EQ(renderer.gamepad(), nullptr);

    // A joystick SDL has no mapping for is named and left alone.
    attach("Odd Stick", SDL_JOYSTICK_TYPE_UNKNOWN, 0x1234, 0x5678);
    pump();
    ::testing::internal::CaptureStdout();
    renderer.impl().input_part.scan_gamepads();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[pad] Odd Stick has no gamepad mapping, ignored\n");
    EXPECT_EQ(renderer.gamepad(), nullptr);
}

TEST_F(InputTest, FaceButtonsKeepTheirPositionsOnPadsNumberedByLabel) {
    // A pad that SDL would number by its labels unless told to use positions.
    const SDL_JoystickID id = attach("Label Pad", SDL_JOYSTICK_TYPE_UNKNOWN, 0x2345, 0x6789);
    char guid[64];
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id)
            SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(i), guid, sizeof guid);
    const std::string g = guid;
    SDL_GameControllerAddMapping((g + ",Label Pad,a:b1,b:b0,x:b3,y:b2,leftx:a0,lefty:a1,"
                                      "hint:SDL_GAMECONTROLLER_USE_BUTTON_LABELS:=1")
                                     .c_str());
    SDL_GameControllerAddMapping((g + ",Label Pad,a:b0,b:b1,x:b2,y:b3,leftx:a0,lefty:a1,"
                                      "hint:!SDL_GAMECONTROLLER_USE_BUTTON_LABELS:=1")
                                     .c_str());
    pump();
    ::testing::internal::CaptureStdout();
    renderer.impl().input_part.scan_gamepads();
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(renderer.gamepad(), nullptr);
    // Button 0 is the south button: cross, with confirm on circle.
    SDL_JoystickSetVirtualButton(open_joystick(), 0, 1);
    pump();
    EXPECT_EQ(renderer.pad().buttons & (cross | circle), cross);
    SDL_JoystickSetVirtualButton(open_joystick(), 0, 0);
    pump();
    EXPECT_EQ(renderer.pad().buttons & (cross | circle), 0u);
}

TEST_F(InputTest, SticksTriggersAndRightStickModes) {
    attach("Test Pad", SDL_JOYSTICK_TYPE_GAMECONTROLLER);
    pump();
    SDL_Joystick* j = open_joystick();
    ASSERT_NE(j, nullptr);
    auto sample = [&] {
        pump();
        return renderer.pad();
    };
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 3277);  // 0.1: inside the dead zone
    EXPECT_EQ(sample().left_x, 128);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 32767);
    PadState p = sample();
    EXPECT_EQ(p.left_x, 255);
    EXPECT_EQ(p.left_y, 128);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_LEFTX, 0);

    // Right stick as camera, as D-pad and off.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    p = sample();
    EXPECT_EQ(p.right_x, 255);
    EXPECT_EQ(p.buttons, 0u);
    settings::current().invert_camera_x = true;
    EXPECT_EQ(sample().right_x, 1);
    settings::current().invert_camera_x = false;
    settings::current().right_stick = settings::RightStick::dpad;
    p = sample();
    EXPECT_EQ(p.right_x, 128);
    EXPECT_EQ(p.buttons, 0x20u);
    settings::current().right_stick = settings::RightStick::off;
    p = sample();
    EXPECT_EQ(p.right_x, 128);
    EXPECT_EQ(p.buttons, 0u);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_RIGHTX, 0);

    // A trigger past "input.trigger" presses L or R, also with a profile beyond the list.
    // SDL spreads a trigger's 0..1 over the joystick axis' whole range.
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    settings::current().trigger = 0.5f;
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -6554);  // 0.4
    EXPECT_EQ(sample().buttons, 0u);
    for (std::uint32_t profile : {0u, std::uint32_t(game().trigger_profiles.size() + 1), 7u}) {
        settings::current().trigger_profile = profile;
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 20000);
        EXPECT_EQ(sample().buttons, l_button) << profile;
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
        EXPECT_EQ(sample().buttons, r_button) << profile;
        SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    }
    settings::current() = settings::Settings(settings::defaults());
}

TEST_F(InputTest, MouseMotionCountsOnlyFromTheRightMouse) {
    // Whether the window has the focus is up to the shared display: free the pointer first.
    renderer.set_pointer_free(true);
    pump();
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
    renderer.set_scripted_input(true);  // captures without focus and leaves relative mode alone
    renderer.set_pointer_free(false);
    pump();
    ASSERT_TRUE(renderer.mouse_captured());
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
    renderer.take_mouse_motion();
    for (Uint32 which : {0u, 0xFFFFFFFFu, 0xFFFFFF00u}) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.which = which;
        e.motion.xrel = 5;
        e.motion.yrel = -2;
        push(e);
    }
    pump();
    const MouseMotion m = renderer.take_mouse_motion();
    EXPECT_EQ(m.dx, 5);
    EXPECT_EQ(m.dy, -2);
    EXPECT_EQ(renderer.take_mouse_motion().dx, 0);

    // The script's mouse button is gathered while captured; a real one is not.
    SDL_Event b{};
    b.type = SDL_MOUSEBUTTONDOWN;
    b.button.which = 0;
    b.button.button = 1;
    push(b);
    pump();
    EXPECT_EQ(renderer.impl().input_part.mouse_buttons(), 0u);
    b.button.which = 0xFFFFFF00u;
    push(b);
    pump();
    EXPECT_EQ(renderer.impl().input_part.mouse_buttons(), 2u);
    EXPECT_EQ(renderer.pad().buttons & 0x1000, 0x1000u);  // mouse button 1: triangle
    b.type = SDL_MOUSEBUTTONUP;
    b.button.which = 0;
    push(b);
    pump();
    EXPECT_EQ(renderer.impl().input_part.mouse_buttons(), 0u);

    renderer.set_pointer_free(true);
    pump();
    EXPECT_FALSE(renderer.mouse_captured());
    EXPECT_EQ(SDL_GetRelativeMouseMode(), SDL_FALSE);
}

TEST_F(InputTest, TouchShowsTheControlsUntilAnotherDeviceIsUsed) {
    auto finger_down = [&] {
        SDL_Event e{};
        e.type = SDL_FINGERDOWN;
        e.tfinger.fingerId = 1;
        e.tfinger.x = 0.9f;
        e.tfinger.y = 0.1f;
        push(e);
        pump();
        SDL_Event up = e;
        up.type = SDL_FINGERUP;
        push(up);
        pump();
    };
    EXPECT_FALSE(renderer.touch_controls_visible());
    finger_down();
    EXPECT_TRUE(renderer.touch_controls_visible());
    // The layout is made for the window's size in points.
    int w = 0, h = 0;
    SDL_GetWindowSize(renderer.window(), &w, &h);
    EXPECT_EQ(renderer.touch_controls().layout.width, float(w));
    EXPECT_EQ(renderer.touch_controls().layout.height, float(h));
    // The touch screen's own mouse and small axis motions leave them shown.
    SDL_Event m{};
    m.type = SDL_MOUSEBUTTONDOWN;
    m.button.which = SDL_TOUCH_MOUSEID;
    m.button.button = 1;
    push(m);
    SDL_Event a{};
    a.type = SDL_CONTROLLERAXISMOTION;
    a.caxis.value = 16000;
    push(a);
    pump();
    EXPECT_TRUE(renderer.touch_controls_visible());
    push_key(SDL_SCANCODE_A);
    pump();
    EXPECT_FALSE(renderer.touch_controls_visible());

    finger_down();
    EXPECT_TRUE(renderer.touch_controls_visible());
    a.caxis.value = -16001;
    push(a);
    pump();
    EXPECT_FALSE(renderer.touch_controls_visible());

    finger_down();
    renderer.set_game_input(false);
    EXPECT_FALSE(renderer.touch_controls_visible());
}

TEST_F(InputTest, HotkeysAndQuit) {
    const fs::path ini = test::data_dir() / "settings.ini";
    settings::save();
    const auto before = test::read_bytes(ini);
    ASSERT_FALSE(before.empty());

    // Without an installed pack F10 does nothing and saves nothing.
    push_key(SDL_SCANCODE_F10);
    EXPECT_EQ(pump(), "");
    EXPECT_EQ(test::read_bytes(ini), before);

    fs::create_directories(test::data_dir() / "textures" / "QDKX58273");
    // While the interface has input the key is not the game's.
    renderer.set_game_input(false);
    push_key(SDL_SCANCODE_F10);
    EXPECT_EQ(pump(), "");
    renderer.set_game_input(true);
    push_key(SDL_SCANCODE_F10);
    EXPECT_EQ(pump(), "[texturepack] F10: off\n");
    const auto after = test::read_bytes(ini);
    EXPECT_NE(std::string(after.begin(), after.end()).find("video.texture_pack=0\n"),
              std::string::npos);
    EXPECT_FALSE(settings::current().texture_pack);
    push_key(SDL_SCANCODE_F10);
    EXPECT_EQ(pump(), "[texturepack] F10: on\n");

    // An event hook that consumes the key keeps it from the hotkeys.
    renderer.set_event_hook([](const SDL_Event& e) { return e.type == SDL_KEYDOWN; });
    push_key(SDL_SCANCODE_F10);
    EXPECT_EQ(pump(), "");
    renderer.set_event_hook({});

    auto& r = renderer.impl();
    ASSERT_TRUE(r.hud_image.available());
    const bool shown = r.hud_image.shown();
    push_key(SDL_SCANCODE_F3);
    pump();
    EXPECT_EQ(r.hud_image.shown(), !shown);
    SDL_Event repeat{};
    repeat.type = SDL_KEYDOWN;
    repeat.key.keysym.scancode = SDL_SCANCODE_F3;
    repeat.key.repeat = 1;
    push(repeat);
    pump();
    EXPECT_EQ(r.hud_image.shown(), !shown);

    EXPECT_TRUE(renderer.pump_events());
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    push(quit);
    EXPECT_FALSE(renderer.pump_events());
    EXPECT_FALSE(renderer.pump_events());
}

TEST_F(InputTest, ScreenshotKeySavesTheWindowAndWaitsForItsCapture) {
    const fs::path root = test::data_dir() / "screenshot-key";
    fs::remove_all(root);
    fs::create_directories(root);
    set_screenshot_places({[root] { return root; }, [] { return std::time_t(86400); }});
    auto& r = renderer.impl();

    push_key(SDL_SCANCODE_F12);
    EXPECT_EQ(pump(), "");
    const std::string path = r.capture_state.path();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(fs::path(path).parent_path(), root / "Screenshots");
    // A second press while that capture is pending takes no name and changes nothing.
    push_key(SDL_SCANCODE_F12);
    EXPECT_EQ(pump(), "");
    EXPECT_EQ(r.capture_state.path(), path);

    ::testing::internal::CaptureStdout();
    renderer.present(0);
    renderer.finish_captures();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[render] window 960x544 -> " + path + "\n");
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(take_saved_screenshot(), fs::path(path).filename().string());
    EXPECT_EQ(take_saved_screenshot(), std::nullopt);
    // The next press names the next file: the pending one was not a press of its own.
    push_key(SDL_SCANCODE_F12);
    pump();
    EXPECT_EQ(fs::path(r.capture_state.path()).stem().string(),
              fs::path(path).stem().string() + "_2");
    renderer.present(0);
    renderer.finish_captures();
    take_saved_screenshot();

    // No folder can be made: nothing is pending and no notice follows.
    std::ofstream(root / "file") << "x";
    set_screenshot_places({[root] { return root / "file"; }, [] { return std::time_t(86400); }});
    push_key(SDL_SCANCODE_F12);
    const std::string out = pump();
    EXPECT_NE(out.find("[screenshot] no folder to save to\n"), std::string::npos) << out;
    EXPECT_TRUE(!r.capture_state.waiting());
    renderer.present(0);
    EXPECT_EQ(take_saved_screenshot(), std::nullopt);
    set_screenshot_places({});
    fs::remove_all(root);
}

// Keys held in the focused window, through the X server (SDL's keyboard state follows only real
// X events).
TEST_F(InputTest, DefaultKeysHeldInTheFocusedWindow) {
    SDL_Window* window = renderer.window();
    SDL_ShowWindow(window);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info));
    const std::string id = std::to_string(info.info.x11.window);
    // Windows of tests running beside this one may take the focus: each key is tried again
    // with the focus given back.
    auto focus = [&] {
        return std::system(("xdotool windowfocus --sync " + id + " 2>/dev/null").c_str()) == 0;
    };
    ASSERT_TRUE(focus());
    auto settle = [&](auto done) {
        return test::keep_until(done, [&] {
            renderer.pump_events();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    };
    ASSERT_TRUE(settle([&] { return renderer.mouse_captured(); }));
    settings::current().right_stick = settings::RightStick::camera;

    struct Key {
        const char* name;  // X key name
        std::uint32_t buttons;
        int stick;  // 0..3 left x, left y, right x, right y; -1 none
        int value;
    };
    const Key keys[] = {
        {"w", 0, 1, 1},         {"a", 0, 0, 1},        {"s", 0, 1, 255},
        {"d", 0, 0, 255},       {"f", 0x2000, -1, 0},  {"space", 0x4000, -1, 0},
        {"e", 0x8000, -1, 0},   {"q", 0x100, -1, 0},   {"Shift_L", 0x200, -1, 0},
        {"Return", 0x8, -1, 0}, {"Tab", 0x8, -1, 0},   {"BackSpace", 0x1, -1, 0},
        {"Up", 0x10, -1, 0},    {"Left", 0x80, -1, 0}, {"Down", 0x40, -1, 0},
        {"Right", 0x20, -1, 0}, {"i", 0, 3, 1},        {"j", 0, 2, 1},
        {"k", 0, 3, 255},       {"l", 0, 2, 255},
    };
    auto matches = [&](const Key& k) {
        const PadState p = renderer.pad();
        const std::uint8_t sticks[4] = {p.left_x, p.left_y, p.right_x, p.right_y};
        for (int i = 0; i < 4; ++i)
            if (sticks[i] != (i == k.stick ? k.value : 128)) return false;
        return p.buttons == k.buttons;
    };
    const Key idle{"", 0, -1, 0};
    auto hold = [&](const Key& k, const std::string& down, const std::string& up) {
        bool held = false, released = false;
        for (int attempt = 0; attempt < 5 && !(held && released); ++attempt) {
            focus();
            settle([&] { return renderer.mouse_captured(); });
            std::system(("xdotool " + down + " " + k.name).c_str());
            held = settle([&] { return matches(k); });
            std::system(("xdotool " + up + " " + k.name).c_str());
            released = settle([&] { return matches(idle); });
        }
        EXPECT_TRUE(held) << k.name;
        EXPECT_TRUE(released) << k.name;
    };
    for (const Key& k : keys) hold(k, "keydown", "keyup");
    // The mouse buttons of the set while the pointer is captured: 1 triangle, 3 circle.
    for (const Key& k : {Key{"1", 0x1000, -1, 0}, Key{"3", 0x2000, -1, 0}})
        hold(k, "mousedown", "mouseup");
    settings::current().right_stick = settings::defaults().right_stick;
}

}  // namespace
}  // namespace varnel::gpu
