/*
 * Runs the setup dialogue over an InstallerUi and links the interface's screens with the services
 * they use. run_installer loops over introduction and image choice, and set_up_from turns each
 * attempt into an Outcome that picks the next step. The setup and home screens get their callbacks
 * through the shared ui::start_services() object, which is filled before either is called. Message
 * boxes stand in where the interface gives no screens or no answer.
 */
#include "app/setup_front_end.h"

#include <iostream>
#include <optional>

#include "app/installer.h"
#include "profile/env.h"
#include "savedata/launcher_saves.h"
#include "savedata/save_backups.h"
#include "ui/interface_host.h"
#include "ui/setup_screens.h"
#include "ui/start_services.h"

namespace varnel::install {
namespace {

namespace fs = std::filesystem;

enum class Outcome { installed, again, quit };

// Steps 3 to 6 for one chosen image; failures decide whether the user picks again.
Outcome set_up_from(InstallerUi& ui, const fs::path& image, const fs::path& data_folder) {
    // Exceptions other than the two caught below pass on through run_installer, DialogsUnavailable
    // among them, since it derives directly from std::runtime_error.
    try {
        ImageInfo info;
        ui.run_task("Checking the disc image", [&] { info = check_image(image); });
        const std::optional<ImageStorage> storage = ui.choose_storage(image, info, data_folder);
        if (!storage) return Outcome::again;
        ui.run_task("Setting up", [&] {
            install(image, *storage, data_folder,
                    [&](const std::string& step, std::uint64_t done, std::uint64_t total) {
                        ui.report_progress(step, done, total);
                    });
        });
        ui.finished(data_folder);
        // A window closed on the last page quits: only its button goes on to the game.
        if (ui::host::window_closed()) return Outcome::quit;
        return Outcome::installed;
    } catch (const InstallCancelled&) {
        std::cerr << "Setup: cancelled\n";
        return Outcome::again;
    } catch (const InstallError& error) {
        std::string text = error.what();
        // The substitute for an empty text goes to the log alone; offer_retry gets the text
        // unchanged.
        std::cerr << "Setup: " << (text.empty() ? "Unknown exception" : text) << '\n';
        return ui.offer_retry(text) ? Outcome::again : Outcome::quit;
    }
}

}  // namespace

bool run_installer(InstallerUi& ui, const fs::path& data_folder) {
    for (;;) {
        if (!ui.introduce(data_folder)) return false;
        for (;;) {
            const std::optional<fs::path> image = ui.choose_image();
            if (!image) break;  // back to the introduction
            switch (set_up_from(ui, *image, data_folder)) {
            case Outcome::installed: return true;
            case Outcome::quit: return false;
            // Continues the inner loop: a cancelled, declined or retried setup returns to the
            // image choice without another introduction.
            case Outcome::again: continue;
            }
        }
    }
}

std::unique_ptr<InstallerUi> make_installer_ui() {
    ui::StartServices& services = ui::start_services();
    services.space_needed = space_needed_to_copy;
    services.free_space = available_space;
    services.print_progress = print_progress;
    if (std::unique_ptr<InstallerUi> screens = ui::make_setup_screens()) return screens;
    return make_dialog_ui();
}

bool dialogs_disabled() {
    const std::optional<std::string> value = env("NO_RENDER");
    // Unset, empty and "0" leave dialogs on, and so does "01", as the first character decides; "1"
    // turns them off.
    return value && !value->empty() && value->front() != '0';
}

ProblemChoice report_problem(const std::string& title, const std::string& text, bool offer_setup) {
    std::cerr << title << ": " << text << '\n';
    switch (ui::show_problem(title, text, offer_setup)) {
    case static_cast<int>(ui::ProblemAnswer::quit): return ProblemChoice::quit;
    case static_cast<int>(ui::ProblemAnswer::set_up_again): return ProblemChoice::set_up_again;
    default: return report_problem_in_dialog(title, text, offer_setup);
    }
}

HomeChoice show_home(const HomeInfo& info) {
    ui::StartServices& services = ui::start_services();
    services.set_memory_stick = savedata::set_memory_stick;
    services.back_up_save = [](const ui::BackupRequest& r) {
        namespace backup = savedata::auto_backup;
        const backup::Result result = backup::back_up_if_changed(
            backup::make_config(r.memory_stick, r.save_folder, r.companion_file, r.keep), r.time);
        return ui::BackupOutcome{result.ok, result.skipped, result.folder, result.error};
    };
    return ui::show_home(info);
}

std::string gigabytes(std::uint64_t bytes) {
    // Adding half a tenth rounds to the nearest tenth before the divisions truncate: 1,450,000,000
    // becomes 1,500,000,000 and prints "1.5 GB", while 1,960,000,000 becomes 2,010,000,000 and
    // carries over to "2.0 GB".
    const std::uint64_t s = bytes + 50'000'000;
    return std::to_string(s / 1'000'000'000) + "." + std::to_string(s / 100'000'000 % 10) + " GB";
}

}  // namespace varnel::install
