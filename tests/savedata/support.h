#pragma once
// Test helpers: a generated key set (never the console's keys) and a real temporary folder.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "savedata/bytes.h"
#include "savedata/crypto_keys.h"
#include "tests/support/temp_folder.h"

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

// Installs a key store for one test and removes it afterwards.
struct ScopedKeyStore {
    explicit ScopedKeyStore(varnel::CryptoKeys keys) { varnel::install_key_store(std::move(keys)); }
    ~ScopedKeyStore() { varnel::remove_key_store(); }
};

struct TempFolder : skrq_test::TempFolder {
    TempFolder() : skrq_test::TempFolder("savedata-test") {}
};

// Every path below the root with each file's bytes: what "nothing changed" is checked against.
inline std::set<std::string> listing(const std::filesystem::path& root) {
    std::set<std::string> out;
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string line = std::filesystem::relative(it->path(), root).string();
        if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            line += " = " + std::string(std::istreambuf_iterator<char>(in), {});
        } else if (it->is_directory()) {
            line += "/";
        }
        out.insert(line);
    }
    return out;
}

inline varnel::Bytes read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return varnel::Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void write_all(const std::filesystem::path& path, const varnel::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline varnel::Bytes bytes_of(std::string_view text) {
    return varnel::Bytes(text.begin(), text.end());
}

}  // namespace savedata_test
