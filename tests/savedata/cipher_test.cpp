// The save cipher: AES-128 and CMAC against published vectors, then the save modes on a generated
// key set (never the console's keys).

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "runtime/base/error.h"
#include "savedata/cipher.h"
#include "savedata/param_sfo.h"
#include "support.h"

namespace {

using varnel::Block16;
using varnel::Bytes;
using namespace varnel::savedata;
using savedata_test::generated_key_set;
using savedata_test::ScopedKeyStore;

Bytes hex(std::string_view text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(
            static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return out;
}

Block16 block(std::string_view text) {
    const Bytes bytes = hex(text);
    Block16 out{};
    std::copy(bytes.begin(), bytes.end(), out.begin());
    return out;
}

TEST(Aes128, MatchesFips197) {
    struct Vector {
        const char *key, *plain, *cipher;
    };
    const Vector vectors[] = {
        {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "69c4e0d86a7b0430d8cdb78070b4c55a"},  // appendix C.1
        {"2b7e151628aed2a6abf7158809cf4f3c", "3243f6a8885a308d313198a2e0370734",
         "3925841d02dc09fbdc118597196a0b32"},  // appendix B
    };
    for (const Vector& v : vectors) {
        const Aes128 aes(block(v.key));
        EXPECT_EQ(aes.encrypt(block(v.plain)), block(v.cipher)) << v.key;
        EXPECT_EQ(aes.decrypt(block(v.cipher)), block(v.plain)) << v.key;
    }
}

TEST(Cmac, MatchesRfc4493) {
    const Aes128 key(block("2b7e151628aed2a6abf7158809cf4f3c"));
    const Bytes message =
        hex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
            "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");
    struct Example {
        std::size_t length;
        const char* mac;
    };
    const Example examples[] = {
        {0, "bb1d6929e95937287fa37d129b756746"},
        {16, "070a16b46b4d4144f79bdd9dd04a287c"},
        {40, "dfa66747de9ae63030ca32611497c827"},
        {64, "51f0bebf7e3b9d92fc49741779363cfe"},
    };
    for (const Example& e : examples) {
        EXPECT_EQ(cmac(key, std::span(message).first(e.length)), block(e.mac)) << e.length;
    }
}

TEST(CryptMode, FlagsMapBothWays) {
    EXPECT_EQ(flags_for_mode(CryptMode::mode1), 0x01);
    EXPECT_EQ(flags_for_mode(CryptMode::mode3), 0x21);
    EXPECT_EQ(flags_for_mode(CryptMode::mode5), 0x41);
    EXPECT_EQ(mode_from_flags(0x01), CryptMode::mode1);
    EXPECT_EQ(mode_from_flags(0x21), CryptMode::mode3);
    EXPECT_EQ(mode_from_flags(0x41), CryptMode::mode5);
    for (std::uint8_t other : {0x00, 0x02, 0x11, 0x20, 0x40, 0xFF})
        EXPECT_FALSE(mode_from_flags(other)) << int(other);
}

constexpr CryptMode all_modes[] = {CryptMode::mode1, CryptMode::mode3, CryptMode::mode5};

class SaveCipher : public testing::Test {
protected:
    ScopedKeyStore keys{generated_key_set(1)};
    Block16 game_key = block("00112233445566778899aabbccddeeff");
    Block16 seed = block("0f0e0d0c0b0a09080706050403020100");
};

TEST_F(SaveCipher, RoundTripsEveryModeAndRoundsLengthsUp) {
    for (CryptMode mode : all_modes) {
        // 5000 bytes crosses the cipher's internal batches of blocks.
        for (std::size_t length : {0, 1, 15, 16, 17, 100, 5000}) {
            Bytes plain(length);
            for (std::size_t i = 0; i < length; ++i)
                plain[i] = static_cast<std::uint8_t>(i * 7 + 1);
            const Bytes stored = encrypt_data(plain, mode, game_key, seed);
            EXPECT_EQ(stored.size(), 16 + (length + 15) / 16 * 16) << length;
            if (length >= 16) {
                EXPECT_NE(Bytes(stored.begin() + 16, stored.begin() + 32),
                          Bytes(plain.begin(), plain.begin() + 16));
            }
            std::optional<Bytes> back = decrypt_data(stored, mode, game_key);
            ASSERT_TRUE(back);
            Bytes expected = plain;
            expected.resize((length + 15) / 16 * 16, 0);
            EXPECT_EQ(*back, expected) << "mode " << int(mode) << " length " << length;
        }
    }
}

TEST_F(SaveCipher, ShortInputDecryptsToNothing) {
    EXPECT_FALSE(decrypt_data(Bytes(15, 1), CryptMode::mode5, game_key));
    EXPECT_EQ(decrypt_data(Bytes(16, 1), CryptMode::mode5, game_key), Bytes{});
}

TEST_F(SaveCipher, GameKeyMattersOnlyInModes3And5) {
    const Bytes plain(64, 0x5A);
    const Block16 other_key = block("ffeeddccbbaa99887766554433221100");
    const Bytes mode1 = encrypt_data(plain, CryptMode::mode1, game_key, seed);
    EXPECT_EQ(mode1, encrypt_data(plain, CryptMode::mode1, other_key, seed));
    EXPECT_EQ(mode1, encrypt_data(plain, CryptMode::mode1, std::nullopt, seed));
    EXPECT_EQ(data_file_hash(mode1, CryptMode::mode1, game_key),
              data_file_hash(mode1, CryptMode::mode1, other_key));
    for (CryptMode mode : {CryptMode::mode3, CryptMode::mode5}) {
        const Bytes stored = encrypt_data(plain, mode, game_key, seed);
        EXPECT_NE(*decrypt_data(stored, mode, other_key), plain);
        EXPECT_NE(data_file_hash(stored, mode, game_key), data_file_hash(stored, mode, other_key));
    }
}

TEST_F(SaveCipher, SeedChangesEveryBlockButItsLastFourBytesDoNot) {
    const Bytes plain(80, 0);
    const Bytes a = encrypt_data(plain, CryptMode::mode5, game_key, seed);
    Block16 tail_changed = seed;
    tail_changed[12] ^= 0xFF;
    tail_changed[15] ^= 0x01;
    EXPECT_EQ(encrypt_data(plain, CryptMode::mode5, game_key, tail_changed), a);
    Block16 other = seed;
    other[0] ^= 1;
    const Bytes b = encrypt_data(plain, CryptMode::mode5, game_key, other);
    for (std::size_t at = 0; at < a.size(); at += 16) {
        EXPECT_NE(Bytes(a.begin() + at, a.begin() + at + 16),
                  Bytes(b.begin() + at, b.begin() + at + 16))
            << at;
    }
}

TEST_F(SaveCipher, EncryptionFollowsTheBlockDefinition) {
    // Mode 5 built block by block from the definition, over more blocks than one internal batch.
    auto store = varnel::key_store();
    const Aes128 header_slot(*store->kirk(0x12));
    const Aes128 stream_slot(*store->kirk(0x64));
    const Block16 seed_mask = *store->savedata_key(6);
    const Block16 header_mask = *store->savedata_key(7);

    const Bytes plain(16 * 300 + 5, 0x33);
    Block16 s = seed;
    std::fill(s.begin() + 12, s.end(), 0);
    const Block16 header = xor_blocks(header_slot.encrypt(xor_blocks(s, seed_mask)), header_mask);
    const Block16 base = xor_blocks(
        header_slot.decrypt(xor_blocks(xor_blocks(header, game_key), header_mask)), seed_mask);
    Bytes expected(header.begin(), header.end());
    Block16 previous{};
    for (std::uint32_t i = 1; (i - 1) * 16 < plain.size(); ++i) {
        Block16 counter = base;
        for (int b = 0; b < 4; ++b) counter[12 + b] = static_cast<std::uint8_t>(i >> (8 * b));
        const Block16 stream = xor_blocks(stream_slot.decrypt(counter), previous);
        for (std::size_t b = 0; b < 16; ++b) {
            const std::size_t at = (i - 1) * 16 + b;
            expected.push_back((at < plain.size() ? plain[at] : 0) ^ stream[b]);
        }
        previous = counter;
    }
    EXPECT_EQ(encrypt_data(plain, CryptMode::mode5, game_key, seed), expected);
}

Bytes signable_param_sfo() {
    ParamSfo param;
    param.set_string("CATEGORY", "MS", 4);
    param.set_binary("SAVEDATA_PARAMS", Bytes(128, 0), 128);
    param.set_string("TITLE", "A title", 128);
    return param.serialize();
}

TEST_F(SaveCipher, SignedParamSfoVerifiesAndAnySingleByteChangeFails) {
    const Bytes unsigned_file = signable_param_sfo();
    const std::uint64_t offset = *ParamSfo::parse(unsigned_file)->data_offset("SAVEDATA_PARAMS");
    for (CryptMode mode : all_modes) {
        Bytes file = unsigned_file;
        sign_param_sfo(file, offset, mode);
        ASSERT_TRUE(verify_param_sfo(file, offset)) << int(mode);
        EXPECT_EQ(file[offset], flags_for_mode(mode));
        EXPECT_EQ(Bytes(file.begin() + offset + 32, file.begin() + offset + 48), Bytes(16, 0x01));
        const bool own_hash = mode != CryptMode::mode1;
        EXPECT_EQ(Bytes(file.begin() + offset + 112, file.begin() + offset + 128) != Bytes(16, 0),
                  own_hash);
        std::size_t accepted = 0;
        for (std::size_t at = 0; at < file.size(); ++at) {
            file[at] ^= 0x01;
            if (verify_param_sfo(file, offset)) ++accepted;
            file[at] ^= 0x01;
        }
        EXPECT_EQ(accepted, 0u) << "mode " << int(mode);
    }
    EXPECT_FALSE(verify_param_sfo(unsigned_file, offset));  // marker 0: not signed
    EXPECT_FALSE(verify_param_sfo(unsigned_file, unsigned_file.size() - 127));
}

TEST_F(SaveCipher, NewKeyStoreReplacesExpandedKeys) {
    const Bytes before = encrypt_data(Bytes(32, 1), CryptMode::mode5, game_key, seed);
    varnel::install_key_store(generated_key_set(2));
    EXPECT_NE(encrypt_data(Bytes(32, 1), CryptMode::mode5, game_key, seed), before);
}

TEST_F(SaveCipher, ThreadsShareTheExpandedKeys) {
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                Bytes plain(300, static_cast<std::uint8_t>(t + round));
                const Bytes stored = encrypt_data(plain, CryptMode::mode5, game_key, seed);
                plain.resize(304, 0);
                if (decrypt_data(stored, CryptMode::mode5, game_key) != plain) ++failures[t];
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(SaveCipherKeys, AvailableOnlyWithEveryKey) {
    varnel::remove_key_store();
    EXPECT_FALSE(varnel::savedata_keys_available());
    {
        ScopedKeyStore all(generated_key_set(3));
        EXPECT_TRUE(varnel::savedata_keys_available());
    }
    for (std::uint8_t slot : savedata_test::cipher_kirk_slots) {
        ScopedKeyStore missing(generated_key_set(3, slot));
        EXPECT_FALSE(varnel::savedata_keys_available()) << int(slot);
    }
    for (std::int32_t number : savedata_test::cipher_savedata_keys) {
        ScopedKeyStore missing(generated_key_set(3, std::nullopt, number));
        EXPECT_FALSE(varnel::savedata_keys_available()) << number;
    }
}

std::string error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const quorvex::Error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(SaveCipherKeys, MissingKeyIsReportedByKind) {
    const Block16 seed{};
    const Block16 game_key{1};
    const auto encrypt = [&](CryptMode mode) {
        return [=] { encrypt_data(Bytes(4, 0), mode, game_key, seed); };
    };
    const std::string kirk =
        "Save-data encryption needs a KIRK key, which is not in the keys this program has";
    const std::string savedata =
        "Save-data encryption needs a save-data key, which is not in the keys this program has";
    varnel::remove_key_store();
    EXPECT_EQ(error_of(encrypt(CryptMode::mode1)), kirk);
    {
        ScopedKeyStore missing(generated_key_set(4, 0x04));
        EXPECT_EQ(error_of(encrypt(CryptMode::mode1)), kirk);
    }
    {
        ScopedKeyStore missing(generated_key_set(4, std::nullopt, 6));
        EXPECT_EQ(error_of(encrypt(CryptMode::mode5)), savedata);
        EXPECT_EQ(error_of(encrypt(CryptMode::mode3)), "(no error)");
    }
}

}  // namespace
