// An extension module that calls into the game: a nested call with up to eight arguments, a
// guest call queued as an interrupt, and the thread id it sees.

#include <array>
#include <cstdint>

#include "app/system/hle_extension.h"

namespace {

using quorvex::AllegrexContext;
namespace ext = varnel::hle_extension;

constexpr std::uint32_t kTarget = 0x08805000;

std::uint32_t g_queued_result = 0;

// a0 is the argument count; the arguments are 0x10, 0x11, ...
void call_with_arguments(AllegrexContext& context, std::uint32_t count) {
    std::array<std::uint32_t, 9> arguments{};
    for (std::uint32_t i = 0; i < arguments.size(); ++i) arguments[i] = 0x10 + i;
    ext::call_guest(context, kTarget, std::span(arguments).first(count),
                    [](AllegrexContext& live, std::uint32_t v0) { ext::finish(live, v0 + 1); });
}

std::uint32_t queue_call(std::uint32_t argument) {
    const std::uint32_t arguments[] = {argument, 2, 3, 4, 5};
    ext::queue_guest_call(kTarget, arguments, [](std::uint32_t v0) { g_queued_result = v0; });
    return 0;
}

std::int32_t thread_id() { return ext::current_thread_id(); }
std::uint32_t queued_result() { return g_queued_result; }

void register_guest_calls(ext::Registry& registry) {
    registry.add({.module = "sceExtTest",
                  .nid = 0xE0000001,
                  .name = "sceExtCallGuest",
                  .handler = varnel::bind_hle<&call_with_arguments>()});
    registry.add({.module = "sceExtTest",
                  .nid = 0xE0000002,
                  .name = "sceExtQueueGuestCall",
                  .handler = varnel::bind_hle<&queue_call>()});
    registry.add({.module = "sceExtTest",
                  .nid = 0xE0000003,
                  .name = "sceExtThreadId",
                  .handler = varnel::bind_hle<&thread_id>()});
    registry.add({.module = "sceExtTest",
                  .nid = 0xE0000004,
                  .name = "sceExtQueuedResult",
                  .handler = varnel::bind_hle<&queued_result>()});
}

const varnel::HleExtensionModule guest_calls_module{0, "guest_calls", "1.0", "calls into the game",
                                                    register_guest_calls};
VARNEL_HLE_EXTENSION(guest_calls_module);

}  // namespace
