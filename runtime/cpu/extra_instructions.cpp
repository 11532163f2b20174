// Execution of the extra instructions, built on the shared vector-unit machinery so that the
// interpreter and translated code (through the host table) give the same results.

#include "runtime/cpu/extra_instructions.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "runtime/base/error.h"
#include "runtime/cpu/vfpu/vfpu.h"
#include "runtime/memory/memory.h"

namespace quorvex {

namespace {

// Indexed by the numeric value of ExtraInstruction, so the order must follow the enum; a new
// instruction needs its name at the matching position.
constexpr std::string_view kNames[extra_instruction_count] = {
    "",      "ll",    "sc",    "lvl.q", "lvr.q", "svl.q", "svr.q",  "vsbn",
    "vdet",  "vwbn",  "vrnds", "vsbz",  "vlgb",  "vi2c",  "vi2us",  "vsrt1",
    "vsrt2", "vsrt3", "vsrt4", "vbfy2", "vmfvc", "vmtvc", "vt4444", "vt5551",
};

// Bit i set once extra instruction i has run in this process; never cleared.
std::atomic<std::uint32_t> first_use_set{0};

// Logs an instruction once per process, even when several threads meet it together. Each
// instruction owns one bit of a 32-bit set, so the enum values must stay below 32.
void announce_first_use(ExtraInstruction which, std::uint32_t address, std::uint32_t word) {
    const std::uint32_t bit = 1u << static_cast<std::uint32_t>(which);
    std::uint32_t seen = first_use_set.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends either when this thread sets the bit and
    // prints, or when it finds that another thread has set it. Relaxed order is enough because the
    // bit guards no other data.
    while ((seen & bit) == 0) {
        if (first_use_set.compare_exchange_weak(seen, seen | bit, std::memory_order_relaxed)) {
            const std::string_view name = kNames[static_cast<std::uint32_t>(which)];
            std::fprintf(stderr,
                         "[instruction] first use of %.*s (0x%08X) at 0x%08X: UNVERIFIED, not yet "
                         "exercised by a real game; check the result and update "
                         "docs/INSTRUCTION_COVERAGE.md\n",
                         static_cast<int>(name.size()), name.data(), word, address);
            std::fflush(stderr);
            return;
        }
    }
}

// Widens the low 16 bits with their sign and returns them unsigned, so that adding them to a
// register wraps as a 32-bit address: 0xFFFC becomes 0xFFFFFFFC, which adds as -4.
std::uint32_t signed_immediate(std::uint32_t word) {
    return static_cast<std::uint32_t>(
        static_cast<std::int32_t>(static_cast<std::int16_t>(word & 0xFFFFu)));
}

struct VectorFields {
    unsigned vd, vs, vt, n;
    explicit VectorFields(std::uint32_t word)
        : vd(vfpu_vd(word)), vs(vfpu_vs(word)), vt(vfpu_vt(word)), n(vfpu_lanes(word)) {}
};

// s: vs with PFXS over n lanes, zero beyond, as bits.
void read_source_bits(const AllegrexContext& ctx, std::uint32_t* s, unsigned vs, unsigned n) {
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector_with_source_prefix(ctx, v, vs, n, kVfpuPrefixS);
    for (unsigned i = 0; i < 4; ++i) s[i] = float_bits(v[i]);
}

void write_result_bits(AllegrexContext& ctx, const std::uint32_t* bits, unsigned vd, unsigned n) {
    // Only the first n lanes are filled, and only n are passed on to be written, so callers must
    // supply at least n valid entries in bits.
    float v[4];
    for (unsigned i = 0; i < n; ++i) v[i] = bits_float(bits[i]);
    write_vfpu_vector_with_destination_prefix(ctx, v, vd, n);
}

// The biased exponent: 1.0 gives 127. 0 marks zeros and denormals, 255 infinities and NaNs; the
// operations below treat those two values as special cases.
std::uint32_t exponent_of(std::uint32_t bits) { return (bits >> 23) & 0xFFu; }

// vsbn, vsbz, vlgb, vwbn: lane 0 transformed, lanes 1 to n-1 copied from s.
template <typename Lane0>
void lane0_operation(AllegrexContext& ctx, std::uint32_t word, Lane0 lane0) {
    const VectorFields f(word);
    std::uint32_t s[4];
    read_source_bits(ctx, s, f.vs, f.n);
    // Only this lane changes, and it is transformed after the source prefix was applied, so the
    // callback sees the modified value.
    s[0] = lane0(s[0]);
    write_result_bits(ctx, s, f.vd, f.n);
}

// vsrt1-4 and vbfy2: four lanes from s zero-filled beyond n, n lanes written.
template <typename Shuffle>
void four_lane_operation(AllegrexContext& ctx, std::uint32_t word, Shuffle shuffle) {
    const VectorFields f(word);
    float s[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    read_vfpu_vector_with_source_prefix(ctx, s, f.vs, f.n, kVfpuPrefixS);
    float d[4];
    shuffle(s, d);
    write_vfpu_vector_with_destination_prefix(ctx, d, f.vd, f.n);
}

// vi2us, vt4444, vt5551: pairs of source lanes into one result lane each.
template <typename Pack>
void pair_operation(AllegrexContext& ctx, std::uint32_t word, Pack pack) {
    const VectorFields f(word);
    std::uint32_t s[4], d[2];
    read_source_bits(ctx, s, f.vs, f.n);
    // Packing yields fewer lanes than were read, so the returned count m, not f.n, sets how many
    // are written.
    const unsigned m = vfpu_detail::pack_colour_pairs(s, f.n, d, pack);
    write_result_bits(ctx, d, f.vd, m);
}

// vsrt1 to vsrt4: each result lane is the min or max of two source lanes.
struct SortLane {
    bool is_max;
    unsigned a, b;
};
// The row is the instruction, vsrt1 to vsrt4, and the column the result lane. For the source 3, 1,
// 2, 4 the first row gives 1, 3, 2, 4 and the third gives 3, 1, 4, 2.
constexpr SortLane kSortLanes[4][4] = {
    {{false, 0, 1}, {true, 0, 1}, {false, 2, 3}, {true, 2, 3}},
    {{false, 0, 3}, {false, 1, 2}, {true, 1, 2}, {true, 0, 3}},
    {{true, 0, 1}, {false, 0, 1}, {true, 2, 3}, {false, 2, 3}},
    {{true, 0, 3}, {true, 1, 2}, {false, 1, 2}, {false, 0, 3}},
};

void execute_vector_extra(ExtraInstruction which, AllegrexContext& ctx, std::uint32_t word) {
    using E = ExtraInstruction;
    const VectorFields f(word);
    switch (which) {
    case E::vsbn: {
        float t[4];
        // vt is read before lane0_operation writes vd, since the two registers may overlap.
        read_vfpu_vector_with_source_prefix(ctx, t, f.vt, f.n, kVfpuPrefixT);
        const std::uint32_t t0 = float_bits(t[0]);
        lane0_operation(ctx, word, [t0](std::uint32_t s0) {
            const std::uint32_t e = exponent_of(s0);
            if (e == 0 || e == 255) return s0;
            // Replaces the exponent with the integer in t0 plus the bias, modulo 256. With s0 =
            // 1.5 and t0 = 3 the exponent becomes 130 and the result 12.0.
            return (s0 & ~kFloatExponentMask) | (((t0 + 127u) & 0xFFu) << 23);
        });
        return;
    }
    case E::vdet: {
        // Zero beyond the vector's size: a single-lane form reads lanes 1 too.
        float s[4] = {0.0f, 0.0f, 0.0f, 0.0f}, t[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        read_vfpu_vector_with_source_prefix(ctx, s, f.vs, f.n, kVfpuPrefixS);
        read_vfpu_vector_with_source_prefix(ctx, t, f.vt, f.n, kVfpuPrefixT);
        // s0 t1 - s1 t0, rounded as every multi-term result.
        const float factors[2] = {s[0], -s[1]}, others[2] = {t[1], t[0]};
        // Serves only to detect NaN. Products of two floats cannot overflow a double, so NaN here
        // comes from NaN or infinite inputs; those take the separate path through guest_mul.
        const double exact = static_cast<double>(s[0]) * t[1] - static_cast<double>(s[1]) * t[0];
        const float x = std::isnan(exact)
                            ? guest_mul(s[0], t[1]) - guest_mul(s[1], t[0])
                            : vfpu_detail::sum_of_products_toward_zero(factors, others, 2, false);
        write_vfpu_vector_with_destination_prefix(ctx, &x, f.vd, 1);
        return;
    }
    case E::vwbn: {
        const std::uint32_t u = (word >> 16) & 0xFFu;
        lane0_operation(ctx, word, [u](std::uint32_t s0) {
            const std::uint32_t e = exponent_of(s0);
            // With no normal mantissa to shift, u is merged into the exponent bits already there:
            // 255 stays 255, and 0 becomes u.
            if (e == 0 || e == 255) return s0 | (u << 23);
            std::uint32_t m = (s0 & kFloatMantissaMask) | 0x800000u;
            // Moves the mantissa, with its implicit bit made explicit, by the distance between the
            // exponents modulo 16. For 1.0 (e = 127) and u = 130, 0x800000 shifts right by 3 to
            // 0x100000, and the result is 0x41100000.
            if (u > e)
                m >>= (u - e) % 16;
            else
                m <<= (e - u) % 16;
            return (s0 & kFloatSignBit) | (m & kFloatMantissaMask) | (u << 23);
        });
        return;
    }
    case E::vrnds: {
        // The operand is the register named by the vd field, which is a source here. No vector
        // result is written, so the prefixes are consumed by an explicit call.
        float x = bits_float(ctx.vpr[AllegrexContext::vfpu_scalar_index(f.vd)]);
        apply_vfpu_source_prefix(ctx, &x, 1, kVfpuPrefixS);
        seed_vfpu_random(ctx, float_bits(x));
        eat_vfpu_prefixes(ctx);
        return;
    }
    case E::vsbz:
        lane0_operation(ctx, word, [](std::uint32_t s0) {
            if (float_bits_is_nan(s0) || exponent_of(s0) == 0) return s0;
            // Forces the exponent to 127 and drops the sign, which puts the result in [1, 2):
            // -12.0 becomes 1.5. Infinity has a zero mantissa and gives 1.0.
            return (s0 & kFloatMantissaMask) | 0x3F800000u;
        });
        return;
    case E::vlgb:
        lane0_operation(ctx, word, [](std::uint32_t s0) {
            const std::uint32_t e = exponent_of(s0);
            if (e == 255) return s0;
            // Zeros and denormals give negative infinity as bits; a normal value gives its
            // unbiased exponent as a float, so 8.0 gives 3.0.
            if (e == 0) return 0xFF800000u;
            return float_bits(static_cast<float>(static_cast<int>(e) - 127));
        });
        return;
    case E::vi2c: {
        std::uint32_t s[4], packed = 0;
        read_source_bits(ctx, s, f.vs, f.n);
        // Keeps the top byte of each lane, lane 0 lowest: top bytes 0x11, 0x22, 0x33, 0x44 pack to
        // 0x44332211.
        for (unsigned i = 0; i < f.n; ++i) packed |= (s[i] >> 24) << (8 * i);
        write_result_bits(ctx, &packed, f.vd, 1);
        return;
    }
    case E::vi2us:
        pair_operation(ctx, word, [](std::uint32_t lane) {
            // Clamping negatives to 0 first keeps the result within 16 bits: 0x7FFFFFFF gives
            // 0xFFFF.
            return static_cast<std::uint32_t>(std::max(static_cast<std::int32_t>(lane), 0)) >> 15;
        });
        return;
    case E::vsrt1:
    case E::vsrt2:
    case E::vsrt3:
    case E::vsrt4: {
        // The subtraction needs vsrt1 to vsrt4 to be consecutive in the enum and in the order of
        // the table's rows.
        const SortLane* lanes =
            kSortLanes[static_cast<unsigned>(which) - static_cast<unsigned>(E::vsrt1)];
        four_lane_operation(ctx, word, [lanes](const float* s, float* d) {
            for (unsigned i = 0; i < 4; ++i) {
                const SortLane& l = lanes[i];
                d[i] = l.is_max ? vfpu_max_num(s[l.a], s[l.b]) : vfpu_min_num(s[l.a], s[l.b]);
            }
        });
        return;
    }
    case E::vbfy2:
        four_lane_operation(ctx, word, [](const float* s, float* d) {
            // s and d are separate arrays, so overlapping registers do no harm. 1, 2, 3, 4 gives
            // 4, 6, -2, -2.
            d[0] = guest_add(s[0], s[2]);
            d[1] = guest_add(s[1], s[3]);
            d[2] = s[0] - s[2];
            d[3] = s[1] - s[3];
        });
        return;
    case E::vmfvc: {
        // Seven bits can name 128 control registers but the array is used for 0 to 15; higher
        // numbers read as 0 here, and writes to them in vmtvc are dropped. Both copy the value
        // without applying prefixes.
        const unsigned control = (word >> 8) & 0x7Fu;
        ctx.vpr[AllegrexContext::vfpu_scalar_index(f.vd)] =
            control <= 15 ? ctx.vfpu_ctrl[control] : 0u;
        return;
    }
    case E::vmtvc: {
        const unsigned control = word & 0x7Fu;
        if (control < 16)
            ctx.vfpu_ctrl[control] = ctx.vpr[AllegrexContext::vfpu_scalar_index(f.vs)];
        return;
    }
    case E::vt4444:
        pair_operation(ctx, word, [](std::uint32_t u) {
            // Keeps the top four bits of each byte: 0xFF804020 becomes 0xF842.
            return ((u >> 4) & 0xFu) | (((u >> 12) & 0xFu) << 4) | (((u >> 20) & 0xFu) << 8) |
                   ((u >> 28) << 12);
        });
        return;
    case E::vt5551:
        pair_operation(ctx, word, [](std::uint32_t u) {
            // Keeps the top five bits of the three low bytes and the top bit of the highest:
            // 0xFF804020 becomes 0xC104.
            return ((u >> 3) & 0x1Fu) | (((u >> 11) & 0x1Fu) << 5) | (((u >> 19) & 0x1Fu) << 10) |
                   ((u >> 31) << 15);
        });
        return;
    default: return;
    }
}

}  // namespace

std::string_view extra_instruction_name(std::uint32_t word) noexcept {
    return kNames[static_cast<std::uint32_t>(classify_extra_instruction(word))];
}

void execute_extra_instruction(GuestMemory& memory, AllegrexContext& ctx, std::uint32_t address,
                               std::uint32_t word) {
    using E = ExtraInstruction;
    const E which = classify_extra_instruction(word);
    // Checked before anything is logged or executed, so a wrong word changes no guest state.
    if (which == E::none) throw Error("execute_extra_instruction: not an extra instruction");
    announce_first_use(which, address, word);

    const unsigned rs = (word >> 21) & 31u, rt = (word >> 16) & 31u;
    switch (which) {
    case E::ll: ctx.set_gpr(rt, memory.aot_load32(ctx.gpr[rs] + signed_immediate(word))); return;
    case E::sc:
        // rt is both the value to store and the place for the status, so the store must come
        // first. The status written is always 1.
        memory.aot_store32(ctx.gpr[rs] + signed_immediate(word), ctx.gpr[rt]);
        ctx.set_gpr(rt, 1);
        return;
    case E::lvl_q:
    case E::lvr_q: execute_vfpu_lvlr_q(ctx, memory, word); return;
    case E::svl_q:
    case E::svr_q: execute_vfpu_svlr_q(ctx, memory, word); return;
    default: execute_vector_extra(which, ctx, word); return;
    }
}

}  // namespace quorvex
