#pragma once
// Pages for machine code made at run time. They are either writable or executable, never both:
// code is written while they are writable, then they are switched to executable before it runs.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace varnel::platform {

class ExecutablePages {
public:
    // At least `bytes` of writable pages; nothing when the system refuses them.
    static std::optional<ExecutablePages> allocate(std::size_t bytes);

    ExecutablePages(ExecutablePages&& other) noexcept;
    ExecutablePages& operator=(ExecutablePages&& other) noexcept;
    ExecutablePages(const ExecutablePages&) = delete;
    ExecutablePages& operator=(const ExecutablePages&) = delete;
    ~ExecutablePages();

    std::uint8_t* data() const noexcept { return bytes; }
    std::size_t size() const noexcept { return length; }

    // Each is false when the system refused; the pages then keep their previous access.
    bool make_writable() noexcept;
    bool make_executable() noexcept;

private:
    ExecutablePages(std::uint8_t* bytes, std::size_t length) noexcept
        : bytes(bytes), length(length) {}

    std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
};

}  // namespace varnel::platform
