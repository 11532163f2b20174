#include "runtime/host_api.h"

#include <string>

#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace quorvex {

namespace {

Runtime& host_of(CorpusRuntime& runtime) { return RuntimeCorpusHost::host(runtime); }

// Slots whose host side is not part of this build yet stop the run with a clear reason instead
// of leaving a null pointer for translated code to jump through.
void stop_unavailable(CorpusRuntime& runtime, const char* slot) {
    host_of(runtime).stop(std::string("Host table slot ") + slot + " is not available yet");
}

bool chained_call_slot(CorpusRuntime& runtime, AllegrexContext&, const AotFastView*) {
    stop_unavailable(runtime, "invoke_chained_call");
    return false;
}
bool chained_unit_slot(CorpusRuntime& runtime, AllegrexContext&, std::uint32_t,
                       const AotFastView*) {
    stop_unavailable(runtime, "invoke_chained_unit");
    return false;
}
bool starvation_boundary_slot(CorpusRuntime& runtime, AllegrexContext&) {
    stop_unavailable(runtime, "run_starvation_boundary");
    return false;
}
void unsupported_slot(CorpusRuntime& runtime, std::uint32_t pc, std::uint32_t word,
                      const char* reason) {
    host_of(runtime).unsupported(pc, word, reason != nullptr ? reason : "");
}
void overflow_slot(CorpusRuntime& runtime, std::uint32_t pc, std::uint32_t word) {
    host_of(runtime).arithmetic_overflow(pc, word);
}
bool stopped_slot(const CorpusRuntime& runtime) { return RuntimeCorpusHost::host(runtime).stopped(); }
void import_cached_slot(CorpusRuntime& runtime, std::uint32_t, const char*, std::uint32_t,
                        AllegrexContext&) {
    stop_unavailable(runtime, "invoke_import_cached");
}
RuntimeExecutionContextToken capture_slot() { return capture_runtime_execution_context(); }
bool matches_slot(RuntimeExecutionContextToken token) {
    return runtime_execution_context_matches(token);
}
void extra_instruction_slot(CorpusRuntime& runtime, AllegrexContext&, std::uint32_t,
                            std::uint32_t) {
    stop_unavailable(runtime, "execute_extra_instruction");
}
std::uint32_t load_left_slot(CorpusRuntime& runtime, std::uint32_t address, std::uint32_t value) {
    return host_of(runtime).memory().aot_load_word_left(address, value);
}
std::uint32_t load_right_slot(CorpusRuntime& runtime, std::uint32_t address, std::uint32_t value) {
    return host_of(runtime).memory().aot_load_word_right(address, value);
}
void store_left_slot(CorpusRuntime& runtime, std::uint32_t address, std::uint32_t value) {
    host_of(runtime).memory().aot_store_word_left(address, value);
}
void store_right_slot(CorpusRuntime& runtime, std::uint32_t address, std::uint32_t value) {
    host_of(runtime).memory().aot_store_word_right(address, value);
}
void register_function_slot(CorpusRuntime& runtime, std::uint32_t address,
                            TranslatedFunction function, const char* name) {
    host_of(runtime).register_function(address, function, name != nullptr ? name : "");
}
void register_unit_slot(CorpusRuntime& runtime, std::uint32_t unit, std::uint32_t base,
                        std::uint32_t size, TranslatedFunction trampoline, UnitBlockEntry entry) {
    host_of(runtime).register_generated_unit(unit, base, size, trampoline, entry);
}

constexpr CorpusHostApi kHostTable = {
    1,
    chained_call_slot,
    chained_unit_slot,
    starvation_boundary_slot,
    unsupported_slot,
    overflow_slot,
    stopped_slot,
    import_cached_slot,
    capture_slot,
    matches_slot,
    extra_instruction_slot,
    load_left_slot,
    load_right_slot,
    store_left_slot,
    store_right_slot,
    register_function_slot,
    register_unit_slot,
};

}  // namespace

const CorpusHostApi& RuntimeCorpusHost::table() noexcept { return kHostTable; }

Runtime& RuntimeCorpusHost::host(CorpusRuntime& runtime) noexcept {
    return static_cast<Runtime&>(runtime);
}
const Runtime& RuntimeCorpusHost::host(const CorpusRuntime& runtime) noexcept {
    return static_cast<const Runtime&>(runtime);
}

const CorpusHostApi& corpus_host_api() noexcept { return kHostTable; }

}  // namespace quorvex
