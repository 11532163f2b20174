/*
 * Draws button hints and a tab bar in the look of the input device in use. hint_glyphs turns an
 * action into glyphs, and hints walks them from left to right, moving on by the width each drawing
 * function returns. Names and labels come from the shared glyph_context(), which has to be set
 * before anything is drawn. Sizes derive from the interface unit, so the parts scale together.
 * tab_bar joins keys, shoulder buttons and mouse clicks into one index.
 */
#include "ui/hints.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "ui/interface_frame.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace varnel::ui {
namespace {

// Serves both as the base of the sizes here and as the font size given to ImGui.
float unit() { return interface_frame().unit; }

// A pad that is not open belongs to no family, whatever type it still holds, so the callers fall
// through to their general names.
bool playstation(const PadLook& pad) {
    return pad.open && (pad.type == SDL_CONTROLLER_TYPE_PS3 ||
                        pad.type == SDL_CONTROLLER_TYPE_PS4 || pad.type == SDL_CONTROLLER_TYPE_PS5);
}

// Recognised by name, not by type. Only the shoulder names use this; face_look goes by the
// controller type alone.
bool steam_deck(const PadLook& pad) {
    return pad.open && pad.name.find("Steam Deck") != std::string::npos;
}

bool nintendo(const PadLook& pad) {
    return pad.open && (pad.type == SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO ||
                        pad.type == SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR);
}

Glyph cap(std::string text) { return {Glyph::Kind::cap, std::move(text)}; }
Glyph face(SDL_GameControllerButton button) { return {Glyph::Kind::face, {}, button}; }
Glyph arrows() { return {Glyph::Kind::arrow_caps, {}}; }

ImFont* font() {
    ImFont* body = interface_frame().body;
    return body != nullptr ? body : ImGui::GetFont();
}

// FLT_MAX means no width limit. The end pointer is passed because a string_view need not end in a
// zero.
ImVec2 text_size(std::string_view text) {
    return font()->CalcTextSizeA(unit(), FLT_MAX, 0, text.data(), text.data() + text.size());
}

void centred_text(ImDrawList* list, ImVec2 centre, ImU32 colour, std::string_view text) {
    const ImVec2 size = text_size(text);
    list->AddText(font(), unit(), {centre.x - size.x / 2, centre.y - size.y / 2}, colour,
                  text.data(), text.data() + text.size());
}

// The minimum equals the height of a cap, so a single narrow letter gets a square one: at a unit
// of 20, text 8 wide gives max(22, 23) = 23 and text 30 wide gives 44. tab_bar uses it to place a
// cap before drawing it.
float cap_width(std::string_view text) {
    return std::max(0.7f * unit() + text_size(text).x, 1.15f * unit());
}

}  // namespace

ShoulderNames shoulder_names(const PadLook& pad) {
    if (playstation(pad) || steam_deck(pad)) return {"L1", "R1"};
    if (nintendo(pad)) return {"L", "R"};
    return {"LB", "RB"};
}

const char* view_button_name(const PadLook& pad) {
    if (!pad.open) return "View";
    switch (pad.type) {
    case SDL_CONTROLLER_TYPE_PS3: return "Select";
    case SDL_CONTROLLER_TYPE_PS4: return "Share";
    case SDL_CONTROLLER_TYPE_PS5: return "Create";
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
    // The minus sign, as printed on these pads.
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return "\u2212";
    default: return "View";
    }
}

FaceLook face_look(const PadLook& pad, SDL_GameControllerButton button) {
    // Buttons are named by position (south A, east B, west X, north Y); the pad's printed
    // labels follow its family.
    struct Row {
        SDL_GameControllerButton button;
        FaceLook playstation, nintendo, other;
    };
    // One row per position: the south button reads as a cross, B or A, depending on the family.
    static constexpr Row kRows[] = {
        {SDL_CONTROLLER_BUTTON_A, FaceLook::cross, FaceLook::b, FaceLook::a},
        {SDL_CONTROLLER_BUTTON_B, FaceLook::circle, FaceLook::a, FaceLook::b},
        {SDL_CONTROLLER_BUTTON_X, FaceLook::square, FaceLook::y, FaceLook::x},
        {SDL_CONTROLLER_BUTTON_Y, FaceLook::triangle, FaceLook::x, FaceLook::y},
    };
    for (const Row& row : kRows) {
        if (row.button != button) continue;
        if (playstation(pad)) return row.playstation;
        if (nintendo(pad)) return row.nintendo;
        return row.other;
    }
    // Reached for a button that is not one of the four, such as a shoulder.
    return FaceLook::a;
}

GlyphContext& glyph_context() {
    // Process-wide: how the hints name the buttons (the pad in use, the confirm side), which the
    // layer sets each frame.
    static GlyphContext context;
    return context;
}

// No value means that the device has no button for the action, and hints then leaves out the label
// as well.
std::optional<std::vector<Glyph>> hint_glyphs(HintAction action, const GlyphContext& context) {
    // The confirm side is a position, not a letter: with confirm_south false, confirm is the east
    // button, which face_look labels A on a Nintendo pad, and back moves to the south.
    const auto confirm = context.confirm_south ? SDL_CONTROLLER_BUTTON_A : SDL_CONTROLLER_BUTTON_B;
    const auto back = context.confirm_south ? SDL_CONTROLLER_BUTTON_B : SDL_CONTROLLER_BUTTON_A;
    const ShoulderNames shoulders = shoulder_names(context.pad);
    const bool pad = context.gamepad;
    switch (action) {
    case HintAction::confirm: return pad ? std::vector{face(confirm)} : std::vector{cap("Enter")};
    case HintAction::back: return pad ? std::vector{face(back)} : std::vector{cap("Esc")};
    case HintAction::section:
        return pad ? std::vector{cap(shoulders.left), cap(shoulders.right)}
                   : std::vector{cap("Q"), cap("W")};
    case HintAction::change: return std::vector{arrows()};
    case HintAction::menu: return pad ? std::vector{cap("L3"), cap("R3")} : std::vector{cap("Esc")};
    case HintAction::start: return pad ? std::vector{cap("Start")} : std::vector{cap("Enter")};
    case HintAction::alternate:
    case HintAction::space:
        // This action has a button only on a pad.
        if (!pad) return std::nullopt;
        return std::vector{face(SDL_CONTROLLER_BUTTON_Y)};
    // On a pad, erasing shares the back button and so follows the confirm side too.
    case HintAction::erase: return pad ? std::vector{face(back)} : std::vector{cap("Backspace")};
    case HintAction::shift:
        if (!pad) return std::nullopt;
        return std::vector{face(SDL_CONTROLLER_BUTTON_X)};
    case HintAction::view:
        if (!pad) return std::nullopt;
        return std::vector{cap(view_button_name(context.pad))};
    case HintAction::cursor:
        return pad ? std::vector{cap(shoulders.left), cap(shoulders.right)} : std::vector{arrows()};
    }
    // An action without a case gives an empty list, not a missing one: its label is still drawn,
    // with no glyph before it.
    return std::vector<Glyph>{};
}

// `at` is the top left of the text line, not of the cap. The cap is taller than the line and
// centred on it: at a unit of 20 it is 23 high and starts 1.5 above. The width is returned so that
// the caller can move on.
float draw_key_cap(ImVec2 at, const char* text, bool filled) {
    const float u = unit();
    const float c = 1.15f * u;
    const float w = cap_width(text);
    const ImVec2 min{at.x, at.y + (u - c) / 2};
    const ImVec2 max{min.x + w, min.y + c};
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (filled) {
        list->AddRectFilled(min, max, palette::accent, 0.3f * c);
    } else {
        list->AddRect(min, max, palette::secondary, 0.3f * c, 0, px(1.5f));
    }
    centred_text(list, {(min.x + max.x) / 2, (min.y + max.y) / 2},
                 filled ? palette::dark : palette::text, text);
    return w;
}

// The circle touches at.x with its left edge and is centred on the text line; at a unit of 20 the
// radius is 12.4 and the returned width 24.8.
float draw_face_button(ImVec2 at, SDL_GameControllerButton button) {
    const float u = unit();
    const float r = 0.62f * u;
    const ImVec2 c{at.x + r, at.y + 0.5f * u};
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddCircleFilled(c, r, palette::accent);
    const float e = 0.45f * r;
    // The floor of 1.5 pixels keeps the strokes visible at small sizes.
    const float t = std::max(0.16f * r, 1.5f);
    static constexpr const char* kLetters[] = {"A", "B", "X", "Y"};
    switch (const FaceLook look = face_look(glyph_context().pad, button)) {
    case FaceLook::cross:
        list->AddLine({c.x - e, c.y - e}, {c.x + e, c.y + e}, palette::dark, t);
        list->AddLine({c.x + e, c.y - e}, {c.x - e, c.y + e}, palette::dark, t);
        break;
    case FaceLook::circle: list->AddCircle(c, 1.1f * e, palette::dark, 0, t); break;
    case FaceLook::square:
        list->AddRect({c.x - e, c.y - e}, {c.x + e, c.y + e}, palette::dark, 0, 0, t);
        break;
    case FaceLook::triangle:
        list->AddTriangle({c.x, c.y - 1.1f * e}, {c.x + 1.1f * e, c.y + 0.8f * e},
                          {c.x - 1.1f * e, c.y + 0.8f * e}, palette::dark, t);
        break;
    // The index relies on FaceLook numbering a, b, x and y from 0 to 3 in this order; the four
    // shapes must keep their own cases above, or they would read past the array.
    default: centred_text(list, c, palette::dark, kLetters[static_cast<int>(look)]); break;
    }
    return 2 * r;
}

// `c` is the middle of the arrow and `size` its height; it is 0.8 times as wide. A size of 10 puts
// the tip 4 from the middle and the base 4 on the other side.
void draw_arrow(ImVec2 c, float size, bool right, ImU32 colour) {
    const float h = size / 2;
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (right) {
        list->AddTriangleFilled({c.x - 0.8f * h, c.y - h}, {c.x - 0.8f * h, c.y + h},
                                {c.x + 0.8f * h, c.y}, colour);
    } else {
        list->AddTriangleFilled({c.x + 0.8f * h, c.y - h}, {c.x + 0.8f * h, c.y + h},
                                {c.x - 0.8f * h, c.y}, colour);
    }
}

// The returned width includes the gap after the second cap: at a unit of 20 with px(6) = 6 it is 2
// × (23 + 6) = 58.
float draw_arrow_caps(ImVec2 at) {
    const float u = unit();
    const float a = 1.15f * u;
    ImDrawList* list = ImGui::GetWindowDrawList();
    float x = at.x;
    for (const bool right : {false, true}) {
        const ImVec2 min{x, at.y + (u - a) / 2};
        list->AddRect(min, {min.x + a, min.y + a}, palette::secondary, 0.3f * a, 0, px(1.5f));
        draw_arrow({min.x + a / 2, min.y + a / 2}, 0.4f * a, right, palette::text);
        x += a + px(6);
    }
    return x - at.x;
}

void hints(std::span<const Hint> list) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    const float gap = px(6);
    float x = start.x;
    for (const Hint& hint : list) {
        const auto glyphs = hint_glyphs(hint.action, glyph_context());
        // Skips the whole hint before x has moved, so no hole is left in the row.
        if (!glyphs) continue;
        for (const Glyph& glyph : *glyphs) {
            const ImVec2 at{x, start.y};
            switch (glyph.kind) {
            case Glyph::Kind::cap: x += draw_key_cap(at, glyph.text.c_str(), false); break;
            case Glyph::Kind::face: x += draw_face_button(at, glyph.button); break;
            case Glyph::Kind::arrow_caps:
                x += draw_arrow_caps(at) - gap;  // the caps already advance past their gap
                break;
            }
            x += gap;
        }
        // A null label is drawn as empty text, since a string_view must not be built from null.
        const std::string_view label = hint.label != nullptr ? hint.label : "";
        ImGui::GetWindowDrawList()->AddText(font(), unit(), {x + px(2), start.y},
                                            palette::secondary, label.data(),
                                            label.data() + label.size());
        // The label starts px(2) to the right of x, so px(26) leaves px(24) up to the next hint.
        x += text_size(label).x + px(26);
    }
    // Reserves the row in the layout without the px(24) after the last hint. When nothing was
    // drawn the difference is negative, and the maximum makes it 0.
    ImGui::Dummy({std::max(x - start.x - px(24), 0.0f), unit()});
}

TabInput tab_input() {
    TabInput input;
    const ImGuiIO& io = ImGui::GetIO();
    // While a text field takes the keyboard, Q and W are typed letters; the shoulder buttons below
    // still work.
    if (!io.WantTextInput) {
        // `false` turns off key repeat, so holding the key moves by one tab only.
        input.previous = ImGui::IsKeyPressed(SDL_SCANCODE_Q, false);
        input.next = ImGui::IsKeyPressed(SDL_SCANCODE_W, false);
    }
    const std::uint32_t pressed = interface_frame().pad_pressed;
    // Bit n of pad_pressed stands for button n; the result is added to the keyboard's.
    input.previous |= (pressed >> SDL_CONTROLLER_BUTTON_LEFTSHOULDER) & 1u;
    input.next |= (pressed >> SDL_CONTROLLER_BUTTON_RIGHTSHOULDER) & 1u;
    return input;
}

// Moves `current` by keys first, then draws the caps and tabs, where a click can still change it.
// The caller passes an index from 0 to count - 1 and gets true when it ended up different.
bool tab_bar(const char* const* labels, int count, int& current) {
    // Also protects the remainders and the division by count below.
    if (count <= 0) return false;
    const int remembered = current;
    const TabInput input = tab_input();
    // Adding count - 1 steps back without going below zero: with four tabs, 0 becomes 3. If both
    // directions arrive in one frame, they cancel out.
    if (input.previous) current = (current + count - 1) % count;
    if (input.next) current = (current + 1) % count;

    const float u = unit();
    const float e = 1.9f * u;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    const GlyphContext& context = glyph_context();
    const ShoulderNames shoulders = shoulder_names(context.pad);
    const char* previous_text = context.gamepad ? shoulders.left : "Q";
    const char* next_text = context.gamepad ? shoulders.right : "W";
    const float g = draw_key_cap({origin.x, origin.y + (e - u) / 2}, previous_text, false);
    // Needed before drawing, because this cap is aligned to the right edge and its width takes
    // part in the division below.
    const float next_width = cap_width(next_text);
    draw_key_cap({origin.x + width - next_width, origin.y + (e - u) / 2}, next_text, false);
    // The tabs share what the caps leave, less px(14) on each side: 800 wide with caps of 23,
    // px(28) = 28 and four tabs gives 181.5 each.
    const float f = (width - g - next_width - px(28)) / static_cast<float>(count);
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (int i = 0; i < count; ++i) {
        const ImVec2 min{origin.x + g + px(14) + static_cast<float>(i) * f, origin.y};
        ImGui::SetCursorScreenPos(min);
        ImGui::PushID(i);
        // Keeps the tabs out of keyboard and pad navigation, so the focus stays with the rows of
        // the page; tab_input does the switching instead.
        ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
        // ImGui does not accept a button of zero width, and f can reach zero or less in a narrow
        // window.
        if (ImGui::InvisibleButton("tab", {std::max(f, 1.0f), e})) current = i;
        ImGui::PopItemFlag();
        ImGui::PopID();
        const ImVec2 max{min.x + f, min.y + e};
        // Asks about the last item, so no other item may come between the button and this test;
        // drawing on the list adds none.
        if (ImGui::IsItemHovered() && i != current)
            list->AddRectFilled(min, max, palette::hover_fill, px(6));
        centred_text(list, {(min.x + max.x) / 2, (min.y + max.y) / 2},
                     i == current ? palette::heading : palette::secondary, labels[i]);
        if (i == current)
            list->AddRectFilled({min.x + 0.18f * f, max.y - px(3)}, {min.x + 0.82f * f, max.y},
                                palette::accent, px(2));
    }
    // The loop leaves the cursor at the last tab. It returns to the left edge below the bar, and
    // the empty dummy makes ImGui count that position as part of the content.
    ImGui::SetCursorScreenPos({origin.x, origin.y + e + px(8)});
    ImGui::Dummy({0, 0});
    return current != remembered;
}

}  // namespace varnel::ui
