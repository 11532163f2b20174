#pragma once
// Our one reader of ZIP archives. Entry names are handed out as stored; callers judge them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace varnel::tq::mods {

struct ZipEntry {
    std::string name;
    std::uint64_t size = 0;  // uncompressed, as the archive declares it
    bool folder = false;
    bool link = false;  // a symbolic link, by the Unix mode the archive records
};

class ZipArchive {
public:
    ZipArchive();
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    bool open(const std::filesystem::path& file);
    void close();
    std::uint64_t count() const;
    bool entry(std::uint64_t index, ZipEntry& out) const;
    // The whole entry into memory; false when it declares or yields more than max_bytes.
    bool read(std::uint64_t index, std::size_t max_bytes, std::string& out) const;
    // Streams the entry in chunks, never more than it declares; false on a read error, a size
    // mismatch or a chunk the sink refuses.
    bool extract(std::uint64_t index,
                 const std::function<bool(const char* data, std::size_t size)>& sink) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::tq::mods
