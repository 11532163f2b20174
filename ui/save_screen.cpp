#include "ui/save_screen.h"

namespace varnel::ui {

SaveScreenHooks& save_screen_hooks() {
    // Process-wide: set once by the save screens as the program starts.
    static SaveScreenHooks hooks;
    return hooks;
}

void save_rows(bool pre_boot, bool focus_first) {
    if (const auto& f = save_screen_hooks().rows) f(pre_boot, focus_first);
}

bool save_screen(bool back) {
    const auto& f = save_screen_hooks().screen;
    return f ? f(back) : false;
}

bool save_screen_open() {
    const auto& f = save_screen_hooks().open;
    return f ? f() : false;
}

bool take_restart_request() {
    const auto& f = save_screen_hooks().take_restart_request;
    return f ? f() : false;
}

}  // namespace varnel::ui
