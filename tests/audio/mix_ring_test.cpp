// The sink's ring without a device: where writers land, what the device hears, the dump and
// the per-second statistics.

#include "audio/mix_ring.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "audio/trace_log.h"
#include "platform/byte_order.h"
#include "tests/support/temp_folder.h"

namespace {

using varnel::audio::MixRing;

// Interleaved stereo: a frame is one left and one right sample, so the vector holds twice as many
// values as frames.
std::vector<std::int16_t> constant(std::uint64_t frames, std::int16_t left, std::int16_t right) {
    std::vector<std::int16_t> s(2 * frames);
    for (std::uint64_t i = 0; i < frames; ++i) {
        s[2 * i] = left;
        s[2 * i + 1] = right;
    }
    return s;
}

// What the device hears for `frames` frames.
std::vector<std::int16_t> play(MixRing& ring, std::uint64_t frames) {
    // A frame is 4 bytes. The 0xAA fill makes bytes that render() leaves unwritten show up as
    // noise, where a zeroed buffer would pass for silence. Each call also moves the ring's read
    // position on, so successive calls hear successive frames.
    std::vector<std::uint8_t> bytes(frames * 4, 0xAA);
    ring.render(bytes.data(), static_cast<int>(bytes.size()));
    std::vector<std::int16_t> out(frames * 2);
    std::memcpy(out.data(), bytes.data(), bytes.size());
    return out;
}

// A file that cannot be opened reads as an empty string, so the checks on its contents fail and
// nothing is thrown.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The caller makes sure that 4 bytes exist at the offset; the dump's size is asserted before its
// header is read.
std::uint32_t le32(const std::string& bytes, std::size_t at) {
    return varnel::platform::load_le32(bytes.data() + at);
}

struct Case {
    const char* name;
    bool device;  // a device retires frames (render), else the writers drain the ring
    std::function<void(MixRing&)> check;
};

// Numbers shared by the cases: 32768 is unity volume, 2048 frames is the lead a new writer gets
// over the device, and 8192 frames is the most the ring keeps.
const Case kCases[] = {
    {"first mix lands 2048 frames ahead", true,
     [](MixRing& ring) {
         // mix() takes the position by reference. A writer at 0 is moved up to 2048 before its
         // samples land, then advanced by the 4 frames written.
         std::uint64_t position = 0;
         const auto samples = constant(4, 1000, -1000);
         ring.mix(position, samples.data(), 4, 32768, 32768);
         EXPECT_EQ(position, 2048u + 4);
         const auto lead = play(ring, 2048);
         EXPECT_TRUE(std::all_of(lead.begin(), lead.end(), [](std::int16_t v) { return v == 0; }));
         EXPECT_EQ(play(ring, 4), samples);
     }},
    {"10000 frames keep the newest 8192", true,
     [](MixRing& ring) {
         std::vector<std::int16_t> samples(20000);
         // Each frame holds its own index, so a value heard tells which frame survived.
         for (int i = 0; i < 10000; ++i) samples[2 * i] = samples[2 * i + 1] = std::int16_t(i);
         std::uint64_t position = 2048;
         ring.mix(position, samples.data(), 10000, 32768, 32768);
         EXPECT_EQ(position, 2048u + 10000);
         // The writer ends at 12048, and 12048 - 8192 = 3856 is the oldest frame kept: sample 1808
         // of those written from 2048 on.
         EXPECT_EQ(ring.read_position(), 2048u + 1808);  // the pending lead went as dropped
         const auto heard = play(ring, 8192);
         EXPECT_EQ(heard[0], 1808);
         EXPECT_EQ(heard[2 * 8191], 9999);
     }},
    {"writers saturate", true,
     [](MixRing& ring) {
         // Both writers land on the same frames, where the sums are 65534 and -65536. Wrapped to
         // 16 bits they would be -2 and 0; clamped they equal the loud input.
         const auto loud = constant(8, 32767, -32768);
         std::uint64_t a = 0, b = 0;
         ring.mix(a, loud.data(), 8, 32768, 32768);
         ring.mix(b, loud.data(), 8, 32768, 32768);
         play(ring, 2048);
         EXPECT_EQ(play(ring, 8), loud);
     }},
    {"volume above unity acts as unity, volume 0 still advances", true,
     [](MixRing& ring) {
         const auto samples = constant(4, 20000, -20000);
         std::uint64_t a = 0;
         // The right volume has all bits set, which would turn negative if taken as signed or
         // overflow in a 32-bit product.
         ring.mix(a, samples.data(), 4, 40000, 0xFFFFFFFF);
         std::uint64_t b = 0;
         ring.mix(b, samples.data(), 4, 0, 0);
         // This writer continues where the first ended, at 2052, so its silent frames must push
         // the write mark to 2056 even though they add nothing.
         std::uint64_t c = a;
         ring.mix(c, samples.data(), 4, 0, 0);
         EXPECT_EQ(c, a + 4);
         EXPECT_EQ(ring.write_mark(), c);
         play(ring, 2048);
         EXPECT_EQ(play(ring, 4), samples);
         EXPECT_EQ(play(ring, 4), constant(4, 0, 0));
     }},
    {"without a device the write mark stays at most 2048 ahead", false,
     [](MixRing& ring) {
         const auto samples = constant(8192, 1, 1);
         std::uint64_t a = 0, b = 0;
         // Two writers of different lengths take turns, from one frame up to the whole ring. With
         // no device to retire frames, mixing itself must move the read position, and the bound is
         // checked after both have written.
         for (std::uint64_t frames : {1u, 100u, 2048u, 4000u, 8192u, 7u, 3000u}) {
             ring.mix(a, samples.data(), frames, 32768, 32768);
             ring.mix(b, samples.data(), frames / 2 + 1, 32768, 32768);
             EXPECT_LE(ring.write_mark(), ring.read_position() + 2048) << frames;
         }
     }},
    {"a callback for 2 bytes does nothing, one for 4099 plays 1024 frames", true,
     [](MixRing& ring) {
         std::uint8_t small[2] = {0xAA, 0xAA};
         ring.render(small, 2);
         EXPECT_EQ(ring.read_position(), 0u);
         // 4099 bytes are 1024 frames and 3 bytes over. The odd bytes must be zeroed, not left as
         // they were, and they do not count as a frame.
         std::vector<std::uint8_t> odd(4099, 0xAA);
         ring.render(odd.data(), 4099);
         EXPECT_EQ(ring.read_position(), 1024u);
         EXPECT_EQ(odd[4096], 0);
         EXPECT_EQ(odd[4097], 0);
         EXPECT_EQ(odd[4098], 0);
         ring.render(odd.data(), -4);
         EXPECT_EQ(ring.read_position(), 1024u);
     }},
    {"ending suppression clears what is pending", true,
     [](MixRing& ring) {
         ring.set_gain(0.25f);
         // The answer is the gain that now applies: 0 when suppression starts, the set gain when
         // it ends, and nullopt when the call changes nothing.
         EXPECT_EQ(ring.set_suppressed(true), 0.0f);
         EXPECT_EQ(ring.set_suppressed(true), std::nullopt);
         const auto samples = constant(4096, 3000, 3000);
         std::uint64_t a = 0;
         ring.mix(a, samples.data(), 4096, 32768, 32768);
         // The mix lies at 2048 to 6143, so 2100 frames go past the lead and 52 into it. The other
         // 4044 are still pending when suppression ends and would be heard at 750 if they were not
         // cleared.
         EXPECT_EQ(play(ring, 2100), constant(2100, 0, 0));  // drained while suppressed
         EXPECT_EQ(ring.read_position(), 2100u);
         EXPECT_EQ(ring.set_suppressed(false), 0.25f);
         EXPECT_EQ(ring.set_suppressed(false), std::nullopt);
         EXPECT_EQ(play(ring, 4096), constant(4096, 0, 0));
     }},
    {"the device hears the gain", true,
     [](MixRing& ring) {
         ring.set_gain(0.5f);
         const auto samples = constant(4, 32767, -32768);
         std::uint64_t a = 2048;
         ring.mix(a, samples.data(), 4, 32768, 32768);
         play(ring, 2048);
         // 32767 x 0.5 = 16383.5 is cut towards zero, not rounded up.
         EXPECT_EQ(play(ring, 4), constant(4, 16383, -16384));
     }},
};

TEST(MixRing, EdgeCases) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh ring for each case, as positions, gain and suppression would otherwise carry
        // over.
        MixRing ring;
        ring.set_device_open(c.device);
        c.check(ring);
    }
}

TEST(MixRing, OneSecondReportsToDumpAndTrace) {
    skrq_test::TempFolder folder("audio-ring");
    varnel::audio::trace_log::TraceState trace([&] { return folder.path(); });
    // Declared after the folder and the trace, so it is destroyed first: it holds a pointer to the
    // trace and has a dump open in the folder.
    MixRing ring;
    ring.set_trace(&trace);
    ASSERT_TRUE(ring.open_dump(folder / "mix.wav"));
    ring.set_gain(0.5f);  // the dump is the mix before the gain

    const auto samples = constant(4410, 12000, -12000);
    std::uint64_t position = 0;
    // No device is open, so the writer drains the ring. The lead puts its end at 2048 + 44100, and
    // staying 2048 ahead leaves exactly 44100 frames read, one second.
    for (int i = 0; i < 10; ++i) ring.mix(position, samples.data(), 4410, 32768, 32768);
    EXPECT_EQ(ring.read_position(), 44100u);

    // The dump is read before finish(), so the sizes in its header must already be right once a
    // second has passed.
    const std::string dump = read_file(folder / "mix.wav");
    ASSERT_EQ(dump.size(), 44u + 44100 * 4);
    EXPECT_EQ(dump.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own tag and size field: 44 bytes of header less 8 is 36, plus
    // the samples.
    EXPECT_EQ(le32(dump, 4), 44100u * 4 + 36);
    EXPECT_EQ(dump.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(dump, 24), 44100u);
    EXPECT_EQ(le32(dump, 28), 176400u);
    EXPECT_EQ(dump.substr(36, 4), "data");
    EXPECT_EQ(le32(dump, 40), 44100u * 4);
    // The writer's 2048 frames of lead come first, then its samples at full amplitude.
    std::int16_t lead[2], first[2];
    std::memcpy(lead, dump.data() + 44 + 2047 * 4, 4);
    std::memcpy(first, dump.data() + 44 + 2048 * 4, 4);
    EXPECT_EQ(lead[0], 0);
    EXPECT_EQ(first[0], 12000);
    EXPECT_EQ(first[1], -12000);

    // The log is read back from disk, so the trace is flushed before each look at it.
    trace.flush();
    const std::string log = read_file(folder / "logs" / "audio-trace.log");
    // The peak is 12000 and not 6000, as it is measured before the gain. The lead counts in the
    // rms: 42052 of the 44100 frames are loud, and 12000 x sqrt(42052 / 44100) is 11718.0.
    const std::regex report(
        R"(\n *\d+\.\d{3} \[audio\] 1s frames=44100 peak=12000 rms=11718\.0 silent=0 dropped=0 noise_calls=0\n)");
    EXPECT_TRUE(std::regex_search(log, report)) << log;
    EXPECT_EQ(log.find("[audio] 2s"), std::string::npos);

    ring.finish();
    trace.flush();
    EXPECT_NE(read_file(folder / "logs" / "audio-trace.log")
                  .find("[audio] total frames=44100 silent=0 dropped=0"),
              std::string::npos);
}

TEST(MixRing, UnwritableDumpIsRefused) {
    skrq_test::TempFolder folder("audio-ring");
    MixRing ring;
    // The parent folder does not exist, and open_dump() must answer false instead of creating it.
    EXPECT_FALSE(ring.open_dump(folder / "missing" / "mix.wav"));
}

}  // namespace
