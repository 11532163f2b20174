/*
 * Scrambles and unscrambles save data, with a salted SHA-1 digest inside the body as the check.
 * Decoding recovers two seeds from the trailer, runs transform over the body and compares the
 * digest; encoding stores the digest, runs the same transform with the inverse table and adds the
 * seed as the trailer. Both read the shared scramble_settings, which must hold nonzero moduli
 * beforehand, or they return nothing.
 */
#include "game/save_codec.h"

#include <openssl/evp.h>

#include <algorithm>
#include <bitset>

#include "platform/byte_order.h"

namespace varnel::tq {

namespace {

using Digest = std::array<std::uint8_t, 20>;

// SHA-1 of the checked part of the data followed by the salt; nothing when the library fails.
std::optional<Digest> sha1(std::span<const std::uint8_t> data, const std::array<char, 20>& salt) {
    Digest digest{};
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    unsigned length = 0;
    const bool done = context && EVP_DigestInit_ex(context, EVP_sha1(), nullptr) == 1 &&
                      EVP_DigestUpdate(context, data.data(), data.size()) == 1 &&
                      EVP_DigestUpdate(context, salt.data(), salt.size()) == 1 &&
                      EVP_DigestFinal_ex(context, digest.data(), &length) == 1;
    EVP_MD_CTX_free(context);
    if (!done) return {};
    return digest;
}

class Generator {
public:
    // A zero state would stay zero under multiplication, so the multiplier stands in for a zero
    // seed.
    Generator(std::uint16_t seed, std::uint16_t multiplier, std::uint16_t modulus)
        : state_(seed == 0 ? multiplier : seed), multiplier_(multiplier), modulus_(modulus) {}
    std::uint16_t next() {
        // Steps first, then returns: state 3, multiplier 5 and modulus 7 give 1, then 5. The
        // product of two 16-bit factors fits 32 bits.
        state_ = static_cast<std::uint16_t>((std::uint32_t{state_} * multiplier_) % modulus_);
        return state_;
    }

private:
    std::uint16_t state_;
    std::uint32_t multiplier_;
    std::uint32_t modulus_;
};

bool usable(const ScrambleSettings& s) { return s.modulus_a != 0 && s.modulus_b != 0; }

// Runs both generators over the body: out = map[map[in] ^ key] for every byte.
void transform(std::span<const std::uint8_t> in, std::span<std::uint8_t> out, const SaveTable& map,
               std::uint16_t seed_a, std::uint16_t seed_b, const ScrambleSettings& s) {
    Generator a(seed_a, s.multiplier_a, s.modulus_a);
    Generator b(seed_b, s.multiplier_b, s.modulus_b);
    for (std::size_t i = 0; i + 4 <= save_body_size; i += 4) {
        // One step of both generators covers four bytes, low byte first: 0x1234 from the first
        // puts 0x34 on byte 0 and 0x12 on byte 1, and the second covers bytes 2 and 3.
        const std::uint16_t ka = a.next();
        const std::uint16_t kb = b.next();
        const std::uint8_t keys[4] = {
            static_cast<std::uint8_t>(ka), static_cast<std::uint8_t>(ka >> 8),
            static_cast<std::uint8_t>(kb), static_cast<std::uint8_t>(kb >> 8)};
        for (int j = 0; j < 4; ++j) out[i + j] = map[map[in[i + j]] ^ keys[j]];
    }
}

}  // namespace

ScrambleSettings& scramble_settings() {
    // Process-wide: the keys installed from the data folder, for every run.
    static ScrambleSettings settings;
    return settings;
}

// With 256 different values the table is a permutation; a duplicate would leave a gap in the
// inverse that encode_save_data builds.
bool valid_save_table(const SaveTable& table) {
    std::bitset<256> seen;
    for (const std::uint8_t value : table) {
        if (seen[value]) return false;
        seen[value] = true;
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> decode_save_data(std::span<const std::uint8_t> data,
                                                          const SaveTable& table) {
    const ScrambleSettings& s = scramble_settings();
    if (data.size() != save_file_size || !valid_save_table(table) || !usable(s)) return {};
    std::uint8_t trailer[4];
    // The trailer goes through the table twice without a key, because the generators cannot start
    // before its seeds are known.
    for (int i = 0; i < 4; ++i) trailer[i] = table[table[data[save_body_size + i]]];
    const auto seed_a = platform::load_le16(trailer);
    const auto seed_b = platform::load_le16(trailer + 2);

    std::vector<std::uint8_t> plain(save_body_size);
    transform(data.first(save_body_size), plain, table, seed_a, seed_b, s);
    const std::optional<Digest> digest = sha1(std::span(plain).first(save_checked_size), s.salt);
    if (!digest || !std::equal(digest->begin(), digest->end(), plain.begin() + save_digest_offset))
        return {};
    return plain;
}

std::optional<std::vector<std::uint8_t>> encode_save_data(std::span<const std::uint8_t> plain,
                                                          const SaveTable& table,
                                                          std::uint32_t seed) {
    const ScrambleSettings& s = scramble_settings();
    if (plain.size() != save_body_size || !valid_save_table(table) || !usable(s)) return {};
    std::vector<std::uint8_t> body(plain.begin(), plain.end());
    const std::optional<Digest> digest = sha1(std::span(body).first(save_checked_size), s.salt);
    if (!digest) return {};
    // Replaces whatever digest the caller's bytes held, in the copy only, and before the transform
    // so that it is scrambled with the rest.
    std::copy(digest->begin(), digest->end(), body.begin() + save_digest_offset);

    SaveTable inverse{};
    for (int v = 0; v < 256; ++v) inverse[table[v]] = static_cast<std::uint8_t>(v);
    std::vector<std::uint8_t> file(save_file_size);
    // A plain byte p with key k becomes inverse[inverse[p] ^ k], which decoding undoes as
    // table[table[x] ^ k]. The seed's low half starts the first generator and its high half the
    // second: 0x00020001 gives 1 and 2.
    transform(body, file, inverse, static_cast<std::uint16_t>(seed),
              static_cast<std::uint16_t>(seed >> 16), s);
    for (int i = 0; i < 4; ++i)
        file[save_body_size + i] = inverse[inverse[static_cast<std::uint8_t>(seed >> (8 * i))]];
    return file;
}

}  // namespace varnel::tq
