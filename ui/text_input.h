#pragma once
// The text input: one edit at a time of a text through the on-screen keyboard, the physical
// keyboard and the gamepad, with the hand-over of the platform's text input and screen keyboard.
// An edit opened while a run goes on is the run's and ends with it (ui/run_scoped.h). Main thread
// only, inside the interface layer's frame.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/keyboard.h"
#include "uibase/seam/system_dialog.h"

namespace varnel::ui {

// Lenient UTF-8: a stray continuation byte or any other odd byte is a character of its own, a
// sequence cut short by the end ends there.
std::u32string decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view text);

struct TextInputState {
    bool open = false;
    bool game = false;  // opened for the guest: the frame is held and game input off
    TextInputRequest request;
    DialogCallback callback;
    std::u32string buffer;
    std::size_t cursor = 0;
    int shift = 0;  // 0 off, 1 the next character, 2 locked
    bool symbols = false;
    KeyFocus focus;
    std::int64_t rejected_at = 0;  // steady nanoseconds; 0: never
    std::int64_t opened_at = 0;
    bool screen_keyboard = false;
    std::string saved_hint;

    // Hands back the platform's text input and, for the guest, the frame and the game's input.
    void close();
    // An input left open by a run that ended closes without its callback: the answer has no run
    // to reach.
    void run_ended();
};

// The state (read by the keyboard and by tests).
const TextInputState& text_input_state();

// Opens an input for a page that already owns the screen; an open one is cancelled first.
void open_text_input(TextInputRequest request, DialogCallback callback);
// Opens an input for the guest: false, with the callback dropped, while the layer is detached.
bool open_game_text_input_now(TextInputRequest request, DialogCallback callback);
void cancel_text_input();
bool text_input_open();
// One frame: input first, then the keyboard window.
void text_input_frame();

// Editing steps, shared by the keys, the keyboard and the gamepad.
void insert_character(char32_t character);
void erase_before_cursor();
void erase_at_cursor();
void move_cursor(int step);
void cycle_shift();
void toggle_symbols();
void switch_screen_keyboard(bool on);
void finish_text_input(bool accept);
// Moves the gamepad's key focus (a click on a key moves it there too).
void set_key_focus(KeyFocus focus);
// What pressing a key of the keyboard does.
void press_key(const Key& key);
// The request's filter, or printable_ascii.
bool text_input_accepts(char32_t character);

}  // namespace varnel::ui
