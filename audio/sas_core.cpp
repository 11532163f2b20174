/*
 * Synthesizes sampled, PCM and noise voices and mixes them to 16-bit stereo. The set_ calls store
 * a voice's source, pitch, volumes and envelope, key_on rewinds it, and render runs each playing
 * voice frame by frame: advance_source supplies two neighbouring samples, which are interpolated,
 * scaled by one of two envelopes and summed, with a second sum for the effect. The simple envelope
 * steps a level up to 32767, the explicit one a height up to 0x40000000, which is 15 bits finer;
 * both leave their result in envelope_level.
 */
#include "audio/sas_core.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>

#include "audio/trace_log.h"
#include "platform/byte_order.h"
#include "profile/env.h"
#include "runtime/memory/memory.h"

namespace varnel::audio {
namespace {

enum Phase : std::int32_t { kOff = 0, kAttack = 1, kDecay = 2, kSustain = 3, kRelease = 4 };

constexpr std::int64_t kFullHeight = 0x40000000;
constexpr std::int32_t kFullLevel = 32767;
constexpr std::int32_t kFilters[5][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

bool clamp_each_voice() {
    static const bool on = varnel::env_set("SAS_CLAMP_EACH");
    return on;
}

std::int32_t clamp16(std::int32_t v) { return std::clamp(v, -32768, 32767); }

// Host bytes of a source range. The sum is taken in 64 bits and must stay in the 512 MiB
// address window the source starts in, so a range running off the end never wraps around to
// low guest memory.
const std::uint8_t* source_bytes(const quorvex::GuestMemory& memory, std::uint32_t address,
                                 std::uint64_t offset, std::uint64_t length) {
    const std::uint64_t start = std::uint64_t{address} + offset;
    // Addresses are grouped by their top three bits: a source at 0x1FFFFFF8 may read 8 bytes,
    // while 16 would pass 0x20000000 and gives null.
    const std::uint64_t window_end = ((std::uint64_t{address} >> 29) + 1) << 29;
    if (start + length > window_end) return nullptr;
    return memory.raw_pointer(static_cast<std::uint32_t>(start), length);
}

void end_source(SasVoice& v) {
    // previous_sample keeps the last real sample, so the interpolation slides from it to zero
    // instead of cutting off.
    v.source_ended = true;
    v.current_sample = 0;
}

// Unpacks one 16-byte block: a filter and shift byte, a flag byte, then 14 bytes with two 4-bit
// samples each. A block that is past the size, unreadable or flagged 7 ends the source without
// being decoded.
void decode_block(SasVoice& v, const quorvex::GuestMemory& memory) {
    const std::uint8_t* p = std::uint64_t{v.read_offset} + 16 > v.size
                                ? nullptr
                                : source_bytes(memory, v.address, v.read_offset, 16);
    if (!p || p[1] == 7) {
        v.source_ended = true;
        return;
    }
    const std::uint8_t flags = p[1];
    // Bit 2 marks the place a later end block jumps back to; without such a mark loop_offset stays
    // at 0.
    if (flags & 4) v.loop_offset = v.read_offset;
    const int filter = (p[0] >> 4) > 4 ? 0 : p[0] >> 4;
    const int shift = (p[0] & 15) > 12 ? 9 : p[0] & 15;
    const std::int32_t c1 = kFilters[filter][0];
    const std::int32_t c2 = kFilters[filter][1];
    for (int k = 0; k < 28; ++k) {
        const std::uint8_t byte = p[2 + k / 2];
        const std::uint16_t nibble = (k & 1) ? byte >> 4 : byte & 15;
        // Placing the nibble in the top four bits gives it its sign: 15 becomes -4096, and a shift
        // of 4 makes that -256. The low nibble of each byte comes first.
        std::int32_t s = static_cast<std::int16_t>(nibble << 12) >> shift;
        s += (v.history1 * c1 + v.history2 * c2) >> 6;
        s = clamp16(s);
        v.block[k] = static_cast<std::int16_t>(s);
        v.history2 = v.history1;
        v.history1 = s;
    }
    v.block_index = 0;
    // An end block either jumps to the loop start, whatever v.loop says, or sets read_offset to
    // the size, so the next decode finds no room and ends the source. Its own 28 samples still
    // play.
    if (flags & 1) {
        v.read_offset = (flags & 2) ? v.loop_offset : v.size;
    } else {
        v.read_offset += 16;
        if (std::uint64_t{v.read_offset} + 16 > v.size && v.loop) v.read_offset = v.loop_offset;
    }
}

// Moves the source on by one sample. PCM is read straight from guest memory, 2 bytes at a time,
// and an unreadable address there gives a zero sample without ending the voice; blocks are decoded
// 28 samples ahead.
void advance_source(SasVoice& v, const quorvex::GuestMemory& memory) {
    v.previous_sample = v.current_sample;
    if (v.pcm) {
        if (std::uint64_t{v.read_offset} + 2 > v.size) {
            // A looping source shorter than one sample has nothing to loop over.
            if (!v.loop || v.size < 2) return end_source(v);
            v.read_offset = 0;
        }
        const std::uint8_t* p = source_bytes(memory, v.address, v.read_offset, 2);
        v.current_sample = p ? static_cast<std::int16_t>(platform::load_le16(p)) : 0;
        v.read_offset += 2;
        return;
    }
    if (v.block_index >= 28) {
        decode_block(v, memory);
        if (v.source_ended) return end_source(v);
    }
    v.current_sample = v.block[static_cast<std::size_t>(v.block_index++)];
}

// Shifts a new bit into a 16-bit register at a pace set by the frequency and returns the register
// as the sample. At frequency 0 the timer loses 4 a frame and gains 131072 a shift, so a shift
// comes every 32768 frames.
std::int16_t next_noise(SasVoice& v) {
    v.noise_timer -= static_cast<std::int32_t>((v.noise_frequency & 3) + 4);
    if (v.noise_timer < 0) {
        const std::uint16_t s = v.noise_state;
        const std::uint16_t bit =
            1 ^ ((s >> 15) & 1) ^ ((s >> 12) & 1) ^ ((s >> 11) & 1) ^ ((s >> 10) & 1);
        v.noise_state = static_cast<std::uint16_t>((s << 1) | bit);
        const std::int32_t step = 0x20000 >> (v.noise_frequency >> 2);
        v.noise_timer += step;
        // At high frequencies one step does not cover the loss: at 63 the timer falls by 7 and a
        // step is 4, so 0 goes to -7, -3 and then 1.
        if (v.noise_timer < 0) v.noise_timer += step;
    }
    return static_cast<std::int16_t>(v.noise_state);
}

struct RateStep {
    std::int32_t step;
    std::int32_t cycles;
};

// Turns a 7-bit rate into a step and the number of frames between steps: rates below 48 step every
// frame, higher ones take small steps less often. A rising rate of 0 steps by 7 << 11, or 14336,
// every frame; a rate of 48 steps by 7 every 2 frames.
RateStep adsr_rate_step(std::uint32_t rate7, bool increasing, bool exponential,
                        std::int32_t level) {
    const std::uint32_t shift = rate7 >> 2;
    const std::int32_t base = increasing ? 7 - static_cast<std::int32_t>(rate7 & 3)
                                         : static_cast<std::int32_t>(rate7 & 3) - 8;
    RateStep r{base, 1};
    if (shift > 11)
        r.cycles = 1 << (shift - 11);
    else
        r.step = base * (1 << (11 - shift));
    // The exponential rise is approximated by going four times slower above three quarters of full
    // level.
    if (exponential && increasing && level > 0x6000) r.cycles *= 4;
    if (exponential && !increasing)
        r.step = static_cast<std::int32_t>(std::int64_t{r.step} * level / 32768);
    // A falling step scaled by a small level can round to 0, as -8 at level 100 does, and the
    // phase would then never finish.
    if (r.step == 0) r.step = increasing ? 1 : -1;
    return r;
}

// The countdown spaces out the steps; key_off and the changes to decay and sustain set it to 0 so
// the new phase steps on the next frame. Rates and curve bits are read from adsr1 and adsr2 at
// each step, so changed settings act on a playing voice.
void step_envelope(SasVoice& v) {
    if (--v.envelope_countdown > 0) return;
    RateStep r{0, 1};
    switch (v.envelope_phase) {
    case kAttack:
        r = adsr_rate_step((v.adsr1 >> 8) & 0x7F, true, v.adsr1 & 0x8000, v.envelope_level);
        break;
    case kDecay:
        r = adsr_rate_step(((v.adsr1 >> 4) & 15) << 2, false, true, v.envelope_level);
        break;
    case kSustain:
        r = adsr_rate_step((v.adsr2 >> 6) & 0x7F, !(v.adsr2 & 0x4000), v.adsr2 & 0x8000,
                           v.envelope_level);
        break;
    case kRelease:
        r = adsr_rate_step((v.adsr2 & 31) << 2, false, v.adsr2 & 0x20, v.envelope_level);
        break;
    default: break;
    }
    v.envelope_countdown = r.cycles;
    v.envelope_level = std::clamp(v.envelope_level + r.step, 0, kFullLevel);
    if (v.envelope_phase == kAttack && v.envelope_level == kFullLevel) {
        v.envelope_phase = kDecay;
        v.envelope_countdown = 0;
    } else if (v.envelope_phase == kDecay) {
        // Sixteen sustain levels: 0 gives 2048 and 15 gives 32768, held to 32767.
        const std::int32_t target = std::min<std::int32_t>(((v.adsr1 & 15) + 1) << 11, kFullLevel);
        if (v.envelope_level <= target) {
            v.envelope_level = target;
            v.envelope_phase = kSustain;
            v.envelope_countdown = 0;
        }
    } else if (v.envelope_phase == kRelease && v.envelope_level == 0) {
        v.envelope_phase = kOff;
        v.playing = false;
    }
}

// ((full - height) x rate) >> 32 without overflow for any height the phases can reach.
std::int64_t toward_full(std::int64_t height, std::int64_t rate) {
    return static_cast<std::int64_t>((static_cast<__int128>(kFullHeight - height) * rate) >> 32);
}

// The exponential decrease: rate x height / 2^32 a sample, rounded up, and at least 1.
std::int64_t exponential_step(std::int64_t height, std::int64_t rate) {
    const __int128 product = static_cast<__int128>(std::max<std::int64_t>(height, 0)) * rate;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>((product + 0xFFFFFFFF) >> 32));
}

void step_explicit_envelope(SasVoice& v) {
    static constexpr std::int64_t SasVoice::*kRates[4] = {
        &SasVoice::attack_rate, &SasVoice::decay_rate, &SasVoice::sustain_rate,
        &SasVoice::release_rate};
    // The phases count from 1 in the order of the table, so attack is index 0; kOff wraps to a
    // huge index and is caught by the check.
    const std::size_t index = static_cast<std::size_t>(v.envelope_phase - 1);
    if (index >= 4) return;
    const std::int64_t r = v.*kRates[index];
    std::int64_t& h = v.height;
    switch (v.curves[index]) {
    case 0: h += r; break;
    case 1: h -= r; break;
    case 2: h += h > 0x30000000 ? r / 4 : r; break;
    case 3: h -= exponential_step(h, r); break;
    // The distance to full shrinks as the height nears it, so the added 0x4000 is what still
    // carries it there.
    case 4: h += toward_full(h, r) + 0x4000; break;
    case 5: h = r; break;
    default: break;
    }
    switch (v.envelope_phase) {
    case kAttack:
        if (h >= kFullHeight || h < 0) {
            h = std::min(h, kFullHeight);
            v.envelope_phase = kDecay;
        }
        break;
    case kDecay:
        // The height is not pulled back up to the level, so sustain begins wherever the last decay
        // step landed.
        if (h < v.sustain_level) v.envelope_phase = kSustain;
        break;
    case kSustain:
        if (h <= 0) {
            h = 0;
            v.envelope_phase = kRelease;
        }
        h = std::min(h, kFullHeight);
        break;
    case kRelease:
        if (h <= 0) {
            h = 0;
            v.envelope_phase = kOff;
            v.playing = false;
        }
        break;
    default: break;
    }
    // Full height, 0x40000000 >> 15, is 32768, so the clamp makes it 32767, the level render plays
    // unscaled.
    v.envelope_level = static_cast<std::int32_t>(std::clamp<std::int64_t>(h >> 15, 0, kFullLevel));
}

// Envelope settings made after key-on but before the voice's first frame still shape it from
// its start.
bool started(const SasVoice& v) { return !v.playing || v.lag < kSasKeyOnLag; }

// Moves a voice to the explicit envelope once, filling in every rate and curve, so a caller that
// then sets just some of them finds usable values in the rest. A voice still waiting for its first
// frame restarts its attack.
void make_envelope_explicit(SasVoice& v) {
    if (v.explicit_envelope) return;
    v.explicit_envelope = true;
    if (!started(v) && !sas_envelopes_disabled()) {
        v.height = 0;
        v.envelope_phase = kAttack;
        v.envelope_level = 0;
    }
    // With no simple envelope to convert, the voice rises to full height in one frame, holds it,
    // and falls to zero in one frame after key-off.
    if (!v.simple_adsr) {
        v.attack_rate = kFullHeight;
        v.decay_rate = 0;
        v.sustain_rate = 0;
        v.release_rate = kFullHeight;
        v.curves = {0, 1, 1, 1};
        v.sustain_level = kFullHeight;
        return;
    }
    const SasEnvelopeRecord e = decode_simple_adsr(v.adsr1, v.adsr2);
    v.attack_rate = e.rates[0];
    v.decay_rate = e.rates[1];
    v.sustain_rate = e.rates[2];
    v.release_rate = e.rates[3];
    v.curves = e.curves;
    v.sustain_level = e.sustain_level;
}

// Each effect type's delay (frames), feedback and direct part (both of 0x1000). Every type
// changes the level of what it returns; the large space (type 5) returns nothing of the send at
// once, only its late delay, so a short sound comes out at its dry level alone.
struct EffectShape {
    std::uint32_t delay;
    std::int32_t feedback;
    std::int32_t direct;
};
constexpr EffectShape kEffectShapes[] = {
    {0x200, 0x600, 0x800},  {0x300, 0x700, 0x800},  {0x500, 0x800, 0x800},
    {0x700, 0x900, 0x800},  {0x1000, 0xA00, 0x800}, {0x2000, 0xC00, 0},
    {0x3000, 0x800, 0x800}, {0x3000, 0x400, 0x800}, {0x100, 0xD00, 0x800},
};

const EffectShape* effect_shape(std::int32_t type) {
    if (type < 0 || type >= static_cast<std::int32_t>(std::size(kEffectShapes))) return nullptr;
    return &kEffectShapes[type];
}

}  // namespace

// The line has two entries a frame, left then right. Setting a type drops the old tail, and an
// unknown type leaves the line empty, which makes process pass its input through unchanged.
void SasEffect::set_type(std::int32_t value) {
    type = value;
    const EffectShape* shape = effect_shape(value);
    line.assign(shape != nullptr ? 2 * std::size_t{shape->delay} : 0, 0);
    position = 0;
}

void SasEffect::process(std::int32_t& left, std::int32_t& right) {
    const EffectShape* shape = effect_shape(type);
    if (shape == nullptr || line.empty()) return;
    std::int32_t* tap = line.data() + position;
    // Each entry is read before it is overwritten, so what is stored comes back one full delay
    // later. With type 0, a lone 1000 returns 500 at once, 375 after 512 frames and 140 after
    // 1024.
    for (std::int32_t* value : {&left, &right}) {
        const std::int64_t x = *value;
        const std::int64_t delayed = *tap;
        *value = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            ((x * shape->direct) >> 12) + delayed, -0x7FFFFFFF, 0x7FFFFFFF));
        *tap++ = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            ((x + delayed) * shape->feedback) >> 12, -0x7FFFFFFF, 0x7FFFFFFF));
    }
    position += 2;
    if (position >= line.size()) position = 0;
}

SasEnvelopeRecord decode_simple_adsr(std::uint32_t adsr1, std::uint32_t adsr2) {
    // (7 - (r & 3)) << (base - (r >> 2)), a right shift once that turns negative; at least 1,
    // and 0 for the code 0x7F.
    const auto rate = [](std::uint32_t r, int base) -> std::int64_t {
        if (r == 127) return 0;
        return std::max<std::int64_t>(
            (std::int64_t{7 - static_cast<std::int32_t>(r & 3)} << base) >> (r >> 2), 1);
    };
    SasEnvelopeRecord e;
    const std::uint32_t sustain_kind = (adsr2 >> 14) & 3;
    // Base 26 is the simple envelope's 11 plus the 15 bits a height is finer by: code 0 gives 7 <<
    // 26, a level step of 14336.
    e.rates[0] = rate((adsr1 >> 8) & 0x7F, 26);
    e.curves[0] = (adsr1 & 0x8000) ? 2 : 0;
    const std::uint32_t d = (adsr1 >> 4) & 15;
    // The rate is a fraction, out of 2^32, of the current height lost per frame: code 4 gives
    // 0x08000000, which is 1/32. For 0 the value is kept just under 2^31.
    e.rates[1] = d == 0 ? 0x7FFFFFFF : std::int64_t{0x80000000u >> d};
    e.curves[1] = 3;
    e.rates[2] = rate((adsr2 >> 6) & 0x7F, sustain_kind == 3 ? 24 : 26);
    e.curves[2] = static_cast<std::uint8_t>(sustain_kind);
    const std::uint32_t c = adsr2 & 31;
    const bool exponential = adsr2 & 0x20;
    // A linear release at code 31 holds its height; an exponential one still falls by 1 a frame,
    // the least exponential_step allows.
    if (c == 31)
        e.rates[3] = 0;
    else if (exponential)
        e.rates[3] = c == 0 ? 0x7FFFFFFF : std::int64_t{0x80000000u >> c};
    else
        e.rates[3] = c == 30 ? 0x40000000 : c == 29 ? 1 : std::int64_t{0x10000000 >> c};
    e.curves[3] = exponential ? 3 : 1;
    e.sustain_level = std::int64_t{(adsr1 & 15) + 1} << 26;
    return e;
}

bool sas_envelopes_disabled() {
    static const bool off = varnel::env_set("SAS_NO_ENV");
    return off;
}

// Replaces bad values instead of refusing them, and takes grains set_grain would not, such as 100.
// All voices and the effect go back to their defaults, so voices must be set up again afterwards.
void SasCore::init(std::uint32_t grain_, std::uint32_t voices_, std::uint32_t output_mode) {
    grain = grain_ >= 1 && grain_ <= 2048 ? grain_ : 256;
    voice_count = std::clamp<std::uint32_t>(voices_, 1, kVoices);
    mode = output_mode;
    voices.fill(SasVoice{});
    effect = SasEffect{};
}

std::uint32_t SasCore::set_grain(std::uint32_t value) {
    if (value < 64 || value > 2048 || value % 32 != 0) return kSasBadGrain;
    grain = value;
    return 0;
}

std::uint32_t SasCore::set_output_mode(std::uint32_t value) {
    if (value > 1) return kSasBadOutputMode;
    mode = value;
    return 0;
}

// Keeps whole 16-byte blocks only, so 100 bytes count as 96. read_offset is left alone: a voice
// already playing goes on from its old offset in the new data until the next key_on.
std::uint32_t SasCore::set_voice(std::uint32_t voice, std::uint32_t address, std::uint32_t size,
                                 bool loop) {
    if (voice >= kVoices) return kSasBadVoice;
    SasVoice& v = voices[voice];
    v.address = address;
    v.size = size & ~15u;
    v.loop = loop;
    v.pcm = v.noise = false;
    v.loop_offset = 0;
    v.source_ended = address == 0 || v.size < 16;
    return 0;
}

std::uint32_t SasCore::set_voice_pcm(std::uint32_t voice, std::uint32_t address, std::uint32_t size,
                                     std::int32_t loop_position) {
    if (voice >= kVoices) return kSasBadVoice;
    SasVoice& v = voices[voice];
    v.address = address;
    v.size = size;
    v.loop = loop_position >= 0;
    v.pcm = true;
    v.noise = false;
    v.loop_offset = 0;
    v.source_ended = address == 0 || size < 2;
    return 0;
}

std::uint32_t SasCore::set_noise(std::uint32_t voice, std::uint32_t frequency) {
    if (voice >= kVoices) return kSasBadVoice;
    SasVoice& v = voices[voice];
    v.noise = true;
    v.pcm = false;
    v.noise_frequency = frequency & 63;
    v.source_ended = false;
    return 0;
}

std::uint32_t SasCore::set_pitch(std::uint32_t voice, std::uint32_t pitch) {
    if (voice >= kVoices) return kSasBadVoice;
    // 4096 plays one source sample a frame, so the limit 0x4000 is four times that speed.
    if (pitch > 0x4000) return kSasBadPitch;
    voices[voice].pitch = static_cast<std::int32_t>(pitch);
    return 0;
}

std::uint32_t SasCore::set_volume(std::uint32_t voice, std::int32_t left, std::int32_t right,
                                  std::int32_t effect_left, std::int32_t effect_right) {
    if (voice >= kVoices) return kSasBadVoice;
    // All four are checked before the first is stored, so a refused call changes nothing. Negative
    // volumes invert the wave.
    for (const std::int32_t volume : {left, right, effect_left, effect_right})
        if (volume < -kSasFullVolume || volume > kSasFullVolume) return kSasBadVolume;
    voices[voice].left_volume = left;
    voices[voice].right_volume = right;
    voices[voice].effect_left_volume = effect_left;
    voices[voice].effect_right_volume = effect_right;
    return 0;
}

std::uint32_t SasCore::set_simple_adsr(std::uint32_t voice, std::uint32_t adsr1,
                                       std::uint32_t adsr2) {
    if (voice >= kVoices) return kSasBadVoice;
    if (adsr2 & 0x2000) return kSasBadCurve;
    SasVoice& v = voices[voice];
    v.adsr1 = adsr1 & 0xFFFF;
    v.adsr2 = adsr2 & 0xFFFF;
    v.simple_adsr = true;
    v.explicit_envelope = false;
    if (!started(v) && !sas_envelopes_disabled()) {
        v.envelope_phase = kAttack;
        v.envelope_level = 0;
    }
    return 0;
}

std::uint32_t SasCore::set_adsr_rates(std::uint32_t voice, std::uint32_t mask,
                                      const std::array<std::int32_t, 4>& rates) {
    if (voice >= kVoices) return kSasBadVoice;
    // Bit i of the mask selects phase i, attack first: 5 means attack and sustain. Checking comes
    // before make_envelope_explicit, so a refused call leaves the envelope as it was.
    for (int i = 0; i < 4; ++i)
        if ((mask >> i) & 1 && rates[i] < 0) return kSasBadRate;
    SasVoice& v = voices[voice];
    make_envelope_explicit(v);
    std::int64_t* targets[4] = {&v.attack_rate, &v.decay_rate, &v.sustain_rate, &v.release_rate};
    for (int i = 0; i < 4; ++i)
        if ((mask >> i) & 1) *targets[i] = rates[i];
    return 0;
}

std::uint32_t SasCore::set_adsr_curves(std::uint32_t voice, std::uint32_t mask,
                                       const std::array<std::uint32_t, 4>& curves) {
    if (voice >= kVoices) return kSasBadVoice;
    std::array<std::uint32_t, 4> kinds{};
    for (int i = 0; i < 4; ++i) {
        kinds[i] = curves[i] & 0x7FFFFFFF;
        if (!((mask >> i) & 1)) continue;
        const bool odd = kinds[i] & 1;
        // Attack curves rise (even kinds); decay and release curves fall (odd kinds).
        if (kinds[i] > 5 || (i == 0 && odd) || ((i == 1 || i == 3) && !odd)) return kSasBadCurve;
    }
    SasVoice& v = voices[voice];
    make_envelope_explicit(v);
    for (int i = 0; i < 4; ++i)
        if ((mask >> i) & 1) v.curves[i] = static_cast<std::uint8_t>(kinds[i]);
    return 0;
}

std::uint32_t SasCore::set_sustain_level(std::uint32_t voice, std::int32_t level) {
    if (voice >= kVoices) return kSasBadVoice;
    make_envelope_explicit(voices[voice]);
    voices[voice].sustain_level = level;
    return 0;
}

std::uint32_t SasCore::key_on(std::uint32_t voice) {
    if (voice >= kVoices) return kSasBadVoice;
    SasVoice& v = voices[voice];
    // A voice in release still counts as playing, so it must fade out before it can be keyed on
    // again.
    if (v.playing || v.paused) return kSasKeyOnRefused;
    v.read_offset = v.loop_offset = 0;
    // 28 marks the block as used up, so the first fetch decodes one.
    v.block_index = 28;
    v.pitch_phase = 0;
    v.history1 = v.history2 = 0;
    v.previous_sample = v.current_sample = 0;
    v.noise_timer = 0;
    v.primed = v.paused = false;
    v.envelope_countdown = 0;
    v.lag = kSasKeyOnLag;
    v.source_ended = !v.noise && (v.address == 0 || v.size < (v.pcm ? 2u : 16u));
    // Without sound data the voice still counts as on; its first frame ends it.
    v.playing = true;
    if (trace_counters != nullptr && trace_log::enabled()) ++trace_counters->key_ons;
    const bool envelopes = !sas_envelopes_disabled();
    if (v.explicit_envelope && envelopes) {
        v.height = 0;
        v.envelope_phase = kAttack;
        v.envelope_level = 0;
    } else if (v.simple_adsr && envelopes) {
        v.envelope_phase = kAttack;
        v.envelope_level = 0;
    } else {
        v.envelope_phase = kSustain;
        v.envelope_level = kFullLevel;
    }
    return 0;
}

std::uint32_t SasCore::key_off(std::uint32_t voice) {
    if (voice >= kVoices) return kSasBadVoice;
    SasVoice& v = voices[voice];
    if (!v.playing) return 0;
    // With an envelope the voice plays on until the release reaches zero or its data runs out;
    // without one it stops at once.
    if ((v.simple_adsr || v.explicit_envelope) && !sas_envelopes_disabled()) {
        v.envelope_phase = kRelease;
        v.envelope_countdown = 0;
        return 0;
    }
    v.playing = false;
    v.envelope_phase = kOff;
    v.envelope_level = 0;
    return 0;
}

void SasCore::set_pause(std::uint32_t mask, bool paused) {
    for (std::uint32_t i = 0; i < kVoices; ++i)
        if ((mask >> i) & 1) voices[i].paused = paused;
}

// A set bit means not playing, so voices that were never keyed on are set too, including those
// above voice_count.
std::uint32_t SasCore::end_flag() const {
    std::uint32_t flags = 0;
    for (std::uint32_t i = 0; i < kVoices; ++i)
        if (!voices[i].playing) flags |= 1u << i;
    return flags;
}

std::uint32_t SasCore::pause_flag() const {
    std::uint32_t flags = 0;
    for (std::uint32_t i = 0; i < voice_count && i < kVoices; ++i)
        if (voices[i].paused) flags |= 1u << i;
    return flags;
}

std::uint32_t SasCore::pause_flags() const {
    std::uint32_t flags = 0;
    for (std::uint32_t i = 0; i < kVoices; ++i)
        if (voices[i].paused) flags |= 1u << i;
    return flags;
}

// Puts both envelopes on the height scale: a simple level of 32767 gives 0x3FFF8000.
std::int32_t SasCore::envelope_height(std::uint32_t voice) const {
    if (voice >= kVoices) return 0;
    const SasVoice& v = voices[voice];
    if (v.explicit_envelope) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.height));
    return v.envelope_level << 15;
}

void SasCore::mix_effect(std::uint64_t frames) {
    for (std::uint64_t n = 0; n < frames; ++n) {
        std::int32_t& left = accumulator[2 * n];
        std::int32_t& right = accumulator[2 * n + 1];
        if (!effect.dry) left = right = 0;
        // The delay runs on while the return is off, so switching it on finds it warm.
        std::int32_t wet_left = send_accumulator[2 * n];
        std::int32_t wet_right = send_accumulator[2 * n + 1];
        effect.process(wet_left, wet_right);
        if (!effect.wet) continue;
        left += static_cast<std::int32_t>((std::int64_t{wet_left} * effect.left_volume) >> 12);
        right += static_cast<std::int32_t>((std::int64_t{wet_right} * effect.right_volume) >> 12);
    }
}

// Runs voice by voice over the whole grain, adding into 32-bit sums that are clamped to 16 bits at
// the end. With a send buffer the effect is not run: the sends go out as they are and the delay
// line does not move.
void SasCore::render(const quorvex::GuestMemory& memory, std::int16_t* out, std::uint64_t frames,
                     std::int16_t* send) {
    accumulator.assign(2 * frames, 0);
    // The interleaved output carries the effect's return, so the sends are always summed.
    send_accumulator.assign(2 * frames, 0);
    std::int32_t* sends = send_accumulator.data();
    const bool trace = trace_counters != nullptr && trace_log::enabled();
    const bool envelopes = !sas_envelopes_disabled();
    const bool clamp_each = clamp_each_voice();
    const std::uint32_t count = std::min(voice_count, kVoices);
    SasTraceCounters unused;
    SasTraceCounters& counters = trace ? *trace_counters : unused;
    if (trace) {
        std::uint32_t playing = 0;
        for (std::uint32_t i = 0; i < count; ++i) playing += voices[i].playing ? 1 : 0;
        counters.voices = std::max(counters.voices, playing);
    }
    std::int32_t* acc = accumulator.data();
    for (std::uint32_t i = 0; i < count; ++i) {
        SasVoice& v = voices[i];
        if (!v.playing || v.paused) continue;
        // Two fetches fill previous_sample and current_sample, so the first frame plays the
        // source's first sample exactly. Noise uses neither.
        if (!v.primed && !v.noise) {
            v.primed = true;
            advance_source(v, memory);
            advance_source(v, memory);
        }
        for (std::uint64_t n = 0; n < frames; ++n) {
            // The key-on lag passes in silence, without moving the source or the envelope; it
            // carries over to the next grain if this one is shorter.
            if (v.lag > 0) {
                --v.lag;
                continue;
            }
            std::int32_t raw;
            if (v.noise) {
                raw = next_noise(v);
            } else {
                // Interpolates by the 12-bit phase: from 100 to 200 at phase 1024 gives 125.
                raw = v.previous_sample + (((v.current_sample - v.previous_sample) *
                                            static_cast<std::int32_t>(v.pitch_phase)) >>
                                           12);
            }
            // Stepped before use: a release that reaches zero here adds a silent frame, and the
            // check at the loop's end then stops the voice.
            if (v.envelope_phase != kOff) {
                if (v.explicit_envelope && envelopes)
                    step_explicit_envelope(v);
                else if (v.simple_adsr && envelopes)
                    step_envelope(v);
            }
            // A voice at the envelope's top plays its samples as they are.
            const std::int32_t value =
                v.envelope_level >= kFullLevel ? raw : (raw * v.envelope_level) >> 15;
            acc[2 * n] += (value * v.left_volume) >> 12;
            acc[2 * n + 1] += (value * v.right_volume) >> 12;
            sends[2 * n] += (value * v.effect_left_volume) >> 12;
            sends[2 * n + 1] += (value * v.effect_right_volume) >> 12;
            if (clamp_each) {
                acc[2 * n] = clamp16(acc[2 * n]);
                acc[2 * n + 1] = clamp16(acc[2 * n + 1]);
            }
            if (!v.noise) {
                // The fetch that runs out only fills the next sample with silence; the voice
                // ends once that filler would be played, so the source's last sample sounds.
                bool exhausted = false;
                // At pitch 6144 a frame moves the source by one sample, leaving phase 2048, and
                // the next frame by two.
                v.pitch_phase += static_cast<std::uint32_t>(v.pitch);
                while (v.pitch_phase >= 4096) {
                    v.pitch_phase -= 4096;
                    exhausted = exhausted || v.source_ended;
                    advance_source(v, memory);
                }
                if (exhausted) {
                    v.playing = false;
                    v.envelope_phase = kOff;
                    v.envelope_level = 0;
                    break;
                }
            }
            if (!v.playing) break;
        }
    }
    if (send == nullptr) mix_effect(frames);
    std::uint32_t peak = 0;
    for (std::uint64_t k = 0; k < 2 * frames; ++k) {
        const std::int32_t value = acc[k];
        const std::int32_t clamped = clamp16(value);
        if (trace && clamped != value) ++counters.clipped;
        out[k] = static_cast<std::int16_t>(clamped);
        peak = std::max(peak, static_cast<std::uint32_t>(std::abs(clamped)));
    }
    if (send != nullptr)
        for (std::uint64_t k = 0; k < send_accumulator.size(); ++k)
            send[k] = static_cast<std::int16_t>(clamp16(send_accumulator[k]));
    if (!trace) return;
    counters.frames += frames;
    counters.peak = std::max(counters.peak, peak);
    // Prints one line for about each second of rendered sound and starts the counters anew.
    if (counters.frames >= 44100) {
        trace_log::line("[sas] frames=%llu peak=%d voices=%u key_ons=%llu clipped=%llu",
                        static_cast<unsigned long long>(counters.frames),
                        static_cast<int>(counters.peak), counters.voices,
                        static_cast<unsigned long long>(counters.key_ons),
                        static_cast<unsigned long long>(counters.clipped));
        counters = SasTraceCounters{};
    }
}

}  // namespace varnel::audio
