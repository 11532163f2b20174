/*
 * Checks that 16- and 32-bit values are read and written in the byte order each function names,
 * first in constant expressions and then at run time.
 */
#include "platform/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace platform = varnel::platform;

namespace {

constexpr std::array<std::uint8_t, 6> kBytes{0x01, 0xEF, 0xBE, 0xAD, 0xDE, 0x80};

// The readers work at compile time, so format constants can be checked where they are written.
static_assert(platform::load_le16(kBytes.data()) == 0xEF01);
static_assert(platform::load_le32(kBytes.data() + 1) == 0xDEADBEEF);
// The same four bytes as above, EF BE AD DE, taken highest first instead of lowest first.
static_assert(platform::load_be32(kBytes.data() + 1) == 0xEFBEADDE);
static_assert([] {
    std::array<char, 4> out{};
    platform::store_le32(out.data(), 0x80FF7F01);
    return platform::load_le32(out.data());
}() == 0x80FF7F01);

TEST(ByteOrder, ReadsAndWritesAtEveryAlignment) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
        // Twelve bytes leave room at the largest offset: 3 + 4 + 2 = 9.
        std::array<unsigned char, 12> buffer{};
        platform::store_le32(buffer.data() + offset, 0x12345678);
        platform::store_le16(buffer.data() + offset + 4, 0xA55A);
        EXPECT_EQ(buffer[offset], 0x78) << offset;
        EXPECT_EQ(buffer[offset + 3], 0x12) << offset;
        EXPECT_EQ(buffer[offset + 4], 0x5A) << offset;
        EXPECT_EQ(platform::load_le32(buffer.data() + offset), 0x12345678u) << offset;
        EXPECT_EQ(platform::load_le16(buffer.data() + offset + 4), 0xA55A) << offset;
    }
}

TEST(ByteOrder, SignedCharBytesReadAsUnsigned) {
    // Where char is signed, '\xFF' is -1. Widened without going through unsigned char, it would
    // fill the upper bits and make the 16-bit result 0xFFFF instead of 0x80FF.
    const char bytes[4] = {'\xFF', '\x80', '\x7F', '\x00'};
    EXPECT_EQ(platform::load_le16(bytes), 0x80FF);
    EXPECT_EQ(platform::load_le32(bytes), 0x007F80FFu);
    EXPECT_EQ(platform::load_be32(bytes), 0xFF807F00u);
}

}  // namespace
