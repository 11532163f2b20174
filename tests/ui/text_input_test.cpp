// The text input and its on-screen keyboard on a headless Dear ImGui context: character filters,
// UTF-8, opening and finishing, keyboard and gamepad editing, the counter, the key layout and
// the focus moves, and the platform's screen-keyboard hint.

#include <SDL.h>
#include <SDL_hints.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tests/ui/interface_fixture.h"
#include "ui/keyboard.h"
#include "ui/text_input.h"

namespace varnel::ui {
namespace {

using testing::kMs;

// Space and '~' are the two ends of printable ASCII, and 127 lies just past it. The name filter is
// stricter: it also refuses '%', '*', '<' and the backslash, yet takes '@' and the space.
TEST(CharacterFilters, NamesAndPrintableAscii) {
    struct Case {
        char32_t c;
        bool name, ascii;
    } const cases[] = {
        {U' ', true, true},   {U'@', true, true},   {U'~', true, true},    {U'a', true, true},
        {U'Z', true, true},   {U'7', true, true},   {U'%', false, true},   {U'*', false, true},
        {U'<', false, true},  {U'\\', false, true}, {U'\t', false, false}, {127, false, false},
        {U'é', false, false}, {0, false, false},
    };
    for (const Case& c : cases) {
        // The cast prints the code point as a number, which stays readable for control characters.
        EXPECT_EQ(name_character(c.c), c.name) << static_cast<unsigned>(c.c);
        EXPECT_EQ(printable_ascii(c.c), c.ascii) << static_cast<unsigned>(c.c);
    }
}

// Decoding never fails. E2 82 lacks its third byte, so the bits read so far become the character:
// 2 from the lead shifted left by six, plus 2, gives U+0082. DF BF and EF BF BF are the last
// characters that fit in two and three bytes, which pins the encoder's range limits.
TEST(Utf8, DecodesLenientlyAndEncodesByRange) {
    struct Case {
        std::string bytes;
        std::u32string chars;
        // False for malformed input, since encoding yields proper UTF-8: the stray byte 80 decodes
        // to U+0080, which is written back as C2 80.
        bool round_trip;
    } const cases[] = {
        {"Ab", U"Ab", true},
        {"\xC3\xA9", U"\u00E9", true},
        {"\xE2\x82\xAC", U"\u20AC", true},
        {"\xF0\x9F\x98\x80", U"\U0001F600", true},
        {"a\x80z", U"a\u0080z", false},  // a stray continuation is a character of its own
        {"\xE2\x82", U"\u0082", false},  // a cut sequence ends at the end of the text
        {"\xDF\xBF", U"\u07FF", true},
        {"\xEF\xBF\xBF", U"\uFFFF", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decode_utf8(c.bytes), c.chars) << c.bytes;
        if (c.round_trip) {
            EXPECT_EQ(encode_utf8(c.chars), c.bytes);
        }
    }
}

class TextInputTest : public testing::InterfaceFixture {
protected:
    // The callback captures the fixture, so an input still open is cancelled while answers_
    // exists.
    void TearDown() override {
        cancel_text_input();
        InterfaceFixture::TearDown();
    }

    // answers_ is cleared before opening. If this call replaces an input that was also opened
    // here, that one's nullopt is added after the clearing, so a test that counts answers must
    // finish the previous input first.
    void open(TextInputRequest request = {}) {
        answers_.clear();
        open_text_input(std::move(request),
                        [this](std::optional<std::string> a) { answers_.push_back(a); });
    }
    // Draws a single frame, unlike the dialog tests' step, so a key press and typed text can be
    // checked right after it.
    void step(std::vector<SDL_Scancode> keys = {}, std::string_view text = {}) {
        frame([] { text_input_frame(); }, std::move(keys), text);
    }
    // The buffer holds whole characters, not bytes, so the cursor and the length limit count
    // characters as well.
    std::string text() const { return encode_utf8(text_input_state().buffer); }

    std::vector<std::optional<std::string>> answers_;
};

// The filter runs before the cut: "a%b*cdefgh" becomes "abcdefgh" and then "abcde". Cutting to
// five first would leave only "abc". The cursor starts after the last character kept.
TEST_F(TextInputTest, InitialTextIsFilteredAndCut) {
    TextInputRequest request;
    request.initial_text = "a%b*cdefgh";
    request.max_length = 5;
    request.filter = name_character;
    open(request);
    EXPECT_EQ(text(), "abcde");
    EXPECT_EQ(text_input_state().cursor, 5u);
}

TEST_F(TextInputTest, CounterRefusalAndFullText) {
    open();
    EXPECT_EQ(counter_look(text_input_state(), now_).text, "0 / 16");
    EXPECT_EQ(counter_look(text_input_state(), now_).colour, 0xFFBFB4A1u);
    step({}, "abcdefghijklmnop");
    EXPECT_EQ(text(), "abcdefghijklmnop");
    EXPECT_EQ(counter_look(text_input_state(), now_).colour, 0xFF5BC672u);  // full: accent
    // The seventeenth character is refused whole; the text stays as it was and only the time of
    // refusal is noted.
    step({}, "q");
    EXPECT_EQ(text(), "abcdefghijklmnop");
    const std::int64_t refused = text_input_state().rejected_at;
    // Zero means that nothing has been refused yet.
    EXPECT_NE(refused, 0);
    // The refusal colour wins over the full colour for 600 ms, with the end excluded: 599 ms after
    // the refusal it still shows, at 600 ms the accent is back.
    EXPECT_EQ(counter_look(text_input_state(), refused + 599 * kMs).colour, 0xFF6C74EBu);
    EXPECT_EQ(counter_look(text_input_state(), refused + 600 * kMs).colour, 0xFF5BC672u);
}

TEST_F(TextInputTest, NameFilterRefusesAndDrawsSymbolKeyDisabled) {
    TextInputRequest request;
    request.filter = name_character;
    open(request);
    // Both characters arrive in one frame; refusing '%' must not lose the 'a' behind it.
    step({}, "%a");
    EXPECT_EQ(text(), "a");
    EXPECT_NE(text_input_state().rejected_at, 0);
    toggle_symbols();
    const std::vector<KeyRow> rows = keyboard_rows(true, false);
    const Key& percent = rows[2][2];
    // The key is picked by position, so a changed layout stops the test here instead of letting
    // the next checks look at some other key.
    ASSERT_EQ(percent.character, U'%');
    EXPECT_FALSE(key_enabled(percent, text_input_state()));
    EXPECT_TRUE(key_enabled(rows[2][3], text_input_state()));  // @
    step();
    // The colour is packed as alpha, blue, green, red, so 82 77 64 reads backwards as 100, 119,
    // 130. It appears only after a frame has been drawn with the symbols showing.
    EXPECT_TRUE(drew_colour(0xFF827764u));  // (100, 119, 130): the disabled label
}

// One press of Shift covers a single letter, so a and b give "Ab"; a second press locks it and
// gives "AB".
TEST_F(TextInputTest, ShiftOnceAndLocked) {
    const std::vector<KeyRow> rows = keyboard_rows(false, false);
    const Key& a = rows[2][0];
    const Key& b = rows[3][4];
    struct Case {
        int shifts;
        const char* typed;
        const char* label;
    } const cases[] = {{1, "Ab", "Shift"}, {2, "AB", "CAPS"}};
    for (const Case& c : cases) {
        // Reopening must empty the buffer, or the second case would append to "Ab".
        open();
        for (int i = 0; i < c.shifts; ++i) press_key(rows[4][0]);
        EXPECT_EQ(key_label(rows[4][0], text_input_state().shift, false), c.label);
        EXPECT_TRUE(key_active(rows[4][0], text_input_state()));
        press_key(a);
        press_key(b);
        EXPECT_EQ(text(), c.typed);
    }
}

// Delete at the end, and Backspace and Left at the start, are ignored. The cursor is unsigned, so
// moving left from 0 must not wrap round. Right then puts it after 'a', and Backspace leaves "b".
TEST_F(TextInputTest, EditsAtTheEndsChangeNothing) {
    TextInputRequest request;
    request.initial_text = "ab";
    open(request);
    step({SDL_SCANCODE_DELETE});  // cursor at the end
    EXPECT_EQ(text(), "ab");
    step({SDL_SCANCODE_HOME});
    step({SDL_SCANCODE_BACKSPACE});
    step({SDL_SCANCODE_LEFT});
    EXPECT_EQ(text(), "ab");
    EXPECT_EQ(text_input_state().cursor, 0u);
    step({SDL_SCANCODE_RIGHT});
    step({SDL_SCANCODE_BACKSPACE});
    EXPECT_EQ(text(), "b");
}

// Accepting an empty input answers with an empty string, while going back answers nullopt, so
// callers can tell the two apart.
TEST_F(TextInputTest, Answers) {
    struct Case {
        std::vector<SDL_Scancode> keys;
        bool back;
        std::optional<std::string> answer;
    } const cases[] = {
        {{SDL_SCANCODE_RETURN}, false, std::string()},
        {{SDL_SCANCODE_KP_ENTER}, false, std::string()},
        {{}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        open();
        back_ = c.back;
        step(c.keys);
        EXPECT_FALSE(text_input_open());
        ASSERT_EQ(answers_.size(), 1u);
        EXPECT_EQ(answers_[0], c.answer);
    }
    // A second opening answers the first input with nullopt and stays open itself, so no caller is
    // left waiting.
    std::vector<std::optional<std::string>> first;
    open_text_input({}, [&](std::optional<std::string> a) { first.push_back(a); });
    open();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0].has_value());
    EXPECT_TRUE(text_input_open());
}

TEST_F(TextInputTest, GamepadActsOnlyOnceArmed) {
    open();
    // While unarmed, the A button must type nothing, although a key already has the focus.
    armed_ = false;
    pad_pressed_ = 1u << SDL_CONTROLLER_BUTTON_A;
    step();
    EXPECT_EQ(text(), "");
    armed_ = true;
    pad_pressed_ = 1u << SDL_CONTROLLER_BUTTON_A;  // presses the focused "q"
    step();
    pad_pressed_ = 1u << SDL_CONTROLLER_BUTTON_Y;  // a space
    step();
    // Typing a space with Y leaves the focus on "q", so one move to the right reaches "w" and the
    // text becomes "q w".
    pad_pressed_ = (1u << SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    step();
    pad_pressed_ = 1u << SDL_CONTROLLER_BUTTON_A;
    step();
    EXPECT_EQ(text(), "q w");
    pad_pressed_ = 1u << SDL_CONTROLLER_BUTTON_B;  // cancel face: erase
    step();
    EXPECT_EQ(text(), "q ");
    pad_pressed_ = 1u << SDL_CONTROLLER_BUTTON_START;
    // Start accepts the text as it stands, including the trailing space.
    step();
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0], "q ");
}

TEST_F(TextInputTest, GameInputHoldsTheFrameAndDetachedRefuses) {
    attached_ = false;
    bool called = false;
    EXPECT_FALSE(open_game_text_input_now({}, [&](std::optional<std::string>) { called = true; }));
    EXPECT_FALSE(text_input_open());
    attached_ = true;
    // Opening through the game's function also holds the game and takes over its input; answering
    // has to release both.
    EXPECT_TRUE(open_game_text_input_now({}, [&](std::optional<std::string>) { called = true; }));
    EXPECT_TRUE(held_);
    EXPECT_FALSE(game_input_);
    EXPECT_TRUE(interactive_);
    step({SDL_SCANCODE_RETURN});
    EXPECT_TRUE(called);
    EXPECT_FALSE(held_);
    EXPECT_TRUE(game_input_);
    EXPECT_FALSE(interactive_);
}

TEST_F(TextInputTest, PlatformTextInputAndHintAreRestored) {
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
    // Merely a non-null value that points to no window, so it must never be dereferenced.
    interface_host().window = [] { return reinterpret_cast<SDL_Window*>(1); };
    // Null stands for a hint that was not set. Restoring has to tell that from a set value:
    // afterwards the hint must be unset again, not "0" or empty.
    const char* const before[] = {nullptr, "1"};
    for (const char* value : before) {
        SDL_ResetHint("SDL_ENABLE_SCREEN_KEYBOARD");
        if (value) SDL_SetHint("SDL_ENABLE_SCREEN_KEYBOARD", value);
        // Starts from inactive text input, so that the active state checked next comes from
        // open().
        SDL_StopTextInput();
        open();
        EXPECT_TRUE(SDL_IsTextInputActive());
        EXPECT_STREQ(SDL_GetHint("SDL_ENABLE_SCREEN_KEYBOARD"), "0");
        step();
        step({SDL_SCANCODE_RETURN});
        EXPECT_FALSE(SDL_IsTextInputActive());
        const char* after = SDL_GetHint("SDL_ENABLE_SCREEN_KEYBOARD");
        if (value)
            EXPECT_STREQ(after, value);
        else
            EXPECT_EQ(after, nullptr);
    }
    SDL_Quit();
}

// Positions are row, then column. Sideways moves wrap within the row; moves up and down wrap
// between the bottom row and the digits and pick a key by its place on screen, not by its column
// number, as key widths differ. From the last digit, centre 9.5, up lands on column 5, which ends
// at 10.
TEST(Keyboard, FocusMoves) {
    const std::vector<KeyRow> rows = keyboard_rows(false, false);
    struct Case {
        KeyFocus from;
        int dx, dy;
        KeyFocus to;
    } const cases[] = {
        {{1, 9}, 1, 0, {1, 0}},   // p, right: q
        {{1, 0}, -1, 0, {1, 9}},  // q, left: p
        // Space spans 3 to 5.5 units, centre 4.25: the first key above whose right edge
        // passes it is column 4.
        {{4, 2}, 0, -1, {3, 4}},
        {{4, 2}, 0, 1, {0, 4}},  // down from the bottom row: the digits
        {{4, 5}, 0, 1, {0, 9}},
        {{0, 9}, 0, -1, {4, 5}},  // up from the digits: the bottom row under the centre
    };
    for (const Case& c : cases) {
        // The move changes the focus in place, so it works on a copy of the table's entry.
        KeyFocus focus = c.from;
        move_key_focus(rows, focus, c.dx, c.dy);
        EXPECT_EQ(focus.row, c.to.row) << c.from.row << "," << c.from.column;
        EXPECT_EQ(focus.column, c.to.column) << c.from.row << "," << c.from.column;
    }
}

// With the seventh key the natural widths add up to 11.5 units, so each key shrinks by 10 / 11.5:
// the first from 1.5 to about 1.30 and the space key from 2.5 to about 2.17. The row still ends at
// 10, in line with the others.
TEST(Keyboard, BottomRowSpansTenUnits) {
    struct Case {
        bool support;
        std::size_t keys;
        float scale;
    } const cases[] = {{false, 6, 1.0f}, {true, 7, 10.0f / 11.5f}};
    for (const Case& c : cases) {
        const std::vector<KeyRow> rows = keyboard_rows(false, c.support);
        ASSERT_EQ(rows.size(), 5u);
        const std::vector<KeySpan> spans = layout_row(rows[4]);
        ASSERT_EQ(spans.size(), c.keys);
        EXPECT_FLOAT_EQ(spans.back().start + spans.back().width, 10.0f);
        EXPECT_FLOAT_EQ(spans[0].width, 1.5f * c.scale);
        EXPECT_FLOAT_EQ(spans[2].width, 2.5f * c.scale);
        EXPECT_EQ(rows[4][4].kind == KeyKind::screen_keyboard, c.support);
    }
}

TEST_F(TextInputTest, KeysAreTwoUnitsHigh) {
    // Two units are 40 pixels at 20 and 46 at 23.
    for (const float unit : {20.0f, 23.0f}) {
        interface_frame().unit = unit;
        open();
        step();  // an auto-fitted window shows from its second frame
        step();
        // The digit row's fills: anti-aliasing insets the solid vertices by half a pixel.
        std::vector<float> ys;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i)
            for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer)
                if (v.col == 0x0AF5F0DCu) ys.push_back(v.pos.y);
        ASSERT_FALSE(ys.empty());

        const float top = *std::min_element(ys.begin(), ys.end());
        float bottom = top;
        // Only vertices within 2.2 units of the top count, which keeps the fills of lower rows
        // from stretching the measured key.
        for (const float y : ys)
            if (y < top + 2.2f * unit) bottom = std::max(bottom, y);
        // The added pixel makes up for the half-pixel inset at the top and at the bottom: solid
        // vertices 39 apart mean a key 40 pixels high.
        EXPECT_NEAR(bottom - top + 1.0f, std::round(2.0f * unit), 0.01f) << unit;
    }
}

}  // namespace
}  // namespace varnel::ui
