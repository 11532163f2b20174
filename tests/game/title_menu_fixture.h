/*
 * Writes the words and records by which a menu state is recognised into guest memory, so that code
 * reading them can be tested without the game. GuestFixture owns the memory and puts it into one
 * state at a time, clearing the overlay words of the other screens before it writes its own.
 * TitleSimulator keeps the flow's current stage: each call to answer takes one frame of buttons,
 * may move the stage on, and then writes the resulting state through the fixture. A caller
 * therefore reads memory, decides on buttons and calls answer, once per frame.
 */
#pragma once
// A real 32 MiB guest memory laid out as the game's title menus leave it, and a scripted
// simulator of those menus that answers the direct load's generated buttons once per frame.

#include <cstdint>
#include <functional>
#include <vector>

#include "game/guest_layout.h"
#include "runtime/runtime.h"

namespace varnel::tq::testing {

inline constexpr std::uint32_t menu_record = 0x09100000;
inline constexpr std::uint32_t preview_buffer = 0x09200000;
inline constexpr std::uint32_t player_block = 0x09400000;

class GuestFixture {
public:
    GuestFixture() : runtime(32u << 20) {}

    quorvex::GuestMemory& memory() { return runtime.memory(); }

    void write_words(std::span<const layout::CodeWord> words) {
        for (const layout::CodeWord& w : words) memory().store32(w.address, w.word);
    }
    // Zeroed words no longer match the overlay's signature, which is how an overlay is made to
    // look unloaded.
    void clear_words(std::span<const layout::CodeWord> words) {
        for (const layout::CodeWord& w : words) memory().store32(w.address, 0);
    }
    // No overlay and no game pointers.
    void reset() {
        clear_words(layout::title_menu_overlay);
        clear_words(layout::title_screen_overlay);
        for (const auto& words : layout::in_game_overlays) clear_words(words);
        memory().store32(layout::title_menu_pointer, 0);
        memory().store32(layout::player_state_pointer, 0);
    }
    void title_screen() {
        clear_words(layout::title_menu_overlay);
        write_words(layout::title_screen_overlay);
    }
    // The title-menu overlay with its record: mode, cursor and menu state.
    void title_menu(std::uint8_t mode, std::uint32_t cursor, std::uint32_t state,
                    std::uint32_t preview = preview_buffer) {
        // The other title overlay goes first, so that memory never matches both at once.
        clear_words(layout::title_screen_overlay);
        write_words(layout::title_menu_overlay);
        memory().store32(layout::title_menu_pointer, menu_record);
        memory().store8(menu_record + layout::title_menu_mode, mode);
        memory().store32(menu_record + layout::title_menu_cursor, cursor);
        memory().store32(menu_record + layout::title_menu_state, state);
        memory().store32(menu_record + layout::title_menu_preview, preview);
    }
    // Leaves the title-menu pointer as it was, so a stale pointer stays behind once the menu's
    // overlay is gone. Only the first of the in-game overlays is written.
    void in_game(std::span<const std::uint8_t> character, std::uint32_t money) {
        clear_words(layout::title_menu_overlay);
        clear_words(layout::title_screen_overlay);
        write_words(layout::in_game_overlays[0]);
        memory().store32(layout::player_state_pointer, player_block);
        memory().copy_in(player_block + layout::player_character, character);
        memory().store32(player_block + layout::player_money, money);
    }

    quorvex::Runtime runtime;
};

// The game's title flow: title screen, slot selector, two confirmations, loading, the game.
// The save is read when the title screen is left. Buttons count on their first frame only.
class TitleSimulator {
public:
    enum class Stage { title, selector, confirm, accept, loading, game };

    TitleSimulator(GuestFixture& guest, std::vector<std::uint8_t> character,
                   std::function<void()> save_read)
        : guest_(guest), character_(std::move(character)), save_read_(std::move(save_read)) {
        // Memory must show the title screen before the first answer, since the caller reads it to
        // choose that answer.
        show();
    }

    void answer(std::uint32_t buttons) {
        // Keeps the bits that were up on the previous frame. Holding 0x4000 for two frames gives
        // 0x4000, then 0, so each confirmation needs a frame without the button in between.
        const std::uint32_t pressed = buttons & ~previous_;
        previous_ = buttons;
        switch (stage) {
        case Stage::title:
            if (pressed & 0x0008) {
                // Runs before the selector is shown, so whatever the callback sets up is in place
                // when the caller next looks at memory.
                save_read_();
                stage = Stage::selector;
            }
            break;
        case Stage::selector:
            // The cursor stays within 0 to 2. Movement is handled before the confirming button, so
            // 0x4040 on one frame at cursor 0 moves to 1 and confirms slot 1.
            if ((pressed & 0x0040) && cursor < 2) ++cursor;
            if ((pressed & 0x0010) && cursor > 0) --cursor;
            if (pressed & 0x4000) stage = Stage::confirm;
            break;
        case Stage::confirm:
            if (pressed & 0x4000) stage = Stage::accept;
            break;
        case Stage::accept:
            if (pressed & 0x4000) stage = Stage::loading;
            break;
        case Stage::loading:
            // Buttons are ignored while loading: the thirtieth frame in this stage enters the
            // game.
            if (++loading_frames == 30) stage = Stage::game;
            break;
        case Stage::game: break;
        }
        show();
    }

    Stage stage = Stage::title;
    std::uint32_t cursor = 0;

private:
    // Rewrites the whole state on each frame, so a change of cursor reaches memory even when the
    // stage stays the same.
    void show() {
        switch (stage) {
        case Stage::title: guest_.title_screen(); break;
        case Stage::selector: guest_.title_menu(1, cursor, 3); break;
        case Stage::confirm: guest_.title_menu(1, cursor, 4); break;
        case Stage::accept: guest_.title_menu(1, cursor, 5); break;
        case Stage::loading: guest_.title_menu(1, cursor, 6); break;
        case Stage::game: guest_.in_game(character_, 777); break;
        }
    }

    // Held by reference, so the fixture must outlive the simulator.
    GuestFixture& guest_;
    std::vector<std::uint8_t> character_;
    std::function<void()> save_read_;
    std::uint32_t previous_ = 0;
    std::uint32_t loading_frames = 0;
};

}  // namespace varnel::tq::testing
