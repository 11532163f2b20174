#pragma once
// The sink's ring of 8192 stereo 16-bit frames on one timeline: writers add into it at their
// own positions, the device (or, without one, the writers themselves) retires frames from it.
// It keeps the per-second statistics, the WAV dump and the output gain; it makes no SDL call,
// so it works the same with and without a device.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

namespace varnel::audio {

namespace trace_log {
class TraceState;
}

class MixRing {
public:
    static constexpr std::uint64_t kFrames = 8192;
    static constexpr std::uint64_t kLead = 2048;     // where a late writer is moved to
    static constexpr std::uint64_t kMinAhead = 512;  // closer than this counts as late
    static constexpr std::uint64_t kRate = 44100;    // frames per statistics period

    MixRing();
    ~MixRing();
    MixRing(const MixRing&) = delete;
    MixRing& operator=(const MixRing&) = delete;

    // Starts the WAV dump at `path` (truncated); false when the file cannot be written.
    bool open_dump(const std::filesystem::path& path);
    // The trace that receives the per-second lines; null keeps them off.
    void set_trace(trace_log::TraceState* trace);
    // Whether a device retires frames; without one `mix` drains the ring itself.
    void set_device_open(bool open);

    void mix(std::uint64_t& position, const std::int16_t* samples, std::uint64_t frames,
             std::uint32_t left_volume, std::uint32_t right_volume);
    // The device's request for `bytes` bytes of S16LE stereo: whole frames are retired and
    // written with the gain in effect (0 while suppressed); a partial frame at the end is zero.
    void render(std::uint8_t* stream, int bytes);

    void set_gain(float gain) noexcept;
    float gain() const noexcept;
    // Changes suppression; nothing when it already has that value, else the gain now applied.
    std::optional<float> set_suppressed(bool suppressed);
    bool suppressed() const noexcept;

    // Rewrites and closes the dump and queues the totals line (at shut-down).
    void finish();

    std::uint64_t read_position() const;
    std::uint64_t write_mark() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

}  // namespace varnel::audio
