/*
 * Puts the calling thread under Linux's batch scheduling policy, ignoring a refusal.
 */
#include "platform/background_thread.h"

#include <pthread.h>
#include <sched.h>

namespace varnel::platform {

void run_in_background() {
    // SCHED_BATCH accepts only priority 0, which the empty braces give.
    const sched_param parameters{};
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &parameters);
}

}  // namespace varnel::platform
