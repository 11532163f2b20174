#pragma once
// The console's save protection on AES-128: the data-file cipher, the data-file hash, and the
// signing and checking of PARAM.SFO. Every key comes from the process-wide key store.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "savedata/bytes.h"

namespace varnel {

// True when the key store is present and holds every key the save cipher uses. The functions
// below that take a mode may be called only when it is true.
bool savedata_keys_available();

}  // namespace varnel

namespace varnel::savedata {

enum class CryptMode : std::uint8_t { mode1 = 1, mode3 = 3, mode5 = 5 };

// One expanded AES-128 key. Safe to share between threads.
class Aes128 {
public:
    explicit Aes128(const Block16& key);
    ~Aes128();
    Aes128(Aes128&&) noexcept;
    Aes128& operator=(Aes128&&) noexcept;

    Block16 encrypt(const Block16& block) const;
    Block16 decrypt(const Block16& block) const;
    // ECB decryption of whole blocks; in and out have the same size, a multiple of 16.
    void decrypt_blocks(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const;

private:
    friend Block16 cmac(const Aes128& key, std::span<const std::uint8_t> bytes);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// AES-CMAC (RFC 4493) of any number of bytes.
Block16 cmac(const Aes128& key, std::span<const std::uint8_t> bytes);
Block16 xor_blocks(const Block16& a, const Block16& b);
bool is_zero(const Block16& block);

std::uint8_t flags_for_mode(CryptMode mode);
std::optional<CryptMode> mode_from_flags(std::uint8_t flags);

// The hash that PARAM.SFO's file list records for a data file as stored (encrypted).
Block16 data_file_hash(std::span<const std::uint8_t> bytes, CryptMode mode,
                       const std::optional<Block16>& game_key);
// A 16-byte header, then the data zero-padded to a multiple of 16, encrypted. The seed must be
// fresh random bytes for every write.
Bytes encrypt_data(std::span<const std::uint8_t> bytes, CryptMode mode,
                   const std::optional<Block16>& game_key, const Block16& seed);
// The plain body, padding included; nothing for fewer than 16 bytes.
std::optional<Bytes> decrypt_data(std::span<const std::uint8_t> bytes, CryptMode mode,
                                  const std::optional<Block16>& game_key);

inline constexpr std::size_t savedata_params_size = 128;
// Fills the 128-byte SAVEDATA_PARAMS value at `offset` of a serialized PARAM.SFO.
void sign_param_sfo(std::span<std::uint8_t> file, std::uint64_t offset, CryptMode mode);
bool verify_param_sfo(std::span<const std::uint8_t> file, std::uint64_t offset);

}  // namespace varnel::savedata
