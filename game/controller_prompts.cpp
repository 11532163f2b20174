/*
 * Works out which button or key to show for the actions left and right, and draws it. The pad type
 * comes from an installed source or the interface layer and sets the family, with no pad type
 * meaning keyboard. current_label joins the family with the current settings, and measuring,
 * drawing and the hints start from it, so a new binding or device shows at the next call. The
 * mapped labels do the same for other input actions. activate turns on the native prompts, the
 * wishlist hints and the panel together. Measuring and drawing need a live ImGui context with a
 * font.
 */
#include "game/controller_prompts.h"

#include <SDL_gamecontroller.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "game/hooks/hook_conventions.h"
#include "game/hooks/modern_camera.h"
#include "game/native_prompts.h"
#include "game/panel_text.h"
#include "gpu/vulkan/renderer.h"
#include "settings/settings.h"
#include "ui/layer.h"

namespace varnel::tq::controller_prompts {

namespace {

struct State {
    bool active = false;
    std::array<std::string, 2> traced;  // the labels last printed, left and right
    PadTypeSource pad_type;
    TargetSource target;
};

State& state() {
    // Process-wide: the sources the interface installs once at start.
    static State s;
    return s;
}

// Empty when there is no renderer, no pad, or the layer reports the keyboard as the input device;
// current_family turns empty into the keyboard family.
std::optional<int> layer_pad_type() {
    ui::Layer& layer = ui::Layer::get();
    gpu::VulkanRenderer* renderer = layer.renderer();
    if (renderer == nullptr) return std::nullopt;
    SDL_GameController* pad = renderer->gamepad();
    if (pad == nullptr || layer.input_device() == ui::InputDevice::keyboard) return std::nullopt;
    return static_cast<int>(SDL_GameControllerGetType(pad));
}

// An installed source replaces the layer's answer altogether: if it returns empty, the layer is
// not asked.
std::optional<int> pad_type() {
    const State& s = state();
    return s.pad_type ? s.pad_type() : layer_pad_type();
}

struct TypeFamily {
    int type;
    Family family;
};

// Types missing here become Family::generic, which shares the Xbox wording in label and
// family_button_label.
constexpr TypeFamily type_families[] = {
    {SDL_CONTROLLER_TYPE_XBOX360, Family::xbox},
    {SDL_CONTROLLER_TYPE_XBOXONE, Family::xbox},
    {SDL_CONTROLLER_TYPE_PS3, Family::playstation},
    {SDL_CONTROLLER_TYPE_PS4, Family::playstation},
    {SDL_CONTROLLER_TYPE_PS5, Family::playstation},
    {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO, Family::nintendo},
    {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT, Family::nintendo},
    {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT, Family::nintendo},
    {SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, Family::nintendo},
};

// Face labels by SDL button 0 south, 1 east, 2 west, 3 north.
constexpr std::array<const char*, 4> xbox_faces = {"A", "B", "X", "Y"};
constexpr std::array<const char*, 4> nintendo_faces = {"B", "A", "Y", "X"};
constexpr std::array<const char*, 4> playstation_faces = {"Cross", "Circle", "Square", "Triangle"};

// Other buttons whose label depends on the family: PlayStation, Nintendo, Xbox and generic.
struct FamilyLabel {
    std::uint8_t code;
    const char* playstation;
    const char* nintendo;
    const char* xbox;
};

constexpr FamilyLabel family_labels[] = {
    {9, "L1", "L", "LB"},
    {10, "R1", "R", "RB"},
};

// The same label on every family.
constexpr std::pair<std::uint8_t, const char*> shared_labels[] = {
    {11, "UP"}, {12, "DN"}, {13, "LT"}, {14, "RT"}, {15, "M1"},
    {16, "P1"}, {17, "P2"}, {18, "P3"}, {19, "P4"}, {20, "TP"},
};

constexpr std::uint8_t kBack = 4;
constexpr std::uint8_t kStart = 6;

// Codes 5, 7 and 8 and those above 20 are in no table here and give two dashes.
std::string family_button_label(Family family, std::uint8_t code) {
    if (code <= 3) {
        const auto& faces = family == Family::playstation ? playstation_faces
                            : family == Family::nintendo  ? nintendo_faces
                                                          : xbox_faces;
        return faces[code];
    }
    const std::optional<int> type = pad_type();
    if (code == kBack) {
        if (family == Family::playstation) {
            // The family alone cannot tell PlayStation pads apart, so the type is compared; an
            // empty type equals neither of these and falls through to the last label.
            if (type == SDL_CONTROLLER_TYPE_PS3) return "SEL";
            if (type == SDL_CONTROLLER_TYPE_PS4) return "SHR";
            return "CRT";
        }
        return family == Family::nintendo ? "-" : "VW";
    }
    if (code == kStart) {
        if (family == Family::playstation) return type == SDL_CONTROLLER_TYPE_PS3 ? "STA" : "OPT";
        return family == Family::nintendo ? "+" : "MNU";
    }
    for (const FamilyLabel& entry : family_labels)
        if (entry.code == code)
            return family == Family::playstation ? entry.playstation
                   : family == Family::nintendo  ? entry.nintendo
                                                 : entry.xbox;
    // Codes 11 to 14 are SDL's D-pad, so LT and RT here mean left and right, while label uses the
    // same letters for the triggers.
    for (const auto& [button, text] : shared_labels)
        if (button == code) return text;
    return "--";
}

// Looked up before any shortening in compact_key, because cutting to three letters would turn
// Left, Left Shift and Left Ctrl all into LEF. A name must match exactly.
constexpr std::pair<std::string_view, std::string_view> compact_names[] = {
    {"Mouse Left", "ML"},    {"Mouse Right", "MR"},   {"Mouse Middle", "MM"},
    {"Mouse 4", "M4"},       {"Mouse 5", "M5"},       {"Left Shift", "LS"},
    {"Right Shift", "RS"},   {"Left Ctrl", "LC"},     {"Right Ctrl", "RC"},
    {"Left Alt", "LA"},      {"Right Alt", "RA"},     {"Enter", "ENT"},
    {"Backspace", "BKS"},    {"Space", "SPC"},        {"Down", "DN"},
    {"Left", "LT"},          {"Right", "RT"},         {"Left GUI", "LG"},
    {"Right GUI", "RG"},     {"PageUp", "PGU"},       {"PageDown", "PGD"},
    {"Keypad Enter", "KEN"}, {"Keypad Divide", "K/"}, {"Keypad Multiply", "K*"},
    {"Keypad Minus", "K-"},  {"Keypad Plus", "K+"},   {"Keypad Period", "K."},
    {"Numlock", "NUM"},      {"PrintScreen", "PRT"},  {"NonUSBackslash", "\\"},
};

constexpr std::pair<char, std::uint16_t> pixel_glyphs[] = {
    {'#', 0x5F7D}, {'\'', 0x2400}, {'*', 0x0AA8}, {'+', 0x05D0}, {',', 0x0014}, {'-', 0x01C0},
    {'.', 0x0002}, {'/', 0x12A4},  {'0', 0x7B6F}, {'1', 0x2C97}, {'2', 0x62A7}, {'3', 0x628E},
    {'4', 0x5BC9}, {'5', 0x798E},  {'6', 0x39EF}, {'7', 0x7292}, {'8', 0x7BEF}, {'9', 0x7BCE},
    {';', 0x0414}, {'=', 0x0E38},  {'A', 0x2BED}, {'B', 0x6BAE}, {'C', 0x3923}, {'D', 0x6B6E},
    {'E', 0x79A7}, {'F', 0x79A4},  {'G', 0x396B}, {'H', 0x5BED}, {'I', 0x7497}, {'J', 0x126A},
    {'K', 0x5BAD}, {'L', 0x4927},  {'M', 0x5FED}, {'N', 0x5FFD}, {'O', 0x2B6A}, {'P', 0x6BA4},
    {'Q', 0x2B7B}, {'R', 0x6BAD},  {'S', 0x388E}, {'T', 0x7492}, {'U', 0x5B6F}, {'V', 0x5B6A},
    {'W', 0x5BFD}, {'X', 0x5AAD},  {'Y', 0x5A92}, {'Z', 0x72A7}, {'[', 0x6926}, {'\\', 0x4889},
    {']', 0x324B}, {'`', 0x4400},
};
constexpr std::uint16_t kUnknownGlyph = 0x7282;

const input::Action stick_set[] = {input::Action::stick_up, input::Action::stick_left,
                                   input::Action::stick_down, input::Action::stick_right};
const input::Action dpad_set[] = {input::Action::dpad_up, input::Action::dpad_left,
                                  input::Action::dpad_down, input::Action::dpad_right};

input::Action input_action(Action action) {
    return action == Action::left ? input::Action::extra_left : input::Action::extra_right;
}

bool trace_on() {
    const char* value = std::getenv("SKRQ_CONTROLLER_PROMPTS_TRACE");
    return value != nullptr && value[0] == '1';
}

ImVec2 text_size(float size, const std::string& text) {
    return ImGui::GetFont()->CalcTextSizeA(size, 3.4e38f, 10000.0f, text.c_str());
}

}  // namespace

Family family_for_type(int sdl_type) {
    for (const TypeFamily& entry : type_families)
        if (entry.type == sdl_type) return entry.family;
    return Family::generic;
}

void set_pad_type_source(PadTypeSource source) { state().pad_type = std::move(source); }

void set_target_source(TargetSource source) { state().target = std::move(source); }

Family current_family() {
    const std::optional<int> type = pad_type();
    return type ? family_for_type(*type) : Family::keyboard;
}

// The binding matters only to the keyboard family, where empty text reads Unbound; pads name their
// triggers whatever is bound.
std::string label(Family family, Action action, std::string_view binding) {
    const bool left = action == Action::left;
    switch (family) {
    case Family::keyboard: return binding.empty() ? std::string("Unbound") : std::string(binding);
    case Family::playstation: return left ? "L2" : "R2";
    case Family::nintendo: return left ? "ZL" : "ZR";
    default: return left ? "LT" : "RT";
    }
}

std::string current_label(Action action) {
    const auto& keys =
        settings::current().key_bindings[static_cast<std::size_t>(input_action(action))];
    std::string text = label(current_family(), action, input::format(keys));
    if (trace_on()) {
        // draw comes through here each time it paints, so a line is printed only when that side's
        // text has changed. The value of Action is the index and must stay 0 or 1.
        std::string& last = state().traced[static_cast<std::size_t>(action)];
        if (last != text) {
            last = text;
            std::printf("[controller-prompts] %s=%s\n", action == Action::left ? "left" : "right",
                        text.c_str());
            std::fflush(stdout);
        }
    }
    return text;
}

// Shows the first slot that is in use, by its full key name on the keyboard; an action with no
// binding gives two dashes.
std::string mapped_single_label(input::Action action) {
    const auto index = static_cast<std::size_t>(action);
    const Family family = current_family();
    const settings::Settings& now = settings::current();
    if (family == Family::keyboard) {
        for (std::uint16_t key : now.key_bindings[index])
            if (key != input::no_key) return input::name(key);
        return "--";
    }
    for (std::uint8_t code : now.pad_bindings[index]) {
        if (code == input::no_button) continue;
        // Confirm and back follow the confirm_south setting, so they become button 0 or 1 before
        // the lookup. With it off, confirm is 1, shown as Circle on PlayStation and A on Nintendo.
        // The loop variable is a copy, so the settings stay as they are.
        if (code == input::confirm_button)
            code = now.confirm_south ? 0 : 1;
        else if (code == input::back_button)
            code = now.confirm_south ? 1 : 0;
        return family_button_label(family, code);
    }
    return "--";
}

// The up action speaks for all four directions. On a pad the stick is LS whatever is bound, while
// the D-pad lists its buttons: codes 11, 13, 12 and 14 give D:UP|LT|DN|RT. Other actions,
// stick_left included, get a single label.
std::string mapped_label(input::Action action) {
    const bool keyboard = current_family() == Family::keyboard;
    const input::Action* set = nullptr;
    if (action == input::Action::stick_up) {
        if (!keyboard) return "LS";
        set = stick_set;
    } else if (action == input::Action::dpad_up) {
        set = dpad_set;
    }
    if (set == nullptr) return mapped_single_label(action);
    std::string text = "D:";
    for (int i = 0; i < 4; ++i) {
        if (i > 0) text += '|';
        text += mapped_single_label(set[i]);
    }
    return text;
}

// Gives at most three characters: Keypad 7 becomes K7 and Escape becomes ESC.
std::string compact_key(std::string_view key_name) {
    for (const auto& [name, compact] : compact_names)
        if (name == key_name) return std::string(compact);
    std::string text(key_name);
    if (text.starts_with("Keypad ")) text = "K" + text.substr(7);
    if (text.starts_with("Key ")) text = text.substr(4);
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (text.size() > 3) text.resize(3);
    return text;
}

// The table has no lower-case letters, so they give kUnknownGlyph; text from compact_key is
// already in capitals.
std::uint16_t key_pixels(char c) {
    for (const auto& [glyph, bits] : pixel_glyphs)
        if (glyph == c) return bits;
    return kUnknownGlyph;
}

// s is the height, and the result is the width, by which draw_panel places its captions. At s = 14
// the text is 11 high with 10 of padding and a least width of 22: a label 20 wide gives 30, one 8
// wide gives 22. Shapes are added from back to front, so their order decides what shows.
float draw(Action action, float x, float y, float s) {
    const std::string text = current_label(action);
    const float g = s * 11.0f / 14.0f;
    const ImVec2 t = text_size(g, text);
    const float w = std::max(s * 10.0f / 14.0f + t.x, s * 22.0f / 14.0f);
    ImDrawList* list = ImGui::GetForegroundDrawList();
    const Family family = current_family();
    if (family == Family::keyboard) {
        // The cap ends d short of w and s, so the shadow, shifted down and right by d, shows past
        // its edges even at small sizes.
        const float d = std::max(0.1f * s, 1.0f);
        const float r = 0.16f * s;
        list->AddRectFilled({x + d, y + d}, {x + w, y + s + d}, 0xE6191712, r);
        list->AddRectFilled({x, y}, {x + w - d, y + s - d}, 0xFFDAD6CF, r);
        list->AddRectFilled({x + d, y + d}, {x + w - 0.045f * s, y + s - 0.14f * s}, 0xFFF7F9F8,
                            0.72f * r);
        list->AddRect({x, y}, {x + w - d, y + s - d}, 0xFF6D675C, r, 0, std::max(0.06f * s, 1.0f));
        put_text(list, nullptr, g, {x + (w - d - t.x) / 2, y + (s - d - t.y) / 2}, 0xFF2F2B23,
                 text.c_str());
        return w;
    }
    // PlayStation pads get a light button with dark text, the other families the reverse. The
    // button is 0.05 s narrower and 0.12 s shorter than its box, which leaves the dark layer
    // showing.
    const bool ps = family == Family::playstation;
    list->AddRectFilled({x + 0.06f * s, y + 0.08f * s}, {x + w, y + s}, 0xFF0F0D0A, 0.28f * s);
    const ImVec2 a{x, y};
    const ImVec2 b{x + w - 0.05f * s, y + 0.88f * s};
    list->AddRectFilled(a, b, ps ? 0xFFDCD7D3 : 0xFF454039, 0.27f * s);
    list->AddRect(a, b, ps ? 0xFFF4F3F2 : 0xFF979185, 0.27f * s, 0, std::max(0.055f * s, 1.0f));
    put_text(list, nullptr, g, {x + (w - 0.05f * s - t.x) / 2, y + (0.88f * s - t.y) / 2},
             ps ? 0xFF3C3631 : 0xFFEBF5F5, text.c_str());
    return w;
}

// The width draw returns at a size of 14; for another size multiply by size / 14, as draw_panel
// does.
float prompt_width(Action action) {
    return std::max(text_size(11.0f, current_label(action)).x + 10.0f, 22.0f);
}

wishlist::ControlHints control_hints() {
    const auto hint = [](Action action) {
        wishlist::ControlHint h;
        h.label = current_label(action);
        // The action is captured by value because the hint outlives this call. Drawing looks the
        // label up again, while h.label and h.glyph_width stay as they were here.
        h.draw_glyph = [action](float x, float y, float size) { (void)draw(action, x, y, size); };
        h.glyph_width = prompt_width(action);
        return h;
    };
    return {hint(Action::right), hint(Action::left)};
}

void activate() {
    state().active = true;
    enable_native(true);
    wishlist::set_control_hint_provider(control_hints);
}

void deactivate() {
    state().active = false;
    enable_native(false);
    wishlist::set_control_hint_provider(nullptr);
}

bool active() { return state().active; }

// While inactive the target source is not called. Without a source, the panel shows when the
// modern camera's target has a non-zero actor.
bool panel_visible() {
    const State& s = state();
    if (!s.active) return false;
    return s.target ? s.target() : modern_camera::target().actor != 0;
}

void draw_panel() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImVec2 pos = viewport->Pos;
    const ImVec2 size = viewport->Size;
    // Fits a 480 x 272 layout by the tighter axis: 1920 x 1080 gives min(3.97, 4) = 3.97.
    const float a = std::min(size.y / 272.0f, size.x / 480.0f);
    const float c = std::max(prompt_width(Action::right), prompt_width(Action::left));
    const float right = pos.x + size.x;
    // Both rows start at e, so the wider prompt sets it. Prompts are drawn 12 units high, hence 12
    // / 14 of prompt_width, plus 68 for gap and caption. On a 480 x 272 viewport at x = 0, with
    // both prompts 22 wide, e is 480 - 86.86 - 5 = 388.14.
    const float e = right - (c * 12.0f / 14.0f * a + 68.0f * a) - 5.0f * a;
    const float t = pos.y + 2.0f * a;
    ImDrawList* list = ImGui::GetForegroundDrawList();
    // The backdrop goes first, since later items in the same list cover it. It reaches 2 units
    // below the second row, which ends at t + 27.
    list->AddRectFilled({e - 4.0f * a, t - a}, {right - 2.0f * a, t + 29.0f * a}, 0xD713150C,
                        3.0f * a);
    const float left_width = draw(Action::left, e, t, 12.0f * a);
    put_text(list, nullptr, 10.0f * a, {e + left_width + 4.0f * a, t + a}, 0xFFE6F0F0,
             "Face target");
    const float right_width = draw(Action::right, e, t + 15.0f * a, 12.0f * a);
    put_text(list, nullptr, 10.0f * a, {e + right_width + 4.0f * a, t + 16.0f * a}, 0xFFE6F0F0,
             "Next target");
}

namespace {

// The path given to activate is ignored, as these prompts load nothing from it.
OverlayProvider prompts_provider() {
    OverlayProvider p;
    p.id = "controller-prompts";
    p.hooks = {"controller_prompts", "native_button_prompts"};
    p.activate = [](const std::filesystem::path&) { activate(); };
    p.deactivate = deactivate;
    p.visible = panel_visible;
    p.draw = draw_panel;
    p.interactive = false;
    return p;
}

}  // namespace

bool register_renderer() { return register_feature_once<prompts_provider>(); }

}  // namespace varnel::tq::controller_prompts
