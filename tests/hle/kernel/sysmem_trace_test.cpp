// Traced DMA copies that touch video memory: the line on standard output, the note of a copy
// out of VRAM, and the end of the lines after 400 copies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hle/kernel/sysmem.h"
#include "tests/hle/kernel/sysmem_harness.h"

namespace varnel::testing {
namespace {

struct Noted {
    std::uint32_t destination, source, size;
    friend bool operator==(const Noted&, const Noted&) = default;
};
std::vector<Noted> g_noted;

void note(std::uint32_t destination, std::uint32_t source, std::uint32_t size) {
    g_noted.push_back({destination, source, size});
}

TEST_F(SysmemTest, TracedCopiesPrintAndNoteVramSources) {
    set_vram_copy_observer(kernel, &note);
    const auto copy = [&](std::uint32_t destination, std::uint32_t source, std::uint32_t count) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(call("sceDmac", "sceDmacMemcpy", {destination, source, count}), 0u);
        return ::testing::internal::GetCapturedStdout();
    };

    memory().store32(0x04000000, 0x11223344);
    EXPECT_EQ(copy(0x08800000, 0x04000000, 512),
              "[fbtex] sceDmacMemcpy 0x4000000 -> 0x8800000 (512 bytes)\n");
    EXPECT_EQ(memory().load32(0x08800000), 0x11223344u);
    EXPECT_EQ(g_noted, (std::vector<Noted>{{0x08800000, 0x04000000, 512}}));

    // Into video memory (through a mirror): a line, no note.
    EXPECT_EQ(copy(0x44100000, 0x08A00000, 16),
              "[fbtex] sceDmacMemcpy 0x8a00000 -> 0x44100000 (16 bytes)\n");
    EXPECT_EQ(g_noted.size(), 1u);
    // RAM to RAM is not traced.
    EXPECT_EQ(copy(0x08A00000, 0x08B00000, 16), "");

    for (int i = 2; i < 400; ++i) copy(0x08A00000, 0x04000000, 4);
    EXPECT_EQ(copy(0x08A00000, 0x04000000, 4), "");
    // Past the line budget the copy out of VRAM is still noted.
    EXPECT_EQ(g_noted.size(), 400u);
    set_vram_copy_observer(kernel, nullptr);
}

}  // namespace
}  // namespace varnel::testing
