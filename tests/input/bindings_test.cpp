// Key and pad bindings: rebinding, the host's keys and buttons, the text form and evaluation.

#include "input/bindings.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace varnel::input {
namespace {

constexpr std::uint16_t W = 26, A = 4, F = 9, Space = 44, Esc = 41, F12 = 69, F7 = 64;
// Mouse buttons share the number space of the keys as 512 plus the button number, so 515 is button
// 3.
constexpr std::uint16_t MouseRight = 515;

// A set is indexed by the action's enum value, and each action has at most two keys. 0 stands for
// no key.
KeyPair pair_of(const KeySet& set, Action action) { return set[static_cast<std::size_t>(action)]; }

TEST(Bindings, ActionTable) {
    EXPECT_STREQ(info(Action::stick_up).name, "stick_up");
    EXPECT_STREQ(info(Action::circle).label, "\xE2\x97\x8B  (confirm)");
    EXPECT_STREQ(info(Action::cross).label, "\xC3\x97  (back)");
    EXPECT_STREQ(info(Action::extra_right).name, "extra_right");
    int bindable = 0;
    // The bools add up as 0 or 1, which counts the actions that take a pad button. The stick and
    // camera directions checked below do not.
    for (std::size_t i = 0; i < action_count; ++i) bindable += pad_bindable(static_cast<Action>(i));
    EXPECT_EQ(bindable, 12);
    EXPECT_FALSE(pad_bindable(Action::stick_up));
    EXPECT_TRUE(pad_bindable(Action::triangle));
    EXPECT_TRUE(pad_bindable(Action::dpad_right));
    EXPECT_FALSE(pad_bindable(Action::camera_up));
}

TEST(Bindings, AssignKeys) {
    // This is a copy, so the built-in set stays unchanged. The steps below build on each other.
    // assign() returns the action that lost the key to the new one, or nullopt if none did.
    KeySet set = default_bindings();
    // Rebinding a key to the action that holds it unbinds it; the second call puts it back.
    EXPECT_EQ(assign(set, Action::stick_up, W), std::nullopt);
    EXPECT_EQ(pair_of(set, Action::stick_up), (KeyPair{0, 0}));
    EXPECT_EQ(assign(set, Action::stick_up, W), std::nullopt);
    EXPECT_EQ(pair_of(set, Action::stick_up), (KeyPair{W, 0}));

    // Space leaves cross; circle is full, so Space replaces its second key.
    EXPECT_EQ(assign(set, Action::circle, Space), Action::cross);
    // Circle began as Mouse Right and F. F is dropped without being reported: the return value
    // names cross, which lost Space, and not the key pushed out of circle.
    EXPECT_EQ(pair_of(set, Action::circle), (KeyPair{MouseRight, Space}));
    EXPECT_EQ(pair_of(set, Action::cross), (KeyPair{0, 0}));

    // Removing the first key closes the pair up.
    EXPECT_EQ(assign(set, Action::cross, MouseRight), Action::circle);
    EXPECT_EQ(pair_of(set, Action::circle), (KeyPair{Space, 0}));
    EXPECT_EQ(pair_of(set, Action::cross), (KeyPair{MouseRight, 0}));

    // No key, and keys the host keeps, change nothing.
    const KeySet before = set;
    // Counting from F1 at 58, codes 60 and 66 are F3 and F9. A refusal returns nullopt just as a
    // plain unbinding does, so the whole set is compared afterwards.
    for (std::uint16_t key : {std::uint16_t{0}, Esc, F12, std::uint16_t{60}, std::uint16_t{66}})
        EXPECT_EQ(assign(set, Action::square, key), std::nullopt) << key;
    EXPECT_EQ(set, before);
}

TEST(Bindings, AssignPadButtons) {
    PadSet set = default_pad_bindings();
    // The set is captured by reference, so pad() shows the state after the latest assignment.
    const auto pad = [&](Action a) { return set[static_cast<std::size_t>(a)]; };
    EXPECT_EQ(pad(Action::circle), (PadPair{confirm_button, no_button}));
    // Start (6) moves from start to square, which keeps West first.
    EXPECT_EQ(assign_pad(set, Action::square, 6), Action::start);
    EXPECT_EQ(pad(Action::square), (PadPair{2, 6}));
    EXPECT_EQ(pad(Action::start), (PadPair{no_button, no_button}));
    // Button 2 is already on square, so assigning it again removes it, and 6 moves up from second
    // place to first.
    EXPECT_EQ(assign_pad(set, Action::square, 2), std::nullopt);
    EXPECT_EQ(pad(Action::square), (PadPair{6, no_button}));
    // Guide and the stick clicks are never bound, and actions without a button take none.
    const PadSet before = set;
    for (std::uint8_t button : {5, 7, 8, 255})
        EXPECT_EQ(assign_pad(set, Action::triangle, button), std::nullopt) << int(button);
    // South itself can be bound, so it is the action that causes the refusal here.
    EXPECT_EQ(assign_pad(set, Action::stick_up, 0), std::nullopt);
    EXPECT_EQ(set, before);
}

TEST(Bindings, ReservedInputAndClaims) {
    for (std::uint16_t key : {Esc, std::uint16_t{60}, std::uint16_t{66}, F12})
        EXPECT_TRUE(reserved_key(key)) << key;
    EXPECT_FALSE(reserved_key(A));
    // The loop ends at 254 because 255 means no button.
    for (std::uint8_t b = 0; b < 255; ++b)
        EXPECT_EQ(reserved_pad_button(b), b == 5 || b == 7 || b == 8) << int(b);

    // A claim reserves its key only while its predicate answers true.
    bool active = false;
    // claim_key() takes no set: the claims are kept outside any KeySet and hold for all of them.
    // This predicate refers to a local variable, so it has to be replaced before the test returns,
    // which the second claim on F7 does.
    claim_key(F7, [&] { return active; });
    EXPECT_FALSE(reserved_key(F7));
    active = true;
    EXPECT_TRUE(reserved_key(F7));
    KeySet set = default_bindings();
    EXPECT_EQ(assign(set, Action::square, F7), std::nullopt);
    EXPECT_EQ(set, default_bindings());
    // The key is written past assign(), which would refuse it. This shows that read() also ignores
    // a reserved key that is already in a set. Once the claim is inactive, the same set gives
    // square's bit, 0x8000.
    set[static_cast<std::size_t>(Action::square)] = {F7, 0};
    EXPECT_EQ(read(set, [](std::uint16_t k) { return k == F7; }).buttons, 0u);
    active = false;
    EXPECT_EQ(read(set, [](std::uint16_t k) { return k == F7; }).buttons, 0x8000u);

    // Claiming the same key again replaces its predicate; the table holds eight keys in all,
    // and claims beyond them are dropped.
    claim_key(F7, [] { return false; });
    // F7 holds one of the eight places, so keys 100 to 106 fill the other seven and 107 is
    // dropped. If the second claim on F7 had taken a new place, only six would fit. Nothing here
    // withdraws these claims, so later tests in the same process can meet them.
    for (std::uint16_t key = 100; key < 108; ++key) claim_key(key, [] { return true; });
    int reserved = 0;
    for (std::uint16_t key = 100; key < 108; ++key) reserved += reserved_key(key);
    EXPECT_EQ(reserved, 7);
    EXPECT_TRUE(reserved_key(106));
    EXPECT_FALSE(reserved_key(107));
    EXPECT_FALSE(reserved_key(F7));
}

TEST(Bindings, KeyNames) {
    struct Case {
        std::uint16_t code;
        const char* name;
    };
    const Case cases[] = {
        {4, "A"},
        {29, "Z"},
        {30, "1"},
        {39, "0"},
        {40, "Enter"},
        {41, "Esc"},
        {49, "\\"},
        {58, "F1"},
        {69, "F12"},
        {89, "Keypad 1"},
        {98, "Keypad 0"},
        {100, "NonUSBackslash"},
        {225, "Left Shift"},
        {231, "Right GUI"},
        {513, "Mouse Left"},
        {517, "Mouse 5"},
        {300, "Key 300"},
        {1, "Key 1"},
        {511, "Key 511"},
        {0, ""},
        {512, ""},
        {600, ""},
    };
    // Names are checked in both directions. Codes without a name of their own, such as 300, print
    // as "Key 300" and read back. Codes 0, 512 and 600 give an empty name and are not read back,
    // because an empty text reads as 0.
    for (const Case& c : cases) {
        EXPECT_EQ(name(c.code), c.name) << c.code;
        if (*c.name != '\0') {
            EXPECT_EQ(from_name(c.name), c.code) << c.name;
        }
    }
    struct Read {
        const char* text;
        std::uint16_t code;
    };
    // Reading ignores case and outer spaces and knows other words for some keys, such as "return"
    // for Enter. The numeric form takes 1 to 511 with nothing but digits, and also works for a key
    // that has a name, such as 7. The answer 0 means no key was recognised.
    const Read reads[] = {
        {"  mouse left  ", 513},
        {"return", 40},
        {"ESCAPE", 41},
        {"left shift", 225},
        {"Key 0", 0},
        {"Key 512", 0},
        {"Key ", 0},
        {"Key 12x", 0},
        {"Key -3", 0},
        {"nothing", 0},
        {"", 0},
        {"key 7", 7},
    };
    for (const Read& r : reads) EXPECT_EQ(from_name(r.text), r.code) << r.text;
}

TEST(Bindings, PadNames) {
    EXPECT_EQ(pad_name(240), "Confirm button");
    EXPECT_EQ(pad_name(0), "South (A, Cross)");
    // Buttons without a name of their own print as a number. Reading accepts 25 but not 26, and
    // 255 means not recognised.
    EXPECT_EQ(pad_name(21), "Button 21");
    EXPECT_EQ(pad_name(5), "Button 5");
    EXPECT_EQ(pad_name(255), "");
    EXPECT_EQ(pad_from_name(" lb (l1) "), 9);
    EXPECT_EQ(pad_from_name("Button 25"), 25);
    EXPECT_EQ(pad_from_name("Button 26"), 255);
    EXPECT_EQ(pad_from_name("Guide"), 255);
}

TEST(Bindings, ParseAndFormatKeyPairs) {
    struct Case {
        const char* text;
        bool ok;
        KeyPair pair;
    };
    // The separator is a slash with a space on both sides, so "A/B" is read as one unknown name.
    // Reserved keys are left out without an error and the pair closes up: "Esc / A" gives {4, 0},
    // and "F12 / Esc" succeeds with no keys. An unknown name or a third one fails the whole text.
    const Case cases[] = {
        {"Esc / A", true, {4, 0}},
        {"A / B / C", false, {}},
        {"Key 300", true, {300, 0}},
        {"Key 0", false, {}},
        {"Key 512", false, {}},
        {"  mouse left  ", true, {513, 0}},
        {"", true, {0, 0}},
        {"   ", true, {0, 0}},
        {"F12 / Esc", true, {0, 0}},
        {"A / Bogus", false, {}},
        {"Mouse Right / F", true, {515, 9}},
        {"A/B", false, {}},
    };
    for (const Case& c : cases) {
        // The pair starts as {7, 7} because a failed parse must leave the caller's value as it
        // was.
        KeyPair pair{7, 7};
        EXPECT_EQ(parse(c.text, pair), c.ok) << c.text;
        EXPECT_EQ(pair, c.ok ? c.pair : (KeyPair{7, 7})) << c.text;
    }
    EXPECT_EQ(format({300, 0}), "Key 300");
    EXPECT_EQ(format({515, 9}), "Mouse Right / F");
    EXPECT_EQ(format({0, 0}), "");
}

TEST(Bindings, ParseAndFormatPadPairs) {
    struct Case {
        const char* text;
        bool ok;
        PadPair pair;
    };
    // Unlike reserved keys, reserved buttons fail the whole text: "Button 5" is an error, while
    // "Esc / A" just drops Esc. An empty text is valid and gives {255, 255}.
    const Case cases[] = {
        {"Button 5", false, {}},
        {"Button 7", false, {}},
        {"Confirm button / Start", true, {240, 6}},
        {"Button 26", false, {}},
        {"Button 0", true, {0, 255}},
        {"", true, {255, 255}},
        {"Start / Start / Start", false, {}},
        {"Sideways", false, {}},
    };
    for (const Case& c : cases) {
        PadPair pair{9, 9};
        EXPECT_EQ(parse_pad(c.text, pair), c.ok) << c.text;
        EXPECT_EQ(pair, c.ok ? c.pair : (PadPair{9, 9})) << c.text;
    }
    EXPECT_EQ(format_pad({240, 6}), "Confirm button / Start");
    EXPECT_EQ(format_pad({255, 255}), "");
}

// Every built-in set survives its own text form.
TEST(Bindings, BuiltInSetsRoundTrip) {
    for (const KeySet* set : {&default_bindings(), &classic_bindings()}) {
        for (std::size_t i = 0; i < action_count; ++i) {
            // Starting from {1, 1} shows that parse() really writes an empty pair. Because parsing
            // drops reserved keys, the round trip would also fail if a built-in set held one.
            KeyPair back{1, 1};
            ASSERT_TRUE(parse(format((*set)[i]), back)) << format((*set)[i]);
            EXPECT_EQ(back, (*set)[i]) << info(static_cast<Action>(i)).name;
        }
    }
    for (std::size_t i = 0; i < action_count; ++i) {
        PadPair back{1, 1};
        ASSERT_TRUE(parse_pad(format_pad(default_pad_bindings()[i]), back));
        EXPECT_EQ(back, default_pad_bindings()[i]);
    }
    EXPECT_EQ(format(pair_of(default_bindings(), Action::start)), "Enter / Tab");
    EXPECT_EQ(format(pair_of(classic_bindings(), Action::select)), "Right Shift / Backspace");
    EXPECT_EQ(format(pair_of(classic_bindings(), Action::camera_up)), "");
}

TEST(Bindings, ReadKeys) {
    const KeySet& set = default_bindings();
    const auto holding = [](std::set<std::uint16_t> keys) {
        // The set of held keys is copied into the returned predicate, which outlives the call that
        // made it.
        return [keys](std::uint16_t k) { return keys.contains(k); };
    };
    // Opposite directions cancel out, so move_x is 0, and up is negative on both sticks.
    // Directions and the extra keys have their own fields and set no button bit.
    PadInput in = read(set, holding({A, 7, W, 12, 63}));  // left and right, up, camera up, F6
    EXPECT_EQ(in.move_x, 0);
    EXPECT_EQ(in.move_y, -127);
    EXPECT_EQ(in.camera_y, -127);
    EXPECT_EQ(in.camera_x, 0);
    EXPECT_TRUE(in.extra_left_held);
    EXPECT_FALSE(in.extra_right_held);
    EXPECT_EQ(in.buttons, 0u);
    in = read(set, holding({F, 40, 22, 15}));  // circle, start, back, camera right
    // Circle is 0x2000 and start is 0x8.
    EXPECT_EQ(in.buttons, 0x2000u | 0x8u);
    EXPECT_EQ(in.move_y, 127);
    EXPECT_EQ(in.camera_x, 127);
}

// The flag puts confirm on South when true and on East when false, and back takes the other one.
// The same physical button therefore gives circle's bit, 0x2000, under one setting and cross's,
// 0x4000, under the other.
TEST(Bindings, ReadPadConfirmOnSouthOrEast) {
    const PadSet& set = default_pad_bindings();
    const auto only = [](std::uint8_t held) {
        return [held](std::uint8_t b) { return b == held; };
    };
    EXPECT_EQ(read_pad(set, true, only(0)), 0x2000u);  // circle's confirm is South
    EXPECT_EQ(read_pad(set, true, only(1)), 0x4000u);  // cross's back is East
    EXPECT_EQ(read_pad(set, false, only(1)), 0x2000u);
    EXPECT_EQ(read_pad(set, false, only(0)), 0x4000u);
    EXPECT_EQ(read_pad(set, false, only(240)), 0u);  // the stand-in is never a held button
    EXPECT_EQ(read_pad(set, false, only(9)), 0x100u);
}

TEST(Bindings, MouseTurnAndCodes) {
    // The factors 0.5 and 2 cancel out, so x changes only its sign, through the first flag, and y
    // stays as it was.
    const MouseTurn turn = mouse_turn(10.0f, -4.0f, 0.5f, true, false, 2.0f);
    EXPECT_FLOAT_EQ(turn.x, -10.0f);
    EXPECT_FLOAT_EQ(turn.y, -4.0f);
    EXPECT_EQ(mouse_button(3), 515);
    EXPECT_EQ(mouse_button_of(515), 3);
    // Code 518 would be a sixth mouse button. The names end at 517, "Mouse 5", and 0 means no
    // mouse button.
    EXPECT_EQ(mouse_button_of(518), 0);
    EXPECT_EQ(key_position(511), 511);
    // Mouse codes have no place on the keyboard and answer -1.
    EXPECT_EQ(key_position(513), -1);
}

}  // namespace
}  // namespace varnel::input
