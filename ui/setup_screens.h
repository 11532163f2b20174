#pragma once
// The interface's screens that start-up uses before a game runs: the setup screens, the home
// screen and the problem report. Each answers that it cannot be shown while the renderer and
// the interface layer are not up, so that start-up falls back to message boxes.

#include <memory>
#include <string>

#include "app/settings/setup_interface.h"

namespace varnel::ui {

enum class ProblemAnswer { not_shown = 0, quit = 1, set_up_again = 2 };

// Null when the renderer or the interface layer is not available.
std::unique_ptr<install::InstallerUi> make_setup_screens();

// Runs until the user chooses.
install::HomeChoice show_home(const install::HomeInfo& info);

// A ProblemAnswer as an int: 0 when nothing could be shown.
int show_problem(const std::string& title, const std::string& text, bool offer_setup);

}  // namespace varnel::ui
