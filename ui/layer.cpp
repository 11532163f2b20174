/*
 * Runs the program's one Dear ImGui context on the renderer's window. Layer::attach builds the
 * context, the SDL back end, the fonts and the Vulkan back end in that order, then installs an
 * event hook and stores the renderer pointer, which the other methods test to learn whether there
 * is an interface. Events pass from that hook through Layer::handle_event into LayerInput, whose
 * stored requests the take_ methods hand out once. A frame is begin_frame, the caller's widgets,
 * then end_frame; run repeats that for a modal page until the page or the window ends it.
 */
#include "ui/layer.h"

#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "gpu/vulkan/renderer.h"
#include "input/bindings.h"
#include "profile/game_profile.h"
#include "profile/resources.h"
#include "settings/settings.h"
#include "ui/folder_opening.h"
#include "ui/hints.h"
#include "ui/input_script.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/pad_navigation.h"
#include "ui/theme.h"

namespace varnel::ui {
namespace {

// An SDL scancode, a physical key position, not a keycode.
constexpr std::uint16_t kF10 = 67;
// Nanoseconds per page frame, so a page loop runs at no more than about 120 frames a second.
constexpr std::int64_t kPageInterval = 8'333'000;

std::int64_t steady_now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// u8string gives UTF-8 on every platform, while path::string would use the local code page on
// Windows; the bytes are copied one by one because char8_t text does not convert to std::string.
std::string utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

PadLook pad_look(SDL_GameController* pad) {
    PadLook look;
    if (pad == nullptr) return look;
    look.open = true;
    look.type = SDL_GameControllerGetType(pad);
    // SDL may have no name for a pad and answers null then, which a string must not be built from.
    const char* name = SDL_GameControllerName(pad);
    look.name = name != nullptr ? name : "";
    return look;
}

}  // namespace

LayerSeams& layer_seams() {
    // Process-wide: seams tests replace, the same for every run.
    static LayerSeams seams;
    return seams;
}

// Lives behind Layer's unique_ptr and never moves, so the lambdas that capture its address stay
// valid as long as the layer does.
struct Layer::Impl {
    // hooks() runs while the members after `input` are not yet constructed. It may only build
    // lambdas that touch them later, never read them itself.
    Impl() : input(hooks()) {}

    // Null until attach has succeeded in full; a failed attach leaves it null, and the frame
    // methods then do nothing.
    gpu::VulkanRenderer* renderer = nullptr;
    LayerInput input;
    UnitTracker unit;
    FontChoice font_choice;
    InterfaceFonts fonts;
    // Instance ids of the pads the layer opened; looked up each frame, so a pad that vanished
    // with its subsystem is simply missing.
    std::vector<SDL_JoystickID> pads;
    // Turns the merged pad sample into presses and timed repeats; it keeps state from frame to
    // frame, so update_pads feeds it once a frame.
    PadRepeatTable pad_steps;
    // Whether the last mouse event was one SDL made from a touch; begin_frame copies it into the
    // frame.
    bool touch_mouse = false;
    bool notice_back = false;  // this frame's Back, taken for the folder notice

    std::int64_t now() const {
        const LayerSeams& seams = layer_seams();
        return seams.clock ? seams.clock() : steady_now();
    }

    // Takes a device index, which SDL renumbers as pads come and go, and stores the instance id,
    // which stays with the pad. The duplicate check matters because attach opens the pads already
    // present and SDL can also announce them as added; SDL counts opens, so a second one would
    // outlast the single close in close_pad.
    void open_pad(int device_index) {
        if (!SDL_IsGameController(device_index)) return;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
        if (std::find(pads.begin(), pads.end(), id) != pads.end()) return;
        if (SDL_GameControllerOpen(device_index) != nullptr) pads.push_back(id);
    }

    void close_pad(SDL_JoystickID id) {
        const auto found = std::find(pads.begin(), pads.end(), id);
        if (found == pads.end()) return;
        pads.erase(found);
        // Null when SDL has already dropped the pad; the id is forgotten either way.
        if (SDL_GameController* pad = SDL_GameControllerFromInstanceID(id))
            SDL_GameControllerClose(pad);
    }

    std::vector<SDL_GameController*> open_pads() const {
        std::vector<SDL_GameController*> list;
        for (SDL_JoystickID id : pads)
            if (SDL_GameController* pad = SDL_GameControllerFromInstanceID(id)) list.push_back(pad);
        return list;
    }

    void raise_window() const {
        SDL_Window* window = renderer != nullptr ? renderer->window() : nullptr;
        if (window == nullptr) return;
        SDL_ShowWindow(window);
        // Only a minimized window is restored, since SDL_RestoreWindow would also take a maximized
        // one back to its smaller size.
        if ((SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED) != 0) SDL_RestoreWindow(window);
        SDL_RaiseWindow(window);
    }

    // Connects LayerInput to SDL, the bindings and the settings, so that the input logic itself
    // calls none of them directly. The trigger point is read at each call, which lets a changed
    // setting count from the next axis event.
    LayerInputHooks hooks() {
        LayerInputHooks h;
        h.clock = [this] { return now(); };
        h.reserved_key = [](std::uint16_t key) { return input::reserved_key(key); };
        h.reserved_pad_button = [](std::uint8_t b) { return input::reserved_pad_button(b); };
        h.pad_holds = [](SDL_JoystickID id, std::uint8_t button) {
            // Looks the pad up by id at each call, so a pad that has gone counts as holding
            // nothing.
            SDL_GameController* pad = SDL_GameControllerFromInstanceID(id);
            return pad != nullptr &&
                   SDL_GameControllerGetButton(pad, SDL_GameControllerButton(button)) != 0;
        };
        h.trigger_point = [] { return settings::current().trigger; };
        h.to_interface = [](const SDL_Event& e) { ImGui_ImplSDL2_ProcessEvent(&e); };
        h.raise_window = [this] { raise_window(); };
        return h;
    }

    // F7 to F9 become panel requests only for the panels the game has.
    void read_panels() {
        const GameProfile& profile = game();
        LayerInputHooks& h = input.hooks();
        h.tool_panel = profile.weapon_tree_panel != nullptr;
        h.mods_panel = profile.mods_frame != nullptr;
        h.wishlist_panel = profile.wishlist_panel != nullptr;
    }

    void bake_fonts(float unit_size) {
        fonts = bake_interface_fonts(*ImGui::GetIO().Fonts, font_choice, unit_size);
    }

    // 1.86 frees the font image only together with its Vulkan back end.
    void rebake_fonts(float unit_size) {
        // The order is fixed: the back end goes first because it owns the image of the old atlas,
        // then the atlas is baked, and only then can a new back end take it up. Call this between
        // frames only, as apply_theme does.
        renderer->shutdown_ui();
        bake_fonts(unit_size);
        std::string error;
        const LayerSeams& seams = layer_seams();
        const bool ok = seams.renderer_backend ? seams.renderer_backend(*renderer, error)
                                               : renderer->initialize_ui(error);
        if (!ok) std::printf("[ui] cannot rebuild the interface font (%s)\n", error.c_str());
    }

    // The all-pads input of this frame, after the SDL back end's own pass over pad 0.
    void update_pads() {
        ImGuiIO& io = ImGui::GetIO();
        const std::vector<SDL_GameController*> list = open_pads();
        const PadSample sample = sample_pads(list);
        // After every switch of interactivity the pad is disarmed, and it arms on the first frame
        // with no face button or Start held. A button still down from the game therefore cannot
        // press something on the page that has just opened.
        if (!input.gamepad_armed()) input.update_arming(face_or_start_held(sample));
        const bool nav = input.gamepad_armed();
        if (nav) {
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        } else {
            io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        }
        if (list.empty()) {
            io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
        } else {
            io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
        }
        // Overwrites what the SDL back end wrote for the first pad. While the pad is unarmed an
        // empty sample is used, so nothing held leaks into the navigation.
        fill_nav_inputs(io.NavInputs, nav ? sample : PadSample{},
                        settings::current().confirm_south);
        // Updated even while unarmed, so the table keeps following held buttons; only its results
        // are withheld below.
        const PadRepeatTable::Step step =
            pad_steps.update(sample, io.DeltaTime, io.KeyRepeatDelay, io.KeyRepeatRate);
        InterfaceFrame& frame = interface_frame();
        frame.pad_pressed = nav ? step.pressed : 0;
        frame.pad_repeated = nav ? step.repeated : 0;
        frame.pad_left_right = nav ? step.left_right : 0;
    }
};

Layer& Layer::get() {
    // Process-wide: the one window layer of the process, attached once to the renderer that
    // serves every run.
    static Layer layer;
    return layer;
}

Layer::Layer() : impl_(std::make_unique<Impl>()) {}
Layer::~Layer() = default;

// Each failure path undoes what was built before it, in reverse, so the layer is left without a
// context.
bool Layer::attach(gpu::VulkanRenderer& renderer) {
    Impl& m = *impl_;
    if (m.renderer != nullptr) return true;
    // The claim on F10 depends on the predicate: it is false until the renderer pointer is set at
    // the end of attach, and afterwards follows whether a texture pack is installed.
    input::claim_key(kF10, [this] {
        return impl_->renderer != nullptr && impl_->renderer->texture_pack_installed();
    });
    LayerSeams& seams = layer_seams();
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // Null names stop Dear ImGui from writing its settings and log files into the working
    // directory.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    SDL_Window* window = renderer.window();
    const bool platform = seams.platform
                              ? seams.platform(window)
                              : window != nullptr && ImGui_ImplSDL2_InitForVulkan(window);
    if (!platform) {
        std::printf("[ui] ImGui_ImplSDL3_InitForVulkan failed; no menu\n");
        std::fflush(stdout);
        ImGui::DestroyContext();
        return false;
    }
    // The SDL back end reads only the first pad; the layer opens every pad and merges them.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) m.open_pad(i);

    m.font_choice = choose_interface_fonts(
        seams.font_search ? seams.font_search()
                          : system_font_search(utf8(bundled_font_directory())));
    int width = 0, height = 0;
    if (window != nullptr) SDL_GetWindowSize(window, &width, &height);
    // The fonts are baked before the renderer's back end starts, so that it finds a finished
    // atlas. Without a window the height passed is 0.
    m.bake_fonts(unit_for_height(static_cast<float>(height)));

    std::string error;
    const bool backend = seams.renderer_backend ? seams.renderer_backend(renderer, error)
                                                : renderer.initialize_ui(error);
    if (!backend) {
        std::printf("[ui] cannot draw the interface (%s); no menu\n", error.c_str());
        std::fflush(stdout);
        // Iterates over a copy, because close_pad erases from m.pads and would invalidate the
        // loop's iterators.
        for (SDL_JoystickID id : std::vector<SDL_JoystickID>(m.pads)) m.close_pad(id);
        // A replaced platform step never started the SDL back end, so there is nothing to shut
        // down in that case.
        if (!seams.platform) ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
        m.fonts = {};
        return false;
    }
    m.read_panels();
    renderer.set_event_hook([this](const SDL_Event& event) { return handle_event(event); });
    // Set only after both back ends work, since a non-null pointer is what marks the layer as
    // attached.
    m.renderer = &renderer;
    // While the layer is not interactive, Dear ImGui must leave the mouse cursor to the game;
    // set_interactive lifts this flag.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    if (renderer.gamepad() != nullptr) m.input.set_input_device(InputDevice::gamepad);
    script::attach();
    return true;
}

bool Layer::attached() const { return impl_->renderer != nullptr; }
gpu::VulkanRenderer* Layer::renderer() const { return impl_->renderer; }

bool Layer::handle_event(const SDL_Event& event) {
    Impl& m = *impl_;
    switch (event.type) {
    // SDL puts a device index in `which` for an added pad but an instance id for a removed one,
    // hence the different parameters of open_pad and close_pad.
    case SDL_CONTROLLERDEVICEADDED: m.open_pad(event.cdevice.which); break;
    case SDL_CONTROLLERDEVICEREMOVED: m.close_pad(event.cdevice.which); break;
    case SDL_MOUSEMOTION: m.touch_mouse = event.motion.which == SDL_TOUCH_MOUSEID; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: m.touch_mouse = event.button.which == SDL_TOUCH_MOUSEID; break;
    case SDL_DROPFILE: {
        // The name is ours to free once the layer has taken it.
        const bool consumed = m.input.handle_event(event);
        SDL_free(event.drop.file);
        return consumed;
    }
    default: break;
    }
    return m.input.handle_event(event);
}

// Runs after the display size is known and before ImGui::NewFrame, because Dear ImGui locks the
// font atlas during a frame and a rebake would break it. The fonts are rebaked only when the unit
// differs from the one they were baked at, while the style is rebuilt on each reported change.
void Layer::apply_theme() {
    Impl& m = *impl_;
    if (!m.unit.update(ImGui::GetIO().DisplaySize.y)) return;
    const float unit = m.unit.unit();
    if (m.fonts.unit != unit) m.rebake_fonts(unit);
    ImGui::GetStyle() = make_style(m.unit.scale(), unit);
}

// Must be paired with end_frame. The SDL back end goes first, since it fills in the display size,
// the frame time and the first pad's inputs that the later steps read or replace.
void Layer::begin_frame() {
    Impl& m = *impl_;
    if (m.renderer == nullptr) return;
    m.renderer->begin_ui_frame();
    if (!layer_seams().platform) {
        ImGui_ImplSDL2_NewFrame();
        m.renderer->fit_ui_display();
        // A frame the program spent blocked (a fullscreen switch waiting on the window system)
        // is no time a key was held: it must not turn one press into repeats.
        ImGui::GetIO().DeltaTime = std::min(ImGui::GetIO().DeltaTime, 0.1f);
    }
    script::apply_pointer();
    m.update_pads();
    apply_theme();

    InterfaceFrame& frame = interface_frame();
    frame.unit = m.unit.unit();
    // Copied after apply_theme, as a rebake there can replace the font pointers; a page should
    // take them from the frame and not keep them.
    frame.body = m.fonts.body;
    frame.heading = m.fonts.heading;
    frame.touch_mouse = m.touch_mouse;
    GlyphContext& glyphs = glyph_context();
    glyphs.gamepad = m.input.input_device() == InputDevice::gamepad;
    glyphs.confirm_south = confirm_south();
    glyphs.pad = pad_look(m.renderer->gamepad());

    ImGui::NewFrame();
    reset_frame_help();
    // A Back while a folder notice is up is the notice's, not the page's under it.
    m.notice_back = folder_notice() && host::take_back();
}

void Layer::end_frame() {
    if (impl_->renderer == nullptr) return;
    // The notice is made of Dear ImGui windows, so it has to come before Render closes the frame.
    // The exchange clears the flag, so one Back is handed over once.
    draw_folder_notice(std::exchange(impl_->notice_back, false));
    ImGui::Render();
    impl_->renderer->set_ui_draw_data(ImGui::GetDrawData());
}

bool Layer::run(const std::function<bool()>& page, bool show_game) {
    Impl& m = *impl_;
    // Without an interface there is no page to show.
    if (m.renderer == nullptr) return !m.input.window_closed();
    const LayerSeams& seams = layer_seams();
    for (;;) {
        script::tick();
        // Taken before the events are pumped, so that input handling, drawing and presenting all
        // count towards the frame's time.
        const std::int64_t t0 = m.now();
        if (!m.renderer->pump_events()) m.input.set_window_closed();
        // Checked before the page runs: a closed window ends the loop without another frame, and
        // the false answer tells the caller apart from a page that finished.
        if (m.input.window_closed()) return false;
        begin_frame();
        // Every page's footer offers Return as Select.
        host::activate_on_return();
        const bool more = page();
        end_frame();
        if (seams.present) {
            seams.present(*m.renderer, show_game);
        } else {
            m.renderer->present_ui(show_game);
        }
        // Tested after presenting, so the page's last frame is still shown, and no sleep follows
        // it.
        if (!more) return true;
        const std::int64_t spent = m.now() - t0;
        // Sleeps only for the remainder: a frame that took 3,000,000 ns waits another 5,333,000
        // ns, and one already slowed past the interval by its present waits not at all.
        if (spent < kPageInterval) {
            if (seams.sleep) {
                seams.sleep(kPageInterval - spent);
            } else {
                std::this_thread::sleep_for(std::chrono::nanoseconds(kPageInterval - spent));
            }
        }
    }
}

void Layer::set_scripted(bool scripted) { impl_->input.set_scripted(scripted); }

void Layer::set_interactive(bool interactive) {
    Impl& m = *impl_;
    if (interactive == m.input.interactive()) return;
    m.input.set_interactive(interactive);
    // Without an attached renderer there is no Dear ImGui context, and GetIO must not be called;
    // the switch itself is already recorded in the input.
    if (m.renderer == nullptr) return;
    ImGuiIO& io = ImGui::GetIO();
    // Drops keys, typed characters and pad directions held across the switch. Their release may
    // never reach the interface, which would otherwise keep them down.
    io.ClearInputKeys();
    io.ClearInputCharacters();
    std::fill(std::begin(io.NavInputs), std::end(io.NavInputs), 0.0f);
    if (interactive) {
        io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
    } else {
        io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    }
    m.renderer->set_pointer_free(interactive);
}

bool Layer::interactive() const { return impl_->input.interactive(); }
bool Layer::take_back() { return impl_->input.take_back(); }
bool Layer::take_menu_toggle() { return impl_->input.take_menu_toggle(); }
bool Layer::take_mods_toggle() { return impl_->input.take_mods_toggle(); }
bool Layer::take_tool_toggle() { return impl_->input.take_tool_toggle(); }
bool Layer::take_wishlist_toggle() { return impl_->input.take_wishlist_toggle(); }

void Layer::begin_binding_capture(bool pad) { impl_->input.begin_binding_capture(pad); }
bool Layer::capturing_binding() const { return impl_->input.capturing_binding(); }
std::optional<std::uint16_t> Layer::take_captured_binding() {
    return impl_->input.take_captured_binding();
}
bool Layer::capture_refused_reserved() const { return impl_->input.capture_refused_reserved(); }

bool Layer::has_dropped_file() const { return impl_->input.has_dropped_file(); }
std::optional<std::filesystem::path> Layer::take_dropped_file() {
    return impl_->input.take_dropped_file();
}

bool Layer::window_closed() const { return impl_->input.window_closed(); }
InputDevice Layer::input_device() const { return impl_->input.input_device(); }
bool Layer::gamepad_armed() const { return impl_->input.gamepad_armed(); }
bool Layer::confirm_south() const { return settings::current().confirm_south; }
float Layer::font_size() const { return impl_->unit.unit(); }
float Layer::scale() const { return impl_->unit.scale(); }

void Layer::set_description(std::string_view text) {
    // The text is copied into the frame's state, so the caller's buffer need not outlive the call.
    InterfaceFrame& frame = interface_frame();
    frame.help = text;
    frame.help_set = true;
}

const std::string& Layer::description() const { return interface_frame().help; }

}  // namespace varnel::ui
