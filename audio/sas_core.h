#pragma once
// The host model of the console's SAS synthesizer: up to 32 voices, each playing a VAG (4-bit
// ADPCM, 16-byte blocks of 28 samples) or 16-bit PCM sample from guest memory or a noise
// generator, with pitch, volumes and an ADSR envelope, rendered one grain at a time.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "hle/kernel/run_parts.h"

namespace quorvex {
class GuestMemory;
}

namespace varnel::audio {

struct SasVoice {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    bool loop = false;
    bool pcm = false;
    bool noise = false;
    std::uint32_t noise_frequency = 0;
    std::int32_t noise_timer = 0;
    std::uint16_t noise_state = 1;
    std::int32_t pitch = 4096;
    std::int32_t left_volume = 4096;
    std::int32_t right_volume = 4096;
    std::int32_t effect_left_volume = 0;  // what the voice sends to the effect
    std::int32_t effect_right_volume = 0;
    bool playing = false;
    bool paused = false;
    std::uint32_t read_offset = 0;
    std::uint32_t loop_offset = 0;
    std::int32_t block_index = 28;
    std::uint32_t pitch_phase = 0;
    std::int32_t history1 = 0;
    std::int32_t history2 = 0;
    std::array<std::int16_t, 28> block{};
    std::int16_t previous_sample = 0;
    std::int16_t current_sample = 0;
    bool source_ended = false;
    bool primed = false;
    bool simple_adsr = false;
    std::uint32_t adsr1 = 0;
    std::uint32_t adsr2 = 0;
    std::int32_t envelope_phase = 0;  // 0 off, 1 attack, 2 decay, 3 sustain, 4 release
    std::int32_t envelope_level = 0;
    std::int32_t envelope_countdown = 0;
    bool explicit_envelope = false;
    std::int64_t attack_rate = 0;
    std::int64_t decay_rate = 0;
    std::int64_t sustain_rate = 0;
    std::int64_t release_rate = 0;
    std::array<std::uint8_t, 4> curves{};
    std::int64_t sustain_level = 0;
    std::int64_t height = 0;
    std::uint32_t lag = 0;  // frames still to pass after key-on before the voice starts
};

// A keyed-on voice starts this many frames into the output, its envelope with it.
inline constexpr std::uint32_t kSasKeyOnLag = 32;

// Result codes of the SAS library.
inline constexpr std::uint32_t kSasBadGrain = 0x80420001;
inline constexpr std::uint32_t kSasBadVoiceCount = 0x80420002;
inline constexpr std::uint32_t kSasBadOutputMode = 0x80420003;
inline constexpr std::uint32_t kSasBadSampleRate = 0x80420004;
inline constexpr std::uint32_t kSasBadWorkArea = 0x80420005;
inline constexpr std::uint32_t kSasBadVoice = 0x80420010;
inline constexpr std::uint32_t kSasBadPitch = 0x80420012;
inline constexpr std::uint32_t kSasBadCurve = 0x80420013;
inline constexpr std::uint32_t kSasKeyOnRefused = 0x80420016;
inline constexpr std::uint32_t kSasBadVolume = 0x80420018;
inline constexpr std::uint32_t kSasBadRate = 0x80420019;
inline constexpr std::uint32_t kSasBadEffectType = 0x80420020;
inline constexpr std::uint32_t kSasBadEffectFeedback = 0x80420021;
inline constexpr std::uint32_t kSasBadEffectDelay = 0x80420022;
inline constexpr std::uint32_t kSasBadEffectVolume = 0x80420023;

// The one sample rate the library mixes at, and the range of every volume a voice takes.
inline constexpr std::uint32_t kSasSampleRate = 44100;
inline constexpr std::int32_t kSasFullVolume = 0x1000;

// A voice's envelope as the library keeps it: the four rates, the sustain level and the four
// curve kinds (attack, decay, sustain, release).
struct SasEnvelopeRecord {
    std::array<std::int64_t, 4> rates{};
    std::int64_t sustain_level = 0;
    std::array<std::uint8_t, 4> curves{};
};

// The envelope the two packed ADSR words of __sceSasSetSimpleADSR stand for.
SasEnvelopeRecord decode_simple_adsr(std::uint32_t adsr1, std::uint32_t adsr2);

// The statistics of the audio trace that the cores of a run share (main thread only).
struct SasTraceCounters {
    std::uint64_t frames = 0;
    std::uint32_t peak = 0;
    std::uint32_t voices = 0;
    std::uint64_t key_ons = 0;
    std::uint64_t clipped = 0;
};

// The effect the voices' sends go through, and how its return and the voices' direct sound
// reach the interleaved output. Type -1 is no effect: the send comes back as it went in; the
// other types are a decaying delay of their own length and feedback beside a direct part.
struct SasEffect {
    static constexpr std::int32_t kOff = -1;
    std::int32_t type = kOff;
    bool dry = true;   // the voices' direct sound; on from init so nothing goes quiet
    bool wet = false;  // the effect's return
    std::int32_t left_volume = 4096;
    std::int32_t right_volume = 4096;
    std::vector<std::int32_t> line;  // the delay, interleaved stereo
    std::size_t position = 0;

    void set_type(std::int32_t type);
    // The effect's return for one stereo frame of send, before its volumes.
    void process(std::int32_t& left, std::int32_t& right);
};

class SasCore {
public:
    static constexpr std::uint32_t kVoices = 32;

    // What this core adds its statistics to while the audio trace is on; none: not counted.
    SasTraceCounters* trace_counters = nullptr;

    std::uint32_t grain = 256;
    std::uint32_t voice_count = kVoices;
    std::uint32_t mode = 0;
    std::array<SasVoice, kVoices> voices{};
    SasEffect effect;

    void init(std::uint32_t grain, std::uint32_t voices, std::uint32_t output_mode);
    std::uint32_t set_grain(std::uint32_t grain);
    std::uint32_t set_output_mode(std::uint32_t mode);
    std::uint32_t output_mode() const { return mode; }

    // Every call on one voice refuses a voice number outside 0 to 31 with kSasBadVoice.
    std::uint32_t set_voice(std::uint32_t voice, std::uint32_t address, std::uint32_t size,
                            bool loop);
    std::uint32_t set_voice_pcm(std::uint32_t voice, std::uint32_t address, std::uint32_t size,
                                std::int32_t loop_position);
    std::uint32_t set_noise(std::uint32_t voice, std::uint32_t frequency);
    std::uint32_t set_pitch(std::uint32_t voice, std::uint32_t pitch);
    // Each volume must lie within -0x1000 to 0x1000 (kSasBadVolume).
    std::uint32_t set_volume(std::uint32_t voice, std::int32_t left, std::int32_t right,
                             std::int32_t effect_left = 0, std::int32_t effect_right = 0);
    std::uint32_t set_simple_adsr(std::uint32_t voice, std::uint32_t adsr1, std::uint32_t adsr2);
    std::uint32_t set_adsr_rates(std::uint32_t voice, std::uint32_t mask,
                                 const std::array<std::int32_t, 4>& rates);
    std::uint32_t set_adsr_curves(std::uint32_t voice, std::uint32_t mask,
                                  const std::array<std::uint32_t, 4>& curves);
    std::uint32_t set_sustain_level(std::uint32_t voice, std::int32_t level);
    // A voice counts as keyed on from its key-on, with sound data or without, so a second
    // key-on is refused until it ends.
    std::uint32_t key_on(std::uint32_t voice);
    std::uint32_t key_off(std::uint32_t voice);
    void set_pause(std::uint32_t mask, bool paused);

    std::uint32_t end_flag() const;
    std::uint32_t pause_flag() const;
    std::uint32_t pause_flags() const;
    std::int32_t envelope_height(std::uint32_t voice) const;

    // Renders `frames` interleaved stereo frames into `out` (2 x frames values). When `send` is
    // given, `out` holds the direct sound and `send` what the voices send to the effect, laid
    // out the same way; otherwise `out` holds the direct sound and the effect's return as the
    // effect settings route them.
    void render(const quorvex::GuestMemory& memory, std::int16_t* out, std::uint64_t frames,
                std::int16_t* send = nullptr);

private:
    void mix_effect(std::uint64_t frames);

    std::vector<std::int32_t> accumulator;
    std::vector<std::int32_t> send_accumulator;
};

// The SAS service's part: the core of each SAS work area by its guest address, made on first
// use and kept for the run; and what the service remembers between calls.
struct SasCores : RunPart {
    std::map<std::uint32_t, SasCore> cores;
    std::optional<std::uint32_t> last_end_flags;  // the last traced "end flags"
    std::vector<std::int16_t> grain;              // a grain's samples before they are written
    SasTraceCounters trace_counters;

    SasCore& at(std::uint32_t address) {
        SasCore& core = cores[address];
        core.trace_counters = &trace_counters;
        return core;
    }
};

// SKRQ_SAS_NO_ENV: envelopes ignored (full level from key-on, silence at key-off).
bool sas_envelopes_disabled();

}  // namespace varnel::audio
