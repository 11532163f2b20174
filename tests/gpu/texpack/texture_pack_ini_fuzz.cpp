// Fuzzes the textures.ini reader through a real pack folder: the input is the pack's textures.ini
// and, under [games], the running game's extra file is the input again.

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gpu/texpack/texture_pack.h"
#include "gpu/texpack/texture_pack_text.h"

namespace {

const std::filesystem::path& folder() {
    static const std::filesystem::path path = [] {
        auto p =
            std::filesystem::temp_directory_path() / ("texpack-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        std::atexit([] { std::filesystem::remove_all(folder()); });
        return p;
    }();
    return path;
}

void write(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    write(folder() / "textures.ini", data, size);
    write(folder() / "game.ini", data, size);

    // The reader's warnings would drown the fuzzer's own output.
    const int saved_stderr = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    varnel::gpu::TexturePackInfo info;
    std::string error;
    varnel::gpu::TexturePack::inspect(folder(), "QDKX58273", info, error);
    varnel::gpu::texture_pack_games(folder() / "textures.ini");
    ::dup2(saved_stderr, 2);
    ::close(null);
    ::close(saved_stderr);

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    varnel::gpu::TexturePackKey key;
    std::uint32_t mip = 0;
    varnel::gpu::parse_texture_pack_key(text, key, mip);
    varnel::gpu::split_list(text, ',');
    return 0;
}
