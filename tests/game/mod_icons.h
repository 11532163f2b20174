#pragma once
// A mod's icon files for the overlays that load them from the mod's "icons" folder.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gpu/texpack/png_codec.h"

namespace skrq_test {

// Writes "<mod>/icons/<name>" as a 32 x 32 PNG of the one colour `abgr` (0xAABBGGRR).
inline void write_icon(const std::filesystem::path& mod, const std::string& name,
                       std::uint32_t abgr) {
    std::filesystem::create_directories(mod / "icons");
    const std::vector<std::uint32_t> texels(32 * 32, abgr);
    const auto png =
        varnel::gpu::encode_png(reinterpret_cast<const std::uint8_t*>(texels.data()), 32, 32);
    std::ofstream(mod / "icons" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
}

}  // namespace skrq_test
