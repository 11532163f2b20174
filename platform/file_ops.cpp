/*
 * Reads and writes whole files, with the writing side going through a replaceable table of
 * operations. `replace_file` looks its steps up in the table that `file_ops` returns, so a
 * function assigned there takes effect at the next call. `read_whole_file` goes to the file system
 * directly. Failures come back as error codes or an empty optional.
 */
#include "platform/file_ops.h"

#include <fstream>

namespace varnel::platform {
namespace {

std::error_code write_plain(const std::filesystem::path& path,
                            std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Streams do not say why they failed, so every failure here becomes io_error.
    if (!out) return std::make_error_code(std::errc::io_error);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a full disk may show only now; the check must follow it.
    out.close();
    if (!out) return std::make_error_code(std::errc::io_error);
    return {};
}

}  // namespace

FileOps system_file_ops() {
    FileOps ops;
    ops.write_file = write_plain;
    ops.rename = [](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::error_code ec;
        std::filesystem::rename(from, to, ec);
        return ec;
    };
    ops.copy_file = [](const std::filesystem::path& from, const std::filesystem::path& to) {
        std::error_code ec;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
        return ec;
    };
    ops.file_size = [](const std::filesystem::path& path, std::error_code& ec) {
        return std::filesystem::file_size(path, ec);
    };
    return ops;
}

// One table for the whole process, filled at the first call and handed out by reference.
FileOps& file_ops() {
    static FileOps ops = system_file_ops();
    return ops;
}

std::error_code replace_file(const std::filesystem::path& file,
                             std::span<const std::uint8_t> bytes) {
    std::filesystem::path temporary = file;
    // The name is extended, not its extension replaced: "save.bin" gives "save.bin.tmp" in the
    // same folder, hence normally on the same file system, as rename requires.
    temporary += ".tmp";
    std::error_code ec = file_ops().write_file(temporary, bytes);
    // The old file stays untouched until the new bytes are completely written.
    if (!ec) ec = file_ops().rename(temporary, file);
    if (ec) {
        // A separate code, so that the clean-up cannot overwrite the error being returned.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return ec;
}

std::optional<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& file,
                                                         std::uint64_t limit) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    // Checked before allocating; a file of exactly `limit` bytes is accepted.
    if (ec || size > limit) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    // A file that shrank since it was measured fails here. An empty file gives an empty vector,
    // not a missing result.
    if (size > 0 &&
        !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return {};
    return bytes;
}

}  // namespace varnel::platform
