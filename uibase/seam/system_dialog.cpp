/*
 * Forwards dialog requests to the presenter held in one process-wide object, which starts with its
 * functions empty. An open whose function is empty answers false, so the caller can fall back, and
 * detaching returns to that state. The two character tests at the end keep no state.
 */
#include "uibase/seam/system_dialog.h"

#include <string_view>
#include <utility>

namespace varnel::ui {
namespace {

// The one interface of the process attaches here; runs come and go beneath it.
DialogPresenter& presenter() {
    static DialogPresenter attached;
    return attached;
}

}  // namespace

void attach_dialog_presenter(DialogPresenter presenter_to_attach) {
    presenter() = std::move(presenter_to_attach);
}

void detach_dialog_presenter() { presenter() = DialogPresenter{}; }

bool open_system_dialog(DialogKind kind, const DialogRequest& request, DialogCallback callback) {
    const DialogPresenter& current = presenter();
    // On false the callback is destroyed without being called, so the caller has to produce the
    // answer itself.
    if (!current.open_system_dialog) return false;
    return current.open_system_dialog(kind, request, std::move(callback));
}

void dismiss_system_dialog() {
    const DialogPresenter& current = presenter();
    if (current.dismiss_system_dialog) current.dismiss_system_dialog();
}

bool open_game_text_input(const TextInputRequest& request, DialogCallback callback) {
    const DialogPresenter& current = presenter();
    if (!current.open_game_text_input) return false;
    return current.open_game_text_input(request, std::move(callback));
}

bool name_character(char32_t code_point) {
    // The space is accepted; among those left out are the double quote, %, *, <, >, the backslash
    // and |.
    constexpr std::u32string_view kPunctuation = U" !#$&'()+,-./:;=?@_~";
    if (code_point >= U'a' && code_point <= U'z') return true;
    if (code_point >= U'A' && code_point <= U'Z') return true;
    if (code_point >= U'0' && code_point <= U'9') return true;
    return kPunctuation.find(code_point) != std::u32string_view::npos;
}

bool printable_ascii(char32_t code_point) { return code_point >= 32 && code_point <= 126; }

}  // namespace varnel::ui
