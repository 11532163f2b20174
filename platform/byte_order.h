#pragma once
// Little-endian fields in host bytes of any alignment: the guest's executables, save files,
// overlay headers and the ad hoc wire formats all store their numbers this way.

#include <cstdint>

namespace varnel::platform {

template <typename Byte>
constexpr std::uint16_t load_le16(const Byte* p) noexcept {
    static_assert(sizeof(Byte) == 1);
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[0]) |
                                      static_cast<std::uint8_t>(p[1]) << 8);
}

template <typename Byte>
constexpr std::uint32_t load_le32(const Byte* p) noexcept {
    return std::uint32_t{load_le16(p)} | std::uint32_t{load_le16(p + 2)} << 16;
}

template <typename Byte>
constexpr void store_le16(Byte* p, std::uint16_t value) noexcept {
    static_assert(sizeof(Byte) == 1);
    p[0] = static_cast<Byte>(value & 0xFF);
    p[1] = static_cast<Byte>(value >> 8);
}

template <typename Byte>
constexpr void store_le32(Byte* p, std::uint32_t value) noexcept {
    store_le16(p, static_cast<std::uint16_t>(value));
    store_le16(p + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace varnel::platform
