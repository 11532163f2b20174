#pragma once
// A guest system with the "sceAtrac3plus" functions registered over the stub decoder, files
// put into its RAM, and the calls made as the guest makes them.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/atrac_backend.h"
#include "audio/atrac_service.h"
#include "hle/kernel/hle_registrar.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"
#include "runtime/runtime.h"
#include "tests/audio/atrac_fixture.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {

inline constexpr std::uint32_t kFile = 0x08A00000;    // the game's file buffer
inline constexpr std::uint32_t kPcm = 0x08C00000;     // decoded samples
inline constexpr std::uint32_t kOut = 0x08D00000;     // result words
inline constexpr std::uint32_t kFrames = 0x08D10000;  // low-level frames

// One decoded stereo sample.
using Sample = std::pair<std::int16_t, std::int16_t>;

class AtracServiceTest : public ImportTest {
protected:
    AtracServiceTest() {
        boot();
        audio::atrac_backend() = audio::testing::stub_backend(stub);
        bind_imports();
        register_atrac(*registrar);
    }
    ~AtracServiceTest() override { audio::atrac_backend() = audio::real_atrac_backend(); }

    std::uint32_t call(std::string_view name, std::uint32_t a0 = 0, std::uint32_t a1 = 0,
                       std::uint32_t a2 = 0, std::uint32_t a3 = 0, std::uint32_t t0 = 0) {
        return ImportTest::call("sceAtrac3plus", name, {a0, a1, a2, a3, t0});
    }

    void put(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
        memory().copy_in(address, bytes);
    }
    void clear_out() {
        for (std::uint32_t i = 0; i < 64; ++i) memory().store8(kOut + i, 0xEE);
    }
    std::uint32_t out(std::uint32_t index) { return memory().load32(kOut + 4 * index); }

    // The whole file in the buffer: its ID.
    std::uint32_t load(const std::string& name) {
        const std::vector<std::uint8_t> file = audio::testing::atrac_file(name);
        put(kFile, file);
        return call("sceAtracSetDataAndGetID", kFile, static_cast<std::uint32_t>(file.size()));
    }

    struct Decoded {
        std::uint32_t result = 0;
        std::uint32_t count = 0;
        std::uint32_t finished = 0;
        std::uint32_t remain = 0;
        std::vector<Sample> samples;
    };
    Decoded decode(std::uint32_t id, std::uint32_t output = kPcm) {
        clear_out();
        Decoded d;
        d.result = call("sceAtracDecodeData", id, output, kOut, kOut + 4, kOut + 8);
        d.count = out(0);
        d.finished = out(1);
        d.remain = out(2);
        if (output != 0 && d.result == 0)
            for (std::uint32_t i = 0; i < d.count; ++i)
                d.samples.emplace_back(
                    static_cast<std::int16_t>(memory().load16(output + 4 * i)),
                    static_cast<std::int16_t>(memory().load16(output + 4 * i + 2)));
        return d;
    }

    std::shared_ptr<audio::testing::StubLog> stub = std::make_shared<audio::testing::StubLog>();
};

// The stub's sample for decoded sample `d` (stream sample + skip) of a codec with L samples.
inline Sample stub_sample(std::int64_t d, std::int64_t samples_per_frame) {
    return {static_cast<std::int16_t>(d / samples_per_frame),
            static_cast<std::int16_t>(d % samples_per_frame)};
}

}  // namespace varnel::testing
