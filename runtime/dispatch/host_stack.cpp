/*
 * Runs a body where 64 MiB of stack are free, judging the room by the distance from the current
 * frame down to the low end of the calling thread's stack. A main thread that is short gets its
 * soft limit raised and is measured again. If the room is still too small, a new thread runs the
 * body while the caller waits, and a ThreadCall carries any exception back.
 */
#include "runtime/dispatch/host_stack.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <string>

#include "runtime/base/error.h"

namespace quorvex {

namespace {

std::uintptr_t current_frame() noexcept {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

// On Linux the thread id equals the process id only in the process's first thread.
bool on_main_thread() noexcept { return syscall(SYS_gettid) == getpid(); }

// The main thread's stack grows on demand up to the soft limit, so raising the limit before
// the loop starts is enough; glibc reports the room against the mapping below the stack.
void raise_main_stack_limit() noexcept {
    rlimit limit{};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
    // 64 MiB plus 8 is 72 MiB: a soft limit of 8 MiB becomes 72, or 32 under a hard limit of 32,
    // which is still too little and leads to the new thread.
    const rlim_t wanted = kGuestStackBytes + (rlim_t{8} << 20);
    if (limit.rlim_cur >= wanted) return;
    limit.rlim_cur =
        limit.rlim_max == RLIM_INFINITY || limit.rlim_max >= wanted ? wanted : limit.rlim_max;
    setrlimit(RLIMIT_STACK, &limit);
}

struct ThreadCall {
    const std::function<void()>* body;
    std::exception_ptr failure;
};

void* thread_main(void* argument) {
    auto* call = static_cast<ThreadCall*>(argument);
    try {
        (*call->body)();
    } catch (...) {
        // An exception that left a thread's start function would end the process, so it is kept
        // for the caller to rethrow.
        call->failure = std::current_exception();
    }
    return nullptr;
}

}  // namespace

std::uintptr_t host_stack_low() noexcept {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* address = nullptr;
    std::size_t size = 0;
    const int result = pthread_attr_getstack(&attr, &address, &size);
    pthread_attr_destroy(&attr);
    return result == 0 ? reinterpret_cast<std::uintptr_t>(address) : 0;
}

std::size_t host_stack_room() noexcept {
    const std::uintptr_t low = host_stack_low();
    const std::uintptr_t here = current_frame();
    return low != 0 && here > low ? here - low : 0;
}

void run_on_guest_stack(const std::function<void()>& body) {
    if (on_main_thread() && host_stack_room() < kGuestStackBytes) raise_main_stack_limit();
    if (host_stack_room() >= kGuestStackBytes) {
        body();
        return;
    }
    // The new thread gets the guest's room plus what the thread itself needs to start.
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int result = pthread_attr_setstacksize(&attr, kGuestStackBytes + kHostStackReserve);
    ThreadCall call{&body, nullptr};
    pthread_t thread{};
    if (result == 0) result = pthread_create(&thread, &attr, &thread_main, &call);
    pthread_attr_destroy(&attr);
    if (result != 0)
        throw Error("Cannot start the guest thread with a " +
                    std::to_string(kGuestStackBytes >> 20) +
                    " MiB stack: " + std::strerror(result));
    // The thread reads and writes call, which lives in this frame, so the join must come before
    // failure is read and before this function returns.
    pthread_join(thread, nullptr);
    if (call.failure) std::rethrow_exception(call.failure);
}

}  // namespace quorvex
