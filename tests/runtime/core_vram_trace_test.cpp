// Run with QUORVEX_TRACE_VRAM_READS set (read once per process).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "runtime/memory/memory.h"

namespace quorvex {
namespace {

TEST(VramReadTrace, ReportsEachBucketAtMostOncePerSecond) {
    GuestMemory memory(0x2000000);
    const AotFastView view = memory.aot_fast_view();
    ::testing::internal::CaptureStdout();
    view.aot_load32(0x04610000);  // a mirror of bucket 1: the first read reports at once
    view.aot_load8(0x44010004);   // the same bucket within the second: counted only
    view.aot_load16(0x04000000);  // bucket 0
    memory.load32(0x04010000);    // general loads are not traced
    view.aot_load32(0x08000000);  // nor is RAM
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "[vram] guest reads 0x4010000-0x4020000: 1 loads\n"
              "[vram] guest reads 0x4000000-0x4010000: 1 loads\n");
}

}  // namespace
}  // namespace quorvex
