// The preview-file readers over arbitrary bytes: the file reader (through a file of its own)
// and the slot lines on a stream. Neither may crash, and a failure never keeps slots.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "game/preview_file.h"

namespace {

const std::filesystem::path& scratch_file() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("preview-fuzz-" + std::to_string(::getpid()) + ".txt");
    return path;
}

void expect_consistent(const varnel::tq::SavePreview& preview) {
    if (preview.state != varnel::tq::SavePreview::ready &&
        preview.slots != varnel::tq::SavePreview{}.slots)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
        out << text;
    }
    expect_consistent(varnel::tq::read_preview_file(scratch_file()));
    std::istringstream in(text);
    expect_consistent(varnel::tq::read_slots(in));
    return 0;
}
