#pragma once

#include <cstdint>

namespace varnel::hle_extension {

// The read filter an extension attaches to an open guest file.
class FileFilter {
public:
    virtual ~FileFilter() = default;
    virtual std::uint64_t size() = 0;  // the filtered length in bytes
    virtual std::uint64_t read(std::uint64_t offset, std::uint8_t* destination,
                               std::uint64_t length) = 0;  // bytes produced
};

}  // namespace varnel::hle_extension
