// A save write of a 1 MiB data file with its images: the store's all-or-nothing write (built in a
// hidden folder, every file and folder flushed, swapped in) against the earlier write (each file
// through ".tmp" in the save folder, renamed one after another, nothing flushed), both on the
// same disk in the same run, one after the other in each iteration. The counters give each
// median and the median of the iterations' ratios.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include "bench/paired_ratio.h"
#include "savedata/cipher.h"
#include "savedata/crypto_keys.h"
#include "savedata/files.h"
#include "savedata/param_sfo.h"
#include "savedata/save_store.h"
#include "tests/savedata/generated_keys.h"

namespace {

namespace fs = std::filesystem;
using varnel::Block16;
using varnel::Bytes;
using namespace varnel::savedata;
using Clock = std::chrono::steady_clock;

constexpr Block16 game_key = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

Bytes random_bytes(std::size_t size, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

// The earlier write, kept as the baseline: the same files and the same PARAM.SFO, each file
// written under ".tmp" in the save folder and renamed into place one after another.
bool previous_write(const fs::path& root, const SaveFiles& files, const SaveContents& contents) {
    const fs::path folder = save_folder(root, files);
    Bytes list(3168, 0);
    if (auto bytes = read_file_bytes(folder / "PARAM.SFO")) {
        if (auto old = ParamSfo::parse(*bytes)) {
            if (const Bytes* old_list = old->binary("SAVEDATA_FILE_LIST"))
                std::copy_n(old_list->begin(), std::min<std::size_t>(old_list->size(), 3168),
                            list.begin());
        }
    }
    Bytes encrypted;
    if (files.game_key) {
        Block16 seed;
        const Bytes drawn = random_bytes(seed.size(), 1);
        std::copy(drawn.begin(), drawn.end(), seed.begin());
        encrypted = encrypt_data(contents.data, CryptMode::mode5, files.game_key, seed);
        const Block16 hash = data_file_hash(encrypted, CryptMode::mode5, files.game_key);
        std::fill_n(list.begin(), 32, 0);
        std::memcpy(list.data(), files.file_name.data(),
                    std::min<std::size_t>(12, files.file_name.size()));
        std::copy(hash.begin(), hash.end(), list.begin() + 13);
    }
    ParamSfo param;
    param.set_string("CATEGORY", "MS", 4);
    param.set_integer("PARENTAL_LEVEL", contents.parental_level);
    param.set_string("SAVEDATA_DETAIL", contents.detail, 1024);
    param.set_string("SAVEDATA_DIRECTORY", files.game_name + files.save_name, 64);
    param.set_binary("SAVEDATA_FILE_LIST", list, 3168);
    param.set_binary("SAVEDATA_PARAMS", Bytes(savedata_params_size, 0), savedata_params_size);
    param.set_string("SAVEDATA_TITLE", contents.savedata_title, 128);
    param.set_string("TITLE", contents.title, 128);
    Bytes param_bytes = param.serialize();
    if (files.game_key)
        sign_param_sfo(param_bytes, *param.data_offset("SAVEDATA_PARAMS"), CryptMode::mode5);

    std::vector<std::pair<std::string, const Bytes*>> staged;
    if (!contents.icon0.empty()) staged.push_back({"ICON0.PNG", &contents.icon0});
    if (!contents.pic1.empty()) staged.push_back({"PIC1.PNG", &contents.pic1});
    staged.push_back({files.file_name, files.game_key ? &encrypted : &contents.data});
    staged.push_back({"PARAM.SFO", &param_bytes});
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (const auto& [name, bytes] : staged) {
        if (!write_file_bytes(folder / (name + ".tmp"), *bytes)) return false;
    }
    for (const auto& [name, bytes] : staged) {
        fs::rename(folder / (name + ".tmp"), folder / name, ec);
        if (ec) return false;
    }
    return true;
}

// Arguments: keyed (the data file encrypted and PARAM.SFO signed), and images (1: the game
// passes both images on every write; 0: it passes them once, and later writes keep them).
void BM_SaveWrite(benchmark::State& state) {
    varnel::install_key_store(savedata_test::generated_key_set(3));
    const bool keyed = state.range(0) != 0;
    const bool images_every_time = state.range(1) != 0;
    // On the build folder's disk: a memory file system would make every flush free.
    const fs::path root = fs::path(SKRQ_BINARY_DIR) / "bench-saves";
    fs::remove_all(root);
    const SaveFiles current{"BENCH0001", "NEW", "DATA.BIN",
                            keyed ? std::optional(game_key) : std::nullopt};
    SaveFiles previous = current;
    previous.save_name = "OLD";

    SaveContents contents;
    contents.data = random_bytes(1 << 20, 2);
    contents.icon0 = random_bytes(40 << 10, 3);
    contents.pic1 = random_bytes(300 << 10, 4);
    contents.title = "Benchmark";
    SaveContents later = contents;
    if (!images_every_time) {
        later.icon0.clear();
        later.pic1.clear();
    }
    std::string error;
    if (!write_save(root, current, contents, error) || !previous_write(root, previous, contents))
        state.SkipWithError("first write failed");

    std::vector<double> ours;
    std::vector<double> theirs;
    quorvex::bench::PairedRatios ratios;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!write_save(root, current, later, error)) state.SkipWithError(error.c_str());
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        if (!previous_write(root, previous, later)) state.SkipWithError("previous write failed");
        theirs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ratios.add(ours.back(), theirs.back());
    }
    state.counters["median_ms"] = quorvex::bench::median_of(ours);
    state.counters["previous_median_ms"] = quorvex::bench::median_of(theirs);
    state.counters["ratio_to_previous"] = ratios.median();
    fs::remove_all(root);
    varnel::remove_key_store();
}
BENCHMARK(BM_SaveWrite)
    ->ArgNames({"keyed", "images"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
