#pragma once
// The key store: the console's keys that the save cipher needs and the named keys of HLE
// extensions, all read from the user's "keys.txt". No key is built into the program, and no key
// value is ever printed, logged or put into a problem text.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "savedata/bytes.h"

namespace varnel {

class CryptoKeys {
public:
    CryptoKeys() = default;
    ~CryptoKeys();
    CryptoKeys(CryptoKeys&&) noexcept = default;
    CryptoKeys& operator=(CryptoKeys&&) noexcept;
    CryptoKeys(const CryptoKeys&) = delete;
    CryptoKeys& operator=(const CryptoKeys&) = delete;

    std::optional<Block16> kirk(std::uint8_t slot) const;
    std::optional<Block16> savedata_key(std::int32_t number) const;
    // Names are compared without regard to ASCII case.
    const Bytes* named(std::string_view name) const;

    void set_kirk(std::uint8_t slot, const Block16& key);
    void set_savedata_key(std::int32_t number, const Block16& key);
    void set_named(std::string_view name, Bytes bytes);

private:
    void wipe();

    std::map<std::uint8_t, Block16> kirk_;
    std::map<std::int32_t, Block16> savedata_;
    std::map<std::string, Bytes, std::less<>> named_;
};

// What reading "keys.txt" found: the keys, and one text per problem ("keys.txt line N: ...").
struct DeclaredKeysFile {
    std::filesystem::path path;
    CryptoKeys keys;
    std::vector<std::string> problems;
};

inline constexpr const char* keys_file_name = "keys.txt";

// Reads data_folder / "keys.txt". Nothing when there is no such file. Lines are
// "NAME = hexadecimal bytes"; "#" starts a comment. "KIRK_xx" (xx: the slot as two hex digits)
// and "SAVEDATA_KEY_n" (n: decimal) are the save cipher's 16-byte keys; any other name is kept
// as a named key for HLE extensions.
std::optional<DeclaredKeysFile> read_keys_file(const std::filesystem::path& data_folder);

// The process-wide key store that the save cipher and HLE extensions read; absent until one is
// installed. Installing or removing it also drops every key the cipher had expanded.
void install_key_store(CryptoKeys keys);
void remove_key_store();
std::shared_ptr<const CryptoKeys> key_store();

}  // namespace varnel
