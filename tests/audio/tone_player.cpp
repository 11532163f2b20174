// Plays a full-scale 1 kHz sine through the process's sink at real-time pace:
//   audio_tone_player <seconds> <volume percent>
// The volume reaches the sink as the "audio.volume" setting. Checked by check_sink.py.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/audio_settings.h"
#include "audio/audio_sink.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: audio_tone_player <seconds> <volume percent>\n");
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

    const std::uint64_t total = static_cast<std::uint64_t>(seconds * 44100);
    const double step = 2.0 * 3.14159265358979323846 * 1000.0 / 44100.0;
    std::vector<std::int16_t> chunk;
    std::uint64_t written = 0;
    std::uint64_t position = 0;
    const auto start = std::chrono::steady_clock::now();
    while (written < total) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::uint64_t due =
            std::min<std::uint64_t>(total, static_cast<std::uint64_t>(elapsed * 44100) + 441);
        if (due > written) {
            const std::uint64_t frames = due - written;
            chunk.resize(2 * frames);
            for (std::uint64_t i = 0; i < frames; ++i) {
                const auto v = static_cast<std::int16_t>(
                    std::lround(32767.0 * std::sin(step * static_cast<double>(written + i))));
                chunk[2 * i] = chunk[2 * i + 1] = v;
            }
            sink.mix(position, chunk.data(), frames, 32768, 32768);
            written = due;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the lead play out
    sink.shutdown();
    return 0;
}
