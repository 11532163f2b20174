// Any bytes as a NID CSV file: the loader either adds rows or throws quorvex::Error.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/base/error.h"
#include "runtime/nid_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Built once per process; the process id keeps fuzzers running side by side from sharing a
    // file.
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("core_nid_csv_fuzz_" + std::to_string(::getpid()) + ".csv");
    {
        // The inner scope closes and flushes the stream before load_csv opens the path.
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    quorvex::NidRegistry registry;
    try {
        registry.load_csv(path);
    } catch (const quorvex::Error&) {}
    // Rows added before a throw are checked as well: each listed key must resolve to its own name.
    for (const quorvex::NidSymbol& row : registry.all())
        if (registry.resolve(row.module, row.nid) != row.name) __builtin_trap();
    return 0;
}
