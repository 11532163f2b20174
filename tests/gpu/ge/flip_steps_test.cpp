// The order of a flip's steps against a scripted renderer and interface: the interface drawn
// over the frame before it is presented, the camera's frame after, the frame's statistics, the
// window's events, the pointer's motion, and only then the menu's requests, which stop the run
// as a closed window or as the menu's quit.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/system/guest_system.h"
#include "gpu/ge/media_services.h"
#include "gpu/ge/media_state.h"
#include "hle/kernel/kernel.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

using Log = std::vector<std::string>;

// Each scripted hook logs its name and answers from a field of the fixture, so after a flip the
// log is the exact order of the steps. The fields are read when a hook is called, so a test can
// set them after the hooks are installed.
class FlipSteps : public ::testing::Test {
protected:
    FlipSteps() {
        auto renderer = std::make_unique<gpu::RendererHooks>();
        renderer->available = [] { return true; };
        renderer->present = [this](std::uint32_t, auto) { return note("present", true); };
        renderer->pad = [this] { return note("pad", input::PadState{}); };
        renderer->pump_events = [this] {
            // Answers come from window_open in order, and an open window once they run out. With
            // {true, false} the first pump finds the window open and the second finds it closed.
            const bool open = pumps < window_open.size() ? window_open[pumps] : true;
            ++pumps;
            return note("pump_events", open);
        };
        renderer->take_touch_motion = [this] { return note("take_touch_motion", Motion{}); };
        renderer->take_mouse_motion = [this] { return note("take_mouse_motion", Motion{}); };
        renderer->pause_interpolation = [this] { note("pause_interpolation"); };
        // Ownership passes on here, so the hooks have to be filled in before this call.
        set_renderer(std::move(renderer));

        // These hooks are shared by the whole process, which is why the destructor has to reset
        // them.
        MediaHostHooks& host = media_host_hooks();
        host.draw_over_game = [this] { note("draw_over_game"); };
        host.camera_frame = [this](quorvex::Runtime&, std::uint32_t) { note("camera_frame"); };
        host.end_frame = [this](std::uint64_t, bool) { note("end_frame"); };
        host.take_quit_request = [this] { return note("take_quit_request", quit_request); };
        host.menu_over_game = [this] { return note("menu_over_game", over_game); };
        host.menu_requested = [this] { return note("menu_requested", requested); };
        host.menu_pauses = [this] { return note("menu_pauses", pauses); };
        host.open_menu_over_game = [this] { note("open_menu_over_game"); };
        host.run_menu = [this] { return note("run_menu", keep_playing); };
        host.set_audio_paused = [this](bool paused) {
            note(paused ? "audio_paused" : "audio_resumed");
        };
        host.restart_measurement = [this] { note("restart_measurement"); };
    }
    // The hooks hold a pointer to this fixture. They are removed in the destructor's body, which
    // runs before the members they write to are destroyed.
    ~FlipSteps() override {
        set_renderer(nullptr);
        media_host_hooks() = {};
    }

    using Motion = std::pair<float, float>;
    // Logs the step and hands the answer back, so a hook with a result stays a single expression.
    template <typename T>
    T note(const char* step, T answer) {
        log.push_back(step);
        return answer;
    }
    void note(const char* step) { log.push_back(step); }

    // The steps from the first menu request on.
    Log menu_steps() const {
        // The search starts from the first request, so a second pump_events, asked by a quit,
        // stays in the result while the flip's own pump is cut off.
        for (std::size_t i = 0; i < log.size(); ++i)
            if (log[i] == "take_quit_request")
                return Log(log.begin() + static_cast<std::ptrdiff_t>(i), log.end());
        // Empty when the flip never got as far as the menu, as after a closed window.
        return {};
    }
    // The display state belongs to the kernel of the current system, so it is set on each flip:
    // start_again replaces that system.
    void flip() {
        DisplayState& display = system->kernel().parts().get<DisplayState>();
        display.display_mode = {0, 480, 272};
        display.frame_buffer = {0x04000000, 512, 3};
        flip_frame(system->kernel(), system->runtime());
    }
    const std::string& stop_reason() const { return system->runtime().stop_reason(); }
    // A new run (a stopped run stays stopped) with nothing logged yet.
    void start_again() {
        // The old system goes first; a plain assignment would build the new one while the old
        // still held its memory.
        system.reset();
        system = std::make_unique<GuestSystem>(32u << 20);
        // Cleared after the old system is gone and the new one is built, so a step logged by
        // either does not count.
        log.clear();
        pumps = 0;
    }

    // Declared before the log and so destroyed after it, which requires the hooks that write to
    // the log to be gone by then.
    std::unique_ptr<GuestSystem> system = std::make_unique<GuestSystem>(32u << 20);
    Log log;
    std::vector<bool> window_open;  // what each pump answers; open after the last
    std::size_t pumps = 0;
    bool quit_request = false, over_game = false, requested = false, pauses = false;
    bool keep_playing = true;
};

// With the default answers nothing is requested, so the chain ends at menu_requested and
// menu_pauses is never asked.
TEST_F(FlipSteps, PresentsThenTurnsTheCameraThenReadsTheWindowThenTheMenu) {
    flip();
    EXPECT_EQ(log, (Log{"draw_over_game", "present", "camera_frame", "pad", "end_frame",
                        "pump_events", "take_touch_motion", "take_mouse_motion",
                        "take_quit_request", "menu_over_game", "menu_requested"}));
    EXPECT_TRUE(stop_reason().empty());
}

TEST_F(FlipSteps, AClosedWindowStopsTheRunAfterThePointerMotionWithoutAskingTheMenu) {
    window_open = {false};
    // A pausing menu is requested as well, so the missing menu steps come from the closed window
    // and not from a lack of requests.
    requested = pauses = true;
    flip();
    // Guards the step back by three entries below.
    ASSERT_GE(log.size(), 3u);
    // Comparing the end of the log also proves that no step follows the pointer motion.
    EXPECT_EQ(Log(log.end() - 3, log.end()),
              (Log{"pump_events", "take_touch_motion", "take_mouse_motion"}));
    EXPECT_EQ(stop_reason(), "window closed");
}

TEST_F(FlipSteps, MenuRequestsPauseRunOrStopAsAsked) {
    struct Case {
        const char* name;
        bool quit_request, over_game, requested, pauses, keep_playing;
        // What the window answers when a quit asks it again: closed meanwhile, the run ends as
        // a closed window.
        bool open_after_menu;
        Log steps;
        std::string stop;
    };
    // Takes the steps by value and returns the longer copy, so the shared beginnings can be reused
    // for several cases.
    auto then = [](Log steps, const char* step) {
        steps.push_back(step);
        return steps;
    };
    // A quit request skips the other menu questions and pumps the window once more, to tell a quit
    // from a window closed in the meantime.
    const Log quit{"take_quit_request", "pump_events"};
    const Log over{"take_quit_request", "menu_over_game"};
    const Log asked = then(over, "menu_requested");
    Log paused_menu = then(asked, "menu_pauses");
    // The sound is off exactly while the menu runs, and the measurement restarts after it. These
    // steps are the same whether the player goes on or quits.
    for (const char* step : {"pause_interpolation", "audio_paused", "run_menu", "audio_resumed",
                             "restart_measurement"})
        paused_menu.push_back(step);
    // Each chain stops at the first answer that settles it: a menu already over the game keeps
    // menu_requested from being asked, although that field is true. The second pump comes only
    // with a quit, and a closed window then wins over the quit as the stop reason.
    const Case cases[] = {
        {"nothing asked", false, false, false, false, true, true, asked, ""},
        {"menu already over the game", false, true, true, true, true, true, over, ""},
        {"menu over the running game", false, false, true, false, true, true,
         then(then(asked, "menu_pauses"), "open_menu_over_game"), ""},
        {"paused menu, play on", false, false, true, true, true, true, paused_menu, ""},
        {"paused menu, quit", false, false, true, true, false, true,
         then(paused_menu, "pump_events"), "quit from the menu"},
        {"paused menu, window closed meanwhile", false, false, true, true, false, false,
         then(paused_menu, "pump_events"), "window closed"},
        {"quit request", true, false, false, false, true, true, quit, "quit from the menu"},
        {"quit request with the window closed", true, false, false, false, true, false, quit,
         "window closed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_again();
        // start_again leaves the answers alone, so each case sets all of them and inherits nothing
        // from the one before.
        quit_request = c.quit_request;
        over_game = c.over_game;
        requested = c.requested;
        pauses = c.pauses;
        keep_playing = c.keep_playing;
        // The first answer is for the flip's own pump and must be open for the menu to be reached;
        // the second is for the pump after a quit.
        window_open = {true, c.open_after_menu};
        flip();
        EXPECT_EQ(menu_steps(), c.steps);
        EXPECT_EQ(stop_reason(), c.stop);
    }
}

}  // namespace
}  // namespace varnel
