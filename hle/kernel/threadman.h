#pragma once
// The thread-manager module: the console's "ThreadManForUser" and "Kernel_Library" functions,
// each turning the guest's argument registers into operations on the guest kernel.

#include <cstdint>

#include "runtime/cpu/context.h"

namespace varnel {

class HleRegistrar;

// Argument `index` of an HLE call: a0 to a3, then t0 to t3.
inline std::uint32_t arg(const quorvex::AllegrexContext& context, std::uint32_t index) {
    return context.gpr[4 + index];
}
// Two consecutive argument registers from `index`, the low word first.
inline std::uint64_t arg64(const quorvex::AllegrexContext& context, std::uint32_t index) {
    return (std::uint64_t{context.gpr[5 + index]} << 32) | context.gpr[4 + index];
}

void register_threadman(HleRegistrar& registrar);

}  // namespace varnel
