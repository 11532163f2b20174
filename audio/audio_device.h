#pragma once
// The one place that talks to SDL's audio: the default playback device, S16LSB stereo at
// 44100 Hz, pulled through SDL's callback.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace varnel::audio {

class AudioDevice {
public:
    // Fills `bytes` bytes of the device's buffer; runs on SDL's audio thread.
    using Fill = std::function<void(std::uint8_t* stream, int bytes)>;

    AudioDevice();
    ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Starts the audio subsystem and opens the device, playing at once. On failure: the
    // message to print ("Audio: SDL_... failed (...); running silent"), else empty.
    std::string open(Fill fill);
    bool is_open() const noexcept;
    void set_paused(bool paused);
    // Stops the device; no fill runs after this returns. SDL's audio subsystem stays started
    // until the process ends.
    void close();

    // Whether SDL's audio subsystem is running in this process.
    static bool subsystem_active();

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace varnel::audio
