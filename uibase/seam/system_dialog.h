#pragma once
// The seam between the guest's utility dialogs and the interface that shows them: system
// dialogs (messages, yes/no questions, save lists) and the game's text input. The interface
// attaches its presenter when its layer attaches to the renderer; until then every open answers
// false and the dialogs fall back to their console or preset answers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace varnel::ui {

enum class DialogKind : std::uint32_t {
    message = 0,  // one button, answers "ok"
    yes_no = 1,   // answers "yes" or "no"
    load = 2,     // save lists: answer the chosen choice's value
    save = 3,
    remove = 4,
};

struct DialogChoice {
    std::string value;
    std::string label;
    std::string detail;
    bool exists = false;  // save lists: the save exists
};

struct DialogRequest {
    std::string title;
    std::string text;
    bool default_no = false;
    std::vector<DialogChoice> choices;
    std::size_t focus = 0;
};

// Called once, on the main thread, with the answer, or with nothing when the dialog was left
// without one (for the text input: cancelled).
using DialogCallback = std::function<void(std::optional<std::string> answer)>;

struct TextInputRequest {
    std::string title;
    std::string description;
    std::string initial_text;
    std::uint32_t max_length = 16;         // in characters
    std::function<bool(char32_t)> filter;  // empty: printable_ascii
};

// What an interface provides to show the dialogs. It closes a system dialog that is already
// open (without calling its callback) before showing a new one.
struct DialogPresenter {
    std::function<bool(DialogKind, const DialogRequest&, DialogCallback)> open_system_dialog;
    std::function<void()> dismiss_system_dialog;
    std::function<bool(const TextInputRequest&, DialogCallback)> open_game_text_input;
};

// Attaches the interface's presenter (main thread); an empty presenter detaches it.
void attach_dialog_presenter(DialogPresenter presenter);
void detach_dialog_presenter();

// True when an interface took the dialog; false (nothing shown) without one.
bool open_system_dialog(DialogKind kind, const DialogRequest& request, DialogCallback callback);
// Closes the open system dialog without calling its callback; nothing when none is open.
void dismiss_system_dialog();
// True when an interface opened the text input; false without one.
bool open_game_text_input(const TextInputRequest& request, DialogCallback callback);

// The characters a name may hold: a-z, A-Z, 0-9 and " !#$&'()+,-./:;=?@_~".
bool name_character(char32_t code_point);
// Space to tilde: the filter of a request that names none.
bool printable_ascii(char32_t code_point);

}  // namespace varnel::ui
