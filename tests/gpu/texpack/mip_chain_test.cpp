// The mip chain the loader builds beside a decoded replacement: level sizes down to 1 x 1 and
// each texel the rounded mean of the 2 x 2 texels above it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gpu/texpack/mip_chain.h"

namespace varnel::gpu {
namespace {

// One channel value per texel, the same in all four channels.
std::vector<std::uint8_t> grey(const std::vector<std::uint8_t>& values) {
    std::vector<std::uint8_t> out;
    for (std::uint8_t v : values) out.insert(out.end(), 4, v);
    return out;
}

TEST(MipChain, LevelsAreMeansOfTheTexelsAbove) {
    struct Case {
        std::string name;
        std::uint32_t width, height;
        std::vector<std::uint8_t> texels;  // grey
        std::vector<std::uint8_t> chain;   // grey, levels 1 and up
        std::uint32_t levels;
    };
    const std::vector<Case> cases{
        {"one texel has no further level", 1, 1, {9}, {}, 1},
        {"2 x 2 rounds half up", 2, 2, {0, 1, 1, 0}, {1}, 2},
        {"4 x 2 halves to 2 x 1 then 1 x 1", 4, 2, {0, 4, 8, 12, 0, 4, 8, 12}, {2, 10, 6}, 3},
        {"a column keeps its width of one", 1, 4, {0, 4, 8, 12}, {2, 10, 6}, 3},
        {"an odd size leaves its last row and column out",
         3,
         3,
         {0, 0, 90, 0, 0, 90, 30, 30, 60},
         {0},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> texels = grey(c.texels);
        EXPECT_EQ(build_mip_chain(texels.data(), c.width, c.height), grey(c.chain));
        EXPECT_EQ(mip_level_count(c.width, c.height), c.levels);
    }
    EXPECT_EQ(mip_level_count(1024, 1024), 11u);
    EXPECT_EQ(mip_level_count(1000, 600), 10u);
}

TEST(MipChain, ChannelsAreAveragedApart) {
    const std::vector<std::uint8_t> texels{255, 0, 0,   255, 0,   255, 0,   255,
                                           0,   0, 255, 255, 255, 255, 255, 0};
    EXPECT_EQ(build_mip_chain(texels.data(), 2, 2),
              (std::vector<std::uint8_t>{128, 128, 128, 191}));
}

}  // namespace
}  // namespace varnel::gpu
