// What a guest thread holds in the kernel beyond its own record: the mutexes it locked and the
// callbacks it created. The console gives them up when the thread ends, so that nobody waits
// for an owner that will never unlock and no callback is notified for a thread that is gone.

#include <iostream>
#include <vector>

#include "hle/kernel/kernel.h"
#include "hle/kernel/kernel_state.h"

namespace varnel {

void Kernel::release_mutexes_of(std::int32_t thread) {
    Impl& s = *impl;
    std::vector<std::int32_t> held;
    for (auto& [uid, mutex] : s.mutexes) {
        if (mutex.lightweight || mutex.lock_count == 0 || mutex.owner != thread) continue;
        mutex.lock_count = 0;
        mutex.owner = 0;
        held.push_back(uid);
    }
    for (const std::int32_t uid : held) {
        if (s.settings.trace)
            std::cerr << "[kernel] mutex uid=" << uid << " freed: owner " << thread << " ended\n";
        release_mutex_waiters(uid);
    }
}

void Kernel::delete_callbacks_of(std::int32_t thread) {
    std::erase_if(impl->callbacks,
                  [thread](const auto& entry) { return entry.second.thread == thread; });
}

}  // namespace varnel
