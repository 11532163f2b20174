#pragma once
// The usage text exactly as users see it, written out here apart from the program's own copy.

#include <string>

namespace varnel::testing_support {

// The usage under the name the program was started as.
inline std::string expected_usage(const std::string& program) {
    return "usage: " + program +
           " [--play] [game_dir]\n"
           "       " +
           program +
           " --install [image.iso [--in-place]]\n"
           "       " +
           program +
           " --adhoc-server [port]\n"
           "  game_dir        play from a directory holding EBOOT.ELF, disc.iso and ms0/\n"
           "  --play          start the game at once, without the home screen\n"
           "  --install       run the setup again on screen, then play\n"
           "  --install image set up from image.iso without the setup screens, then exit\n"
           "  --in-place      use the image where it is instead of copying it\n"
           "  --adhoc-server  run only the ad hoc server that Network > Host a session\n"
           "                  starts, on TCP port (default 27312) and the next one up,\n"
           "                  announced on the local network, until Ctrl+C\n";
}

}  // namespace varnel::testing_support
