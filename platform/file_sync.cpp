#include "platform/file_sync.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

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

std::function<void(const std::filesystem::path&)>& sync_observer() {
    // A test seam, set before the code under test runs; flushes belong to the process.
    static std::function<void(const std::filesystem::path&)> observer;
    return observer;
}

std::error_code observed(const std::filesystem::path& path, std::error_code result) {
    if (!result && sync_observer()) sync_observer()(path);
    return result;
}

}  // namespace

void set_sync_observer(std::function<void(const std::filesystem::path&)> observer) {
    sync_observer() = std::move(observer);
}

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
    return observed(path, close_checked(fd, fsync_checked(fd)));
}

std::error_code sync_path(const std::filesystem::path& path) {
    // Read-only is enough for fsync, and the only way to open a folder.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_error();
    return observed(path, close_checked(fd, fsync_checked(fd)));
}

std::filesystem::path own_temporary(const std::filesystem::path& file, std::string_view suffix) {
    std::filesystem::path temporary = file;
    temporary += "." + std::to_string(::getpid()) + std::string(suffix);
    return temporary;
}

std::vector<std::filesystem::path> abandoned_temporaries(const std::filesystem::path& file,
                                                         std::string_view suffix) {
    std::vector<std::filesystem::path> found;
    const std::string prefix = file.filename().string() + ".";
    std::error_code ec;
    std::filesystem::directory_iterator it(file.parent_path(), ec);
    for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) ||
            !name.ends_with(suffix))
            continue;
        const std::string_view digits = std::string_view(name).substr(
            prefix.size(), name.size() - prefix.size() - suffix.size());
        if (digits.size() > 9) continue;
        pid_t pid = 0;
        bool number = true;
        for (const char c : digits) {
            number = number && c >= '0' && c <= '9';
            pid = pid * 10 + (c - '0');
        }
        // A process that is there but not ours to signal still runs.
        if (!number || pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM)
            continue;
        found.push_back(it->path());
    }
    return found;
}

PathLock::PathLock(PathLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PathLock& PathLock::operator=(PathLock&& other) noexcept {
    if (this != &other) {
        unlock();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

PathLock::~PathLock() { unlock(); }

std::error_code PathLock::lock(const std::filesystem::path& path, bool wait) {
    unlock();
    // A folder opens read-only only; a lock file is made when missing. Close-on-exec keeps the
    // lock from a started program, which would otherwise hold it after this process ends.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (fd < 0 && errno == ENOTDIR) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return last_error();
    while (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0) {
        if (errno == EINTR) continue;
        const std::error_code error =
            errno == EWOULDBLOCK ? std::make_error_code(std::errc::resource_unavailable_try_again)
                                 : last_error();
        ::close(fd);
        return error;
    }
    fd_ = fd;
    return {};
}

void PathLock::unlock() {
    if (fd_ < 0) return;
    ::close(fd_);  // closing the only descriptor of the lock releases it
    fd_ = -1;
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
