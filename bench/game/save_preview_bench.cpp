// Decoding the save preview of a full main save (unscramble, check, three slots with their
// appearance keys) against one SHA-1 pass over the same bytes. It runs inside the guest's save
// call. Counters: "decode_ms" and "sha1_ms" are medians; "ratio" is decode over SHA-1.

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "game/save_codec.h"
#include "game/save_preview.h"

namespace {

using namespace varnel::tq;

template <typename Work>
double median_ms(Work&& work) {
    std::vector<double> samples;
    for (int round = 0; round < 15; ++round) {
        const auto start = std::chrono::steady_clock::now();
        work();
        samples.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void decode_against_sha1(benchmark::State& state) {
    SaveTable table{};
    for (int i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(i);
    std::mt19937 random(1);
    std::shuffle(table.begin(), table.end(), random);
    std::vector<std::uint8_t> plain(save_body_size);
    for (auto& b : plain) b = static_cast<std::uint8_t>(random());
    for (unsigned k = 0; k < 3; ++k) {
        plain[slot_block(k)] = 'A';
        plain[slot_block(k) + 1] = 0;
        plain[slot_block(k) + 2] = 0;
        plain[slot_block(k) + 3] = 0;
        plain[slot_block(k) + 0x12] = 1;
        plain[slot_block(k) + 0x401C] = 3;
    }
    const std::vector<std::uint8_t> file = *encode_save_data(plain, table, 0x13572468);

    double decode_ms = 0, sha1_ms = 0;
    for (auto _ : state) {
        decode_ms = median_ms([&] {
            const SavePreview preview = decode_save_preview(file, table);
            benchmark::DoNotOptimize(preview.state);
        });
        sha1_ms = median_ms([&] {
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned length = 0;
            EVP_Digest(file.data(), file.size(), digest, &length, EVP_sha1(), nullptr);
            benchmark::DoNotOptimize(digest[0]);
        });
    }
    state.counters["decode_ms"] = decode_ms;
    state.counters["sha1_ms"] = sha1_ms;
    state.counters["ratio"] = decode_ms / sha1_ms;
}
BENCHMARK(decode_against_sha1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
