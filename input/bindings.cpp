/*
 * Turns held keys and pad buttons into console controller input, and keeps the bindings that
 * decide which does what. A set holds one two-slot pair per action, indexed by the action's
 * number, with filled slots ahead of empty ones. Sets start from the default tables, are changed
 * through the assign functions or parsed from text, and are then read with a caller's `held` test
 * to give button bits and axes. The table of claimed keys is the one piece of changeable state
 * shared by these calls: while a claim is active its key can't be assigned and reads as not held.
 */
#include "input/bindings.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "platform/numbers.h"

namespace varnel::input {
namespace {

// A zero mask does double duty: it adds no bits in `read`, and it bars the action from pad
// bindings in `pad_bindable` and `read_pad`.
struct ActionRow {
    ActionInfo info;
    std::uint32_t mask;  // console controller bits; 0 for actions without a button
};

// Rows stand in the order of the `Action` values, because `index` is used directly as the row
// number. The key tables further down rely on the same order, so a new action needs its row at the
// same place in each.
const ActionRow action_rows[action_count] = {
    {{"stick_up", "Move forward"}, 0},
    {{"stick_left", "Move left"}, 0},
    {{"stick_down", "Move back"}, 0},
    {{"stick_right", "Move right"}, 0},
    {{"triangle", "\xE2\x96\xB3"}, 0x1000},
    {{"circle", "\xE2\x97\x8B  (confirm)"}, 0x2000},
    {{"cross", "\xC3\x97  (back)"}, 0x4000},
    {{"square", "\xE2\x96\xA1"}, 0x8000},
    {{"l", "L"}, 0x100},
    {{"r", "R"}, 0x200},
    {{"start", "START"}, 0x8},
    {{"select", "SELECT"}, 0x1},
    {{"dpad_up", "D-pad up"}, 0x10},
    {{"dpad_left", "D-pad left"}, 0x80},
    {{"dpad_down", "D-pad down"}, 0x40},
    {{"dpad_right", "D-pad right"}, 0x20},
    {{"camera_up", "Camera up"}, 0},
    {{"camera_left", "Camera left"}, 0},
    {{"camera_down", "Camera down"}, 0},
    {{"camera_right", "Camera right"}, 0},
    {{"extra_left", "Extra left trigger (mod action)"}, 0},
    {{"extra_right", "Extra right trigger (mod action)"}, 0},
};

std::size_t index(Action action) { return static_cast<std::size_t>(action); }

// Keys the host always keeps: Esc, F3, F9, F12.
constexpr std::uint16_t fixed_reserved_keys[] = {41, 60, 66, 69};

bool fixed_reserved(std::uint16_t key) {
    return std::find(std::begin(fixed_reserved_keys), std::end(fixed_reserved_keys), key) !=
           std::end(fixed_reserved_keys);
}

// A slot whose key is `no_key` is free. The predicate is asked at every lookup, so a claim can
// come and go without being registered again.
struct Claim {
    std::uint16_t key = no_key;
    std::function<bool()> active;
};

// Built on first use, so a claim may be made during static initialization elsewhere. There is no
// lock: claiming and reading must not overlap on different threads.
std::array<Claim, 8>& claims() {
    static std::array<Claim, 8> table;
    return table;
}

bool claimed_now(std::uint16_t key) {
    // Mouse codes start at 513, so a claim on one has no effect. An empty predicate counts as
    // inactive, since calling an empty `std::function` throws.
    if (key < 1 || key > 511) return false;
    for (const Claim& claim : claims())
        if (claim.key == key && claim.active && claim.active()) return true;
    return false;
}

struct Named {
    std::uint16_t code;
    const char* text;
};

// Named keys beyond the letter, digit and function-key runs.
const Named key_names[] = {
    {40, "Enter"},
    {41, "Esc"},
    {42, "Backspace"},
    {43, "Tab"},
    {44, "Space"},
    {45, "-"},
    {46, "="},
    {47, "["},
    {48, "]"},
    {49, "\\"},
    {50, "#"},
    {51, ";"},
    {52, "'"},
    {53, "`"},
    {54, ","},
    {55, "."},
    {56, "/"},
    {57, "CapsLock"},
    {70, "PrintScreen"},
    {71, "ScrollLock"},
    {72, "Pause"},
    {73, "Insert"},
    {74, "Home"},
    {75, "PageUp"},
    {76, "Delete"},
    {77, "End"},
    {78, "PageDown"},
    {79, "Right"},
    {80, "Left"},
    {81, "Down"},
    {82, "Up"},
    {83, "Numlock"},
    {84, "Keypad Divide"},
    {85, "Keypad Multiply"},
    {86, "Keypad Minus"},
    {87, "Keypad Plus"},
    {88, "Keypad Enter"},
    {98, "Keypad 0"},
    {99, "Keypad Period"},
    {100, "NonUSBackslash"},
    {224, "Left Ctrl"},
    {225, "Left Shift"},
    {226, "Left Alt"},
    {227, "Left GUI"},
    {228, "Right Ctrl"},
    {229, "Right Shift"},
    {230, "Right Alt"},
    {231, "Right GUI"},
    {513, "Mouse Left"},
    {514, "Mouse Middle"},
    {515, "Mouse Right"},
    {516, "Mouse 4"},
    {517, "Mouse 5"},
};

// Every named code 1 to 517, built once; unnamed entries are empty.
const std::vector<std::string>& key_name_table() {
    // Sized 518 so that code 517 is the last index. Letters run from 4, which makes 26 the "W" (4
    // + 22). Digits 1 to 9 run from 30 and 0 comes after 9, at 39, hence its own line; the keypad
    // is laid out the same way, with its 0 at 98 in `key_names`.
    static const std::vector<std::string> table = [] {
        std::vector<std::string> names(518);
        for (int i = 0; i < 26; ++i) names[4 + i] = std::string(1, static_cast<char>('A' + i));
        for (int i = 0; i < 9; ++i) names[30 + i] = std::string(1, static_cast<char>('1' + i));
        names[39] = "0";
        for (int i = 0; i < 12; ++i) names[58 + i] = "F" + std::to_string(i + 1);
        for (int i = 0; i < 9; ++i) names[89 + i] = "Keypad " + std::to_string(i + 1);
        for (const Named& entry : key_names) names[entry.code] = entry.text;
        return names;
    }();
    return table;
}

// Codes 5, 7 and 8 have no entry; they are the ones `reserved_pad_button` refuses.
const Named pad_names[] = {
    {240, "Confirm button"}, {241, "Back button"},
    {0, "South (A, Cross)"}, {1, "East (B, Circle)"},
    {2, "West (X, Square)"}, {3, "North (Y, Triangle)"},
    {4, "Back (Select)"},    {6, "Start"},
    {9, "LB (L1)"},          {10, "RB (R1)"},
    {11, "D-pad up"},        {12, "D-pad down"},
    {13, "D-pad left"},      {14, "D-pad right"},
    {15, "Misc 1"},          {16, "Paddle 1"},
    {17, "Paddle 2"},        {18, "Paddle 3"},
    {19, "Paddle 4"},        {20, "Touchpad"},
};

// The result is a view into the caller's text, so that text must outlive it.
std::string_view trim(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// Folds ASCII letters alone, whatever the locale; other bytes compare exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// `prefix` followed by a decimal number from lo to hi that takes up the rest of the text.
std::optional<unsigned> numbered(std::string_view text, std::string_view prefix, unsigned lo,
                                 unsigned hi) {
    // At least one character must follow the prefix. With the bounds 1 to 511, "Key 26" gives 26,
    // while "Key 0" and "Key 512" give nothing.
    if (text.size() <= prefix.size() || !equal_ignoring_case(text.substr(0, prefix.size()), prefix))
        return std::nullopt;
    const std::string_view digits = text.substr(prefix.size());
    const std::optional<std::uint64_t> value = platform::parse_unsigned(digits, {}, hi);
    if (!value || *value < lo) return std::nullopt;
    return static_cast<unsigned>(*value);
}

// The separator includes its spaces, so the "/" key can be part of a pair: "/ / A" splits into "/"
// and "A". At least one part is returned, even for empty text, which is why the callers test for
// that first.
std::vector<std::string_view> split_pair(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(" / ");
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 3);
    }
}

// Removes `value` from a pair, closing it up; true when it was there.
template <typename Pair, typename Value>
bool remove_from(Pair& pair, Value value, Value empty) {
    // Both slots are checked because a parsed pair may hold the same value twice.
    bool found = false;
    for (auto& slot : pair) {
        if (slot == value) {
            slot = empty;
            found = true;
        }
    }
    // Keeps the first slot filled before the second: removing 40 from {40, 43} leaves {43, empty}.
    // `rebind` relies on this when it picks a slot.
    if (pair[0] == empty) std::swap(pair[0], pair[1]);
    return found;
}

// Giving an action a value it already has takes the value away again. Otherwise every other action
// loses the value first, so that one input ends up with one action. With the default keys, giving
// circle {515, 9} the key 8 makes it {515, 8}, empties square and returns square.
template <typename Set, typename Value>
std::optional<Action> rebind(Set& set, Action action, Value value, Value empty) {
    auto& own = set[index(action)];
    if (remove_from(own, value, empty)) return std::nullopt;
    std::optional<Action> lost;
    // The action's own pair no longer holds the value here, so it can't be reported as the loser.
    // If several actions held it, all lose it and the last one is returned.
    for (std::size_t i = 0; i < set.size(); ++i)
        if (remove_from(set[i], value, empty)) lost = static_cast<Action>(i);
    // With both slots full, the second is replaced and the first stays.
    if (own[0] == empty)
        own[0] = value;
    else
        own[1] = value;
    return lost;
}

// Opposite directions held together cancel to 0.
int axis(bool negative, bool positive) { return negative == positive ? 0 : negative ? -127 : 127; }

}  // namespace

const ActionInfo& info(Action action) { return action_rows[index(action)].info; }

bool pad_bindable(Action action) { return action_rows[index(action)].mask != 0; }

const KeySet& default_bindings() {
    // Pairs are in action order and 0 is an empty slot. Row 10, start, is {40, 43}: Enter and Tab.
    static const KeySet set = [] {
        KeySet s{};
        const KeyPair pairs[action_count] = {
            {26, 0}, {4, 0},   {22, 0},  {7, 0},  {513, 0}, {515, 9}, {44, 0}, {8, 0},
            {20, 0}, {225, 0}, {40, 43}, {42, 0}, {82, 0},  {80, 0},  {81, 0}, {79, 0},
            {12, 0}, {13, 0},  {14, 0},  {15, 0}, {63, 0},  {62, 0},
        };
        std::copy(std::begin(pairs), std::end(pairs), s.begin());
        return s;
    }();
    return set;
}

const KeySet& classic_bindings() {
    // Codes 12 to 15, which turn the camera in the default set, move the stick here, and the
    // camera rows are empty.
    static const KeySet set = [] {
        KeySet s{};
        const KeyPair pairs[action_count] = {
            {12, 0}, {13, 0}, {14, 0}, {15, 0},   {22, 0}, {27, 0}, {29, 0}, {4, 0},
            {20, 0}, {26, 0}, {40, 0}, {229, 42}, {82, 0}, {80, 0}, {81, 0}, {79, 0},
            {0, 0},  {0, 0},  {0, 0},  {0, 0},    {63, 0}, {62, 0},
        };
        std::copy(std::begin(pairs), std::end(pairs), s.begin());
        return s;
    }();
    return set;
}

const PadSet& default_pad_bindings() {
    static const PadSet set = [] {
        PadSet s;
        // The fill is needed because 0 is a real button, South, and can't stand for an empty slot.
        s.fill({no_button, no_button});
        // triangle to dpad_right, in action order
        const std::uint8_t buttons[] = {3, confirm_button, back_button, 2, 9, 10, 6, 4, 11, 13, 12,
                                        14};
        // The twelve buttons land on consecutive actions from triangle on. The D-pad actions go
        // up, left, down, right, so 13 comes before 12 in the list.
        for (std::size_t i = 0; i < std::size(buttons); ++i)
            s[index(Action::triangle) + i][0] = buttons[i];
        return s;
    }();
    return set;
}

// An empty result has several meanings: the key was refused, it was toggled off, or no other
// action had it. A caller that must tell them apart has to compare the set.
std::optional<Action> assign(KeySet& set, Action action, std::uint16_t key) {
    if (key == no_key || reserved_key(key)) return std::nullopt;
    return rebind(set, action, key, no_key);
}

std::optional<Action> assign_pad(PadSet& set, Action action, std::uint8_t button) {
    if (button == no_button || reserved_pad_button(button) || !pad_bindable(action))
        return std::nullopt;
    return rebind(set, action, button, no_button);
}

// Slots fill from the front and are not freed, so a key claimed again finds its own slot first and
// has its predicate replaced. Eight different keys fit; a ninth is ignored.
void claim_key(std::uint16_t key, std::function<bool()> active) {
    for (Claim& claim : claims()) {
        if (claim.key == no_key || claim.key == key) {
            claim.key = key;
            claim.active = std::move(active);
            return;
        }
    }
}

// The answer for one key can change between calls, as claims become active or lapse.
bool reserved_key(std::uint16_t key) { return fixed_reserved(key) || claimed_now(key); }

bool reserved_pad_button(std::uint8_t button) { return button == 5 || button == 7 || button == 8; }

// A keyboard code without a name becomes "Key 101", which `from_name` reads back. Codes 0, 512 and
// those above 517 give an empty string.
std::string name(std::uint16_t key) {
    const std::vector<std::string>& table = key_name_table();
    if (key < table.size() && !table[key].empty()) return table[key];
    if (key >= 1 && key <= 511) return "Key " + std::to_string(key);
    return {};
}

std::uint16_t from_name(std::string_view text) {
    text = trim(text);
    if (text.empty()) return no_key;
    const std::vector<std::string>& table = key_name_table();
    for (std::uint16_t code = 513; code <= 517; ++code)
        if (equal_ignoring_case(text, table[code])) return code;
    for (std::uint16_t code = 1; code <= 511; ++code)
        if (!table[code].empty() && equal_ignoring_case(text, table[code])) return code;
    // Two spellings that are read but not written: `name` gives "Enter" and "Esc" for these codes.
    if (equal_ignoring_case(text, "Return")) return 40;
    if (equal_ignoring_case(text, "Escape")) return 41;
    if (const auto number = numbered(text, "Key ", 1, 511))
        return static_cast<std::uint16_t>(*number);
    return no_key;
}

std::string pad_name(std::uint8_t button) {
    for (const Named& entry : pad_names)
        if (entry.code == button) return entry.text;
    if (button != no_button) return "Button " + std::to_string(button);
    return {};
}

std::uint8_t pad_from_name(std::string_view text) {
    text = trim(text);
    for (const Named& entry : pad_names)
        if (equal_ignoring_case(text, entry.text)) return static_cast<std::uint8_t>(entry.code);
    // Numbers above 25 are not accepted. A reserved button such as "Button 5" is read here and
    // refused later by `parse_pad`.
    if (const auto number = numbered(text, "Button ", 0, 25))
        return static_cast<std::uint8_t>(*number);
    return no_button;
}

// An unbound pair becomes an empty string, which `parse` reads back as unbound.
std::string format(const KeyPair& pair) {
    std::string text;
    for (std::uint16_t code : pair) {
        if (code == no_key) continue;
        if (!text.empty()) text += " / ";
        text += name(code);
    }
    return text;
}

bool parse(std::string_view text, KeyPair& pair) {
    text = trim(text);
    // The pair is built aside and copied at the end, so the caller's pair is unchanged when the
    // text is refused.
    KeyPair result{no_key, no_key};
    if (!text.empty()) {
        std::size_t kept = 0;
        for (std::string_view part : split_pair(text)) {
            const std::uint16_t code = from_name(part);
            if (code == no_key) return false;
            // Tests the fixed keys alone: a claim may be active just now, and dropping its key
            // would lose the binding for good. A dropped key takes no slot, so "Esc / A / B" gives
            // {4, 5}, while "A / B / C" fails on the third key.
            if (fixed_reserved(code)) continue;  // a host key: dropped, not an error
            if (kept == result.size()) return false;
            result[kept++] = code;
        }
    }
    pair = result;
    return true;
}

std::string format_pad(const PadPair& pair) {
    std::string text;
    for (std::uint8_t button : pair) {
        if (button == no_button) continue;
        if (!text.empty()) text += " / ";
        text += pad_name(button);
    }
    return text;
}

bool parse_pad(std::string_view text, PadPair& pair) {
    text = trim(text);
    PadPair result{no_button, no_button};
    if (!text.empty()) {
        std::size_t kept = 0;
        for (std::string_view part : split_pair(text)) {
            const std::uint8_t button = pad_from_name(part);
            // Unlike a host key in `parse`, a reserved button refuses the whole text.
            if (button == no_button || reserved_pad_button(button) || kept == result.size())
                return false;
            result[kept++] = button;
        }
    }
    pair = result;
    return true;
}

PadInput read(const KeySet& set, const std::function<bool(std::uint16_t)>& held) {
    std::array<bool, action_count> on{};
    PadInput input;
    for (std::size_t i = 0; i < action_count; ++i) {
        for (std::uint16_t code : set[i]) {
            // A claimed key counts as not held but stays bound. The claim is tested last, so its
            // predicate runs just for keys that are down.
            if (code != no_key && held(code) && !claimed_now(code)) {
                on[i] = true;
                break;
            }
        }
        if (on[i]) input.buttons |= action_rows[i].mask;
    }
    const auto is = [&](Action action) { return on[index(action)]; };
    // Left and up are the negative ends, at -127; right and down give 127.
    input.move_x = axis(is(Action::stick_left), is(Action::stick_right));
    input.move_y = axis(is(Action::stick_up), is(Action::stick_down));
    input.camera_x = axis(is(Action::camera_left), is(Action::camera_right));
    input.camera_y = axis(is(Action::camera_up), is(Action::camera_down));
    input.extra_left_held = is(Action::extra_left);
    input.extra_right_held = is(Action::extra_right);
    return input;
}

std::uint32_t read_pad(const PadSet& set, bool confirm_south,
                       const std::function<bool(std::uint8_t)>& held) {
    // Confirm and back are stored as symbolic codes and resolved at each read, so changing the
    // setting swaps buttons 0 and 1 for them without touching the set. A binding to a plain button
    // is used as it is.
    const std::uint8_t confirm = confirm_south ? 0 : 1;
    const std::uint8_t back = confirm_south ? 1 : 0;
    std::uint32_t buttons = 0;
    for (std::size_t i = 0; i < action_count; ++i) {
        if (action_rows[i].mask == 0) continue;
        for (std::uint8_t button : set[i]) {
            if (button == no_button) continue;
            const std::uint8_t physical = button == confirm_button ? confirm
                                          : button == back_button  ? back
                                                                   : button;
            if (held(physical)) buttons |= action_rows[i].mask;
        }
    }
    return buttons;
}

// The result is not clamped. With sensitivity 2, scale 0.5 and dx 10 the turn is 10, or -10 when
// inverted.
MouseTurn mouse_turn(float dx, float dy, float sensitivity, bool invert_x, bool invert_y,
                     float scale) {
    MouseTurn turn;
    turn.x = sensitivity * scale * dx;
    turn.y = sensitivity * scale * dy;
    if (invert_x) turn.x = -turn.x;
    if (invert_y) turn.y = -turn.y;
    return turn;
}

}  // namespace varnel::input
