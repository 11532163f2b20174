#pragma once
// The update's own requests: whole bodies into memory (the release list, the checksum file) and
// the package into a file under a size bound. Failures are a false result, never an exception.

#include <cstdint>
#include <filesystem>
#include <string>

namespace varnel::tq {

// A GET of `target` (path and query) on the host over HTTPS, port 443. Redirects are followed
// to whatever host they name, still over HTTPS on port 443; a sixth one gives false.
bool update_get(const std::string& host, const std::string& target, std::string& body,
                int depth = 0);
bool update_get_url(const std::string& address, std::string& body);
// The same into a new file, refusing more than `cap` bytes; a failure removes the file.
bool update_get_file(const std::string& address, const std::filesystem::path& destination,
                     std::uint64_t cap);
// 64 lower-case hex digits; empty when the digest cannot be made.
std::string sha256_hex(const std::string& bytes);

}  // namespace varnel::tq
