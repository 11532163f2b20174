#pragma once
// The on-screen keyboard of the text input: its two pages of keys, the row layout, the
// direction moves of the key focus, and the window drawn every frame while an input is open.

#include <cstdint>
#include <string>
#include <vector>

namespace varnel::ui {

enum class KeyKind : std::uint32_t {
    character = 0,
    shift = 1,
    symbols = 2,
    space = 3,
    erase = 4,
    screen_keyboard = 5,
    cancel = 6,
    ok = 7,
};

struct Key {
    KeyKind kind = KeyKind::character;
    char32_t character = 0;
    char32_t shifted = 0;  // typed and shown while shift is on
    float width = 1.0f;    // in key units
};

using KeyRow = std::vector<Key>;

// Where a key lies in its row, in row units: every row spans 10.
struct KeySpan {
    float start = 0.0f;
    float width = 0.0f;
};

struct KeyFocus {
    int row = 1;
    int column = 0;
};

// The five rows of a page: four character rows (built once) and the bottom row, which holds the
// screen-keyboard key only when the platform has a screen keyboard.
std::vector<KeyRow> keyboard_rows(bool symbols, bool screen_keyboard_support);
std::vector<KeySpan> layout_row(const KeyRow& row);

// Clamps the focus into `rows`.
void clamp_key_focus(const std::vector<KeyRow>& rows, KeyFocus& focus);
// One step with wrap-around; a row change keeps the column under the focused key's centre.
void move_key_focus(const std::vector<KeyRow>& rows, KeyFocus& focus, int dx, int dy);

// The label of a key: its shown character, or the key's name.
std::string key_label(const Key& key, int shift, bool symbols);

struct TextInputState;

// The text field's length counter: "n / max", flashing after a refused character, accent when
// the text is full. Colours as Dear ImGui packs them.
struct CounterLook {
    std::string text;
    std::uint32_t colour = 0;
};
CounterLook counter_look(const TextInputState& input, std::int64_t now);

// Whether a key can type what it shows under the input's filter, and whether it is lit.
bool key_enabled(const Key& key, const TextInputState& input);
bool key_active(const Key& key, const TextInputState& input);

// Draws the keyboard window of the open text input and takes its clicks (main thread, inside
// an interface frame).
void draw_keyboard();

}  // namespace varnel::ui
