// Renders arbitrary VAG and PCM bytes with arbitrary voice settings. The source lies where the
// input says, near the end of RAM, the end of VRAM or the scratchpad, so reads run off mapped
// memory too.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio/sas_core.h"
#include "runtime/memory/memory.h"

namespace {

// Turns one fuzz input into a SAS session. The first 96 bytes are settings that Reader hands out
// in order; the bytes after them become source data, copied to the end of one of three memory
// regions. Six steps then set up a voice, key it on and render it twice on one core, so voices
// from earlier steps can still sound.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{u8()} << (8 * i);
        return v;
    }
    // Gives 0 once the settings are used up, so a short input still runs all six steps, the late
    // ones with zeros. The index stays below size_ because settings_end() is at most size_.
    std::uint8_t u8() { return at_ < settings_end() ? data_[at_++] : 0; }
    std::size_t settings_end() const { return size_ < 96 ? size_ : 96; }
    const std::uint8_t* rest() const { return data_ + settings_end(); }
    std::size_t rest_size() const { return size_ - settings_end(); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Lives as long as the process, while the core below is new for each input.
    static quorvex::GuestMemory memory(0x2000000);
    Reader in(data, size);
    const std::uint32_t ends[3] = {0x0A000000, 0x04200000, 0x00014000};
    const std::size_t length = in.rest_size() < 0x3000 ? in.rest_size() : 0x3000;
    // The source's last byte is the region's last byte: 0x3000 bytes with the first end start at
    // 0x09FFD000.
    const std::uint32_t base = ends[in.u8() % 3] - static_cast<std::uint32_t>(length);
    if (length > 0) memory.copy_in(base, {in.rest(), length});

    varnel::audio::SasCore core;
    core.init(in.u8() * 8u, in.u8(), 0);
    // Any effect type, including unknown ones, with its return and direct sound switched.
    const std::uint8_t effect = in.u8();
    // Covers types -1 to 10; the top two bits of the same byte are the switches below.
    core.effect.set_type(static_cast<std::int32_t>(effect % 12) - 1);
    core.effect.dry = effect & 0x40;
    core.effect.wet = effect & 0x80;
    core.effect.left_volume = static_cast<std::int32_t>(in.u32() % 8193) - 4096;
    core.effect.right_volume = static_cast<std::int32_t>(in.u32() % 8193) - 4096;
    std::vector<std::int16_t> out;
    for (int step = 0; step < 6; ++step) {
        const std::uint32_t voice = in.u8() % 34;  // 32 and 33 are bad indexes
        const std::uint8_t kind = in.u8();
        // Up to 0x3FFF, past the longest source of 0x3000 bytes, so a voice can also start beyond
        // the region's end.
        const std::uint32_t offset = in.u32() % 0x4000;
        const std::uint32_t source_size = in.u32() % 0x8000;
        const std::uint32_t address = (kind & 0x40) ? in.u32() : base + offset;
        // The remainder shares its byte with the flag bits: 0x31 is 49, so it picks PCM and also
        // sets both envelope forms.
        switch (kind % 3) {
        case 0: core.set_voice(voice, address, source_size, kind & 8); break;
        case 1:
            core.set_voice_pcm(voice, address, source_size, static_cast<std::int32_t>(in.u32()));
            break;
        default: core.set_noise(voice, in.u8()); break;
        }
        core.set_pitch(voice, in.u32() % 20000);
        core.set_volume(voice, static_cast<std::int32_t>(in.u32()),
                        static_cast<std::int32_t>(in.u32()), static_cast<std::int32_t>(in.u32()),
                        static_cast<std::int32_t>(in.u32()));
        if (kind & 0x10) core.set_simple_adsr(voice, in.u32(), in.u32());
        if (kind & 0x20) {
            core.set_adsr_rates(
                voice, in.u8(),
                {static_cast<std::int32_t>(in.u32()), static_cast<std::int32_t>(in.u32()),
                 static_cast<std::int32_t>(in.u32()), static_cast<std::int32_t>(in.u32())});
            core.set_adsr_curves(voice, in.u8(), {in.u8(), in.u8(), in.u8(), in.u8()});
            core.set_sustain_level(voice, static_cast<std::int32_t>(in.u32()));
        }
        core.key_on(voice);
        const std::uint32_t frames = 1 + in.u8() * 4u;
        out.resize(2 * frames);
        core.render(memory, out.data(), frames);
        // Changed between two renders of the same length, so the second one runs with the key-off
        // and pause in effect.
        if (kind & 0x80) core.key_off(voice);
        core.set_pause(in.u32(), kind & 4);
        core.render(memory, out.data(), frames);
    }
    return 0;
}
