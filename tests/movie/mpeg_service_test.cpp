// The "sceMpeg" library in-process: instances, streams, the ring feeding the demultiplexer,
// the decoding calls and the picture store, and what it registers without the decoders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "movie/decoder_probe.h"
#include "runtime/base/error.h"
#include "tests/movie/mpeg_fixture.h"

namespace varnel::testing {
namespace {

using movie::testing::read_manifest;

// Guest addresses for the objects the tests use, spaced so that none overlaps the next: the two
// work areas are 0x10000 bytes apart, exactly the size sceMpegCreate demands, and the two pixel
// buffers are 0x100000 apart, more than one frame of kFrameBytes.
constexpr std::uint32_t kHandle = 0x08A00000;
constexpr std::uint32_t kHandle2 = 0x08A00010;
constexpr std::uint32_t kWork = 0x08A10000;
constexpr std::uint32_t kWork2 = 0x08A20000;
constexpr std::uint32_t kRing = 0x08A30000;
constexpr std::uint32_t kRing2 = 0x08A30100;
constexpr std::uint32_t kHeader = 0x08A31000;
constexpr std::uint32_t kRecord = 0x08A32000;
constexpr std::uint32_t kOut = 0x08A33000;
constexpr std::uint32_t kWord = 0x08A34000;  // destination words
constexpr std::uint32_t kPixels = 0x08B00000;
constexpr std::uint32_t kPixels2 = 0x08C00000;
constexpr std::uint32_t kYcc = 0x08D00000;
constexpr std::uint32_t kYcc2 = 0x08D80000;
constexpr std::uint32_t kData = 0x09000000;
constexpr std::uint32_t kVram = 0x04000000;
// One 32-bit frame with rows 512 pixels apart. The picture fills 480 of them, so each row ends in
// a gap of 32 pixels, or 128 bytes, that a decode must leave alone.
constexpr std::uint32_t kFrameBytes = 512 * kHeight * 4;

// Wraps the guest calls in the order a player makes them: build a ring, create the instance on it,
// pass the header, then pull a unit and decode it. State passes between the helpers through fixed
// guest addresses, so a unit's record at kRecord is overwritten by the next pull.
class MpegServiceTest : public MpegTest {
protected:
    // A ring of 0 makes an instance without one. The ASSERT leaves only this helper when it fails;
    // the calling test runs on.
    void create(std::uint32_t handle = kHandle, std::uint32_t work = kWork, std::uint32_t ring = 0,
                std::uint32_t frame_width = 512) {
        ASSERT_EQ(mpeg("sceMpegCreate", {handle, work, 0x10000, ring, frame_width}), 0u);
    }

    // The movie's header goes through QueryStreamOffset; its packs fill a ring at once.
    std::size_t load_movie(std::uint32_t handle = kHandle, std::uint32_t ring = kRing) {
        const Bytes movie = read_fixture("movie.psmf");
        memory().copy_in(kHeader, std::span(movie).first(kPackSize));
        // The first pack of the file is the header and is not counted. The division rounds down,
        // so a trailing part of a pack would be left out.
        const auto packs = static_cast<std::uint32_t>((movie.size() - kPackSize) / kPackSize);
        // Both instances of a two-movie test read their packs from kData. That works because each
        // load writes the same bytes there.
        memory().copy_in(kData, std::span(movie).subspan(kPackSize, packs * kPackSize));
        // The ring has to be built before create(): sceMpegCreate stores the handle in the ring's
        // word at +40, and constructing the ring afterwards would set that word back to 0.
        put_ring(ring, packs, packs);
        create(handle, handle == kHandle ? kWork : kWork2, ring);
        EXPECT_EQ(mpeg("sceMpegQueryStreamOffset", {handle, kHeader, kOut}), 0u);
        return packs;
    }

    // Builds a ring over kData that already counts `filled` packs, so no guest callback has to
    // run. The pack bytes themselves are the caller's to place.
    void put_ring(std::uint32_t ring, std::uint32_t capacity, std::uint32_t filled) {
        // The memory size passed is 2152 bytes a pack, the same rate sceMpegRingbufferQueryMemSize
        // answers with: 10 packs give 21520.
        EXPECT_EQ(mpeg("sceMpegRingbufferConstruct",
                       {ring, capacity, kData, capacity * 2152, 0x08800000, 7}),
                  0u);
        // Constructing leaves the count of filled packs at 0, so it can be set only after the
        // call.
        memory().store32(ring + 12, filled);
    }

    // Moves the next video unit's stamps and size into kRecord and its attribute into kOut. The
    // stream argument is a fixed kWork + 256, not a handle from sceMpegRegistStream, so the tests
    // pull units without registering a stream.
    std::uint32_t next_video(std::uint32_t handle = kHandle) {
        return mpeg("sceMpegGetAvcAu", {handle, kWork + 256, kRecord, kOut});
    }
    // Decodes the next unit into the frame buffer at `destination`, 512 pixels a row.
    std::uint32_t decode_into(std::uint32_t destination, std::uint32_t handle = kHandle) {
        // sceMpegAvcDecode takes the address of a word that holds the destination, not the
        // destination itself.
        memory().store32(kWord, destination);
        // The marker shows up as the return value if the call leaves the output word unwritten.
        // Otherwise the result is 1 when a picture was written and 0 when there was none.
        memory().store32(kOut + 4, 0xEEEEEEEE);
        EXPECT_EQ(mpeg("sceMpegAvcDecode", {handle, kRecord, 0, kWord, kOut + 4}), 0u);
        return memory().load32(kOut + 4);
    }
};

// The picture size is that of 4:2:0 samples plus 128 bytes: 480 * 272 * 3 / 2 = 195840, and 195840
// + 128 = 195968.
TEST_F(MpegServiceTest, SizesAndConstants) {
    EXPECT_EQ(mpeg("sceMpegQueryMemSize", {0}), 65536u);
    EXPECT_EQ(mpeg("sceMpegRingbufferQueryMemSize", {10}), 21520u);
    EXPECT_EQ(mpeg("sceMpegAvcQueryYCbCrSize", {kHandle, 1, 480, 272, kOut}), 0u);
    EXPECT_EQ(memory().load32(kOut), 195968u);
    EXPECT_EQ(mpeg("sceMpegQueryAtracEsSize", {kHandle, kOut, kOut + 4}), 0u);
    EXPECT_EQ(memory().load32(kOut), 2112u);
    EXPECT_EQ(memory().load32(kOut + 4), 8192u);
    EXPECT_EQ(mpeg("sceMpegMallocAvcEsBuf", {kHandle}), 1u);
}

TEST_F(MpegServiceTest, CreateChecksTheWorkAreaAndInstancesLiveUntilTheLastDelete) {
    // The marker proves that a refused Create leaves the handle word alone. The size tried next,
    // 0xFFFF, is one byte short of the 65536 required.
    memory().store32(kHandle, 0x11111111);
    EXPECT_EQ(mpeg("sceMpegCreate", {kHandle, kWork, 0xFFFF, kRing, 512}), 0x80610022u);
    EXPECT_EQ(memory().load32(kHandle), 0x11111111u);
    EXPECT_FALSE(mpeg_active(kernel));

    put_ring(kRing, 8, 0);
    create(kHandle, kWork, kRing);
    EXPECT_EQ(memory().load32(kHandle), kWork);  // the library's record: "LIBMPEG"
    EXPECT_EQ(memory().load32(kRing + 40), kHandle);
    EXPECT_TRUE(mpeg_active(kernel));

    // The second Create on the same word replaces the instance: its streams start over.
    EXPECT_EQ(mpeg("sceMpegRegistStream", {kHandle, 0, 0}), kWork + 0x12C0);
    // The same handle word now gets the other work area, so the first stream handle is counted
    // from kWork2 again. One Delete is then enough for kHandle, although it was created twice.
    create(kHandle, kWork2);
    EXPECT_EQ(memory().load32(kHandle), kWork2);
    EXPECT_EQ(mpeg("sceMpegRegistStream", {kHandle, 0, 0}), kWork2 + 0x12C0);
    create(kHandle2, kWork);
    // kHandle2 is still alive after this, so the library stays active; it goes inactive with the
    // second Delete.
    EXPECT_EQ(mpeg("sceMpegDelete", {kHandle}), 0u);
    EXPECT_TRUE(mpeg_active(kernel));
    EXPECT_EQ(mpeg("sceMpegDelete", {kHandle2}), 0u);
    EXPECT_FALSE(mpeg_active(kernel));
    // Deleting a handle that no longer has an instance still answers 0.
    EXPECT_EQ(mpeg("sceMpegDelete", {kHandle2}), 0u);
}

// The nth registration, counted from 0, gets work + 0x12C0 + n * 0x440, whatever its type or
// channel. The third one is therefore kWork + 0x12C0 + 0x880 = kWork + 0x1B40.
TEST_F(MpegServiceTest, StreamHandlesCountEveryRegistration) {
    create();
    EXPECT_EQ(mpeg("sceMpegRegistStream", {kHandle, 0, 0}), kWork + 0x12C0);
    EXPECT_EQ(mpeg("sceMpegRegistStream", {kHandle, 1, 0}), kWork + 0x1700);
    EXPECT_EQ(mpeg("sceMpegRegistStream", {kHandle, 1, 1}), kWork + 0x1B40);
    EXPECT_EQ(mpeg("sceMpegUnRegistStream", {kHandle, kWork + 0x1700}), 0u);
    // Unregistering the second stream does not free its place: the next handle is the fourth in
    // the count, 0x1F80, and not 0x1700 again.
    EXPECT_EQ(mpeg("sceMpegRegistStream", {kHandle, 0, 0}), kWork + 0x1F80);
    // For an unknown instance the answer is 0, which here means no stream handle rather than
    // success.
    EXPECT_EQ(mpeg("sceMpegRegistStream", {kHandle2, 0, 0}), 0u);
    EXPECT_EQ(mpeg("sceMpegUnRegistStream", {kHandle2, kWork + 0x12C0}), 0u);
}

TEST_F(MpegServiceTest, StreamSizeAndOffsetFromTheHeader) {
    // `stored` is what the output word holds afterwards. 0xEEEEEEEE is the marker written before
    // the call, so it stands for a refused size that wrote nothing.
    struct Case {
        std::uint32_t size;
        std::uint32_t result;
        std::uint32_t stored;
    };
    // 0x10000 is 32 whole packs and passes, as does 0. Neither 0x7FF nor 0x10001 is a multiple of
    // 2048, and both are refused.
    for (const Case c : {Case{0x10001, kErrorBadHandle, 0xEEEEEEEE}, Case{0x10000, 0, 0x10000},
                         Case{0x7FF, kErrorBadHandle, 0xEEEEEEEE}, Case{0, 0, 0}}) {
        // The magic is cleared along with the rest, so the size query is shown to work without it.
        // The offset query further down refuses a header whose first letter is wrong.
        fill(kHeader, 16, 0);
        // The size is big-endian at +12, unlike the guest's own words: 0x10000 is stored as 00 01
        // 00 00.
        for (int i = 0; i < 4; ++i)
            memory().store8(kHeader + 12 + i, static_cast<std::uint8_t>(c.size >> (24 - 8 * i)));
        memory().store32(kOut, 0xEEEEEEEE);
        EXPECT_EQ(mpeg("sceMpegQueryStreamSize", {kHeader, kOut}), c.result) << c.size;
        EXPECT_EQ(memory().load32(kOut), c.stored) << c.size;
    }

    const Bytes movie = read_fixture("movie.psmf");
    memory().copy_in(kHeader, std::span(movie).first(kPackSize));
    EXPECT_EQ(mpeg("sceMpegQueryStreamOffset", {kHandle, kHeader, kOut}), 0u);
    EXPECT_EQ(memory().load32(kOut), 2048u);
    memory().store8(kHeader, 'X');
    EXPECT_EQ(mpeg("sceMpegQueryStreamOffset", {kHandle, kHeader, kOut}), kErrorBadHandle);
    // A refused header sets the offset to 0, whereas a refused size leaves its output word as it
    // was.
    EXPECT_EQ(memory().load32(kOut), 0u);
}

TEST_F(MpegServiceTest, RingRecordAndAvailableSpace) {
    // The record is 12 words, 48 bytes. The 13th word is a guard that must keep its 0xEE bytes.
    fill(kRing, 52, 0xEE);
    // $gp has to be set before the ring is built, because the construct call is what saves it in
    // the record.
    cpu().gpr[quorvex::AllegrexContext::kGp] = 0x0891A2B0;
    put_ring(kRing, 8, 0);
    // The last word is the caller's $gp, with which the fill callback runs.
    const std::vector<std::uint32_t> expected{
        8, 0, 0, 0, 2048, kData, 0x08800000, 7, kData + 8 * 2048, 0, 0, 0x0891A2B0, 0xEEEEEEEE};
    for (std::uint32_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(memory().load32(kRing + 4 * i), expected[i]) << "word " << i;
    struct Case {
        std::uint32_t filled, available;
    };
    // Available space is capacity less filled, 8 - 3 = 5, and stops at 0: a count of 9 in a ring
    // of 8 must not wrap to a huge unsigned number.
    for (const Case c : {Case{0, 8}, Case{3, 5}, Case{8, 0}, Case{9, 0}}) {
        memory().store32(kRing + 12, c.filled);
        EXPECT_EQ(mpeg("sceMpegRingbufferAvailableSize", {kRing}), c.available) << c.filled;
    }
    // A full ring answers at once, without a guest callback to run.
    memory().store32(kRing + 12, 8);
    EXPECT_EQ(mpeg("sceMpegRingbufferPut", {kRing, 4, 0}), 0u);
}

TEST_F(MpegServiceTest, InitAuWritesAnEmptyRecord) {
    fill(kRecord, 24, 0xEE);
    EXPECT_EQ(mpeg("sceMpegInitAu", {kHandle, 0x08ABC000, kRecord}), 0u);
    // Four words of ones stand for two missing 64-bit stamps. After them come the buffer address
    // given by the caller and a unit size of 0.
    const std::vector<std::uint32_t> expected{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
                                              0xFFFFFFFF, 0x08ABC000, 0};
    for (std::uint32_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(memory().load32(kRecord + 4 * i), expected[i]) << "word " << i;
}

TEST_F(MpegServiceTest, EveryUnitComesOutWithItsStampAndSizeThenNoData) {
    // The two failures differ: without an instance the handle is bad, while an instance on an
    // empty ring answers that there is no data.
    EXPECT_EQ(next_video(), kErrorBadHandle);
    EXPECT_EQ(mpeg("sceMpegGetAtracAu", {kHandle, 0, kRecord, kOut}), kErrorBadHandle);
    put_ring(kRing, 8, 0);
    create(kHandle, kWork, kRing);
    EXPECT_EQ(next_video(), kErrorNoData);  // nothing arrived yet

    // Builds the ring again, full this time, and creates the instance anew on the same handle,
    // which replaces the empty one.
    load_movie();
    const std::vector<Bytes> units = split_at_delimiters(read_fixture("movie.h264"));
    const movie::testing::Manifest manifest = read_manifest();
    for (std::size_t i = 0; i < units.size(); ++i) {
        memory().store32(kOut, 7);
        // The word at +16 is the caller's buffer address. It is set before each pull to show that
        // the call fills in the fields around it without touching it.
        memory().store32(kRecord + 16, 0x08ABC000);
        ASSERT_EQ(next_video(), 0u) << "unit " << i;
        EXPECT_EQ(memory().load32(kRecord), 0u);
        // Each stamp is stored high word first, so the low words are at +4 and +12. Units are 3003
        // ticks apart, one frame at 29.97 a second on the 90 kHz clock: unit 2 is at first_pts +
        // 6006.
        EXPECT_EQ(memory().load32(kRecord + 4), manifest.first_pts + 3003 * i) << "unit " << i;
        EXPECT_EQ(memory().load32(kRecord + 12), manifest.first_dts + 3003 * i) << "unit " << i;
        EXPECT_EQ(memory().load32(kRecord + 16), 0x08ABC000u);
        EXPECT_EQ(memory().load32(kRecord + 20), units[i].size()) << "unit " << i;
        EXPECT_EQ(memory().load32(kOut), 1u);
    }
    EXPECT_EQ(next_video(), kErrorNoData);
    EXPECT_EQ(memory().load32(kRing + 12), 0u);  // every pack was taken

    memory().store32(kOut, 7);
    // The audio call succeeds even now that the video has run out, and it replaces the 7 in the
    // output word with 0.
    EXPECT_EQ(mpeg("sceMpegGetAtracAu", {kHandle, 0, kRecord, kOut}), 0u);
    EXPECT_EQ(memory().load32(kOut), 0u);
}

// Hand-made packs: a video PES without stamps, padded to a whole pack.
Bytes stampless_pack(const Bytes& payload) {
    Bytes pack{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    // The packet length counts what follows the length field: the three remaining header bytes and
    // the payload. A payload of 9 bytes gives 12.
    const std::size_t length = 3 + payload.size();
    const Bytes header{0,
                       0,
                       1,
                       0xE0,
                       static_cast<std::uint8_t>(length >> 8),
                       static_cast<std::uint8_t>(length),
                       0x81,
                       0x00,
                       0x00};
    pack.insert(pack.end(), header.begin(), header.end());
    pack.insert(pack.end(), payload.begin(), payload.end());
    // The padding packet takes 6 bytes for its own start code and length. With a payload of 9
    // bytes, 32 are used, 2016 are left and the padding length is 2010. The payload must not
    // exceed 2019 bytes, or the subtraction of 6 wraps.
    const std::size_t rest = kPackSize - pack.size();
    const Bytes padding{0,
                        0,
                        1,
                        0xBE,
                        static_cast<std::uint8_t>((rest - 6) >> 8),
                        static_cast<std::uint8_t>(rest - 6)};
    pack.insert(pack.end(), padding.begin(), padding.end());
    pack.resize(kPackSize, 0xFF);
    return pack;
}

TEST_F(MpegServiceTest, StamplessUnitsAreWrittenAsAllOnes) {
    // Each payload opens with an access unit delimiter, so each pack carries one whole unit. Their
    // lengths, 9 and 8 bytes, are the sizes expected below.
    const Bytes first = stampless_pack({0, 0, 0, 1, 9, 0xF0, 1, 1, 1});
    const Bytes second = stampless_pack({0, 0, 0, 1, 9, 0xF0, 2, 2});
    memory().copy_in(kData, first);
    memory().copy_in(kData + kPackSize, second);
    put_ring(kRing, 2, 2);
    fill(kHeader, 16, 0);
    // The header gives the stream's offset as 0x800 and its size as 0x1000, both big-endian: one
    // header pack, then the two packs in the ring.
    memory().copy_in(kHeader, Bytes{'P', 'S', 'M', 'F', 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0x10, 0});
    create(kHandle, kWork, kRing);
    ASSERT_EQ(mpeg("sceMpegQueryStreamOffset", {kHandle, kHeader, kOut}), 0u);
    for (const std::uint32_t size : {9u, 8u}) {
        // Clearing the record first means the ones can only have come from the call, and not from
        // the pull before.
        fill(kRecord, 24, 0);
        ASSERT_EQ(next_video(), 0u);
        for (std::uint32_t word = 0; word < 4; ++word)
            EXPECT_EQ(memory().load32(kRecord + 4 * word), 0xFFFFFFFFu) << "word " << word;
        EXPECT_EQ(memory().load32(kRecord + 20), size);
    }
    EXPECT_EQ(next_video(), kErrorNoData);
}

// Allows for small rounding differences between two colour conversions: 252 matches 255, 251 does
// not.
bool close_to(std::uint8_t a, std::uint8_t b) { return std::abs(int{a} - int{b}) <= 3; }

TEST_F(MpegServiceTest, AvcDecodeWritesTheFrameAndHandsVramPicturesOver) {
    load_movie();
    fill(kPixels, 64, 0xEE);
    // No unit has been pulled, so the call succeeds with a picture count of 0 and writes no
    // pixels.
    EXPECT_EQ(decode_into(kPixels), 0u);  // nothing pending yet
    EXPECT_EQ(bytes_at(kPixels, 64), Bytes(64, 0xEE));
    EXPECT_EQ(mpeg("sceMpegAvcDecode", {kHandle2, kRecord, 0, kWord, kOut}), kErrorBadHandle);

    const Bytes rgba = read_fixture("movie.rgba");
    ASSERT_EQ(next_video(), 0u);
    ASSERT_EQ(decode_into(kVram), 1u);
    // Address, width, height, row length and pixel mode. No mode has been set yet, so 3 is what an
    // instance starts with.
    EXPECT_EQ(hand_offs, (std::vector<VramHandOff>{{kVram, 480, 272, 512, 3}}));
    for (const auto& [x, y] : {std::pair{0, 0}, {479, 0}, {100, 50}, {240, 136}, {479, 271}}) {
        for (int c = 0; c < 4; ++c) {
            // The two pictures have different row lengths, 512 pixels in guest memory and 480 in
            // the reference. Pixel (100, 50) is at byte 102800 in the one and 96400 in the other.
            const std::uint8_t got = memory().load8(kVram + (y * 512 + x) * 4 + c);
            const std::uint8_t want = rgba[(y * kWidth + x) * 4 + c];
            EXPECT_TRUE(close_to(got, want))
                << x << "," << y << " channel " << c << ": " << int{got} << " vs " << int{want};
        }
    }

    // Outside video memory: written, not handed over.
    ASSERT_EQ(next_video(), 0u);
    // Marks the gap between the end of the first row's picture and the start of the second row.
    fill(kPixels + 480 * 4, 32 * 4, 0xEE);
    ASSERT_EQ(decode_into(kPixels), 1u);
    EXPECT_EQ(hand_offs.size(), 1u);
    EXPECT_EQ(memory().load8(kPixels + 3), 255u);
    EXPECT_EQ(bytes_at(kPixels + 480 * 4, 32 * 4), Bytes(32 * 4, 0xEE));  // row gap untouched

    // A 16-bit mode in video memory: reported once, not handed over. Mode 4 keeps mode 1.
    memory().store32(kRecord + 4, 1);
    EXPECT_EQ(mpeg("sceMpegAvcDecodeMode", {kHandle, kRecord}), 0u);
    // Mode 4 is answered with 0 like a valid mode but does not take effect; the 16-bit pixels
    // checked below show that mode 1 is still in force.
    memory().store32(kRecord + 4, 4);
    EXPECT_EQ(mpeg("sceMpegAvcDecodeMode", {kHandle, kRecord}), 0u);
    EXPECT_EQ(mpeg("sceMpegAvcDecodeMode", {kHandle, 0}), 0xFFFFFFFFu);
    EXPECT_EQ(mpeg("sceMpegAvcDecodeMode", {kHandle2, kRecord}), 0xFFFFFFFFu);
    ::testing::internal::CaptureStderr();
    // Two pictures go through so that the captured text proves the message is printed once and not
    // once a picture.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(next_video(), 0u);
        // At 2 bytes a pixel the row ends at byte 960. A decode that still wrote 4 bytes a pixel
        // would run over this marker.
        fill(kVram + 480 * 2, 4, 0xEE);
        ASSERT_EQ(decode_into(kVram), 1u);
        EXPECT_EQ(memory().load8(kVram + 1) & 0x80, 0x80);        // 5-5-5-1: alpha bit
        EXPECT_EQ(bytes_at(kVram + 480 * 2, 4), Bytes(4, 0xEE));  // 2 bytes a pixel
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[mpeg] a picture decoded into VRAM in a 16-bit format is not shown\n");
    EXPECT_EQ(hand_offs.size(), 1u);

    memory().store32(kOut, 0);
    fill(kRecord, 16, 0xEE);
    EXPECT_EQ(mpeg("sceMpegAvcDecodeDetail", {kHandle, kRecord}), 0u);
    // Little-endian words; the last two are the picture's size, 0x1E0 = 480 by 0x110 = 272.
    EXPECT_EQ(bytes_at(kRecord, 16), (Bytes{0, 0, 0, 0, 4, 0, 0, 0, 0xE0, 1, 0, 0, 0x10, 1, 0, 0}));
}

TEST_F(MpegServiceTest, YCbCrThenCscEqualsAvcDecodeByteForByte) {
    // Two instances play the same movie, so each one's first unit is the same picture. One decodes
    // it straight to pixels, the other by way of YCbCr, and the results can be compared exactly.
    load_movie(kHandle, kRing);
    load_movie(kHandle2, kRing2);
    fill(kPixels, kFrameBytes, 0xEE);
    ASSERT_EQ(next_video(kHandle), 0u);
    ASSERT_EQ(decode_into(kPixels, kHandle), 1u);

    ASSERT_EQ(next_video(kHandle2), 0u);
    memory().store32(kWord, kYcc);
    memory().store32(kOut + 4, 7);
    ASSERT_EQ(mpeg("sceMpegAvcDecodeYCbCr", {kHandle2, kRecord, kWord, kOut + 4}), 0u);
    EXPECT_EQ(memory().load32(kOut + 4), 1u);
    const Bytes y_plane = bytes_at(kYcc, 16);

    ::testing::internal::CaptureStderr();
    // The range is x, y, width and height, here the whole picture. It reuses kRecord, which is
    // fine because the unit described there has already been decoded.
    memory().copy_in(kRecord, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 1, 0, 0, 0x10, 1, 0, 0});
    fill(kPixels2, kFrameBytes, 0xEE);
    EXPECT_EQ(mpeg("sceMpegAvcCsc", {kHandle2, kYcc, kRecord, 512, kPixels2}), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // The comparison covers the row gaps as well. Both buffers were filled with 0xEE beforehand,
    // so a write into a gap on one side only would show.
    EXPECT_EQ(bytes_at(kPixels2, kFrameBytes), bytes_at(kPixels, kFrameBytes));

    // A smaller range is reported once; the whole picture is still written.
    ::testing::internal::CaptureStderr();
    memory().copy_in(kRecord, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 100, 0, 0, 0, 100, 0, 0, 0});
    for (int i = 0; i < 2; ++i) {
        fill(kPixels2, kFrameBytes, 0xEE);
        EXPECT_EQ(mpeg("sceMpegAvcCsc", {kHandle2, kYcc, kRecord, 512, kPixels2}), 0u);
        EXPECT_EQ(bytes_at(kPixels2, kFrameBytes), bytes_at(kPixels, kFrameBytes));
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[mpeg] sceMpegAvcCsc converts part of a picture: x=0 y=0 100x100 (UNVERIFIED: "
              "converting all of it)\n");

    // The copy is found under its new address too; unknown sources write nothing.
    EXPECT_EQ(mpeg("sceMpegAvcConvertToYuv420", {kHandle2, kYcc2, kYcc, 0}), 0u);
    EXPECT_EQ(bytes_at(kYcc2, 16), y_plane);
    fill(kPixels2, 64, 0xEE);
    EXPECT_EQ(mpeg("sceMpegAvcCsc", {kHandle2, kYcc2, kRecord, 512, kPixels2}), 0u);
    EXPECT_EQ(bytes_at(kPixels2, 64), bytes_at(kPixels, 64));
    fill(kYcc2 + 0x40000, 64, 0xEE);
    // kPixels holds converted pixels and not a decoded YCbCr picture, so the call answers 0 and
    // copies nothing.
    EXPECT_EQ(mpeg("sceMpegAvcConvertToYuv420", {kHandle2, kYcc2 + 0x40000, kPixels, 0}), 0u);
    EXPECT_EQ(bytes_at(kYcc2 + 0x40000, 64), Bytes(64, 0xEE));
    fill(kPixels2, 64, 0xEE);
    struct NoPicture {
        std::uint32_t handle, source, range, row, result;
    };
    // One argument is wrong in each case: a source that is no picture, no range, a row length of
    // 0, and a handle without an instance. Only the last is an error; the others answer 0 and
    // still leave the pixels alone.
    for (const NoPicture c :
         {NoPicture{kHandle2, kPixels, kRecord, 512, 0}, NoPicture{kHandle2, kYcc, 0, 512, 0},
          NoPicture{kHandle2, kYcc, kRecord, 0, 0},
          NoPicture{0x08A0FFF0, kYcc, kRecord, 512, kErrorBadHandle}}) {
        EXPECT_EQ(mpeg("sceMpegAvcCsc", {c.handle, c.source, c.range, c.row, kPixels2}), c.result);
        EXPECT_EQ(bytes_at(kPixels2, 64), Bytes(64, 0xEE));
    }

    // The JPEG conversion of a decoded picture is always 32-bit; a row length below the width
    // converts nothing.
    constexpr std::uint32_t kChroma2x2 = 0x00020202;
    // Width is in the upper half of the size word and height in the lower. The call takes no
    // sceMpeg handle and names the picture by address alone. A row of 256 is shorter than the 480
    // pixels to be written.
    EXPECT_EQ(mpeg("sceJpegCsc", {kPixels2, kYcc, (480u << 16) | 272, 256, kChroma2x2}), 0u);
    EXPECT_EQ(bytes_at(kPixels2, 64), Bytes(64, 0xEE));
    fill(kPixels2, kFrameBytes, 0xEE);
    EXPECT_EQ(mpeg("sceJpegCsc", {kPixels2, kYcc, (480u << 16) | 272, 512, kChroma2x2}), 0u);
    EXPECT_EQ(bytes_at(kPixels2, kFrameBytes), bytes_at(kPixels, kFrameBytes));
}

// Without an access unit from sceMpegGetAtracAu there is nothing to decode: the output stays
// as it was, wherever it points.
TEST_F(MpegServiceTest, AtracDecodeWithoutAUnitIsRefusedAndWritesNothing) {
    constexpr std::uint32_t kNoAtracUnit = 0x807F00FD;
    create();
    // 8192 bytes is the output size that sceMpegQueryAtracEsSize reports; the 4 after it guard the
    // end.
    fill(kPixels, 8192 + 4, 0xEE);
    EXPECT_EQ(mpeg("sceMpegAtracDecode", {kHandle, kRecord, kPixels, 0}), kNoAtracUnit);
    EXPECT_EQ(bytes_at(kPixels, 8192 + 4), Bytes(8192 + 4, 0xEE));
    // An output area of 8192 bytes from here would cross 0x0A000000, and the address in the next
    // call is unmapped as well. Both still get the missing-unit answer, so that check comes before
    // any check of the address.
    EXPECT_EQ(mpeg("sceMpegAtracDecode", {kHandle, kRecord, 0x0A000000 - 4096, 0}), kNoAtracUnit);
    EXPECT_EQ(mpeg("sceMpegAtracDecode", {kHandle, kRecord, 0x00000100, 0}), kNoAtracUnit);
    EXPECT_EQ(mpeg("sceMpegAtracDecode", {kHandle2, kRecord, kPixels, 0}), kErrorBadHandle);
}

TEST_F(MpegServiceTest, DrainingHoldsUntilTheStreamIsFlushed) {
    const std::uint32_t packs = static_cast<std::uint32_t>(load_movie());
    memory().store32(kOut, 7);
    EXPECT_EQ(mpeg("sceMpegAvcDecodeStop", {kHandle, 512, kWord, kOut}), 0u);
    EXPECT_EQ(memory().load32(kOut), 0u);
    EXPECT_EQ(mpeg("sceMpegAvcDecodeStopYCbCr", {kHandle, kWord, kOut}), 0u);
    // Stop accepts a handle without an instance, as does sceMpegFlushAllStream below, but
    // sceMpegAvcDecodeFlush refuses one.
    EXPECT_EQ(mpeg("sceMpegAvcDecodeStop", {kHandle2, 512, kWord, kOut}), 0u);
    ASSERT_EQ(next_video(), 0u);
    EXPECT_EQ(decode_into(kPixels), 0u);  // refused while draining, and consumed
    EXPECT_EQ(decode_into(kPixels), 0u);
    EXPECT_EQ(mpeg("sceMpegAvcDecodeFlush", {kHandle2}), kErrorBadHandle);

    // From the start again: the flushed decoder takes the first unit.
    memory().store32(kRing + 4, 0);
    // The packs are still at kData, so setting the read position to 0 and the count back to full
    // is enough to offer the whole stream again.
    memory().store32(kRing + 12, packs);
    EXPECT_EQ(mpeg("sceMpegFlushAllStream", {kHandle}), 0u);
    EXPECT_EQ(mpeg("sceMpegFlushAllStream", {kHandle2}), 0u);
    ASSERT_EQ(next_video(), 0u);
    // The first stamp shows that the demultiplexer has started over too; units left from before
    // the flush would carry a later one.
    EXPECT_EQ(memory().load32(kRecord + 4), read_manifest().first_pts);
    EXPECT_EQ(decode_into(kPixels), 1u);
}

// A record, an output word or a picture outside guest memory, or a missing one, is refused as
// an illegal address before anything is read or written; the run goes on.
TEST_F(MpegServiceTest, UnmappedOrMissingGuestAddressesAreRefusedAsIllegal) {
    constexpr std::uint32_t kIllegal = 0x800200D3;
    // The instance has to exist, or the calls that take a handle could be refused for the handle
    // before their addresses count.
    create();
    struct Case {
        const char* name;
        std::initializer_list<std::uint32_t> arguments;
    };
    // The ring record at 0x0A000000 - 44 has its first 11 words in memory and its twelfth exactly
    // at the end, so the whole record must be checked and not just its start.
    const Case cases[] = {
        {"sceMpegInitAu", {kHandle, 0, 0x00000100}},
        {"sceMpegInitAu", {kHandle, 0, 0}},
        {"sceMpegRingbufferConstruct", {0x0A000000, 8, kData, 0, 0, 0}},
        {"sceMpegRingbufferConstruct", {0x0A000000 - 44, 8, kData, 0, 0, 0}},  // last word past
        {"sceMpegQueryStreamSize", {0x0B000000, kOut}},
        {"sceMpegQueryStreamSize", {kRecord, 0}},
        {"sceMpegQueryStreamOffset", {kHandle, 0, kOut}},
        {"sceMpegQueryAtracEsSize", {kHandle, 0, kOut}},
        {"sceMpegAvcDecode", {kHandle, kRecord, 0, 0, kOut}},
        {"sceMpegAvcDecodeYCbCr", {kHandle, kRecord, 0, kOut}},
        {"sceMpegGetAvcAu", {kHandle, 0, 0x0B000000, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(mpeg(c.name, c.arguments), kIllegal) << c.name;
    load_movie();
    ASSERT_EQ(next_video(), 0u);
    // The destination begins in valid memory, but one row of 480 pixels takes 1920 bytes and only
    // 1024 are left. decode_into() is not used because it expects the call to succeed.
    memory().store32(kWord, 0x0A000000 - 1024);
    EXPECT_EQ(mpeg("sceMpegAvcDecode", {kHandle, kRecord, 0, kWord, kOut + 4}), kIllegal);
}

// Registers the libraries itself, with the decoder probe replaced, to see which calls are bound
// and what they answer when there is nothing to decode with.
class MpegWithoutDecodersTest : public MpegTest {
protected:
    MpegWithoutDecodersTest() : MpegTest(false) {
        // The probes must be replaced before the two register calls, since what gets bound depends
        // on them.
        movie::set_decoder_probe([] { return false; }, [] { return true; });
        register_mpeg(*registrar);
        register_psmfplayer(*registrar);
    }
    // The probes are set outside the fixture object and would outlast it, so they are cleared for
    // the tests that follow in the same process.
    ~MpegWithoutDecodersTest() override { movie::set_decoder_probe({}, {}); }
};

TEST_F(MpegWithoutDecodersTest, TheSkipAnswersAreBoundAndNoPlayer) {
    const std::vector<std::string> skip_names{"sceMpegInit",
                                              "sceMpegFinish",
                                              "sceMpegDelete",
                                              "sceMpegRegistStream",
                                              "sceMpegUnRegistStream",
                                              "sceMpegFlushAllStream",
                                              "sceMpegInitAu",
                                              "sceMpegAvcInitYCbCr",
                                              "sceMpegRingbufferDestruct",
                                              "sceMpegFreeAvcEsBuf",
                                              "sceMpegAvcDecodeMode",
                                              "sceMpegGetAvcAu",
                                              "sceMpegGetAtracAu",
                                              "sceMpegAvcDecode",
                                              "sceMpegAtracDecode",
                                              "sceMpegAvcDecodeYCbCr",
                                              "sceMpegAvcDecodeStopYCbCr",
                                              "sceMpegAvcDecodeDetail",
                                              "sceMpegAvcDecodeStop",
                                              "sceMpegAvcConvertToYuv420"};
    ASSERT_EQ(skip_names.size(), 20u);
    for (const std::string& name : skip_names) EXPECT_TRUE(bound("sceMpeg", name)) << name;
    // Calls outside the list stay unbound even though they belong to the same library.
    for (const char* name : {"sceMpegCreate", "sceMpegRingbufferPut", "sceMpegAvcCsc"})
        EXPECT_FALSE(bound("sceMpeg", name)) << name;
    EXPECT_FALSE(bound("sceJpeg", "sceJpegCsc"));
    EXPECT_FALSE(bound("scePsmfPlayer", "scePsmfPlayerCreate"));
    EXPECT_FALSE(bound("scePsmfPlayer", "scePsmfPlayerGetVideoData"));

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mpeg("sceMpegInit", {}), 0u);
    // kHandle was never created, and yet the answer is 0. With the decoders present, an unknown
    // handle gets 0xFFFFFFFF from this call.
    EXPECT_EQ(mpeg("sceMpegAvcDecodeMode", {kHandle, kRecord}), 0u);
    // Pulling and decoding both report that no data is left, which a guest sees as the end of the
    // movie. The message appears once for the two calls together.
    EXPECT_EQ(mpeg("sceMpegGetAvcAu", {kHandle, 0, kRecord, kOut}), kErrorNoData);
    EXPECT_EQ(mpeg("sceMpegAvcDecode", {kHandle, 0, 0, kWord, kOut}), kErrorNoData);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[mpeg] built without FFmpeg; reporting the stream as finished\n");
}

}  // namespace
}  // namespace varnel::testing
