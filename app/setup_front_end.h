#pragma once
// The setup dialogue over a front end, the choice of that front end, the message-box front end,
// the problem report and the home screen as start-up reaches them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "settings/setup_interface.h"

namespace varnel::install {

// Introduce, choose an image, check it, choose how to keep it, install, finish; failures are
// offered for a retry. True when the game was installed.
bool run_installer(InstallerUi& ui, const std::filesystem::path& data_folder);

// The interface's setup screens, else message boxes; null when neither can be shown.
std::unique_ptr<InstallerUi> make_installer_ui();
// Message boxes; null under SKRQ_NO_RENDER (unless it starts with "0") or without a display.
// A question whose box cannot be shown throws DialogsUnavailable, after its text went to
// standard error: the setup cannot go on without the answer.
std::unique_ptr<InstallerUi> make_dialog_ui();
struct DialogsUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The title of every setup box: the display name and " setup".
const char* setup_title();

// What the user answered to a problem, or that no page or box could ask.
enum class ProblemChoice { set_up_again, quit, not_shown };

// Prints the problem, then shows it on the problem page, else in a box.
ProblemChoice report_problem(const std::string& title, const std::string& text, bool offer_setup);
ProblemChoice report_problem_in_dialog(const std::string& title, const std::string& text,
                                       bool offer_setup);

HomeChoice show_home(const HomeInfo& info);

// The image size in decimal gigabytes with one decimal: "1.5 GB".
std::string gigabytes(std::uint64_t bytes);

// Whether SKRQ_NO_RENDER keeps every box away.
bool dialogs_disabled();

}  // namespace varnel::install
