#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnel {

// A read-only ISO 9660 disc image, indexed once when opened; lookups are answered from the index
// and file data is read straight from the image.
class IsoImage {
public:
    struct Entry {
        uint32_t lba = 0;
        uint32_t size = 0;
        bool is_directory = false;
        std::string name;
    };

    explicit IsoImage(const std::string& path);
    ~IsoImage();
    IsoImage(const IsoImage&) = delete;
    IsoImage& operator=(const IsoImage&) = delete;

    std::optional<Entry> find(const std::string& path) const;
    std::vector<std::string> list(const std::string& folder) const;
    uint64_t read(uint64_t offset, std::span<uint8_t> destination);
    uint64_t size_bytes() const;
    // What the volume descriptor says the volume takes: its block count times its block size.
    uint64_t volume_size_bytes() const;

private:
    static std::string normalize(const std::string& path);
    void scan_directory(uint32_t lba, uint32_t size, const std::string& parent_key, int depth);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel
