#pragma once
// The fixture of the diagnostic loop's tests: dummy functions registered at guest addresses
// that move the pc along a route, run by Runtime::run with the diagnostics installed, and the
// diagnostic variables cleared around each case.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/base/error.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/diagnostics/diagnostics.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace quorvex::diagnostics_test {

constexpr std::uint32_t kRamSize = 32u << 20;

// Every registered function follows one route: each call moves the pc to the next address.
inline std::vector<std::uint32_t> g_route;
inline std::size_t g_position = 0;
inline std::uint64_t g_calls = 0;
inline std::uint64_t g_throw_at = 0;  // the call that throws (0: none)
inline void (*g_effect)(Runtime&, std::uint32_t pc) = nullptr;

inline void follow_route(CorpusRuntime& corpus, AllegrexContext& context) {
    Runtime& runtime = static_cast<Runtime&>(corpus);
    ++g_calls;
    if (g_calls == g_throw_at) throw Error("guest fault");
    if (g_effect != nullptr) g_effect(runtime, context.pc);
    context.gpr[0] = 0xDEAD;  // the loop puts register 0 back
    context.pc = g_route[++g_position % g_route.size()];
}

inline const char* const kVariables[] = {
    "QUORVEX_PROFILE_DISPATCH",
    "QUORVEX_PROFILE_DISPATCH_START",
    "QUORVEX_PROFILE_DISPATCH_COUNT",
    "QUORVEX_TRACE",
    "QUORVEX_TRACE_PC",
    "QUORVEX_TRACE_MEM",
    "QUORVEX_TRACE_ON_ERROR",
    "QUORVEX_HEAP_DIAG",
    "QUORVEX_REQUEST_ALLOC_DIAG",
    "QUORVEX_WORLD_STREAM_DIAG",
    "QUORVEX_WORLD_STREAM_STOP_AT_CALLBACK",
    "QUORVEX_FILE_OBJECT_DIAG",
    "QUORVEX_FILE_OBJECT_STOP_ON_NULL",
    "QUORVEX_WORLD_STREAM_MANAGER",
    "QUORVEX_STRICT_PC_PROGRESS",
};

inline std::vector<std::string> lines_with(const std::string& output, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

class DiagnosticsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kVariables) unsetenv(name);
        install_dispatch_diagnostics(runtime);
        set_interpreter_fallback_enabled(false);
        set_runtime_thread_identity(7, "worker");
        g_route.clear();
        g_position = 0;
        g_calls = 0;
        g_throw_at = 0;
        g_effect = nullptr;
    }
    void TearDown() override {
        for (const char* name : kVariables) unsetenv(name);
    }

    // Registers the route's addresses (names "fn_<hex>") and runs it from its first address.
    std::string run(std::vector<std::uint32_t> route, std::uint64_t limit) {
        g_route = std::move(route);
        g_position = 0;
        g_calls = 0;
        for (std::uint32_t pc : g_route)
            if (!runtime.has_function(pc))
                runtime.register_function(pc, follow_route, "fn_" + hex32(pc));
        ::testing::internal::CaptureStderr();
        runtime.run(g_route[0], limit);
        return ::testing::internal::GetCapturedStderr();
    }

    GuestMemory& memory() { return runtime.memory(); }
    AllegrexContext& cpu() { return runtime.cpu(); }

    Runtime runtime{kRamSize};
};

}  // namespace quorvex::diagnostics_test
