// The calls extension functions use to talk to the guest kernel. Each forwards to the kernel of
// the process; all of them run on the main thread inside HLE calls.

#include "app/profile/env.h"
#include "hle/hle_extension.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/kernel.h"
#include "runtime/thread_identity.h"

namespace varnel::hle_extension {

namespace {

// The guest thread identity the kernel publishes while an interrupt handler's context is live.
constexpr std::int32_t kInterruptUid = -2;

}  // namespace

std::int32_t current_thread_id() {
    if (quorvex::runtime_thread_uid() == kInterruptUid) return 0;
    return kernel().current_uid();
}

void delay(quorvex::AllegrexContext& context, std::uint64_t microseconds, std::uint32_t result) {
    kernel().delay_current(context, microseconds, result);
}

void wait_host(quorvex::AllegrexContext& context, std::optional<std::uint64_t> timeout_us,
               std::function<std::optional<std::uint32_t>(bool timed_out)> poll) {
    kernel().wait_host(context, timeout_us, std::move(poll));
}

void finish(quorvex::AllegrexContext& context, std::uint32_t result) {
    kernel().finish(context, result);
}

void finish64(quorvex::AllegrexContext& context, std::uint64_t result) {
    kernel().finish64(context, result);
}

std::uint64_t now_us() { return kernel().now_us(); }

std::optional<std::string> env(std::string_view name) { return varnel::env(name); }

void log_once(std::string_view key, std::string_view text) {
    varnel::log_once("hle-extension:" + std::string(key), text);
}

}  // namespace varnel::hle_extension
