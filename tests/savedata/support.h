#pragma once
// Test helpers: a generated key set (never the console's keys, generated_keys.h) and a real
// temporary folder.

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
#include "tests/savedata/generated_keys.h"
#include "tests/support/temp_folder.h"

namespace savedata_test {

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
