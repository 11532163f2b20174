#include "runtime/thread_identity.h"

#include <algorithm>
#include <cstring>

namespace quorvex {

std::uint64_t g_runtime_thread_switch_generation_fast = 0;

namespace {

constexpr std::size_t kMaxNameBytes = 63;

std::int32_t g_thread_uid = -1;
char g_thread_name[kMaxNameBytes + 1] = {};
std::uint32_t g_dispatch_pc = 0;

}  // namespace

void reset_runtime_thread_identity() noexcept {
    ++g_runtime_thread_switch_generation_fast;
    g_thread_uid = -1;
    g_thread_name[0] = '\0';
    g_dispatch_pc = 0;
}

void set_runtime_thread_identity(std::int32_t uid, std::string_view name) noexcept {
    if (uid != g_thread_uid) ++g_runtime_thread_switch_generation_fast;
    g_thread_uid = uid;
    const std::size_t length = std::min(name.size(), kMaxNameBytes);
    std::memcpy(g_thread_name, name.data(), length);
    g_thread_name[length] = '\0';
}

std::int32_t runtime_thread_uid() noexcept { return g_thread_uid; }
const char* runtime_thread_name() noexcept { return g_thread_name; }
std::uint64_t runtime_thread_switch_generation() noexcept {
    return g_runtime_thread_switch_generation_fast;
}

RuntimeExecutionContextToken capture_runtime_execution_context() noexcept {
    return {g_thread_uid, g_runtime_thread_switch_generation_fast};
}
bool runtime_execution_context_matches(RuntimeExecutionContextToken token) noexcept {
    return token.thread_uid == g_thread_uid &&
           token.generation == g_runtime_thread_switch_generation_fast;
}
bool runtime_thread_switch_generation_matches(std::uint64_t generation) noexcept {
    return generation == g_runtime_thread_switch_generation_fast;
}

std::uint32_t runtime_dispatch_pc() noexcept { return g_dispatch_pc; }
void set_runtime_dispatch_pc(std::uint32_t pc) noexcept { g_dispatch_pc = pc; }

WriteWatchLabel runtime_write_label(void*) noexcept {
    return {g_thread_uid, g_thread_name, g_dispatch_pc};
}

}  // namespace quorvex
