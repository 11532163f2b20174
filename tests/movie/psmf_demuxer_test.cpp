// The demultiplexer on the muxed test movie, and on hand-made packs for its edge cases.

#include "movie/psmf_demuxer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "movie/psmf_header.h"
#include "tests/movie/movie_fixture.h"

namespace varnel::movie {
namespace {

using testing::Bytes;

// Packs are pushed into a PsmfDemuxer, and the units it cuts are drained into plain Unit values
// that can be compared and printed. The movie test drains after every pack and checks the result
// against the elementary stream and the manifest. The table test pushes all packs of a case first,
// optionally ends the stream, and drains once. The hand-made packs are nested from small builders:
// a unit or audio frame goes into a PES packet, and packets go into a pack. A stamp of -1 means
// none is known.
struct Unit {
    Bytes data;
    std::int64_t pts = -1;
    std::int64_t dts = -1;

    friend bool operator==(const Unit&, const Unit&) = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages. It prints
// the size rather than the bytes, so two units that differ only in content look the same there.
void PrintTo(const Unit& unit, std::ostream* out) {
    *out << "{" << unit.data.size() << " bytes, pts " << unit.pts << ", dts " << unit.dts << "}";
}

// Pops until the queue is empty and then requires video_ready() to agree. A unit still open inside
// the demuxer is not returned.
std::vector<Unit> drain_video(PsmfDemuxer& demuxer) {
    std::vector<Unit> units;
    while (std::optional<AccessUnit> unit = demuxer.pop_video())
        units.push_back({std::move(unit->data), unit->pts, unit->dts});
    EXPECT_FALSE(demuxer.video_ready());
    return units;
}

std::vector<Unit> drain_audio(PsmfDemuxer& demuxer) {
    std::vector<Unit> units;
    while (std::optional<AccessUnit> unit = demuxer.pop_audio())
        units.push_back({std::move(unit->data), unit->pts, unit->dts});
    EXPECT_FALSE(demuxer.audio_ready());
    return units;
}

// The payload bytes of synthetic frame j, as the muxer made them.
Bytes synthetic_payload(std::size_t j, std::size_t size) {
    Bytes bytes(size);
    // The sum wraps to a byte, so byte 3 of frame 2 is 62 + 21 = 83. Neighbouring frames differ by
    // 31 at each position, which exposes frames that are swapped or shifted.
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<std::uint8_t>(j * 31 + k * 7);
    return bytes;
}

TEST(PsmfDemuxerMovie, GivesOneVideoUnitPerFrameAndTheSyntheticAudioFrames) {
    const Bytes movie = testing::read_fixture("movie.psmf");
    const Bytes stream = testing::read_fixture("movie.h264");
    const testing::Manifest manifest = testing::read_manifest();
    const std::size_t frames = testing::ffprobe_frame_count();
    // The manifest and ffprobe must agree on the frame count before it is used as the expected
    // number of units.
    ASSERT_EQ(manifest.video_units, frames);

    const std::optional<PsmfHeader> header = parse_psmf_header(movie);
    ASSERT_TRUE(header);
    ASSERT_EQ(header->stream_offset, 2048u);
    ASSERT_EQ(header->stream_offset + header->stream_size, movie.size());
    // Whole packs only, so the subspan in the loop below never runs past the end of the movie.
    ASSERT_EQ(header->stream_size % testing::kPackSize, 0u);

    PsmfDemuxer demuxer;
    std::vector<Unit> video;
    std::vector<Unit> audio;
    std::size_t frames_seen = 0;
    for (std::size_t at = header->stream_offset; at < movie.size(); at += testing::kPackSize) {
        ASSERT_TRUE(demuxer.push_pack(std::span(movie).subspan(at, testing::kPackSize))) << at;
        for (Unit& unit : drain_video(demuxer)) video.push_back(std::move(unit));
        std::vector<Unit> cut = drain_audio(demuxer);
        // The running count turns into the manifest index of the newest frame: after three frames
        // the code of entry 2 is expected.
        frames_seen += cut.size();
        // The channel code is the last frame's of each split.
        if (!cut.empty()) {
            EXPECT_EQ(demuxer.audio_channels(), manifest.audio.at(frames_seen - 1).channel_code)
                << "after frame " << frames_seen - 1;
        }
        for (Unit& unit : cut) audio.push_back(std::move(unit));
    }
    // The last unit stays open until the stream ends.
    ASSERT_EQ(video.size(), frames - 1);
    // Marks the open unit as complete; without this call the last frame would never come out.
    demuxer.end_of_stream();
    for (Unit& unit : drain_video(demuxer)) video.push_back(std::move(unit));
    ASSERT_EQ(video.size(), frames);

    // Cut exactly where the stream's delimiters are, the split start code included.
    const std::vector<Bytes> expected = testing::split_at_delimiters(stream);
    ASSERT_EQ(expected.size(), frames);
    for (std::size_t i = 0; i < frames; ++i) {
        EXPECT_EQ(video[i].data, expected[i]) << "unit " << i;
        // Frames are 3003 ticks apart, which is 29.97 frames a second on the 90 kHz clock of MPEG
        // stamps.
        const auto step = static_cast<std::int64_t>(3003 * i);
        EXPECT_EQ(video[i].pts, manifest.first_pts + step) << "unit " << i;
        EXPECT_EQ(video[i].dts, manifest.first_dts + step) << "unit " << i;
    }
    // The unit whose start code was divided between packs must still begin with the complete code,
    // with no byte lost or left on the unit before.
    const Bytes delimiter{0x00, 0x00, 0x00, 0x01, 0x09};
    ASSERT_GE(video[manifest.split_unit].data.size(), delimiter.size());
    EXPECT_TRUE(
        std::equal(delimiter.begin(), delimiter.end(), video[manifest.split_unit].data.begin()));

    ASSERT_EQ(audio.size(), manifest.audio.size());
    for (std::size_t j = 0; j < audio.size(); ++j) {
        EXPECT_EQ(audio[j].data, synthetic_payload(j, manifest.audio[j].payload)) << "frame " << j;
        EXPECT_EQ(audio[j].pts, manifest.audio[j].pts) << "frame " << j;
        // Audio carries no decode stamp of its own here, so it is expected to equal the PTS.
        EXPECT_EQ(audio[j].dts, manifest.audio[j].pts) << "frame " << j;
    }
    EXPECT_FALSE(demuxer.video_ready());
}

// Builders of hand-made packs.
Bytes operator+(Bytes a, const Bytes& b) {
    // The left operand is taken by value and extended, so chained sums leave the named pieces
    // unchanged.
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Spreads a 33-bit time over five bytes in groups of 3, 15 and 15 bits, each followed by a marker
// bit of 1. With prefix 2, t = 900 becomes 21 00 01 07 09.
Bytes stamp(std::uint8_t prefix, std::int64_t t) {
    return {static_cast<std::uint8_t>(prefix << 4 | ((t >> 29) & 0x0E) | 1),
            static_cast<std::uint8_t>(t >> 22), static_cast<std::uint8_t>((t >> 14) | 1),
            static_cast<std::uint8_t>(t >> 7), static_cast<std::uint8_t>((t << 1) | 1)};
}

// A negative stamp is left out. The flags must match what is written: 0xC0 for PTS and DTS, 0x80
// for PTS alone, 0 for none. A DTS without a PTS is dropped.
Bytes pes(std::uint8_t id, const Bytes& payload, std::int64_t pts = -1, std::int64_t dts = -1) {
    Bytes header;
    std::uint8_t flags = 0;
    if (pts >= 0 && dts >= 0) {
        flags = 0xC0;
        header = stamp(3, pts) + stamp(1, dts);
    } else if (pts >= 0) {
        flags = 0x80;
        header = stamp(2, pts);
    }
    // The length counts what follows the length field: three fixed bytes, the stamps and the
    // payload. A 7-byte unit with a PTS gives 3 + 5 + 7 = 15.
    const std::size_t length = 3 + header.size() + payload.size();
    return Bytes{0,
                 0,
                 1,
                 id,
                 static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(length),
                 0x81,
                 flags,
                 static_cast<std::uint8_t>(header.size())} +
           header + payload;
}

Bytes video(const Bytes& payload, std::int64_t pts = -1, std::int64_t dts = -1) {
    return pes(0xE0, payload, pts, dts);
}

Bytes audio(const Bytes& frames, std::int64_t pts = -1, std::uint8_t substream = 0x00) {
    // Four bytes come before the audio frames, and the first of them is the sub-stream number.
    return pes(0xBD, Bytes{substream, 0xFF, 0x00, 0x00} + frames, pts);
}

// The size is that of the whole packet with its 6-byte header, so it must be at least 6. In the
// table, 2034 plus the 14-byte pack header makes a full pack of 2048.
Bytes padding(std::size_t size) {
    return Bytes{0,
                 0,
                 1,
                 0xBE,
                 static_cast<std::uint8_t>((size - 6) >> 8),
                 static_cast<std::uint8_t>(size - 6)} +
           Bytes(size - 6, 0xFF);
}

Bytes pack(const std::vector<Bytes>& packets) {
    // The low three bits of the last byte are zero, so no stuffing follows and the first packet
    // starts at byte 14. The pack is not filled up to 2048 bytes.
    Bytes bytes{0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    for (const Bytes& packet : packets) bytes = bytes + packet;
    return bytes;
}

// An access unit: a four-byte delimiter start code and a tag byte to tell units apart.
Bytes unit(std::uint8_t tag, std::size_t extra = 0) {
    // The unit is 7 + extra bytes long, and the extra bytes repeat the tag.
    return Bytes{0x00, 0x00, 0x00, 0x01, 0x09, 0xF0, tag} + Bytes(extra, tag);
}

// One ATRAC3plus frame with a size field and channel code; its payload is `fill` bytes.
Bytes atrac_frame(std::uint32_t field, std::uint32_t code, std::uint8_t fill) {
    // The size field spans two bytes, with its upper bits beside the channel code. Field 2 with
    // code 2 gives the bytes 08 02 and a payload of 24, so the frame is 32 bytes with its header.
    const Bytes header{0x0F,
                       0xD0,
                       static_cast<std::uint8_t>(code << 2 | field >> 8),
                       static_cast<std::uint8_t>(field),
                       0,
                       0,
                       0,
                       0};
    return header + Bytes(field * 8 + 8, fill);
}

struct Step {
    Bytes bytes;
    // What push_pack is expected to return for these bytes.
    bool accepted = true;
};

struct DemuxCase {
    std::string name;
    std::vector<Step> steps;
    // Whether the stream is ended before draining; if not, the last open unit must stay inside.
    bool end_of_stream = false;
    std::vector<Unit> video;
    std::vector<Unit> audio;
    // Expected channel code after all steps; it is 0 where no audio frame was cut.
    std::uint32_t channel_code = 0;
};

std::vector<DemuxCase> demux_cases() {
    // The two packs carry different units, so a refused second pack that was read after all would
    // add unit 2 to the result.
    const Bytes first_pack = pack({video(unit(1), 100)});
    const Bytes second_pack = pack({video(unit(2), 200)});
    Bytes no_pack = second_pack;
    // Breaks the pack start code and leaves the rest intact, so only the code can cause the
    // refusal.
    no_pack[3] = 0xBB;
    const Bytes frame = atrac_frame(2, 2, 0x5A);
    // Units without a stamp continue from the one before: video adds 3003 (900 to 3903) and audio
    // adds 4179 (40 to 4219). DTS advances separately, from 150 to 3153. With nothing to continue
    // from, the stamp stays at -1. In the skipped PES the length is 4 while its header claims 0x20
    // bytes.
    return {
        {"a 13-byte buffer is refused and changes nothing",
         {{first_pack}, {Bytes(second_pack.begin(), second_pack.begin() + 13), false}},
         true,
         {{unit(1), 100, 100}},
         {},
         0},
        {"14 bytes or a pack without 00 00 01 BA are refused and change nothing",
         {{first_pack}, {Bytes(no_pack.begin(), no_pack.begin() + 14), false}, {no_pack, false}},
         true,
         {{unit(1), 100, 100}},
         {},
         0},
        {"a padding-only pack adds nothing",
         {{pack({video(unit(1, 3), 0)})}, {pack({padding(2034)})}, {pack({video(unit(2), 3003)})}},
         true,
         {{unit(1, 3), 0, 0}, {unit(2), 3003, 3003}},
         {},
         0},
        {"a video PES without PTS queues no stamp",
         {{pack({video(unit(1), 900)})},
          {pack({video(Bytes{0xA1, 0xA2})})},
          {pack({video(unit(2))})}},
         true,
         {{unit(1) + Bytes{0xA1, 0xA2}, 900, 900}, {unit(2), 3903, 3903}},
         {},
         0},
        {"two delimiters and no more packs give one unit",
         {{pack({video(unit(1) + unit(2), 0)})}},
         false,
         {{unit(1), 0, 0}},
         {},
         0},
        {"the stream's end releases the last unit",
         {{pack({video(unit(1) + unit(2), 0)})}},
         true,
         {{unit(1), 0, 0}, {unit(2), 3003, 3003}},
         {},
         0},
        {"without a delimiter the stream's end gives nothing",
         {{pack({video(Bytes{0x00, 0x00, 0x01, 0x65, 0x88}, 0)})}},
         true,
         {},
         {},
         0},
        {"stamp-less first and second units both get -1",
         {{pack({video(unit(1) + unit(2) + unit(3))})}},
         true,
         {{unit(1), -1, -1}, {unit(2), -1, -1}, {unit(3), -1, -1}},
         {},
         0},
        {"a unit after two stamps takes the second",
         {{pack({video(Bytes{0x11, 0x22}, 100), video(Bytes{0x33}, 200, 150), video(unit(1))})},
          {pack({video(unit(2))})}},
         true,
         {{unit(1), 200, 150}, {unit(2), 3203, 3153}},
         {},
         0},
        {"a start code split across packs is found",
         {{pack({video(unit(1) + Bytes{0x00, 0x00, 0x00}, 0)})},
          {pack({video(Bytes{0x01, 0x09, 0xF0, 2})})}},
         true,
         {{unit(1), 0, 0}, {unit(2), 3003, 3003}},
         {},
         0},
        {"a PES whose header runs past it is skipped and the next one read",
         {{pack({Bytes{0x00, 0x00, 0x01, 0xE0, 0x00, 0x04, 0x81, 0x80, 0x20, 0x00},
                 video(unit(1), 0)})}},
         true,
         {{unit(1), 0, 0}},
         {},
         0},
        {"bytes without a start code end the pack",
         {{pack({video(unit(1), 0), Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC},
                 video(unit(2), 3003)})}},
         true,
         {{unit(1), 0, 0}},
         {},
         0},
        {"a partial audio frame is kept and the bytes before it dropped",
         {{pack({audio(Bytes{0x01, 0x02, 0x03} + Bytes(frame.begin(), frame.begin() + 10), 500)})},
          {pack({audio(Bytes(frame.begin() + 10, frame.end()))})}},
         false,
         {},
         {{Bytes(24, 0x5A), 500, 500}},
         2},
        {"size field 0 gives a 16-byte frame",
         {{pack({audio(atrac_frame(0, 1, 0x11) + atrac_frame(1, 4, 0x22), 40)})}},
         false,
         {},
         {{Bytes(8, 0x11), 40, 40}, {Bytes(16, 0x22), 4219, 4219}},
         4},
        {"sub-stream 0x01 and a 4-byte payload are ignored",
         {{pack({audio(atrac_frame(1, 2, 0x33), 777, 0x01), pes(0xBD, Bytes{0, 0, 0, 0}, 888),
                 audio(atrac_frame(3, 1, 0x44))})}},
         false,
         {},
         {{Bytes(32, 0x44), -1, -1}},
         1},
    };
}

TEST(PsmfDemuxerEdges, Table) {
    for (const DemuxCase& test : demux_cases()) {
        SCOPED_TRACE(test.name);
        PsmfDemuxer demuxer;
        // Nothing is drained between steps, so finished units also have to wait in order across
        // packs.
        for (std::size_t i = 0; i < test.steps.size(); ++i)
            EXPECT_EQ(demuxer.push_pack(test.steps[i].bytes), test.steps[i].accepted)
                << "step " << i;
        if (test.end_of_stream) demuxer.end_of_stream();
        EXPECT_EQ(drain_video(demuxer), test.video);
        EXPECT_EQ(drain_audio(demuxer), test.audio);
        EXPECT_EQ(demuxer.audio_channels(), test.channel_code);
    }
}

TEST(PsmfDemuxerEdges, ResetForgetsEverything) {
    PsmfDemuxer demuxer;
    // Leaves something in each part of the state: a finished and an open video unit, a stamp, a
    // finished audio frame and the first two bytes of another.
    ASSERT_TRUE(demuxer.push_pack(pack(
        {video(unit(1) + unit(2), 5000), audio(atrac_frame(0, 2, 1) + Bytes{0x0F, 0xD0}, 70)})));
    demuxer.end_of_stream();
    demuxer.reset();
    EXPECT_FALSE(demuxer.video_ready());
    EXPECT_FALSE(demuxer.audio_ready());
    EXPECT_EQ(demuxer.audio_channels(), 0u);
    // No open unit, stamp or end flag survives: a stamp-less unit starts again at -1.
    ASSERT_TRUE(demuxer.push_pack(pack({video(unit(3) + unit(4)), audio(Bytes(4, 0x00))})));
    // Unit 4 must stay open: if the end flag had survived the reset, it would be released as well.
    EXPECT_EQ(drain_video(demuxer), (std::vector<Unit>{{unit(3), -1, -1}}));
    EXPECT_TRUE(drain_audio(demuxer).empty());
}

}  // namespace
}  // namespace varnel::movie
