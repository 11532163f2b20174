#pragma once
// Little-endian fields in host bytes of any alignment (and the odd big-endian one): the guest's
// executables, save files, overlay headers and the ad hoc wire formats all store their numbers this
// way, and so does the guest's memory. At run time on a little-endian host each is one unaligned
// copy, cheap enough for the guest memory's every load and store.

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace varnel::platform {

// Whether a run-time access may copy the host's bytes as they are.
constexpr bool host_copy() noexcept {
    return std::endian::native == std::endian::little && !std::is_constant_evaluated();
}

template <typename Byte>
constexpr std::uint16_t load_le16(const Byte* p) noexcept {
    static_assert(sizeof(Byte) == 1);
    if (host_copy()) {
        std::uint16_t value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[0]) |
                                      static_cast<std::uint8_t>(p[1]) << 8);
}

template <typename Byte>
constexpr std::uint32_t load_le32(const Byte* p) noexcept {
    static_assert(sizeof(Byte) == 1);
    if (host_copy()) {
        std::uint32_t value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
    return std::uint32_t{load_le16(p)} | std::uint32_t{load_le16(p + 2)} << 16;
}

template <typename Byte>
constexpr void store_le16(Byte* p, std::uint16_t value) noexcept {
    static_assert(sizeof(Byte) == 1);
    if (host_copy()) {
        std::memcpy(p, &value, sizeof value);
        return;
    }
    p[0] = static_cast<Byte>(value & 0xFF);
    p[1] = static_cast<Byte>(value >> 8);
}

template <typename Byte>
constexpr void store_le32(Byte* p, std::uint32_t value) noexcept {
    static_assert(sizeof(Byte) == 1);
    if (host_copy()) {
        std::memcpy(p, &value, sizeof value);
        return;
    }
    store_le16(p, static_cast<std::uint16_t>(value));
    store_le16(p + 2, static_cast<std::uint16_t>(value >> 16));
}

// Big-endian fields, for the formats that store them so (PNG chunks, the movie header).
template <typename Byte>
constexpr std::uint32_t load_be32(const Byte* p) noexcept {
    static_assert(sizeof(Byte) == 1);
    return std::uint32_t{static_cast<std::uint8_t>(p[0])} << 24 |
           std::uint32_t{static_cast<std::uint8_t>(p[1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(p[2])} << 8 | static_cast<std::uint8_t>(p[3]);
}

}  // namespace varnel::platform
