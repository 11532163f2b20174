#include "platform/file_ops.h"

#include <fstream>

namespace varnel::platform {
namespace {

std::error_code write_plain(const std::filesystem::path& path,
                            std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return std::make_error_code(std::errc::io_error);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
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

FileOps& file_ops() {
    static FileOps ops = system_file_ops();
    return ops;
}

std::error_code replace_file(const std::filesystem::path& file,
                             std::span<const std::uint8_t> bytes) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    std::error_code ec = file_ops().write_file(temporary, bytes);
    if (!ec) ec = file_ops().rename(temporary, file);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return ec;
}

}  // namespace varnel::platform
