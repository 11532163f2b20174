/*
 * Launches the desktop opener with posix_spawnp and leaves waiting for it to a detached thread, so
 * only a failed start is reported, not the opener's own exit status.
 */
#include "platform/url_opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace varnel::platform {

std::string open_url(const std::string& url) {
    std::string program = "xdg-open";
    std::vector<char*> argv{program.data(), const_cast<char*>(url.c_str()), nullptr};
    pid_t pid = -1;
    const int error = ::posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (error != 0) return program + ": " + std::strerror(error);
    // `pid` is captured by value because the thread outlives this call.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {}
    }).detach();
    return {};
}

}  // namespace varnel::platform
