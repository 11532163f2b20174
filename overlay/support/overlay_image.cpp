#include "overlay/support/overlay_image.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "platform/byte_order.h"
#include "platform/numbers.h"
#include "runtime/memory/memory.h"

namespace varnel {

namespace {

constexpr std::array<std::uint8_t, 4> kMagic = {0x4D, 0x57, 0x6F, 0x33};  // "MWo3"

// Hex digits of either case and nothing else.
template <typename Value>
bool parse_hex(std::string_view text, Value& value) noexcept {
    const std::optional<std::uint64_t> parsed = platform::parse_unsigned(
        text, {.base = platform::NumberBase::hexadecimal}, std::numeric_limits<Value>::max());
    if (parsed) value = static_cast<Value>(*parsed);
    return parsed.has_value();
}

}  // namespace

void read_guest_bytes(const quorvex::GuestMemory& memory, std::uint32_t address,
                      std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = memory.load8(address + static_cast<std::uint32_t>(i));
}

std::optional<OverlayHeader> read_overlay_header(const quorvex::GuestMemory& memory,
                                                 std::uint32_t slot) {
    std::array<std::uint8_t, kOverlayHeaderSize> bytes;
    read_guest_bytes(memory, slot, bytes);
    using platform::load_le32;
    if (!std::equal(kMagic.begin(), kMagic.end(), bytes.begin()) || load_le32(&bytes[8]) != slot)
        return std::nullopt;
    OverlayHeader header;
    header.hashed_length = load_le32(&bytes[12]);
    header.total_length = load_le32(&bytes[16]) + header.hashed_length + kOverlayHeaderSize;
    const std::string_view name(reinterpret_cast<const char*>(&bytes[32]), 32);
    header.module_name = std::string(name.substr(0, name.find('\0')));
    return header;
}

std::uint64_t guest_range_hash(const quorvex::GuestMemory& memory, std::uint32_t address,
                               std::uint64_t length) {
    if (const std::uint8_t* bytes = memory.raw_pointer(address, length))
        return fnv1a64({bytes, static_cast<std::size_t>(length)});
    std::uint64_t state = kFnvOffsetBasis;
    for (std::uint64_t i = 0; i < length; ++i) {
        const std::uint8_t byte = memory.load8(address + static_cast<std::uint32_t>(i));
        state = (state ^ byte) * kFnvPrime;
    }
    return state;
}

std::uint64_t overlay_header_hash(const quorvex::GuestMemory& memory, std::uint32_t address) {
    return guest_range_hash(memory, address, kOverlayHeaderSize);
}

std::optional<std::uint64_t> overlay_index_hash(const quorvex::GuestMemory& memory,
                                                std::uint32_t slot, const OverlayHeader& header) {
    const std::uint64_t length = std::uint64_t{kOverlayHeaderSize} + header.hashed_length;
    if (length > 0xFFFFFFFFull) return std::nullopt;
    const std::uint8_t* bytes = memory.raw_pointer(slot, length);
    if (bytes == nullptr) return std::nullopt;
    return fnv1a64({bytes, static_cast<std::size_t>(length)});
}

std::optional<OverlayFileName> parse_overlay_file_name(const std::filesystem::path& path) {
    const std::string stem = path.stem().string();
    const std::string_view text = stem;
    std::size_t digits;
    if (text.size() > 5 && text.starts_with("libovl"))
        digits = 6;
    else if (text.size() > 2 && text.starts_with("ovl"))
        digits = 3;
    else
        return std::nullopt;

    const std::size_t n = text.size();
    const std::size_t last = text.rfind('_');
    if (digits + 9 >= n || text[digits + 8] != '_' || last == std::string_view::npos ||
        last <= digits + 9 || n - last != 17)
        return std::nullopt;

    OverlayFileName name;
    if (!parse_hex(text.substr(digits, 8), name.load_address) ||
        !parse_hex(text.substr(last + 1, 16), name.hash))
        return std::nullopt;
    return name;
}

bool is_library_file(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    return extension == ".so" || extension == ".dylib" || extension == ".dll";
}

}  // namespace varnel
