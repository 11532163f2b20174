/*
 * Loads a chosen save slot by walking the game's own title menus with made-up button presses.
 * request records the slot, take_start turns it into an active run, and frame then reads the menu
 * state from guest memory and lets Navigation pick the buttons, which filter_pad puts in place of
 * the player's. save_seen must confirm the save before the slot selector appears, and
 * check_arrival compares the character once the game runs. Everything shares one process-wide
 * State; a run ends in arrival, reset_request or fail, and each of these restores the sound. draw
 * covers the wait with a loading picture and shows the message after a failure.
 */
#include "game/direct_load.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "audio/audio_sink.h"
#include "game/guest_layout.h"
#include "game/guest_reads.h"
#include "game/save_panel.h"
#include "input/pad_state.h"
#include "platform/sha256.h"
#include "profile/editions.h"
#include "runtime/runtime.h"
#include "settings/data_folder.h"
#include "ui/over_game.h"
#include "uibase/text/host_text.h"

namespace varnel::tq::direct_load {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t timeout_ns = 90'000'000'000;
constexpr std::int64_t message_ns = 8'000'000'000;
// A button still held from before the run must not cancel it: player presses count from frame 16
// on.
constexpr std::uint32_t ignored_frames = 15;
// Slots are 0 to 2; 3 stands for no slot and is also the bound for a valid cursor.
constexpr std::uint32_t no_slot = 3;

struct State {
    // Request.
    bool pending = false;
    std::uint32_t slot = no_slot;
    DrovanSummary summary;
    // Run.
    bool active = false;
    // Set by save_seen once the save on disk matches the request. step fails the run if the
    // selector appears while this is still false.
    bool verified = false;
    std::uint32_t flips = 0;
    // 0 means that no frame has run yet; the first step fills it in.
    std::int64_t start = 0;
    // What filter_pad hands to the game until the next step changes it.
    std::uint32_t buttons = 0;
    // Null until take_start creates it; step uses it without a check, which holds because active
    // is set in the same call.
    std::unique_ptr<Navigation> navigation;
    SelectorObserver selector;
    std::uint32_t trace_count = 0;
    // Message.
    std::string message;
    std::int64_t deadline = 0;
    // Seams.
    std::function<std::int64_t()> clock;
    std::function<void(bool)> mute;
};

State& state() {
    // Process-wide: the load of the slot chosen at start, for the process's one run.
    static State s;
    return s;
}

std::int64_t now() {
    State& s = state();
    // A clock that was set replaces the steady clock, so the timeout and the message time can be
    // driven without waiting.
    if (s.clock) return s.clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void set_muted(bool muted) {
    State& s = state();
    if (s.mute)
        s.mute(muted);
    else
        audio::AudioSink::instance().set_output_suppressed(muted);
}

bool load_trace_on() { return std::getenv("SKRQ_LOAD_TRACE") != nullptr; }

// Flushed at once, so the lines appear in step with the game even when the output goes to a pipe
// or a file.
void print(const char* format, auto... values) {
    std::printf(format, values...);
    std::fflush(stdout);
}

// Turns guest memory into the screen numbers Navigation understands: 1 is the title screen, and
// the rest come from the selector observer. While neither overlay is loaded, or the menu cannot be
// found, the state is empty and the observer is not stepped.
MenuState classify(const quorvex::GuestMemory& memory) {
    State& s = state();
    if (guest::loaded(memory, layout::title_screen_overlay)) return {1, no_slot, false};
    if (!guest::loaded(memory, layout::title_menu_overlay)) return {};
    const std::optional<std::uint32_t> menu = guest::title_menu(memory);
    if (!menu) return {};
    const std::uint32_t preview = memory.load32(*menu + layout::title_menu_preview);
    return s.selector.step(memory.load32(*menu + layout::title_menu_state),
                           memory.load32(*menu + layout::title_menu_cursor),
                           memory.load8(*menu + layout::title_menu_mode) == 1,
                           guest::usable(memory, preview, layout::preview_buffer_size, true));
}

bool in_game(const quorvex::GuestMemory& memory) {
    for (const auto& words : layout::in_game_overlays)
        if (guest::loaded(memory, words)) return true;
    return false;
}

// After the chosen slot loaded: once the game runs, the character in play must be the
// requested one. False when the run failed.
bool check_arrival(const quorvex::GuestMemory& memory) {
    State& s = state();
    // The menus are behind us, so nothing may be pressed while the game loads.
    s.buttons = 0;
    // Not there yet counts as success: the caller asks again next frame, and the timeout in step
    // still bounds the wait.
    if (!in_game(memory)) return true;
    const std::uint32_t block = guest::word_or_zero(memory, layout::player_state_pointer);
    if (!guest::usable(memory, block, layout::player_state_size, false)) {
        fail("launcher.save.load_changed");
        return false;
    }
    const std::uint8_t* character =
        memory.raw_pointer(block + layout::player_character, layout::player_character_size);
    const std::string key =
        character ? platform::sha256_bytes({character, layout::player_character_size}) : "";
    // The appearance is a digest of the character's bytes, so any difference in them means that
    // another character was loaded.
    if (key != s.summary.appearance) {
        fail("launcher.save.load_changed");
        return false;
    }
    // From here filter_pad passes the player's input through again.
    s.active = false;
    set_muted(false);
    print("[direct-load] ready slot=%u drovan=%s state=%08X orlen=%u\n", s.slot + 1,
          s.summary.name.c_str(), block, memory.load32(block + layout::player_money));
    return true;
}

void trace(const quorvex::GuestMemory& memory) {
    State& s = state();
    // Prints frames 1, 31, 61 and so on. The count moves only while tracing is on, because the
    // first test short-circuits.
    if (!load_trace_on() || ++s.trace_count % 30 != 1) return;
    std::printf("[load-trace] f=%u state=%08X overlay=%08X/%08X menu=%08X", s.trace_count,
                guest::word_or_zero(memory, layout::player_state_pointer),
                guest::word_or_zero(memory, layout::task_slot_word_a),
                guest::word_or_zero(memory, layout::task_slot_word_b),
                guest::word_or_zero(memory, layout::title_menu_pointer));
    if (const std::optional<std::uint32_t> menu = guest::title_menu(memory))
        std::printf(" index=%u state=%u mode=%u", memory.load32(*menu + layout::title_menu_cursor),
                    memory.load32(*menu + layout::title_menu_state),
                    memory.load8(*menu + layout::title_menu_mode));
    print("%s", "\n");
}

// One step of an active run; false when it returned early (the trace is then skipped).
bool step(const quorvex::GuestMemory& memory) {
    State& s = state();
    const std::int64_t t = now();
    // The 90 seconds run from the first frame and not from take_start, so the time the game needs
    // to start is not counted.
    if (s.start == 0) s.start = t;
    ++s.flips;
    if (t - s.start > timeout_ns) {
        fail("launcher.save.load_timeout");
        return false;
    }
    const MenuState menu = classify(memory);
    // The selector is on screen but the save was not confirmed beforehand, so no slot may be
    // chosen from it.
    if (s.selector.seen && !s.verified) {
        fail("launcher.save.load_changed");
        return false;
    }
    if (s.navigation->done) return check_arrival(memory);
    // step must come before finish_frame, which looks at the hold count this frame has left in
    // order to begin the pause after a press.
    s.buttons = s.navigation->step(menu);
    s.navigation->finish_frame();
    if (s.navigation->failed) {
        fail("launcher.save.load_unexpected");
    } else if (s.buttons != 0 && load_trace_on()) {
        print("[direct-load] flip=%u screen=%u cursor=%u buttons=%04X\n", s.flips, menu.screen,
              menu.cursor, s.buttons);
    }
    return true;
}

// The build's fixture edition is the built-in sample or a test program: none of them has the
// title menus that a direct load walks. Each executable is read once for its digest.
bool installed_game_has_menus() {
    struct Seen {
        fs::path executable;
        std::uintmax_t size = 0;
        fs::file_time_type time;
        bool menus = true;
    };
    // Main thread only, as the home screen that asks.
    static std::optional<Seen> seen;
    const std::optional<install::Installation> found =
        install::find_installation(install::user_data_directory());
    // With no installation to examine, the answer is yes.
    if (!found) return true;
    std::error_code error;
    const std::uintmax_t size = fs::file_size(found->executable, error);
    const fs::file_time_type time = fs::last_write_time(found->executable, error);
    if (error) return true;
    // The digest is taken again only if the path, size or modification time has changed.
    if (!seen || seen->executable != found->executable || seen->size != size ||
        seen->time != time) {
        // An executable that matches no known edition counts as having the menus; only the fixture
        // edition is refused.
        const ProfileVariant* edition = find_variant(platform::sha256_file(found->executable));
        const bool fixture = edition != nullptr && std::string_view(edition->id) == "fixture";
        seen = Seen{found->executable, size, time, !fixture};
    }
    return seen->menus;
}

}  // namespace

// Stays empty until the slot selector has really been seen: state 3, mode 1 and a usable preview
// together. Before that, the same state numbers are not trusted to mean the later screens.
// Afterwards state 4 becomes screen 3, 5 becomes 4, 6 becomes 5, and 7 or more becomes 6, the one
// that fails the navigation.
MenuState SelectorObserver::step(std::uint32_t menu_state, std::uint32_t cursor, bool mode_is_1,
                                 bool preview_valid) {
    if (menu_state == 3 && mode_is_1 && preview_valid) {
        seen = true;
        return {2, cursor, false};
    }
    if (!seen) return {};
    MenuState result{0, cursor, false};
    if (menu_state == 4) {
        result.screen = 3;
        result.flag = mode_is_1;
    } else if (menu_state >= 4) {
        result.screen = menu_state >= 7 ? 6 : menu_state - 1;
    }
    return result;
}

// Called once a frame; returns the buttons for that frame. Once done or failed is set it stays
// neutral for good.
std::uint32_t Navigation::step(MenuState s) {
    if (done || failed) return 0;
    if (s.screen == 6 || slot >= no_slot) {
        failed = true;
        return 0;
    }
    if (s.screen == 5) {
        (selector_seen && s.cursor == slot ? done : failed) = true;
        return 0;
    }
    // Back on the title screen after the selector, or past the selector with another slot under
    // the cursor: pressing on could confirm the wrong thing.
    if ((s.screen == 1 && selector_seen) ||
        ((s.screen == 3 || s.screen == 4) && !(selector_seen && s.cursor == slot))) {
        failed = true;
        return 0;
    }
    if (s.screen == 2) selector_seen = true;
    // Any change of screen, cursor or flag cuts a press short and gives the menu 12 neutral frames
    // to settle, this one included.
    if (!(s == last)) {
        wait = 12;
        hold = 0;
    }
    last = s;
    if (wait > 0) {
        --wait;
        return 0;
    }
    if (hold > 0) {
        --hold;
        return buttons;
    }
    std::uint32_t press = 0;
    switch (s.screen) {
    case 1: press = button_start; break;
    case 2:
        if (s.cursor >= no_slot) {
            failed = true;
            return 0;
        }
        // Moves one row per press: for slot 2 with the cursor at 0 it presses down, down, then
        // cross.
        press = s.cursor == slot ? button_cross : s.cursor < slot ? button_down : button_up;
        break;
    // The flag says that mode is 1. Without it, left is pressed first, and cross follows once the
    // flag is seen.
    case 3: press = s.flag ? button_cross : button_left; break;
    case 4: press = button_cross; break;
    default: return 0;
    }
    buttons = press;
    // Three more frames after this one, so a press lasts four frames in all.
    hold = 3;
    wait = 0;
    pressed = true;
    return press;
}

// Runs after step. When the last held frame is over it starts 20 neutral frames, so that the next
// press is seen as a new one. A change in mid-press lands here too, and its remaining wait of 11
// becomes 20.
void Navigation::finish_frame() {
    if (pressed && hold == 0) {
        pressed = false;
        wait = 20;
    }
}

bool enabled() {
    const char* value = std::getenv("SKRQ_DISABLE_DIRECT_LOAD");
    // Only a value that begins with 1 disables it; "0" or "true" does not. This is tested first,
    // which spares the look at the installation.
    if (value != nullptr && value[0] == '1') return false;
    return installed_game_has_menus();
}

// Two summaries match only if both are present and named and carry a full digest: 64 is the length
// of a SHA-256 in hexadecimal.
bool same_drovan(const DrovanSummary& a, const DrovanSummary& b) {
    return a.present && b.present && !a.name.empty() && a.name == b.name &&
           a.appearance.size() == 64 && a.appearance == b.appearance;
}

void request(std::uint32_t slot, const DrovanSummary& summary) {
    // Comparing the summary with itself tests that it is complete. An unfit request is dropped
    // without a message, and an earlier pending one stays.
    if (!enabled() || slot > 2 || !same_drovan(summary, summary)) return;
    State& s = state();
    s.slot = slot;
    s.summary = summary;
    s.pending = true;
}

void reset_request() {
    State& s = state();
    s.pending = false;
    s.active = false;
    s.buttons = 0;
    s.navigation.reset();
    s.message.clear();
    set_muted(false);
}

bool take_start() {
    State& s = state();
    if (!s.pending) return false;
    // Consumed here, so one request starts at most one run.
    s.pending = false;
    s.active = true;
    s.verified = false;
    s.flips = 0;
    s.buttons = 0;
    set_muted(true);
    s.navigation = std::make_unique<Navigation>(s.slot);
    s.selector = {};
    s.start = 0;
    s.message.clear();
    // While the run is active, a request to open the menu cancels it through this filter.
    ui::set_menu_request_filter(veto_menu_request);
    print("[direct-load] requested slot=%u drovan=%s\n", s.slot + 1, s.summary.name.c_str());
    return true;
}

void frame(quorvex::Runtime& runtime) {
    const quorvex::GuestMemory& memory = runtime.memory();
    // A step that fails the run, or finds the wrong character on arrival, skips the trace for that
    // frame.
    if (state().active && !step(memory)) return;
    trace(memory);
}

void filter_pad(input::PadState& pad) {
    State& s = state();
    if (!s.active) return;
    // Read before the pad is overwritten. Only buttons count, so a drifting stick does not cancel
    // the load.
    const bool pressed = pad.buttons != 0;
    pad = input::PadState{};  // neutral: no buttons, both sticks centred
    if (s.flips > ignored_frames && pressed) {
        fail("launcher.save.load_cancelled");
        // The pad stays neutral for this call, so the press that cancelled the load does not reach
        // the game as well.
        return;
    }
    pad.buttons = s.buttons;
}

void save_seen(const SavePreview& preview) {
    State& s = state();
    if (!s.active) return;
    if (preview.state == SavePreview::ready && s.slot < no_slot &&
        same_drovan(preview.slots[s.slot], s.summary)) {
        s.verified = true;
        print("[direct-load] verified slot=%u drovan=%s\n", s.slot + 1, s.summary.name.c_str());
        return;
    }
    // A preview that is not ready counts as a mismatch, and a later one that differs fails the run
    // even after an earlier one was verified.
    fail("launcher.save.load_changed");
}

// True just for the request that cancels the run: fail clears active, so the next one gets false.
bool veto_menu_request() {
    if (!state().active) return false;
    fail("launcher.save.load_cancelled");
    return true;
}

// Ends the run from any point: hands back the pad and the sound, then leaves a message for 8
// seconds. A caller inside step must return at once, since the run is no longer active.
void fail(const char* text_id) {
    State& s = state();
    s.active = false;
    s.buttons = 0;
    set_muted(false);
    s.message = ui::host_text::get(text_id);
    s.deadline = now() + message_ns;
    print("[direct-load] slot=%u %s\n", s.slot + 1, text_id);
}

bool visible() {
    const State& s = state();
    return s.active || now() < s.deadline;
}

void draw() {
    const State& s = state();
    const bool message_due = !s.message.empty() && now() < s.deadline;
    if (!s.active && !message_due) return;
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float w = display.x, h = display.y;
    ImFont* font = ImGui::GetFont();
    const float font_size = ImGui::GetFontSize();
    // After a failure just a strip across the top is drawn, which leaves the game in view.
    if (!s.active) {
        list->AddRectFilled({0, 0}, {w, font_size * 2.5f}, IM_COL32(10, 20, 26, 240));
        list->AddText({font_size, font_size * 0.6f}, IM_COL32(240, 220, 170, 255),
                      s.message.c_str());
        return;
    }
    // The picture is limited by both height and width: at 1920 x 1080 it is min(1134, 1382.4) =
    // 1134 wide and starts at x = 393.
    const float m = std::min(h * 1.05f, w * 0.72f);
    draw_loading_art((w - m) * 0.5f, h * 0.14f, m, h * 0.4f);
    // Scales with the height within limits: 720 gives 27.36, while 1080 would give 41.04 and is
    // held at 32.
    const float size = std::clamp(h * 0.038f, 14.0f, 32.0f);
    const std::string name[] = {s.summary.name};
    const std::string line = ui::host_text::format("launcher.save.loading", name);
    const float text_width = font->CalcTextSizeA(size, FLT_MAX, 0, line.c_str()).x;
    const ImVec2 at{(w - text_width) * 0.5f, h * 0.64f};
    list->AddRectFilled({at.x - size, at.y - size * 0.5f},
                        {at.x + text_width + size, at.y + size * 1.6f}, IM_COL32(10, 20, 26, 205),
                        size * 0.5f);
    list->AddText(font, size, at, IM_COL32(218, 245, 200, 255), line.c_str());
    const char* hint = ui::host_text::cstr("launcher.save.cancel_load");
    const float hint_width = ImGui::CalcTextSize(hint).x;
    list->AddText({(w - hint_width) * 0.5f, h * 0.76f}, IM_COL32(232, 238, 242, 255), hint);
}

bool active() { return state().active; }
bool pending() { return state().pending; }

// An empty function brings back the default here, and likewise for the mute below.
void set_clock(std::function<std::int64_t()> clock) { state().clock = std::move(clock); }
void set_mute(std::function<void(bool)> mute) { state().mute = std::move(mute); }

}  // namespace varnel::tq::direct_load
