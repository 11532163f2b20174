// Plays a full-scale 1 kHz sine through the process's sink on SDL's disk driver:
//   audio_tone_player <seconds> <volume percent>
// The volume reaches the sink as the "audio.volume" setting. Checked by check_sink.py.
//
// The writer keeps pace with the device, not with the wall clock: the disk driver takes its
// buffers at whatever pace a busy machine lets it, and a writer running ahead of it by more than
// the ring would see its oldest frames dropped. How far the device has got is the sink's count of
// frames it has taken; the size of the file the device writes is no measure of that, since SDL
// also writes the silence it plays while the device is still paused after opening. The player
// ends once the device has taken the whole tone.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/audio_settings.h"
#include "audio/audio_sink.h"
#include "audio/mix_ring.h"

using varnel::audio::MixRing;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: audio_tone_player <seconds> <volume percent>\n");
        return 2;
    }
    if (std::getenv("SDL_DISKAUDIOFILE") == nullptr) {
        std::fprintf(stderr, "audio_tone_player: SDL_DISKAUDIOFILE is not set\n");
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const int volume = std::atoi(argv[2]);
    varnel::audio::set_audio_settings_source([volume] {
        varnel::audio::AudioSettings settings;
        settings.volume = volume;
        return settings;
    });
    auto& sink = varnel::audio::AudioSink::instance();
    sink.initialize();
    if (!sink.has_device()) return 1;

    // Frames written stay at most kAhead + kChunk past the device: inside the ring, and well past
    // the point where a writer counts as late.
    constexpr std::uint64_t kChunk = 441;
    constexpr std::uint64_t kAhead = MixRing::kFrames - MixRing::kLead;
    static_assert(kAhead + kChunk < MixRing::kFrames);
    const std::uint64_t total = static_cast<std::uint64_t>(seconds * 44100);
    const double step = 2.0 * 3.14159265358979323846 * 1000.0 / 44100.0;
    std::vector<std::int16_t> chunk;
    std::uint64_t written = 0;
    std::uint64_t position = 0;
    while (written < total) {
        if (position < sink.played() + kAhead) {
            const std::uint64_t frames = std::min(kChunk, total - written);
            chunk.resize(2 * frames);
            for (std::uint64_t i = 0; i < frames; ++i) {
                const auto v = static_cast<std::int16_t>(
                    std::lround(32767.0 * std::sin(step * static_cast<double>(written + i))));
                chunk[2 * i] = chunk[2 * i + 1] = v;
            }
            sink.mix(position, chunk.data(), frames, 32768, 32768);
            written += frames;
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The tone's last frame sits at `position` on the device's timeline: wait until the device
    // has taken it (bounded, for a device that stopped taking buffers). Closing the device lets
    // the driver write the buffer it took last.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (sink.played() < position) {
        if (std::chrono::steady_clock::now() > deadline) {
            std::fprintf(stderr, "audio_tone_player: the device stopped at frame %llu of %llu\n",
                         static_cast<unsigned long long>(sink.played()),
                         static_cast<unsigned long long>(position));
            return 3;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sink.shutdown();
    return 0;
}
