/*
 * Joins the mixing ring to the host audio device and keeps both for the life of the process.
 * Writers' samples go through mix into the ring, and the device's callback pulls them out through
 * MixRing::render. initialize sets the gain, the dump and the device; shutdown, which the
 * destructor also runs, closes the device before the dump.
 */
#include "audio/audio_sink.h"

#include <algorithm>
#include <iostream>

#include "audio/audio_device.h"
#include "audio/audio_settings.h"
#include "audio/mix_ring.h"
#include "audio/trace_log.h"
#include "profile/env.h"

namespace varnel::audio {

// ring stands before device so that it is destroyed after it: the device's callback holds a
// reference to the ring.
struct AudioSink::Impl {
    MixRing ring;
    AudioDevice device;
    bool initialized = false;
    bool shut_down = false;
    bool output_enabled = true;
    bool trace_enabled = false;
};

AudioSink::AudioSink() : impl(std::make_unique<Impl>()) {}
AudioSink::~AudioSink() { shutdown(); }

AudioSink& AudioSink::instance() {
    // The one host audio device, opened once and kept for every run of the process.
    static AudioSink sink;
    return sink;
}

void AudioSink::initialize() {
    Impl& s = *impl;
    if (s.initialized) return;
    // Set before the work starts, so a device that fails to open is not tried again by a later
    // call.
    s.initialized = true;
    s.trace_enabled = trace_log::enabled();
    if (s.trace_enabled) {
        trace_log::start();
        s.ring.set_trace(trace_log::state());
    }
    s.output_enabled = !varnel::env_set("NO_AUDIO");
    const AudioSettings settings = audio_settings();
    s.ring.set_gain(
        settings.mute ? 0.0f : static_cast<float>(std::clamp(settings.volume, 0, 100)) / 100.0f);
    if (const auto path = varnel::env("AUDIO_DUMP")) {
        if (s.ring.open_dump(*path))
            std::cout << "Audio: writing the mix to " << *path << std::endl;
        else
            std::cerr << "Audio: cannot write " << *path << std::endl;
    }
    // The dump is already open here: with output disabled, mix still retires frames and so still
    // fills the file.
    if (!s.output_enabled) {
        std::cout << "Audio: disabled by " << varnel::env_name("NO_AUDIO") << std::endl;
        return;
    }
    MixRing& ring = s.ring;
    const std::string failure =
        s.device.open([&ring](std::uint8_t* stream, int bytes) { ring.render(stream, bytes); });
    if (!failure.empty()) {
        std::cerr << failure << std::endl;
        return;
    }
    // Until this is set, mix drains the ring itself; from here on it retires frames only to make
    // room.
    s.ring.set_device_open(true);
    std::cout << "Audio: 44100 Hz stereo playback open; output gain "
              << (s.ring.suppressed() ? 0.0f : s.ring.gain()) << std::endl;
}

bool AudioSink::has_device() const { return impl->device.is_open(); }

std::uint64_t AudioSink::played() const { return impl->ring.read_position(); }

void AudioSink::mix(std::uint64_t& position, const std::int16_t* samples, std::uint64_t frames,
                    std::uint32_t left_volume, std::uint32_t right_volume) {
    impl->ring.mix(position, samples, frames, left_volume, right_volume);
}

void AudioSink::set_volume(float volume) {
    // A NaN passes through; the device plays it as silence.
    const float gain = volume < 0.0f ? 0.0f : volume > 1.0f ? 1.0f : volume;
    impl->ring.set_gain(gain);
    if (impl->device.is_open())
        std::cout << "Audio: output gain " << (impl->ring.suppressed() ? 0.0f : gain) << std::endl;
}

void AudioSink::set_paused(bool paused) { impl->device.set_paused(paused); }

void AudioSink::set_output_suppressed(bool suppressed) {
    const auto applied = impl->ring.set_suppressed(suppressed);
    if (!applied) return;
    std::cout << "Audio: temporary suppression " << (suppressed ? 1 : 0) << "; output gain "
              << *applied << std::endl;
}

void AudioSink::shutdown() {
    Impl& s = *impl;
    if (s.shut_down) return;
    s.shut_down = true;
    // After the device, finish writes the dump's final sizes and the totals line; the trace is
    // flushed last so that line is included.
    s.device.close();
    s.ring.set_device_open(false);
    s.ring.finish();
    if (s.trace_enabled) trace_log::flush();
}

}  // namespace varnel::audio
