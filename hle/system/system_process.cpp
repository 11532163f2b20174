// "LoadExecForUser", "StdioForUser" and "ModuleMgrForUser": leaving the game, the standard
// stream descriptors and modules, which are answered as the console's stock modules without
// loading anything.

#include <array>
#include <iostream>
#include <string>
#include <string_view>

#include "hle/io/file_io.h"
#include "hle/io/io_state.h"
#include "hle/kernel/hle_binder.h"
#include "hle/kernel/hle_helpers.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/kernel.h"
#include "hle/system/system_groups.h"
#include "runtime/base/error.h"
#include "runtime/cpu/context.h"
#include "runtime/memory/memory.h"
#include "runtime/runtime.h"

namespace varnel {
namespace {

using quorvex::AllegrexContext;

constexpr const char* kLoadExec = "LoadExecForUser";
constexpr const char* kStdio = "StdioForUser";
constexpr const char* kModules = "ModuleMgrForUser";
// Both load calls read this many bytes from the start of a file, so a header that begins too far
// in for its 43 bytes to fit is not found.
constexpr std::size_t kHeaderBytes = 256;
constexpr std::uint32_t kOwnModuleId = 0x01000001;

constexpr std::string_view kModuleMagic = "~PSP";
constexpr std::size_t kNameOffset = 10;  // from the magic
constexpr std::size_t kNameLimit = 28;
// The name scan reaches at most offset 10 + 28 = 38 from the magic. That is below 43, so a match
// that passes this minimum keeps the scan inside the bytes that were read.
constexpr std::size_t kHeaderMinimum = 43;  // magic to the end of the name

// The module name in a header's first bytes, or "unknown".
std::string module_name(const std::uint8_t* bytes, std::size_t count) {
    // The magic may stand at any offset. The sum is on the left because `count - kHeaderMinimum`
    // would wrap for a short read; with 256 bytes the last offset tried is 213, and with fewer
    // than 43 the loop does not run.
    for (std::size_t o = 0; o + kHeaderMinimum <= count; ++o) {
        if (std::string_view(reinterpret_cast<const char*>(bytes + o), kModuleMagic.size()) !=
            kModuleMagic)
            continue;
        const char* name = reinterpret_cast<const char*>(bytes + o + kNameOffset);
        // A name that fills all 28 bytes has no zero byte, so the limit ends it.
        std::size_t length = 0;
        while (length < kNameLimit && name[length] != '\0') ++length;
        return std::string(name, length);
    }
    return "unknown";
}

// Each call takes a new id, so loading one file twice gives two ids. The name found in the header
// goes into the log and has no effect on the answer; "unknown" gets an id as well.
std::uint32_t answer_loaded_module(Kernel& k, const std::uint8_t* bytes, std::size_t count,
                                   const std::string& source) {
    const std::string name = module_name(bytes, count);
    const std::int32_t uid = k.allocate_uid();
    log_once("module:" + name, "[module] loaded stock module " + name + source + " (HLE)");
    return static_cast<std::uint32_t>(uid);
}

std::uint32_t answer_zero() { return 0; }
std::uint32_t answer_stdout() { return 1; }
std::uint32_t answer_stderr() { return 2; }
// Serves both the lookup of the caller's module and the lookup by address; the address is not
// looked at.
std::uint32_t answer_own_module() { return kOwnModuleId; }

void sceKernelExitGame(quorvex::Runtime& runtime) {
    runtime.stop("guest called sceKernelExitGame");
}

// A read shorter than a header still answers with an id, under the name "unknown".
std::uint32_t sceKernelLoadModuleByID(Kernel& k, std::uint32_t fd) {
    std::array<std::uint8_t, kHeaderBytes> bytes{};
    const std::uint64_t count = read_open_file(io_state(k), fd, 0, bytes.data(), bytes.size());
    return answer_loaded_module(k, bytes.data(), static_cast<std::size_t>(count), "");
}

std::uint32_t sceKernelLoadModule(Kernel& k, GuestPtr<char> path_text) {
    const std::optional<std::string> text = read_guest_path(path_text);
    if (!text) return kIoErrorIllegalAddress;
    const std::string& path = *text;
    std::array<std::uint8_t, kHeaderBytes> bytes{};
    const std::int64_t count = read_guest_file(io_state(k), path, 0, bytes.data(), bytes.size());
    // Must come before the cast to `std::size_t`: a negative count would turn into a huge size and
    // the scan would leave the 256-byte array. The low 32 bits of the negative count are the
    // guest's error code.
    if (count < 0) {
        const auto code = static_cast<std::uint32_t>(count);
        std::cerr << "[module] cannot load " << path << ": " << quorvex::hex32(code) << '\n';
        return code;
    }
    return answer_loaded_module(k, bytes.data(), static_cast<std::size_t>(count), " from " + path);
}

// Start, stop and unload answer the id they are given; each says once that it was called.
quorvex::HleFunction bind_module_operation(const HleRegistrar& r, const char* name) {
    // One callable is made per name because the guest passes no name to log. The lambda keeps the
    // bare pointer and outlives this call, so `name` must be a string literal or live as long as
    // the registration.
    const auto operation = [name](std::uint32_t uid) -> std::uint32_t {
        log_once(std::string("module-op:") + name, std::string("[module] ") + name);
        return uid;
    };
    return r.bind_callable(operation);
}

// The unnamed guest argument holds its place so that `status` is taken from the second one. The
// calling thread ends with that status; no module id is looked at.
void sceKernelStopUnloadSelfModuleWithStatus(Kernel& k, AllegrexContext& context, std::uint32_t,
                                             std::int32_t status) {
    k.exit_current_thread(context, status, true);
}

}  // namespace

namespace system {

void register_process(HleRegistrar& r) {
    // The callback is acknowledged with 0 and not recorded.
    r.add<&answer_zero>(kLoadExec, "sceKernelRegisterExitCallback");
    r.add<&sceKernelExitGame>(kLoadExec, "sceKernelExitGame");
    r.add<&answer_zero>(kStdio, "sceKernelStdin");
    r.add<&answer_stdout>(kStdio, "sceKernelStdout");
    r.add<&answer_stderr>(kStdio, "sceKernelStderr");
    r.add<&answer_own_module>(kModules, "sceKernelGetModuleId");
    r.add<&answer_own_module>(kModules, "sceKernelGetModuleIdByAddress");
    r.add<&sceKernelLoadModuleByID>(kModules, "sceKernelLoadModuleByID");
    r.add<&sceKernelLoadModule>(kModules, "sceKernelLoadModule");
    for (const char* name :
         {"sceKernelStartModule", "sceKernelStopModule", "sceKernelUnloadModule"})
        r.add(kModules, name, bind_module_operation(r, name));
    r.add<&sceKernelStopUnloadSelfModuleWithStatus>(kModules,
                                                    "sceKernelStopUnloadSelfModuleWithStatus");
}

}  // namespace system
}  // namespace varnel
