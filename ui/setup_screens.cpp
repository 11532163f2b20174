#include "ui/setup_screens.h"

namespace varnel::ui {

// The interface layer is not part of this build: nothing is shown, and the home screen lets
// the installation play at once.
std::unique_ptr<install::InstallerUi> make_setup_screens() { return nullptr; }

install::HomeChoice show_home(const install::HomeInfo& info) {
    (void)info;
    return install::HomeChoice::play;
}

int show_problem(const std::string& title, const std::string& text, bool offer_setup) {
    (void)title;
    (void)text;
    (void)offer_setup;
    return static_cast<int>(ProblemAnswer::not_shown);
}

}  // namespace varnel::ui
