// Fuzzes the scene-cache reader: the input is a pack's cache file, read when the cache is set
// and turned into replacements when its scenes are entered.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/gpu/texpack/texpack_support.h"

namespace {

namespace fs = std::filesystem;
using varnel::gpu::TexturePack;
using varnel::gpu::TexturePackTesting;

const fs::path& folder() {
    static const fs::path path = [] {
        auto p = fs::temp_directory_path() / ("texpack-scene-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(p / "pack");
        std::ofstream(p / "pack/textures.ini")
            << "[options]\nhash = xxh64\n[hashes]\n1 = a.png\n2 = b.png\n3 = c\"d.png\n"
               "4 = e f.png\n[filtering]\n1 = linear\n";
        std::atexit([] { fs::remove_all(folder()); });
        return p;
    }();
    return path;
}

// A pack made by parsing alone: no loader threads, so each input runs quickly.
std::unique_ptr<TexturePack> parse_pack() {
    auto pack = TexturePackTesting::empty_pack(folder() / "pack");
    std::string error;
    TexturePackTesting::load_ini(*pack, folder() / "pack/textures.ini", false, error);
    return pack;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const fs::path file = [] {
        auto pack = parse_pack();
        pack->set_scene_cache(folder() / "cache");
        return TexturePackTesting::scene_cache_file(*pack);
    }();
    fs::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    auto pack = parse_pack();
    pack->set_scene_cache(folder() / "cache");
    // Scenes the input is likely to name, and the first one it does name.
    for (std::uint64_t scene : {1ull, 2ull, 7ull, 0ull}) {
        for (const auto& replacement : pack->enter_scene(scene)) pack->remember(*replacement);
    }
    return 0;
}
