#include "ui/text_input.h"

#include <SDL_hints.h>
#include <SDL_keyboard.h>

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "platform/utf8.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/run_scoped.h"

namespace varnel::ui {
namespace {

constexpr const char* kScreenKeyboardHint = "SDL_ENABLE_SCREEN_KEYBOARD";

TextInputState& state() { return run_scoped<TextInputState>(); }

// The hint is set over any environment value while an input is open, so it must be set with
// the override priority and reset (not merely set back) afterwards.
void set_hint(const char* value) {
    SDL_SetHintWithPriority(kScreenKeyboardHint, value, SDL_HINT_OVERRIDE);
}

void stop_platform_text_input() {
    if (SDL_IsTextInputActive()) SDL_StopTextInput();
}

void open(TextInputRequest request, DialogCallback callback, bool game) {
    TextInputState& input = state();
    if (input.open) finish_text_input(false);
    if (game) {
        host::hold_frame(true);
        host::set_game_input(false);
        host::set_interactive(true);
    }
    input = TextInputState{};
    input.request = std::move(request);
    input.callback = std::move(callback);
    input.open = true;
    input.game = game;
    for (const char32_t c : decode_utf8(input.request.initial_text)) {
        if (input.buffer.size() >= input.request.max_length) break;
        if (text_input_accepts(c)) input.buffer.push_back(c);
    }
    input.cursor = input.buffer.size();
    input.opened_at = host::now();
    if (const char* hint = SDL_GetHint(kScreenKeyboardHint)) input.saved_hint = hint;
    if (host::window() != nullptr) {
        stop_platform_text_input();
        set_hint("0");
        SDL_StartTextInput();
    }
}

bool key_pressed(ImGuiKey key, bool repeat) {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), repeat);
}

// Gamepad steps of one frame; true when the input finished.
bool gamepad_frame(const std::vector<KeyRow>& rows) {
    TextInputState& input = state();
    // Left and right come with the layer's stick and repeat steps when it has them.
    int dx = interface_frame().pad_left_right;
    if (dx == 0)
        dx = static_cast<int>(host::repeated(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) -
             static_cast<int>(host::repeated(SDL_CONTROLLER_BUTTON_DPAD_LEFT));
    const bool up = host::repeated(SDL_CONTROLLER_BUTTON_DPAD_UP);
    const bool down = host::repeated(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    if (dx != 0) move_key_focus(rows, input.focus, dx, 0);
    if (up) move_key_focus(rows, input.focus, 0, -1);
    if (down) move_key_focus(rows, input.focus, 0, 1);
    if (host::repeated(SDL_CONTROLLER_BUTTON_LEFTSHOULDER)) move_cursor(-1);
    if (host::repeated(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)) move_cursor(1);
    if (host::repeated(host::cancel_button())) erase_before_cursor();
    if (host::pressed(SDL_CONTROLLER_BUTTON_X)) cycle_shift();
    if (host::repeated(SDL_CONTROLLER_BUTTON_Y)) insert_character(U' ');
    if (host::pressed(SDL_CONTROLLER_BUTTON_BACK)) toggle_symbols();
    if (host::pressed(SDL_CONTROLLER_BUTTON_START)) {
        finish_text_input(true);
        return true;
    }
    if (host::pressed(host::confirm_button())) {
        clamp_key_focus(rows, input.focus);
        press_key(rows[input.focus.row][input.focus.column]);
        return !input.open;
    }
    return false;
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i++]);
        int follow = 0;
        char32_t value = lead;
        if (lead >= 0xF0) {
            follow = 3;
            value = lead & 0x07;
        } else if (lead >= 0xE0) {
            follow = 2;
            value = lead & 0x0F;
        } else if (lead >= 0xC0) {
            follow = 1;
            value = lead & 0x1F;
        }
        for (; follow > 0 && i < text.size(); --follow)
            value = (value << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
        out.push_back(value);
    }
    return out;
}

std::string encode_utf8(std::u32string_view text) {
    std::string out;
    for (const char32_t c : text) platform::append_utf8(out, c);
    return out;
}

const TextInputState& text_input_state() { return state(); }

void open_text_input(TextInputRequest request, DialogCallback callback) {
    open(std::move(request), std::move(callback), false);
}

bool open_game_text_input_now(TextInputRequest request, DialogCallback callback) {
    if (!host::attached()) return false;
    open(std::move(request), std::move(callback), true);
    return true;
}

void cancel_text_input() { finish_text_input(false); }

bool text_input_open() { return state().open; }

bool text_input_accepts(char32_t character) {
    const auto& filter = state().request.filter;
    return filter ? filter(character) : printable_ascii(character);
}

void insert_character(char32_t character) {
    TextInputState& input = state();
    if (!text_input_accepts(character) || input.buffer.size() >= input.request.max_length) {
        input.rejected_at = host::now();
        return;
    }
    input.buffer.insert(input.buffer.begin() + static_cast<std::ptrdiff_t>(input.cursor),
                        character);
    ++input.cursor;
    if (input.shift == 1) input.shift = 0;
}

void erase_before_cursor() {
    TextInputState& input = state();
    if (input.cursor == 0) return;
    input.buffer.erase(input.cursor - 1, 1);
    --input.cursor;
}

void erase_at_cursor() {
    TextInputState& input = state();
    if (input.cursor < input.buffer.size()) input.buffer.erase(input.cursor, 1);
}

void move_cursor(int step) {
    TextInputState& input = state();
    const auto moved = static_cast<std::int64_t>(input.cursor) + step;
    input.cursor = static_cast<std::size_t>(
        std::clamp<std::int64_t>(moved, 0, static_cast<std::int64_t>(input.buffer.size())));
}

void cycle_shift() { state().shift = (state().shift + 1) % 3; }

void toggle_symbols() { state().symbols = !state().symbols; }

void switch_screen_keyboard(bool on) {
    if (host::window() == nullptr) return;
    stop_platform_text_input();
    set_hint(on ? "1" : "0");
    SDL_StartTextInput();
    state().screen_keyboard = on;
}

void TextInputState::close() {
    open = false;
    if (host::window() != nullptr) {
        stop_platform_text_input();
        if (saved_hint.empty())
            SDL_ResetHint(kScreenKeyboardHint);
        else
            set_hint(saved_hint.c_str());
    }
    screen_keyboard = false;
    if (game && host::attached()) {
        host::set_interactive(false);
        host::set_game_input(true);
        host::hold_frame(false);
    }
}

void TextInputState::run_ended() {
    if (!open) return;
    close();
    callback = nullptr;
}

void finish_text_input(bool accept) {
    TextInputState& input = state();
    if (!input.open) return;
    input.close();
    std::optional<std::string> answer;
    if (accept) answer = encode_utf8(input.buffer);
    DialogCallback callback = std::move(input.callback);
    input.callback = nullptr;
    if (callback) callback(std::move(answer));
}

void set_key_focus(KeyFocus focus) { state().focus = focus; }

void press_key(const Key& key) {
    const TextInputState& input = state();
    switch (key.kind) {
    case KeyKind::character:
        insert_character(input.shift != 0 ? key.shifted : key.character);
        break;
    case KeyKind::shift: cycle_shift(); break;
    case KeyKind::symbols: toggle_symbols(); break;
    case KeyKind::space: insert_character(U' '); break;
    case KeyKind::erase: erase_before_cursor(); break;
    case KeyKind::screen_keyboard: switch_screen_keyboard(true); break;
    case KeyKind::cancel: finish_text_input(false); break;
    case KeyKind::ok: finish_text_input(true); break;
    }
}

void text_input_frame() {
    TextInputState& input = state();
    if (!input.open) return;
    host::take_menu_toggle();
    const bool support =
        interface_host().screen_keyboard_support && interface_host().screen_keyboard_support();
    const std::vector<KeyRow> rows = keyboard_rows(input.symbols, support);

    for (const ImWchar c : ImGui::GetIO().InputQueueCharacters)
        if (c > 31 && c != 127) insert_character(c);
    if (key_pressed(ImGuiKey_Backspace, true)) erase_before_cursor();
    if (key_pressed(ImGuiKey_Delete, true)) erase_at_cursor();
    if (key_pressed(ImGuiKey_LeftArrow, true)) move_cursor(-1);
    if (key_pressed(ImGuiKey_RightArrow, true)) move_cursor(1);
    if (key_pressed(ImGuiKey_Home, false)) input.cursor = 0;
    if (key_pressed(ImGuiKey_End, false)) input.cursor = input.buffer.size();
    if (key_pressed(ImGuiKey_Enter, false) || key_pressed(ImGuiKey_KeyPadEnter, false)) {
        finish_text_input(true);
        return;
    }
    if (host::take_back()) {
        finish_text_input(false);
        return;
    }
    if (host::gamepad_armed() && gamepad_frame(rows)) return;
    if (input.open) draw_keyboard();
}

}  // namespace varnel::ui
