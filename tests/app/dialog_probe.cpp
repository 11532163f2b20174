// Runs one operation of the message-box front end and prints its answer, for the test that
// drives it on a virtual display. A question whose box cannot be shown prints "no box" and ends
// with 1, so each answer is printed only once it is known.

#include <iostream>
#include <string>

#include "app/setup_front_end.h"

namespace {

using namespace varnel::install;

void run(InstallerUi& ui, const std::string& operation) {
    if (operation == "introduce") {
        const bool chosen = ui.introduce("/data");
        std::cout << "introduce " << chosen << '\n';
    } else if (operation == "storage") {
        const std::optional<ImageStorage> storage =
            ui.choose_storage("/images/game.iso", ImageInfo{1'450'000'000}, "/data");
        std::cout << "storage " << (storage ? std::to_string(static_cast<int>(*storage)) : "none")
                  << '\n';
    } else if (operation == "retry") {
        const bool again = ui.offer_retry("It failed.");
        std::cout << "retry " << again << '\n';
    } else if (operation == "finished") {
        ui.finished("/data");
        std::cout << "finished\n";
    } else if (operation == "image") {
        const auto image = ui.choose_image();
        std::cout << "image " << (image ? image->string() : "none") << '\n';
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string operation = argc > 1 ? argv[1] : "";
    if (operation == "problem") {
        std::cout << "problem "
                  << (report_problem_in_dialog("Disc image not found", "Gone", true) ==
                      ProblemChoice::set_up_again)
                  << '\n';
        return 0;
    }
    std::unique_ptr<InstallerUi> ui = make_dialog_ui();
    if (!ui) {
        std::cout << "no dialogs\n";
        return 3;
    }
    try {
        run(*ui, operation);
    } catch (const DialogsUnavailable&) {
        std::cout << "no box\n";
        return 1;
    }
    return 0;
}
