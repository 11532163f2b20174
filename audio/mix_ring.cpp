/*
 * Mixes many writers into one ring of stereo frames and takes the frames out again in order. mix
 * adds samples ahead of read_position, and retire empties slots, moves read_position on, gathers
 * statistics and feeds the dump; render passes the retired frames to the device with the gain
 * applied. Positions count frames from the start, and the mask turns one into a slot. One mutex
 * guards all of this except gain and suppressed, which are atomic so they can be read without it.
 */
#include "audio/mix_ring.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <vector>

#include "audio/trace_log.h"

namespace varnel::audio {
namespace {

// Works as a remainder only while kFrames is a power of two: position 8200 & 8191 is slot 8.
constexpr std::uint64_t kMask = MixRing::kFrames - 1;

std::int16_t saturate(std::int32_t value) {
    return static_cast<std::int16_t>(std::clamp(value, -32768, 32767));
}

void put_le16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put_le32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// samples counts single 16-bit values, not frames, hence two bytes each. The size at offset 4
// leaves out the first 8 bytes of the 44-byte header, which gives the 36.
std::array<std::uint8_t, 44> wav_header(std::uint64_t samples) {
    const std::uint32_t data_size = static_cast<std::uint32_t>(samples * 2);
    std::array<std::uint8_t, 44> h{};
    std::memcpy(h.data(), "RIFF", 4);
    put_le32(h.data() + 4, data_size + 36);
    std::memcpy(h.data() + 8, "WAVEfmt ", 8);
    put_le32(h.data() + 16, 16);
    put_le16(h.data() + 20, 1);
    put_le16(h.data() + 22, 2);
    put_le32(h.data() + 24, 44100);
    put_le32(h.data() + 28, 176400);
    put_le16(h.data() + 32, 4);
    put_le16(h.data() + 34, 16);
    std::memcpy(h.data() + 36, "data", 4);
    put_le32(h.data() + 40, data_size);
    return h;
}

// The gain as a Q15 factor; anything that is not a number in 0..1 plays silence or unity.
std::int32_t gain_q15(float gain) {
    // Written as a negated test so that a NaN, which fails the comparison, ends here too. A gain
    // of 0.5 becomes 16384.
    if (!(gain > 0.0f)) return 0;
    if (gain >= 1.0f) return 32768;
    return static_cast<std::int32_t>(std::lround(gain * 32768.0f));
}

}  // namespace

struct MixRing::Impl {
    mutable std::mutex mutex;
    std::array<std::int16_t, 2 * kFrames> ring{};
    std::uint64_t read_position = 0;
    // The furthest position a writer has reached; frames retired beyond it count as silent.
    std::uint64_t write_mark = 0;
    std::ofstream dump;
    std::uint64_t dump_samples = 0;
    std::vector<std::int16_t> scratch;
    std::uint64_t period_frames = 0;
    std::uint64_t period_silent = 0;
    std::uint64_t period_dropped = 0;
    std::int32_t period_peak = 0;
    double period_energy = 0.0;
    std::uint64_t total_frames = 0;
    std::uint64_t total_silent = 0;
    std::uint64_t total_dropped = 0;
    std::uint64_t seconds = 0;
    std::atomic<float> gain{1.0f};
    std::atomic<bool> suppressed{false};
    trace_log::TraceState* trace = nullptr;
    bool device_open = false;

    void write_dump_header() {
        // Writes over the 44 bytes at the start, then returns to the end, since retire appends at
        // the current position. report calls this once a period, so a file cut off early still has
        // sizes up to then.
        const auto header = wav_header(dump_samples);
        dump.seekp(0);
        dump.write(reinterpret_cast<const char*>(header.data()), header.size());
        dump.seekp(0, std::ios::end);
        dump.flush();
    }

    void report() {
        // period_frames is at least kRate here, as retire checks, so the divisor is not zero; the
        // 2 counts both channels.
        const double rms = std::sqrt(period_energy / (2.0 * static_cast<double>(period_frames)));
        ++seconds;
        if (dump.is_open()) write_dump_header();
        if (trace) {
            const std::uint64_t noise = trace->take_noise_calls();
            trace->line(
                "[audio] %llus frames=%llu peak=%d rms=%.1f silent=%llu dropped=%llu "
                "noise_calls=%llu",
                static_cast<unsigned long long>(seconds),
                static_cast<unsigned long long>(period_frames), period_peak, rms,
                static_cast<unsigned long long>(period_silent),
                static_cast<unsigned long long>(period_dropped),
                static_cast<unsigned long long>(noise));
        }
        period_frames = period_silent = period_dropped = 0;
        period_peak = 0;
        period_energy = 0.0;
    }

    // The caller holds the mutex.
    void retire(std::uint64_t count, std::int16_t* out, bool played) {
        // With write_mark 1000, read_position 900 and count 256, 100 frames lie below the mark and
        // 156 are silent.
        const std::uint64_t ahead = write_mark > read_position ? write_mark - read_position : 0;
        const std::uint64_t silent = count > ahead ? count - ahead : 0;
        std::int32_t peak = period_peak;
        double energy = period_energy;
        for (std::uint64_t i = 0; i < count; ++i) {
            std::int16_t* slot = &ring[2 * ((read_position + i) & kMask)];
            const std::int32_t left = slot[0];
            const std::int32_t right = slot[1];
            // Writers add to what a slot holds, so it must be zero before the ring comes round to
            // it again.
            slot[0] = slot[1] = 0;
            if (out) {
                out[2 * i] = static_cast<std::int16_t>(left);
                out[2 * i + 1] = static_cast<std::int16_t>(right);
            }
            peak = std::max({peak, std::abs(left), std::abs(right)});
            energy += static_cast<double>(left * left) + static_cast<double>(right * right);
        }
        period_peak = peak;
        period_energy = energy;
        period_silent += silent;
        total_silent += silent;
        period_frames += count;
        total_frames += count;
        read_position += count;
        if (!played) {
            period_dropped += count;
            total_dropped += count;
        }
        if (dump.is_open() && out) {
            dump.write(reinterpret_cast<const char*>(out), static_cast<std::streamsize>(count * 4));
            dump_samples += 2 * count;
        }
        if (period_frames >= kRate) report();
    }

    void retire_into_scratch(std::uint64_t count, bool played) {
        if (scratch.size() < 2 * count) scratch.resize(2 * count);
        retire(count, scratch.data(), played);
    }
};

MixRing::MixRing() : impl(std::make_unique<Impl>()) {}
MixRing::~MixRing() = default;

bool MixRing::open_dump(const std::filesystem::path& path) {
    std::lock_guard lock(impl->mutex);
    impl->dump.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!impl->dump.is_open()) return false;
    // Reserves room for the real header, which needs sizes not known yet.
    const std::array<char, 44> placeholder{};
    impl->dump.write(placeholder.data(), placeholder.size());
    impl->dump_samples = 0;
    return true;
}

void MixRing::set_trace(trace_log::TraceState* trace) {
    std::lock_guard lock(impl->mutex);
    impl->trace = trace;
}

void MixRing::set_device_open(bool open) {
    std::lock_guard lock(impl->mutex);
    impl->device_open = open;
}

void MixRing::mix(std::uint64_t& position, const std::int16_t* samples, std::uint64_t frames,
                  std::uint32_t left_volume, std::uint32_t right_volume) {
    if (frames == 0) return;
    Impl& s = *impl;
    std::lock_guard lock(s.mutex);
    // Only the last 8192 frames of a longer block fit: of 10000, the first 1808 are skipped and
    // position moves past them.
    if (frames > kFrames) {
        const std::uint64_t skipped = frames - kFrames;
        samples += 2 * skipped;
        position += skipped;
        frames = kFrames;
    }
    // A new or late writer is moved to a fixed lead: with read_position 10000, a position of 10300
    // is under 10512 and becomes 12048.
    if (position < s.read_position + kMinAhead) position = s.read_position + kLead;
    // A block that ends beyond the ring's room pushes the oldest frames out as dropped: an end at
    // 20000 with read_position 10000 retires 1808.
    if (position + frames > s.read_position + kFrames)
        s.retire_into_scratch(position + frames - s.read_position - kFrames, false);
    // Capped at unity, 32768, so a 16-bit sample times the volume stays within 32 bits.
    const std::int32_t lv = static_cast<std::int32_t>(std::min<std::uint32_t>(left_volume, 32768));
    const std::int32_t rv = static_cast<std::int32_t>(std::min<std::uint32_t>(right_volume, 32768));
    for (std::uint64_t i = 0; i < frames; ++i) {
        std::int16_t* slot = &s.ring[2 * ((position + i) & kMask)];
        slot[0] = saturate(slot[0] + ((samples[2 * i] * lv) >> 15));
        slot[1] = saturate(slot[1] + ((samples[2 * i + 1] * rv) >> 15));
    }
    position += frames;
    s.write_mark = std::max(s.write_mark, position);
    // Without a device the writer furthest ahead sets the pace: all but the last 2048 frames are
    // retired, and count as played, not dropped.
    if (!s.device_open && s.write_mark > s.read_position + kLead)
        s.retire_into_scratch(s.write_mark - s.read_position - kLead, true);
}

void MixRing::render(std::uint8_t* stream, int bytes) {
    if (bytes <= 0) return;
    const std::uint64_t frames = static_cast<std::uint64_t>(bytes) / 4;
    std::memset(stream + frames * 4, 0, static_cast<std::size_t>(bytes) - frames * 4);
    if (frames == 0) return;
    Impl& s = *impl;
    std::lock_guard lock(s.mutex);
    // Frames no writer has reached come out as zeros, so the device gets silence rather than a
    // wait.
    s.retire_into_scratch(frames, true);
    // After the dump has its copy: the device hears the gain, the dump the mix itself.
    const std::int32_t g = s.suppressed.load() ? 0 : gain_q15(s.gain.load());
    for (std::uint64_t i = 0; i < 2 * frames; ++i) {
        const std::int16_t v = saturate((s.scratch[i] * g) >> 15);
        put_le16(stream + 2 * i, static_cast<std::uint16_t>(v));
    }
}

void MixRing::set_gain(float gain) noexcept { impl->gain.store(gain); }
float MixRing::gain() const noexcept { return impl->gain.load(); }

std::optional<float> MixRing::set_suppressed(bool suppressed) {
    Impl& s = *impl;
    // Clearing the ring and the flag under one lock keeps render from running between the two.
    std::lock_guard lock(s.mutex);
    if (s.suppressed.load() == suppressed) return std::nullopt;
    if (!suppressed) s.ring.fill(0);  // what was mixed while suppressed is never heard
    s.suppressed.exchange(suppressed);
    return suppressed ? 0.0f : s.gain.load();
}

bool MixRing::suppressed() const noexcept { return impl->suppressed.load(); }

void MixRing::finish() {
    Impl& s = *impl;
    std::lock_guard lock(s.mutex);
    // Once closed, the dump gets no more frames, since retire checks is_open; frames retired later
    // are left out of the file.
    if (s.dump.is_open()) {
        s.write_dump_header();
        s.dump.close();
    }
    if (s.trace)
        s.trace->line("[audio] total frames=%llu silent=%llu dropped=%llu",
                      static_cast<unsigned long long>(s.total_frames),
                      static_cast<unsigned long long>(s.total_silent),
                      static_cast<unsigned long long>(s.total_dropped));
}

std::uint64_t MixRing::read_position() const {
    std::lock_guard lock(impl->mutex);
    return impl->read_position;
}

std::uint64_t MixRing::write_mark() const {
    std::lock_guard lock(impl->mutex);
    return impl->write_mark;
}

}  // namespace varnel::audio
