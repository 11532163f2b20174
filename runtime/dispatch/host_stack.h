#pragma once
// The host stack that guest code runs on. Translated frames nest up to the chaining limit on
// the thread that runs the dispatch loop, each with up to tens of kilobytes of locals, so the
// loop needs a deep stack: 64 MiB on the main thread (its limit is raised when it can be), or
// a thread made with that much when it cannot.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace quorvex {

inline constexpr std::size_t kGuestStackBytes = std::size_t{64} << 20;

// Stack bytes a chained translated frame is allowed when the chain depth is fitted to the
// stack, and the part of the stack kept for the host work at the deepest frame (HLE calls,
// the kernel, the renderer).
inline constexpr std::size_t kChainFrameAllowance = std::size_t{12} << 10;
inline constexpr std::size_t kHostStackReserve = std::size_t{1} << 20;

// Lowest usable address of the calling thread's stack; 0 when it cannot be told.
std::uintptr_t host_stack_low() noexcept;
// Stack bytes still free below the caller's frame; 0 when they cannot be told.
std::size_t host_stack_room() noexcept;

// The deepest chain that fits in `room` bytes of stack (kHostStackReserve kept aside).
constexpr std::uint32_t chain_depth_for_stack(std::size_t room) noexcept {
    if (room <= kHostStackReserve) return 0;
    const std::size_t depth = (room - kHostStackReserve) / kChainFrameAllowance;
    return depth > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(depth);
}

// Runs `body` where kGuestStackBytes of stack are free: on the calling thread when it has
// them (the main thread's stack limit is raised first when the hard limit allows), otherwise
// on a new thread created with that stack, which the caller waits for. An exception thrown by
// `body` is rethrown to the caller. Failing to create the thread throws Error.
void run_on_guest_stack(const std::function<void()>& body);

}  // namespace quorvex
