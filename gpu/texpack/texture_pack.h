#pragma once
// One opened texture pack: a folder of replacement images described by its "textures.ini" and
// by images whose file names are texture keys. The renderer asks it for the replacement of every
// guest texture it decodes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/texpack/texture_pack_key.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel::gpu {

enum class ReplacementFilter : std::uint8_t { automatic = 0, nearest = 1, linear = 2 };

enum class DecodeState : std::uint8_t {
    idle = 0,
    queued = 1,
    decoded = 2,
    consumed = 3,
    failed = 4
};

// One per image name of a pack, shared by every key that names the image.
struct Replacement {
    std::filesystem::path file;  // pack folder / name
    std::string name;            // as the pack lists it, "/" separators
    ReplacementFilter filter = ReplacementFilter::automatic;
    std::uint32_t width = 0;  // of the guest texture that created the record
    std::uint32_t height = 0;
    std::uint32_t hashed_width = 0;
    std::uint32_t hashed_height = 0;
    // Written by loader threads while the owning thread reads it.
    std::atomic<DecodeState> state{DecodeState::idle};
    std::uint32_t decoded_width = 0;
    std::uint32_t decoded_height = 0;
    std::vector<std::uint8_t> texels;  // RGBA, rows from the top
    std::vector<std::uint8_t> mips;    // levels 1 and up of its mip chain (mip_chain.h)
    void* resident = nullptr;          // the renderer's upload slot
};

// A pack read for a summary, without starting it.
struct TexturePackInfo {
    TexturePackOptions options;
    std::uint64_t entries = 0;
    std::vector<std::string> referenced;  // distinct non-empty image names, sorted byte-wise
    std::vector<std::string> games;
};

class TexturePack {
public:
    using KeyHash = TexturePackKeyHash;

    // What the scene cache keeps of a replacement drawn in a scene.
    struct SceneImage {
        std::string name;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t hashed_width = 0;
        std::uint32_t hashed_height = 0;
        std::uint32_t filter = 0;  // a ReplacementFilter value
    };

    // Decoded texels waiting for upload, above which loaders start no new decode.
    static constexpr std::uint64_t decode_budget = 268435456;

    ~TexturePack();
    TexturePack(const TexturePack&) = delete;
    TexturePack& operator=(const TexturePack&) = delete;

    // Null with the error text set when the folder is no usable pack; never throws.
    static std::unique_ptr<TexturePack> open(const std::filesystem::path& folder,
                                             std::string_view game_id, std::string& error);
    // Reads a pack into a summary and discards it. False (info at its default) with the error
    // text set when it does not open; never throws.
    static bool inspect(const std::filesystem::path& folder, std::string_view game_id,
                        TexturePackInfo& info, std::string& error);

    std::uint64_t entry_count() const;
    const TexturePackOptions& options() const;

    // The replacement of a guest texture, or empty when the texture has no key, no entry, or an
    // entry that keeps the game's texture. One image name always gives the same object.
    std::shared_ptr<Replacement> find(const quorvex::GuestMemory& memory,
                                      const TextureDescription& texture, std::uint16_t max_rows);

    // Background decoding, on the thread that owns the pack. request queues an idle replacement
    // (urgent ones first); wait_decoded is true once it is no longer queued; consumed frees
    // uploaded texels; discard_decoded gives back texels of a decoded, non-resident one and
    // makes it idle again.
    void request(Replacement& replacement, bool urgent);
    bool wait_decoded(const Replacement& replacement,
                      std::chrono::steady_clock::time_point deadline);
    void consumed(Replacement& replacement);
    void discard_decoded(Replacement& replacement);

    // The scene cache, on the thread that owns the pack. set_scene_cache names the pack's file
    // in the folder and reads it; enter_scene returns the images remembered for a newly entered
    // scene; remember records a replacement drawn in the current scene.
    void set_scene_cache(const std::filesystem::path& folder);
    std::vector<std::shared_ptr<Replacement>> enter_scene(std::uint64_t scene);
    void remember(const Replacement& replacement);

private:
    friend class TexturePackTesting;
    struct Impl;

    explicit TexturePack(std::filesystem::path folder);
    static std::unique_ptr<TexturePack> parse(const std::filesystem::path& folder,
                                              std::string_view game_id, std::string& error);
    bool load_ini(const std::filesystem::path& file, bool lenient, std::string& error);
    bool load_game_files(std::string_view game_id, std::string& error);
    bool scan_hash_named_files(std::string& error);
    // The file behind an image name whatever its letter case; empty when the pack has none.
    // The caller holds the file index mutex.
    std::filesystem::path resolve(std::string_view name);

    void start_loaders();
    void stop_loaders();
    void loader_main();
    void decode(Replacement& replacement);
    // Frees the texels and gives their bytes back to the decode budget.
    void release_texels(Replacement& replacement);
    void save_scenes();

    std::unique_ptr<Impl> impl_;
};

// The keys of the [games] section of a textures.ini in file order, duplicates kept; empty when
// the file cannot be read.
std::vector<std::string> texture_pack_games(const std::filesystem::path& ini);

}  // namespace varnel::gpu
