#pragma once
// Holds a background thread at a known point: this header stands in for the C library's open(),
// and an open() of the held file waits until the test lets it go. Include it in one source file
// of a test program only.

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <string>
#include <string_view>

#include "tests/support/eventually.h"

namespace skrq_test {

class OpenGate {
public:
    // From now on an open() of a path ending in `suffix` waits until `release`.
    void hold(std::string suffix) {
        const std::lock_guard lock(mutex_);
        suffix_ = std::move(suffix);
        reached_ = open_ = false;
    }
    // Whether an open() of the held file came within the bound (it waits there).
    bool wait_reached(std::chrono::milliseconds bound = kEventBound) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, bound, [&] { return reached_; });
    }
    // Lets the held open() and every later one through.
    void release() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }

    void pass(const char* path) {
        std::unique_lock lock(mutex_);
        if (suffix_.empty() || !std::string_view(path).ends_with(suffix_)) return;
        reached_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string suffix_;
    bool reached_ = false;
    bool open_ = false;
};

inline OpenGate& open_gate() {
    static OpenGate gate;
    return gate;
}

}  // namespace skrq_test

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    skrq_test::open_gate().pass(path);
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
