// A program that restarts itself the ways the main program does, and, as the restarted copy,
// prints what it was started with.

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "app/restart.h"
#include "profile/resources.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "restart") return varnel::install::restart({argv[0], "second", "--play"});
    if (mode == "setup") {
        ::setenv("SKRQ_GAME_DIR", "/games/one", 1);
        return varnel::install::restart_for_setup(argv[0]);
    }
    if (mode == "setup-with-options") {
        return varnel::install::restart_for_setup(
            varnel::install::setup_restart_arguments({argv[0], "/games/one", "--play"}));
    }
    if (mode == "gone-setup") {
        ::unlink(varnel::executable_path().c_str());
        return varnel::install::restart_for_setup(argv[0]);
    }
    std::cout << "argv0 " << argv[0] << "\nargs";
    for (int i = 1; i < argc; ++i) std::cout << ' ' << argv[i];
    std::cout << "\nSKRQ_GAME_DIR " << (std::getenv("SKRQ_GAME_DIR") ? "set" : "unset") << '\n';
    return 0;
}
