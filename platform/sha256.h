#pragma once
// SHA-256 digests as the program writes and compares them everywhere: 64 lower-case hex
// digits. Digests are compared as texts, byte for byte, so an upper-case digest never matches.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace varnel::platform {

std::string sha256_bytes(std::span<const std::uint8_t> bytes);

// The digest of a whole file. Throws std::runtime_error when the file cannot be opened or read.
std::string sha256_file(const std::filesystem::path& path);

}  // namespace varnel::platform
