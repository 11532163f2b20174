// The ".tqm" model file: "TQM2" (with texture sources) is written, "TQM1" is also read. Every
// count and size is checked before it is used, and the file must end right after its last mesh.

#include <cmath>
#include <cstring>
#include <fstream>
#include <span>
#include <system_error>

#include "game/model.h"

namespace varnel::tq::model {
namespace {

namespace fs = std::filesystem;

// Both limits match those in the capture code, so the source sizes it keeps can be read back.
constexpr std::uint32_t kMaxSourceBytes = 0x1000000;
constexpr std::uint32_t kMaxPaletteBytes = 4096;

bool vertex_valid(const Vertex& v) {
    const float values[8] = {v.x, v.y, v.z, v.nx, v.ny, v.nz, v.u, v.v};
    // This has to reject NaN itself: a NaN compares false with the limit below and would pass
    // there. Normals need only be finite, while positions and texture coordinates must also stay
    // under a million in size.
    for (const float f : values)
        if (!std::isfinite(f)) return false;
    for (const float f : {v.x, v.y, v.z, v.u, v.v})
        if (std::fabs(f) >= 1000000.0f) return false;
    return true;
}

// A forward cursor over bytes it does not own, so the buffer must outlive it. A read that does not
// fit fails without moving, which keeps at_ within the size and left() from wrapping.
class Input {
public:
    explicit Input(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::uint64_t left() const { return bytes_.size() - at_; }
    bool u32(std::uint32_t& out) {
        if (left() < 4) return false;
        // Copied rather than cast, since the position need not be aligned for a 32-bit read.
        std::memcpy(&out, bytes_.data() + at_, 4);
        at_ += 4;
        return true;
    }
    bool take(void* out, std::uint64_t size) {
        if (left() < size) return false;
        if (size > 0) std::memcpy(out, bytes_.data() + at_, size);
        at_ += size;
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::uint64_t at_ = 0;
};

// Reads the fixed words first, then the arrays they measure. On false the mesh may be half filled;
// read throws it away.
bool read_mesh(Input& in, bool with_source, Mesh& mesh) {
    std::uint32_t count = 0;
    if (!in.u32(count) || !in.u32(mesh.texture_width) || !in.u32(mesh.texture_height) ||
        !in.u32(mesh.wrap_u) || !in.u32(mesh.wrap_v) || !in.u32(mesh.texture_function) ||
        !in.u32(mesh.alpha_reference))
        return false;
    if (count % 3 != 0 || count < 3 || count > max_mesh_vertices) return false;
    // Either both sides are 0, for an untextured mesh, or neither is.
    if (mesh.texture_width > max_texture_side || mesh.texture_height > max_texture_side ||
        (mesh.texture_width == 0) != (mesh.texture_height == 0))
        return false;
    if (mesh.texture_function > 4 || mesh.alpha_reference > 255) return false;
    std::uint32_t source = 0, palette = 0;
    // A "TQM1" mesh has none of these words. Its source stays empty, so restore_texture_source
    // returns false for it.
    if (with_source) {
        for (std::uint32_t& word : mesh.texture_source)
            if (!in.u32(word)) return false;
        if (!in.u32(source) || !in.u32(palette)) return false;
        if (source > kMaxSourceBytes || palette > kMaxPaletteBytes) return false;
    }
    const std::uint64_t texels = std::uint64_t{mesh.texture_width} * mesh.texture_height;
    // Checked before the vectors are resized, so that a short file with large counts cannot cause
    // large allocations. One triangle with a 64 × 64 texture and no source needs 108 + 16384 =
    // 16492 bytes.
    if (in.left() < std::uint64_t{count} * sizeof(Vertex) + texels * 4 + source + palette)
        return false;
    mesh.vertices.resize(count);
    mesh.texels.resize(texels);
    mesh.source_bytes.resize(source);
    mesh.palette_bytes.resize(palette);
    if (!in.take(mesh.vertices.data(), std::uint64_t{count} * sizeof(Vertex)) ||
        !in.take(mesh.texels.data(), texels * 4) || !in.take(mesh.source_bytes.data(), source) ||
        !in.take(mesh.palette_bytes.data(), palette))
        return false;
    for (const Vertex& v : mesh.vertices)
        if (!vertex_valid(v)) return false;
    return true;
}

// Writes the value in the machine's own byte order, as Input::u32 reads it.
void put32(std::ofstream& out, std::uint32_t value) {
    out.write(reinterpret_cast<const char*>(&value), 4);
}

template <typename T>
void put_all(std::ofstream& out, const std::vector<T>& values) {
    // The elements are written just as they lie in memory, so a change to Vertex changes the file
    // format.
    if (!values.empty())
        out.write(reinterpret_cast<const char*>(values.data()),
                  static_cast<std::streamsize>(values.size() * sizeof(T)));
}

}  // namespace

bool read(const fs::path& path, Scene& scene) {
    scene.meshes.clear();
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec || size > max_file_bytes) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0 && !file.read(reinterpret_cast<char*>(bytes.data()),
                               static_cast<std::streamsize>(bytes.size())))
        return false;
    // Four bytes of magic and four of mesh count are the least a file can hold.
    if (bytes.size() < 8) return false;
    bool with_source = false;
    if (std::memcmp(bytes.data(), "TQM2", 4) == 0)
        with_source = true;
    else if (std::memcmp(bytes.data(), "TQM1", 4) != 0)
        return false;
    Input in(std::span<const std::uint8_t>(bytes).subspan(4));
    std::uint32_t count = 0;
    if (!in.u32(count) || count < 1 || count > max_meshes) return false;
    // Filled apart from the caller's scene, which stays empty if a later mesh turns out bad.
    Scene read_scene;
    read_scene.meshes.resize(count);
    for (Mesh& mesh : read_scene.meshes)
        if (!read_mesh(in, with_source, mesh)) return false;
    if (in.left() != 0) return false;
    scene = std::move(read_scene);
    return true;
}

bool write(const fs::path& path, const Scene& scene) {
    // Only the mesh count and the final length are checked here. The scene must already meet the
    // limits in read_mesh if the file is to be read back.
    if (scene.meshes.empty() || scene.meshes.size() > max_meshes) return false;
    std::error_code ec;
    // The error is not looked at: if the folder is missing, opening the temporary file fails
    // instead.
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    fs::path temporary = path;
    temporary += ".tmp";
    bool good = false;
    {
        // The inner block closes the stream before the file is renamed or removed.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write("TQM2", 4);
            put32(out, static_cast<std::uint32_t>(scene.meshes.size()));
            for (const Mesh& mesh : scene.meshes) {
                put32(out, static_cast<std::uint32_t>(mesh.vertices.size()));
                for (const std::uint32_t word :
                     {mesh.texture_width, mesh.texture_height, mesh.wrap_u, mesh.wrap_v,
                      mesh.texture_function, mesh.alpha_reference})
                    put32(out, word);
                for (const std::uint32_t word : mesh.texture_source) put32(out, word);
                put32(out, static_cast<std::uint32_t>(mesh.source_bytes.size()));
                put32(out, static_cast<std::uint32_t>(mesh.palette_bytes.size()));
                put_all(out, mesh.vertices);
                put_all(out, mesh.texels);
                put_all(out, mesh.source_bytes);
                put_all(out, mesh.palette_bytes);
            }
            // Flushing first brings out write errors still hidden in the buffer, so that good()
            // sees them; tellp gives -1 on a failed stream.
            out.flush();
            const std::streamoff length = out.tellp();
            good =
                out.good() && length >= 0 && static_cast<std::uint64_t>(length) <= max_file_bytes;
        }
    }
    if (good) {
        // The old model stays in place until the new one is complete.
        fs::rename(temporary, path, ec);
        if (!ec) return true;
    }
    fs::remove(temporary, ec);
    return false;
}

}  // namespace varnel::tq::model
