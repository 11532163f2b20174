/*
 * Whole files go through C stdio here, and a read that breaks off midway gives nothing rather than
 * the part already read.
 */
#include "savedata/files.h"

#include <cstdio>

namespace varnel::savedata {

std::optional<Bytes> read_file_bytes(const std::filesystem::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    Bytes out;
    std::uint8_t buffer[1 << 14];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        out.insert(out.end(), buffer, buffer + got);
    }
    // fread returns 0 both at the end and on an error; only ferror tells them apart.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) return {};
    return out;
}

bool write_file_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes stdio's buffer, so a full disk may show only here.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

}  // namespace varnel::savedata
