#pragma once
// Vector-unit loads and stores (lv.s, sv.s, lv.q, sv.q and the unaligned quad forms lvl.q,
// lvr.q, svl.q, svr.q). They take any guest memory with the fast accessors `aot_load32` and
// `aot_store32` (the runtime's GuestMemory, or an AotFastView in translated code), so every
// caller goes through the same fast path with its slow-path fallback. No alignment is checked
// and no prefix is applied or consumed.

#include <cstdint>

#include "runtime/cpu/context.h"

namespace quorvex {

namespace vfpu_detail {
constexpr std::uint32_t vfpu_memory_address(const AllegrexContext& ctx,
                                            std::uint32_t word) noexcept {
    const auto offset = static_cast<std::uint32_t>(
        static_cast<std::int32_t>(static_cast<std::int16_t>(word & 0xFFFFu)));
    return ctx.gpr[(word >> 21) & 31u] + (offset & ~3u);
}
// lv.s / sv.s: the scalar rt | (bits 0-1) × 32.
constexpr unsigned vfpu_memory_scalar(std::uint32_t word) noexcept {
    return ((word >> 16) & 31u) | ((word & 3u) << 5);
}
// The quad forms: the 4-lane vector rt | (bit 0) × 32; bit 1 chooses the variant where it counts.
constexpr unsigned vfpu_memory_quad(std::uint32_t word) noexcept {
    return ((word >> 16) & 31u) | ((word & 1u) << 5);
}
inline std::uint32_t& quad_lane(AllegrexContext& ctx, unsigned reg, unsigned lane) noexcept {
    return ctx.vpr[AllegrexContext::vfpu_vector_lane_index(reg, 4, lane)];
}
}  // namespace vfpu_detail

template <typename Memory>
void execute_vfpu_lv_s(AllegrexContext& ctx, Memory& memory, std::uint32_t word) {
    const std::uint32_t value = memory.aot_load32(vfpu_detail::vfpu_memory_address(ctx, word));
    ctx.vpr[AllegrexContext::vfpu_scalar_index(vfpu_detail::vfpu_memory_scalar(word))] = value;
}

template <typename Memory>
void execute_vfpu_sv_s(const AllegrexContext& ctx, Memory& memory, std::uint32_t word) {
    memory.aot_store32(
        vfpu_detail::vfpu_memory_address(ctx, word),
        ctx.vpr[AllegrexContext::vfpu_scalar_index(vfpu_detail::vfpu_memory_scalar(word))]);
}

template <typename Memory>
void execute_vfpu_lv_q(AllegrexContext& ctx, Memory& memory, std::uint32_t word) {
    const std::uint32_t address = vfpu_detail::vfpu_memory_address(ctx, word);
    const unsigned reg = vfpu_detail::vfpu_memory_quad(word);
    std::uint32_t lanes[4];
    for (unsigned i = 0; i < 4; ++i) lanes[i] = memory.aot_load32(address + 4 * i);
    for (unsigned i = 0; i < 4; ++i) vfpu_detail::quad_lane(ctx, reg, i) = lanes[i];
}

template <typename Memory>
void execute_vfpu_sv_q(AllegrexContext& ctx, Memory& memory, std::uint32_t word) {
    const std::uint32_t address = vfpu_detail::vfpu_memory_address(ctx, word);
    const unsigned reg = vfpu_detail::vfpu_memory_quad(word);
    for (unsigned i = 0; i < 4; ++i)
        memory.aot_store32(address + 4 * i, vfpu_detail::quad_lane(ctx, reg, i));
}

// lvl.q (word bit 1 clear) and lvr.q (set): with k = (a >> 2) & 3, lvl.q fills lanes 3 down to
// 3-k from a downwards and lvr.q lanes 0 up to 3-k from a upwards; other lanes keep their value.
template <typename Memory>
void execute_vfpu_lvlr_q(AllegrexContext& ctx, Memory& memory, std::uint32_t word) {
    const std::uint32_t address = vfpu_detail::vfpu_memory_address(ctx, word);
    const unsigned reg = vfpu_detail::vfpu_memory_quad(word);
    const unsigned k = (address >> 2) & 3u;
    std::uint32_t lanes[4];
    for (unsigned i = 0; i < 4; ++i) lanes[i] = vfpu_detail::quad_lane(ctx, reg, i);
    if ((word & 2u) == 0) {
        for (unsigned j = 0; j <= k; ++j) lanes[3 - j] = memory.aot_load32(address - 4 * j);
    } else {
        for (unsigned j = 0; j <= 3 - k; ++j) lanes[j] = memory.aot_load32(address + 4 * j);
    }
    for (unsigned i = 0; i < 4; ++i) vfpu_detail::quad_lane(ctx, reg, i) = lanes[i];
}

// svl.q (bit 1 clear) and svr.q (set): the mirror images of the loads; registers unchanged.
template <typename Memory>
void execute_vfpu_svlr_q(AllegrexContext& ctx, Memory& memory, std::uint32_t word) {
    const std::uint32_t address = vfpu_detail::vfpu_memory_address(ctx, word);
    const unsigned reg = vfpu_detail::vfpu_memory_quad(word);
    const unsigned k = (address >> 2) & 3u;
    if ((word & 2u) == 0) {
        for (unsigned j = 0; j <= k; ++j)
            memory.aot_store32(address - 4 * j, vfpu_detail::quad_lane(ctx, reg, 3 - j));
    } else {
        for (unsigned j = 0; j <= 3 - k; ++j)
            memory.aot_store32(address + 4 * j, vfpu_detail::quad_lane(ctx, reg, j));
    }
}

}  // namespace quorvex
