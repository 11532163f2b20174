// The input-script player on SDL without a window: steps parsed and ordered, events pushed with
// their holds, the virtual gamepad, and the live file read in bounded steps as it grows.

#include <gtest/gtest.h>

#include <SDL.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/input_script.h"
#include "ui/script_steps.h"

namespace varnel::ui::script {
namespace {

namespace fs = std::filesystem;

// Both parsers are driven by tables, so a new input form needs only a new row. The second argument
// of parse_step is a base frame that is added to the number in the text.
TEST(ScriptSteps, ParsingAndHolds) {
    struct Case {
        const char* text;
        std::uint64_t base;
        bool valid;
        std::uint64_t frame;
        const char* action;
        const char* args;
    };
    // With base 5, "10" gives frame 15. A prefix that is not a number counts as 0, so "x:quit"
    // with base 7 lands on frame 7. Both a number too large to hold and a sum that would overflow
    // stop at UINT64_MAX instead of wrapping to an early frame. Only text without a colon is
    // rejected; "5:" is a valid step with an empty action, and later colons and semicolons belong
    // to the arguments.
    const Case cases[] = {
        {"120:key Return", 0, true, 120, "key", "Return"},
        {"  \t10 : key  Left Shift 30 \t", 5, true, 15, "key", "Left Shift 30"},
        {"x:quit", 7, true, 7, "quit", ""},
        {"0:quit", 40, true, 40, "quit", ""},
        {"999999999999999999999999999999:quit", 3, true, UINT64_MAX, "quit", ""},
        {"18446744073709551615:quit", 1, true, UINT64_MAX, "quit", ""},
        {"quit", 0, false, 0, "", ""},
        {"   ", 0, false, 0, "", ""},
        {"5:", 0, true, 5, "", ""},
        {"5:text a:b;c", 0, true, 5, "text", "a:b;c"},
    };
    for (const Case& c : cases) {
        const auto step = parse_step(c.text, c.base);
        ASSERT_EQ(step.has_value(), c.valid) << c.text;
        // A rejected text has no step to compare, and the ASSERT above has already confirmed that
        // this was expected.
        if (!step) continue;
        EXPECT_EQ(step->frame, c.frame) << c.text;
        EXPECT_EQ(step->action, c.action) << c.text;
        EXPECT_EQ(step->args, c.args) << c.text;
    }

    struct HoldCase {
        const char* args;
        const char* name;
        std::uint64_t frames;
    };
    // Only a last word made wholly of digits is taken as the hold. "Left Shift 30" splits into a
    // name and 30 frames, while "F1" and "a 3x" stay whole names and get the default of 4. A hold
    // of 0 is raised to 1, so the press and the release never share a frame, and an overlong
    // number stops at UINT64_MAX.
    const HoldCase holds[] = {
        {"Left Shift", "Left Shift", 4},
        {"Left Shift 30", "Left Shift", 30},
        {"Left Shift 0", "Left Shift", 1},
        {"Return 1", "Return", 1},
        {"F1", "F1", 4},
        {"a 3x", "a 3x", 4},
        {"start+back 10", "start+back", 10},
        {"a 99999999999999999999999", "a", UINT64_MAX},
    };
    for (const HoldCase& h : holds) {
        const Hold hold = split_hold(h.args);
        EXPECT_EQ(hold.name, h.name) << h.args;
        EXPECT_EQ(hold.frames, h.frames) << h.args;
    }
}

TEST(ScriptSteps, ScriptOrderIsByFrameThenText) {
    // Empty segments and " nothing ", which has no colon, give no step. The five that remain sort
    // to 2:e, 10:a, 10:d, 30:b, 30:c, whose actions spell "eadbc".
    std::vector<ScriptStep> steps = parse_script("30:b;;10:a; nothing ;30:c;10:d;2:e");
    sort_steps(steps);
    std::string order;
    for (const ScriptStep& s : steps) order += s.action;
    EXPECT_EQ(order, "eadbc");
}

// take_lines gets a limit of 16 bytes here. It returns the complete lines, how many bytes the
// caller may discard, and how many overlong lines it gave up on.
TEST(ScriptSteps, LiveLinesAreWholeAndBounded) {
    struct Case {
        std::string chunk;
        bool discarding_before;
        std::vector<std::string> lines;
        std::size_t consumed;
        std::size_t dropped;
        bool discarding_after;
    };
    const std::string long_line(40, 'x');
    // An unfinished short line is not consumed: "1:a\n2:b" uses 4 bytes and leaves "2:b" for the
    // next call. An unfinished line over the limit is consumed at once and sets the discarding
    // flag, so the caller's buffer cannot grow without end. The drop is counted when discarding
    // begins, which is why the rows that start with the flag set report 0 dropped even though they
    // skip bytes.
    const Case cases[] = {
        {"0:quit\n", false, {"0:quit"}, 7, 0, false},
        {"0:quit", false, {}, 0, 0, false},
        {"1:a\n2:b", false, {"1:a"}, 4, 0, false},
        {long_line + "\n3:c\n", false, {"3:c"}, 45, 1, false},
        {long_line, false, {}, 40, 1, true},
        {"rest\n4:d\n", true, {"4:d"}, 9, 0, false},
        {long_line, true, {}, 40, 0, true},
        {"", false, {}, 0, 0, false},
    };
    for (const Case& c : cases) {
        // The flag carries state from one call to the next and take_lines changes it in place, so
        // each row works on its own copy.
        bool discarding = c.discarding_before;
        const LiveLines got = take_lines(c.chunk, discarding, 16);
        EXPECT_EQ(got.lines, c.lines) << c.chunk;
        EXPECT_EQ(got.consumed, c.consumed) << c.chunk;
        EXPECT_EQ(got.dropped, c.dropped) << c.chunk;
        EXPECT_EQ(discarding, c.discarding_after) << c.chunk;
    }
}

// Collects what the player asks of its window through the callbacks of target(). A test that
// attaches several players in turn sees their calls added up here.
struct Recorded {
    std::vector<std::string> shots;
    std::vector<std::pair<std::uint32_t, bool>> keys;
    // Counts only the calls that turn scripted input on; calls that turn it off leave no trace.
    int scripted_input = 0;
    int took_input = 0;
};

// SDL is started once for the suite, while each test gets an emptied event queue, a fresh record
// and its own directory.
struct Player : ::testing::Test {
    Recorded rec;
    fs::path root;

    static void SetUpTestSuite() {
        // The keyboard's key map comes with the video subsystem; no window is opened.
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        // SDL chooses the video driver while it initialises, so the hint has to be set before this
        // call.
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0)
            << SDL_GetError();
    }
    void SetUp() override {
        // The SDL queue belongs to the whole process, so events left by an earlier test would
        // otherwise be counted in this one.
        drain();
        // The process id keeps test processes that run at the same time out of each other's
        // directory.
        root = fs::temp_directory_path() / ("skrq-script-" + std::to_string(::getpid()));
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // The callbacks capture this fixture, so a player must not call them after the test object is
    // gone. The window id of 7 is arbitrary, but the key checks expect to find it in the events.
    ScriptTarget target() {
        ScriptTarget t;
        t.window_id = 7;
        t.set_scripted_input = [this](bool on) { rec.scripted_input += on ? 1 : 0; };
        t.set_scripted_key = [this](std::uint32_t code, bool down) {
            rec.keys.emplace_back(code, down);
        };
        t.capture_window = [this](const std::string& path) { rec.shots.push_back(path); };
        t.take_input = [this] { ++rec.took_input; };
        return t;
    }

    // Empties the whole queue but returns only the kinds of event that a script can cause, so
    // joystick and window events do not disturb the counts.
    static std::vector<SDL_Event> drain() {
        SDL_PumpEvents();
        std::vector<SDL_Event> events;
        SDL_Event e;
        while (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
            // SDL hands over ownership of the dropped path, so it is freed here. The returned copy
            // of the event still holds the old pointer, so callers may look at its type but must
            // not read drop.file.
            if (e.type == SDL_DROPFILE) SDL_free(e.drop.file);
            if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP || e.type == SDL_MOUSEMOTION ||
                e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP ||
                e.type == SDL_TEXTINPUT || e.type == SDL_DROPFILE || e.type == SDL_QUIT)
                events.push_back(e);
        }
        return events;
    }

    // Ticks until `frames` frames have passed, gathering the events of each frame.
    std::vector<std::vector<SDL_Event>> run(ScriptPlayer& p, int frames) {
        std::vector<std::vector<SDL_Event>> per_frame;
        for (int i = 0; i < frames; ++i) {
            p.tick();
            // The first tick plays frame 1, so index 0 holds the events of frame 1 and index f
            // those of frame f + 1.
            per_frame.push_back(drain());
        }
        return per_frame;
    }
};

TEST_F(Player, FourStepScript) {
    ScriptPlayer p;
    testing::internal::CaptureStdout();
    // The three values are the script, the path of the live file and the directory for
    // screenshots. The steps are deliberately out of frame order, so they play correctly only if
    // attach sorts them.
    p.attach(target(), {"310:quit;120:key Return;240:pad start+back 10;300:shot", "", "."});
    EXPECT_GE(p.gamepad_instance(), 0);
    EXPECT_EQ(rec.took_input, 1);
    SDL_Joystick* pad = SDL_JoystickFromInstanceID(p.gamepad_instance());
    ASSERT_NE(pad, nullptr);
    EXPECT_STREQ(SDL_JoystickName(pad), "Varnel input script");
    EXPECT_EQ(SDL_JoystickNumAxes(pad), 6);
    EXPECT_EQ(SDL_JoystickNumButtons(pad), SDL_CONTROLLER_BUTTON_MAX);
    // Each flag starts at the opposite of the expected value, so a sample that is never taken
    // fails the test.
    bool start_held_at_245 = false, start_held_at_250 = true;
    for (int f = 1; f <= 310; ++f) {
        p.tick();
        // SDL_JoystickGetButton reports the state as of the last update, so the update must come
        // between the tick and the samples.
        SDL_JoystickUpdate();
        if (f == 245) start_held_at_245 = SDL_JoystickGetButton(pad, SDL_CONTROLLER_BUTTON_START);
        // The pad step presses at frame 240 and holds for 10, so its buttons are down at 245 and
        // released at 250. START is sampled for the first check and BACK for the second, which
        // covers both halves of "start+back".
        if (f == 250) start_held_at_250 = SDL_JoystickGetButton(pad, SDL_CONTROLLER_BUTTON_BACK);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[script] 4 steps\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[script] frame 120: key Return\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("cannot attach"), std::string::npos) << out;
    EXPECT_TRUE(start_held_at_245);
    EXPECT_FALSE(start_held_at_250);
    EXPECT_EQ(rec.shots, std::vector<std::string>{"./frame_300.bmp"});
    // Key, pad, shot and quit steps leave scripted input alone, unlike the click in the next test.
    EXPECT_EQ(rec.scripted_input, 0);
    const auto events = drain();
    ASSERT_FALSE(events.empty());
    // The loop never drained the queue, so it still holds the events of all 310 frames in order,
    // with the quit of the last frame at the end.
    EXPECT_EQ(events.back().type, SDL_QUIT);
}

// Each case plays one step at frame 1. A known name must give a press and a timed release, and an
// unknown one must print its message.
TEST_F(Player, HoldsButtonsAxesAndUnknownNames) {
    struct Case {
        const char* script;
        Uint32 down_type;
        int held_frames;  // frames from the press to the release; 0: no release
        const char* printed;
    };
    const Case cases[] = {
        {"1:key Left Shift", SDL_KEYDOWN, 4, nullptr},
        {"1:key Left Shift 30", SDL_KEYDOWN, 30, nullptr},
        {"1:key Left Shift 0", SDL_KEYDOWN, 1, nullptr},
        {"1:click middle", SDL_MOUSEBUTTONDOWN, 4, nullptr},
        {"1:key Nonsense Key", 0, 0, "[script] unknown key Nonsense Key\n"},
        {"1:window sideways", 0, 0, "[script] unknown window action sideways\n"},
        {"1:click thumb 3", 0, 0, "[script] unknown mouse button thumb 3\n"},
        {"1:pad a+nosuch", 0, 0, "[script] unknown button nosuch\n"},
        {"1:axis tilt 0.5", 0, 0, "[script] unknown axis tilt 0.5\n"},
        {"1:dance now", 0, 0, "[script] unknown action dance\n"},
    };
    for (const Case& c : cases) {
        ScriptPlayer p;
        testing::internal::CaptureStdout();
        p.attach(target(), {c.script, "", "."});
        // 40 frames leave room for the longest hold: pressed at index 0, released at index 30.
        const auto frames = run(p, 40);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.printed) {
            EXPECT_NE(out.find(c.printed), std::string::npos) << c.script << out;
        }
        if (c.down_type == 0) continue;
        // A missing press leaves down at -1 and fails the first check below; a missing release
        // makes the difference negative and fails the second.
        int down = -1, up = -1;
        for (int f = 0; f < static_cast<int>(frames.size()); ++f) {
            for (const SDL_Event& e : frames[f]) {
                if (e.type == c.down_type) down = f;
                // In SDL the release type directly follows the press type for both keys and mouse
                // buttons, so adding one is enough. A case with another kind of event would need
                // its own release type.
                if (e.type == c.down_type + 1) up = f;
                if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
                    EXPECT_EQ(e.button.which, 0xFFFFFF00u);
                    EXPECT_EQ(e.button.button, SDL_BUTTON_MIDDLE);
                    EXPECT_EQ(e.button.clicks, 1);
                }
                if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
                    EXPECT_EQ(e.key.keysym.sym, SDLK_LSHIFT);
                    EXPECT_EQ(e.key.keysym.scancode, SDL_SCANCODE_LSHIFT);
                    EXPECT_EQ(e.key.windowID, 7u);
                }
            }
        }
        EXPECT_EQ(down, 0) << c.script;
        EXPECT_EQ(up - down, c.held_frames) << c.script;
    }
    // The record spans all the cases, so the front is the press of the first case and the back is
    // the last key release.
    EXPECT_EQ(rec.keys.front(), std::make_pair(std::uint32_t{SDL_SCANCODE_LSHIFT}, true));
    EXPECT_EQ(rec.keys.back(), std::make_pair(std::uint32_t{SDL_SCANCODE_LSHIFT}, false));
    EXPECT_GE(rec.scripted_input, 1);  // the click turns scripted input on
}

TEST_F(Player, AxesTextAndPointer) {
    ScriptPlayer p;
    testing::internal::CaptureStdout();
    // SDL's text event holds 32 bytes including the terminating zero, so these 40 bytes need at
    // least two events.
    const std::string text = "ab\xC3\xA9" + std::string(36, 'c');  // 40 bytes, é at 2..3
    p.attach(target(), {"1:axis leftx 2.5;1:axis lefty;1:axis rightx -0.5;1:text " + text +
                            ";2:pointer 12.5 40;3:drop /tmp/a b.iso",
                        "", "."});
    const auto frames = run(p, 3);
    testing::internal::GetCapturedStdout();
    SDL_Joystick* pad = SDL_JoystickFromInstanceID(p.gamepad_instance());
    ASSERT_NE(pad, nullptr);
    SDL_JoystickUpdate();
    EXPECT_EQ(SDL_JoystickGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX), 32767);
    EXPECT_EQ(SDL_JoystickGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY), 0);
    // An axis value is clamped to -1..1 and scaled by 32767: 2.5 becomes 32767, and -0.5 gives
    // -16383.5, which is cut to -16383. An axis without a value goes to 0.
    EXPECT_EQ(SDL_JoystickGetAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX), -16383);

    std::string typed;
    for (const SDL_Event& e : frames[0]) {
        ASSERT_EQ(e.type, SDL_TEXTINPUT);
        ASSERT_LE(std::string(e.text.text).size(), 31u);
        typed += e.text.text;
    }
    // Joining the pieces must give back the exact bytes, which also catches the case where no
    // event came and the loop checked nothing.
    EXPECT_EQ(typed, text);
    ASSERT_EQ(frames[1].size(), 1u);
    EXPECT_EQ(frames[1][0].motion.x, 12);
    EXPECT_EQ(frames[1][0].motion.which, 0xFFFFFF00u);
    ASSERT_TRUE(p.pointer());
    // The motion event carries whole pixels, so 12.5 arrives there as 12, while pointer() keeps
    // the fraction.
    EXPECT_EQ(*p.pointer(), std::make_pair(12.5f, 40.0f));
    ASSERT_EQ(frames[2].size(), 1u);
    EXPECT_EQ(frames[2][0].type, SDL_DROPFILE);
}

TEST_F(Player, WithoutStepsOrLiveInputTheWindowKeepsItsInput) {
    ScriptPlayer p;
    testing::internal::CaptureStdout();
    p.attach(target(), {"", "", "."});
    testing::internal::GetCapturedStdout();
    // An empty script together with an empty live path means there is nothing to play, so
    // take_input must not be called.
    EXPECT_EQ(rec.took_input, 0);
}

// Lines written before the program opened the file are played too, in the order written.
TEST_F(Player, LiveFileWrittenBeforeTheStartIsReadFromItsStart) {
    const fs::path live = root / "early.txt";
    { std::ofstream(live) << "0:quit\n"; }
    ScriptPlayer p;
    testing::internal::CaptureStdout();
    p.attach(target(), {std::nullopt, live.string(), "."});
    bool quit = false;
    // The file need not be read on every tick, so the quit may take several. The limit turns a
    // missing quit into a failure instead of an endless loop.
    for (int i = 0; i < 20 && !quit; ++i) {
        p.tick();
        for (const SDL_Event& e : drain()) quit = quit || e.type == SDL_QUIT;
    }
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(quit);
}

// One player follows one file through several states. The phases depend on each other, because
// each starts from the content and read position that the previous one left.
TEST_F(Player, LiveFile) {
    const fs::path live = root / "live.txt";
    ScriptPlayer p;
    testing::internal::CaptureStdout();
    p.attach(target(), {std::nullopt, live.string(), "."});
    EXPECT_EQ(rec.took_input, 1);
    // Returns the number of the tick that brought the quit, counted from 1, so that 0 can mean
    // that none came.
    auto quit_within = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            p.tick();
            for (const SDL_Event& e : drain())
                if (e.type == SDL_QUIT) return i + 1;
        }
        return 0;
    };
    // Made late: read from its start.
    run(p, 3);
    { std::ofstream(live) << "0:quit\n"; }
    EXPECT_GT(quit_within(10), 0);
    // A line waits for its line feed.
    { std::ofstream(live, std::ios::app) << "0:quit"; }
    EXPECT_EQ(quit_within(25), 0);
    { std::ofstream(live, std::ios::app) << "\n"; }
    EXPECT_GT(quit_within(10), 0);
    // Truncated and rewritten shorter: read from its start again.
    { std::ofstream(live, std::ios::trunc) << "0:quit\n"; }
    // The file held two lines, 14 bytes, and now holds 7, so the old read position lies beyond its
    // end.
    EXPECT_GT(quit_within(10), 0);
    // Megabytes without a line feed: dropped, and a later line still plays.
    {
        // The enclosing block closes the stream, which flushes the text to disk before the next
        // tick.
        std::ofstream out(live, std::ios::app);
        out << std::string(3 << 20, 'y');
    }
    // Reads are bounded per step, so the player gets 600 ticks to work through the 3,145,728
    // bytes.
    run(p, 10 * 60);
    { std::ofstream(live, std::ios::app) << "\n0:quit\n"; }
    EXPECT_GT(quit_within(20), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[script] reading live input from " + live.string()), std::string::npos);
    // The long run spans many reads but counts as one dropped line, and the line feed written
    // later ends it without adding another.
    EXPECT_NE(out.find("[script] dropped 1 live line(s) longer than 4096 bytes"),
              std::string::npos);
    EXPECT_GE(rec.scripted_input, 1);
    EXPECT_GE(p.gamepad_instance(), 0);
}

}  // namespace
}  // namespace varnel::ui::script
