// libFuzzer target over the save-folder load path: a save folder built from the input (its
// SAVEDATA_PARAMS flags, its file list records, a data file that may or may not decrypt and match
// its hash, or a PARAM.SFO of raw bytes) must load or be refused without reading outside any
// buffer; and a rewrite over it, which reads the old file list back, must load again as written.

#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>

#include "savedata/cipher.h"
#include "savedata/crypto_keys.h"
#include "savedata/param_sfo.h"
#include "savedata/save_store.h"
#include "tests/savedata/fuzz_work_folder.h"
#include "tests/savedata/generated_keys.h"

namespace {

namespace fs = std::filesystem;
using varnel::Block16;
using varnel::Bytes;
using namespace varnel::savedata;

constexpr Block16 game_key = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
constexpr std::uint8_t mode_flags[] = {0x00, 0x01, 0x21, 0x41};

const fs::path& work_root() {
    static const savedata_fuzz::WorkFolder folder("save-fuzz");
    return folder.path();
}

// Takes bytes from the front of the input; past its end, zeros.
struct Reader {
    std::span<const std::uint8_t> rest;
    std::uint8_t byte() {
        if (rest.empty()) return 0;
        const std::uint8_t b = rest.front();
        rest = rest.subspan(1);
        return b;
    }
    std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | byte() << 8); }
    Bytes take(std::size_t n) {
        Bytes out(n, 0);
        const std::size_t have = std::min(n, rest.size());
        std::copy_n(rest.begin(), have, out.begin());
        rest = rest.subspan(have);
        return out;
    }
    Bytes all() { return take(rest.size()); }
};

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

// A PARAM.SFO of the store's shape whose flags and file list come from the input; with a record
// for the data file on request, its hash either taken from the input or the true one.
Bytes built_param(Reader& in, const Bytes& data_file, bool keyed, std::uint8_t& flags) {
    const std::uint8_t control = in.byte();
    Bytes params = in.take(savedata_params_size);
    params[0] = control & 4 ? params[0] : mode_flags[control & 3];
    flags = params[0];
    Bytes list = in.take(in.u16() % 3169);
    if (control & 8 && list.size() >= 32) {
        const std::size_t at = 32 * (in.byte() % (list.size() / 32));
        std::fill_n(list.begin() + at, 32, 0);
        std::copy_n("DATA.BIN", 8, list.begin() + at);
        const std::optional<CryptMode> mode = mode_from_flags(params[0]);
        if (control & 16 && mode && (keyed || *mode == CryptMode::mode1)) {
            const Block16 hash =
                data_file_hash(data_file, *mode, keyed ? std::optional(game_key) : std::nullopt);
            std::copy(hash.begin(), hash.end(), list.begin() + at + 13);
        } else {
            const Bytes hash = in.take(16);
            std::copy(hash.begin(), hash.end(), list.begin() + at + 13);
        }
    }
    ParamSfo param;
    param.set_string("CATEGORY", "MS", 4);
    param.set_integer("PARENTAL_LEVEL", control);
    param.set_binary("SAVEDATA_FILE_LIST", list, 3168);
    param.set_binary("SAVEDATA_PARAMS", params, savedata_params_size);
    param.set_string("TITLE", "fuzz", 128);
    return param.serialize();
}

void check_load(const LoadResult& loaded) {
    if (loaded.status != LoadResult::loaded && loaded.status != LoadResult::no_data &&
        loaded.status != LoadResult::broken) {
        std::abort();
    }
    if ((loaded.status == LoadResult::broken) == loaded.error.empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    varnel::install_key_store(savedata_test::generated_key_set(5));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in{{data, size}};
    const std::uint8_t control = in.byte();
    const bool keyed = control & 1;
    const bool raw_param = control & 2;
    const bool rewrite = control & 4;
    const SaveFiles files{"FUZZ00000", "SLOT", "DATA.BIN",
                          keyed ? std::optional(game_key) : std::nullopt};

    const fs::path root = work_root();
    const fs::path folder = save_folder(root, files);
    fs::create_directories(folder);
    Bytes data_file = in.take(in.u16() % 4096);
    std::uint8_t flags = 0xFF;  // unknown for a raw PARAM.SFO
    const Bytes param = raw_param ? in.take(in.u16()) : built_param(in, data_file, keyed, flags);
    write_bytes(folder / "PARAM.SFO", param);
    write_bytes(folder / "DATA.BIN", data_file);

    const LoadResult loaded = load_save(root, files);
    check_load(loaded);
    if (loaded.status == LoadResult::loaded && flags == 0 && loaded.contents.data != data_file) {
        std::abort();  // a plain save loads as stored
    }

    if (rewrite) {
        SaveContents contents;
        contents.data = in.all();
        contents.title = "again";
        std::string error;
        if (write_save(root, files, contents, error)) {
            const LoadResult again = load_save(root, files);
            if (again.status != LoadResult::loaded) std::abort();
            Bytes back = again.contents.data;
            if (keyed) {
                if (back.size() < contents.data.size()) std::abort();
                if (!std::all_of(back.begin() + contents.data.size(), back.end(),
                                 [](std::uint8_t b) { return b == 0; })) {
                    std::abort();
                }
                back.resize(contents.data.size());
            }
            if (back != contents.data || again.contents.title != "again") std::abort();
        } else if (!keyed || error != "SAVEDATA_FILE_LIST is full") {
            std::abort();  // only a full file list refuses a rewrite
        }
    }
    std::error_code ignored;
    fs::remove_all(root / "PSP", ignored);
    return 0;
}
