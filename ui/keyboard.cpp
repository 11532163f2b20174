/*
 * Draws the text input dialog with its own key grid, and works out where the keys sit and how the
 * focus moves between them. `draw_keyboard`, called inside a Dear ImGui frame, reads the text
 * input state, builds the rows of the current page and draws title, field, keys and hints. Clicks
 * go back through `set_key_focus` and `press_key`, after which the input may be closed in the
 * middle of drawing. Drawing and focus movement share `layout_row`, so up and down follow what is
 * on screen.
 */
#include "ui/keyboard.h"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "ui/hints.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/text_input.h"
#include "ui/widgets.h"

namespace varnel::ui {
namespace {

// Colours as Dear ImGui packs them (alpha, blue, green, red).
constexpr ImU32 kDim = 0xAA140E08;
constexpr ImU32 kTitle = 0xFF91E8AA;
constexpr ImU32 kAccent = 0xFF5BC672;
// Alpha 0: the right end of the line under the title, which fades out from `kAccent`.
constexpr ImU32 kAccentClear = 0x00245D8F;
constexpr ImU32 kSecondary = 0xFFBFB4A1;
constexpr ImU32 kRefused = 0xFF6C74EB;
constexpr ImU32 kFieldFill = 0x96030508;
constexpr ImU32 kActiveFill = 0xFF5BC672;
constexpr ImU32 kCharacterFill = 0x0AF5F0DC;
constexpr ImU32 kOtherFill = 0x24F5F0DC;
constexpr ImU32 kActiveHover = 0xFF91E8AA;
constexpr ImU32 kOtherHover = 0x1C66D37E;
constexpr ImU32 kActiveLabel = 0xF6201811;
constexpr ImU32 kEnabledLabel = 0xFFF8F6F0;
constexpr ImU32 kDisabledLabel = 0xFF827764;
constexpr ImU32 kFocusFill = 0x4048B15E;
constexpr ImU32 kFocusOutline = 0xFF91E8AA;
constexpr ImU32 kRule = 0x5A245D8F;

// How long the counter keeps the refused colour: 0.6 s in nanoseconds, the unit of `host::now`.
constexpr std::int64_t kFlashNs = 600'000'000;

// An empty `shifted` means shift changes nothing; otherwise it needs a character for each of
// `keys`, as both are read at the same index. Each key is one unit wide, so ten of them fill a row
// unscaled.
KeyRow character_row(std::u32string_view keys, std::u32string_view shifted) {
    KeyRow row;
    for (std::size_t i = 0; i < keys.size(); ++i)
        row.push_back({KeyKind::character, keys[i], shifted.empty() ? keys[i] : shifted[i], 1.0f});
    return row;
}

const std::array<KeyRow, 4>& letter_rows() {
    static const std::array<KeyRow, 4> rows{
        character_row(U"1234567890", U""), character_row(U"qwertyuiop", U"QWERTYUIOP"),
        character_row(U"asdfghjkl'", U"ASDFGHJKL'"), character_row(U"zxcvbnm,.-", U"ZXCVBNM,.-")};
    return rows;
}

// Four rows of ten like the letter page, so switching pages leaves a focused position valid.
const std::array<KeyRow, 4>& symbol_rows() {
    static const std::array<KeyRow, 4> rows{
        character_row(U"1234567890", U""), character_row(U"!?&'\"()-_~", U""),
        character_row(U"#$%@=+*/\\|", U""), character_row(U":;^`<>[]{}", U"")};
    return rows;
}

// `n` is in pixels at a unit of 20: with a unit of 30, 6 becomes 9. Small values can round to 0,
// as 1 does at a unit of 8.
float round_px(float n) { return std::round(interface_frame().unit / 20.0f * n); }

std::string utf8_of(char32_t c) { return encode_utf8(std::u32string_view(&c, 1)); }

// The text field with its counter and caret.
void draw_text_field(const TextInputState& input, float width) {
    const float font_size = interface_frame().unit;
    const float height = std::round(font_size * 2.3f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max{min.x + width, min.y + height};
    // Takes the space in the layout; the rest is painted over it through the draw list, which does
    // not move the cursor.
    ImGui::Dummy({width, height});
    ImDrawList* list = ImGui::GetWindowDrawList();
    const float r = round_px(6);
    list->AddRectFilled(min, max, kFieldFill, r);
    list->AddRect(min, max, kAccent, r, 0, round_px(1.5f));
    const float p = round_px(14);
    const std::int64_t now = host::now();
    const CounterLook look = counter_look(input, now);
    const char* counter = look.text.c_str();
    const ImU32 counter_colour = look.colour;
    ImFont* font = ImGui::GetFont();
    const ImVec2 counter_size = font->CalcTextSizeA(font_size, FLT_MAX, 0, counter);
    list->AddText(font, font_size,
                  {max.x - p - counter_size.x, min.y + (height - counter_size.y) / 2},
                  counter_colour, counter);
    const float text_size = font_size * 1.25f;
    const std::string text = encode_utf8(input.buffer);
    // The cursor counts code points, not bytes, so the buffer is cut before it is encoded. A
    // cursor past the buffer's end would make `substr` throw.
    const std::string before =
        encode_utf8(std::u32string_view(input.buffer).substr(0, input.cursor));
    const float text_y = min.y + (height - text_size) / 2;
    // The text area ends one padding short of the counter, so a long text is cut off there instead
    // of running under it.
    const ImVec4 clip(min.x + p, min.y, max.x - 2 * p - counter_size.x, max.y);
    list->AddText(font, text_size, {min.x + p, text_y}, kTitle, text.c_str(),
                  text.c_str() + text.size(), 0.0f, &clip);
    const double since = static_cast<double>(now - input.opened_at) / 1e9;
    // The caret shows for the first 0.6 s of each second since the opening, so it is there at
    // once: at 2.3 s it is drawn, at 2.7 s it is not.
    if (since - std::floor(since) < 0.6) {
        const float x = min.x + p + font->CalcTextSizeA(text_size, FLT_MAX, 0, before.c_str()).x;
        list->AddRectFilled({x, text_y}, {x + round_px(2), text_y + text_size}, kAccent);
    }
}

// Judges the character the label shows at the moment, so the answer can change with shift. In
// `draw_keys` it only picks the label colour; a click goes to `press_key` either way.
bool enabled_key(const Key& key, const TextInputState& input) {
    if (key.kind == KeyKind::character)
        return text_input_accepts(input.shift != 0 ? key.shifted : key.character);
    if (key.kind == KeyKind::space) return text_input_accepts(U' ');
    return true;
}

// Any shift other than 0 lights the key, the caps state 2 included. OK is lit in every state.
bool active_key(const Key& key, const TextInputState& input) {
    switch (key.kind) {
    case KeyKind::shift: return input.shift != 0;
    case KeyKind::symbols: return input.symbols;
    case KeyKind::screen_keyboard: return input.screen_keyboard;
    case KeyKind::ok: return true;
    default: return false;
    }
}

// Draws the keys; false when a click finished the input.
bool draw_keys(const std::vector<KeyRow>& rows, float width) {
    const TextInputState& input = text_input_state();
    const float font_size = interface_frame().unit;
    const float g = round_px(6);
    // Each key gives up one gap at its right, so the gap is added to the width first. With a width
    // of 594 and a gap of 6 a unit is 60, a plain key 54 wide, and the tenth ends at 600 - 6 =
    // 594.
    const float unit = (width + g) / 10.0f;
    const float height = std::round(font_size * 2.0f);
    const float r = round_px(6);
    const float grow = round_px(2);
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const std::vector<KeySpan> spans = layout_row(rows[row]);
        const float y = origin.y + static_cast<float>(row) * (height + g);
        for (std::size_t column = 0; column < rows[row].size(); ++column) {
            const Key& key = rows[row][column];
            const ImVec2 min{origin.x + unit * spans[column].start, y};
            const ImVec2 max{origin.x + unit * (spans[column].start + spans[column].width) - g,
                             y + height};
            ImGui::SetCursorScreenPos(min);
            // All buttons share one label, so the pushed number tells them apart; it stays unique
            // while a row has at most 100 keys.
            ImGui::PushID(static_cast<int>(row * 100 + column));
            const bool clicked = ImGui::InvisibleButton("##key", {max.x - min.x, height});
            ImGui::PopID();
            const bool hovered = ImGui::IsItemHovered();
            const bool focused = input.focus.row == static_cast<int>(row) &&
                                 input.focus.column == static_cast<int>(column);
            const bool enabled = enabled_key(key, input);
            const bool active = active_key(key, input);
            ImU32 fill = active                           ? kActiveFill
                         : key.kind == KeyKind::character ? kCharacterFill
                                                          : kOtherFill;
            // Focus outranks hover: a focused key keeps its base fill under the pointer.
            if (hovered && !focused) fill = active ? kActiveHover : kOtherHover;
            const ImU32 label_colour = active    ? kActiveLabel
                                       : enabled ? kEnabledLabel
                                                 : kDisabledLabel;
            list->AddRectFilled(min, max, fill, r);
            if (focused) {
                // An active key keeps its solid fill and shows the focus by the outline alone.
                if (!active) list->AddRectFilled(min, max, kFocusFill, r);
                list->AddRect({min.x - grow, min.y - grow}, {max.x + grow, max.y + grow},
                              kFocusOutline, r + grow, 0, grow);
            }
            const std::string label = key_label(key, input.shift, input.symbols);
            const float size = font_size * (key.kind == KeyKind::character ? 1.2f : 0.9f);
            const ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, 0, label.c_str());
            list->AddText(font, size, {(min.x + max.x - text.x) / 2, (min.y + max.y - text.y) / 2},
                          label_colour, label.c_str());
            if (clicked) {
                // The focus moves before the press, so the press finds it on the clicked key and
                // later steps start from there.
                set_key_focus({static_cast<int>(row), static_cast<int>(column)});
                press_key(key);
                // The press may have ended the input, so the remaining keys are skipped. The key's
                // ID is already popped, which keeps Dear ImGui's stack balanced on this way out.
                if (!text_input_open()) return false;
            }
        }
    }
    // The keys were placed by hand, so the cursor is set below the last row, without its trailing
    // gap: five rows of 40 with gaps of 6 end 5 * 46 - 6 = 224 below the origin.
    ImGui::SetCursorScreenPos(
        {origin.x, origin.y + static_cast<float>(rows.size()) * (height + g) - g});
    ImGui::Dummy({width, 0});
    return true;
}

}  // namespace

CounterLook counter_look(const TextInputState& input, std::int64_t now) {
    // Two numbers of 20 digits, the separator and the terminator take 44 bytes, so the text fits.
    char counter[48];
    std::snprintf(counter, sizeof counter, "%zu / %zu", input.buffer.size(),
                  static_cast<std::size_t>(input.request.max_length));
    // 0 stands for no refusal yet; without that check a clock still near 0 would flash. A flash
    // outranks the other colours: with a limit of 8, 7 characters give `kSecondary` and 8 give
    // `kAccent`, but both turn `kRefused` just after a refusal.
    const bool flashing = input.rejected_at != 0 && now - input.rejected_at < kFlashNs;
    const ImU32 colour = flashing                                         ? kRefused
                         : input.buffer.size() < input.request.max_length ? kSecondary
                                                                          : kAccent;
    return {counter, colour};
}

bool key_enabled(const Key& key, const TextInputState& input) { return enabled_key(key, input); }
bool key_active(const Key& key, const TextInputState& input) { return active_key(key, input); }

// Returns copies of the fixed rows, so the caller may change or keep them. The bottom row's widths
// add up to 10, or to 11.5 with the screen keyboard key, which `layout_row` evens out.
std::vector<KeyRow> keyboard_rows(bool symbols, bool screen_keyboard_support) {
    const auto& page = symbols ? symbol_rows() : letter_rows();
    std::vector<KeyRow> rows(page.begin(), page.end());
    KeyRow bottom{{KeyKind::shift, 0, 0, 1.5f},
                  {KeyKind::symbols, 0, 0, 1.5f},
                  {KeyKind::space, U' ', U' ', 2.5f},
                  {KeyKind::erase, 0, 0, 1.5f}};
    if (screen_keyboard_support) bottom.push_back({KeyKind::screen_keyboard, 0, 0, 1.5f});
    // Added after the optional key, so Cancel and OK stay at the right end with or without it.
    bottom.push_back({KeyKind::cancel, 0, 0, 1.5f});
    bottom.push_back({KeyKind::ok, 0, 0, 1.5f});
    rows.push_back(std::move(bottom));
    return rows;
}

std::vector<KeySpan> layout_row(const KeyRow& row) {
    float sum = 0.0f;
    for (const Key& key : row) sum += key.width;
    std::vector<KeySpan> spans;
    float start = 0.0f;
    for (const Key& key : row) {
        const float width = key.width * 10.0f / sum;
        spans.push_back({start, width});
        start += width;
    }
    return spans;
}

void clamp_key_focus(const std::vector<KeyRow>& rows, KeyFocus& focus) {
    if (rows.empty()) return;
    // The row comes first, since it decides how many columns there are.
    focus.row = std::clamp(focus.row, 0, static_cast<int>(rows.size()) - 1);
    const int keys = static_cast<int>(rows[focus.row].size());
    // `std::clamp` needs an upper bound not below the lower one, hence 0 for a row without keys.
    focus.column = std::clamp(focus.column, 0, std::max(keys - 1, 0));
}

// Both directions wrap around, and `dx` is applied before `dy`. Every row must have keys, as the
// wrap divides by their number.
void move_key_focus(const std::vector<KeyRow>& rows, KeyFocus& focus, int dx, int dy) {
    clamp_key_focus(rows, focus);
    if (rows.empty()) return;
    if (dx != 0) {
        const int n = static_cast<int>(rows[focus.row].size());
        // `%` keeps the sign of a negative value, so `n` is added before the second one: from
        // column 0 of 10, a step of -1 gives -1, then 9.
        focus.column = (n + (focus.column + dx) % n) % n;
    }
    if (dy != 0) {
        // Rows differ in key widths, so a vertical step keeps the place on screen, not the column
        // number.
        const KeySpan span = layout_row(rows[focus.row])[focus.column];
        const float centre = span.start + span.width * 0.5f;
        const int count = static_cast<int>(rows.size());
        focus.row = (count + (focus.row + dy) % count) % count;
        const std::vector<KeySpan> spans = layout_row(rows[focus.row]);
        // Stands only if rounding leaves no right edge beyond the centre.
        focus.column = static_cast<int>(spans.size()) - 1;
        for (std::size_t i = 0; i < spans.size(); ++i) {
            // The first key ending beyond the centre is the one under it. From "4", centre 3.5,
            // down lands on the space key, which spans 3 to 5.5 in the unscaled bottom row; its
            // centre 4.25 then leads up to "5", so down and up need not return to the same key.
            if (spans[i].start + spans[i].width > centre) {
                focus.column = static_cast<int>(i);
                break;
            }
        }
    }
}

std::string key_label(const Key& key, int shift, bool symbols) {
    switch (key.kind) {
    case KeyKind::character: return utf8_of(shift != 0 ? key.shifted : key.character);
    case KeyKind::shift: return shift == 2 ? "CAPS" : "Shift";
    // Names the page the key leads to, not the one shown.
    case KeyKind::symbols: return symbols ? "abc" : "#+=";
    case KeyKind::space: return "Space";
    case KeyKind::erase: return "Delete";
    case KeyKind::screen_keyboard: return "Screen";
    case KeyKind::cancel: return "Cancel";
    case KeyKind::ok: return "OK";
    }
    return {};
}

void draw_keyboard() {
    const TextInputState& input = text_input_state();
    if (!input.open) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const float font_size = interface_frame().unit;
    // The background list lies behind Dear ImGui's windows, so the game is dimmed and the dialog
    // is not.
    ImGui::GetBackgroundDrawList()->AddRectFilled({0, 0}, display, kDim);
    const float m = std::round(std::min(display.x, display.y) * 0.03f);
    ImGui::SetNextWindowPos({display.x * 0.5f, display.y * 0.5f}, ImGuiCond_Always, {0.5f, 0.5f});
    // 34 units wide, or less on a narrow display: 480 by 800 at a unit of 20 gives a margin of 14
    // and a width of 452 instead of 680. The height of 0 fits the window to its content.
    ImGui::SetNextWindowSize({std::min(font_size * 34.0f, display.x - 2 * m), 0.0f});
    // The two navigation flags keep Dear ImGui's own focus out of this window; otherwise the pad
    // could move a second focus beside `input.focus`.
    ImGui::Begin("##keyboard", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus);
    const float width = ImGui::GetContentRegionAvail().x;
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImFont* font = ImGui::GetFont();

    const float title_size = font_size * 1.3f;
    const std::string& title = input.request.title;
    ImVec2 at = ImGui::GetCursorScreenPos();
    list->AddText(font, title_size, at, kTitle, title.c_str(), title.c_str() + title.size());
    ImGui::Dummy({width, font->CalcTextSizeA(title_size, FLT_MAX, 0, title.c_str()).y});
    at = ImGui::GetCursorScreenPos();
    list->AddRectFilledMultiColor(at, {at.x + width, at.y + round_px(2)}, kAccent, kAccentClear,
                                  kAccentClear, kAccent);
    ImGui::Dummy({width, round_px(2)});
    ImGui::Dummy({width, round_px(8)});
    if (!input.request.description.empty()) {
        paragraph(input.request.description, kSecondary);
        ImGui::Dummy({width, round_px(4)});
    }
    draw_text_field(input, width);
    ImGui::Dummy({width, round_px(10)});
    const bool support =
        interface_host().screen_keyboard_support && interface_host().screen_keyboard_support();
    // The rows are built anew each frame and live until the call returns, so a click that switches
    // the page shows its new keys in the next frame.
    if (draw_keys(keyboard_rows(input.symbols, support), width)) {
        at = ImGui::GetCursorScreenPos();
        // At least one pixel thick, as `round_px(1)` can be 0 at a small unit.
        list->AddLine(at, {at.x + width, at.y}, kRule, std::max(round_px(1), 1.0f));
        ImGui::Dummy({width, round_px(8)});
        if (host::input_device() == InputDevice::gamepad) {
            const Hint first[] = {{HintAction::confirm, "Type"},
                                  {HintAction::erase, "Delete"},
                                  {HintAction::shift, "Shift"},
                                  {HintAction::space, "Space"}};
            hints(first);
            ImGui::Dummy({width, round_px(4)});
            const Hint second[] = {{HintAction::cursor, "Cursor"},
                                   {HintAction::view, "Symbols"},
                                   {HintAction::start, "OK"}};
            hints(second);
        } else {
            const Hint row[] = {{HintAction::start, "OK"},
                                {HintAction::back, "Cancel"},
                                {HintAction::erase, "Delete"},
                                {HintAction::cursor, "Cursor"}};
            hints(row);
        }
    }
    // Reached also when a click closed the input, since `Begin` needs its `End` in every case.
    ImGui::End();
}

}  // namespace varnel::ui
