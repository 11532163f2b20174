#pragma once
// A pipe from a forked child back to the test: the child writes what it reached (a step name,
// a count) and the test reads it all once the child has ended.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace skrq_test {

struct ChildPipe {
    int fds[2] = {-1, -1};
    ChildPipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~ChildPipe() {
        for (int fd : fds)
            if (fd >= 0) ::close(fd);
    }
    ChildPipe(const ChildPipe&) = delete;
    ChildPipe& operator=(const ChildPipe&) = delete;
    // In the test, after the fork: the child holds the only write end, so a read ends with it.
    void close_write() {
        ::close(fds[1]);
        fds[1] = -1;
    }
    // Everything the child wrote, once it has ended.
    std::string drain() {
        std::string out;
        char buffer[256];
        ssize_t got = 0;
        while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, got);
        return out;
    }
};

}  // namespace skrq_test
