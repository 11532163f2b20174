// The synthesizer with SKRQ_SAS_NO_ENV and SKRQ_SAS_CLAMP_EACH set.

#include <gtest/gtest.h>

#include "tests/audio/sas_fixture.h"

namespace {

using namespace sas_test;

// Runs the core with both switches on and checks what they change in the mix and in the envelopes.
// The other tests expect values that hold with the switches set, so they need the same
// environment.
TEST_F(SasTest, SwitchesAreOn) { ASSERT_TRUE(varnel::audio::sas_envelopes_disabled()); }

TEST_F(SasTest, EachVoiceIsClampedOnItsWay) {
    core.init(256, 3, 0);
    constant_pcm(0, kSource, 30000);
    constant_pcm(1, kSource + 0x100, 30000);
    constant_pcm(2, kSource + 0x200, -30000);
    // One clamp at the end would give 30000 here instead of 2767.
    for (std::uint32_t v = 0; v < 3; ++v) core.key_on(v);
    // 29999 + 29999 clamps to 32767 before the third voice takes 30000 off.
    EXPECT_EQ(after_lag(8)[4], 32767 - 30000);
}

TEST_F(SasTest, EnvelopesAreIgnored) {
    struct Case {
        const char* name;
        void (*shape)(varnel::audio::SasCore&);
    };
    const Case cases[] = {
        {"packed words", [](varnel::audio::SasCore& c) { c.set_simple_adsr(0, 0x7F07, 0x1FDF); }},
        {"explicit rates",
         [](varnel::audio::SasCore& c) {
             // At a rate of 1 a frame, a climb to 0x40000000 would take 2^30 frames, so full level
             // at once shows the rates are unused.
             c.set_adsr_rates(0, 15, {1, 1, 0, 1});
             c.set_adsr_curves(0, 15, {0, 1, 0, 1});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core.init(256, 1, 0);
        constant_pcm(0, kSource, 16384);
        c.shape(core);
        core.key_on(0);
        EXPECT_EQ(after_lag(4)[0], full(16384));  // full level from the first frame
        // Checked before any further render: the key-off itself ends the voice.
        core.key_off(0);
        EXPECT_TRUE(ended(0));  // silent at once
        EXPECT_EQ(left(2)[0], 0);
    }
}

}  // namespace
