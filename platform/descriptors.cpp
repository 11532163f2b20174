/*
 * Wraps the Linux descriptor calls so that callers see plain results instead of errno. Reads,
 * waits, writes and replacements start again when a signal interrupts them. No state is kept here:
 * whoever receives a descriptor closes it.
 */
#include "platform/descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace varnel::platform {

bool descriptor_is_open(int descriptor) { return ::fcntl(descriptor, F_GETFD) != -1; }

// The 3 is the lowest number the duplicate may get, so it never lands on a standard stream, even a
// closed one.
int duplicate_descriptor(int descriptor) { return ::fcntl(descriptor, F_DUPFD_CLOEXEC, 3); }

// dup2 leaves close-on-exec off on `target`, unless both numbers are equal, when it changes
// nothing.
bool replace_descriptor(int target, int source) {
    int result;
    do result = ::dup2(source, target);
    while (result == -1 && errno == EINTR);
    return result != -1;
}

void close_descriptor(int descriptor) {
    if (descriptor >= 0) ::close(descriptor);
}

bool create_pipe(int& read_end, int& write_end, std::size_t capacity) {
    int ends[2];
    // Set first, so a failed pipe2 leaves -1 in both.
    read_end = write_end = -1;
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    // A smaller buffer than asked is still a working pipe.
    ::fcntl(ends[1], F_SETPIPE_SZ, static_cast<int>(capacity));
    read_end = ends[0];
    write_end = ends[1];
    return true;
}

int open_null_device(bool for_writing) {
    return ::open("/dev/null", (for_writing ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
}

int open_for_append(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

long read_some(int descriptor, void* buffer, std::size_t size) {
    ssize_t count;
    do count = ::read(descriptor, buffer, size);
    while (count == -1 && errno == EINTR);
    return static_cast<long>(count);
}

bool wait_readable(int descriptor) {
    pollfd entry{descriptor, POLLIN, 0};
    for (;;) {
        const int result = ::poll(&entry, 1, -1);
        // A hang-up or error event also counts, so the next read may return 0 or -1.
        if (result > 0) return true;
        if (result < 0 && errno != EINTR) return false;
    }
}

long unread_bytes(int descriptor) {
    int unread = 0;
    return ::ioctl(descriptor, FIONREAD, &unread) == 0 ? unread : -1;
}

// One write may take only part: after 4 of 10 bytes, the loop offers the other 6. On failure, some
// may already be written.
bool write_all(int descriptor, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t written = ::write(descriptor, bytes, size);
        if (written == -1 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace varnel::platform
