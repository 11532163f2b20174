#pragma once
// Shared by the texture-pack tests: real pack folders on disk and a view of a pack's insides.

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
    // A replacement of the pack as find makes it, for an image name and a texture size.
    static std::shared_ptr<Replacement> replacement(TexturePack& pack, const std::string& name,
                                                    std::uint32_t width, std::uint32_t height,
                                                    std::uint32_t hashed_width = 0,
                                                    std::uint32_t hashed_height = 0) {
        auto& slot = pack.impl_->by_name[name];
        if (!slot) {
            slot = make_replacement(pack.impl_->folder, name);
            slot->width = width;
            slot->height = height;
            slot->hashed_width = hashed_width;
            slot->hashed_height = hashed_height;
        }
        return slot;
    }
    static std::vector<const Replacement*> queue(TexturePack& pack) {
        std::lock_guard lock(pack.impl_->queue_mutex);
        return {pack.impl_->queue.begin(), pack.impl_->queue.end()};
    }
    static std::uint64_t decoded_bytes(TexturePack& pack) {
        std::lock_guard lock(pack.impl_->queue_mutex);
        return pack.impl_->decoded_bytes;
    }
    // Holds or frees decode budget without any texels behind it.
    static void add_decoded_bytes(TexturePack& pack, std::int64_t bytes) {
        {
            std::lock_guard lock(pack.impl_->queue_mutex);
            pack.impl_->decoded_bytes += static_cast<std::uint64_t>(bytes);
        }
        pack.impl_->budget_cv.notify_all();
    }
    static void clear_queue(TexturePack& pack) {
        std::lock_guard lock(pack.impl_->queue_mutex);
        pack.impl_->queue.clear();
    }
    static std::size_t loader_count(TexturePack& pack) { return pack.impl_->loaders.size(); }
    static const std::filesystem::path& scene_cache_file(TexturePack& pack) {
        return pack.impl_->scene_cache_file;
    }
    static std::uint64_t remembered(TexturePack& pack) { return pack.impl_->remembered; }
    static const std::vector<TexturePack::SceneImage>* scene(TexturePack& pack, std::uint64_t id) {
        const auto found = pack.impl_->scenes.find(id);
        return found == pack.impl_->scenes.end() ? nullptr : &found->second;
    }
    static std::size_t scene_count(TexturePack& pack) { return pack.impl_->scenes.size(); }
};

}  // namespace varnel::gpu

namespace texpack_test {

// A fresh folder for one test.
struct TempFolder : skrq_test::TempFolder {
    TempFolder() : skrq_test::TempFolder("texpack-test") {}
};

// The PNG fixtures that png_fixtures.py writes at build time.
inline std::filesystem::path png_fixture(std::string_view name) {
    return std::filesystem::path(SKRQ_BINARY_DIR) / "tests/gpu/texpack/png_fixtures" / name;
}

// How long a wait for the loader or writer threads may last: as long as a busy machine (or a
// sanitizer build on one) may need, never a measure of speed.
inline std::chrono::steady_clock::time_point decode_deadline() {
    return std::chrono::steady_clock::now() + std::chrono::minutes(1);
}

// Polls until the condition holds or the decode deadline passes.
template <typename Condition>
bool eventually(Condition condition) {
    const auto deadline = decode_deadline();
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A key written the way textures.ini and image names write it.
inline std::string key_text(std::uint64_t texture_word, std::uint32_t data_hash) {
    return varnel::gpu::format_texture_pack_key({texture_word, data_hash});
}

}  // namespace texpack_test
