#pragma once
// A steady clock the statistics tests drive, and a capture of standard output.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gpu/vulkan/perf.h"

namespace varnel::perf::test {

inline std::int64_t fake_now_ns = 0;

inline void advance_us(std::int64_t us) { fake_now_ns += us * 1000; }

// Every test starts on a fresh state at steady time 0.
class PerfTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake_now_ns = 0;
        set_clock([] { return fake_now_ns; });
        reset_state();
        // Loads the settings now, so that nothing the store reports lands in a captured line.
        (void)options();
    }
    void TearDown() override { set_clock({}); }
};

// Runs `frames` guest frames of `real_us` each, virtual time advancing `virtual_us` a frame from
// `virtual_start`, all presented; answers what they printed.
inline std::string run_frames(int frames, std::int64_t real_us, std::uint64_t virtual_us,
                              std::uint64_t& virtual_time) {
    ::testing::internal::CaptureStdout();
    for (int i = 0; i < frames; ++i) {
        advance_us(real_us);
        virtual_time += virtual_us;
        end_frame(virtual_time, true);
    }
    return ::testing::internal::GetCapturedStdout();
}

}  // namespace varnel::perf::test
