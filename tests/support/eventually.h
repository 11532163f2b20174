#pragma once
// Waiting for what another thread, process or the file system does: poll until it holds. The
// bound only keeps a broken run from hanging; it is far above what any machine needs, however
// busy, and is never a pass condition.

#include <dirent.h>

#include <chrono>
#include <thread>

namespace skrq_test {

inline constexpr std::chrono::seconds kEventBound{60};

// Polls `condition` every few milliseconds until it holds or `bound` passed; its last answer.
template <typename Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds bound = kEventBound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// The threads of this process as the kernel lists them. A joined thread may still be listed for
// a moment while the kernel finishes its exit, so compare with `eventually`.
inline int thread_count() {
    int count = 0;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(dir);
    }
    return count;
}

}  // namespace skrq_test
