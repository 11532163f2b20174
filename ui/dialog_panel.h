#pragma once
// The system dialog: the console's message, yes/no and save-list dialogs drawn as a panel over
// the held game picture. One dialog at a time, main thread only.

#include <string>

#include "uibase/seam/system_dialog.h"

namespace varnel::ui {

// Opens a dialog, dropping an open one uncalled; false, with the callback dropped, while the
// layer is detached.
bool open_system_dialog_now(DialogKind kind, DialogRequest request, DialogCallback callback);
// Closes the open dialog without calling its callback and gives the input back.
void dismiss_system_dialog_now();
bool system_dialog_open();
// One frame of the open dialog: its input, its drawing and, once answered, its callback.
void system_dialog_frame();

// What the open dialog shows in its header and footer this frame.
struct DialogLook {
    std::string title;
    std::string subtitle;
    std::string footer;
    bool confirming = false;
};
DialogLook system_dialog_look();

// Makes the seam's open and dismiss functions reach this dialog and the text input.
void attach_interface_dialogs();

}  // namespace varnel::ui
