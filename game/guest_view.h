#pragma once
// Loads through the translated code's memory view for the hooks and frame steps of the companion
// windows. A hook must never throw, so every load first checks, in 64 bits, that the whole value
// lies in the 32 MiB of guest RAM that every supported configuration maps; a load outside it
// reads as 0 (the callers' own range checks already keep their pointers inside).

#include <bit>
#include <cstdint>

#include "runtime/memory/memory.h"

namespace varnel::tq::guest_view {

constexpr std::uint64_t kRamStart = 0x08000000;
constexpr std::uint64_t kRamEnd = 0x0A000000;

constexpr bool in_ram(std::uint64_t address, std::uint64_t size) {
    return address >= kRamStart && address + size <= kRamEnd;
}

// low <= pointer <= high, and a multiple of `alignment` (1, 2 or 4).
constexpr bool pointer_in(std::uint64_t pointer, std::uint64_t low, std::uint64_t high,
                          std::uint32_t alignment = 4) {
    return pointer % alignment == 0 && pointer >= low && pointer <= high;
}

inline std::uint8_t u8(const quorvex::AotFastView& view, std::uint64_t address) {
    return in_ram(address, 1) ? view.aot_load8(static_cast<std::uint32_t>(address)) : 0;
}
inline std::uint16_t u16(const quorvex::AotFastView& view, std::uint64_t address) {
    return in_ram(address, 2) ? view.aot_load16(static_cast<std::uint32_t>(address)) : 0;
}
inline std::uint32_t u32(const quorvex::AotFastView& view, std::uint64_t address) {
    return in_ram(address, 4) ? view.aot_load32(static_cast<std::uint32_t>(address)) : 0;
}
inline float f32(const quorvex::AotFastView& view, std::uint64_t address) {
    return std::bit_cast<float>(u32(view, address));
}

}  // namespace varnel::tq::guest_view
