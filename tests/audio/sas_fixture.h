#pragma once
// A SAS core over real guest memory, with builders for PCM and VAG sources.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "audio/sas_core.h"
#include "runtime/memory/memory.h"

namespace sas_test {

constexpr std::uint32_t kSource = 0x08100000;

// What a voice at full envelope level and unity volume makes of a source sample: the sample.
inline std::int16_t full(std::int32_t sample) { return static_cast<std::int16_t>(sample); }

// One VAG block: filter and shift, flags, and 28 nibbles.
inline std::vector<std::uint8_t> vag_block(std::uint8_t filter_shift, std::uint8_t flags,
                                           const std::array<std::uint8_t, 28>& nibbles) {
    std::vector<std::uint8_t> b(16, 0);
    b[0] = filter_shift;
    b[1] = flags;
    for (int k = 0; k < 28; ++k) b[2 + k / 2] |= (nibbles[k] & 15) << ((k & 1) * 4);
    return b;
}

inline std::array<std::uint8_t, 28> all_nibbles(std::uint8_t n) {
    std::array<std::uint8_t, 28> a;
    a.fill(n);
    return a;
}

inline std::vector<std::uint8_t> pcm_bytes(std::initializer_list<std::int16_t> samples) {
    std::vector<std::uint8_t> b;
    for (std::int16_t s : samples) {
        b.push_back(static_cast<std::uint8_t>(s));
        b.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
    }
    return b;
}

class SasTest : public ::testing::Test {
protected:
    quorvex::GuestMemory memory{0x2000000};
    varnel::audio::SasCore core;

    void put(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
        memory.copy_in(address, bytes);
    }
    // Renders and gives the left channel.
    std::vector<std::int16_t> left(std::uint64_t frames) {
        std::vector<std::int16_t> out(2 * frames, 0x5555);
        core.render(memory, out.data(), frames);
        std::vector<std::int16_t> l(frames);
        for (std::uint64_t i = 0; i < frames; ++i) l[i] = out[2 * i];
        return l;
    }
    // The frames a voice keyed on just now is still silent, then `frames` of it.
    std::vector<std::int16_t> after_lag(std::uint64_t frames) {
        EXPECT_EQ(left(varnel::audio::kSasKeyOnLag),
                  std::vector<std::int16_t>(varnel::audio::kSasKeyOnLag, 0));
        return left(frames);
    }
    bool ended(std::uint32_t voice) const { return (core.end_flag() >> voice) & 1; }
    // A looping PCM source of one constant sample.
    void constant_pcm(std::uint32_t voice, std::uint32_t address, std::int16_t sample) {
        put(address, pcm_bytes({sample, sample}));
        core.set_voice_pcm(voice, address, 4, 0);
    }
};

}  // namespace sas_test
