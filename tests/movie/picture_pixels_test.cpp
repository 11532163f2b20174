// Colour conversion into guest memory: the fixed-point formulas, the four packings, the test
// movie against ffmpeg's RGBA conversion, and where the rows go.

#include "movie/picture_pixels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "movie/avc_decoder.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"
#include "tests/movie/movie_fixture.h"

namespace varnel::movie {
namespace {

using namespace testing;

// Checks convert_picture_row and write_picture_pixels against hand-worked values, a plain
// per-pixel reference and ffmpeg's output. Most tests start from flat_picture, overwrite the
// planes they care about, and then convert single rows or write the whole picture to guest memory.
// Where the extent of a write matters, the target is first filled with 0xAA, so a byte that should
// stay untouched shows up if it changes.
constexpr std::uint32_t kRamBase = quorvex::GuestMemory::kRamBase;
// The tests build their GuestMemory with this size, so RAM ends at kRamBase + kRamSize; the
// out-of-range test counts back from there.
constexpr std::uint32_t kRamSize = 32u << 20;
constexpr std::uint32_t kTarget = 0x08400000;

// A picture of one colour.
Picture flat_picture(int width, int height, std::uint8_t y, std::uint8_t cb, std::uint8_t cr,
                     bool full_range) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.full_range = full_range;
    // Chroma is halved in both directions and rounded up, so an odd last column or row still has a
    // sample: 3 by 5 pixels need 2 * 3 = 6. The planes have no padding between rows.
    const std::size_t chroma = static_cast<std::size_t>(((width + 1) >> 1) * ((height + 1) >> 1));
    picture.y.assign(static_cast<std::size_t>(width * height), y);
    picture.cb.assign(chroma, cb);
    picture.cr.assign(chroma, cr);
    return picture;
}

// Converts only the first pixel of row 0, which is enough for pictures of one colour.
std::array<std::uint8_t, 4> convert_one(const Picture& picture) {
    std::array<std::uint8_t, 4> rgba{};
    convert_picture_row(picture, 0, 1, rgba);
    return rgba;
}

TEST(PicturePixels, GreyLevelsInBothRanges) {
    struct Case {
        std::uint8_t y;
        bool full_range;
        std::uint8_t grey;
    };
    // Studio white at Y 235 gives 254, not 255: 219 * 76309 = 16711671 is just below 255 * 65536 =
    // 16711680, and the shift rounds down. Y 10 goes negative and is clamped to 0, while studio Y
    // 255 comes to 278 and is clamped to 255.
    for (const Case c : {Case{16, false, 0}, Case{235, false, 254}, Case{10, false, 0},
                         Case{200, true, 200}, Case{255, false, 255}, Case{0, true, 0}}) {
        // Chroma 128 is the zero point, so the three colour channels must be equal.
        const auto rgba = convert_one(flat_picture(1, 1, c.y, 128, 128, c.full_range));
        EXPECT_EQ(rgba, (std::array<std::uint8_t, 4>{c.grey, c.grey, c.grey, 255}))
            << "Y " << int{c.y} << (c.full_range ? " full" : " studio");
    }
}

// The formulas as the console's converter states them.
std::array<std::uint8_t, 4> reference_pixel(int y, int cb, int cr, bool full_range) {
    // Values are scaled by 65536. The range changes only this luma term; the chroma factors below
    // are the same for both ranges.
    const std::int32_t l = full_range ? y * 65536 : (y - 16) * 76309;
    // The shift rounds towards minus infinity with no half added, and clamping comes after it, so
    // a negative sum ends at 0.
    const auto channel = [](std::int32_t v) {
        return static_cast<std::uint8_t>(std::min(std::max(v >> 16, 0), 255));
    };
    // For full-range Y 100, Cb 100, Cr 200 the offsets are -28 and 72. Red is then (6553600 +
    // 6615432) >> 16 = 200.
    cb -= 128;
    cr -= 128;
    return {channel(l + 91881 * cr), channel(l - 22554 * cb - 46802 * cr), channel(l + 116130 * cb),
            255};
}

// Compares the first count pixels of every row. The ASSERT inside returns only from this helper,
// so a caller that wants to stop has to check for a fatal failure itself.
void expect_rows_match_reference(const Picture& picture, std::size_t count) {
    std::vector<std::uint8_t> row(4 * count);
    const std::size_t chroma_width = static_cast<std::size_t>((picture.width + 1) >> 1);
    for (int r = 0; r < picture.height; ++r) {
        convert_picture_row(picture, r, count, row);
        for (std::size_t x = 0; x < count; ++x) {
            // Each chroma sample covers a block of 2 by 2 pixels and is used as it is, without
            // interpolation. With width 9, pixel 5 of row 3 uses sample 5 * 1 + 2 = 7.
            const std::size_t c = chroma_width * static_cast<std::size_t>(r >> 1) + (x >> 1);
            const int y = picture.y[static_cast<std::size_t>(r * picture.width) + x];
            const auto expected =
                reference_pixel(y, picture.cb[c], picture.cr[c], picture.full_range);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), row.begin() + 4 * x))
                << "Y " << y << " Cb " << int{picture.cb[c]} << " Cr " << int{picture.cr[c]}
                << (picture.full_range ? " full" : " studio") << " at " << x << ", " << r;
        }
    }
}

TEST(PicturePixels, EverySampleTripleGivesTheFormulasValue) {
    // Per picture one Cr; Cb runs along the row, Y down the rows (at both pixels of a pair).
    Picture picture = flat_picture(512, 256, 0, 0, 0, false);
    // The two pixels of a pair share their chroma but never their Y, since r and 255 - r always
    // differ. A converter that used one Y for both would fail. Over 256 rows, each Y meets each Cb
    // once in the even columns and once in the odd ones.
    for (int r = 0; r < 256; ++r)
        for (int x = 0; x < 512; ++x)
            picture.y[static_cast<std::size_t>(r * 512 + x)] =
                static_cast<std::uint8_t>(x % 2 == 0 ? r : 255 - r);
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 256; ++c)
            picture.cb[static_cast<std::size_t>(r * 256 + c)] = static_cast<std::uint8_t>(c);
    for (const bool full_range : {false, true}) {
        picture.full_range = full_range;
        // Only the Cr plane changes between rounds, so 256 rounds cover all 2^24 triples in each
        // range.
        for (int cr = 0; cr < 256; ++cr) {
            std::fill(picture.cr.begin(), picture.cr.end(), static_cast<std::uint8_t>(cr));
            expect_rows_match_reference(picture, 512);
            // Stops at the first wrong pixel instead of repeating the failure for the remaining Cr
            // values.
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(PicturePixels, OddWidthsAndCountsConvertTheirLastPixels) {
    std::uint32_t seed = 7;
    for (const int width : {1, 3, 9, 21, 30}) {
        // Only width 30 is full range. The height of 5 leaves the last chroma row serving a single
        // row of pixels.
        Picture picture = flat_picture(width, 5, 0, 0, 0, width % 2 == 0);
        for (auto* plane : {&picture.y, &picture.cb, &picture.cr})
            for (std::uint8_t& sample : *plane) {
                // A fixed seed and wrapping unsigned arithmetic give the same samples on every
                // run. The sample is taken from bits 16 to 23 because the low bits of such a
                // generator repeat quickly.
                seed = seed * 1103515245u + 12345u;
                sample = static_cast<std::uint8_t>(seed >> 16);
            }
        // Odd counts end on the first pixel of a chroma pair. For odd widths the last count is the
        // full width; for 30 it is 29.
        for (std::size_t count = 1; count <= static_cast<std::size_t>(width); count += 2)
            expect_rows_match_reference(picture, count);
    }
}

TEST(PicturePixels, OnePixelInEachMode) {
    // Full range Y 100, Cb 100, Cr 200 is R 200, G 58, B 50.
    const Picture picture = flat_picture(1, 1, 100, 100, 200, true);
    ASSERT_EQ(convert_one(picture), (std::array<std::uint8_t, 4>{200, 58, 50, 255}));
    struct Case {
        std::uint32_t mode;
        std::vector<std::uint8_t> bytes;
    };
    // Red sits in the lowest bits and the low byte comes first: mode 0 packs to 0x31D9 and is
    // stored as D9 31.
    const Case cases[] = {
        {0, {0xD9, 0x31}},  // (6 << 11) | (14 << 5) | 25
        {1, {0xF9, 0x98}},  // 0x8000 | (6 << 10) | (7 << 5) | 25
        {2, {0x3C, 0xF3}},  // 0xF000 | (3 << 8) | (3 << 4) | 12
        {3, {200, 58, 50, 255}},
    };
    quorvex::GuestMemory memory(kRamSize);
    for (const Case& c : cases) {
        // Eight bytes are checked although a pixel takes two or four, so a write past the pixel is
        // seen.
        for (std::uint32_t i = 0; i < 8; ++i) memory.store8(kTarget + i, 0xAA);
        write_picture_pixels(memory, kTarget, 1, c.mode, picture);
        for (std::size_t i = 0; i < 8; ++i) {
            const std::uint8_t expected = i < c.bytes.size() ? c.bytes[i] : 0xAA;
            EXPECT_EQ(memory.load8(kTarget + static_cast<std::uint32_t>(i)), expected)
                << "mode " << c.mode << " byte " << i;
        }
    }
}

TEST(PicturePixels, MovieInMode3MatchesFfmpegRgba) {
    const std::vector<Bytes> units = split_at_delimiters(read_fixture("movie.h264"));
    const Bytes rgba = read_fixture("movie.rgba");
    const std::size_t frame_bytes = kLumaSize * 4;
    // Each unit must have its reference frame, which also keeps the index into rgba below within
    // bounds.
    ASSERT_EQ(rgba.size(), units.size() * frame_bytes);

    quorvex::GuestMemory memory(kRamSize);
    AvcDecoder decoder;
    ASSERT_TRUE(decoder.open());
    std::array<std::uint64_t, 4> difference{};
    std::vector<std::uint8_t> written(frame_bytes);
    for (std::size_t i = 0; i < units.size(); ++i) {
        Picture picture;
        ASSERT_TRUE(decoder.decode(units[i], picture)) << "unit " << i;
        // A stride equal to the width leaves no gaps, so the frame can be copied out in one piece.
        write_picture_pixels(memory, kTarget, kWidth, 3, picture);
        memory.copy_out(kTarget, written);
        for (std::size_t b = 0; b < frame_bytes; ++b)
            difference[b % 4] += static_cast<std::uint64_t>(
                std::abs(int{written[b]} - int{rgba[i * frame_bytes + b]}));
    }
    // The sums become a mean absolute difference per pixel for each channel.
    const double pixels = static_cast<double>(units.size() * kLumaSize);
    // The reference has the same matrix (see CMakeLists.txt); rounding differs a little. A range
    // slip is about 10 off in every channel, studio chroma factors 6 to 13, a swap over 100.
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_LT(static_cast<double>(difference[static_cast<std::size_t>(channel)]) / pixels, 2.0)
            << "channel " << channel;
    // Alpha involves no rounding, so it must match exactly.
    EXPECT_EQ(difference[3], 0u) << "alpha is opaque";
}

TEST(PicturePixels, AStrideBelowTheWidthWritesOnlyStridePixelsARow) {
    // Rows of different grey levels tell them apart.
    Picture picture = flat_picture(8, 3, 0, 128, 128, true);
    // The levels start at 0x10, 0x50 and 0x90. Mode 1 keeps five bits, giving 2, 10 and 18, so the
    // rows still differ there.
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 8; ++x)
            picture.y[static_cast<std::size_t>(row * 8 + x)] =
                static_cast<std::uint8_t>(0x40 * row + 0x10 + x);
    quorvex::GuestMemory memory(kRamSize);
    for (const std::uint32_t mode : {1u, 3u}) {
        const std::uint32_t bytes_per_pixel = mode == 3 ? 4 : 2;
        const std::uint32_t stride = 5;
        for (std::uint32_t i = 0; i < 256; ++i) memory.store8(kTarget + i, 0xAA);
        write_picture_pixels(memory, kTarget, stride, mode, picture);
        for (int row = 0; row < 3; ++row) {
            std::array<std::uint8_t, 32> rgba{};
            convert_picture_row(picture, row, 8, rgba);
            for (std::uint32_t x = 0; x < stride; ++x) {
                // Rows start five pixels apart although the picture is eight wide, so a row
                // written in full would run into the next one's place.
                const std::uint32_t at = kTarget + (row * stride + x) * bytes_per_pixel;
                if (mode == 3) {
                    EXPECT_EQ(memory.load8(at), rgba[4 * x]) << "row " << row << " x " << x;
                } else {
                    // Rebuilds the mode 1 pixel from the converted row: opaque bit, blue, green,
                    // then red.
                    const std::uint16_t expected =
                        static_cast<std::uint16_t>(0x8000 | (rgba[4 * x + 2] >> 3) << 10 |
                                                   (rgba[4 * x + 1] >> 3) << 5 | rgba[4 * x] >> 3);
                    EXPECT_EQ(memory.load16(at), expected) << "row " << row << " x " << x;
                }
            }
        }
        // The last row has no successor to overwrite a spill, so the bytes after it are checked:
        // from 30 in mode 1 and from 60 in mode 3.
        for (std::uint32_t i = 3 * stride * bytes_per_pixel; i < 256; ++i)
            ASSERT_EQ(memory.load8(kTarget + i), 0xAA) << "mode " << mode << " byte " << i;
    }
}

TEST(PicturePixels, RowsGoOnlyToGuestMemory) {
    Picture picture = flat_picture(16, 16, 0, 128, 128, true);
    for (int row = 0; row < 16; ++row)
        for (int x = 0; x < 16; ++x)
            picture.y[static_cast<std::size_t>(row * 16 + x)] = static_cast<std::uint8_t>(row + 1);
    quorvex::GuestMemory memory(kRamSize);

    // Five rows fit before the end of RAM; the sixth raises the memory error.
    const std::uint32_t near_end = kRamBase + kRamSize - 5 * 16 * 4;
    EXPECT_THROW(write_picture_pixels(memory, near_end, 16, 3, picture), quorvex::Error);
    // Every pixel of a row holds its row number plus 1, so 5 shows that the fifth row was written
    // before the error and stays written.
    EXPECT_EQ(memory.load8(near_end + 4 * 16 * 4), 5);

    // Row 1 lies 2^32 bytes on: in 32 bits it would wrap onto row 0's address.
    const std::uint32_t stride = 0x40000000;
    EXPECT_THROW(write_picture_pixels(memory, kTarget, stride, 3, picture), quorvex::Error);
    // Row 0 leaves a 1 here; a wrapped row 1 would have replaced it with a 2.
    EXPECT_EQ(memory.load8(kTarget), 1);

    // Mode 1 rows 64 MiB apart: row 1 lies past the 32 MiB of RAM.
    EXPECT_THROW(write_picture_pixels(memory, kTarget, 0x02000000, 1, picture), quorvex::Error);
}

TEST(PicturePixels, APictureWithoutItsSamplesWritesNothing) {
    Picture picture = flat_picture(4, 4, 0x80, 128, 128, true);
    // A 4 by 4 picture needs four Cr samples. With one, both functions must return without
    // throwing and leave their output alone.
    picture.cr.resize(1);
    quorvex::GuestMemory memory(kRamSize);
    for (std::uint32_t i = 0; i < 64; ++i) memory.store8(kTarget + i, 0xAA);
    write_picture_pixels(memory, kTarget, 4, 3, picture);
    std::array<std::uint8_t, 16> rgba{};
    rgba.fill(0xAA);
    convert_picture_row(picture, 0, 4, rgba);
    for (std::uint32_t i = 0; i < 64; ++i) EXPECT_EQ(memory.load8(kTarget + i), 0xAA);
    for (const std::uint8_t byte : rgba) EXPECT_EQ(byte, 0xAA);
}

}  // namespace
}  // namespace varnel::movie
