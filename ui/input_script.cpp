/*
 * Plays timed input steps, from a script given at the start and from a live file that may grow, as
 * SDL events, virtual gamepad state and calls to the target's callbacks. `attach` fixes the target
 * and the sources once. After that `tick` advances the frame counter, takes in live lines, lets go
 * of what was held long enough and then runs the steps that are due. A step that presses something
 * adds an entry to a separate release list, which later ticks work off. The free functions at the
 * end share one player, tied to the renderer, the layer and ImGui.
 */
#include "ui/input_script.h"

#include <SDL.h>
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <string_view>
#include <vector>

#include "gpu/vulkan/renderer.h"
#include "platform/float_numbers.h"
#include "profile/env.h"
#include "ui/layer.h"

namespace varnel::ui::script {
namespace {

// Sent as `which` in scripted mouse events, so that a receiver can tell them from a real mouse. It
// differs from SDL_TOUCH_MOUSEID, which has all bits set.
constexpr Uint32 script_mouse_id = 0xFFFFFF00u;
// SDL's text event holds this many bytes before its terminator.
constexpr std::size_t text_event_bytes = sizeof(SDL_TextInputEvent::text) - 1;

// What to let go of, and when. A zero `key`, a zero `mouse_button` and an empty `buttons` each
// mean nothing of that kind; SDL's unknown key is 0 and its mouse buttons start at 1. `run` fills
// this by position, so the order of the fields matters.
struct PendingRelease {
    std::uint64_t frame = 0;
    SDL_Keycode key = 0;
    std::vector<int> buttons;
    std::uint8_t mouse_button = 0;
};

struct NamedButton {
    const char* name;
    SDL_GameControllerButton button;
};
// The face buttons by position, beside SDL's own names.
constexpr NamedButton position_names[] = {
    {"south", SDL_CONTROLLER_BUTTON_A},
    {"east", SDL_CONTROLLER_BUTTON_B},
    {"west", SDL_CONTROLLER_BUTTON_X},
    {"north", SDL_CONTROLLER_BUTTON_Y},
};

constexpr std::pair<const char*, std::uint8_t> mouse_buttons[] = {
    {"left", SDL_BUTTON_LEFT}, {"middle", SDL_BUTTON_MIDDLE}, {"right", SDL_BUTTON_RIGHT},
    {"x1", SDL_BUTTON_X1},     {"x2", SDL_BUTTON_X2},
};

// Tries the position names first, then SDL's own, so "south" and "a" give the same button. A name
// neither knows comes back as SDL_CONTROLLER_BUTTON_INVALID, which the caller must check before
// use.
int button_from_name(const std::string& name) {
    for (const NamedButton& b : position_names)
        if (name == b.name) return b.button;
    return SDL_GameControllerGetButtonFromString(name.c_str());
}

// Moves `cursor` past the number it read, so repeated calls on one cursor take successive numbers.
// Without a number it returns 0 and leaves the cursor in place.
float read_float(const char*& cursor) {
    const std::optional<platform::FloatPrefix> number =
        platform::parse_float_prefix(cursor, platform::like_strtof);
    if (!number) return 0.0f;
    cursor += number->length;
    // Infinity and NaN count as 0 here: `std::clamp` would let a NaN through, and converting that
    // to an integer is undefined. The cursor has already moved on, so the next number is still
    // read.
    return std::isfinite(number->value) ? number->value : 0.0f;
}

// The bounds lie inside the range of Sint32, because converting a float outside it is undefined.
// The fraction is cut off toward zero: -2.7 gives -2.
Sint32 to_pixels(float value) { return static_cast<Sint32>(std::clamp(value, -1.0e9f, 1.0e9f)); }

// Whole UTF-8 characters of at most `limit` bytes from the front of `text`.
std::size_t character_cut(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text.size();
    // `text[cut]` is the first byte left out. While it is a UTF-8 continuation byte (top bits 10),
    // the cut would split a character and moves back. With a limit of 31, thirty ASCII letters
    // followed by a two-byte character are cut at 30.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // Malformed text made of continuation bytes can drive the cut down to 0. Returning `limit`
    // then keeps `push_text` moving; a cut of 0 would make its loop run forever.
    return cut == 0 ? limit : cut;
}

}  // namespace

// Everything the player keeps between ticks. The joystick handle is owned here, and the destructor
// of `ScriptPlayer` closes it.
struct ScriptPlayer::Impl {
    ScriptTarget target;
    bool attached = false;
    // Must stay ordered by frame: `tick` looks only at the front and stops at the first step that
    // is not yet due.
    std::deque<ScriptStep> steps;
    // Counts the ticks that had something to do or watch, not the frames drawn: `tick` returns
    // before counting when it is idle.
    std::uint64_t frame = 0;
    SDL_Joystick* gamepad = nullptr;
    bool pointer_set = false;
    float pointer_x = 0, pointer_y = 0;
    std::vector<PendingRelease> releases;
    std::string shot_folder = ".";
    std::string live_path;
    // How many bytes of the live file have been consumed; the next read starts here.
    std::uint64_t live_offset = 0;
    bool live_discarding = false;

    // SDL copies the event into its queue, so callers can pass a local object.
    void push(SDL_Event& event) { SDL_PushEvent(&event); }

    // Reports the key twice, as an event and through the callback. A pushed event does not change
    // the state that SDL_GetKeyboardState returns, so code that polls keys needs the second way.
    // The callback gets the scancode, not the key code.
    void push_key(SDL_Keycode key, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.windowID = target.window_id;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        event.key.keysym.sym = key;
        push(event);
        if (target.set_scripted_key)
            target.set_scripted_key(static_cast<std::uint32_t>(event.key.keysym.scancode), down);
    }

    // `run` uses this for two kinds of motion: "pointer" passes a position with zero deltas,
    // "mouse" passes deltas with a zero position.
    void push_motion(Sint32 x, Sint32 y, Sint32 dx, Sint32 dy) {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.windowID = target.window_id;
        event.motion.which = script_mouse_id;
        event.motion.x = x;
        event.motion.y = y;
        event.motion.xrel = dx;
        event.motion.yrel = dy;
        push(event);
    }

    void push_button(std::uint8_t button, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.windowID = target.window_id;
        event.button.which = script_mouse_id;
        event.button.button = button;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.clicks = 1;
        push(event);
    }

    void push_text(std::string_view text) {
        // A longer text goes out in several events, each ending on a character boundary.
        while (!text.empty()) {
            const std::size_t cut = character_cut(text, text_event_bytes);
            SDL_Event event{};
            event.type = SDL_TEXTINPUT;
            event.text.windowID = target.window_id;
            // `copy` writes no terminator. The zeroed event supplies it, since `cut` is at least
            // one byte short of the array.
            text.substr(0, cut).copy(event.text.text, cut);
            push(event);
            text.remove_prefix(cut);
        }
    }

    void push_drop(const std::string& path) {
        SDL_Event event{};
        event.type = SDL_DROPFILE;
        event.drop.windowID = target.window_id;
        // The layer frees the copy once it has taken it.
        event.drop.file = SDL_strdup(path.c_str());
        push(event);
    }

    void attach_gamepad() {
        // By default SDL ignores joystick presses while the program has no focus; with this hint a
        // script also plays in a background window.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (SDL_WasInit(SDL_INIT_JOYSTICK) == 0) SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        // Sets one bit for each button from 0 up to the maximum. The axis mask works the same way:
        // six axes give 0x3F.
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.name = "Varnel input script";
        // The result is a device index, negative on failure. `gamepad` then stays null, and later
        // "pad" and "axis" steps do nothing.
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0) gamepad = SDL_JoystickOpen(index);
        if (gamepad == nullptr)
            std::printf("[script] cannot attach a virtual gamepad: %s\n", SDL_GetError());
    }

    // Carries out one step at the current frame. Keys, mouse buttons and pad buttons are only
    // pressed here; the entry in `releases` ends them. A press on frame 100 held for 5 frames is
    // let go on frame 105, before that frame's own steps. An unknown name is printed and not
    // pressed.
    void run(const ScriptStep& step) {
        const std::string& action = step.action;
        const std::string& args = step.args;
        if (action == "key") {
            const Hold hold = split_hold(args);
            const SDL_Keycode key = SDL_GetKeyFromName(hold.name.c_str());
            if (key == SDLK_UNKNOWN) {
                std::printf("[script] unknown key %s\n", args.c_str());
                return;
            }
            push_key(key, true);
            // The sum must not wrap around: a very long hold would otherwise get a small frame
            // number and end on the next tick.
            releases.push_back({saturating_add(frame, hold.frames), key, {}, 0});
        } else if (action == "window") {
            if (args == "maximize" || args == "restore") {
                if (target.window_action) target.window_action(args == "maximize");
            } else {
                std::printf("[script] unknown window action %s\n", args.c_str());
            }
        } else if (action == "pointer") {
            const char* cursor = args.c_str();
            // The position is kept unrounded for `pointer()`, while the event below carries whole
            // pixels.
            pointer_x = read_float(cursor);
            pointer_y = read_float(cursor);
            pointer_set = true;
            push_motion(to_pixels(pointer_x), to_pixels(pointer_y), 0, 0);
        } else if (action == "mouse") {
            const char* cursor = args.c_str();
            const float dx = read_float(cursor);
            const float dy = read_float(cursor);
            push_motion(0, 0, to_pixels(dx), to_pixels(dy));
        } else if (action == "click") {
            const Hold hold = split_hold(args);
            const auto found = std::find_if(std::begin(mouse_buttons), std::end(mouse_buttons),
                                            [&](const auto& b) { return hold.name == b.first; });
            if (found == std::end(mouse_buttons)) {
                std::printf("[script] unknown mouse button %s\n", args.c_str());
                return;
            }
            push_button(found->second, true);
            releases.push_back({saturating_add(frame, hold.frames), 0, {}, found->second});
        } else if (action == "pad") {
            if (gamepad == nullptr) return;
            const Hold hold = split_hold(args);
            // One entry collects all the buttons of the step, so a chord such as "south+east" is
            // let go on a single frame.
            PendingRelease release{saturating_add(frame, hold.frames), 0, {}, 0};
            std::string_view names = hold.name;
            while (true) {
                const std::size_t plus = names.find('+');
                const std::string name(names.substr(0, plus));
                const int button = button_from_name(name);
                if (button == SDL_CONTROLLER_BUTTON_INVALID) {
                    // An unknown name does not end the step: the other buttons of the chord are
                    // still pressed.
                    std::printf("[script] unknown button %s\n", name.c_str());
                } else {
                    SDL_JoystickSetVirtualButton(gamepad, button, SDL_PRESSED);
                    release.buttons.push_back(button);
                }
                if (plus == std::string_view::npos) break;
                names.remove_prefix(plus + 1);
            }
            if (!release.buttons.empty()) releases.push_back(std::move(release));
        } else if (action == "axis") {
            if (gamepad == nullptr) return;
            const std::size_t space = args.find(' ');
            const std::string name = args.substr(0, space);
            const SDL_GameControllerAxis axis = SDL_GameControllerGetAxisFromString(name.c_str());
            if (axis == SDL_CONTROLLER_AXIS_INVALID) {
                std::printf("[script] unknown axis %s\n", args.c_str());
                return;
            }
            // An axis without a value reads as 0 and so returns to its centre. Axes get no release
            // entry: they keep their value until another step sets it.
            const char* cursor = space == std::string::npos ? "" : args.c_str() + space + 1;
            const float value = std::clamp(read_float(cursor), -1.0f, 1.0f);
            // Scaling by 32767 keeps both ends inside Sint16: 0.5 becomes 16383 and -1 becomes
            // -32767.
            SDL_JoystickSetVirtualAxis(gamepad, axis, static_cast<Sint16>(value * 32767.0f));
        } else if (action == "text") {
            push_text(args);
        } else if (action == "drop") {
            push_drop(args);
        } else if (action == "shot") {
            // An unnamed shot is called after the current frame, for example "frame_120".
            const std::string name = args.empty() ? "frame_" + std::to_string(frame) : args;
            if (target.capture_window) target.capture_window(shot_folder + "/" + name + ".bmp");
        } else if (action == "quit") {
            SDL_Event event{};
            event.type = SDL_QUIT;
            push(event);
        } else {
            std::printf("[script] unknown action %s\n", action.c_str());
        }
    }

    // Added steps may be due before ones already waiting, so the whole queue is sorted again
    // rather than appended to.
    void queue(std::vector<ScriptStep>&& added) {
        if (added.empty()) return;
        std::vector<ScriptStep> all(std::make_move_iterator(steps.begin()),
                                    std::make_move_iterator(steps.end()));
        for (ScriptStep& step : added) all.push_back(std::move(step));
        sort_steps(all);
        steps.assign(std::make_move_iterator(all.begin()), std::make_move_iterator(all.end()));
    }

    void read_live_input() {
        std::ifstream in(live_path, std::ios::binary);
        // The live file may not exist yet; the next read simply tries again.
        if (!in) return;
        struct stat info {};
        if (::stat(live_path.c_str(), &info) != 0) return;
        const auto size = static_cast<std::uint64_t>(info.st_size);
        // A file shorter than what was already consumed has been cut or rewritten, so reading
        // starts over at its first byte.
        if (size < live_offset) {
            live_offset = 0;
            live_discarding = false;
        }
        if (size == live_offset) return;
        // One bounded read a time: a file that grows without line feeds never makes it grow.
        std::string chunk(
            static_cast<std::size_t>(std::min<std::uint64_t>(size - live_offset, live_chunk)),
            '\0');
        in.seekg(static_cast<std::streamoff>(live_offset));
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // The file can shrink between `stat` and the read. Keeping only the bytes received stops
        // the zero filler from being parsed as input.
        chunk.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
        const LiveLines got = take_lines(chunk, live_discarding);
        // Moves on only by what `take_lines` consumed. Bytes it left are read again next time,
        // together with whatever was appended since.
        live_offset += got.consumed;
        if (got.dropped > 0)
            std::printf("[script] dropped %zu live line(s) longer than %zu bytes\n", got.dropped,
                        live_max_line);
        std::vector<ScriptStep> added;
        for (const std::string& line : got.lines)
            if (auto step = parse_step(line, frame)) added.push_back(std::move(*step));
        queue(std::move(added));
    }
};

ScriptPlayer::ScriptPlayer() : impl_(std::make_unique<Impl>()) {}

ScriptPlayer::~ScriptPlayer() {
    if (impl_->gamepad != nullptr) SDL_JoystickClose(impl_->gamepad);
}

// Only the first call has an effect; later ones leave the target, the sources and the queue as
// they are.
void ScriptPlayer::attach(ScriptTarget target, const ScriptSources& sources) {
    Impl& m = *impl_;
    if (m.attached) return;
    m.attached = true;
    m.target = std::move(target);
    m.shot_folder = sources.shot_folder.empty() ? "." : sources.shot_folder;
    bool want_gamepad = false;
    bool scripted_input = false;
    if (!sources.live_path.empty()) {
        // Read from its start: lines written before the program opened it are input too.
        m.live_path = sources.live_path;
        std::printf("[script] reading live input from %s\n", m.live_path.c_str());
        // Nobody can tell yet what live lines will ask for, so both the gamepad and scripted mouse
        // input are prepared. A fixed script is searched for the actions that need them.
        want_gamepad = scripted_input = true;
    }
    if (sources.script) {
        std::vector<ScriptStep> steps = parse_script(*sources.script);
        for (const ScriptStep& step : steps) {
            if (step.action == "pad" || step.action == "axis") want_gamepad = true;
            if (step.action == "mouse" || step.action == "pointer" || step.action == "click")
                scripted_input = true;
        }
        m.queue(std::move(steps));
        std::printf("[script] %zu steps\n", m.steps.size());
    }
    // Input is taken over only when there is something to play or a live file to watch; an empty
    // script leaves it alone.
    if ((!m.steps.empty() || !m.live_path.empty()) && m.target.take_input) m.target.take_input();
    if (want_gamepad) m.attach_gamepad();
    if (scripted_input && m.target.set_scripted_input) m.target.set_scripted_input(true);
    std::fflush(stdout);
}

// Meant to be called once a frame, as holds and step times are counted in calls.
void ScriptPlayer::tick() {
    Impl& m = *impl_;
    if (m.steps.empty() && m.releases.empty() && m.live_path.empty()) return;
    // Counted before anything runs, so the first tick is frame 1 and also runs the steps set for
    // frame 0.
    ++m.frame;
    if (!m.live_path.empty() && m.frame % 10 == 0) m.read_live_input();

    std::vector<PendingRelease> due;
    // Splits off the releases that are due and keeps the order in which they were pressed. They go
    // out before the new steps, so a key let go and pressed again on the same frame gives up, then
    // down. A hold of 0 frames ends on the next tick.
    auto keep = std::stable_partition(m.releases.begin(), m.releases.end(),
                                      [&](const PendingRelease& r) { return r.frame > m.frame; });
    due.assign(std::make_move_iterator(keep), std::make_move_iterator(m.releases.end()));
    m.releases.erase(keep, m.releases.end());
    for (const PendingRelease& release : due) {
        if (release.key != 0) m.push_key(release.key, false);
        if (release.mouse_button != 0) m.push_button(release.mouse_button, false);
        for (int button : release.buttons)
            if (m.gamepad != nullptr) SDL_JoystickSetVirtualButton(m.gamepad, button, SDL_RELEASED);
    }

    // The comparison also takes steps whose frame has already passed, such as live lines that
    // arrive late; they all run in this tick.
    while (!m.steps.empty() && m.steps.front().frame <= m.frame) {
        const ScriptStep step = std::move(m.steps.front());
        m.steps.pop_front();
        std::printf("[script] frame %llu: %s %s\n", static_cast<unsigned long long>(m.frame),
                    step.action.c_str(), step.args.c_str());
        m.run(step);
    }
    std::fflush(stdout);
}

// Empty until the first "pointer" step, then the last scripted position for good. "mouse" steps do
// not change it.
std::optional<std::pair<float, float>> ScriptPlayer::pointer() const {
    if (!impl_->pointer_set) return std::nullopt;
    return std::make_pair(impl_->pointer_x, impl_->pointer_y);
}

std::uint64_t ScriptPlayer::frame() const { return impl_->frame; }
std::size_t ScriptPlayer::queued() const { return impl_->steps.size(); }
// The instance id is what SDL's joystick events carry, unlike the device index used for opening;
// -1 means there is no virtual gamepad.
int ScriptPlayer::gamepad_instance() const {
    return impl_->gamepad != nullptr ? SDL_JoystickInstanceID(impl_->gamepad) : -1;
}

namespace {

ScriptPlayer& player() {
    // Kept until exit, never destroyed: the virtual gamepad stays attached for the whole process,
    // across every run.
    static ScriptPlayer* instance = new ScriptPlayer();
    return *instance;
}

// Without a renderer the target keeps its defaults. The player tests each callback before calling
// it, so steps that need a missing one have no effect there.
ScriptTarget renderer_target(gpu::VulkanRenderer* renderer) {
    ScriptTarget target;
    if (renderer == nullptr) return target;
    SDL_Window* window = renderer->window();
    target.window_id = window != nullptr ? SDL_GetWindowID(window) : 0;
    target.set_scripted_input = [renderer](bool on) { renderer->set_scripted_input(on); };
    target.set_scripted_key = [renderer](std::uint32_t code, bool down) {
        renderer->set_scripted_key(code, down);
    };
    target.capture_window = [renderer](const std::string& path) { renderer->capture_window(path); };
    target.take_input = [] { Layer::get().set_scripted(true); };
    // Maximizes for true and restores for false.
    target.window_action = [window](bool maximize) {
        if (window == nullptr) return;
        if (maximize)
            SDL_MaximizeWindow(window);
        else
            SDL_RestoreWindow(window);
    };
    return target;
}

}  // namespace

void attach() {
    ScriptSources sources;
    sources.script = env("INPUT_SCRIPT");
    // An unset variable becomes an empty path, which `attach` takes as no live file.
    sources.live_path = env("INPUT_LIVE").value_or("");
    sources.shot_folder = env("SCREENSHOT_DIR").value_or(".");
    player().attach(renderer_target(Layer::get().renderer()), sources);
}

void tick() { player().tick(); }

// ImGui reads MousePos in NewFrame, so this has to run before it and after the platform backend
// has set the real mouse position. Without a scripted pointer the real position stays.
void apply_pointer() {
    if (const auto position = player().pointer())
        ImGui::GetIO().MousePos = ImVec2(position->first, position->second);
}

}  // namespace varnel::ui::script
