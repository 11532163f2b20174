// The font library service in a guest system: glyph images drawn into guest memory in every
// pixel format, the character and font records, and the reload hook.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fonts/font_engine.h"
#include "fonts/font_engine_testing.h"
#include "fonts/font_service.h"
#include "fonts/font_settings.h"
#include "hle/kernel/hle_registrar.h"
#include "runtime/base/error.h"
#include "runtime/nid_registry.h"
#include "tests/fonts/font_test_support.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;
using u32 = std::uint32_t;

// These numbers select a function when call() hands them to invoke_import with the module name
// sceLibFont. They resolve through the nid table that the fixture's constructor fills, so a test
// can only use them once that has run.
constexpr u32 kNewLib = 0x67F17ED7, kDoneLib = 0x574B6FBC, kNumFontList = 0x27F6E642,
              kFindOptimum = 0x099EF33C, kOpen = 0xA834319D, kClose = 0x3AEA8CB6,
              kFontInfo = 0x0DA7535E, kCharInfo = 0xDCC80C2F, kGlyphImage = 0x980F4895,
              kGlyphImageClip = 0xCA1E6945;

// The record that image() writes takes 24 bytes here, so it ends well before kRecord at
// 0x08A01000, and filling either address leaves the other as it was.
constexpr u32 kImage = 0x08A00000;   // glyph image record
constexpr u32 kRecord = 0x08A01000;  // character and font information
constexpr u32 kBuffer = 0x08B00000;  // glyph buffer, with guard bytes around it
constexpr u32 kGuard = 0xA5;

// Boots a kernel with DejaVu Sans as the default font and sends calls through the import path with
// guest registers and guest memory. Tests write a glyph image record with image(), run call(),
// then read the result back with bytes() or single loads. The font engine is shared by the
// process, so its state is reset before each test.
class FontService : public testing::KernelTest {
protected:
    // The engine's fonts, settings and cache layout are reset first because they outlive a single
    // fixture. The nid rows go in before the font functions are registered.
    FontService() {
        fonts::reset_font_engine(fonts::FontSources{{fonts::testing::kDejaVu}, {}});
        fonts::set_font_setting("");
        fonts::set_weight_setting(1);
        fonts::override_glyph_cache_layout(kernel, nullptr);
        boot();
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        registrar = std::make_unique<HleRegistrar>(runtime);
        ::testing::internal::CaptureStdout();
        // The font report appears on standard output by the time this returns, so the call sits
        // inside the capture and the first test can look for the chosen font's name in
        // start_report.
        fonts::ready();
        start_report = ::testing::internal::GetCapturedStdout();
        register_font(*registrar);
    }

    quorvex::GuestMemory& memory() { return runtime.memory(); }

    // Arguments go into consecutive registers starting at kA0; the clipped drawing call passes
    // seven, so they run past the first four. Registers without an argument keep what an earlier
    // call left there, so a test has to pass every argument that matters to it. The answer is read
    // from kV0.
    u32 call(u32 nid, std::vector<u32> args = {}) {
        AllegrexContext& context = cpu();
        for (std::size_t i = 0; i < args.size(); ++i)
            context.gpr[AllegrexContext::kA0 + i] = args[i];
        runtime.invoke_import("sceLibFont", nid, context);
        return context.gpr[AllegrexContext::kV0];
    }

    void fill(u32 address, u32 size, std::uint8_t value) {
        for (u32 i = 0; i < size; ++i) memory().store8(address + i, value);
    }

    std::vector<std::uint8_t> bytes(u32 address, u32 size) {
        std::vector<std::uint8_t> out(size);
        for (u32 i = 0; i < size; ++i) out[i] = memory().load8(address + i);
        return out;
    }

    // Positions are in 64ths of a pixel: 3 * 64 + 17 means column 3 plus 17/64. A negative one is
    // stored as its two's complement, so -1 becomes 0xFFFFFFFF. Width, height and bytes per line
    // are 16-bit fields, which makes 65535 the largest line length a test can ask for.
    void image(u32 format, std::int32_t x64, std::int32_t y64, u32 width, u32 height, u32 bpl,
               u32 buffer = kBuffer) {
        memory().store32(kImage, format);
        memory().store32(kImage + 4, static_cast<u32>(x64));
        memory().store32(kImage + 8, static_cast<u32>(y64));
        memory().store16(kImage + 12, static_cast<std::uint16_t>(width));
        memory().store16(kImage + 14, static_cast<std::uint16_t>(height));
        memory().store16(kImage + 16, static_cast<std::uint16_t>(bpl));
        memory().store32(kImage + 20, buffer);
    }

    std::unique_ptr<HleRegistrar> registrar;
    std::string start_report;
};

// What the buffer must hold after drawing `code` at (x64, y64): each format's merge rule
// applied to `before`, within the buffer and the clip rectangle.
struct Expected {
    u32 format, width, height, bpl;
    // The defaults clip nothing inside a buffer, which suits the unclipped call. The fields are 64
    // bits wide so that clip_x + clip_w cannot overflow with these large sizes.
    std::int64_t clip_x = 0, clip_y = 0, clip_w = 0x7FFFFFFF, clip_h = 0x7FFFFFFF;
};

// Works on a copy of the buffer and takes the glyph from the same engine the service uses. A
// comparison with it therefore checks placement, clipping, packing and merging, but not whether
// the glyph's shape is right.
std::vector<std::uint8_t> expected_buffer(std::vector<std::uint8_t> buffer, const Expected& e,
                                          u32 code, std::int32_t x64, std::int32_t y64) {
    // The shift rounds down, also for negative positions: -1 gives pixel -1, and the remainder is
    // -1 + 64 = 63, so the offset is 63/64. A division would give pixel 0 and a negative offset.
    const std::int64_t px = x64 >> 6, py = y64 >> 6;
    const fonts::GlyphBitmap g =
        fonts::render(code, (x64 - 64 * px) / 64.0f, (y64 - 64 * py) / 64.0f);
    for (int r = 0; r < g.height; ++r) {
        const std::int64_t y = py + g.dy + r;
        // Both limits are half open: a clip at 10 with height 2 lets rows 10 and 11 through. The
        // buffer test comes on top of the clip test because a clip rectangle may reach beyond the
        // buffer.
        if (y < 0 || y >= e.height || y < e.clip_y || y >= e.clip_y + e.clip_h) continue;
        for (int c = 0; c < g.width; ++c) {
            const std::int64_t j = px + g.dx + c;
            const std::uint8_t v = g.pixels[r * g.width + c];
            // Pixels without coverage are skipped, not merged. In format 4 this matters: merging a
            // zero would still turn the three colour bytes white.
            if (j < 0 || j >= e.width || j < e.clip_x || j >= e.clip_x + e.clip_w || v == 0)
                continue;
            // The row address is formed after the range checks, so a glyph that hangs over an edge
            // never indexes outside the vector.
            std::uint8_t* row = buffer.data() + y * e.bpl;
            switch (e.format) {
            case 0:
            case 1: {
                std::uint8_t& b = row[j / 2];
                // Picks the half of the byte for column j: the high nibble for odd columns in
                // format 0 and for even columns in format 1. Column 3 is high in format 0 and low
                // in format 1.
                const bool high = (e.format == 0) == (j % 2 == 1);
                // Coverage drops to its upper four bits and the larger nibble wins, while the
                // neighbouring pixel's nibble is kept. With b = 0x5A and v = 0x9C in the high
                // half, max(5, 9) = 9 gives 0x9A.
                if (high)
                    b = (b & 0x0F) | std::max<int>(b >> 4, v >> 4) << 4;
                else
                    b = (b & 0xF0) | std::max<int>(b & 0x0F, v >> 4);
                break;
            }
            case 2: row[j] = std::max(row[j], v); break;
            case 3: {
                // The first byte stands for the old grey value, and the result goes to the three
                // bytes alike. Coverage 0x30 over 0x5A leaves 0x5A.
                const std::uint8_t m = std::max(row[3 * j], v);
                row[3 * j] = row[3 * j + 1] = row[3 * j + 2] = m;
                break;
            }
            default:
                // Colour is set to white regardless of the background, and coverage merges into
                // the fourth byte alone. Over a background of 0x5A, coverage 0x80 gives FF FF FF
                // 80 and coverage 0x20 gives FF FF FF 5A.
                row[4 * j] = row[4 * j + 1] = row[4 * j + 2] = 0xFF;
                row[4 * j + 3] = std::max(row[4 * j + 3], v);
            }
        }
    }
    return buffer;
}

constexpr u32 kBytesPerPixel4[] = {2, 2, 8, 12, 16};  // four times the bytes per pixel

TEST_F(FontService, StartUpChoosesTheFontsAndTheHandlesAreGuestMemory) {
    EXPECT_NE(start_report.find("Fonts: game text from DejaVu Sans ("), std::string::npos);
    const u32 free_before = kernel.free_memory();
    // Without a parameter block there is no guest allocator, and no library.
    memory().store32(kRecord, 0x1234);
    // The answer is handle 0, and the error word replaces the 0x1234 stored beforehand, so a call
    // that forgot to write it would be noticed.
    EXPECT_EQ(call(kNewLib, {0, kRecord}), 0u);
    EXPECT_EQ(memory().load32(kRecord), 0x80460003u);
    EXPECT_EQ(kernel.free_memory(), free_before);
    // A font of a library this run did not make comes from kernel memory, and goes back to it.
    const u32 library = 0xF0F000;
    EXPECT_EQ(call(kNumFontList, {library, 0}), 1u);
    EXPECT_EQ(call(kFindOptimum, {library, 0, 0}), 0u);
    // This library value was never returned by the service, yet opening a font under it has to
    // work. The new record must lie in guest memory, since its words are read back from there
    // below.
    const u32 font = call(kOpen, {library, 0, 1, 0});
    ASSERT_TRUE(memory().contains(font, 16)) << std::hex << font;
    EXPECT_NE(font, library);
    EXPECT_EQ(memory().load32(font), library);
    EXPECT_EQ(memory().load32(font + 8), 1u);
    EXPECT_LT(kernel.free_memory(), free_before);
    EXPECT_EQ(call(kClose, {font}), 0u);
    // Free memory returns to the exact starting figure, which shows that closing released the
    // whole allocation made by the open call.
    EXPECT_EQ(kernel.free_memory(), free_before);
    // Handles the library never gave out are accepted and change nothing.
    EXPECT_EQ(call(kClose, {0xF0F100}), 0u);
    EXPECT_EQ(call(kDoneLib, {library}), 0u);
}

TEST_F(FontService, EveryPixelFormatMergesTheGlyphIntoTheBuffer) {
    constexpr u32 kWidth = 24, kHeight = 24;
    for (u32 format = 0; format <= 4; ++format) {
        // 0x5A has two different nibbles, so a mix-up of the halves in the 4-bit formats shows up.
        // The zero background shows the plain coverage.
        for (const std::uint8_t background : {0x00, 0x5A}) {
            SCOPED_TRACE(::testing::Message() << "format " << format << " over " << +background);
            // Half-byte pixels are why the table is scaled by four: format 0 gives 24 * 2 / 4 + 3
            // = 15 bytes, format 4 gives 24 * 16 / 4 + 3 = 99. The three spare bytes are part of
            // the comparison, so a write into the padding fails the test.
            const u32 bpl = kWidth * kBytesPerPixel4[format] / 4 + 3;  // padded rows
            const u32 size = bpl * kHeight;
            // The guard fill covers the buffer too, so it has to come before the background fill;
            // the other way round it would wipe the background.
            fill(kBuffer - 64, size + 128, kGuard);
            fill(kBuffer, size, background);
            const std::vector<std::uint8_t> before = bytes(kBuffer, size);
            image(format, 3 * 64 + 17, 2 * 64 + 40, kWidth, kHeight, bpl);
            EXPECT_EQ(call(kGlyphImage, {0xF0F100, 'g', kImage}), 0u);
            const std::vector<std::uint8_t> once = bytes(kBuffer, size);
            EXPECT_EQ(once, expected_buffer(before, {format, kWidth, kHeight, bpl}, 'g',
                                            3 * 64 + 17, 2 * 64 + 40));
            // Without this check a blank glyph would pass, because the expected buffer would be
            // equally unchanged.
            EXPECT_NE(once, before);
            // A second drawing at the same place changes nothing.
            call(kGlyphImage, {0xF0F100, 'g', kImage});
            // This holds because merging keeps the larger value where adding would brighten the
            // glyph with each drawing.
            EXPECT_EQ(bytes(kBuffer, size), once);
            EXPECT_EQ(bytes(kBuffer - 64, 64), std::vector<std::uint8_t>(64, kGuard));
            EXPECT_EQ(bytes(kBuffer + size, 64), std::vector<std::uint8_t>(64, kGuard));
        }
    }
}

TEST_F(FontService, TheFormatsPackTheSameCoverageAsTheConsoleDoes) {
    // The 8-bit format's coverage c, over an empty buffer, in every other format.
    constexpr u32 kSide = 20;
    // Clears the buffer before it draws, so one format's bytes cannot leak into the next result.
    // The position stays the same for the five formats, which makes their pixels comparable one to
    // one.
    auto draw = [&](u32 format, u32 bpl) {
        fill(kBuffer, kSide * bpl, 0);
        image(format, 64 + 20, 64 + 9, kSide, kSide, bpl);
        call(kGlyphImage, {0xF0F100, 'R', kImage});
        return bytes(kBuffer, kSide * bpl);
    };
    // Rows carry no padding here, so pixel i of this buffer is found at i / 2, 3 * i and 4 * i in
    // the others. The side must stay even: with an odd one, i % 2 would no longer tell the
    // column's parity after the first row.
    const std::vector<std::uint8_t> c = draw(2, kSide);
    const std::vector<std::uint8_t> low_first = draw(0, kSide / 2);
    const std::vector<std::uint8_t> high_first = draw(1, kSide / 2);
    const std::vector<std::uint8_t> rgb = draw(3, 3 * kSide);
    const std::vector<std::uint8_t> rgba = draw(4, 4 * kSide);
    ASSERT_NE(std::count(c.begin(), c.end(), 0), static_cast<long>(c.size()));
    for (u32 i = 0; i < c.size(); ++i) {
        const std::uint8_t v = c[i];
        const std::uint8_t packed0 = low_first[i / 2];
        const std::uint8_t packed1 = high_first[i / 2];
        // An even column is the low nibble in format 0 and the high one in format 1.
        EXPECT_EQ(i % 2 == 0 ? packed0 & 0x0F : packed0 >> 4, v >> 4) << i;
        EXPECT_EQ(i % 2 == 0 ? packed1 >> 4 : packed1 & 0x0F, v >> 4) << i;
        for (u32 k = 0; k < 3; ++k) EXPECT_EQ(rgb[3 * i + k], v) << i;
        u32 word = 0;
        std::memcpy(&word, &rgba[4 * i], 4);
        // Loaded as a little-endian word, the fourth byte becomes the top one. An uncovered pixel
        // stays 0 and does not become transparent white.
        EXPECT_EQ(word, v == 0 ? 0u : (u32{v} << 24) | 0x00FFFFFFu) << i;  // 0x80 -> 0x80FFFFFF
    }
}

TEST_F(FontService, ANegativePositionDrawsFromColumnMinusOneWithTheLastSubpixelOffset) {
    constexpr u32 kWidth = 20, kHeight = 20;
    fill(kBuffer, kWidth * kHeight, 0);
    const std::vector<std::uint8_t> before = bytes(kBuffer, kWidth * kHeight);
    image(2, -1, 0, kWidth, kHeight, kWidth);
    call(kGlyphImage, {0xF0F100, 'H', kImage});
    const std::vector<std::uint8_t> after = bytes(kBuffer, kWidth * kHeight);
    EXPECT_EQ(after, expected_buffer(before, {2, kWidth, kHeight, kWidth}, 'H', -1, 0));
    // The same as drawing the 63/64 bitmap one column to the left.
    const fonts::GlyphBitmap shifted = fonts::render('H', 63.0f / 64.0f, 0.0f);
    const fonts::GlyphBitmap plain = fonts::render('H', 0.0f, 0.0f);
    // Makes sure the subpixel offset really changes this letter's bitmap; if it did not, the
    // offset used for the drawing could not be told from zero.
    EXPECT_NE(shifted.pixels, plain.pixels);
    EXPECT_NE(after, expected_buffer(before, {2, kWidth, kHeight, kWidth}, 'H', 0, 0));
}

TEST_F(FontService, ClippedDrawingStaysInsideTheRectangle) {
    constexpr u32 kWidth = 32, kHeight = 24;
    // The first two rectangles are empty, {4, 6, 3, 5} admits columns 4 to 6 and rows 6 to 10, the
    // fourth starts outside the buffer and covers it completely, and the last is a band of two
    // rows.
    const struct {
        std::int32_t x, y, w, h;
    } clips[] = {{0, 0, 32, 0}, {0, 0, 0, 24}, {4, 6, 3, 5}, {-10, -10, 100, 100}, {0, 10, 32, 2}};
    for (const auto& clip : clips) {
        SCOPED_TRACE(::testing::Message()
                     << clip.x << "," << clip.y << " " << clip.w << "x" << clip.h);
        fill(kBuffer, kWidth * kHeight, 0);
        const std::vector<std::uint8_t> before = bytes(kBuffer, kWidth * kHeight);
        image(2, 2 * 64, 64, kWidth, kHeight, kWidth);
        call(kGlyphImageClip,
             {0xF0F100, 'W', kImage, static_cast<u32>(clip.x), static_cast<u32>(clip.y),
              static_cast<u32>(clip.w), static_cast<u32>(clip.h)});
        Expected e{2, kWidth, kHeight, kWidth, clip.x, clip.y, clip.w, clip.h};
        const std::vector<std::uint8_t> after = bytes(kBuffer, kWidth * kHeight);
        EXPECT_EQ(after, expected_buffer(before, e, 'W', 2 * 64, 64));
        if (clip.w == 0 || clip.h == 0) {
            EXPECT_EQ(after, before);
        }
    }
}

TEST_F(FontService, NothingIsWrittenOutsideTheBuffersRowsAndColumns) {
    // A 6 x 5 window inside rows of 16 bytes, the glyph hanging over every edge.
    constexpr u32 kBpl = 16;
    // The glyph has to be wider than the window, or the right edge would never be tested.
    ASSERT_GT(fonts::metrics('W').width, 6);
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{-5, -8}, {2, -3}, {-3, 0}, {0, 0}}) {
        fill(kBuffer - 256, 1024, kGuard);
        image(2, x * 64, y * 64, 6, 5, kBpl);
        call(kGlyphImage, {0xF0F100, 'W', kImage});
        for (u32 i = 0; i < 1024; ++i) {
            const std::int64_t offset = std::int64_t{i} - 256;
            // Offset 20 is row 1, column 4, and may change; offset 22 is column 6 of that row and
            // must keep its guard. The sign is tested first because bytes before the buffer have
            // negative offsets.
            const bool inside = offset >= 0 && offset < 5 * kBpl && offset % kBpl < 6;
            if (!inside) {
                ASSERT_EQ(memory().load8(kBuffer - 256 + i), kGuard) << offset;
            }
        }
    }
}

TEST_F(FontService, BuffersAndRecordsOutsideGuestMemoryAreRefused) {
    // A glyph image record outside guest memory is refused as an illegal address; nothing runs.
    EXPECT_EQ(call(kGlyphImage, {0xF0F100, 'W', 0x00000040}), 0x800200D3u);
    // So is a buffer that does not lie wholly in guest memory: the run goes on.
    const struct {
        u32 buffer, bpl;
    } cases[] = {
        {0x00000100, 20},     // an unmapped buffer
        {0x0BFFFFF0, 4096},   // rows running off the end of RAM
        {0xFFFFFF00, 65535},  // rows beyond the 32-bit address space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.buffer);
        image(2, 0, 0, 20, 20, c.bpl, c.buffer);
        EXPECT_EQ(call(kGlyphImage, {0xF0F100, 'W', kImage}), 0x800200D3u);
        EXPECT_EQ(call(kGlyphImageClip, {0xF0F100, 'W', kImage, 0, 0, 20, 20}), 0x800200D3u);
    }
    // A zero buffer address draws nothing and answers as usual.
    image(2, 0, 0, 20, 20, 20, 0);
    // The cache tests below rely on this: with buffer 0 they go through the drawing call without
    // touching any pixels.
    EXPECT_EQ(call(kGlyphImage, {0xF0F100, 'W', kImage}), 0u);
}

TEST_F(FontService, CharacterInformationOfASpaceAndOfALetter) {
    fill(kRecord, 96, 0xEE);
    EXPECT_EQ(call(kCharInfo, {0xF0F100, ' ', kRecord}), 0u);
    const fonts::GlyphMetrics space = fonts::metrics(' ');
    // Fourteen words, the lengths from index 4 on in 64ths of a pixel: 960 is 15 * 64, -320 is -5
    // * 64 and 1280 is 20 * 64. The advance is cut to a whole 64th, not rounded.
    const u32 expected_space[] = {0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  0,
                                  960,
                                  static_cast<u32>(-320),
                                  0,
                                  0,
                                  0,
                                  0,
                                  static_cast<u32>(static_cast<int>(space.advance * 64)),
                                  1280};
    for (u32 i = 0; i < 14; ++i)
        EXPECT_EQ(memory().load32(kRecord + 4 * i), expected_space[i]) << i;
    // A space has no image but still moves the pen, so its advance must not be zero.
    EXPECT_GT(memory().load32(kRecord + 48), 0u);
    EXPECT_EQ(memory().load32(kRecord + 56), 0u);
    EXPECT_EQ(bytes(kRecord + 60, 36), std::vector<std::uint8_t>(36, 0xEE));

    call(kCharInfo, {0xF0F100, 'g', kRecord});
    const fonts::GlyphMetrics g = fonts::metrics('g');
    // The first four words are whole pixels, and the same values return multiplied by 64 further
    // down.
    const std::int32_t letter[] = {g.width,
                                   g.height,
                                   g.left,
                                   g.top,
                                   g.width * 64,
                                   g.height * 64,
                                   960,
                                   -320,
                                   g.left * 64,
                                   g.top * 64,
                                   0,
                                   g.top * 64,
                                   static_cast<std::int32_t>(g.advance * 64),
                                   1280};
    for (u32 i = 0; i < 14; ++i)
        EXPECT_EQ(static_cast<std::int32_t>(memory().load32(kRecord + 4 * i)), letter[i]) << i;
    // A character no font has gets zero information.
    ::testing::internal::CaptureStdout();
    call(kCharInfo, {0xF0F100, 0x10FFFF, kRecord});
    ::testing::internal::GetCapturedStdout();
    // The record still holds the values of 'g', so zeros here prove that the call overwrote them.
    for (u32 i = 0; i < 4; ++i) EXPECT_EQ(memory().load32(kRecord + 4 * i), 0u);
    EXPECT_EQ(memory().load32(kRecord + 48), 0u);
}

TEST_F(FontService, FontInformationFillsBytesZeroToNinetyOneOnly) {
    fill(kRecord, 128, 0xEE);
    EXPECT_EQ(call(kFontInfo, {0xF0F100, kRecord}), 0u);
    // Pixel values that appear twice in the record, as integers from byte 0 and as floats from
    // byte 40, both multiplied by 64: 15 is stored as 960 and as 960.0.
    const int metrics[] = {20, 20, 15, -5, 0, 15, 10, 15, 20, 20};
    for (u32 i = 0; i < 10; ++i) {
        EXPECT_EQ(static_cast<std::int32_t>(memory().load32(kRecord + 4 * i)), metrics[i] * 64);
        const u32 bits = memory().load32(kRecord + 40 + 4 * i);
        float value;
        std::memcpy(&value, &bits, 4);
        EXPECT_EQ(value, metrics[i] * 64.0f);
    }
    EXPECT_EQ(memory().load16(kRecord + 80), 20u);
    EXPECT_EQ(memory().load16(kRecord + 82), 20u);
    EXPECT_EQ(memory().load32(kRecord + 84), 0x10000u);
    EXPECT_EQ(memory().load32(kRecord + 88), 0u);
    EXPECT_EQ(bytes(kRecord + 92, 36), std::vector<std::uint8_t>(36, 0xEE));
}

TEST_F(FontService, WithoutAnyFontTheCallsAnswerButNothingIsWritten) {
    fonts::reset_font_engine(fonts::FontSources{});
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(call(kOpen, {0xF0F000, 0, 0, 0}), 0u);
    ::testing::internal::GetCapturedStdout();
    fill(kRecord, 128, 0xEE);
    EXPECT_EQ(call(kFontInfo, {0xF0F100, kRecord}), 0u);
    // The call answers 0 as it does with a font, but leaves the record alone. The character record
    // below is filled even so, with its fixed line values kept and the glyph's own values zero.
    EXPECT_EQ(bytes(kRecord, 128), std::vector<std::uint8_t>(128, 0xEE));
    EXPECT_EQ(call(kCharInfo, {0xF0F100, 'A', kRecord}), 0u);
    const u32 zero_metrics[] = {0, 0, 0, 0, 0, 0, 960, static_cast<u32>(-320), 0, 0, 0, 0, 0, 1280};
    for (u32 i = 0; i < 14; ++i) EXPECT_EQ(memory().load32(kRecord + 4 * i), zero_metrics[i]);
    fill(kBuffer, 400, 0);
    image(2, 0, 0, 20, 20, 20);
    EXPECT_EQ(call(kGlyphImage, {0xF0F100, 'A', kImage}), 0u);
    EXPECT_EQ(bytes(kBuffer, 400), std::vector<std::uint8_t>(400, 0));
}

std::string reload_output() {
    ::testing::internal::CaptureStdout();
    fonts::reload();
    const std::string out = ::testing::internal::GetCapturedStdout();
    // If the output holds no newline, find gives npos, and adding 1 wraps to 0, so the whole text
    // is returned.
    return out.substr(out.find('\n') + 1);  // after the font report
}

TEST_F(FontService, WithoutAGlyphCacheRecordAReloadAppliesFromNowOn) {
    fill(kBuffer, 64, 0x11);
    EXPECT_EQ(reload_output(), "[font] the new font applies to text the game draws from now on\n");
    EXPECT_EQ(bytes(kBuffer, 64), std::vector<std::uint8_t>(64, 0x11));
}

TEST_F(FontService, AGameGlyphCacheIsFoundAtItsCallAndEmptiedOnReload) {
    constexpr u32 kCache = 0x08C00000;
    constexpr u32 kCaller = 0x08812340;
    // Describes the cache as the test lays it out: the return address of the drawing call,
    // register 16 holding the cache's address, cell sizes at bytes 0 and 1, the count at byte 2,
    // and six two-byte slots from byte 8. It is static so that the pointer passed on stays valid.
    static const GlyphCacheInfo layout{kCaller, 16, 0, 1, 2, 8, 6, 2, 0};
    fonts::override_glyph_cache_layout(kernel, &layout);
    fill(kCache, 64, 0);
    memory().store8(kCache + 0, 20);
    memory().store8(kCache + 1, 20);
    // For cells of 20 this is 12 * 2 * 12 = 288, the count with which the cache is accepted.
    memory().store16(kCache + 2, (256 / 20) * 2 * 12);
    EXPECT_EQ(reload_output(), "[font] the game has not drawn any text yet; nothing to redraw\n");

    image(2, 0, 0, 20, 20, 20, 0);
    cpu().gpr[16] = kCache;
    // Register 16 already points at a valid cache, so the return address alone decides that this
    // call is ignored.
    cpu().gpr[AllegrexContext::kRa] = kCaller + 8;  // another caller: not the cache's
    call(kGlyphImage, {0xF0F100, 'A', kImage});
    EXPECT_EQ(reload_output(), "[font] the game has not drawn any text yet; nothing to redraw\n");

    cpu().gpr[AllegrexContext::kRa] = kCaller;
    call(kGlyphImage, {0xF0F100, 'A', kImage});
    EXPECT_EQ(reload_output(), "[font] the game redraws its text with the new font\n");
    // The slots were filled with 0, so 0xFFFF can only come from the reload. The last one ends at
    // byte 19, which makes the word at byte 20 the first that must stay untouched.
    for (u32 i = 0; i < 6; ++i) EXPECT_EQ(memory().load16(kCache + 8 + 2 * i), 0xFFFFu) << i;
    EXPECT_EQ(memory().load32(kCache + 20), 0u);  // past the slot table
    EXPECT_EQ(memory().load16(kCache + 2), (256 / 20) * 2 * 12);
    fonts::override_glyph_cache_layout(kernel, nullptr);
}

TEST_F(FontService, ACacheWhoseCountDoesNotMatchIsNotTaken) {
    constexpr u32 kCache = 0x08C00000;
    static const GlyphCacheInfo layout{0x08812340, 16, 0, 1, 2, 8, 6, 2, 0};
    fonts::override_glyph_cache_layout(kernel, &layout);
    fill(kCache, 64, 0);
    memory().store8(kCache + 0, 20);
    memory().store8(kCache + 1, 20);
    // Cells of 20 would need 288 here. The caller, register and cell sizes match the accepted
    // case, so the count is the sole reason for the refusal.
    memory().store16(kCache + 2, 100);
    image(2, 0, 0, 20, 20, 20, 0);
    cpu().gpr[16] = kCache;
    cpu().gpr[AllegrexContext::kRa] = 0x08812340;
    call(kGlyphImage, {0xF0F100, 'A', kImage});
    EXPECT_EQ(reload_output(), "[font] the game has not drawn any text yet; nothing to redraw\n");
    // The slot keeps its 0, so a refused cache is not written to on reload.
    EXPECT_EQ(memory().load16(kCache + 8), 0u);
    fonts::override_glyph_cache_layout(kernel, nullptr);
}

}  // namespace
}  // namespace varnel
