#pragma once
// A whole file mapped read-only into memory. Nothing is ever written through the mapping.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace varnel::platform {

class MappedFile {
public:
    // The file mapped read-only; nothing when it cannot be opened, is empty or cannot be mapped.
    static std::optional<MappedFile> open(const std::string& path);

    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    const std::uint8_t* data() const noexcept { return bytes; }
    std::size_t size() const noexcept { return length; }

private:
    MappedFile(const std::uint8_t* bytes, std::size_t length) noexcept
        : bytes(bytes), length(length) {}

    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
};

}  // namespace varnel::platform
