#pragma once
// Shared by the texture-pack tests: real pack folders on disk and a view of a pack's insides.

#include <unistd.h>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include "gpu/texpack/texture_pack.h"
#include "gpu/texpack/texture_pack_state.h"
#include "tests/support/temp_folder.h"

namespace varnel::gpu {

// What the tests may see and do inside a pack.
class TexturePackTesting {
public:
    static std::unique_ptr<TexturePack> empty_pack(const std::filesystem::path& folder) {
        return std::unique_ptr<TexturePack>(new TexturePack(folder));
    }
    static bool load_ini(TexturePack& pack, const std::filesystem::path& file, bool lenient,
                         std::string& error) {
        return pack.load_ini(file, lenient, error);
    }
    static const TexturePackEntries& entries(const TexturePack& pack) {
        return pack.impl_->entries;
    }
    static const TexturePackFilters& filters(const TexturePack& pack) {
        return pack.impl_->filters;
    }
    static const std::vector<std::string>& games(const TexturePack& pack) {
        return pack.impl_->games;
    }
    static std::filesystem::path resolve(TexturePack& pack, std::string_view name) {
        std::lock_guard lock(pack.impl_->file_index_mutex);
        return pack.resolve(name);
    }
};

}  // namespace varnel::gpu

namespace texpack_test {

// A fresh folder for one test.
struct TempFolder : skrq_test::TempFolder {
    TempFolder() : skrq_test::TempFolder("texpack-test") {}
};

// A key written the way textures.ini and image names write it.
inline std::string key_text(std::uint64_t texture_word, std::uint32_t data_hash) {
    return varnel::gpu::format_texture_pack_key({texture_word, data_hash});
}

}  // namespace texpack_test
