/*
 * Answers the game's "sceAudio" and "sceSasCore" calls. An output call widens its block to stereo,
 * hands it to the sink and then holds the calling thread back by the channel's `busy_until`, so
 * the game runs at the pace of the sound. The synthesizer calls look up a `SasCore` by the address
 * of the caller's work area and change it there; the envelope setters then copy the accepted
 * values into guest memory. `render_sas_grain` turns a core's state into samples in a guest
 * buffer. The channels live in `AudioOutputs`, the cores and their scratch buffer in `SasCores`,
 * and `register_audio` ties the handlers to their guest names.
 */
#include "audio/audio_service.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <vector>

#include "audio/audio_sink.h"
#include "audio/sas_core.h"
#include "audio/trace_log.h"
#include "gpu/ge/media_state.h"
#include "hle/kernel/fast_loading.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/kernel/load_trace.h"
#include "platform/byte_order.h"
#include "platform/log_once.h"
#include "profile/env.h"
#include "runtime/base/error.h"
#include "runtime/memory/memory.h"

namespace varnel {
namespace {

using audio::SasCores;
using quorvex::AllegrexContext;
using quorvex::GuestMemory;

// One code covers several refusals: a channel number above 7, a channel already taken, no channel
// left free, and an output2 length change or output without a reservation.
constexpr std::uint32_t kChannelError = 0x80260002;
constexpr std::uint32_t kNotReserved = 0x80260001;
constexpr std::uint32_t kBadChannel = 0x80260003;
constexpr std::uint32_t kBadSampleCount = 0x80260006;
constexpr std::uint32_t kOutput2NotReserved = 0x80260008;
constexpr std::uint32_t kOutput2Busy = 0x80268002;
// Tested as a bit, so a format with other bits set beside it still counts as mono; without it a
// block is read as interleaved stereo.
constexpr std::uint32_t kMonoFormat = 0x10;
constexpr std::uint64_t kSampleRate = 44100;

// Reserving a channel replaces the whole record, so nothing carries over from the previous owner.
struct AudioChannel {
    bool reserved = false;
    std::uint32_t sample_count = 0;
    std::uint32_t format = 0;  // 0x10: mono
    // The time, in microseconds of `Kernel::now_us`, at which the blocks taken so far will have
    // played out. A time already past means the channel is idle.
    std::uint64_t busy_until = 0;
    // Passed to the sink with each block; a reservation sets it back to 0.
    std::uint64_t ring_position = 0;
};

constexpr std::uint32_t kAudioChannels = 8;

// The audio output service's part: the eight channels, the one "sceAudioOutput2" took, and a
// block's samples on their way to the sink.
struct AudioOutputs : RunPart {
    std::array<AudioChannel, kAudioChannels> channels{};
    // An index into `channels`, or -1 while output2 is not reserved. The channel it names is also
    // marked reserved, which keeps `sceAudioChReserve` from handing it out as well.
    std::int32_t output2_channel = -1;
    // Kept between calls so that its storage is reused instead of allocated for each block.
    std::vector<std::int16_t> block;
};

std::int16_t read16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(platform::load_le16(p));
}

// Channel numbers are read unsigned: a negative one is simply above 7.
AudioChannel* channel_at(AudioOutputs& outputs, std::uint32_t channel) {
    return channel < kAudioChannels ? &outputs.channels[channel] : nullptr;
}

// Widens the block to interleaved stereo, measures how loud it will be, and passes it on. `bytes`
// must hold 2 bytes a frame for mono and 4 for stereo; `output_blocking` maps that range before
// calling.
void mix_block(Kernel& k, AudioOutputs& outputs, AudioChannel& ch, const std::uint8_t* bytes,
               std::uint64_t frames, std::uint32_t left, std::uint32_t right) {
    const bool mono = (ch.format & kMonoFormat) != 0;
    std::vector<std::int16_t>& out = outputs.block;
    out.resize(frames * 2);
    for (std::uint64_t i = 0; i < frames; ++i) {
        if (mono) {
            // A mono sample goes to both sides, so everything after this loop sees stereo only.
            out[2 * i] = out[2 * i + 1] = read16(bytes + 2 * i);
        } else {
            out[2 * i] = read16(bytes + 4 * i);
            out[2 * i + 1] = read16(bytes + 4 * i + 2);
        }
    }
    // These capped volumes serve the peak alone; the sink is given `left` and `right` as the
    // caller passed them. 0x8000 is full volume: a sample of 16384 at 0x4000 counts as (16384 *
    // 16384) >> 15 = 8192.
    const std::int64_t gains[2] = {std::min<std::uint32_t>(left, 0x8000),
                                   std::min<std::uint32_t>(right, 0x8000)};
    // The largest magnitude after volume, so a loud block played at volume 0 has a peak of 0. It
    // can reach 32768, from a sample of -32768 at full volume, which is one more than a 16-bit
    // sample holds.
    std::int64_t peak = 0;
    for (std::size_t i = 0; i < out.size(); ++i)
        peak = std::max(peak, std::abs((out[i] * gains[i & 1]) >> 15));
    load_trace::note_audio_peak(k, static_cast<int>(peak));
    // A true answer keeps the block from the sink. The caller's timing is not affected, since
    // `output_blocking` works it out afterwards from the frame count.
    if (fast_loading::note_audio(k, static_cast<int>(peak))) return;
    audio::AudioSink::instance().mix(ch.ring_position, out.data(), frames, left, right);
}

// Mixes the block first and then decides how long the caller waits. The result goes back through
// the kernel, not as a return value, so each path must end in exactly one of `finish`,
// `finish_after_wait` or `delay_current`.
void output_blocking(Kernel& k, AllegrexContext& context, AudioOutputs& outputs,
                     std::uint32_t channel, std::uint32_t left, std::uint32_t right,
                     GuestPtr<std::int16_t> buffer) {
    AudioChannel* ch = channel_at(outputs, channel);
    if (ch == nullptr) {
        k.finish(context, kChannelError);
        return;
    }
    const std::uint64_t frames = ch->sample_count;
    // Counts 16-bit values, not frames: 1024 frames are 1024 values (2048 bytes) in mono and 2048
    // values (4096 bytes) in stereo.
    const std::uint64_t values = (ch->format & kMonoFormat) != 0 ? frames : frames * 2;
    // A null or unmapped buffer only loses its sound. The time below is still charged, so the game
    // keeps its pace.
    if (buffer && frames != 0) {
        if (const std::uint8_t* bytes = buffer.memory().raw_pointer(buffer.address(), values * 2))
            mix_block(k, outputs, *ch, bytes, frames, left, right);
        else
            log_once("audio-buffer",
                     "[audio] output buffer is not a single mapped range; dropping it");
    }
    const std::uint64_t now = k.now_us();
    // Multiplied before dividing to keep the precision; the fraction of a microsecond is dropped.
    // 1024 frames last 23219 microseconds.
    const std::uint64_t duration = frames * 1000000 / kSampleRate;
    // A successful output returns the number of frames, not 0.
    const std::uint32_t result = static_cast<std::uint32_t>(frames);
    // An idle channel takes the block at once, but the caller still waits for the driver
    // while the other ready threads run.
    if (ch->busy_until < now) {
        // Counted from now and not from the old end, so a pause between blocks is not made up for
        // by letting later ones through early.
        ch->busy_until = now + duration;
        k.finish_after_wait(context, result);
        return;
    }
    // The new block is queued behind the old one, and the caller sleeps until the old one ends,
    // which is when its own begins. With a 1024-frame block sent at time 0 and another at 5000,
    // `previous` is 23219, the channel is then busy until 46438, and the caller waits 18219.
    const std::uint64_t previous = ch->busy_until;
    ch->busy_until = previous + duration;
    // The two can be equal, because the idle test above is strict. No time is left to sleep then,
    // but the other threads still get their turn.
    if (previous > now)
        k.delay_current(context, previous - now, result);
    else
        k.finish_after_wait(context, result);
}

// The zeros make the channel idle and put its ring position back to the start, so the first block
// of a new owner does not wait for the last one of the old.
void reset_channel(AudioChannel& ch, std::uint32_t count, std::uint32_t format) {
    ch = AudioChannel{true, count, format, 0, 0};
}

// A negative channel asks for the lowest free one, and its number is the result: with 0 and 1
// taken, -1 yields 2. A channel asked for by number must exist and be free.
std::uint32_t sceAudioChReserve(AudioOutputs& outputs, std::int32_t channel, std::uint32_t count,
                                std::uint32_t format) {
    if (channel < 0) {
        for (std::uint32_t i = 0; i < kAudioChannels; ++i) {
            if (outputs.channels[i].reserved) continue;
            reset_channel(outputs.channels[i], count, format);
            return i;
        }
        return kChannelError;
    }
    AudioChannel* ch = channel_at(outputs, static_cast<std::uint32_t>(channel));
    if (ch == nullptr || ch->reserved) return kChannelError;
    reset_channel(*ch, count, format);
    return static_cast<std::uint32_t>(channel);
}

// Clears the flag and leaves the other fields, which the next reservation overwrites. A channel
// number above 7 is ignored and also returns 0.
std::uint32_t sceAudioChRelease(AudioOutputs& outputs, std::uint32_t channel) {
    if (AudioChannel* ch = channel_at(outputs, channel)) ch->reserved = false;
    return 0;
}

// A channel block is whole 64-sample units; the output2 stream takes any length up to 4111.
bool channel_sample_count_ok(std::uint32_t count) {
    // 65472 is 1023 units of 64. A count of 100 is refused because 36 samples are left over.
    return count >= 64 && count <= 65472 && count % 64 == 0;
}
bool output2_sample_count_ok(std::uint32_t count) { return count >= 17 && count <= 4111; }

// The channel number is checked first, then the reservation, then the count, and this order
// decides which error a call with several faults gets. The new length applies from the next
// output; time already queued stays as it is.
std::uint32_t sceAudioSetChannelDataLen(AudioOutputs& outputs, std::uint32_t channel,
                                        std::uint32_t count) {
    AudioChannel* ch = channel_at(outputs, channel);
    if (ch == nullptr) return kBadChannel;
    if (!ch->reserved) return kNotReserved;
    if (!channel_sample_count_ok(count)) return kBadSampleCount;
    ch->sample_count = count;
    return 0;
}

// The format is read when a block is output, so a change takes effect with the next one. A channel
// number above 7 is ignored and returns 0.
std::uint32_t sceAudioChangeChannelConfig(AudioOutputs& outputs, std::uint32_t channel,
                                          std::uint32_t format) {
    if (AudioChannel* ch = channel_at(outputs, channel)) ch->format = format;
    return 0;
}

// Accepted without effect: the volumes used are those passed with each output call.
std::uint32_t sceAudioChangeChannelVolume() { return 0; }

// Turns the time still queued back into samples. It covers all blocks queued, so it can be more
// than one block's length, and an idle channel gives 0. Both conversions round down: a 1024-frame
// block is timed as 23219 microseconds, which reads back as 1023 samples.
std::uint32_t sceAudioGetChannelRestLength(Kernel& k, AudioOutputs& outputs,
                                           std::uint32_t channel) {
    const AudioChannel* ch = channel_at(outputs, channel);
    if (ch == nullptr) return kChannelError;
    const std::uint64_t now = k.now_us();
    const std::uint64_t left = ch->busy_until > now ? ch->busy_until - now : 0;
    return static_cast<std::uint32_t>(left * kSampleRate / 1000000);
}

void sceAudioOutputPannedBlocking(Kernel& k, AllegrexContext& context, AudioOutputs& outputs,
                                  std::uint32_t channel, std::uint32_t left, std::uint32_t right,
                                  GuestPtr<std::int16_t> buffer) {
    output_blocking(k, context, outputs, channel, left, right, buffer);
}

void sceAudioOutputBlocking(Kernel& k, AllegrexContext& context, AudioOutputs& outputs,
                            std::uint32_t channel, std::uint32_t volume,
                            GuestPtr<std::int16_t> buffer) {
    output_blocking(k, context, outputs, channel, volume, volume, buffer);
}

// The system has one output2 stream, whichever thread reserved it.
std::uint32_t sceAudioOutput2Reserve(AudioOutputs& m, std::uint32_t count) {
    // Checked before the search, so a second reservation is told the stream is busy even when all
    // the channels are taken.
    if (m.output2_channel >= 0) return kOutput2Busy;
    const auto free = std::find_if(m.channels.begin(), m.channels.end(),
                                   [](const AudioChannel& ch) { return !ch.reserved; });
    if (free == m.channels.end()) return kChannelError;
    // Output2 takes one of the same eight channels, so holding it leaves seven for
    // `sceAudioChReserve`. Format 0 makes it stereo.
    m.output2_channel = static_cast<std::int32_t>(free - m.channels.begin());
    reset_channel(m.channels[m.output2_channel], count, 0);
    return 0;
}

std::uint32_t sceAudioOutput2ChangeLength(AudioOutputs& m, std::uint32_t count) {
    if (m.output2_channel < 0) return kChannelError;
    if (!output2_sample_count_ok(count)) return kBadSampleCount;
    m.channels[m.output2_channel].sample_count = count;
    return 0;
}

std::uint32_t sceAudioOutput2Release(AudioOutputs& m) {
    if (m.output2_channel < 0) return kOutput2NotReserved;
    // The channel must be freed while its index is still known, hence before `output2_channel` is
    // cleared.
    m.channels[m.output2_channel].reserved = false;
    m.output2_channel = -1;
    return 0;
}

void sceAudioOutput2OutputBlocking(Kernel& k, AllegrexContext& context, AudioOutputs& outputs,
                                   std::uint32_t volume, GuestPtr<std::int16_t> buffer) {
    // Read once and checked for -1 before the cast to unsigned below.
    const std::int32_t channel = outputs.output2_channel;
    if (channel < 0) {
        k.finish(context, kChannelError);
        return;
    }
    output_blocking(k, context, outputs, static_cast<std::uint32_t>(channel), volume, volume,
                    buffer);
}

// --- sceSasCore -------------------------------------------------------------------------------

bool trace_sas() {
    // The environment is read on the first call only; a change made later in the run is not seen.
    static const bool on = env_set("TRACE_SAS");
    return on;
}

// The library keeps each voice's envelope in the caller's work area, written by the calls
// that set it: a header, then one record a voice.
constexpr std::uint32_t kSasHeaderBytes = 0x14;
// The offsets below count from the start of a voice's record: rates at 0x18 to 0x27, the sustain
// level at 0x28, curves at 0x2C to 0x2F. The rest of the 56 bytes is never written here.
constexpr std::uint32_t kSasVoiceRecordBytes = 56;
constexpr std::uint32_t kSasRateOffset = 0x18;  // four int32 rates, then the sustain level
constexpr std::uint32_t kSasLevelOffset = 0x28;
constexpr std::uint32_t kSasCurveOffset = 0x2C;  // four curve bytes

// The caller's work area. Only the envelope fields are written, each only where it lies in guest
// memory, so the area is never loaded or stored whole.
struct SasWorkArea {
    std::uint8_t header[kSasHeaderBytes];
    std::uint8_t voices[audio::SasCore::kVoices][kSasVoiceRecordBytes];
};
using SasArea = GuestPtr<SasWorkArea>;

// The record of voice 2 starts 0x14 + 2 * 56 = 132 bytes into the area. The voice number is not
// checked here: the setters store only after the core has accepted it, and `sas_init` counts up to
// `kVoices`.
std::uint32_t voice_record(const SasArea& sas, std::uint32_t voice) {
    return sas.address() + kSasHeaderBytes + voice * kSasVoiceRecordBytes;
}

// Writes the fields of `mask` (bit 0 attack ... bit 3 release); a work area outside guest
// memory keeps nothing.
void store_rates(const SasArea& sas, std::uint32_t voice, std::uint32_t mask,
                 const std::array<std::int64_t, 4>& rates) {
    GuestMemory& memory = sas.memory();
    const std::uint32_t at = voice_record(sas, voice) + kSasRateOffset;
    // All four rates must lie in guest memory, even when `mask` picks fewer, so a record on the
    // edge of a mapped range is not half written. A mask of 5 writes attack and sustain and keeps
    // the other two.
    if (!memory.contains(at, 16)) return;
    for (std::uint32_t i = 0; i < 4; ++i)
        if ((mask >> i) & 1) memory.store32(at + 4 * i, static_cast<std::uint32_t>(rates[i]));
}
// Works like `store_rates`, but with one byte a curve.
void store_curves(const SasArea& sas, std::uint32_t voice, std::uint32_t mask,
                  const std::array<std::uint8_t, 4>& curves) {
    GuestMemory& memory = sas.memory();
    const std::uint32_t at = voice_record(sas, voice) + kSasCurveOffset;
    if (!memory.contains(at, 4)) return;
    for (std::uint32_t i = 0; i < 4; ++i)
        if ((mask >> i) & 1) memory.store8(at + i, curves[i]);
}
void store_sustain_level(const SasArea& sas, std::uint32_t voice, std::int64_t level) {
    GuestMemory& memory = sas.memory();
    const std::uint32_t at = voice_record(sas, voice) + kSasLevelOffset;
    if (memory.contains(at, 4)) memory.store32(at, static_cast<std::uint32_t>(level));
}

// In the order attack, decay, sustain, release, as `store_curves` writes them.
constexpr std::array<std::uint8_t, 4> kSasInitialCurves = {0, 1, 1, 1};

constexpr std::uint32_t kSasWorkAreaAlignment = 64;

// The work area, the grain, the voice count, the output layout and the sample rate, checked
// in that order; a work area initialized again starts over.
std::uint32_t sas_init(SasCores& cores, SasArea sas, std::uint32_t grain, std::uint32_t voices,
                       std::uint32_t mode, std::uint32_t rate) {
    // All five checks come before the core is looked up or the work area written, so a refused
    // call leaves an earlier setup as it was.
    if (sas.address() == 0 || sas.address() % kSasWorkAreaAlignment != 0)
        return audio::kSasBadWorkArea;
    // Between 64 and 2048 samples in steps of 32: 256 passes, 100 does not.
    if (grain < 0x40 || grain > 0x800 || grain % 0x20 != 0) return audio::kSasBadGrain;
    if (voices < 1 || voices > audio::SasCore::kVoices) return audio::kSasBadVoiceCount;
    if (mode > 1) return audio::kSasBadOutputMode;
    if (rate != audio::kSasSampleRate) return audio::kSasBadSampleRate;
    cores.at(sas.address()).init(grain, voices, mode);
    // Every record gets its curves, not just the first `voices` of them. The mask 15 selects all
    // four.
    for (std::uint32_t v = 0; v < audio::SasCore::kVoices; ++v)
        store_curves(sas, v, 15, kSasInitialCurves);
    return 0;
}

std::uint32_t sas_set_voice(SasCores& cores, std::uint32_t sas, std::uint32_t voice,
                            std::uint32_t address, std::uint32_t size, std::uint32_t loop) {
    if (trace_sas())
        std::cerr << "[sas] voice " << voice << " vag=" << quorvex::hex32(address)
                  << " size=" << size << " loop=" << loop << '\n';
    return cores.at(sas).set_voice(voice, address, size, loop != 0);
}

std::uint32_t sas_set_voice_pcm(SasCores& cores, std::uint32_t sas, std::uint32_t voice,
                                std::uint32_t address, std::uint32_t size,
                                std::int32_t loop_position) {
    return cores.at(sas).set_voice_pcm(voice, address, size, loop_position);
}

std::uint32_t sas_set_noise(SasCores& cores, std::uint32_t sas, std::uint32_t voice,
                            std::uint32_t frequency) {
    // Counted before the core is asked, so refused calls count too.
    audio::trace_log::count_noise_call();
    return cores.at(sas).set_noise(voice, frequency);
}

std::uint32_t sas_set_pitch(SasCores& cores, std::uint32_t sas, std::uint32_t voice,
                            std::uint32_t pitch) {
    return cores.at(sas).set_pitch(voice, pitch);
}

std::uint32_t sas_set_volume(SasCores& cores, std::uint32_t sas, std::uint32_t voice,
                             std::int32_t left, std::int32_t right, std::int32_t effect_left,
                             std::int32_t effect_right) {
    return cores.at(sas).set_volume(voice, left, right, effect_left, effect_right);
}

// The two words pack the whole envelope. The core takes them first; if it refuses, its error is
// returned and the guest record keeps its old values. Otherwise the words are decoded again here
// to write the same envelope out as separate fields.
std::uint32_t sas_set_simple_adsr(SasCores& cores, SasArea sas, std::uint32_t voice,
                                  std::uint32_t first, std::uint32_t second) {
    audio::SasCore& core = cores.at(sas.address());
    if (const std::uint32_t refused = core.set_simple_adsr(voice, first, second)) return refused;
    const audio::SasEnvelopeRecord e = audio::decode_simple_adsr(first, second);
    store_rates(sas, voice, 15, e.rates);
    store_sustain_level(sas, voice, e.sustain_level);
    store_curves(sas, voice, 15, e.curves);
    return 0;
}

std::uint32_t sas_key_on(SasCores& cores, std::uint32_t sas, std::uint32_t voice) {
    if (trace_sas()) std::cerr << "[sas] key on " << voice << '\n';
    return cores.at(sas).key_on(voice);
}

std::uint32_t sas_key_off(SasCores& cores, std::uint32_t sas, std::uint32_t voice) {
    if (trace_sas()) std::cerr << "[sas] key off " << voice << '\n';
    return cores.at(sas).key_off(voice);
}

std::uint32_t sas_set_pause(SasCores& cores, std::uint32_t sas, std::uint32_t mask,
                            std::uint32_t flag) {
    cores.at(sas).set_pause(mask, flag != 0);
    return 0;
}

// `flags` picks the rates to set, bit 0 for attack up to bit 3 for release. The same bits go to
// the core and to `store_rates`, so a rate not picked keeps its value in the guest record.
std::uint32_t sas_set_adsr(SasCores& cores, SasArea sas, std::uint32_t voice, std::uint32_t flags,
                           std::int32_t attack, std::int32_t decay, std::int32_t sustain,
                           std::int32_t release) {
    audio::SasCore& core = cores.at(sas.address());
    if (const std::uint32_t refused =
            core.set_adsr_rates(voice, flags, {attack, decay, sustain, release}))
        return refused;
    store_rates(sas, voice, flags, {attack, decay, sustain, release});
    return 0;
}

std::uint32_t sas_set_adsr_mode(SasCores& cores, SasArea sas, std::uint32_t voice,
                                std::uint32_t flags, std::uint32_t attack, std::uint32_t decay,
                                std::uint32_t sustain, std::uint32_t release) {
    audio::SasCore& core = cores.at(sas.address());
    if (const std::uint32_t refused =
            core.set_adsr_curves(voice, flags, {attack, decay, sustain, release}))
        return refused;
    // Taken from the core and not from the arguments, so the record shows the curves the core
    // really holds. Indexing `voices` relies on the core having accepted the voice number just
    // above.
    store_curves(sas, voice, flags, core.voices[voice].curves);
    return 0;
}

std::uint32_t sas_set_sl(SasCores& cores, SasArea sas, std::uint32_t voice, std::int32_t level) {
    if (const std::uint32_t refused = cores.at(sas.address()).set_sustain_level(voice, level))
        return refused;
    store_sustain_level(sas, voice, level);
    return 0;
}

std::uint32_t sas_get_envelope_height(SasCores& cores, std::uint32_t sas, std::uint32_t voice) {
    // The height is itself the return value, so a bad voice has to be turned away before the core
    // is asked for one.
    if (voice >= audio::SasCore::kVoices) return audio::kSasBadVoice;
    return static_cast<std::uint32_t>(cores.at(sas).envelope_height(voice));
}

// One height a voice.
struct EnvelopeHeights {
    std::uint32_t voices[audio::SasCore::kVoices];
};

std::uint32_t sas_get_all_envelope_heights(SasCores& cores, std::uint32_t sas,
                                           GuestPtr<EnvelopeHeights> heights) {
    // An unmapped destination is not an error to the game: nothing is written and the call still
    // returns 0.
    if (!heights.mapped()) return 0;
    const audio::SasCore& c = cores.at(sas);
    EnvelopeHeights all;
    for (std::uint32_t v = 0; v < audio::SasCore::kVoices; ++v)
        all.voices[v] = static_cast<std::uint32_t>(c.envelope_height(v));
    heights.store(all);
    return 0;
}

std::uint32_t sas_get_grain(SasCores& cores, std::uint32_t sas) { return cores.at(sas).grain; }
std::uint32_t sas_set_grain(SasCores& cores, std::uint32_t sas, std::uint32_t grain) {
    return cores.at(sas).set_grain(grain);
}
std::uint32_t sas_get_output_mode(SasCores& cores, std::uint32_t sas) {
    return cores.at(sas).output_mode();
}
std::uint32_t sas_set_output_mode(SasCores& cores, std::uint32_t sas, std::uint32_t mode) {
    return cores.at(sas).set_output_mode(mode);
}
std::uint32_t sas_get_pause_flag(SasCores& cores, std::uint32_t sas) {
    return cores.at(sas).pause_flags();
}

std::uint32_t sas_get_end_flag(SasCores& cores, std::uint32_t sas) {
    const std::uint32_t flags = cores.at(sas).end_flag();
    // Remembered for the trace only, so that a game asking again and again logs a line only when
    // the flags change. The game gets the current flags either way.
    if (cores.last_end_flags != flags) {
        cores.last_end_flags = flags;
        if (trace_sas()) std::cerr << "[sas] end flags " << quorvex::hex32(flags) << '\n';
    }
    return flags;
}

// The effect's delay and feedback, each 0 to 127; the delay is checked first.
constexpr std::int32_t kSasEffectParamMax = 127;
std::uint32_t sas_rev_param(std::uint32_t /*sas*/, std::int32_t delay, std::int32_t feedback) {
    if (delay < 0 || delay > kSasEffectParamMax) return audio::kSasBadEffectDelay;
    if (feedback < 0 || feedback > kSasEffectParamMax) return audio::kSasBadEffectFeedback;
    return 0;
}

constexpr std::int32_t kSasLastEffectType = 8;
std::uint32_t sas_rev_type(SasCores& cores, std::uint32_t sas, std::int32_t type) {
    // `kOff` is the lowest type accepted, so switching the effect off goes through this call too.
    if (type < audio::SasEffect::kOff || type > kSasLastEffectType) return audio::kSasBadEffectType;
    cores.at(sas).effect.set_type(type);
    return 0;
}

// The effect's return volumes: 0 to 0x1000 each.
std::uint32_t sas_rev_evol(SasCores& cores, std::uint32_t sas, std::int32_t left,
                           std::int32_t right) {
    // Both volumes are checked before either is stored, so a call with one bad side changes
    // neither.
    for (const std::int32_t volume : {left, right})
        if (volume < 0 || volume > audio::kSasFullVolume) return audio::kSasBadEffectVolume;
    audio::SasEffect& e = cores.at(sas).effect;
    e.left_volume = left;
    e.right_volume = right;
    return 0;
}

// Whether the voices' direct sound and the effect's return reach the output.
std::uint32_t sas_rev_von(SasCores& cores, std::uint32_t sas, std::uint32_t dry,
                          std::uint32_t wet) {
    audio::SasEffect& e = cores.at(sas).effect;
    e.dry = dry != 0;
    e.wet = wet != 0;
    return 0;
}

// The grain is rendered at once; on the console the caller waits for the sound processor,
// and the other ready threads run meanwhile.
void sas_core_call(Kernel& k, AllegrexContext& context, SasCores& cores, std::uint32_t sas,
                   GuestPtr<std::int16_t> buffer) {
    // Without mixing the volumes are not used, hence the zeros.
    audio::service::render_sas_grain(buffer.memory(), cores, sas, buffer.address(), false, 0, 0);
    k.finish_after_wait(context, 0);
}

constexpr std::uint32_t kSasMixNeedsStereo = 0x80000004;

// Mixing into the caller's buffer takes the interleaved stereo layout only.
void sas_core_with_mix(Kernel& k, AllegrexContext& context, SasCores& cores, std::uint32_t sas,
                       GuestPtr<std::int16_t> buffer, std::uint32_t left, std::uint32_t right) {
    // Refused before anything is rendered, and finished without a wait, so the voices stay where
    // they were.
    if (cores.at(sas).output_mode() != 0) {
        k.finish(context, kSasMixNeedsStereo);
        return;
    }
    audio::service::render_sas_grain(buffer.memory(), cores, sas, buffer.address(), true, left,
                                     right);
    k.finish_after_wait(context, 0);
}

}  // namespace

namespace audio::service {

namespace {

// The four-plane layout: the grain's dry left samples, dry right, effect send left, then
// effect send right.
void render_sas_planes(GuestMemory& memory, SasCores& cores, audio::SasCore& c,
                       std::uint32_t buffer) {
    const std::uint64_t frames = c.grain;
    std::vector<std::int16_t>& rendered = cores.grain;
    // Left and right alternate here, as they do in `rendered`; they are separated only when copied
    // out.
    std::vector<std::int16_t> send(frames * 2);
    // `cores.grain` must already hold two values a frame; `render_sas_grain` sizes it before
    // coming here. Rendering precedes the address check, so a grain with nowhere to go is still
    // rendered.
    c.render(memory, rendered.data(), frames, send.data());
    // Four planes of 2-byte samples make 8 bytes a frame.
    std::uint8_t* out = memory.raw_pointer(buffer, frames * 8);
    if (out == nullptr) {
        log_once("sas-output",
                 "[sas] output buffer is not a single mapped range; dropping the grain");
        return;
    }
    // The right channels start one value in. With the step of 2 in the loop below, each source
    // then yields one side only.
    const std::int16_t* sources[4] = {rendered.data(), rendered.data() + 1, send.data(),
                                      send.data() + 1};
    for (std::uint64_t plane = 0; plane < 4; ++plane) {
        for (std::uint64_t i = 0; i < frames; ++i) {
            const auto bits = static_cast<std::uint16_t>(sources[plane][2 * i]);
            // With a grain of 256 the planes start at bytes 0, 512, 1024 and 1536, so sample 3 of
            // the left send (plane 2) lands at 2 * (2 * 256 + 3) = 1030.
            std::uint8_t* p = out + 2 * (plane * frames + i);
            p[0] = static_cast<std::uint8_t>(bits);
            p[1] = static_cast<std::uint8_t>(bits >> 8);
        }
    }
}

}  // namespace

// Renders one grain of the core at `core_address` into the guest's `buffer`. Output mode 1 goes to
// the four-plane writer, which ignores `mix` and the volumes; otherwise the samples are written
// interleaved, replacing the buffer's contents or added to them.
void render_sas_grain(GuestMemory& memory, SasCores& cores, std::uint32_t core_address,
                      std::uint32_t buffer, bool mix, std::uint32_t left_volume,
                      std::uint32_t right_volume) {
    audio::SasCore& c = cores.at(core_address);
    const std::uint64_t frames = c.grain;
    std::vector<std::int16_t>& rendered = cores.grain;
    // Sized before the branch because both layouts render into it. The grain can change between
    // calls, so this is done each time.
    rendered.resize(frames * 2);
    if (c.output_mode() == 1) {
        render_sas_planes(memory, cores, c, buffer);
        return;
    }
    c.render(memory, rendered.data(), frames);
    std::uint8_t* out = memory.raw_pointer(buffer, frames * 4);
    if (out == nullptr) {
        log_once("sas-output",
                 "[sas] output buffer is not a single mapped range; dropping the grain");
        return;
    }
    // 0x1000 is full volume, and anything above it is cut down to it. These volumes are used only
    // when mixing.
    const std::int64_t gains[2] = {std::min<std::uint32_t>(left_volume, 0x1000),
                                   std::min<std::uint32_t>(right_volume, 0x1000)};
    for (std::uint64_t i = 0; i < frames * 2; ++i) {
        std::int64_t value = rendered[i];
        // The sum is clamped, since wrapping around would turn a loud peak into a burst of noise.
        // 30000 in the buffer plus a sample of 10000 at 0x800 is 30000 + 5000 = 35000, stored as
        // 32767.
        if (mix)
            value = std::clamp<std::int64_t>(read16(out + 2 * i) + ((value * gains[i & 1]) >> 12),
                                             -32768, 32767);
        // Written byte by byte, low byte first, so the guest's little-endian order does not depend
        // on the host.
        const auto bits = static_cast<std::uint16_t>(static_cast<std::int16_t>(value));
        out[2 * i] = static_cast<std::uint8_t>(bits);
        out[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
}

}  // namespace audio::service

// Starts the sink and sets the pause hook before adding any handler, so the output calls find the
// sink initialized.
void register_audio(HleRegistrar& registrar) {
    audio::AudioSink::instance().initialize();
    // A pausing menu holds the device still while the game is stopped.
    media_host_hooks().set_audio_paused = [](bool paused) {
        // Captures nothing and asks for the sink at each call, so the hook holds no reference to
        // this function's locals or the registrar.
        audio::AudioSink::instance().set_paused(paused);
    };
    constexpr std::string_view a = "sceAudio";
    registrar.add<&sceAudioChReserve>(a, "sceAudioChReserve");
    registrar.add<&sceAudioChRelease>(a, "sceAudioChRelease");
    registrar.add<&sceAudioSetChannelDataLen>(a, "sceAudioSetChannelDataLen");
    registrar.add<&sceAudioChangeChannelConfig>(a, "sceAudioChangeChannelConfig");
    registrar.add<&sceAudioChangeChannelVolume>(a, "sceAudioChangeChannelVolume");
    registrar.add<&sceAudioGetChannelRestLength>(a, "sceAudioGetChannelRestLength");
    registrar.add<&sceAudioOutputPannedBlocking>(a, "sceAudioOutputPannedBlocking");
    // The same handler serves this name, so it waits just as the blocking call does.
    registrar.try_add<&sceAudioOutputPannedBlocking>(a, "sceAudioOutputPanned");
    registrar.add<&sceAudioOutputBlocking>(a, "sceAudioOutputBlocking");
    registrar.add<&sceAudioOutput2Reserve>(a, "sceAudioOutput2Reserve");
    registrar.add<&sceAudioOutput2ChangeLength>(a, "sceAudioOutput2ChangeLength");
    registrar.add<&sceAudioOutput2Release>(a, "sceAudioOutput2Release");
    registrar.add<&sceAudioOutput2OutputBlocking>(a, "sceAudioOutput2OutputBlocking");

    constexpr std::string_view s = "sceSasCore";
    registrar.add<&sas_init>(s, "__sceSasInit");
    registrar.add<&sas_set_voice>(s, "__sceSasSetVoice");
    registrar.try_add<&sas_set_voice_pcm>(s, "__sceSasSetVoicePCM");
    registrar.try_add<&sas_set_noise>(s, "__sceSasSetNoise");
    registrar.add<&sas_set_pitch>(s, "__sceSasSetPitch");
    registrar.add<&sas_set_volume>(s, "__sceSasSetVolume");
    registrar.add<&sas_set_simple_adsr>(s, "__sceSasSetSimpleADSR");
    registrar.add<&sas_key_on>(s, "__sceSasSetKeyOn");
    registrar.add<&sas_key_off>(s, "__sceSasSetKeyOff");
    registrar.try_add<&sas_set_pause>(s, "__sceSasSetPause");
    registrar.try_add<&sas_set_adsr>(s, "__sceSasSetADSR");
    registrar.try_add<&sas_set_adsr_mode>(s, "__sceSasSetADSRmode");
    registrar.try_add<&sas_set_sl>(s, "__sceSasSetSL");
    registrar.try_add<&sas_get_envelope_height>(s, "__sceSasGetEnvelopeHeight");
    registrar.try_add<&sas_get_all_envelope_heights>(s, "__sceSasGetAllEnvelopeHeights");
    registrar.try_add<&sas_get_grain>(s, "__sceSasGetGrain");
    registrar.try_add<&sas_set_grain>(s, "__sceSasSetGrain");
    registrar.add<&sas_get_output_mode>(s, "__sceSasGetOutputmode");
    registrar.try_add<&sas_set_output_mode>(s, "__sceSasSetOutputmode");
    registrar.try_add<&sas_get_pause_flag>(s, "__sceSasGetPauseFlag");
    registrar.add<&sas_get_end_flag>(s, "__sceSasGetEndFlag");
    registrar.add<&sas_rev_type>(s, "__sceSasRevType");
    registrar.add<&sas_rev_param>(s, "__sceSasRevParam");
    registrar.add<&sas_rev_evol>(s, "__sceSasRevEVOL");
    registrar.add<&sas_rev_von>(s, "__sceSasRevVON");
    registrar.add<&sas_core_call>(s, "__sceSasCore");
    registrar.try_add<&sas_core_with_mix>(s, "__sceSasCoreWithMix");
}

}  // namespace varnel
