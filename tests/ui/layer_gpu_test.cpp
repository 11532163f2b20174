// The interface layer on the renderer under the GPU harness: attaching and its failures, the
// event hook fed through pump_events (events pushed with SDL_PushEvent, pads as SDL virtual
// controllers), the page loop with a clock seam, all-pads navigation and the font rebuild when
// the unit changes. The layer is one per process: CTest runs every case in a process of its own.

#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gpu/texpack/png_codec.h"
#include "gpu/vulkan/renderer.h"
#include "input/bindings.h"
#include "settings/settings.h"
#include "tests/support/eventually.h"
#include "tests/support/output_text.h"
#include "ui/hints.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/layer.h"
#include "ui/over_game.h"

namespace varnel::ui {
namespace {

// Drives the process-wide layer through a real renderer and reads back what it made of the input.
// The fixture puts its own clock, sleep and present into the layer's seams, so the layer's time
// moves on when a case moves it and presents are counted instead of shown. Input goes in as pushed
// SDL events or as virtual pad state, and both take effect in a pump. A typical case attaches,
// pumps, brackets its checks with begin_frame and end_frame, then looks at the take_ requests,
// ImGui's IO or interface_frame. Requests are cleared by the call that takes them.
constexpr std::int64_t ms = 1'000'000;

struct LayerTest : ::testing::Test {
    gpu::VulkanRenderer renderer;
    // Nanoseconds, as the clock seam hands them to the layer. It stands still until a case adds to
    // it, so time limits can be tested to the millisecond without waiting.
    std::int64_t now = 1000 * ms;
    std::vector<std::int64_t> sleeps;
    int presents = 0;
    // Instance ids of the pads plugged and not yet unplugged; tear-down detaches whatever is left
    // here.
    std::vector<SDL_JoystickID> pads;

    void SetUp() override {
        // SDL drops joystick input while the program has no keyboard focus unless this hint is
        // set, and the presses made by hold would then never arrive.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        LayerSeams& seams = layer_seams();
        // The seams live outside the fixture and these lambdas hold its address, so TearDown has
        // to clear them before the fixture goes away.
        seams.clock = [this] { return now; };
        seams.sleep = [this](std::int64_t ns) { sleeps.push_back(ns); };
        // Counts in place of presenting. A case that needs real pixels sets this seam back to null
        // after attaching.
        seams.present = [this](gpu::VulkanRenderer&, bool) { ++presents; };
        std::string error;
        ::testing::internal::CaptureStdout();
        // The capture is closed before the assert below, so a failed start does not leave stdout
        // redirected.
        const bool ok = renderer.initialize(gpu::RendererConfig{}, error);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(ok) << error;
    }
    void TearDown() override {
        // Walks a copy because unplug erases from pads, which would invalidate the iterators of a
        // loop over pads itself.
        for (SDL_JoystickID id : std::vector<SDL_JoystickID>(pads)) unplug(id);
        // Lets the removal events be handled while the seams and the renderer are still in place;
        // after this the seams are cleared and only then is the renderer shut down.
        pump();
        layer_seams() = {};
        renderer.shutdown();
    }

    static Layer& layer() { return Layer::get(); }

    // Returns what attach printed and passes its result out through ok, so a case can check the
    // message and the result of the same call.
    std::string attach_captured(bool& ok) {
        ::testing::internal::CaptureStdout();
        ok = layer().attach(renderer);
        return ::testing::internal::GetCapturedStdout();
    }
    void attach() {
        bool ok = false;
        attach_captured(ok);
        ASSERT_TRUE(ok);
    }
    // Pumps with stdout captured and thrown away. It must not be called inside another capture,
    // since gtest allows one stdout capture at a time.
    void pump() {
        ::testing::internal::CaptureStdout();
        renderer.pump_events();
        ::testing::internal::GetCapturedStdout();
    }
    // SDL copies the event into its queue and answers 1, or 0 if a filter dropped it. The pump
    // follows at once, so the effect of the event is there when push returns.
    void push(SDL_Event e) {
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        pump();
    }
    void key(SDL_Keycode code, SDL_Scancode scancode, bool down = true) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = code;
        e.key.keysym.scancode = scancode;
        push(e);
    }
    // Sends a button press with no pad behind it: no device state changes and no release follows.
    // Cases that depend on a button being held use plug and hold instead.
    void pad_event(std::uint8_t button, SDL_JoystickID which = 0) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.which = which;
        e.cbutton.button = button;
        e.cbutton.state = SDL_PRESSED;
        push(e);
    }
    void mouse_button(std::uint8_t button) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = button;
        e.button.state = SDL_PRESSED;
        push(e);
    }

    // Attaches a virtual controller and pumps so that the renderer opens it. The 15 buttons and 6
    // axes cover the SDL controller numbers 0 to 14 (south to D-pad right) and 0 to 5 (left stick
    // to right trigger), which the cases use directly as raw indices.
    SDL_JoystickID plug(const char* name) {
        SDL_VirtualJoystickDesc d{};
        d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        d.type = Uint16(SDL_JOYSTICK_TYPE_GAMECONTROLLER);
        d.naxes = 6;
        d.nbuttons = 15;
        d.name = name;
        const int index = SDL_JoystickAttachVirtualEx(&d);
        EXPECT_GE(index, 0) << SDL_GetError();
        // The device index shifts as pads come and go, while the instance id stays with the pad,
        // so the id is what gets stored and returned.
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        pads.push_back(id);
        pump();
        return id;
    }
    // Detaching takes a device index, so the current one is looked up from the id. The removal is
    // noticed at the next pump, which is left to the caller.
    void unplug(SDL_JoystickID id) {
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        std::erase(pads, id);
    }
    // Changes the state of the virtual pad; the matching event appears at the next pump.
    // SDL_JoystickFromInstanceID finds only opened joysticks, so the pad must have come through
    // plug first.
    static void hold(SDL_JoystickID id, int button, bool down) {
        SDL_JoystickSetVirtualButton(SDL_JoystickFromInstanceID(id), button, down ? 1 : 0);
    }

    // A whole frame with nothing drawn, for cases that only need the layer to take in what was
    // pumped.
    void frame() {
        layer().begin_frame();
        layer().end_frame();
    }
};

TEST_F(LayerTest, AttachesOnceAndClaimsF10WhileAPackIsInstalled) {
    // SDL's scancode for F10, the number space that reserved_key works in.
    constexpr std::uint16_t f10 = 67;
    EXPECT_FALSE(input::reserved_key(f10));
    bool ok = false;
    EXPECT_EQ(attach_captured(ok).find("no menu"), std::string::npos);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(layer().attached());
    EXPECT_EQ(layer().renderer(), &renderer);
    // A repeated attach to the same renderer reports success and keeps the existing interface.
    EXPECT_TRUE(layer().attach(renderer));
    const ImGuiIO& io = ImGui::GetIO();
    // With a null name ImGui neither reads nor writes a settings file.
    EXPECT_EQ(io.IniFilename, nullptr);
    EXPECT_TRUE(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
    EXPECT_TRUE(io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange);

    EXPECT_FALSE(input::reserved_key(f10)) << "no pack installed";
    // Creating the folder is enough to change the answer below, with no second attach: the claim
    // is looked up when it is asked for.
    std::filesystem::create_directories(std::filesystem::u8path(renderer.texture_pack_folder()));
    EXPECT_TRUE(input::reserved_key(f10));

    // While the interface is not interactive the flag keeps ImGui's back end from touching the
    // mouse cursor; it is lifted for the interactive state and comes back after it.
    layer().set_interactive(true);
    EXPECT_FALSE(io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange);
    layer().set_interactive(false);
    EXPECT_TRUE(io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange);
}

TEST_F(LayerTest, BackEndFailuresLeaveTheLayerDetachedAndInert) {
    struct Case {
        bool platform;
        const char* message;
    };
    // The first pass fails in the platform step. The second passes that step and fails in the
    // renderer step, whose error text must turn up inside the brackets of the message.
    for (const Case c : {Case{false, "[ui] ImGui_ImplSDL3_InitForVulkan failed; no menu\n"},
                         {true, "[ui] cannot draw the interface (device lost); no menu\n"}}) {
        LayerSeams& seams = layer_seams();
        seams.platform = [&](SDL_Window*) { return c.platform; };
        seams.renderer_backend = [](gpu::VulkanRenderer&, std::string& error) {
            error = "device lost";
            return false;
        };
        bool ok = true;
        const std::string out = attach_captured(ok);
        EXPECT_FALSE(ok);
        EXPECT_NE(out.find(c.message), std::string::npos) << out;
        EXPECT_FALSE(layer().attached());
        // A failed attach takes its ImGui context down again, so the second pass starts from the
        // same state as the first.
        EXPECT_EQ(ImGui::GetCurrentContext(), nullptr);
    }
    // Nothing draws and nothing is presented without an interface.
    layer().begin_frame();
    layer().end_frame();
    int pages = 0;
    // True here does not mean that a page was shown: without an interface run returns before
    // calling the page. False is kept for a closed window, as the page loop case shows.
    EXPECT_TRUE(layer().run(
        [&] {
            ++pages;
            return false;
        },
        false));
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(presents, 0);
}

TEST_F(LayerTest, PageLoopPresentsPacesAndStopsOnAClosedWindow) {
    attach();
    int pages = 0;
    // Each clock read moves 2 ms on: the loop sleeps the rest of its 8.333 ms.
    layer_seams().clock = [&] { return now += 2 * ms; };
    // The page returns true to go on. With pages at 1 and 2 the test against 3 holds, at 3 it
    // fails, so three pages run.
    EXPECT_TRUE(layer().run([&] { return ++pages < 3; }, true));
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(presents, 3);
    // One 2 ms clock step falls within each measured frame: 8'333'000 - 2'000'000 = 6'333'000.
    // There are two sleeps for three presents because the frame whose page returns false is
    // presented but not waited out.
    EXPECT_EQ(sleeps, (std::vector<std::int64_t>{6'333'000, 6'333'000}));

    // A slow frame does not sleep.
    sleeps.clear();
    // A 9 ms step is already past the 8.333 ms budget, so nothing is left to sleep. Pages 4 and 5
    // run, which gives the loop one gap in which it could have slept.
    layer_seams().clock = [&] { return now += 9 * ms; };
    EXPECT_TRUE(layer().run([&] { return ++pages < 5; }, false));
    EXPECT_TRUE(sleeps.empty());

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // Pushed without a pump: run has to pump by itself, and before it calls the page, for the
    // counts below to stay at zero.
    SDL_PushEvent(&quit);
    pages = presents = 0;
    EXPECT_FALSE(layer().run([&] { return ++pages < 3; }, false));
    EXPECT_EQ(pages, 0);
    EXPECT_EQ(presents, 0);
    EXPECT_TRUE(layer().window_closed());
    // No new event was sent, so the closed state outlasts the run that found it and ends later
    // runs as well.
    EXPECT_FALSE(layer().run([&] { return ++pages < 3; }, false));
}

TEST_F(LayerTest, APageFramePresentsTheInterfaceAlone) {
    attach();
    // Hands presenting back to the renderer; with the counting seam there would be no picture to
    // capture.
    layer_seams().present = nullptr;
    // The process id keeps test processes that run side by side from writing to the same file.
    const std::filesystem::path shot = std::filesystem::temp_directory_path() /
                                       ("layer-shot-" + std::to_string(getpid()) + ".png");
    // Only asks for the capture. The present inside run supplies the picture, and finish_captures
    // must come before the file is read.
    renderer.capture_window(shot.string());
    int pages = 0;
    ::testing::internal::CaptureStdout();
    const bool done = layer().run(
        [&] {
            ++pages;
            ImGui::GetForegroundDrawList()->AddRectFilled({100, 100}, {200, 150},
                                                          IM_COL32(250, 0, 250, 255));
            return false;
        },
        false);
    renderer.finish_captures();
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(done);
    EXPECT_EQ(pages, 1);
    EXPECT_NE(out.find("[render] window "), std::string::npos) << out;
    std::ifstream in(shot, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(shot);
    gpu::DecodedImage image;
    std::string reason;
    ASSERT_TRUE(gpu::decode_png(bytes, image, reason)) << reason;
    // Packs red into the low byte and blue into the high one. The probe colour has equal red and
    // blue, 250 = 0xFA, so it reads 0xFA00FA in either order.
    const auto rgb = [&](std::uint32_t x, std::uint32_t y) {
        const std::size_t i = (std::size_t(y) * image.width + x) * 4;
        return std::uint32_t(image.rgba[i] | image.rgba[i + 1] << 8 | image.rgba[i + 2] << 16);
    };
    EXPECT_EQ(rgb(150, 120), 0xFA00FAu);
    EXPECT_NE(rgb(300, 120), 0xFA00FAu);
}

TEST_F(LayerTest, EscapeAndPadRequestsArriveThroughPumpedEvents) {
    attach();
    struct Case {
        const char* name;
        bool interactive;
        std::int64_t pad_at;  // ms relative to the Esc; 0: no pad button
        bool back, menu;
    };
    // The two pad rows put a press 50 ms to either side of the Esc, and both must cancel it. The
    // first two rows have no press and show where Esc goes: back while interactive, the menu
    // otherwise.
    for (const Case c : {Case{"interactive", true, 0, true, false},
                         {"game", false, 0, false, true},
                         {"pad before", true, -50, false, false},
                         {"pad after", true, 50, false, false}}) {
        SCOPED_TRACE(c.name);
        layer().set_interactive(c.interactive);
        if (c.pad_at < 0) pad_event(SDL_CONTROLLER_BUTTON_A);
        // Moves the clock only for a press before the Esc: -(-50) * ms is 50 ms. For the other
        // rows the factor is 0.
        now += -c.pad_at * (c.pad_at < 0 ? ms : 0);
        key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
        key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, false);
        if (c.pad_at > 0) {
            now += c.pad_at * ms;
            pad_event(SDL_CONTROLLER_BUTTON_A);
        }
        // Brings the time since the Esc to 99 ms in each row: with a press at 50 ms this adds 49,
        // otherwise the full 99. One more millisecond then reaches the 100 ms at which the request
        // is released.
        now += 99 * ms - std::max<std::int64_t>(c.pad_at, 0) * ms;
        EXPECT_FALSE(layer().take_back());
        now += 1 * ms;
        EXPECT_EQ(layer().take_back(), c.back);
        EXPECT_EQ(layer().take_menu_toggle(), c.menu);
        // Either kind of row passes through a real change of the interactive state here, and both
        // end up not interactive.
        layer().set_interactive(!c.interactive);
        layer().set_interactive(false);
        now += 500 * ms;
    }

    // Both stick buttons of one pad ask for the menu at once.
    const SDL_JoystickID id = plug("Stick Pad");
    // The presses are pumped one by one, so the left stick is already held when the right one's
    // event arrives. The clock does not move, so unlike Esc this request has no wait.
    hold(id, SDL_CONTROLLER_BUTTON_LEFTSTICK, true);
    pump();
    hold(id, SDL_CONTROLLER_BUTTON_RIGHTSTICK, true);
    pump();
    EXPECT_TRUE(layer().take_menu_toggle());
    EXPECT_EQ(layer().input_device(), InputDevice::gamepad);
}

TEST_F(LayerTest, KeysReachTheInterfaceByScancodeOnlyWhileInteractive) {
    attach();
    for (const bool interactive : {false, true}) {
        SCOPED_TRACE(interactive);
        layer().set_interactive(interactive);
        key(SDLK_w, SDL_SCANCODE_W);
        // The key state and the tab step are read inside the frame, after begin_frame has taken in
        // the pumped press.
        layer().begin_frame();
        EXPECT_EQ(ImGui::IsKeyDown(SDL_SCANCODE_W), interactive);
        EXPECT_EQ(tab_input().next, interactive);
        layer().end_frame();
        // Releases the key and lets a frame see it, so the second pass starts with a fresh press.
        key(SDLK_w, SDL_SCANCODE_W, false);
        frame();
    }
    EXPECT_EQ(layer().input_device(), InputDevice::keyboard);
}

TEST_F(LayerTest, CapturesEndOnTheirEvent) {
    attach();
    layer().set_interactive(true);
    struct Case {
        const char* name;
        bool pad;
        std::function<void()> event;
        // 0 stands for no key and 255 for no pad button. Mouse button 4 comes out as 0x204, above
        // SDL's scancodes, which end below 0x200.
        std::uint16_t code;
        bool refused;
    };
    const std::vector<Case> cases{
        {"esc", false, [&] { key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); }, 0, false},
        {"reserved F3", false, [&] { key(SDLK_F3, SDL_SCANCODE_F3); }, 0, true},
        {"mouse 4", false, [&] { mouse_button(4); }, 0x204, false},
        {"pad in a key capture", false, [&] { pad_event(SDL_CONTROLLER_BUTTON_B); }, 0, false},
        {"esc in a pad capture", true, [&] { key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE); }, 255, false},
        {"guide", true, [&] { pad_event(SDL_CONTROLLER_BUTTON_GUIDE); }, 255, true},
        {"east", true, [&] { pad_event(SDL_CONTROLLER_BUTTON_B); }, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        layer().begin_binding_capture(c.pad);
        EXPECT_TRUE(layer().capturing_binding());
        c.event();
        EXPECT_FALSE(layer().capturing_binding());
        // A cancelled capture still yields a value, 0 or 255; nullopt means there is no result to
        // take. Cancelled and reserved give the same code, so only the refused flag tells them
        // apart.
        EXPECT_EQ(layer().take_captured_binding(), std::optional<std::uint16_t>(c.code));
        EXPECT_EQ(layer().capture_refused_reserved(), c.refused);
        EXPECT_EQ(layer().take_captured_binding(), std::nullopt);
    }
    layer().begin_binding_capture(false);
    layer().set_interactive(false);
    EXPECT_FALSE(layer().capturing_binding());
}

TEST_F(LayerTest, KeepsTheLastDroppedFileAndTheMouseSource) {
    attach();
    for (const char* name : {"/tmp/first.iso", "/tmp/second.iso"}) {
        SDL_Event e{};
        e.type = SDL_DROPFILE;
        // The file of a drop event is SDL-allocated memory that its receiver releases with
        // SDL_free, so a string literal must not be put here.
        e.drop.file = SDL_strdup(name);
        push(e);
    }
    SDL_Event empty{};
    // This event has a null file. It must not replace the path that is waiting.
    empty.type = SDL_DROPFILE;
    push(empty);
    EXPECT_TRUE(layer().has_dropped_file());
    EXPECT_EQ(layer().take_dropped_file(), std::filesystem::path("/tmp/second.iso"));
    EXPECT_FALSE(layer().has_dropped_file());

    struct Case {
        Uint32 which;
        bool touch;
    };
    // SDL marks mouse events that it makes from touches with SDL_TOUCH_MOUSEID. The second row
    // shows that a real mouse clears the flag again.
    for (const Case c : {Case{SDL_TOUCH_MOUSEID, true}, {0, false}}) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.which = c.which;
        push(e);
        frame();
        EXPECT_EQ(interface_frame().touch_mouse, c.touch);
    }
}

TEST_F(LayerTest, EveryPadNavigatesOnceTheFaceButtonsWereReleased) {
    settings::current().confirm_south = true;
    const SDL_JoystickID first = plug("First Pad");
    // Held before the attach, so the layer never sees this press as new; it has to find the button
    // down when the page opens.
    hold(first, SDL_CONTROLLER_BUTTON_A, true);
    attach();
    EXPECT_EQ(layer().input_device(), InputDevice::gamepad) << "a pad was open before";
    const SDL_JoystickID second = plug("Second Pad");
    layer().set_interactive(true);
    const ImGuiIO& io = ImGui::GetIO();

    // The south button held as the page opens does nothing until all five are released.
    pump();
    layer().begin_frame();
    EXPECT_FALSE(layer().gamepad_armed());
    EXPECT_FALSE(io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Activate], 0.0f);
    layer().end_frame();
    hold(first, SDL_CONTROLLER_BUTTON_A, false);
    pump();
    // Arming is decided in a frame, so the pumped release alone is not enough.
    frame();
    EXPECT_TRUE(layer().gamepad_armed());

    // The second pad (not the back end's first) moves, presses and steps.
    hold(second, SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    hold(second, SDL_CONTROLLER_BUTTON_A, true);
    hold(second, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, true);
    SDL_JoystickSetVirtualAxis(SDL_JoystickFromInstanceID(second), SDL_CONTROLLER_AXIS_LEFTX,
                               32767);
    pump();
    layer().begin_frame();
    EXPECT_TRUE(io.ConfigFlags & ImGuiConfigFlags_NavEnableGamepad);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_DpadDown], 1.0f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Activate], 1.0f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_LStickRight], 1.0f);
    // The right shoulder is held but is kept from ImGui as a window focus step; it shows in
    // pad_pressed below.
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_FocusNext], 0.0f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Cancel], 0.0f);
    // One bit for each SDL button number: 12, 0 and 10 give 0x1401.
    EXPECT_EQ(interface_frame().pad_pressed, (1u << SDL_CONTROLLER_BUTTON_DPAD_DOWN) |
                                                 (1u << SDL_CONTROLLER_BUTTON_A) |
                                                 (1u << SDL_CONTROLLER_BUTTON_RIGHTSHOULDER));
    EXPECT_EQ(interface_frame().pad_left_right, 1);
    EXPECT_TRUE(glyph_context().gamepad);
    EXPECT_TRUE(glyph_context().pad.open);
    EXPECT_EQ(glyph_context().pad.name, "First Pad") << "the renderer's pad names the family";
    layer().end_frame();
    layer().begin_frame();
    EXPECT_EQ(interface_frame().pad_pressed, 0u) << "held, not pressed again";
    layer().end_frame();

    // Confirm on the east button moves activate there.
    settings::current().confirm_south = false;
    layer().begin_frame();
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Activate], 0.0f);
    layer().end_frame();
}

TEST_F(LayerTest, AUnitChangeRebuildsTheFontsAndStyle) {
    attach();
    SDL_SetWindowSize(renderer.window(), 960, 544);
    pump();
    frame();
    EXPECT_EQ(layer().font_size(), 18);
    ASSERT_NE(interface_frame().body, nullptr);
    EXPECT_EQ(interface_frame().body->FontSize, 18);
    // Kept to show below that the rebuild reuses the atlas object, so pointers to it stay valid;
    // the fonts are fetched again from interface_frame.
    const ImFontAtlas* atlas = ImGui::GetIO().Fonts;

    SDL_SetWindowSize(renderer.window(), 1920, 1088);
    // The interface follows the swapchain, which the next present makes for the new size.
    for (int i = 0; i < 20 && ImGui::GetIO().DisplaySize.y != 1088; ++i) {
        pump();
        frame();
        renderer.present_ui(false);
    }
    ASSERT_EQ(ImGui::GetIO().DisplaySize.y, 1088);
    // The height doubles from 544 to 1088 but 18 becomes 37, not 36, so the size cannot come from
    // doubling the rounded old one. The scale below is 37 / 20 = 1.85.
    EXPECT_EQ(layer().font_size(), 37);
    EXPECT_FLOAT_EQ(layer().scale(), 1.85f);
    EXPECT_EQ(interface_frame().body->FontSize, 37);
    EXPECT_NEAR(interface_frame().heading->FontSize, 37 * 1.45f, 0.01f);
    EXPECT_EQ(ImGui::GetIO().Fonts, atlas);
    EXPECT_EQ(ImGui::GetStyle().WindowPadding.x, 48);
    // Text in the rebuilt atlas presents; the harness fails the case on validation messages.
    layer().begin_frame();
    ImGui::GetForegroundDrawList()->AddText({10, 10}, IM_COL32_WHITE, "Ag \u3042");
    layer().end_frame();
    renderer.present_ui(false);
}

// The harness's display has no window manager: a fullscreen switch is never carried out, the
// switch says so once its wait for the window system ends, and the window keeps its size while
// SDL takes it to fill the display. The interface is laid out for the swapchain, the window's
// real pixels.
TEST_F(LayerTest, AFullscreenSwitchNoWindowManagerCarriesOutKeepsTheWindowsLayout) {
    attach();
    layer().set_interactive(true);
    // Presents once outside the text collected below, so a swapchain line printed here is not
    // counted.
    renderer.present_ui(false);
    ::testing::internal::CaptureStdout();
    renderer.set_fullscreen(true);
    const std::string switched = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(switched.find("[window] fullscreen transition timed out: "), std::string::npos)
        << switched;
    // The window system's answer can come frames late on a busy display: frames go on until
    // the swapchain is made again (a generous deadline), then two more show it is made once.
    std::string presented;
    // Real time, since the fixture's now stands still and would never reach a deadline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int after = 0; after < 2;) {
        ::testing::internal::CaptureStdout();
        renderer.pump_events();
        frame();
        renderer.present_ui(false);
        presented += ::testing::internal::GetCapturedStdout();
        // Once the line has been seen this holds in each later round too, so the loop ends one
        // frame after the one that printed it. Past the deadline it ends the same way and the
        // counts below fail.
        if (testing_support::count_of(presented, "[render] swapchain ") > 0 ||
            std::chrono::steady_clock::now() > deadline)
            ++after;
    }
    // Made again once for the switch, at the size the window still has.
    EXPECT_EQ(testing_support::count_of(presented, "[render] swapchain 960x544,"), 1u) << presented;
    // Together with the count above this rules out a second swapchain of another size.
    EXPECT_EQ(testing_support::count_of(presented, "[render] swapchain "), 1u) << presented;
    int w = 0, h = 0;
    SDL_GetWindowSize(renderer.window(), &w, &h);
    ASSERT_NE(w, 960) << "SDL takes the window to fill the display";
    frame();
    // A layout taken from SDL_GetWindowSize would give w here, which the assert above has shown to
    // differ from 960.
    EXPECT_EQ(ImGui::GetIO().DisplaySize.x, 960);
    EXPECT_EQ(ImGui::GetIO().DisplaySize.y, 544);
}

// The played program's attach fills the interface's repeat hook from the layer: a held D-pad
// direction and the stick held up step again with the key repeat, as the on-screen keyboard
// reads them. The repeat follows real frame time, so each waits for its repeat itself.
TEST_F(LayerTest, HeldPadDirectionsRepeatThroughTheAttachedInterface) {
    settings::current().confirm_south = true;
    const SDL_JoystickID id = plug("Held Pad");
    ::testing::internal::CaptureStdout();
    const bool ok = ui::attach(renderer);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok);
    ASSERT_TRUE(interface_host().pad_repeated) << "the attach fills the repeat hook";
    layer().set_interactive(true);
    pump();
    // Nothing is held yet, so this frame arms the pad; without arming the directions below would
    // not navigate.
    frame();
    ASSERT_TRUE(layer().gamepad_armed());

    struct Case {
        const char* name;
        int button;      // held, or -1
        int axis;        // leaned to its stop, or -1
        int stands_for;  // the D-pad button the repeat shows as
    };
    const Case cases[] = {
        {"D-pad down", SDL_CONTROLLER_BUTTON_DPAD_DOWN, -1, SDL_CONTROLLER_BUTTON_DPAD_DOWN},
        {"stick up", -1, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_BUTTON_DPAD_UP},
    };
    SDL_Joystick* pad = SDL_JoystickFromInstanceID(id);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.button >= 0) hold(id, c.button, true);
        // SDL's vertical stick axis is negative upwards, so -32768 is fully up.
        if (c.axis >= 0) SDL_JoystickSetVirtualAxis(pad, c.axis, -32768);
        int steps = 0;
        const bool repeated = skrq_test::eventually([&] {
            pump();
            layer().begin_frame();
            // Adds 1 in a frame where the direction steps. A single press could explain one step;
            // three need the repeat.
            steps += host::repeated(static_cast<SDL_GameControllerButton>(c.stands_for));
            layer().end_frame();
            return steps >= 3;
        });
        EXPECT_TRUE(repeated) << steps << " step(s) while held";
        if (c.button >= 0) hold(id, c.button, false);
        if (c.axis >= 0) SDL_JoystickSetVirtualAxis(pad, c.axis, 0);
        // Lets a frame see the release, so the next row does not start with the previous direction
        // still held.
        pump();
        frame();
    }
}

}  // namespace
}  // namespace varnel::ui
