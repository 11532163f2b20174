/*
 * Draws the dialog as a panel over the held frame and turns each frame's presses into at most one
 * decision. open_system_dialog_now takes the input from the game and fills the shared DialogState,
 * then system_dialog_frame runs once per frame until an answer closes the dialog. Rows write what
 * they decide into an Outcome, which is acted on only after the panel has ended. Deleting, or
 * saving over an existing entry, passes through a confirmation step in the same panel before it
 * answers. Whatever closes an open dialog must also call give_input_back, or the game stays held.
 */
#include "ui/dialog_panel.h"

#include <imgui.h>

#include <optional>
#include <string>
#include <utility>

#include "ui/hints.h"
#include "ui/interface_frame.h"
#include "ui/interface_host.h"
#include "ui/run_scoped.h"
#include "ui/text_input.h"
#include "ui/widgets.h"
#include "uibase/text/host_text.h"

namespace varnel::ui {
namespace {

// Packed as alpha, blue, green, red under ImGui's default layout, so this is red F0, green F6,
// blue F8, opaque.
constexpr ImU32 kMainText = 0xFFF8F6F0;
constexpr ImU32 kSecondaryText = 0xFFBFB4A1;

// Undoes the three host calls of open_system_dialog_now in reverse order, so the picture is let go
// last.
void give_input_back() {
    host::set_interactive(false);
    host::set_game_input(true);
    host::hold_frame(false);
}

// The run's one dialog: its request and the callback that answers the run's utility.
struct DialogState {
    bool open = false;
    DialogKind kind = DialogKind::message;
    bool confirming = false;
    DialogRequest request;
    DialogCallback callback;
    bool focus_pending = false;
    std::string pending_value;
    std::string pending_label;

    // A dialog left open by a run that ended gives the frame and the game's input back, unanswered.
    void run_ended() {
        if (open) give_input_back();
    }
};

// Callers fetch the state through here on every call instead of keeping a pointer to it from one
// frame to the next.
DialogState& state() { return run_scoped<DialogState>(); }

std::string text(const char* id) { return host_text::get(id); }

std::string subtitle_of(const DialogState& dialog) {
    // The confirmation step is tested first here, in title_of and in footer_of, because kind keeps
    // its save or remove value during it.
    if (dialog.confirming) return text("dialog.subtitle.confirm");
    if (dialog.kind == DialogKind::yes_no)
        return text(dialog.request.default_no ? "dialog.subtitle.default_no"
                                              : "dialog.subtitle.yes_no");
    if (dialog.kind == DialogKind::message) return {};
    const std::size_t n = dialog.request.choices.size();
    if (n == 0) return text("dialog.subtitle.no_data");
    const std::string count = std::to_string(n);
    // The span views the local count string, which lives until format returns. One choice uses the
    // singular text, 2 or more the plural with the number filled in.
    return host_text::format(
        n == 1 ? "dialog.subtitle.save_count_one" : "dialog.subtitle.save_count",
        std::span(&count, 1));
}

// Only save and remove rows can start the confirmation step, so a confirming dialog that is not a
// remove is a save.
std::string title_of(const DialogState& dialog) {
    if (dialog.confirming)
        return text(dialog.kind == DialogKind::remove ? "dialog.title.delete"
                                                      : "dialog.title.save");
    return dialog.request.title.empty() ? text("dialog.title.message") : dialog.request.title;
}

// Returns the text's id, not the text; callers pass it through text(). Kinds that the switch does
// not name are the save lists, where an empty list outranks the kind.
const char* footer_of(const DialogState& dialog) {
    if (dialog.confirming) return "dialog.footer.confirm";
    switch (dialog.kind) {
    case DialogKind::message: return "dialog.footer.notice";
    case DialogKind::yes_no: return "dialog.footer.yes_no";
    default: break;
    }
    if (dialog.request.choices.empty()) return "dialog.footer.empty";
    if (dialog.kind == DialogKind::load) return "dialog.footer.load";
    if (dialog.kind == DialogKind::remove) return "dialog.footer.delete";
    return "dialog.footer.save";
}

// What one frame's rows decided.
struct Outcome {
    bool answered = false;
    // Empty while answered is set means that a list was left without a choice.
    std::optional<std::string> answer;
    bool ask = false;    // a row asks for confirmation
    bool leave = false;  // No in the confirmation step
    std::string ask_value, ask_label;
    bool taken() const { return answered || ask || leave; }
};

// The first decision of a frame wins; later ones are dropped, so the callback gets a single value.
void answer(Outcome& outcome, std::optional<std::string> value) {
    if (outcome.taken()) return;
    outcome.answered = true;
    outcome.answer = std::move(value);
}

// Draws one button and runs on_press if it was pressed. The focus request has to come before the
// row it is meant for. ImGui hashes the suffix into the row's id, which tells apart equal labels
// of different steps.
void button(const std::string& label, const char* suffix, bool focus, Outcome& outcome,
            const std::function<void()>& on_press) {
    if (focus) focus_next_row();
    const std::string id = label + suffix;
    // button_row stands first in the condition so that the row is drawn even when the frame is
    // already decided.
    if (button_row(id.c_str(), RowOptions{}, kMainText) && !outcome.taken()) on_press();
}

void draw_content(DialogState& dialog, bool focus, Outcome& outcome) {
    const DialogRequest& request = dialog.request;
    if (dialog.confirming) {
        paragraph(text(dialog.kind == DialogKind::remove ? "save.confirm.delete"
                                                         : "save.confirm.overwrite"),
                  kMainText);
        if (!dialog.pending_label.empty()) paragraph(dialog.pending_label, kSecondaryText);
        button(text("dialog.button.yes"), "##psp", false, outcome,
               [&] { answer(outcome, dialog.pending_value); });
        // No takes the focus, so pressing confirm twice in a row on a slot does not delete or
        // overwrite it.
        button(text("dialog.button.no"), "##psp", focus, outcome, [&] { outcome.leave = true; });
        return;
    }
    if (dialog.kind == DialogKind::message) {
        if (!request.text.empty()) paragraph(request.text, kMainText);
        button(text("dialog.button.ok"), "##notice", focus, outcome,
               [&] { answer(outcome, "ok"); });
        return;
    }
    if (dialog.kind == DialogKind::yes_no) {
        if (!request.text.empty()) paragraph(request.text, kMainText);
        // The two focus conditions exclude each other, so just one button asks for the focus. With
        // default_no set it is No.
        button(text("dialog.button.yes"), "##yn", focus && !request.default_no, outcome,
               [&] { answer(outcome, "yes"); });
        button(text("dialog.button.no"), "##yn", focus && request.default_no, outcome,
               [&] { answer(outcome, "no"); });
        return;
    }
    if (request.choices.empty()) {
        paragraph(request.text.empty() ? text("save.no_data") : request.text, kMainText);
        // Leaving an empty list gives the same empty answer as a back press does.
        button(text("dialog.button.back"), "##empty", focus, outcome,
               [&] { answer(outcome, std::nullopt); });
        return;
    }
    if (!request.text.empty()) paragraph(request.text, kMainText);
    for (std::size_t i = 0; i < request.choices.size(); ++i) {
        const DialogChoice& choice = request.choices[i];
        if (focus && i == request.focus) focus_next_row();
        // The id comes from the index, so two slots with the same label remain separate rows.
        const std::string id = "##slot" + std::to_string(i);
        const bool chosen = list_row(id.c_str(), choice.label, choice.detail,
                                     choice.exists ? ListIcon::file : ListIcon::none, false);
        if (!chosen || outcome.taken()) continue;
        // Saving to an existing slot or removing one asks first; saving to a free slot or loading
        // an existing one answers at once. Pressing a slot that does not exist does nothing in a
        // load or remove list.
        const bool confirm =
            dialog.kind == DialogKind::remove || (dialog.kind == DialogKind::save && choice.exists);
        if (dialog.kind != DialogKind::save && !choice.exists) continue;
        if (confirm) {
            outcome.ask = true;
            outcome.ask_value = choice.value;
            outcome.ask_label = choice.label;
        } else {
            answer(outcome, choice.value);
        }
    }
}

void draw_hints(const DialogState& dialog) {
    std::string confirm, back;
    if (dialog.kind == DialogKind::message && !dialog.confirming) {
        confirm = back = text("dialog.hint.ok");
    } else if (dialog.kind == DialogKind::yes_no || dialog.confirming) {
        confirm = text("dialog.hint.choose");
        back = text("dialog.hint.back");
    } else {
        confirm = text("dialog.hint.select");
        back = text("dialog.hint.cancel");
    }
    // The hints point into the two local strings, which must stay unchanged until hints() returns.
    const Hint list[] = {{HintAction::confirm, confirm.c_str()}, {HintAction::back, back.c_str()}};
    hints(list);
}

// Closes the dialog, gives the input back and only then calls the callback. The callback is moved
// to a local first, so it may open another dialog from inside: that one overwrites the state
// without destroying the running callback, and its hold on the game is not released afterwards.
void finish(std::optional<std::string> value) {
    DialogState& dialog = state();
    dialog.open = false;
    give_input_back();
    DialogCallback callback = std::move(dialog.callback);
    dialog.callback = nullptr;
    if (callback) callback(std::move(value));
}

}  // namespace

bool open_system_dialog_now(DialogKind kind, DialogRequest request, DialogCallback callback) {
    // Tested before anything changes, so a refused request leaves a dialog that is already open as
    // it was.
    if (!host::attached()) return false;
    // Has to run before the three host calls below, since dismissing gives the input back and
    // would undo them.
    dismiss_system_dialog_now();
    host::hold_frame(true);
    host::set_game_input(false);
    host::set_interactive(true);
    // Both results are dropped, so a press taken here cannot answer the new dialog in its first
    // frame.
    host::take_back();
    host::take_menu_toggle();
    DialogState& dialog = state();
    // Starting from a fresh state clears the confirmation step and the pending value of the
    // previous dialog.
    dialog = DialogState{};
    dialog.kind = kind;
    dialog.request = std::move(request);
    dialog.callback = std::move(callback);
    dialog.open = true;
    dialog.focus_pending = true;
    // A focus past the end falls back to the first row: 5 with 3 choices becomes 0.
    if (dialog.request.focus >= dialog.request.choices.size()) dialog.request.focus = 0;
    return true;
}

void dismiss_system_dialog_now() {
    DialogState& dialog = state();
    // With nothing open the host's flags are left alone, so calling this at any time does not
    // disturb the game's input.
    if (!dialog.open) return;
    dialog.open = false;
    dialog.callback = nullptr;
    give_input_back();
}

bool system_dialog_open() { return state().open; }

void system_dialog_frame() {
    DialogState& dialog = state();
    if (!dialog.open) return;
    host::take_menu_toggle();
    host::activate_on_return();
    // take_back comes first so that it is called every frame, whatever the cancel button says.
    const bool back = host::take_back() || host::pressed(host::cancel_button());
    Outcome outcome;
    // Back on a message counts as OK, on a yes/no it answers "back", which differs from "no", and
    // on a list it gives an empty answer. In the confirmation step it only returns to the list.
    if (back && !dialog.confirming) {
        if (dialog.kind == DialogKind::message)
            answer(outcome, "ok");
        else if (dialog.kind == DialogKind::yes_no)
            answer(outcome, "back");
        else
            answer(outcome, std::nullopt);
    }
    if (back && dialog.confirming) outcome.leave = true;

    const std::string title = title_of(dialog);
    // The request is taken and cleared before drawing; the code after the panel sets it again
    // where the next frame needs it.
    const bool focus = dialog.focus_pending;
    dialog.focus_pending = false;

    begin_panel("##psp-dialog", title, subtitle_of(dialog), true);
    // A window that appears places its own first focus at the end of the frame; the dialog's
    // focus is placed again in the next one.
    const bool appearing = ImGui::IsWindowAppearing();
    begin_content();
    // A back press has already decided the frame: the rows still draw but answer nothing.
    Outcome rows;
    // Copying the decided outcome makes taken() true, which is what stops the rows from answering.
    if (back) rows = outcome;
    draw_content(dialog, focus, rows);
    if (!back) outcome = rows;
    InterfaceFrame& frame = interface_frame();
    frame.help = text(footer_of(dialog));
    frame.help_set = true;
    begin_footer();
    draw_hints(dialog);
    end_panel();

    if (!dialog.open) return;
    if (focus && appearing) dialog.focus_pending = true;
    // Acted on after end_panel, so the callback does not run in the middle of the panel. Nothing
    // may touch the dialog after finish, because the callback can have replaced it.
    if (outcome.answered) {
        finish(std::move(outcome.answer));
    } else if (outcome.ask) {
        dialog.confirming = true;
        dialog.focus_pending = true;
        dialog.pending_value = std::move(outcome.ask_value);
        dialog.pending_label = std::move(outcome.ask_label);
    } else if (outcome.leave && dialog.confirming) {
        // Back in the list the focus goes to the row named by request.focus, not to the slot that
        // asked.
        dialog.confirming = false;
        dialog.focus_pending = true;
    }
}

// Built with the same helpers as the drawn panel, so the two agree. All fields are empty while no
// dialog is open.
DialogLook system_dialog_look() {
    const DialogState& dialog = state();
    if (!dialog.open) return {};
    return {title_of(dialog), subtitle_of(dialog), text(footer_of(dialog)), dialog.confirming};
}

void attach_interface_dialogs() {
    DialogPresenter presenter;
    presenter.open_system_dialog = [](DialogKind kind, const DialogRequest& request,
                                      DialogCallback callback) {
        // Passing the const request to a by-value parameter copies it, so the dialog does not
        // depend on the caller's object.
        return open_system_dialog_now(kind, request, std::move(callback));
    };
    presenter.dismiss_system_dialog = [] { dismiss_system_dialog_now(); };
    presenter.open_game_text_input = [](const TextInputRequest& request, DialogCallback callback) {
        return open_game_text_input_now(request, std::move(callback));
    };
    attach_dialog_presenter(std::move(presenter));
}

}  // namespace varnel::ui
