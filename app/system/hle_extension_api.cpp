// The calls extension functions use to talk to the guest kernel. Each forwards to the kernel of
// the process; all of them run on the main thread inside HLE calls.

#include "app/system/hle_extension.h"
#include "hle/io/file_io.h"
#include "hle/io/io_state.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/kernel.h"
#include "profile/env.h"

namespace varnel::hle_extension {

namespace {
// The extension API is fixed and hands over no kernel, so it reaches the current run's one: an
// extension's calls only ever happen inside that run.
Kernel& run_kernel() { return kernel(); }
}  // namespace

std::int32_t current_thread_id() {
    Kernel& k = run_kernel();
    return k.in_interrupt() ? 0 : k.current_uid();
}

void call_guest(quorvex::AllegrexContext& context, std::uint32_t address,
                std::span<const std::uint32_t> arguments,
                std::function<void(quorvex::AllegrexContext&, std::uint32_t)> completion) {
    const auto [registers, count] = guest_call_arguments(arguments);
    run_kernel().call_guest(context, address, registers, std::move(completion), count);
}

void queue_guest_call(std::uint32_t address, std::span<const std::uint32_t> arguments,
                      std::function<void(std::uint32_t)> completion) {
    const auto [registers, count] = guest_call_arguments(arguments);
    InterruptCall call;
    call.handler = address;
    call.arguments = registers;
    call.count = count;
    call.completion = std::move(completion);
    run_kernel().queue_interrupt(std::move(call));
}

void delay(quorvex::AllegrexContext& context, std::uint64_t microseconds, std::uint32_t result) {
    run_kernel().delay_current(context, microseconds, result);
}

void wait_host(quorvex::AllegrexContext& context, std::optional<std::uint64_t> timeout_us,
               std::function<std::optional<std::uint32_t>(bool timed_out)> poll) {
    run_kernel().wait_host(context, timeout_us, std::move(poll));
}

void finish(quorvex::AllegrexContext& context, std::uint32_t result) {
    run_kernel().finish(context, result);
}

void finish64(quorvex::AllegrexContext& context, std::uint64_t result) {
    run_kernel().finish64(context, result);
}

std::uint64_t now_us() { return run_kernel().now_us(); }

std::optional<std::string> env(std::string_view name) { return varnel::env(name); }

void log_once(std::string_view key, std::string_view text) {
    varnel::log_once("hle-extension:" + std::string(key), text);
}

std::uint64_t read_open_file(std::uint32_t fd, std::uint64_t offset,
                             std::span<std::uint8_t> destination) {
    return varnel::read_open_file(io_state(run_kernel()), fd, offset, destination.data(),
                                  destination.size());
}

bool set_file_filter(std::uint32_t fd, std::shared_ptr<FileFilter> filter) {
    return set_open_file_filter(io_state(run_kernel()), fd, std::move(filter));
}

}  // namespace varnel::hle_extension
