#include "platform/file_sync.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>

namespace varnel::platform {
namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Closes the descriptor; a failed close after a write may mean lost data, so it is reported.
std::error_code close_checked(int fd, std::error_code so_far) {
    if (::close(fd) != 0 && !so_far) so_far = last_error();
    return so_far;
}

std::error_code fsync_checked(int fd) {
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return last_error();
    }
    return {};
}

}  // namespace

std::error_code write_file_synced(const std::filesystem::path& path,
                                  std::span<const std::uint8_t> bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return close_checked(fd, last_error());
        }
        done += static_cast<std::size_t>(written);
    }
    return close_checked(fd, fsync_checked(fd));
}

std::error_code sync_path(const std::filesystem::path& path) {
    // Read-only is enough for fsync, and the only way to open a folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    return close_checked(fd, fsync_checked(fd));
}

ExchangeResult exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b,
                              std::error_code& error) {
    error.clear();
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0)
        return ExchangeResult::exchanged;
    // The kernel lacks the call, or the file system lacks the flag.
    if (errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)
        return ExchangeResult::unsupported;
    error = last_error();
    return ExchangeResult::failed;
}

}  // namespace varnel::platform
