// The asynchronous file calls: each operation runs to its end inside the call that starts it;
// only its result waits in the descriptor until the guest collects it.
#include <iostream>
#include <variant>

#include "hle/io/io_state.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/kernel.h"
#include "runtime/base/error.h"

namespace varnel {

namespace {

using quorvex::hex32;

// Looks up the descriptor an operation is to start on and gives either its table entry or the
// error code for the guest. An unknown number is reported before a busy one.
std::variant<OpenFile*, std::uint32_t> async_target(IoState& io, std::uint32_t fd) {
    auto it = io.files.find(fd);
    if (it == io.files.end()) return kIoErrorBadDescriptor;
    // One result fits in an entry, so a second operation is refused until the first is collected.
    // An entry marked for closing is refused too, so nothing new starts on a closed file.
    if (it->second.async_pending || it->second.close_when_collected) return kIoErrorAsyncBusy;
    return &it->second;
}

// Stores the result and the pending flag before notifying, so a handler that collects finds them
// set. A callback of 0 means none is registered.
void complete_async(Kernel& kernel, OpenFile& file, std::int64_t result) {
    file.async_result = result;
    file.async_pending = true;
    if (file.async_callback != 0) {
        kernel.notify_callback(static_cast<std::int32_t>(file.async_callback),
                               file.async_callback_arg);
    }
}

// Starts an operation on a descriptor: busy and unknown descriptors are the answer, the
// operation's own failure is its result.
template <typename Operation>
std::uint32_t start_async(Kernel& kernel, IoState& io, std::uint32_t fd, Operation operation) {
    // Checked before the operation runs: a refused call has no side effects and leaves the
    // uncollected result intact.
    auto target = async_target(io, fd);
    if (auto* error = std::get_if<std::uint32_t>(&target)) return *error;
    // A negative result is not returned here; the guest gets 0 for the start and meets the failure
    // on collecting. The operation must leave fd in the table, as at() throws otherwise.
    const std::int64_t result = operation();
    // The operation may have changed the table; find the entry again.
    complete_async(kernel, io.files.at(fd), result);
    return 0;
}

// Keeps the low 32 bits and extends their sign, so an error code held as a positive number becomes
// negative: 0x80000001 turns from 2147483649 into -2147483647. Seeks skip this, since it would cut
// a 64-bit offset.
std::int64_t widen(std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

}  // namespace

std::uint32_t sceIoIoctlAsync(Kernel& kernel, IoState& io, quorvex::GuestMemory& memory,
                              std::uint32_t fd, std::uint32_t command, GuestPtr<std::uint8_t> input,
                              std::uint32_t input_length, GuestPtr<std::uint8_t> output,
                              std::uint32_t output_length) {
    // Capturing by reference is sound because start_async runs the lambda before it returns.
    return start_async(kernel, io, fd, [&] {
        return widen(
            ioctl_descriptor(io, memory, fd, command, input, input_length, output, output_length));
    });
}

std::uint32_t sceIoOpenAsync(IoState& io, GuestPtr<char> path_text, std::uint32_t flags,
                             std::uint32_t /*mode*/) {
    const std::optional<std::string> text = read_guest_path(path_text);
    // The one failure returned directly; no descriptor is made for it.
    if (!text) return kIoErrorIllegalAddress;
    const std::string& path = *text;
    const std::int64_t result = open_guest_file(io, path, flags);
    if (trace_io_enabled() || result < 0) {
        std::cerr << "[io] open async " << path << " flags=" << hex32(flags) << " -> "
                  << hex32(static_cast<std::uint32_t>(result)) << '\n';
    }
    std::uint32_t fd;
    // A failed open still needs a descriptor to carry its error, so a closed placeholder takes a
    // free number and goes away once the result is collected.
    if (result < 0) {
        OpenFile placeholder;
        placeholder.kind = kClosedPlaceholder;
        placeholder.path = path;
        placeholder.close_when_collected = true;
        fd = free_descriptor(io);
        io.files.emplace(fd, std::move(placeholder));
    } else {
        fd = static_cast<std::uint32_t>(result);
    }
    // No callback is notified here; one registered while this result is pending is notified by
    // sceIoSetAsyncCallback.
    OpenFile& file = io.files.at(fd);
    file.async_result = result;
    file.async_pending = true;
    return fd;
}

std::uint32_t sceIoCloseAsync(Kernel& kernel, IoState& io, std::uint32_t fd) {
    auto target = async_target(io, fd);
    if (auto* error = std::get_if<std::uint32_t>(&target)) return *error;
    OpenFile& file = *std::get<OpenFile*>(target);
    // The stream and filter are released at once, but the entry stays to hold the result, so the
    // number remains taken until collection.
    file.stream.reset();
    file.filter.reset();
    file.kind = kClosedPlaceholder;
    file.close_when_collected = true;
    complete_async(kernel, file, 0);
    return 0;
}

std::uint32_t sceIoReadAsync(Kernel& kernel, IoState& io, std::uint32_t fd,
                             GuestPtr<std::uint8_t> buffer, std::uint32_t length) {
    return start_async(kernel, io, fd, [&] {
        return widen(read_descriptor(kernel, io, buffer.memory(), fd, buffer.address(), length));
    });
}

std::uint32_t sceIoWriteAsync(Kernel& kernel, IoState& io, std::uint32_t fd,
                              GuestPtr<std::uint8_t> buffer, std::uint32_t length) {
    return start_async(kernel, io, fd, [&] {
        return widen(write_descriptor(io, buffer.memory(), fd, buffer.address(), length));
    });
}

std::uint32_t sceIoLseekAsync(Kernel& kernel, IoState& io, std::uint32_t fd, std::int64_t offset,
                              std::uint32_t whence) {
    return start_async(kernel, io, fd, [&] { return seek_descriptor(io, fd, offset, whence); });
}

std::uint32_t sceIoLseek32Async(Kernel& kernel, IoState& io, std::uint32_t fd, std::int32_t offset,
                                std::uint32_t whence) {
    return start_async(kernel, io, fd, [&] { return seek_descriptor(io, fd, offset, whence); });
}

std::uint32_t sceIoGetAsyncStat(IoState& io, std::uint32_t fd, std::uint32_t /*poll*/,
                                GuestPtr<std::int64_t> result) {
    return collect_async_result(io, fd, result);
}

// Replaces any earlier callback, and 0 removes it. If a result is already waiting, the new
// callback is notified immediately, since complete_async has already run; registering again before
// collection notifies again.
std::uint32_t sceIoSetAsyncCallback(Kernel& kernel, IoState& io, std::uint32_t fd,
                                    std::uint32_t callback, std::uint32_t argument) {
    auto it = io.files.find(fd);
    if (it == io.files.end()) return kIoErrorBadDescriptor;
    it->second.async_callback = callback;
    it->second.async_callback_arg = argument;
    if (it->second.async_pending && callback != 0) {
        kernel.notify_callback(static_cast<std::int32_t>(callback), argument);
    }
    return 0;
}

std::uint32_t sceIoChangeAsyncPriority(IoState& io, std::uint32_t fd, std::uint32_t /*priority*/) {
    // This value is accepted without a table lookup; any other must be an open descriptor. The
    // priority has no effect.
    if (fd == 0xFFFFFFFFu) return 0;
    return io.files.contains(fd) ? 0 : kIoErrorBadDescriptor;
}

std::uint32_t collect_async_result(IoState& io, std::uint32_t fd, GuestPtr<std::int64_t> result) {
    auto it = io.files.find(fd);
    if (it == io.files.end()) return kIoErrorBadDescriptor;
    OpenFile& file = it->second;
    if (!file.async_pending) return kIoErrorNoAsyncResult;
    // Tested before the flag is cleared, so a bad address leaves the result available for another
    // try.
    if (!result.usable()) return kIoErrorIllegalAddress;
    file.async_pending = false;
    // A pointer that passes the check above but tests false skips the store; the result is
    // consumed all the same.
    if (result) result.store(file.async_result);
    if (trace_io_enabled()) {
        std::cerr << "[io] async result fd=" << fd << " -> " << file.async_result << '\n';
    }
    // Must come last, as file refers into this entry and the trace above reads it.
    if (file.close_when_collected) io.files.erase(it);
    return 0;
}

void register_async_io(HleRegistrar& registrar) {
    constexpr const char* kModule = "IoFileMgrForUser";
    registrar.add<&sceIoIoctlAsync>(kModule, "sceIoIoctlAsync");
    registrar.add<&sceIoOpenAsync>(kModule, "sceIoOpenAsync");
    registrar.add<&sceIoCloseAsync>(kModule, "sceIoCloseAsync");
    registrar.add<&sceIoReadAsync>(kModule, "sceIoReadAsync");
    registrar.add<&sceIoWriteAsync>(kModule, "sceIoWriteAsync");
    registrar.add<&sceIoLseekAsync>(kModule, "sceIoLseekAsync");
    registrar.add<&sceIoLseek32Async>(kModule, "sceIoLseek32Async");
    // Waiting and polling share one function because a started operation has already finished;
    // with nothing pending they return an error instead of blocking.
    registrar.add<&collect_async_result>(kModule, "sceIoWaitAsync");
    registrar.add<&collect_async_result>(kModule, "sceIoWaitAsyncCB");
    registrar.add<&collect_async_result>(kModule, "sceIoPollAsync");
    registrar.add<&sceIoGetAsyncStat>(kModule, "sceIoGetAsyncStat");
    registrar.add<&sceIoSetAsyncCallback>(kModule, "sceIoSetAsyncCallback");
    registrar.add<&sceIoChangeAsyncPriority>(kModule, "sceIoChangeAsyncPriority");
}

}  // namespace varnel
