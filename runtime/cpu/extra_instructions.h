#pragma once
// The extra instructions: 23 rarely used encodings (ll/sc, the unaligned quad loads and stores
// and a set of uncommon vector operations) that translated code hands to the runtime through
// the host table and the interpreter runs as decoded kind `extra`. The same classification gives
// the decoder their names. The first use of each one in a process is announced on stderr.

#include <cstdint>
#include <string_view>

#include "runtime/cpu/context.h"

namespace quorvex {

class GuestMemory;
class Runtime;

enum class ExtraInstruction : std::uint32_t {
    none = 0,
    ll,
    sc,
    lvl_q,
    lvr_q,
    svl_q,
    svr_q,
    vsbn,
    vdet,
    vwbn,
    vrnds,
    vsbz,
    vlgb,
    vi2c,
    vi2us,
    vsrt1,
    vsrt2,
    vsrt3,
    vsrt4,
    vbfy2,
    vmfvc,
    vmtvc,
    vt4444,
    vt5551,
};

inline constexpr std::uint32_t extra_instruction_count = 24;  // including none

// The extra instruction a word encodes, or none.
constexpr ExtraInstruction classify_extra_instruction(std::uint32_t word) noexcept {
    using E = ExtraInstruction;
    const std::uint32_t opcode = word >> 26, op3 = (word >> 23) & 7u, fmt = (word >> 21) & 31u,
                        rt = (word >> 16) & 31u;
    switch (opcode) {
    case 48: return E::ll;
    case 56: return E::sc;
    case 53: return (word & 2u) ? E::lvr_q : E::lvl_q;
    case 61: return (word & 2u) ? E::svr_q : E::svl_q;
    case 24: return op3 == 2 ? E::vsbn : E::none;
    case 25: return op3 == 6 ? E::vdet : E::none;
    case 52:
        if (fmt >= 24) return E::vwbn;
        if (fmt == 1) {
            switch (rt) {
            case 0: return E::vrnds;
            case 22: return E::vsbz;
            case 23: return E::vlgb;
            case 29: return E::vi2c;
            case 30: return E::vi2us;
            default: return E::none;
            }
        }
        if (fmt == 2) {
            switch (rt) {
            case 0: return E::vsrt1;
            case 1: return E::vsrt2;
            case 8: return E::vsrt3;
            case 9: return E::vsrt4;
            case 3: return E::vbfy2;
            case 16: return E::vmfvc;
            case 17: return E::vmtvc;
            case 25: return E::vt4444;
            case 26: return E::vt5551;
            default: return E::none;
            }
        }
        return E::none;
    default: return E::none;
    }
}

// The name of the word's extra instruction; empty for every other word.
std::string_view extra_instruction_name(std::uint32_t word) noexcept;

// Runs one extra instruction on the context and guest memory; pc is not touched.
// Throws Error("execute_extra_instruction: not an extra instruction") for any other word, before
// anything is printed or changed; guest memory errors pass through unchanged.
void execute_extra_instruction(GuestMemory& memory, AllegrexContext& context, std::uint32_t address,
                               std::uint32_t word);

// The same on the runtime's guest memory (defined with the runtime, which calls the form above).
void execute_extra_instruction(Runtime& runtime, AllegrexContext& context, std::uint32_t address,
                               std::uint32_t word);

}  // namespace quorvex
