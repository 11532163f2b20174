// The statistics' trace lines, in a process with SKRQ_TRACE_STALLS and SKRQ_TRACE_RENDER set:
// slow frames, the stall table of each second and the render split.

#include <gtest/gtest.h>

#include "gpu/vulkan/perf.h"
#include "tests/gpu/vulkan/perf_test_support.h"

namespace varnel::perf {
namespace {

using namespace varnel::perf::test;

using PerfTrace = PerfTest;

TEST_F(PerfTrace, SlowFrameLine) {
    std::uint64_t t = 0;
    add_render_time(10'000'000);  // below its wait: render shows 0
    add_wait_time(8'000'000, Stall::fence);
    add_wait_time(4'000'000, Stall::acquire);
    add_pacing_time(1'000'000);
    add_gpu_time(3.5);
    EXPECT_EQ(run_frames(1, 50000, 50000, t),
              "[slow-frame] 1 50.0 ms | guest 37.0 render 0.0 wait 13.0 ms | gpu(prev) 3.5 ms | "
              "fence 8.00 x1 acquire 4.00 x1 pacing 1.00 x1\n");
    EXPECT_EQ(run_frames(1, 40000, 40000, t), "");  // not above 40 ms
    note_stall(Stall::pipeline, 2'500'000);
    note_stall(Stall::pipeline, 500'000);
    EXPECT_EQ(run_frames(1, 41000, 41000, t),
              "[slow-frame] 3 41.0 ms | guest 41.0 render 0.0 wait 0.0 ms | gpu(prev) n/a | "
              "pipeline 3.00 x2\n");
    EXPECT_EQ(run_frames(1, 60000, 60000, t),
              "[slow-frame] 4 60.0 ms | guest 60.0 render 0.0 wait 0.0 ms | gpu(prev) n/a | "
              "none\n");

    // The frame count since start survives a restart of the measurement.
    restart_measurement();
    EXPECT_EQ(run_frames(1, 45000, 45000, t).rfind("[slow-frame] 5 45.0 ms", 0), 0u);
}

TEST_F(PerfTrace, StallsAndRenderSplitOncePerSecond) {
    std::uint64_t t = 0;
    // First second: the render split only starts its clock.
    std::string out;
    for (int i = 0; i < 25; ++i) {
        add_wait_time(i == 0 ? 6'000'000 : 2'000'000, Stall::fence);
        if (i % 5 == 0) note_stall(Stall::upload, 1'000'000);
        add_split(Split::lists, 9'000'000);
        out += run_frames(1, 40000, 40000, t);
    }
    EXPECT_EQ(out,
              "[stalls] ms per frame over 25 frames: fence 2.16 max 6.00 x25 upload 0.20 max "
              "1.00 x5\n");

    // Second second: 25 frames with known split sums; split ticks are nanoseconds here.
    out.clear();
    for (int i = 0; i < 25; ++i) {
        add_split(Split::lists, 5'000'000);
        add_split(Split::decode, 1'500'000);
        add_split(Split::draw, 2'500'000);
        add_split(Split::texture, 750'000);
        add_split(Split::record, 500'000);
        add_split(Split::summary, 250'000);
        add_split(Split::interp, 400'000);
        add_split(Split::replay, 100'000);
        add_split(Split::present, 300'000);
        {
            SplitScope scope(Split::writeback);
            advance_us(50);
        }
        out += run_frames(1, 40000 - 50, 40000, t);
    }
    EXPECT_EQ(out,
              "[render-split] ms per game frame: lists 5.00 = parse 1.00 + decode 1.50 + draw "
              "2.50 (host 1.00, texture 0.75, record 0.50, summary 0.25) | interp 0.40 replay "
              "0.10 present 0.20 writeback 0.05\n"
              "[stalls] ms per frame over 25 frames: none\n");
    EXPECT_TRUE(split_enabled());
}

}  // namespace
}  // namespace varnel::perf
