/*
 * Draws the interface's panels, rows and buttons by hand on Dear ImGui draw lists, with invisible
 * buttons supplying focus, hover and presses. A panel is built in a fixed order: begin_panel,
 * begin_content, the rows, begin_footer, then end_panel. Most row kinds go through row_frame,
 * which submits the item, paints its background and label and leaves its help text in the shared
 * InterfaceFrame; the footer then draws that text, so the rows must come first. Sizes scale with
 * the frame's unit. What must outlast a call, such as a pending focus request or the slider being
 * dragged, lives in one KitState, for the main thread alone.
 */
#include "ui/widgets.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "ui/interface_frame.h"
#include "ui/theme.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

// State that carries over between calls and frames. An active_slider of 0 means no drag, since
// Dear ImGui uses 0 for no ID, and -1 stands for no load button because 0 is a valid number.
struct KitState {
    bool focus_next = false;
    ImGuiID active_slider = 0;
    // Bit n is set when load button n was drawn since begin_load_nav(): buttons 0 and 2 give 5.
    std::uint32_t loads_shown_mask = 0;
    int requested_load_focus = -1;
    int focused_load_number = -1;
};

KitState& kit() {
    // Process-wide: the widgets' focus and slider within the interface's frames, and the home
    // screen's load buttons, which come before any run.
    static KitState state;
    return state;
}

float unit() { return interface_frame().unit; }

// Falls back to Dear ImGui's current font while the frame has no body font, so text can be
// measured and drawn at any time within a frame.
ImFont* body_font() {
    ImFont* font = interface_frame().body;
    return font != nullptr ? font : ImGui::GetFont();
}

// Cuts the part that serves only as an ID: "Fill###soon" shows as "Fill". Without "##", find()
// gives npos and the minimum keeps the whole label.
std::string_view shown_label(const char* label) {
    const std::string_view text(label);
    return text.substr(0, std::min(text.find("##"), text.size()));
}

// Passes both ends of the text, so it need not end in a zero. A wrap of 0 means a single unwrapped
// line; measure with the same size and wrap as the drawing.
ImVec2 text_size(std::string_view text, float size, float wrap = 0.0f) {
    return body_font()->CalcTextSizeA(size, FLT_MAX, wrap, text.data(), text.data() + text.size());
}

void draw_text(ImDrawList* list, ImVec2 at, ImU32 colour, std::string_view text, float size,
               float wrap = 0.0f) {
    list->AddText(body_font(), size, at, colour, text.data(), text.data() + text.size(), wrap);
}

// Must run directly after the item is submitted, because it focuses Dear ImGui's last item. The
// request is cleared by the first item that gets here, so just one takes it.
void take_focus_if_asked() {
    KitState& state = kit();
    if (!state.focus_next) return;
    state.focus_next = false;
    ImGuiContext& g = *GImGui;
    ImGui::SetFocusID(g.LastItemData.ID, g.CurrentWindow);
    // Dear ImGui hides the focus highlight during mouse use; a focus set from code has to show it
    // again.
    g.NavDisableHighlight = false;
    // Places the focused row about a third of the way down the view, leaving rows visible on both
    // sides of it.
    ImGui::SetScrollHereY(0.3f);
}

// Joins help and note, each on its own line, and replaces what an earlier row set. The flag then
// stops rows that are merely hovered from replacing it.
void set_help(const RowOptions& options) {
    InterfaceFrame& frame = interface_frame();
    std::string help = options.help;
    if (!options.note.empty()) {
        if (!help.empty()) help += '\n';
        help += options.note;
    }
    frame.help = std::move(help);
    frame.help_set = true;
}

void chevron(ImDrawList* list, const RowFrame& row, ImU32 colour) {
    const float c = row.max.x - px(16) - 0.3f * unit();
    const float g = 0.28f * unit();
    const float y = (row.min.y + row.max.y) * 0.5f;
    list->AddLine({c - g, y - 1.6f * g}, {c + 0.6f * g, y}, colour, px(2));
    list->AddLine({c + 0.6f * g, y}, {c - g, y + 1.6f * g}, colour, px(2));
}

// Centres a line one unit high: for a row from 100 to 138 and a unit of 20, the text starts at
// 109.
float label_y(const RowFrame& row) { return row.min.y + ((row.max.y - row.min.y) - unit()) / 2; }

// Draws the value right-aligned, `inset` away from the row's edge to leave room for the control
// there. Returns the value's left edge, from which choice_row() places its left arrow.
float draw_row_value(ImDrawList* list, const RowFrame& row, std::string_view value, float inset,
                     ImU32 colour, const RowOptions& options) {
    const float size = unit();
    const float x = row.max.x - inset - text_size(value, size).x;
    draw_text(list, {x, label_y(row)}, options.disabled ? palette::muted : colour, value, size);
    // The note is shown in the row only when it is disabled; otherwise it appears in the footer
    // alone.
    if (options.disabled && !options.note.empty()) {
        const float note_size = 0.78f * size;
        const float width = text_size(options.note, note_size).x;
        draw_text(list, {x - px(18) - width, label_y(row) + 0.15f * size}, palette::secondary,
                  options.note, note_size);
    }
    return x;
}

// Draws a line every two pixels with a varying inset. The sequence starts from the same seed on
// each call, so the pattern stands still from frame to frame. It must come between the button's
// fill and its label.
void big_button_stripes(ImDrawList* list, ImVec2 min, ImVec2 max) {
    list->PushClipRect({min.x + px(5), min.y + px(3)}, {max.x - px(5), max.y - px(3)}, true);
    std::uint32_t w = 12345;
    for (float i = 0; i < max.y - min.y; i += 2) {
        // Adds 0 to 16 pixels. The seed 12345 shifts to 0 and adds nothing; after one subtraction
        // the upper half is 33676, which leaves 16.
        const float inset = px(3) + static_cast<float>((w >> 16) % 17);
        const ImU32 colour = static_cast<int>(i) % 4 != 0 ? 0x19000000u : 0x0DDAE1CEu;
        list->AddLine({min.x + inset, min.y + i}, {max.x - inset / 2, min.y + i}, colour, 1.0f);
        // Unsigned arithmetic wraps round below zero by definition; a signed type would overflow
        // here.
        w -= 2087936806u;
    }
    list->PopClipRect();
}

}  // namespace

InterfaceFrame& interface_frame() {
    // Process-wide: the interface's frame, which outlives any run.
    static InterfaceFrame frame;
    return frame;
}

// Has to run before a frame's rows. A flag left over from the last frame would keep hovered rows
// from setting their help, and the footer would repeat the old text.
void reset_frame_help() {
    interface_frame().help.clear();
    interface_frame().help_set = false;
}

float px(float n) { return ui::px(unit(), n); }

// Opens a centred window that end_panel() must close, whatever its contents.
void begin_panel(const char* id, std::string_view title, std::string_view subtitle, bool dim) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (dim) ImGui::GetBackgroundDrawList()->AddRectFilled({0, 0}, display, palette::panel_dim);
    const float m = std::round(std::min(display.x, display.y) * 0.03f);
    const float u = unit();
    // Takes the smaller of a size in units and the display less its margins. On 1280×720 with a
    // unit of 20 the margin is 22 and the panel 920×620; a small display shrinks it instead.
    ImGui::SetNextWindowSize(
        {std::min(46 * u, display.x - 2 * m), std::min(31 * u, display.y - 2 * m)});
    ImGui::SetNextWindowPos({display.x * 0.5f, display.y * 0.5f}, ImGuiCond_Always, {0.5f, 0.5f});
    ImGui::Begin(id, nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float title_size = 1.45f * u;
    ImFont* title_font =
        interface_frame().heading != nullptr ? interface_frame().heading : body_font();
    list->AddText(title_font, title_size, top, palette::heading, title.data(),
                  title.data() + title.size());
    const float h =
        title_font->CalcTextSizeA(title_size, FLT_MAX, 0, title.data(), title.data() + title.size())
            .y;
    // Draw list calls do not move the cursor, so an empty item reserves the title's height. The
    // other text functions here do the same.
    ImGui::Dummy({1, h});
    if (!subtitle.empty()) {
        const float right =
            ImGui::GetWindowPos().x + ImGui::GetWindowWidth() - ImGui::GetStyle().WindowPadding.x;
        draw_text(list, {right - text_size(subtitle, u).x, top.y + h - 1.15f * u},
                  palette::secondary, subtitle, u);
    }
    const ImVec2 rule = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    // The corners go clockwise from the upper left, so the rule is solid at the left and fades out
    // to the right.
    list->AddRectFilledMultiColor(rule, {rule.x + width, rule.y + px(2)}, palette::accent,
                                  palette::accent_clear, palette::accent_clear, palette::accent);
    ImGui::Dummy({1, px(10)});
}

void begin_content() {
    const float u = unit();
    // Keeps 4.3 units free below for the footer: of 500 pixels with a unit of 20, the content gets
    // 414. On a very low panel it still gets 3 units.
    const float height = std::max(ImGui::GetContentRegionAvail().y - std::round(4.3f * u), 3 * u);
    // The flattened navigation lets keyboard and pad focus move between the rows in this child
    // window and the buttons beneath it. begin_footer() closes the child.
    ImGui::BeginChild("content", {0, height}, false, ImGuiWindowFlags_NavFlattened);
}

namespace {

// Keyboard and pad focus stop at the last row, but text may follow it (a folder's path, a note):
// a Down that moved the focus nowhere, once the library had a frame to move it, scrolls the
// content to its end instead.
void scroll_past_last_row() {
    struct Pending {
        ImGuiID window = 0;
        ImGuiID item = 0;
        int frame = 0;
    };
    // Main thread only, as every interface call.
    static Pending pending;
    const ImGuiContext& g = *GImGui;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const bool focus_here = g.NavWindow == window && g.NavId != 0;
    // After a Down in frame 100, nothing is decided in 101; if the same item still has the focus
    // in 102 or 103, the content scrolls to its end. A moved focus or a later frame drops the
    // request.
    if (pending.window == window->ID) {
        if (!focus_here || g.NavId != pending.item || g.FrameCount > pending.frame + 3) {
            pending = {};
        } else if (g.FrameCount >= pending.frame + 2) {
            ImGui::SetScrollY(ImGui::GetScrollMaxY());
            pending = {};
        }
    }
    const bool down = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow), true) ||
                      ImGui::IsNavInputTest(ImGuiNavInput_DpadDown, ImGuiInputReadMode_Repeat) ||
                      ImGui::IsNavInputTest(ImGuiNavInput_LStickDown, ImGuiInputReadMode_Repeat);
    // Recorded after the check above, so a new press cannot replace an older request before that
    // has been judged.
    if (focus_here && down) pending = {window->ID, g.NavId, g.FrameCount};
}

}  // namespace

void begin_footer() {
    // Both scroll helpers work on the current window, so they must run before EndChild() makes the
    // panel current again.
    touch_scroll();
    scroll_past_last_row();
    ImGui::EndChild();
    const float u = unit();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    list->AddLine({at.x, at.y + px(4)}, {at.x + width, at.y + px(4)}, palette::rule, px(1));
    ImGui::Dummy({1, px(10)});
    const ImVec2 help_at = ImGui::GetCursorScreenPos();
    const std::string& help = interface_frame().help;
    const float size = footer_help_size(help, width);
    draw_text(list, help_at, palette::secondary, help, size, width);
    // The space below is a fixed 2.4 units whatever the text's height, so the buttons beneath do
    // not jump as the help changes.
    ImGui::SetCursorScreenPos({help_at.x, help_at.y + 2.4f * u});
    ImGui::Dummy({0, 0});
}

float footer_help_size(std::string_view help, float width) {
    const float u = unit();
    float size = 0.88f * u;
    while (size > 0.66f * u && text_size(help, size, width).y > 2.4f * u) size -= 1;
    return size;
}

void end_panel() { ImGui::End(); }

void heading(std::string_view text) {
    const float size = 1.15f * unit();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    draw_text(ImGui::GetWindowDrawList(), at, palette::heading, text, size);
    ImGui::Dummy({1, text_size(text, size).y + px(4)});
}

void section(std::string_view label) {
    ImGui::Dummy({1, px(8)});
    const float size = 0.8f * unit();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    draw_text(ImGui::GetWindowDrawList(), {at.x + px(16), at.y}, palette::accent, label, size);
    ImGui::Dummy({1, text_size(label, size).y + px(2)});
}

// Wraps at the window's right padding, measured from the cursor, so an indented paragraph gets a
// narrower column.
void paragraph(std::string_view text, ImU32 colour) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float wrap = ImGui::GetWindowPos().x + ImGui::GetWindowWidth() -
                       ImGui::GetStyle().WindowPadding.x - at.x;
    const float size = unit();
    draw_text(ImGui::GetWindowDrawList(), at, colour, text, size, wrap);
    ImGui::Dummy({1, text_size(text, size, wrap).y});
}

// Lets a finger drag anywhere in the content scroll it. The hover test must allow a blocking
// active item, because the row under the finger is usually active.
void touch_scroll() {
    if (!interface_frame().touch_mouse) return;
    if (!ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
        return;
    if (!ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.4f * unit())) return;
    // The content follows the finger: a move of 10 pixels upwards gives a delta of -10 and scrolls
    // 10 further down.
    ImGui::SetScrollY(ImGui::GetScrollY() - ImGui::GetIO().MouseDelta.y);
    // Releases the row that the finger went down on; otherwise lifting the finger after a drag
    // would press it.
    ImGui::ClearActiveID();
}

// Call before the row that should get the focus. The next row or big button to be submitted takes
// it, even in a later frame.
void focus_next_row() { kit().focus_next = true; }

// The base of the row kinds. `pressed` is reported for disabled rows too, so each caller has to
// check options.disabled itself.
RowFrame row_frame(const char* label, const RowOptions& options, ImU32 label_colour, int extra) {
    const float u = unit();
    // `extra` is a height in units on top of 0.9: for 1 and a unit of 20 the row is 38 pixels
    // high.
    const float height = std::round((static_cast<float>(extra) + 0.9f) * u);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    RowFrame row;
    row.pressed = ImGui::InvisibleButton(label, {width, height});
    row.min = ImGui::GetItemRectMin();
    row.max = ImGui::GetItemRectMax();
    (void)at;
    // Comes before the focus query, so a row that has just been given the focus is already drawn
    // as focused.
    take_focus_if_asked();
    row.focused = ImGui::IsItemFocused();
    row.hovered = ImGui::IsItemHovered();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float r = px(6);
    if (row.focused) {
        list->AddRectFilled(row.min, row.max, palette::focus_fill, r);
        list->AddRectFilled(row.min, {row.min.x + px(4), row.max.y}, palette::accent, r,
                            ImDrawFlags_RoundCornersLeft);
    } else if (row.hovered) {
        list->AddRectFilled(row.min, row.max, palette::hover_fill, r);
    }
    draw_text(list, {row.min.x + px(16), label_y(row)},
              options.disabled ? palette::muted : label_colour, shown_label(label), u);
    // The focused row always writes its help, a hovered one only if none is set yet. Focus thus
    // wins whichever comes first. Disabled rows take part, so their note can be read.
    if (row.focused || (row.hovered && !interface_frame().help_set)) set_help(options);
    return row;
}

// A disabled row shows its note in the chevron's place, using an empty value to position it;
// without a note it keeps a muted chevron.
bool button_row(const char* label, const RowOptions& options, ImU32 label_colour) {
    const RowFrame row = row_frame(label, options, label_colour, 1);
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (options.disabled && !options.note.empty()) {
        draw_row_value(list, row, "", 1.2f * unit() + px(16), palette::text, options);
    } else {
        chevron(list, row,
                options.disabled             ? palette::muted
                : row.focused || row.hovered ? palette::accent
                                             : palette::secondary);
    }
    return row.pressed && !options.disabled;
}

bool value_row(const char* label, std::string_view value, const RowOptions& options) {
    const RowFrame row = row_frame(label, options, palette::text, 1);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const bool hot = (row.focused || row.hovered) && !options.disabled;
    chevron(list, row,
            hot                ? palette::accent
            : options.disabled ? palette::muted
                               : palette::secondary);
    draw_row_value(list, row, value, 1.1f * unit() + px(16), hot ? palette::heading : palette::text,
                   options);
    return row.pressed && !options.disabled;
}

// Returns 1, -1 or 0, with right winning if both are pressed. It does not know about rows, so
// callers ask only for the focused one; otherwise one key press would change several rows.
int left_right_step() {
    const ImGuiIO& io = ImGui::GetIO();
    const int pad = interface_frame().pad_left_right;
    const bool right = ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_RightArrow], true) || pad > 0;
    const bool left = ImGui::IsKeyPressed(io.KeyMap[ImGuiKey_LeftArrow], true) || pad < 0;
    return right ? 1 : left ? -1 : 0;
}

// Returns the step without changing anything; the caller owns the value and does the wrapping. A
// disabled row leaves before the arrows are drawn and always gives 0.
int choice_row(const char* label, std::string_view value, const RowOptions& options) {
    const RowFrame row = row_frame(label, options, palette::text, 1);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float u = unit();
    const bool hot = row.focused || row.hovered;
    const float value_x = draw_row_value(list, row, value, 1.1f * u + px(16),
                                         hot ? palette::heading : palette::text, options);
    if (options.disabled) return 0;
    const float e = value_x - 0.65f * u;
    int step = row.focused ? left_right_step() : 0;
    if (row.pressed) {
        const ImGuiIO& io = ImGui::GetIO();
        // A click steps back only near the left arrow: with the value starting at 400 and a unit
        // of 20, from 367 to 399. A press elsewhere, or one from the keyboard or pad, steps
        // forward.
        const bool on_left = ImGui::IsMouseReleased(ImGuiMouseButton_Left) &&
                             io.MousePos.x >= e - u && io.MousePos.x <= e + 0.6f * u;
        step = on_left ? -1 : 1;
    }
    const float a = 0.275f * u;
    const float y = (row.min.y + row.max.y) * 0.5f;
    const ImU32 colour = hot ? palette::accent : palette::secondary;
    const float x = row.max.x - px(16) - 0.45f * u;
    list->AddTriangleFilled({x - 0.8f * a, y - a}, {x - 0.8f * a, y + a}, {x + 0.8f * a, y},
                            colour);
    list->AddTriangleFilled({e + 0.8f * a, y - a}, {e + 0.8f * a, y + a}, {e - 0.8f * a, y},
                            colour);
    return step;
}

// Returns true when the value should flip and leaves the flipping to the caller. A press flips
// either way; right acts only on an off switch and left only on an on one.
bool toggle_row(const char* label, bool value, const RowOptions& options) {
    const RowFrame row = row_frame(label, options, palette::text, 1);
    const int step = row.focused ? left_right_step() : 0;
    const bool result =
        !options.disabled && (row.pressed || (step > 0 && !value) || (step < 0 && value));
    // Draws the state after the flip, so the switch answers in the same frame rather than one
    // later.
    const bool shown = value != result;
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float u = unit();
    const float d = 0.95f * u;
    const float y = (row.min.y + row.max.y) * 0.5f;
    const float right = row.max.x - px(16);
    const float left = right - 1.9f * d;
    list->AddRectFilled({left, y - d / 2}, {right, y + d / 2},
                        !shown || options.disabled ? palette::track : palette::accent, d / 2);
    const float knob = d / 2 - px(3);
    list->AddCircleFilled({shown ? right - d / 2 : left + d / 2, y}, knob,
                          options.disabled ? palette::muted : palette::text);
    const std::string state = host_text::get(shown ? "launcher.common.on" : "launcher.common.off");
    const float x = row.max.x - (px(12) + px(16) + 1.9f * d) - text_size(state, u).x;
    draw_text(list, {x, label_y(row)}, shown ? palette::heading : palette::secondary, state, u);
    return result;
}

// Changes `value` in place through the keys or a drag and returns whether it differs from the
// value on entry. `format` must take exactly one int.
bool slider_row(const char* label, int& value, int min, int max, int step, const char* format,
                const RowOptions& options) {
    const int entry = value;
    const RowFrame row = row_frame(label, options, palette::text, 1);
    const float u = unit();
    const float w = std::min(0.38f * (row.max.x - row.min.x), 10 * u);
    const float right = row.max.x - px(16);
    const float left = right - w;
    const float y = (row.min.y + row.max.y) * 0.5f;
    KitState& state = kit();
    const ImGuiID id = ImGui::GetItemID();
    if (!options.disabled) {
        if (row.focused) value += step * left_right_step();
        const ImGuiIO& io = ImGui::GetIO();
        // A drag starts only on the track, widened by one unit at each end to make it easier to
        // hit; a press on the label does not move the value.
        if (ImGui::IsItemActivated() && io.MousePos.x >= left - u && io.MousePos.x <= right + u)
            state.active_slider = id;
        // Held by ID rather than by hover, so the drag goes on when the pointer leaves the row and
        // ends when the mouse button is up.
        if (state.active_slider == id) {
            if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && max > min && step > 0) {
                const float t = std::clamp((io.MousePos.x - left) / w, 0.0f, 1.0f);
                // Rounds to the nearest step: for 0 ... 100 in fives, 0.52 of the track gives
                // round(10.4) = 10 and so 50. For 0 ... 10 in fours the right end gives 12, which
                // the clamp below cuts to 10.
                value = min + step * static_cast<int>(std::round(static_cast<float>(max - min) * t /
                                                                 static_cast<float>(step)));
            } else if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
                state.active_slider = 0;
            }
        }
        // std::clamp needs its lower bound not to exceed the upper, hence the inner maximum for an
        // empty range. A value that came in out of range is changed here and counts as a change.
        value = std::clamp(value, min, std::max(min, max));
    }
    ImDrawList* list = ImGui::GetWindowDrawList();
    // The divisor is at least 1, so a range with equal ends puts the knob at the left instead of
    // dividing by zero.
    const float f = static_cast<float>(value - min) / static_cast<float>(std::max(max - min, 1));
    const bool hot = (row.focused || row.hovered) && !options.disabled;
    list->AddRectFilled({left, y - px(3)}, {right, y + px(3)}, palette::track, px(3));
    list->AddRectFilled({left, y - px(3)}, {left + w * f, y + px(3)},
                        options.disabled ? palette::muted : palette::accent, px(3));
    list->AddCircleFilled({left + w * f, y}, hot ? 0.42f * u : 0.34f * u,
                          options.disabled ? palette::muted
                          : hot            ? palette::heading
                                           : palette::text);
    char text[32];
    // Cuts the text to 31 characters and a closing zero.
    std::snprintf(text, sizeof text, format, value);
    draw_row_value(list, row, text, w + px(16) + u, hot ? palette::heading : palette::text,
                   options);
    return value != entry;
}

// Takes no action when pressed, but is an item all the same, so keyboard and pad focus can reach
// it and scroll it into view. Its height follows the wrapped value: two lines of 20 give 70.
void info_row(const char* label, std::string_view value) {
    const float u = unit();
    const float width = ImGui::GetContentRegionAvail().x;
    const float wrap = width - px(32);
    const float hv = text_size(value, u, wrap).y;
    ImGui::InvisibleButton(label, {width, std::round(1.5f * u + hv)});
    take_focus_if_asked();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (ImGui::IsItemFocused()) list->AddRectFilled(min, max, palette::focus_fill, px(6));
    draw_text(list, {min.x + px(16), min.y + px(5)}, palette::secondary, shown_label(label),
              0.8f * u);
    draw_text(list, {min.x + px(16), min.y + 0.95f * u}, palette::text, value, u, wrap);
}

// Passes empty options, so focusing the row also empties the footer's help. row_frame() draws the
// part of `id` before "##" as a label, so an id that starts with "##" keeps the place free for the
// name.
bool list_row(const char* id, std::string_view name, std::string_view detail, ListIcon icon,
              bool selected) {
    const RowFrame row = row_frame(id, RowOptions{}, palette::text, 1);
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float u = unit();
    const float g = 0.5f * u;
    const float y = (row.min.y + row.max.y) * 0.5f;
    const float x0 = row.min.x + px(18);
    const float x1 = x0 + 2 * g;
    const ImU32 colour = selected ? palette::accent : palette::secondary;
    switch (icon) {
    case ListIcon::folder:
    case ListIcon::parent:
        list->AddRectFilled({x0, y - g}, {x0 + 0.9f * g, y - 0.5f * g}, colour, px(2));
        list->AddRectFilled({x0, y - 0.7f * g}, {x1, y + 0.8f * g}, colour, px(2));
        // The parent folder is the folder symbol with an upward triangle cut into it in the dark
        // colour.
        if (icon == ListIcon::parent)
            list->AddTriangleFilled({x0 + g, y - 0.45f * g}, {x0 + 0.55f * g, y + 0.2f * g},
                                    {x0 + 1.45f * g, y + 0.2f * g}, palette::dark);
        break;
    case ListIcon::file:
        list->AddRect({x0 + 0.3f * g, y - 0.8f * g}, {x0 + 1.7f * g, y + 0.8f * g}, colour, px(2),
                      0, px(1.5f));
        break;
    case ListIcon::disc:
        list->AddCircle({x0 + g, y}, 0.85f * g, colour, 0, px(2));
        list->AddCircleFilled({x0 + g, y}, 0.25f * g, colour);
        break;
    case ListIcon::drive:
        list->AddRect({x0, y - 0.55f * g}, {x1, y + 0.55f * g}, colour, px(2), 0, px(2));
        list->AddCircleFilled({x0 + 1.55f * g, y}, 0.15f * g, colour);
        break;
    case ListIcon::none: break;
    }
    const float detail_width = text_size(detail, u).x;
    const float name_x = icon == ListIcon::none ? row.min.x + px(16) : x1 + px(14);
    // Cuts a long name short of the detail text, so the two cannot overlap.
    const ImVec4 clip(name_x, row.min.y, row.max.x - px(16) - detail_width - px(12), row.max.y);
    list->AddText(body_font(), u, {name_x, y - u / 2}, selected ? palette::heading : palette::text,
                  name.data(), name.data() + name.size(), 0.0f, &clip);
    draw_text(list, {row.max.x - px(16) - detail_width, y - u / 2}, palette::secondary, detail, u);
    return row.pressed;
}

// A disabled button can still be focused but shows no ring and never reports a press.
bool big_button(const char* label, float width, bool primary, bool disabled, float height,
                bool striped) {
    const float u = unit();
    // Zero or a negative height asks for the default; written as a negation, the test catches a
    // NaN as well.
    if (!(height > 0)) height = std::round(2.2f * u);
    const bool pressed = ImGui::InvisibleButton(label, {width, height});
    take_focus_if_asked();
    const bool focused = ImGui::IsItemFocused();
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float r = px(8);
    const float line = px(1.5f);
    ImU32 label_colour = palette::text;
    if (disabled) {
        list->AddRect(min, max, palette::muted, r, 0, line);
        label_colour = palette::muted;
    } else if (!primary) {
        list->AddRectFilled(min, max,
                            focused   ? palette::focus_fill
                            : hovered ? palette::hover_fill
                                      : palette::idle_fill,
                            r);
        list->AddRect(min, max, focused ? palette::accent : palette::border, r, 0, line);
    } else if (focused || hovered) {
        list->AddRectFilled(min, max, palette::heading, r);
        label_colour = palette::dark;
    } else {
        list->AddRectFilled(min, max, palette::idle_fill, r);
        list->AddRect(min, max, palette::accent, r, 0, line);
        label_colour = palette::heading;
    }
    if (striped && !disabled) big_button_stripes(list, min, max);
    if (focused && !disabled) {
        const float gap = px(3);
        // The ring lies outside the button, and its radius grows by the same gap so that the
        // corners stay parallel.
        list->AddRect({min.x - gap, min.y - gap}, {max.x + gap, max.y + gap}, palette::heading,
                      r + gap, 0, px(2));
    }
    const std::string_view text = shown_label(label);
    const ImVec2 size = text_size(text, u);
    draw_text(list, {(min.x + max.x - size.x) / 2, (min.y + max.y - size.y) / 2}, label_colour,
              text, u);
    return pressed && !disabled;
}

void progress_bar(float fraction, std::string_view caption) {
    const float u = unit();
    const float height = std::round(1.6f * u);
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy({width, height});
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddRectFilled(min, {min.x + width, min.y + height}, palette::track, height / 2);
    const float filled = width * std::clamp(fraction, 0.0f, 1.0f);
    // A started bar is at least as wide as it is high, which keeps its round ends: 8 of 400 pixels
    // at a height of 32 are drawn as 32. One pixel or less draws nothing.
    if (filled > 1)
        list->AddRectFilled(min, {min.x + std::max(height, filled), min.y + height},
                            palette::accent, height / 2);
    const ImVec2 size = text_size(caption, u);
    draw_text(list, {min.x + (width - size.x) / 2, min.y + (height - size.y) / 2}, palette::text,
              caption, u);
}

// Opens a pass over the load buttons: call this, then load_button_nav() after each button, then
// end_load_nav(). A pending focus request is kept, as the pass is there to serve it.
void begin_load_nav() {
    kit().loads_shown_mask = 0;
    kit().focused_load_number = -1;
}

void load_button_nav(int n) {
    // The mask has 32 bits, and a shift by a number outside 0 ... 31 is undefined.
    if (n < 0 || n > 31) return;
    KitState& state = kit();
    state.loads_shown_mask |= 1u << n;
    // Serves a request at most once. The button is not recorded as focused in this call; that
    // follows in the next pass, when it is found to have the focus.
    if (n == state.requested_load_focus) {
        state.requested_load_focus = -1;
        ImGuiContext& g = *GImGui;
        ImGui::SetFocusID(g.LastItemData.ID, g.CurrentWindow);
        g.NavDisableHighlight = false;
    } else if (ImGui::IsItemFocused()) {
        state.focused_load_number = n;
    }
}

// Drops a request whose button was not drawn, so it cannot steal the focus when that button
// appears later.
void end_load_nav() { kit().requested_load_focus = -1; }
// This and loads_shown() are complete only after the last button of a pass and keep their answers
// until the next begin_load_nav().
int focused_load() { return kit().focused_load_number; }
std::uint32_t loads_shown() { return kit().loads_shown_mask; }
void request_load_focus(int n) { kit().requested_load_focus = n; }

// Dear ImGui drops the character when the callback returns non-zero, so the filter's answer is
// turned round. UserData must point to a live std::function<bool(unsigned)>; a null pointer or an
// empty function lets every character through.
int char_filter_callback(ImGuiInputTextCallbackData* data) {
    const auto* filter = static_cast<const std::function<bool(unsigned)>*>(data->UserData);
    if (filter == nullptr || !*filter) return 0;
    return (*filter)(data->EventChar) ? 0 : 1;
}

}  // namespace varnel::ui
