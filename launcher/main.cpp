// Emberlight: the program users start. It opens no window of its own; failures show in a
// message box.
#include <SDL.h>

#include <string>
#include <vector>

#include "launcher/launcher.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    varnel::launcher::LauncherSeams seams;
    seams.show_box = [](const std::string& message) {
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Emberlight", message.c_str(), nullptr);
    };
    return varnel::launcher::run_launcher(arguments, seams);
}
