#pragma once
// Allegrex instruction decoding: one 32-bit guest word to its operation kind, raw fields and name.
// The interpreter and program analysis decode guest code through here.

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/cpu/instruction_table.h"

namespace quorvex {

struct DecodedInstruction {
    InstructionKind kind = InstructionKind::unknown;
    std::uint32_t word = 0;
    std::uint32_t rs = 0;      // bits 21-25
    std::uint32_t rt = 0;      // bits 16-20
    std::uint32_t rd = 0;      // bits 11-15
    std::uint32_t sa = 0;      // bits 6-10
    std::uint16_t imm = 0;     // bits 0-15, sign-extended by users where the immediate is signed
    std::uint32_t target = 0;  // bits 0-25
    std::string mnemonic;      // name, or a marker text for words the decoder does not know

    bool has_delay_slot() const { return kind_has_delay_slot(kind); }
    bool is_control_flow() const { return kind_is_control_flow(kind); }
};

// Kind and name of one word without building any text; the name views static storage.
struct InstructionClass {
    InstructionKind kind;
    std::string_view mnemonic;
};

// Never fails: words it does not know give kind vfpu_unsupported or unknown with a marker
// mnemonic.
DecodedInstruction decode_allegrex(std::uint32_t word);

// The same classification without the owned text (the interpreter's per-instruction path).
InstructionClass classify_allegrex(std::uint32_t word);

inline InstructionKind decode_allegrex_kind(std::uint32_t word) {
    return classify_allegrex(word).kind;
}

// VFPU vector size code of a word: 0 .s, 1 .p, 2 .t, 3 .q.
constexpr std::uint32_t vfpu_size_code(std::uint32_t word) {
    return ((word >> 15) & 1u) * 2u + ((word >> 7) & 1u);
}

}  // namespace quorvex
