#pragma once
// The game's own scramble over its main save (on top of the console's save cipher): two 16-bit
// generators keyed through a 256-byte permutation that lives in guest memory, and a SHA-1 check
// over the plain data with a salt.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnel::tq {

using SaveTable = std::array<std::uint8_t, 256>;

// Sizes of the main save file: the scrambled body and its 4-byte seed trailer.
inline constexpr std::size_t save_file_size = 0x16A100;
inline constexpr std::size_t save_body_size = 0x16A0FC;
inline constexpr std::size_t save_checked_size = 0x16A0DC;  // what the digest covers
inline constexpr std::size_t save_digest_offset = 0x16A0E8;

// The scramble's per-game constants. Each generator steps state × multiplier mod modulus; a zero
// seed stands for the generator's default seed, which is its multiplier.
struct ScrambleSettings {
    std::uint16_t multiplier_a = 0x3F1D;
    std::uint16_t modulus_a = 0xFFF1;
    std::uint16_t multiplier_b = 0x1B5B;
    std::uint16_t modulus_b = 0xFFEF;
    std::array<char, 20> salt = {'t', 'q', '-', 's', 'a', 'v', 'e', '-', 'c', 'h',
                                 'e', 'c', 'k', '-', 's', 'a', 'l', 't', '2', '0'};
};

// The process-wide settings (main thread; tests replace them).
ScrambleSettings& scramble_settings();

// True when the table holds every value 0-255 exactly once.
bool valid_save_table(const SaveTable& table);

// The unscrambled 1,483,004-byte body (digest included), or nothing when the file is not
// exactly 1,483,008 bytes, the table is no permutation or the check fails.
std::optional<std::vector<std::uint8_t>> decode_save_data(std::span<const std::uint8_t> data,
                                                          const SaveTable& table);

// The exact inverse: 1,483,004 plain bytes to the scrambled file with the digest filled in and
// the seed in its trailer.
std::optional<std::vector<std::uint8_t>> encode_save_data(std::span<const std::uint8_t> plain,
                                                          const SaveTable& table,
                                                          std::uint32_t seed);

}  // namespace varnel::tq
