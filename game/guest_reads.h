#pragma once
// Guarded reads of the game's memory for the game layer's per-frame steps: nothing here throws
// for what the game left in memory.

#include <cstdint>
#include <optional>
#include <span>

#include "game/guest_layout.h"
#include "runtime/memory/memory.h"

namespace varnel::tq::guest {

inline std::optional<std::uint32_t> word(const quorvex::GuestMemory& memory,
                                         std::uint32_t address) {
    if (!memory.contains(address, 4)) return {};
    return memory.load32(address);
}

inline std::uint32_t word_or_zero(const quorvex::GuestMemory& memory, std::uint32_t address) {
    return word(memory, address).value_or(0);
}

inline bool loaded(const quorvex::GuestMemory& memory, std::span<const layout::CodeWord> words) {
    for (const layout::CodeWord& w : words)
        if (word(memory, w.address) != w.word) return false;
    return true;
}

// A game pointer to `size` bytes: at least the lowest valid address, 4-byte aligned when asked,
// and the whole span in guest memory.
inline bool usable(const quorvex::GuestMemory& memory, std::uint32_t pointer, std::uint32_t size,
                   bool aligned) {
    return pointer >= layout::lowest_pointer && (!aligned || pointer % 4 == 0) &&
           memory.contains(pointer, size);
}

// The title-menu record's address when the pointer to it is usable.
inline std::optional<std::uint32_t> title_menu(const quorvex::GuestMemory& memory) {
    const std::uint32_t pointer = word_or_zero(memory, layout::title_menu_pointer);
    if (!usable(memory, pointer, layout::title_menu_size, true)) return {};
    return pointer;
}

}  // namespace varnel::tq::guest
