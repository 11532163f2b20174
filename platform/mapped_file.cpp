#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace varnel::platform {

std::optional<MappedFile> MappedFile::open(const std::string& path) {
    // Non-blocking, so that a named pipe in place of a font cannot stall the caller; only
    // regular files are mapped.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        ::close(fd);
        return std::nullopt;
    }
    const std::size_t length = static_cast<std::size_t>(info.st_size);
    // A private read-only mapping: the file can never be changed through it.
    void* address = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (address == MAP_FAILED) return std::nullopt;
    return MappedFile(static_cast<const std::uint8_t*>(address), length);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)), length(std::exchange(other.length, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        if (bytes != nullptr) ::munmap(const_cast<std::uint8_t*>(bytes), length);
        bytes = std::exchange(other.bytes, nullptr);
        length = std::exchange(other.length, 0);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (bytes != nullptr) ::munmap(const_cast<std::uint8_t*>(bytes), length);
}

}  // namespace varnel::platform
