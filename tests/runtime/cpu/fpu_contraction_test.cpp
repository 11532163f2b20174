// Fused multiply-adds would change guest results: the project builds with -ffp-contract=off.
// The same cases run here with the project's flags and in a probe built with contraction forced
// on; the probe shows that the inputs really are sensitive to contraction, so the first test
// fails whenever the flag is lost on a machine with FMA. (Whether the compiler fuses inside the
// vector operations under contraction depends on its vectoriser; the plain statements, as
// translated code writes them, always fuse.)

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>

#include <gtest/gtest.h>

#include "tests/runtime/cpu/fpu_contraction_cases.h"

namespace quorvex {
namespace {

using contraction::kCaseCount;
using contraction::kCaseNames;

TEST(FpuContraction, ProjectBuildGivesTheConsoleBits) {
    const auto results = contraction::compute_cases();
    for (unsigned i = 0; i < kCaseCount; ++i) EXPECT_EQ(results[i], 0u) << kCaseNames[i];
}

TEST(FpuContraction, ForcedContractionChangesTheResult) {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("fma")) GTEST_SKIP() << "this processor has no fused multiply-add";
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(FPU_CONTRACTION_PROBE, "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::array<std::uint32_t, kCaseCount> fused{};
    for (unsigned i = 0; i < kCaseCount; ++i) {
        unsigned value = 0;
        ASSERT_EQ(std::fscanf(pipe.get(), "%8X", &value), 1) << "probe output line " << i;
        fused[i] = value;
    }
    EXPECT_NE(fused[contraction::kPlainStatementsCase], 0u)
        << "contraction no longer changes the plain statements: the case proves nothing";
}

}  // namespace
}  // namespace quorvex
