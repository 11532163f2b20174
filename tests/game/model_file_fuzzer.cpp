// The model-file reader over arbitrary bytes (through a file of its own): it may not crash, a
// refused file leaves the scene empty, and an accepted scene renders and writes back to a file
// that reads as the same scene.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/model.h"

namespace {

std::filesystem::path scratch(const char* what) {
    return std::filesystem::temp_directory_path() /
           ("model-fuzz-" + std::to_string(::getpid()) + what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace model = varnel::tq::model;
    static const std::filesystem::path in = scratch(".tqm"), out = scratch("-back.tqm");
    std::ofstream(in, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    model::Scene scene;
    scene.meshes.resize(1);
    if (!model::read(in, scene)) {
        if (!scene.meshes.empty()) std::abort();
        return 0;
    }
    (void)model::render(scene, 32, 32, 0.5f);
    model::Scene again;
    if (!model::write(out, scene) || !model::read(out, again) || !(again == scene)) std::abort();
    return 0;
}
