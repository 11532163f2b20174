// Any "launcher.ini": the reader agrees with the last exact line, and a write keeps every other
// line and reads back as written.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mods/texture_dump.h"

namespace {

namespace fs = std::filesystem;

const fs::path& data_folder() {
    // The static initialiser runs once, so every input in the process shares one folder and
    // SKRQ_DATA_DIR is set before the setting is first read. mkdtemp writes the real name over the
    // X's in pattern, so the path is built from it afterwards.
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "skrq-texdump-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        ::setenv("SKRQ_DATA_DIR", pattern.c_str(), 1);
        return fs::path(pattern);
    }();
    return folder;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Only one carriage return goes: "a\r\r\n" gives "a\r". A last line without a newline
        // still counts.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = data_folder() / "launcher.ini";
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;

    bool expected = false;
    std::vector<std::string> others;
    for (const std::string& line : lines_of(text)) {
        if (line == "texture_dump=1") expected = true;
        if (line == "texture_dump=0") expected = false;
        // The whole prefix is dropped here, so "texture_dump=yes" leaves expected alone and yet
        // must vanish on the write.
        if (line.rfind("texture_dump=", 0) != 0) others.push_back(line);
    }
    if (varnel::tq::texture_dump_setting() != expected) std::abort();

    // The parity of the size picks the value, so both are tried without using up input bytes. The
    // 17 bytes "a\r\ntexture_dump=0" are odd, so off is written and the file must be
    // "a\ntexture_dump=0\n".
    const bool on = size % 2 == 0;
    if (!varnel::tq::set_texture_dump_setting(on)) std::abort();
    std::ifstream in(file, std::ios::binary);
    std::ostringstream written;
    written << in.rdbuf();
    // The file holds the kept lines as read (one carriage return less) and the setting last.
    others.push_back(on ? "texture_dump=1" : "texture_dump=0");
    std::string expected_text;
    for (const std::string& line : others) expected_text += line + "\n";
    if (written.str() != expected_text) std::abort();
    if (varnel::tq::texture_dump_setting() != on) std::abort();
    return 0;
}
