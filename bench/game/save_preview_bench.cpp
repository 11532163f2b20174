// Decoding the save preview of a full main save (unscramble, check, three slots with their
// appearance keys) against one SHA-1 pass over the same bytes. It runs inside the guest's save
// call. Each repetition times the SHA-1 pass and then the decoding. Counters: "decode_ms" and
// "sha1_ms" are medians; "ratio" is the median of the pairs' ratios, decode over SHA-1.

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bench/paired_ratio.h"
#include "game/save_codec.h"
#include "game/save_preview.h"

namespace {

using namespace varnel::tq;

double median(std::vector<double> samples) {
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

    std::vector<double> decode_ms, sha1_ms;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        sha1_ms.push_back(1e3 * quorvex::bench::seconds_of([&] {
                              unsigned char digest[EVP_MAX_MD_SIZE];
                              unsigned length = 0;
                              EVP_Digest(file.data(), file.size(), digest, &length, EVP_sha1(),
                                         nullptr);
                              benchmark::DoNotOptimize(digest[0]);
                          }));
        decode_ms.push_back(1e3 * quorvex::bench::seconds_of([&] {
                                const SavePreview preview = decode_save_preview(file, table);
                                benchmark::DoNotOptimize(preview.state);
                            }));
        ratios.add(decode_ms.back(), sha1_ms.back());
    }
    state.counters["decode_ms"] = median(decode_ms);
    state.counters["sha1_ms"] = median(sha1_ms);
    state.counters["ratio"] = ratios.median();
}
BENCHMARK(decode_against_sha1)->Iterations(45)->Unit(benchmark::kMillisecond);

}  // namespace
