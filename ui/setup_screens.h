#pragma once
// The interface's screens that start-up uses before a game runs: the setup screens, the home
// screen and the problem report. Each answers that it cannot be shown while the renderer and
// the interface layer are not up, so that start-up falls back to message boxes.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "settings/setup_interface.h"

namespace varnel::ui {

enum class ProblemAnswer { not_shown = 0, quit = 1, set_up_again = 2 };

// The first-run setup as full-window pages; long tasks run on a worker thread while a progress
// page with a Cancel button stays responsive.
class SetupScreens : public install::InstallerUi {
public:
    SetupScreens();
    ~SetupScreens() override;

    bool introduce(const std::filesystem::path& data_folder) override;
    std::optional<std::filesystem::path> choose_image() override;
    std::optional<install::ImageStorage> choose_storage(
        const std::filesystem::path& image, const install::ImageInfo& info,
        const std::filesystem::path& data_folder) override;
    void run_task(const std::string& title, const std::function<void()>& task) override;
    void report_progress(const std::string& step, std::uint64_t done, std::uint64_t total) override;
    bool offer_retry(const std::string& message) override;
    void finished(const std::filesystem::path& data_folder) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// What the progress page shows of a step.
struct ProgressView {
    bool pulsing = false;  // the total is unknown
    float fraction = 0;
    std::string caption;
    std::string estimate;  // empty: none yet
};
// `page_seconds`: since the page opened; `step_seconds`: since the step text last changed.
ProgressView progress_view(std::uint64_t done, std::uint64_t total, double page_seconds,
                           double step_seconds);

// "%.0f MB" of the bytes in millions.
std::string megabytes_text(std::uint64_t bytes);

// Two big buttons side by side: 0 none pressed, 1 the first, 2 the second.
int choice_buttons(const char* first, const char* second, bool focus);

// Null when the renderer or the interface layer is not available.
std::unique_ptr<install::InstallerUi> make_setup_screens();

// Runs until the user chooses.
install::HomeChoice show_home(const install::HomeInfo& info);

// A ProblemAnswer as an int: 0 when nothing could be shown.
int show_problem(const std::string& title, const std::string& text, bool offer_setup);

}  // namespace varnel::ui
