#pragma once
// A key set drawn from a seeded generator, never the console's keys: for the save tests, the
// fuzzers and the benchmarks, which need no test framework for it.

#include <cstdint>
#include <optional>
#include <random>

#include "savedata/bytes.h"
#include "savedata/crypto_keys.h"

namespace savedata_test {

inline constexpr std::uint8_t cipher_kirk_slots[] = {0x03, 0x04, 0x0C, 0x0E, 0x10,
                                                     0x12, 0x53, 0x57, 0x64};
inline constexpr std::int32_t cipher_savedata_keys[] = {2, 3, 4, 5, 6, 7};

inline varnel::Block16 random_block(std::mt19937_64& rng) {
    varnel::Block16 block;
    for (auto& b : block) b = static_cast<std::uint8_t>(rng());
    return block;
}

// Every key the save cipher uses, drawn from a seeded generator; `skip_*` leaves one out.
inline varnel::CryptoKeys generated_key_set(std::uint64_t seed,
                                            std::optional<std::uint8_t> skip_kirk = {},
                                            std::optional<std::int32_t> skip_savedata = {}) {
    std::mt19937_64 rng(seed);
    varnel::CryptoKeys keys;
    for (std::uint8_t slot : cipher_kirk_slots) {
        const varnel::Block16 key = random_block(rng);
        if (slot != skip_kirk) keys.set_kirk(slot, key);
    }
    for (std::int32_t number : cipher_savedata_keys) {
        const varnel::Block16 key = random_block(rng);
        if (number != skip_savedata) keys.set_savedata_key(number, key);
    }
    return keys;
}

}  // namespace savedata_test
