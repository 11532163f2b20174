// The layer's event rules: Esc timing against pad presses, the menu and panel requests, device
// tracking, binding captures, dropped files and gamepad arming.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "ui/layer_input.h"

namespace varnel::ui {
namespace {

// Feeds SDL events straight into a LayerInput, with no window, renderer or ImGui context, and
// checks the requests that come out. The hooks answer what it asks of its surroundings from the
// fixture's members, and its forwarded events end in a counter. handle_event returns whether the
// event was consumed, and a request then waits until a take_ call reads and clears it. Requests
// from Esc also need the clock to move on by 100 ms, which cases do by hand.
constexpr std::int64_t ms = 1'000'000;

class LayerInputTest : public ::testing::Test {
protected:
    LayerInputTest() : input_(hooks()) {}

    // The lambdas read the fixture's members at each call, so a case can change the clock, the
    // claimed keys or the held buttons between events without building a new LayerInput.
    LayerInputHooks hooks() {
        LayerInputHooks h;
        h.clock = [this] { return clock_; };
        h.reserved_key = [this](std::uint16_t key) { return reserved_keys_.contains(key); };
        h.reserved_pad_button = [](std::uint8_t button) {
            return button == SDL_CONTROLLER_BUTTON_GUIDE ||
                   button == SDL_CONTROLLER_BUTTON_LEFTSTICK ||
                   button == SDL_CONTROLLER_BUTTON_RIGHTSTICK;
        };
        // Ignores which pad is asked about: held_ answers for any of them.
        h.pad_holds = [this](SDL_JoystickID, std::uint8_t button) {
            return held_.contains(button);
        };
        h.trigger_point = [] { return 0.5f; };
        // Receives the events that LayerInput passes on to the interface. Window events are also
        // recorded by kind, so a case can tell which ones were kept back.
        h.to_interface = [this](const SDL_Event& e) {
            ++forwarded_;
            if (e.type == SDL_WINDOWEVENT) window_events_.push_back(e.window.event);
        };
        return h;
    }

    static SDL_Event key(SDL_Keycode sym, SDL_Scancode code, bool down = true, int repeat = 0) {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = code;
        e.key.repeat = static_cast<Uint8>(repeat);
        return e;
    }
    static SDL_Event escape(int repeat = 0) {
        return key(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true, repeat);
    }
    static SDL_Event pad(std::uint8_t button) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERBUTTONDOWN;
        e.cbutton.button = button;
        return e;
    }
    static SDL_Event axis(std::uint8_t which, std::int16_t value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = which;
        e.caxis.value = value;
        return e;
    }
    static SDL_Event mouse(std::uint8_t button) {
        SDL_Event e{};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button.button = button;
        return e;
    }

    std::int64_t clock_ = 10'000 * ms;
    // Keys claimed from the start; a case adds more while it runs.
    std::set<std::uint16_t> reserved_keys_{SDL_SCANCODE_F3, SDL_SCANCODE_F9};
    std::set<std::uint8_t> held_;
    int forwarded_ = 0;
    std::vector<std::uint8_t> window_events_;
    // Declared last so that the members its hooks read are built before it and destroyed after it.
    LayerInput input_;
};

TEST_F(LayerInputTest, EscapeWaitsAndYieldsToPadPresses) {
    input_.set_interactive(true);
    EXPECT_TRUE(input_.handle_event(escape()));
    clock_ += 99 * ms;
    EXPECT_FALSE(input_.take_back());
    clock_ += 1 * ms;
    // 99 + 1 = 100 ms is already enough: the limit itself counts as waited out. The second take
    // shows that the first one cleared the request.
    EXPECT_TRUE(input_.take_back());
    EXPECT_FALSE(input_.take_back());
    EXPECT_EQ(forwarded_, 0) << "Esc never reaches the interface";

    // A pad button 50 ms after the Esc drops it.
    input_.handle_event(escape());
    clock_ += 50 * ms;
    input_.handle_event(pad(SDL_CONTROLLER_BUTTON_A));
    clock_ += 200 * ms;
    // 250 ms after the Esc, well past its wait, so the press has dropped the request and not
    // merely delayed it.
    EXPECT_FALSE(input_.take_back());

    // And 50 ms before it.
    input_.handle_event(pad(SDL_CONTROLLER_BUTTON_A));
    clock_ += 50 * ms;
    input_.handle_event(escape());
    clock_ += 200 * ms;
    EXPECT_FALSE(input_.take_back());

    // Not interactive: Esc is the menu toggle; both sticks toggle at once.
    input_.set_interactive(false);
    input_.handle_event(escape());
    clock_ += 100 * ms;
    EXPECT_FALSE(input_.take_back());
    EXPECT_TRUE(input_.take_menu_toggle());
    // Has to be set before the event, because the other stick is looked up through pad_holds when
    // the press is handled. No clock step follows: the toggle is there at once.
    held_ = {SDL_CONTROLLER_BUTTON_LEFTSTICK};
    input_.handle_event(pad(SDL_CONTROLLER_BUTTON_RIGHTSTICK));
    EXPECT_TRUE(input_.take_menu_toggle());
}

TEST_F(LayerInputTest, PanelKeysOnlyWithTheirHooks) {
    input_.set_interactive(true);
    // F9 is claimed in reserved_keys_, but without the panel hook it goes on to the interface like
    // any other key.
    EXPECT_TRUE(input_.handle_event(key(SDLK_F9, SDL_SCANCODE_F9)));  // an ordinary key
    EXPECT_EQ(forwarded_, 1);
    EXPECT_FALSE(input_.take_mods_toggle());
    // The hooks can be changed after construction and count from the next event on.
    input_.hooks().mods_panel = true;
    input_.hooks().tool_panel = true;
    input_.hooks().wishlist_panel = true;
    input_.handle_event(key(SDLK_F9, SDL_SCANCODE_F9));
    EXPECT_TRUE(input_.take_mods_toggle());
    input_.handle_event(key(SDLK_F9, SDL_SCANCODE_F9, true, 1));
    EXPECT_FALSE(input_.take_mods_toggle()) << "a repeat does not toggle";
    // F8 and F7 need a claim too.
    input_.handle_event(key(SDLK_F8, SDL_SCANCODE_F8));
    // The panel hook is set but the key is not claimed. The next lines add the claims, and the
    // same key then toggles.
    EXPECT_FALSE(input_.take_tool_toggle());
    reserved_keys_.insert(SDL_SCANCODE_F8);
    reserved_keys_.insert(SDL_SCANCODE_F7);
    input_.handle_event(key(SDLK_F8, SDL_SCANCODE_F8));
    input_.handle_event(key(SDLK_F7, SDL_SCANCODE_F7));
    EXPECT_TRUE(input_.take_tool_toggle());
    EXPECT_TRUE(input_.take_wishlist_toggle());
    // Not interactive: ordinary events are not consumed.
    input_.set_interactive(false);
    // False leaves the event to the caller, whereas while interactive an ordinary key was reported
    // as consumed.
    EXPECT_FALSE(input_.handle_event(key(SDLK_a, SDL_SCANCODE_A)));
}

TEST_F(LayerInputTest, DeviceFollowsTheLastInput) {
    struct Case {
        SDL_Event event;
        InputDevice device;
    };
    // The device stays until another input changes it, so the order of the rows matters: the key
    // row goes back to keyboard before the stick is tried. The trigger point is 0.5 × 32767 =
    // 16383.5, which 16383 misses and 16384 passes. The stick must go beyond 16000, so -16000 is
    // ignored and -16001 counts.
    const Case cases[] = {
        {axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16383), InputDevice::keyboard},  // 0.5 × 32767
        {axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16384), InputDevice::gamepad},
        {key(SDLK_a, SDL_SCANCODE_A), InputDevice::keyboard},
        {axis(SDL_CONTROLLER_AXIS_LEFTX, -16000), InputDevice::keyboard},
        {axis(SDL_CONTROLLER_AXIS_LEFTX, -16001), InputDevice::gamepad},
        {mouse(1), InputDevice::keyboard},
        {pad(SDL_CONTROLLER_BUTTON_B), InputDevice::gamepad},
    };
    for (const Case& c : cases) {
        input_.handle_event(c.event);
        EXPECT_EQ(input_.input_device(), c.device) << c.event.type;
    }
}

TEST_F(LayerInputTest, KeyCapture) {
    input_.set_interactive(true);
    struct Case {
        SDL_Event event;
        std::uint16_t code;
        bool refused;
    };
    // Esc, a refused key and a pad press all end the capture with 0; only the refused key sets the
    // flag. A plain key is reported by its scancode, not its keycode.
    const Case cases[] = {
        {escape(), 0, false},
        {key(SDLK_F3, SDL_SCANCODE_F3), 0, true},
        {mouse(4), 0x204, false},
        {pad(SDL_CONTROLLER_BUTTON_A), 0, false},
        {key(SDLK_k, SDL_SCANCODE_K), SDL_SCANCODE_K, false},
    };
    for (const Case& c : cases) {
        input_.begin_binding_capture(false);
        // A key still held from before must not bind itself: its repeat is swallowed and the
        // capture goes on.
        EXPECT_TRUE(input_.handle_event(key(SDLK_k, SDL_SCANCODE_K, true, 1))) << "repeat";
        EXPECT_TRUE(input_.capturing_binding());
        EXPECT_TRUE(input_.handle_event(c.event));
        EXPECT_FALSE(input_.capturing_binding());
        EXPECT_EQ(input_.take_captured_binding(), c.code);
        EXPECT_EQ(input_.capture_refused_reserved(), c.refused);
        EXPECT_EQ(input_.take_captured_binding(), std::nullopt);
    }
    clock_ += 500 * ms;
    EXPECT_FALSE(input_.take_back()) << "an Esc that ends a capture is not a back request";
}

TEST_F(LayerInputTest, PadCaptureAndInteractiveEndsIt) {
    input_.set_interactive(true);
    struct Case {
        SDL_Event event;
        std::uint16_t code;
        bool refused;
    };
    // In a pad capture 255 means no button, since 0 is the south button.
    const Case cases[] = {
        {escape(), 255, false},
        {pad(SDL_CONTROLLER_BUTTON_GUIDE), 255, true},
        {pad(SDL_CONTROLLER_BUTTON_B), 1, false},
    };
    for (const Case& c : cases) {
        input_.begin_binding_capture(true);
        // An ordinary key neither ends a pad capture nor gets through; of the keys tried here, Esc
        // is the one that cancels.
        EXPECT_TRUE(input_.handle_event(key(SDLK_a, SDL_SCANCODE_A))) << "keys are swallowed";
        EXPECT_TRUE(input_.capturing_binding());
        input_.handle_event(c.event);
        EXPECT_EQ(input_.take_captured_binding(), c.code);
        EXPECT_EQ(input_.capture_refused_reserved(), c.refused);
    }
    input_.begin_binding_capture(true);
    input_.set_interactive(false);
    EXPECT_FALSE(input_.capturing_binding());
}

TEST_F(LayerInputTest, DroppedFilesKeepTheLastAndArmingWaitsForRelease) {
    char first[] = "/tmp/a.zip";
    char second[] = "/tmp/b.zip";
    SDL_Event drop{};
    drop.type = SDL_DROPFILE;
    // The path points into an array on the stack, so handle_event must keep its own copy and must
    // not free the pointer.
    drop.drop.file = first;
    EXPECT_TRUE(input_.handle_event(drop));
    drop.drop.file = second;
    input_.handle_event(drop);
    EXPECT_EQ(input_.take_dropped_file(), std::filesystem::path("/tmp/b.zip"));
    EXPECT_FALSE(input_.has_dropped_file());

    input_.set_interactive(true);
    // The argument says whether a button that arming waits for is down. Only a call with false
    // arms the pad.
    input_.update_arming(true);  // south held as the page opens
    EXPECT_FALSE(input_.gamepad_armed());
    input_.update_arming(false);
    EXPECT_TRUE(input_.gamepad_armed());
    input_.update_arming(true);
    EXPECT_TRUE(input_.gamepad_armed()) << "armed until the interactive state changes";
    // Leaving the interactive state disarms, so the next page has to see a release again.
    input_.set_interactive(false);
    EXPECT_FALSE(input_.gamepad_armed());
}

// Another window on the display taking the focus must not release a scripted key that the
// interface holds for one frame: under a script only the focus changes stay away from it.
TEST_F(LayerInputTest, ScriptedRunsKeepWindowFocusChangesFromTheInterface) {
    const std::vector<std::uint8_t> sent{SDL_WINDOWEVENT_FOCUS_LOST, SDL_WINDOWEVENT_FOCUS_GAINED,
                                         SDL_WINDOWEVENT_RESIZED, SDL_WINDOWEVENT_CLOSE};
    // Sends the four kinds in order and returns a copy of those that were forwarded, so clearing
    // the list in the next call does not touch an earlier result.
    const auto send_all = [&] {
        window_events_.clear();
        for (std::uint8_t kind : sent) {
            SDL_Event e{};
            e.type = SDL_WINDOWEVENT;
            e.window.event = kind;
            input_.handle_event(e);
        }
        return window_events_;
    };
    input_.set_interactive(true);
    EXPECT_EQ(send_all(), sent);
    input_.set_scripted(true);
    EXPECT_EQ(send_all(),
              (std::vector<std::uint8_t>{SDL_WINDOWEVENT_RESIZED, SDL_WINDOWEVENT_CLOSE}));
    // The close event is both forwarded and remembered, so a scripted run can still see that its
    // window was closed.
    EXPECT_TRUE(input_.window_closed());
}

}  // namespace
}  // namespace varnel::ui
