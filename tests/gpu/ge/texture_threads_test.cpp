// Snapshots decoded on three worker threads while the main thread decodes live textures: each
// thread's reused buffers are its own, so every result equals the main thread's.

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

#include "gpu/ge/texture_decode.h"
#include "tests/gpu/ge/texture_support.h"

namespace {

using namespace ge_test;
using varnel::gpu::TextureSnapshot;
using varnel::gpu::TextureState;

// Takes 120 snapshots of random textures, decodes them on three threads and compares them with
// live decodes made meanwhile on the main thread. The workers read only their snapshots, while the
// main thread reads guest memory.
TEST(TextureThreads, SnapshotsOnThreeWorkersMatchMainThreadDecoding) {
    auto memory = make_memory();
    std::mt19937 rng(91);
    fill_random(*memory, kTextureAt, 1u << 20, rng);
    fill_random(*memory, kClutAt, 2048, rng);
    constexpr int kPerWorker = 40;
    std::vector<TextureState> states;
    std::vector<TextureSnapshot> snapshots(3 * kPerWorker);
    for (auto& snap : snapshots) {
        states.push_back(random_state(rng));
        ASSERT_TRUE(varnel::gpu::snapshot_texture(*memory, states.back(), snap));
    }
    // Sized before the threads start, so no element moves while they write. Worker w fills 40 × w
    // up to 40 × w + 39, and the ranges never overlap.
    std::vector<std::vector<std::uint32_t>> from_workers(snapshots.size());
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w)
        workers.emplace_back([&, w] {
            for (int i = w * kPerWorker; i < (w + 1) * kPerWorker; ++i)
                varnel::gpu::decode_snapshot(snapshots[i], from_workers[i]);
        });
    std::vector<std::vector<std::uint32_t>> from_main(snapshots.size());
    for (std::size_t i = 0; i < states.size(); ++i)
        ASSERT_TRUE(varnel::gpu::decode_texture(*memory, states[i], from_main[i]));
    // Joining comes after the main decodes, to let them overlap, and before the comparison, which
    // reads what the workers wrote.
    for (auto& t : workers) t.join();
    for (std::size_t i = 0; i < states.size(); ++i) EXPECT_EQ(from_workers[i], from_main[i]) << i;
}

}  // namespace
