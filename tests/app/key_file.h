#pragma once
// A generated "keys.txt": the fifteen keys of the save cipher with random values, written as the
// user would, plus lines of the test's choosing.

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace varnel::testing_support {

struct GeneratedKey {
    std::string name;
    std::string hex;  // 32 lower-case digits
};

inline std::vector<GeneratedKey> generated_keys(std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::string> names;
    for (const char* slot : {"03", "04", "0C", "0E", "10", "12", "53", "57", "64"})
        names.push_back(std::string("KIRK_") + slot);
    for (int n = 2; n <= 7; ++n) names.push_back("SAVEDATA_KEY_" + std::to_string(n));
    std::vector<GeneratedKey> keys;
    for (const std::string& name : names) {
        std::string hex;
        for (int i = 0; i < 16; ++i) {
            char byte[3];
            std::snprintf(byte, sizeof byte, "%02x", static_cast<unsigned>(rng() & 0xFF));
            hex += byte;
        }
        keys.push_back({name, hex});
    }
    return keys;
}

// The keys one a line, with `extra` inserted as line `extra_line` (1-based).
inline std::string keys_text(const std::vector<GeneratedKey>& keys, const std::string& extra,
                             std::size_t extra_line) {
    std::vector<std::string> lines;
    for (const GeneratedKey& key : keys) lines.push_back(key.name + " = " + key.hex);
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(extra_line - 1), extra);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace varnel::testing_support
