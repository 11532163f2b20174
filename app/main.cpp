// SkyreachNative: the main program.

#include "app/run_sequence.h"
#include "gpu/vulkan/renderer_attachment.h"
#include "mods/game_layer.h"

int main(int argc, char** argv) {
    // Before anything asks the game profile for its slots or starts a thread.
    varnel::tq::install_game_layer();
    // Before anything asks for a window: the home screen may, the media services will.
    varnel::gpu::install_renderer_factory();
    return varnel::run_program(argc, argv);
}
