// A preview of arbitrary bytes as a ZIP: it answers with a problem or a preview, and never reads
// or writes out of bounds.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "mods/mod_preview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("mods-inspect-fuzz-" + std::to_string(::getpid()) + ".zip");
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const auto preview = varnel::tq::mods::inspect_in(file, {});
    if (preview.ok() && preview.info.id.empty()) __builtin_trap();
    return 0;
}
