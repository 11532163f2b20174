#pragma once
// The ATRAC test files (made by make_atrac.py at build time) and a stub frame decoder whose
// samples say where they came from: left = the frame index held in the frame's first word,
// right = the sample's place in the frame. The stub records what the service asks of it.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "audio/atrac_backend.h"

namespace varnel::audio::testing {

inline std::vector<std::uint8_t> atrac_file(const std::string& name) {
    std::ifstream in(std::filesystem::path(ATRAC_FIXTURE_DIR) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What the stub saw: kReset for a reset, else the index of each decoded frame.
inline constexpr std::int64_t kReset = -1;

struct StubLog {
    std::vector<std::int64_t> events;
    std::vector<std::uint8_t> extradata;  // of the last open
    std::uint32_t channels = 0;
    std::uint32_t block_align = 0;
    bool refuse = false;
    bool available = true;
};

inline AtracBackend stub_backend(std::shared_ptr<StubLog> log) {
    AtracBackend backend;
    backend.available = [log] { return log->available; };
    backend.make_decoder = [log] {
        auto codec = std::make_shared<AtracCodec>(AtracCodec::atrac3);
        AtracFrameDecoder decoder;
        decoder.open = [log, codec](AtracCodec opened, std::uint32_t channels,
                                    std::uint32_t block_align,
                                    std::span<const std::uint8_t> extradata) {
            *codec = opened;
            log->channels = channels;
            log->block_align = block_align;
            log->extradata.assign(extradata.begin(), extradata.end());
            return !log->refuse;
        };
        decoder.decode = [log, codec](std::span<const std::uint8_t> frame,
                                      std::span<std::int16_t> out) -> std::uint64_t {
            if (frame.size() < 4) return 0;
            const std::uint32_t index =
                frame[0] | (frame[1] << 8) | (frame[2] << 16) | (std::uint32_t{frame[3]} << 24);
            log->events.push_back(index);
            const std::size_t samples = atrac_frame_samples(*codec);
            for (std::size_t i = 0; i < samples && 2 * i + 1 < out.size(); ++i) {
                out[2 * i] = static_cast<std::int16_t>(index);
                out[2 * i + 1] = static_cast<std::int16_t>(i);
            }
            return samples;
        };
        decoder.reset = [log] { log->events.push_back(kReset); };
        return decoder;
    };
    return backend;
}

}  // namespace varnel::audio::testing
