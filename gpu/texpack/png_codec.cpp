// The one file that compiles the PNG decoder and encoder, with only PNG enabled and every symbol
// kept inside this file.

#include "gpu/texpack/png_codec.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "platform/byte_order.h"

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION

#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wunused-function"
#elif defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#endif
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#if defined(__clang__)
#pragma clang diagnostic pop
#elif defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace varnel::gpu {
namespace {

// Pixels allocated by the decoder must go back through its own free function; as a deleter this
// also happens when copying them out throws.
struct StbFree {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
};

// The size that a PNG's header declares, read before the decoder sees the file: the decoder
// would take the memory first and report a huge image only as an unknown type.
bool declared_size(std::span<const std::uint8_t> bytes, std::uint32_t& width,
                   std::uint32_t& height) {
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes cover the signature (8), the chunk length (4), the chunk name (4), the width (4)
    // and the height (4). The size test comes first so that neither comparison reads past the end.
    // False leaves width and height untouched.
    if (bytes.size() < 24 || std::memcmp(bytes.data(), signature, 8) != 0 ||
        std::memcmp(bytes.data() + 12, "IHDR", 4) != 0) {
        return false;
    }
    // PNG stores its integers big-endian, whatever the host's order.
    width = platform::load_be32(bytes.data() + 16);
    height = platform::load_be32(bytes.data() + 20);
    return true;
}

// Some damaged streams end the decoder without a reason of its own.
std::string failure_reason() {
    const char* why = stbi_failure_reason();
    return why != nullptr && *why != '\0' ? why : "cannot decode";
}

// Output callback of the encoder; context is the vector that encode_png passes in. Growing it may
// throw, which encode_png catches.
void append_bytes(void* context, void* data, int size) {
    auto& out = *static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

}  // namespace

bool decode_png(std::span<const std::uint8_t> bytes, DecodedImage& image, std::string& reason) {
    // Reset first, so that every failure return leaves an empty image and not the result of an
    // earlier call.
    image = DecodedImage{};
    // The decoder takes the length as an int, so a larger span could not be passed on without
    // being cut.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        reason = bytes.empty() ? "missing or unreadable" : "too large";
        return false;
    }
    std::uint32_t declared_width = 0;
    std::uint32_t declared_height = 0;
    // A header that declared_size cannot read is no failure here: the data goes on to the decoder,
    // which supplies the reason.
    if (declared_size(bytes, declared_width, declared_height) &&
        (declared_width < 1 || declared_height < 1 || declared_width > max_replacement_size ||
         declared_height > max_replacement_size)) {
        reason = "too large";
        return false;
    }
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels)) {
        reason = failure_reason();
        return false;
    }
    // Repeats the limit on the size that the decoder itself reports, which also covers input whose
    // header was not recognised above. The signed values are tested for < 1 before the casts.
    if (width < 1 || height < 1 || static_cast<std::uint32_t>(width) > max_replacement_size ||
        static_cast<std::uint32_t>(height) > max_replacement_size) {
        reason = "too large";
        return false;
    }
    try {
        // The final 4 asks for RGBA whatever the file holds; channels receives the file's own
        // count and plays no part in the size below.
        std::unique_ptr<unsigned char, StbFree> pixels(
            stbi_load_from_memory(data, length, &width, &height, &channels, 4));
        if (!pixels) {
            reason = failure_reason();
            return false;
        }
        // Widened before multiplying; the largest accepted image, 8192 x 8192, takes 268435456
        // bytes.
        const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
        image.rgba.assign(pixels.get(), pixels.get() + size);
        image.width = static_cast<std::uint32_t>(width);
        image.height = static_cast<std::uint32_t>(height);
        return true;
    } catch (const std::bad_alloc&) {
        reason = "out of memory";
    } catch (const std::exception& e) {
        reason = e.what();
    }
    // Reached only from the handlers above, after the copy into image was interrupted.
    image = DecodedImage{};
    return false;
}

std::vector<std::uint8_t> encode_png(const std::uint8_t* rgba, std::uint32_t width,
                                     std::uint32_t height) {
    std::vector<std::uint8_t> out;
    // The row stride is passed as an int of width * 4 bytes, hence the tighter bound on the width.
    if (rgba == nullptr || width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX)
        return out;
    try {
        const int stride = static_cast<int>(width * 4);
        if (!stbi_write_png_to_func(append_bytes, &out, static_cast<int>(width),
                                    static_cast<int>(height), 4, rgba, stride)) {
            // Drops whatever was already appended, since callers recognise failure by an empty
            // result.
            out.clear();
        }
    } catch (...) {
        out.clear();
    }
    return out;
}

}  // namespace varnel::gpu
