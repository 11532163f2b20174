// libFuzzer target over the "keys.txt" reader: any file must be read without reading outside it,
// each problem must name a line of the file, in order, and the keys found must install.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "savedata/cipher.h"
#include "savedata/crypto_keys.h"
#include "tests/savedata/fuzz_work_folder.h"

namespace {

namespace fs = std::filesystem;

const fs::path& work_folder() {
    static const savedata_fuzz::WorkFolder folder("keys-fuzz");
    return folder.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path folder = work_folder();
    {
        std::ofstream out(folder / varnel::keys_file_name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    std::optional<varnel::DeclaredKeysFile> read = varnel::read_keys_file(folder);
    if (!read || read->path != folder / varnel::keys_file_name) std::abort();

    std::size_t lines = 1;
    for (std::size_t i = 0; i < size; ++i) lines += data[i] == '\n';
    const std::string prefix = std::string(varnel::keys_file_name) + " line ";
    unsigned long last = 0;
    for (const std::string& problem : read->problems) {
        if (problem.rfind(prefix, 0) != 0) std::abort();
        const unsigned long line = std::strtoul(problem.c_str() + prefix.size(), nullptr, 10);
        if (line < 1 || line > lines || line < last) std::abort();
        last = line;
    }
    varnel::install_key_store(std::move(read->keys));
    (void)varnel::savedata_keys_available();
    varnel::remove_key_store();
    return 0;
}
