// Every row kernel against the fixed-point formulas: all sample triples in both ranges, and
// rows whose lengths end inside and just past a vector step; whole pictures written to guest
// memory row by row as the portable kernel converts them.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "movie/picture_pixels.h"
#include "runtime/memory/memory.h"

namespace varnel::movie {
namespace {

// Checks the conversion of decoded Y, Cb and Cr planes to four-byte pixels in two layers. The
// parameterised tests run each kernel over generated pictures and compare every pixel with
// formula_pixel, a scalar restatement of the arithmetic. The PictureWrites tests then take the
// portable kernel as their reference: they write noise pictures into guest memory, read the bytes
// back and compare them with rows converted directly. They also check what surrounds the pixels,
// namely gaps between rows, reports of overwritten code and the write watch.
struct KernelCase {
    RowKernel kernel;
    const char* name;
};
void PrintTo(const KernelCase& c, std::ostream* os) { *os << c.name; }
constexpr KernelCase kKernels[] = {
    {RowKernel::portable, "portable"}, {RowKernel::avx2, "avx2"}, {RowKernel::avx512, "avx512"}};

// Works in 16.16 fixed point, so each factor is a real coefficient times 65536 and the shift by 16
// rounds towards minus infinity before the clamp. In studio range with neutral chroma, Y 235 gives
// 219 * 76309 = 16711671, which shifts to 254, not 255; Y 0 gives -1220944, which shifts to -19
// and clamps to 0. A kernel that rounds to nearest would therefore fail.
std::array<std::uint8_t, 4> formula_pixel(int y, int cb, int cr, bool full_range) {
    const std::int32_t l = full_range ? y * 65536 : (y - 16) * 76309;
    const auto channel = [](std::int32_t v) {
        return static_cast<std::uint8_t>(std::min(std::max(v >> 16, 0), 255));
    };
    // Chroma is stored with 128 as its zero point. Once that is removed, neutral samples add
    // nothing and all three channels equal the luma term.
    cb -= 128;
    cr -= 128;
    return {channel(l + 91881 * cr), channel(l - 22554 * cb - 46802 * cr), channel(l + 116130 * cb),
            255};
}

// Lays the planes out without padding: luma rows are `width` bytes apart, chroma rows half of
// that. Both chroma dimensions round up so that an odd last column or row still has a sample; 33 x
// 3 needs 17 * 2 = 34 bytes per chroma plane.
Picture blank_picture(int width, int height, bool full_range) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.full_range = full_range;
    const auto chroma = static_cast<std::size_t>(((width + 1) >> 1) * ((height + 1) >> 1));
    picture.y.assign(static_cast<std::size_t>(width * height), 0);
    picture.cb.assign(chroma, 0);
    picture.cr.assign(chroma, 0);
    return picture;
}

// Converts every row with `kernel` and compares each pixel with the formulas; the bytes past
// `count` must stay untouched.
void expect_rows_exact(const Picture& picture, std::size_t count, RowKernel kernel) {
    // The eight extra bytes are the guard area. The whole vector is handed to the kernel, so a
    // kernel that trusted the size of its output instead of `count` would be caught too.
    std::vector<std::uint8_t> row(4 * count + 8);
    const auto chroma_width = static_cast<std::size_t>((picture.width + 1) >> 1);
    for (int r = 0; r < picture.height; ++r) {
        // Refilled for each row, so pixels left from the row before cannot pass for freshly
        // converted ones.
        std::fill(row.begin(), row.end(), std::uint8_t{0xAA});
        convert_picture_row(picture, r, count, row, kernel);
        for (std::size_t x = 0; x < count; ++x) {
            // One chroma sample serves a block of 2 x 2 pixels: rows 2 and 3 both read chroma row
            // 1, and pixels 6 and 7 both read column 3. The steps between rows come from the
            // picture's width, not from `count`, which may be smaller but must not be larger.
            const std::size_t c = chroma_width * static_cast<std::size_t>(r >> 1) + (x >> 1);
            const int y = picture.y[static_cast<std::size_t>(r * picture.width) + x];
            const auto expected =
                formula_pixel(y, picture.cb[c], picture.cr[c], picture.full_range);
            // A fatal assertion leaves only this helper, not the test that called it, which is why
            // the callers ask HasFatalFailure after each call.
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), row.begin() + 4 * x))
                << "Y " << y << " Cb " << int{picture.cb[c]} << " Cr " << int{picture.cr[c]}
                << (picture.full_range ? " full" : " studio") << " at " << x << ", " << r;
        }
        for (std::size_t b = 4 * count; b < row.size(); ++b)
            ASSERT_EQ(row[b], 0xAA) << "byte " << b << " past " << count << " pixels, row " << r;
    }
}

class RowKernelTest : public testing::TestWithParam<KernelCase> {
protected:
    // A skip raised in SetUp keeps the test body from running, so a kernel the processor lacks is
    // never executed.
    void SetUp() override {
        if (!row_kernel_supported(GetParam().kernel))
            GTEST_SKIP() << GetParam().name << " does not run on this processor";
    }
};

// Each chroma column c covers pixels 2c and 2c + 1, and down the 256 rows the even pixel takes Y
// from 0 to 255 while the odd one takes it from 255 to 0. One picture thus holds each pair of Y
// and Cb twice, once at an even and once at an odd position, and the loop over Cr completes the
// triples.
TEST_P(RowKernelTest, EverySampleTripleGivesTheFormulasValue) {
    // Per picture one Cr; Cb runs along the row, Y down the rows, mirrored at odd pixels.
    Picture picture = blank_picture(512, 256, false);
    for (int r = 0; r < 256; ++r)
        for (int x = 0; x < 512; ++x)
            picture.y[static_cast<std::size_t>(r * 512 + x)] =
                static_cast<std::uint8_t>(x % 2 == 0 ? r : 255 - r);
    for (int r = 0; r < 128; ++r)
        for (int c = 0; c < 256; ++c)
            picture.cb[static_cast<std::size_t>(r * 256 + c)] = static_cast<std::uint8_t>(c);
    for (const bool full_range : {false, true}) {
        picture.full_range = full_range;
        for (int cr = 0; cr < 256; ++cr) {
            std::fill(picture.cr.begin(), picture.cr.end(), static_cast<std::uint8_t>(cr));
            expect_rows_exact(picture, 512, GetParam().kernel);
            // Without this return a broken kernel would go on to fail for the remaining Cr values
            // and bury the first message.
            if (HasFatalFailure()) return;
        }
    }
}

// Height 3 leaves the last chroma row with a single luma row. Widths divisible by three (33, 63
// and 480) are tested in full range, the others in studio range.
TEST_P(RowKernelTest, RowsEndingAroundAVectorStepConvertEveryPixel) {
    std::uint32_t seed = 11;
    for (const int width : {1, 2, 31, 32, 33, 47, 63, 64, 65, 97, 480}) {
        Picture picture = blank_picture(width, 3, width % 3 == 0);
        for (auto* plane : {&picture.y, &picture.cb, &picture.cr})
            for (std::uint8_t& sample : *plane) {
                // A linear congruential step that relies on unsigned wraparound, so the samples
                // are the same in every run. The sample comes from bits 16 to 23 because the low
                // bits of such a generator repeat after short periods.
                seed = seed * 1103515245u + 12345u;
                sample = static_cast<std::uint8_t>(seed >> 16);
            }
        // Converts fewer pixels than the picture is wide, so a kernel that took its length from
        // the picture would run into the guard bytes. Cuts that would leave no pixel are passed
        // over: width 33 is tried at 33, 32, 31 and 2 pixels.
        for (const int cut : {0, 1, 2, 31, 33})
            if (cut < width) {
                SCOPED_TRACE("width " + std::to_string(width) + ", " + std::to_string(cut) +
                             " pixels short");
                expect_rows_exact(picture, static_cast<std::size_t>(width - cut),
                                  GetParam().kernel);
                if (HasFatalFailure()) return;
            }
    }
}

// The generator makes the kernel's name the suffix of the test name, so the names in kKernels must
// be unique and hold only characters that gtest accepts.
INSTANTIATE_TEST_SUITE_P(Kernels, RowKernelTest, testing::ValuesIn(kKernels),
                         [](const testing::TestParamInfo<KernelCase>& info) {
                             return std::string(info.param.name);
                         });

// The seed is taken by value and advanced across all three planes, so equal arguments give equal
// pictures.
Picture noise_picture(int width, int height, bool full_range, std::uint32_t seed) {
    Picture picture = blank_picture(width, height, full_range);
    for (auto* plane : {&picture.y, &picture.cb, &picture.cr})
        for (std::uint8_t& sample : *plane) {
            seed = seed * 1103515245u + 12345u;
            sample = static_cast<std::uint8_t>(seed >> 16);
        }
    return picture;
}

TEST(PictureWrites, Mode3RowsAreThePortableRowsWhereverTheyLie) {
    struct Case {
        const char* name;
        std::uint32_t address;
    };
    constexpr std::uint32_t kStride = 100;
    constexpr std::uint32_t kRowBytes = 4 * kStride;
    // In RAM; and in VRAM with row 3 across the end of the first mirror, so rows in place,
    // rows copied through a buffer and a pair split between the two meet in one picture. The
    // widths end a row on a whole vector step, a little past one, and within half a step of
    // one (where a pair of rows finishes in one step together).
    const Case cases[] = {
        {"RAM", 0x08400000},
        {"VRAM mirror",
         quorvex::GuestMemory::kVramBase + quorvex::GuestMemory::kVramSize - 3 * kRowBytes - 40},
    };
    quorvex::GuestMemory memory(32u << 20);
    for (const Case& c : cases)
        for (const int width : {75, 90, 96, 97})
            for (const bool full_range : {false, true})
                for (const int height : {9, 10}) {
                    SCOPED_TRACE(std::string(c.name) + (full_range ? " full " : " studio ") +
                                 std::to_string(width) + " x " + std::to_string(height));
                    const Picture picture =
                        noise_picture(width, height, full_range, 5u + height + width);
                    // The stride is counted in pixels and rows lie 400 bytes apart here. In the
                    // VRAM case row 3 starts 1200 bytes in, 40 bytes before the end of the mirror,
                    // so its first ten pixels lie on one side and the rest on the other.
                    write_picture_pixels(memory, c.address, kStride, 3, picture);
                    const auto row_bytes = static_cast<std::size_t>(4 * width);
                    std::vector<std::uint8_t> expected(row_bytes);
                    std::vector<std::uint8_t> written(row_bytes);
                    for (int r = 0; r < height; ++r) {
                        convert_picture_row(picture, r, static_cast<std::size_t>(width), expected,
                                            RowKernel::portable);
                        // Reads back through guest addresses, so the memory itself resolves where
                        // a row past the mirror's end is stored.
                        memory.copy_out(c.address + static_cast<std::uint32_t>(r) * kRowBytes,
                                        written);
                        ASSERT_EQ(written, expected) << "row " << r;
                    }
                }
}

TEST(PictureWrites, Mode3PicturesInPlaceWriteOnlyTheirRows) {
    // Rows below, at and above the stride apart; odd heights end on a row without its pair.
    struct Case {
        int width;
        int height;
        std::uint32_t stride;
    };
    constexpr std::uint32_t kAddress = 0x08400000;
    constexpr std::uint32_t kSpan = 64 * 1024;
    quorvex::GuestMemory memory(32u << 20);
    for (const Case c : {Case{97, 9, 64}, Case{96, 10, 96}, Case{75, 1, 100}, Case{90, 9, 100},
                         Case{130, 3, 129}, Case{480, 7, 512}}) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", stride " +
                     std::to_string(c.stride));
        // The marker covers the whole span, which is larger than any picture here; the largest,
        // seven rows of 2048 bytes, takes 14336 bytes.
        for (std::uint32_t i = 0; i < kSpan; ++i) memory.store8(kAddress + i, 0xAA);
        const Picture picture = noise_picture(c.width, c.height, c.width % 2 == 0, 9u + c.stride);
        write_picture_pixels(memory, kAddress, c.stride, 3, picture);
        // A picture wider than the stride is cut to the stride: 97 pixels at stride 64 leave 64
        // per row, and the next row begins right after them.
        const std::size_t count = std::min<std::size_t>(c.width, c.stride);
        std::vector<std::uint8_t> expected(4 * count);
        std::vector<std::uint8_t> written(kSpan);
        memory.copy_out(kAddress, written);
        for (int r = 0; r < c.height; ++r) {
            convert_picture_row(picture, r, count, expected, RowKernel::portable);
            const auto row = written.begin() + 4 * c.stride * static_cast<std::uint32_t>(r);
            ASSERT_TRUE(std::equal(expected.begin(), expected.end(), row)) << "row " << r;
            // After the last row the check runs to the end of the span, not just to the end of the
            // stride. Where a row fills its stride the range is empty and passes.
            const auto gap_end = r + 1 < c.height ? row + 4 * c.stride : written.end();
            ASSERT_TRUE(std::all_of(row + static_cast<std::ptrdiff_t>(4 * count), gap_end,
                                    [](std::uint8_t b) { return b == 0xAA; }))
                << "bytes after row " << r;
        }
    }
}

TEST(PictureWrites, CodeLinesUnderRowsWrittenInPlaceAreReported) {
    // One marked line in row 2, and one in the gap after row 4 that no row touches.
    constexpr std::uint32_t kAddress = quorvex::GuestMemory::kRamBase + 0x400000;
    constexpr std::uint32_t kOffset = kAddress - quorvex::GuestMemory::kRamBase;
    struct Report {
        std::uint32_t address;
        std::uint32_t size;
    };
    std::vector<Report> reports;
    // The listener reaches the vector through `user`, so the lambda captures nothing. Reports of
    // size zero cover no byte and are dropped.
    const quorvex::CodeWriteListener listener = [](void* user, std::uint32_t address,
                                                   std::uint32_t size) {
        if (size != 0) static_cast<std::vector<Report>*>(user)->push_back({address, size});
    };
    for (const std::uint32_t stride : {64u, 128u}) {
        SCOPED_TRACE("stride " + std::to_string(stride));
        quorvex::GuestMemory memory(32u << 20);
        memory.set_code_write_listener(listener, &reports);
        const std::uint32_t pitch = 4 * stride;
        // At stride 64 the pitch is 256: in_row is 576, inside row 2 (512 to 767), and in_gap is
        // 1344, inside row 5 (1280 to 1535). At stride 128 the pitch is 512: in_gap is 2368, past
        // the pixels of row 4, which end at 2304, and before row 5 at 2560.
        const std::uint32_t in_row = 2 * pitch + 64;
        const std::uint32_t in_gap = 4 * pitch + 4 * 64 + 64;
        // Lines are marked by their offset from the start of RAM, whereas the reports are compared
        // as guest addresses.
        memory.mark_code(kOffset + in_row, 4, true);
        memory.mark_code(kOffset + in_gap, 4, true);
        reports.clear();
        write_picture_pixels(memory, kAddress, stride, 3, noise_picture(64, 6, false, 1));
        const auto covers = [&](std::uint32_t offset) {
            return std::any_of(reports.begin(), reports.end(), [&](const Report& r) {
                return kAddress + offset >= r.address && kAddress + offset < r.address + r.size;
            });
        };
        EXPECT_TRUE(covers(in_row));
        // Without gaps the marked line lies in row 5, and is written.
        EXPECT_EQ(covers(in_gap), stride == 64);
        for (const Report& r : reports) EXPECT_LE(r.address + r.size, kAddress + 6 * pitch);
        memory.set_code_write_listener(nullptr, nullptr);
    }
}

TEST(PictureWrites, TheWriteWatchSeesRowsWrittenInPlace) {
    // The watch is armed from the environment when the memory is made.
    ::setenv("QUORVEX_WATCH_WRITE", "0x08400100", 1);
    // The variable must be set before this line and may be removed after it; removing it keeps
    // memories made by later tests in the process unwatched.
    quorvex::GuestMemory memory(32u << 20);
    ::unsetenv("QUORVEX_WATCH_WRITE");
    const Picture picture = noise_picture(128, 4, false, 3);
    testing::internal::CaptureStderr();
    write_picture_pixels(memory, 0x08400000, 128, 3, picture);
    const std::string report = testing::internal::GetCapturedStderr();
    EXPECT_NE(report.find("[watch-write]"), std::string::npos) << report;
    // The watched byte lies 0x100 into row 0, but the report is expected to name the address where
    // the write starts.
    EXPECT_NE(report.find("address=0x08400000"), std::string::npos) << report;
    // Being watched must not change the result, so row 0 is compared as well.
    std::vector<std::uint8_t> expected(4 * 128);
    std::vector<std::uint8_t> written(4 * 128);
    convert_picture_row(picture, 0, 128, expected, RowKernel::portable);
    memory.copy_out(0x08400000, written);
    EXPECT_EQ(written, expected);
}

}  // namespace
}  // namespace varnel::movie
