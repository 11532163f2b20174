// Built with contraction forced on: prints the case results as hexadecimal words, one a line.
#include <cstdio>

#include "tests/runtime/cpu/fpu_contraction_cases.h"

int main() {
    for (const std::uint32_t bits : quorvex::contraction::compute_cases())
        std::printf("%08X\n", bits);
    return 0;
}
