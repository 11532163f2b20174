/*
 * Maps private anonymous pages and switches their access as a whole between writing and executing.
 * One object owns each mapping: a move hands it over and leaves the source empty, and the
 * destructor unmaps it.
 */
#include "platform/executable_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <utility>

namespace varnel::platform {

std::optional<ExecutablePages> ExecutablePages::allocate(std::size_t bytes) {
    const long page = sysconf(_SC_PAGESIZE);
    const std::size_t unit = page > 0 ? static_cast<std::size_t>(page) : 4096;
    // The 1 GiB limit also keeps the rounding below from overflowing.
    if (bytes == 0 || bytes > (std::size_t{1} << 30)) return std::nullopt;
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes become 8192.
    const std::size_t length = (bytes + unit - 1) / unit * unit;
    void* mapped =
        mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return std::nullopt;
    return ExecutablePages(static_cast<std::uint8_t*>(mapped), length);
}

ExecutablePages::ExecutablePages(ExecutablePages&& other) noexcept
    : bytes(std::exchange(other.bytes, nullptr)), length(std::exchange(other.length, 0)) {}

ExecutablePages& ExecutablePages::operator=(ExecutablePages&& other) noexcept {
    // Without this check, a self-move would unmap the pages it is keeping.
    if (this != &other) {
        if (bytes != nullptr) munmap(bytes, length);
        bytes = std::exchange(other.bytes, nullptr);
        length = std::exchange(other.length, 0);
    }
    return *this;
}

ExecutablePages::~ExecutablePages() {
    if (bytes != nullptr) munmap(bytes, length);
}

bool ExecutablePages::make_writable() noexcept {
    // An empty, moved-from object answers false without a system call.
    return bytes != nullptr && mprotect(bytes, length, PROT_READ | PROT_WRITE) == 0;
}

bool ExecutablePages::make_executable() noexcept {
    return bytes != nullptr && mprotect(bytes, length, PROT_READ | PROT_EXEC) == 0;
}

}  // namespace varnel::platform
