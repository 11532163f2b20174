#pragma once
// The one audio output of the process: a ring of 8192 stereo 16-bit frames at 44100 Hz that any
// number of writers mix into, drained by the audio device (or by the writers when there is
// none). Optionally writes everything it plays to the WAV file named by SKRQ_AUDIO_DUMP.

#include <cstdint>
#include <memory>

namespace varnel::audio {

class AudioSink {
public:
    static AudioSink& instance();
    ~AudioSink();
    AudioSink(const AudioSink&) = delete;
    AudioSink& operator=(const AudioSink&) = delete;

    // Opens the output once; later calls return at once.
    void initialize();
    bool has_device() const;
    // The frames the device has taken so far, on the writers' timeline.
    std::uint64_t played() const;
    // Adds `frames` interleaved stereo frames at the writer's `position` with Q15 volumes and
    // moves `position` past them. Each writer keeps its own position, starting at 0.
    void mix(std::uint64_t& position, const std::int16_t* samples, std::uint64_t frames,
             std::uint32_t left_volume, std::uint32_t right_volume);
    // Output gain 0..1; takes no lock (main thread).
    void set_volume(float volume);
    void set_paused(bool paused);
    void set_output_suppressed(bool suppressed);
    // Closes the device and the dump, once.
    void shutdown();

private:
    AudioSink();
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace varnel::audio
