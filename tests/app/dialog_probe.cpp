// Runs one operation of the message-box front end and prints its answer, for the test that
// drives it on a virtual display.

#include <iostream>
#include <string>

#include "app/setup_front_end.h"

int main(int argc, char** argv) {
    using namespace varnel::install;
    const std::string operation = argc > 1 ? argv[1] : "";
    if (operation == "problem") {
        std::cout << "problem " << report_problem_in_dialog("Disc image not found", "Gone", true)
                  << '\n';
        return 0;
    }
    std::unique_ptr<InstallerUi> ui = make_dialog_ui();
    if (!ui) {
        std::cout << "no dialogs\n";
        return 3;
    }
    if (operation == "introduce") {
        std::cout << "introduce " << ui->introduce("/data") << '\n';
    } else if (operation == "storage") {
        const std::optional<ImageStorage> storage =
            ui->choose_storage("/images/game.iso", ImageInfo{1'450'000'000}, "/data");
        std::cout << "storage " << (storage ? std::to_string(static_cast<int>(*storage)) : "none")
                  << '\n';
    } else if (operation == "retry") {
        std::cout << "retry " << ui->offer_retry("It failed.") << '\n';
    } else if (operation == "finished") {
        ui->finished("/data");
        std::cout << "finished\n";
    } else if (operation == "image") {
        const auto image = ui->choose_image();
        std::cout << "image " << (image ? image->string() : "none") << '\n';
    }
    return 0;
}
