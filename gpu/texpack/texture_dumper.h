#pragma once
// Writes every guest texture the renderer decodes once, as a PNG named by its texture key, into
// a dump folder that thereby becomes the skeleton of a texture pack.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "gpu/texpack/texture_pack_key.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel::gpu {

class TextureDumper {
public:
    // Jobs waiting beyond this many are dropped: the queue never holds more than 257.
    static constexpr std::size_t queue_bound = 256;

    // Creates the folder and its "textures.ini" header when missing, and starts the writer.
    explicit TextureDumper(const std::filesystem::path& folder);
    // Writes every queued job, then stops the writer.
    ~TextureDumper();
    TextureDumper(const TextureDumper&) = delete;
    TextureDumper& operator=(const TextureDumper&) = delete;

    // Queues the hashed area of a decoded texture (texture width × height RGBA texels) once per
    // run. The texels are copied before it returns.
    void dump(const quorvex::GuestMemory& memory, const TextureDescription& texture,
              std::uint16_t max_rows, const TexturePackOptions& options,
              const std::uint8_t* texels);

private:
    struct Impl;
    void writer_main();

    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::gpu
