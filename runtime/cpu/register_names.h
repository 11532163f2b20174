#pragma once
// The general registers' assembler names, and the " v0=0x..." fields that traces and
// diagnostics print them with.

#include <initializer_list>
#include <string>

#include "runtime/base/error.h"
#include "runtime/cpu/context.h"

namespace quorvex {

inline constexpr const char* gpr_names[32] = {
    "zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
    "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
    "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra",
};

// Each register as " name=" and its value in hex, in the order given.
inline std::string register_fields(const AllegrexContext& context,
                                   std::initializer_list<unsigned> registers) {
    std::string text;
    for (const unsigned r : registers) {
        text += ' ';
        text += gpr_names[r];
        text += '=';
        text += hex32(context.gpr[r]);
    }
    return text;
}

}  // namespace quorvex
