// The SAS synthesizer on real guest memory: sources, pitch, result codes, mixing, noise and
// envelopes. Runs with the audio trace on, so the clip counter counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/audio/sas_fixture.h"

namespace {

using namespace sas_test;
using varnel::audio::SasCore;

// Checks the synthesizer's output and state against values worked out by hand. A test usually
// writes a source to guest memory, calls init, sets up a voice, keys it on and lets after_lag()
// consume the silent start before comparing samples. The envelope tests at the end use a derived
// fixture that renders one frame at a time and reads the height after it. Init comes first in each
// round because one core serves all the cases of a test.
struct VagCase {
    const char* name;
    std::vector<std::vector<std::uint8_t>> blocks;
    std::vector<std::int32_t> samples;  // the decoded source, hand-computed
    // False means the ending is not checked, not that the voice still plays: some cases list just
    // the first few of a block's 28 samples.
    bool ends_after;                    // the voice has ended after the samples played
};

std::vector<std::int32_t> repeat(std::int32_t value, int count) {
    return std::vector<std::int32_t>(static_cast<std::size_t>(count), value);
}
std::vector<std::int32_t> concat(std::initializer_list<std::vector<std::int32_t>> parts) {
    std::vector<std::int32_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Runs 0 to 15 and then 0 to 11, so all sixteen nibble values occur in one block.
std::array<std::uint8_t, 28> ramp_nibbles() {
    std::array<std::uint8_t, 28> n;
    for (int k = 0; k < 28; ++k) n[k] = static_cast<std::uint8_t>(k % 16);
    return n;
}
// A nibble is a signed 4-bit number scaled by 4096 at shift 0: 7 gives 28672, 8 gives -32768 and
// 15 gives -4096.
std::vector<std::int32_t> ramp_samples() {
    std::vector<std::int32_t> s;
    for (int k = 0; k < 28; ++k) s.push_back(((k % 16) < 8 ? k % 16 : k % 16 - 16) * 4096);
    return s;
}

TEST_F(SasTest, VagBlocksDecodeToHandComputedSamples) {
    // Filters add a share of earlier output to the scaled nibble. Filter 1 takes 60/64 of the last
    // sample: 4096, then 4096 + 3840 = 7936, then 4096 + 7440 = 11536. Filter 2 takes 115/64 of
    // the last and subtracts 52/64 of the one before: 4096 + 17257 = 21353 comes third, and the
    // fourth would be 33156, so it clamps to 32767. In the loop case flag 4 marks the second block
    // as the start, so the blocks play 1, 2, 3, 2, 3.
    const VagCase cases[] = {
        {"filter 0, shift 0, loop end: 28 samples then the end",
         {vag_block(0x00, 1, ramp_nibbles())},
         ramp_samples(),
         true},
        {"flags 7 ends before any sample", {vag_block(0x00, 7, all_nibbles(1))}, {}, true},
        {"flags 3 repeats from the last loop start",
         {vag_block(0x00, 0, all_nibbles(1)), vag_block(0x00, 4, all_nibbles(2)),
          vag_block(0x00, 3, all_nibbles(3))},
         concat({repeat(4096, 28), repeat(8192, 28), repeat(12288, 28), repeat(8192, 28),
                 repeat(12288, 28)}),
         false},
        {"filter 1", {vag_block(0x10, 1, all_nibbles(1))}, {4096, 7936, 11536, 14911}, false},
        {"filter 2 saturates",
         {vag_block(0x20, 1, all_nibbles(1))},
         {4096, 11456, 21353, 32767, 32767},
         false},
        {"filter 3, negative",
         {vag_block(0x30, 1, all_nibbles(15))},
         {-4096, -10368, -16452},
         false},
        {"filter 4", {vag_block(0x40, 1, all_nibbles(1))}, {4096, 11904, 22948}, false},
        {"shift 13 reads as 9",
         {vag_block(0x0D, 1, ramp_nibbles())},
         {0, 1, 2, 3, 4, 5, 6, 7, -8},
         false},
        {"filter 5 reads as 0", {vag_block(0x50, 1, all_nibbles(1))}, repeat(4096, 28), true},
    };
    for (const VagCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> source;
        for (const auto& b : c.blocks) source.insert(source.end(), b.begin(), b.end());
        put(kSource, source);
        core.init(256, 1, 0);
        core.set_voice(0, kSource, static_cast<std::uint32_t>(source.size()), false);
        core.key_on(0);
        // Four frames more than the table lists, to hear the silence after a source that ends. The
        // flags 7 case has no samples, so those four are all it checks.
        const auto heard = after_lag(c.samples.size() + 4);
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            std::int32_t sample = c.samples[i];
            // This case's table holds bare nibble values. Shift 9 turns 7 into 7 * 4096 >> 9 = 56
            // and -8 into -64.
            if (std::string(c.name) == "shift 13 reads as 9") sample = sample * 4096 >> 9;
            EXPECT_EQ(heard[i], full(sample)) << "sample " << i;
        }
        if (c.ends_after) {
            for (std::size_t i = c.samples.size(); i < heard.size(); ++i) EXPECT_EQ(heard[i], 0);
            EXPECT_TRUE(ended(0));
        }
    }
}

TEST_F(SasTest, PcmSourcesAndPitch) {
    std::vector<std::int16_t> ramp;
    // Climbs from -14000 to 13300 in steps of 700, so a wrong source position gives a wrong value.
    for (int i = 0; i < 40; ++i) ramp.push_back(static_cast<std::int16_t>(i * 700 - 14000));
    std::vector<std::uint8_t> ramp_bytes;
    for (std::int16_t s : ramp) {
        ramp_bytes.push_back(static_cast<std::uint8_t>(s));
        ramp_bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    put(kSource, ramp_bytes);
    struct Case {
        const char* name;
        std::uint32_t pitch;
        std::vector<std::int32_t> expected;
    };
    // Pitch 4096 moves one source sample a frame. At 16384 it moves four, so frame 9 plays sample
    // 36 and frame 10 would need sample 40, past the end. At 2048 it moves half a sample, and
    // frame 1 is the mean of -14000 and -13300, which is -13650.
    const Case cases[] = {
        {"own rate", 4096, {ramp[0], ramp[1], ramp[2], ramp[3], ramp[39], 0}},
        {"pitch 0 holds the first sample", 0, std::vector<std::int32_t>(6, ramp[0])},
        {"pitch 16384, the highest", 16384, {ramp[0], ramp[4], ramp[8], ramp[12], ramp[36], 0}},
        {"half rate interpolates",
         2048,
         {ramp[0], (ramp[0] + ramp[1]) / 2, ramp[1], (ramp[1] + ramp[2]) / 2, ramp[19], ramp[39]}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core.init(256, 1, 0);
        // 80 bytes are the 40 samples. The -1 plays them once, where the 0 in constant_pcm()
        // loops.
        core.set_voice_pcm(0, kSource, 80, -1);
        core.set_pitch(0, c.pitch);
        core.key_on(0);
        const auto heard = after_lag(80);
        // The first four frames, then frames 39 and 40 at own rate (9 and 10 at 16384, 38 and
        // 78 at half rate).
        const std::size_t late[2] = {c.pitch == 4096   ? 39u
                                     : c.pitch == 2048 ? 38u
                                                       : 9u,
                                     c.pitch == 4096   ? 40u
                                     : c.pitch == 2048 ? 78u
                                                       : 10u};
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(heard[i], full(c.expected[i])) << i;
        // The position stands still, so the voice neither leaves the first sample nor ends.
        if (c.pitch == 0) {
            EXPECT_EQ(heard[79], full(ramp[0]));
            EXPECT_FALSE(ended(0));
            continue;
        }
        EXPECT_EQ(heard[late[0]], full(c.expected[4]));
        EXPECT_EQ(heard[late[1]], full(c.expected[5]));
    }

    // A 3-byte source holds one sample: it plays once and the voice ends.
    put(kSource + 0x1000, pcm_bytes({7000, 9000}));
    core.init(256, 1, 0);
    core.set_voice_pcm(0, kSource + 0x1000, 3, -1);
    core.key_on(0);
    EXPECT_EQ(after_lag(3), (std::vector<std::int16_t>{full(7000), 0, 0}));
    EXPECT_TRUE(ended(0));
}

TEST_F(SasTest, SourcesEndAtTheEdgeOfGuestMemory) {
    const std::uint32_t ram_end = 0x08000000 + 0x2000000;
    // A VAG source whose second block would lie past RAM ends after the first one.
    put(ram_end - 16, vag_block(0x00, 0, all_nibbles(1)));
    core.init(256, 1, 0);
    // The size claims four 16-byte blocks, but just the first lies in RAM.
    core.set_voice(0, ram_end - 16, 64, true);
    core.key_on(0);
    auto heard = after_lag(40);
    EXPECT_EQ(heard[27], full(4096));
    EXPECT_EQ(heard[28], 0);
    EXPECT_TRUE(ended(0));

    // A PCM source running off RAM plays zeros for the missing samples, then ends at its size.
    put(ram_end - 4, pcm_bytes({1111, 2222}));
    core.init(256, 1, 0);
    // 16 bytes are eight samples, two of them in RAM: frames 2 to 7 are the missing ones, and
    // frames 8 and 9 come after the end.
    core.set_voice_pcm(0, ram_end - 4, 16, -1);
    core.key_on(0);
    heard = after_lag(10);
    EXPECT_EQ(heard, (std::vector<std::int16_t>{full(1111), full(2222), 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(ended(0));

    // Offsets that would wrap around to low memory (the scratchpad) read nothing there.
    std::vector<std::uint8_t> loud(0x4000, 0x40);
    // Fills the scratchpad with samples of 0x4040, so a read that lands there is heard.
    put(0x00010000, loud);
    for (std::uint32_t address : {0x1FFF0000u, 0xFFFF0000u, 0x3FFF0000u}) {
        SCOPED_TRACE(address);
        core.init(2048, 1, 0);
        core.set_voice_pcm(0, address, 0x30000, -1);
        core.set_pitch(0, 16384);
        core.key_on(0);
        // At pitch 16384 a frame moves 8 bytes, so frame 16384 is 0x20000 bytes in. From
        // 0xFFFF0000 that wraps to 0x00010000; from 0x1FFF0000 it gives 0x20010000, whose low 29
        // bits are the same address. 18000 frames go well past that point.
        heard = after_lag(18000);
        EXPECT_TRUE(std::all_of(heard.begin(), heard.end(), [](std::int16_t v) { return v == 0; }));
    }
}

TEST_F(SasTest, ResultCodesAndInit) {
    EXPECT_EQ(core.set_grain(2048), 0u);
    EXPECT_EQ(core.grain, 2048u);
    // A refused size leaves the last accepted one in place.
    for (std::uint32_t bad : {100u, 32u, 2080u, 0u}) EXPECT_EQ(core.set_grain(bad), 0x80420001u);
    EXPECT_EQ(core.grain, 2048u);
    EXPECT_EQ(core.set_output_mode(1), 0u);
    EXPECT_EQ(core.set_output_mode(2), 0x80420003u);
    EXPECT_EQ(core.output_mode(), 1u);

    const std::array<std::int32_t, 4> rates = {1, 2, 3, 4};
    EXPECT_EQ(core.set_adsr_rates(32, 15, rates), 0x80420010u);
    EXPECT_EQ(core.set_adsr_curves(32, 15, {0, 1, 0, 1}), 0x80420010u);
    EXPECT_EQ(core.set_sustain_level(32, 0), 0x80420010u);
    // Mask bits pick the rates to set, bit 0 being attack and bit 3 release. Bit 2 picks the -3
    // and the call is refused; 0b1011 below leaves it out, so the same array is accepted.
    EXPECT_EQ(core.set_adsr_rates(0, 0b0100, {1, 2, -3, 4}), 0x80420019u);
    EXPECT_FALSE(core.voices[0].explicit_envelope);  // a refused call changes nothing
    EXPECT_EQ(core.set_adsr_rates(0, 0b1011, {1, 2, -3, 4}), 0u);
    EXPECT_EQ(core.voices[0].release_rate, 4);

    struct CurveCase {
        std::uint32_t mask;
        std::array<std::uint32_t, 4> curves;
        std::uint32_t code;
    };
    const CurveCase curve_cases[] = {
        {1, {1, 1, 0, 1}, 0x80420013}, {2, {0, 5, 0, 1}, 0},
        {2, {0, 2, 0, 1}, 0x80420013}, {8, {0, 1, 0, 4}, 0x80420013},
        {4, {0, 1, 5, 1}, 0},          {4, {0, 1, 6, 1}, 0x80420013},
        {2, {0, 0x80000003, 0, 1}, 0}, {1, {6, 0, 0, 0}, 0x80420013},
        {14, {1, 3, 4, 5}, 0},  // an unselected bad attack curve is not looked at
    };
    // All cases act on voice 1 with no init between them, so their order matters to the check
    // after the loop. The last case writes 3, 4 and 5. No attack curve is accepted along the way,
    // so the first entry keeps its default of 0.
    for (const CurveCase& c : curve_cases)
        EXPECT_EQ(core.set_adsr_curves(1, c.mask, c.curves), c.code)
            << c.mask << " " << c.curves[0] << c.curves[1] << c.curves[2] << c.curves[3];
    // Defaults of an envelope made explicit (0, 1, 1, 1, as init writes them), then the
    // accepted kinds.
    EXPECT_EQ(core.voices[1].curves, (std::array<std::uint8_t, 4>{0, 3, 4, 5}));

    // Init replaces bad values instead of refusing them: grain 0 and 2049 become 256, and voice
    // counts 0 and 99 become 1 and 32.
    core.init(0, 0, 7);
    EXPECT_EQ(core.grain, 256u);
    EXPECT_EQ(core.voice_count, 1u);
    EXPECT_EQ(core.mode, 7u);
    core.init(2049, 99, 0);
    EXPECT_EQ(core.grain, 256u);
    EXPECT_EQ(core.voice_count, 32u);
    EXPECT_EQ(core.envelope_height(40), 0);

    // The registry gives one core per work area and keeps it.
    varnel::audio::SasCores registry;
    registry.at(0x08800000).set_grain(512);
    EXPECT_EQ(registry.at(0x08800000).grain, 512u);
    EXPECT_EQ(registry.at(0x08800100).grain, 256u);
}

TEST_F(SasTest, InPhaseVoicesClipInTheFinalClampAndAreCounted) {
    core.init(256, 3, 0);
    constant_pcm(0, kSource, 30000);
    constant_pcm(1, kSource + 0x100, 30000);
    constant_pcm(2, kSource + 0x200, -30000);
    // Muted at first, so the sum is 60000 and clips; the voice still counts among the three.
    core.set_volume(2, 0, 0);
    varnel::audio::SasTraceCounters counters;
    core.trace_counters = &counters;
    for (std::uint32_t v = 0; v < 3; ++v) core.key_on(v);
    // Cleared after the key-ons but before rendering, so the counts below come from the rendering
    // alone.
    counters = {};
    auto heard = after_lag(100);
    EXPECT_EQ(heard[50], 32767);
    // 100 frames of two channels each; the silent lag frames add none.
    EXPECT_EQ(counters.clipped, 200u);
    EXPECT_EQ(counters.voices, 3u);
    EXPECT_EQ(counters.key_ons, 0u);  // counted before the reset

    // The third voice pulls the sum back below the limit: only the end result is clamped.
    core.set_volume(2, 4096, 4096);
    heard = left(10);
    EXPECT_EQ(heard[5], 30000 + 30000 - 30000);
    EXPECT_EQ(counters.clipped, 200u);
}

TEST_F(SasTest, NoiseRepeatsAfterInit) {
    std::vector<std::int16_t> first;
    for (int round = 0; round < 2; ++round) {
        // Init must also restart the noise generator, or the second round would go on from where
        // the first one stopped.
        core.init(256, 32, 0);
        core.set_noise(3, 0x2A);
        core.key_on(3);
        const auto heard = after_lag(1024);
        if (round == 0) {
            first = heard;
            // Rules out a constant or a very short cycle, which would pass the repeat check as
            // well.
            EXPECT_GT(std::set<std::int16_t>(heard.begin(), heard.end()).size(), 20u);
        } else {
            EXPECT_EQ(heard, first);
        }
    }
}

class SasEnvelope : public SasTest {
protected:
    // Entry i is voice 0's height after frame i. Callers run after_lag(0) first, which renders
    // just the silent lag, so entry 0 is the first envelope step.
    std::vector<std::int64_t> heights(int frames) {
        std::vector<std::int64_t> h;
        for (int i = 0; i < frames; ++i) {
            left(1);
            h.push_back(core.envelope_height(0));
        }
        return h;
    }
};

TEST_F(SasEnvelope, PackedWordsStepAsComputed) {
    core.init(256, 1, 0);
    constant_pcm(0, kSource, 16384);
    // Attack rate 0 (linear), decay shift 0, sustain level 7; sustain rate 127, release shift 0.
    core.set_simple_adsr(0, 0x0007, 0x1FC0);
    core.key_on(0);
    after_lag(0);
    const std::vector<std::int64_t> expected = {14336, 28672, 32767, 16384, 16388, 16388};
    const auto h = heights(6);
    // Heights carry 15 fraction bits below the 0 to 32767 level. The attack adds 14336 a frame;
    // the third step would reach 43008 and stops at 32767. The decay then lands on 16384, the
    // sustain level.
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(h[i], expected[i] << 15) << i;
    // The sample is 16384, half of 32768, so the output is half the envelope level: 8194.
    EXPECT_EQ(left(1)[0], 16388 / 2);
    core.key_off(0);
    // The release takes 16384 off 16388 and leaves 4, so the voice needs one more frame to reach 0
    // and end.
    EXPECT_EQ(heights(1)[0], 4 << 15);
    EXPECT_FALSE(ended(0));
    EXPECT_EQ(heights(1)[0], 0);
    EXPECT_TRUE(ended(0));
}

TEST_F(SasEnvelope, ExplicitRatesAndCurvesStepAsComputed) {
    core.init(256, 1, 0);
    constant_pcm(0, kSource, 16384);
    // Rates are in order of attack, decay, sustain and release, on a scale where 0x40000000 is
    // full height.
    ASSERT_EQ(core.set_adsr_rates(0, 15, {0x10000000, 0x1000000, 0, 0x20000000}), 0u);
    ASSERT_EQ(core.set_adsr_curves(0, 15, {0, 1, 0, 1}), 0u);
    ASSERT_EQ(core.set_sustain_level(0, 0x30000000), 0u);
    core.key_on(0);
    after_lag(0);
    // Four attack steps reach the top at entry 3. Each decay step takes 0x01000000, so sixteen of
    // them bring entry 19 exactly to the sustain level and entry 20 below it, where the decay
    // stops.
    const auto h = heights(22);
    EXPECT_EQ(h[0], 0x10000000);
    EXPECT_EQ(h[2], 0x30000000);
    EXPECT_EQ(h[3], 0x40000000);
    EXPECT_EQ(h[4], 0x3F000000);
    EXPECT_EQ(h[19], 0x30000000);  // not yet below the sustain level
    EXPECT_EQ(h[20], 0x2F000000);
    EXPECT_EQ(h[21], 0x2F000000);  // sustain at rate 0 holds
    EXPECT_EQ(core.voices[0].envelope_phase, 3);
    core.key_off(0);
    // 0x2F000000 less 0x20000000. The next step would go below zero, so it stops at 0 and ends the
    // voice.
    EXPECT_EQ(heights(1)[0], 0x0F000000);
    EXPECT_EQ(heights(1)[0], 0);
    EXPECT_TRUE(ended(0));
}

TEST_F(SasEnvelope, PackedWordsConvertWhenMadeExplicit) {
    core.init(256, 1, 0);
    constant_pcm(0, kSource, 16384);
    core.set_simple_adsr(0, 0x0007, 0x1FC0);
    ASSERT_EQ(core.set_adsr_rates(0, 0, {0, 0, 0, 0}), 0u);  // converts, changes no rate
    // The packed attack step of 14336 with 15 fraction bits: 14336 << 15 is 0x1C000000.
    EXPECT_EQ(core.voices[0].attack_rate, 0x1C000000);
    EXPECT_EQ(core.voices[0].decay_rate, 0x7FFFFFFF);
    EXPECT_EQ(core.voices[0].release_rate, 0x10000000);
    EXPECT_EQ(core.voices[0].sustain_level, 0x20000000);
    core.key_on(0);
    after_lag(0);
    // The decay falls exponentially: rate x height / 2^32 a sample, rounded up.
    const std::vector<std::int64_t> expected = {0x1C000000, 0x38000000, 0x40000000,
                                                0x20000000, 0x10000000, 0x10000000};
    // The fourth height equals the sustain level but is not below it, so the decay halves it once
    // more before the hold.
    EXPECT_EQ(heights(6), expected);
    // 0x10000000 >> 15 is 8192, a quarter of full level, which makes 4096 of the sample.
    EXPECT_EQ(left(1)[0], (16384 * (0x10000000 >> 15)) >> 15);

    // Without packed words an explicit envelope jumps to full height and holds.
    core.init(256, 1, 0);
    constant_pcm(0, kSource, 16384);
    ASSERT_EQ(core.set_sustain_level(0, 0x40000000), 0u);
    core.key_on(0);
    after_lag(0);
    EXPECT_EQ(heights(3), (std::vector<std::int64_t>{0x40000000, 0x40000000, 0x40000000}));
    core.key_off(0);
    // Called for the rendered frame, in which the release ends the voice; the height is not
    // needed.
    heights(1);
    EXPECT_TRUE(ended(0));
}

}  // namespace
