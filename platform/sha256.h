#pragma once
// SHA-256 digests as the program writes and compares them everywhere: 64 lower-case hex
// digits. Digests are compared as texts, byte for byte, so an upper-case digest never matches.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

namespace varnel::platform {

std::string sha256_bytes(std::span<const std::uint8_t> bytes);

// The digest of a whole file. Throws std::runtime_error when the file cannot be opened or read.
std::string sha256_file(const std::filesystem::path& path);

// A digest fed in pieces, for callers that read the data themselves. Every step throws
// std::runtime_error when the crypto library fails; `finish` ends the stream.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(const Sha256Stream&) = delete;
    Sha256Stream& operator=(const Sha256Stream&) = delete;

    void add(const void* data, std::size_t size);
    std::string finish();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace varnel::platform
