#include "savedata/cipher.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "runtime/base/error.h"
#include "savedata/crypto_keys.h"

namespace varnel::savedata {
namespace {

constexpr std::uint8_t kirk_slots[] = {0x03, 0x04, 0x0C, 0x0E, 0x10, 0x12, 0x53, 0x57, 0x64};
constexpr std::int32_t first_savedata_key = 2;
constexpr std::int32_t last_savedata_key = 7;

[[noreturn]] void missing_key(const char* what) {
    throw quorvex::Error(std::string("Save-data encryption needs ") + what +
                         ", which is not in the keys this program has");
}

[[noreturn]] void libcrypto_failed(const char* what) {
    throw quorvex::Error(std::string("libcrypto failed to ") + what);
}

// Key slots and mask numbers of each mode; a mask number of 0 means the mode has no such mask.
struct ModeRow {
    std::uint8_t hash_slot;
    std::int32_t hash_mask;
    std::uint8_t header_slot;
    std::int32_t header_mask;
    std::int32_t seed_mask;
    std::uint8_t stream_slot;
};

constexpr ModeRow mode_rows[] = {
    {0x03, 0, 0x04, 0, 0, 0x53},  // mode 1
    {0x0C, 2, 0x0E, 4, 3, 0x57},  // mode 3
    {0x10, 5, 0x12, 7, 6, 0x64},  // mode 5
};

struct ModeKeys {
    std::uint8_t hash_slot;
    std::optional<Block16> hash_mask;
    std::uint8_t header_slot;
    std::optional<Block16> header_mask;
    std::optional<Block16> seed_mask;
    std::uint8_t stream_slot;

    ~ModeKeys() {
        for (auto* mask : {&hash_mask, &header_mask, &seed_mask}) {
            if (*mask) OPENSSL_cleanse((*mask)->data(), 16);
        }
    }
};

ModeKeys mode_keys(CryptMode mode) {
    const ModeRow& row = mode == CryptMode::mode1   ? mode_rows[0]
                         : mode == CryptMode::mode3 ? mode_rows[1]
                                                    : mode_rows[2];
    const auto store = key_store();
    const auto mask = [&](std::int32_t number) -> std::optional<Block16> {
        if (number == 0) return {};
        std::optional<Block16> key = store ? store->savedata_key(number) : std::nullopt;
        if (!key) missing_key("a save-data key");
        return key;
    };
    return ModeKeys{row.hash_slot,         mask(row.hash_mask), row.header_slot,
                    mask(row.header_mask), mask(row.seed_mask), row.stream_slot};
}

// Expanded KIRK keys, built once per installed key store: a cache of the process's keys.
struct SlotCache {
    std::mutex mutex;
    std::shared_ptr<const CryptoKeys> built_from;
    std::map<std::uint8_t, std::shared_ptr<const Aes128>> ciphers;
};

std::shared_ptr<const Aes128> slot_cipher(std::uint8_t slot) {
    static SlotCache cache;
    std::lock_guard lock(cache.mutex);
    auto store = key_store();
    if (store != cache.built_from) {
        cache.ciphers.clear();
        cache.built_from = store;
    }
    if (!store) missing_key("a KIRK key");
    auto& cipher = cache.ciphers[slot];
    if (!cipher) {
        std::optional<Block16> key = store->kirk(slot);
        if (!key) {
            cache.ciphers.erase(slot);
            missing_key("a KIRK key");
        }
        cipher = std::make_shared<const Aes128>(*key);
        OPENSSL_cleanse(key->data(), key->size());
    }
    return cipher;
}

Block16 encrypt_with(std::uint8_t slot, const Block16& block) {
    return slot_cipher(slot)->encrypt(block);
}

Block16 decrypt_with(std::uint8_t slot, const Block16& block) {
    return slot_cipher(slot)->decrypt(block);
}

void xor_into(Block16& a, const std::optional<Block16>& b) {
    if (b) a = xor_blocks(a, *b);
}

// The same operation encrypts and decrypts: the keystream is the CBC decryption, chained from a
// zero block, of counter blocks made of the first 12 bytes of a base block and a block number.
void apply_stream(std::span<std::uint8_t> body, const Block16& header, const ModeKeys& keys,
                  const std::optional<Block16>& game_key) {
    Block16 k = header;
    xor_into(k, game_key);
    xor_into(k, keys.header_mask);
    Block16 base = decrypt_with(keys.header_slot, k);
    xor_into(base, keys.seed_mask);
    const auto stream = slot_cipher(keys.stream_slot);

    constexpr std::size_t chunk_blocks = 256;
    std::uint8_t counters[chunk_blocks * 16];
    std::uint8_t keystream[chunk_blocks * 16];
    Block16 previous{};
    std::uint32_t number = 1;
    for (std::size_t done = 0; done < body.size();) {
        const std::size_t remaining = body.size() - done;
        const std::size_t blocks = std::min(chunk_blocks, (remaining + 15) / 16);
        for (std::size_t b = 0; b < blocks; ++b, ++number) {
            std::uint8_t* counter = counters + 16 * b;
            std::memcpy(counter, base.data(), 12);
            for (int i = 0; i < 4; ++i)
                counter[12 + i] = static_cast<std::uint8_t>(number >> (8 * i));
        }
        stream->decrypt_blocks({counters, blocks * 16}, {keystream, blocks * 16});
        for (std::size_t b = 0; b < blocks; ++b) {
            const std::uint8_t* chain = b == 0 ? previous.data() : counters + 16 * (b - 1);
            const std::size_t length = std::min<std::size_t>(16, body.size() - done);
            for (std::size_t i = 0; i < length; ++i) {
                body[done + i] ^= keystream[16 * b + i] ^ chain[i];
            }
            done += length;
        }
        std::memcpy(previous.data(), counters + 16 * (blocks - 1), 16);
    }
    OPENSSL_cleanse(keystream, sizeof keystream);
    OPENSSL_cleanse(base.data(), base.size());
}

Block16 file_hash(std::span<const std::uint8_t> bytes, CryptMode mode) {
    const ModeKeys keys = mode_keys(mode);
    Block16 h = cmac(*slot_cipher(keys.hash_slot), bytes);
    xor_into(h, keys.hash_mask);
    return h;
}

Block16 block_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    Block16 block;
    std::memcpy(block.data(), bytes.data() + offset, 16);
    return block;
}

}  // namespace

struct Aes128::Impl {
    std::mutex mutex;  // libcrypto contexts are not safe for concurrent use
    EVP_CIPHER_CTX* encrypt = nullptr;
    EVP_CIPHER_CTX* decrypt = nullptr;
    EVP_MAC_CTX* mac = nullptr;

    ~Impl() {
        EVP_CIPHER_CTX_free(encrypt);
        EVP_CIPHER_CTX_free(decrypt);
        EVP_MAC_CTX_free(mac);
    }

    void run(EVP_CIPHER_CTX* ctx, const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
        constexpr std::size_t step = std::size_t{1} << 20;  // libcrypto takes int lengths
        std::lock_guard lock(mutex);
        for (std::size_t done = 0; done < size; done += step) {
            const int length = static_cast<int>(std::min(step, size - done));
            int written = 0;
            if (EVP_CipherUpdate(ctx, out + done, &written, in + done, length) != 1 ||
                written != length) {
                libcrypto_failed("run AES-128");
            }
        }
    }
};

Aes128::Aes128(const Block16& key) : impl_(std::make_unique<Impl>()) {
    static EVP_MAC* const cmac_algorithm = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    impl_->encrypt = EVP_CIPHER_CTX_new();
    impl_->decrypt = EVP_CIPHER_CTX_new();
    impl_->mac = cmac_algorithm ? EVP_MAC_CTX_new(cmac_algorithm) : nullptr;
    if (!impl_->encrypt || !impl_->decrypt || !impl_->mac) libcrypto_failed("set up AES-128");
    for (auto [ctx, direction] : {std::pair{impl_->encrypt, 1}, std::pair{impl_->decrypt, 0}}) {
        if (EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, direction) !=
                1 ||
            EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
            libcrypto_failed("expand an AES-128 key");
        }
    }
    char cipher_name[] = "AES-128-CBC";
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, cipher_name, 0),
        OSSL_PARAM_construct_end(),
    };
    if (EVP_MAC_init(impl_->mac, key.data(), key.size(), params) != 1) {
        libcrypto_failed("set up AES-CMAC");
    }
}

Aes128::~Aes128() = default;
Aes128::Aes128(Aes128&&) noexcept = default;
Aes128& Aes128::operator=(Aes128&&) noexcept = default;

Block16 Aes128::encrypt(const Block16& block) const {
    Block16 out;
    impl_->run(impl_->encrypt, block.data(), out.data(), 16);
    return out;
}

Block16 Aes128::decrypt(const Block16& block) const {
    Block16 out;
    impl_->run(impl_->decrypt, block.data(), out.data(), 16);
    return out;
}

void Aes128::decrypt_blocks(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) const {
    if (in.size() != out.size() || in.size() % 16 != 0) {
        throw quorvex::Error("AES-128 works on whole 16-byte blocks");
    }
    if (!in.empty()) impl_->run(impl_->decrypt, in.data(), out.data(), in.size());
}

Block16 cmac(const Aes128& key, std::span<const std::uint8_t> bytes) {
    EVP_MAC_CTX* ctx = nullptr;
    {
        std::lock_guard lock(key.impl_->mutex);
        ctx = EVP_MAC_CTX_dup(key.impl_->mac);
    }
    Block16 out{};
    std::size_t written = 0;
    const bool ok = ctx && EVP_MAC_update(ctx, bytes.data(), bytes.size()) == 1 &&
                    EVP_MAC_final(ctx, out.data(), &written, out.size()) == 1 &&
                    written == out.size();
    EVP_MAC_CTX_free(ctx);
    if (!ok) libcrypto_failed("compute AES-CMAC");
    return out;
}

Block16 xor_blocks(const Block16& a, const Block16& b) {
    Block16 out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = a[i] ^ b[i];
    return out;
}

bool is_zero(const Block16& block) {
    return std::all_of(block.begin(), block.end(), [](std::uint8_t b) { return b == 0; });
}

std::uint8_t flags_for_mode(CryptMode mode) {
    switch (mode) {
    case CryptMode::mode1: return 0x01;
    case CryptMode::mode3: return 0x21;
    default: return 0x41;
    }
}

std::optional<CryptMode> mode_from_flags(std::uint8_t flags) {
    switch (flags) {
    case 0x01: return CryptMode::mode1;
    case 0x21: return CryptMode::mode3;
    case 0x41: return CryptMode::mode5;
    default: return {};
    }
}

Block16 data_file_hash(std::span<const std::uint8_t> bytes, CryptMode mode,
                       const std::optional<Block16>& game_key) {
    const ModeKeys keys = mode_keys(mode);
    Block16 h = cmac(*slot_cipher(keys.hash_slot), bytes);
    xor_into(h, keys.hash_mask);
    if (game_key && mode != CryptMode::mode1) {
        h = encrypt_with(keys.hash_slot, xor_blocks(h, *game_key));
    }
    return h;
}

Bytes encrypt_data(std::span<const std::uint8_t> bytes, CryptMode mode,
                   const std::optional<Block16>& game_key, const Block16& seed) {
    const ModeKeys keys = mode_keys(mode);
    Block16 s = seed;
    std::fill(s.begin() + 12, s.end(), 0);
    xor_into(s, keys.seed_mask);
    Block16 header = encrypt_with(keys.header_slot, s);
    xor_into(header, keys.header_mask);

    const std::uint64_t body_size = (std::uint64_t{bytes.size()} + 15) / 16 * 16;
    Bytes out(16 + body_size, 0);
    std::copy(header.begin(), header.end(), out.begin());
    std::copy(bytes.begin(), bytes.end(), out.begin() + 16);
    const std::optional<Block16> key = mode == CryptMode::mode1 ? std::nullopt : game_key;
    apply_stream(std::span(out).subspan(16), header, keys, key);
    return out;
}

std::optional<Bytes> decrypt_data(std::span<const std::uint8_t> bytes, CryptMode mode,
                                  const std::optional<Block16>& game_key) {
    if (bytes.size() < 16) return {};
    const ModeKeys keys = mode_keys(mode);
    Bytes body(bytes.begin() + 16, bytes.end());
    const std::optional<Block16> key = mode == CryptMode::mode1 ? std::nullopt : game_key;
    apply_stream(body, block_at(bytes, 0), keys, key);
    return body;
}

void sign_param_sfo(std::span<std::uint8_t> file, std::uint64_t offset, CryptMode mode) {
    if (offset > file.size() || file.size() - offset < savedata_params_size) {
        throw quorvex::Error("SAVEDATA_PARAMS lies outside the PARAM.SFO being signed");
    }
    std::uint8_t* params = file.data() + offset;
    std::fill(params, params + savedata_params_size, 0);
    params[0] = flags_for_mode(mode);
    std::fill(params + 32, params + 48, 0x01);
    if (mode != CryptMode::mode1) {
        const Block16 own = file_hash(file, mode);
        std::copy(own.begin(), own.end(), params + 112);
    }
    const Block16 whole = file_hash(file, CryptMode::mode1);
    std::copy(whole.begin(), whole.end(), params + 16);
}

bool verify_param_sfo(std::span<const std::uint8_t> file, std::uint64_t offset) {
    if (offset > file.size() || file.size() - offset < savedata_params_size) return false;
    const std::optional<CryptMode> mode = mode_from_flags(file[offset]);
    if (!mode) return false;
    Bytes copy(file.begin(), file.end());
    std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(offset + 16), 16, 0);
    const Block16 whole = file_hash(copy, CryptMode::mode1);
    if (CRYPTO_memcmp(whole.data(), file.data() + offset + 16, 16) != 0) return false;
    if (*mode == CryptMode::mode1) return true;
    std::fill_n(copy.begin() + static_cast<std::ptrdiff_t>(offset + 112), 16, 0);
    const Block16 own = file_hash(copy, *mode);
    return CRYPTO_memcmp(own.data(), file.data() + offset + 112, 16) == 0;
}

}  // namespace varnel::savedata

namespace varnel {

bool savedata_keys_available() {
    const auto store = key_store();
    if (!store) return false;
    for (std::uint8_t slot : savedata::kirk_slots) {
        if (!store->kirk(slot)) return false;
    }
    for (std::int32_t number = savedata::first_savedata_key; number <= savedata::last_savedata_key;
         ++number) {
        if (!store->savedata_key(number)) return false;
    }
    return true;
}

}  // namespace varnel
