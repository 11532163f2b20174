/*
 * Turns the runtime's methods into plain functions that translated code can call through one
 * constant table. Each slot that takes a CorpusRuntime casts it back to the Runtime it belongs to
 * and forwards the call with the arguments in the order the method expects. The slots keep no
 * state of their own, so guest registers stay in the context and everything else in the runtime.
 * Both table accessors return the same object.
 */
#include "runtime/host_api.h"

#include "runtime/cpu/extra_instructions.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace quorvex {

namespace {

Runtime& host_of(CorpusRuntime& runtime) { return RuntimeCorpusHost::host(runtime); }

bool chained_call_slot(CorpusRuntime& runtime, AllegrexContext& context, const AotFastView* view) {
    return host_of(runtime).invoke_chained_call(context, view);
}
bool chained_unit_slot(CorpusRuntime& runtime, AllegrexContext& context, std::uint32_t unit,
                       const AotFastView* view) {
    return host_of(runtime).invoke_chained_unit(context, unit, view);
}
bool starvation_boundary_slot(CorpusRuntime& runtime, AllegrexContext& context) {
    return host_of(runtime).run_starvation_boundary(context);
}
void unsupported_slot(CorpusRuntime& runtime, std::uint32_t pc, std::uint32_t word,
                      const char* reason) {
    // A null C string becomes empty text here, as in the import and registration slots, so the
    // runtime methods never receive a null name or reason.
    host_of(runtime).unsupported(pc, word, reason != nullptr ? reason : "");
}
void overflow_slot(CorpusRuntime& runtime, std::uint32_t pc, std::uint32_t word) {
    host_of(runtime).arithmetic_overflow(pc, word);
}
bool stopped_slot(const CorpusRuntime& runtime) {
    // The stop flag is read through a const runtime, which host_of does not accept, hence the
    // const overload of host.
    return RuntimeCorpusHost::host(runtime).stopped();
}
void import_cached_slot(CorpusRuntime& runtime, std::uint32_t index, const char* module,
                        std::uint32_t nid, AllegrexContext& context) {
    host_of(runtime).invoke_import_cached(index, module != nullptr ? module : "", nid, context);
}
// The two token slots take no runtime argument, so the free functions behind them must find the
// current execution context themselves.
RuntimeExecutionContextToken capture_slot() { return capture_runtime_execution_context(); }
bool matches_slot(RuntimeExecutionContextToken token) {
    return runtime_execution_context_matches(token);
}
void extra_instruction_slot(CorpusRuntime& runtime, AllegrexContext& context, std::uint32_t pc,
                            std::uint32_t word) {
    execute_extra_instruction(host_of(runtime), context, pc, word);
}
// These loads replace only part of a word, so the caller passes the register's present value and
// gets the merged word back as the result.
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

// The entries are matched to the fields of CorpusHostApi by position. The left and right loads
// share one signature, as do the two stores, so swapping a pair would still compile and exchange
// their meaning.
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
    // The downcast is valid only because the object is always created as a Runtime; a bare
    // CorpusRuntime passed here would be undefined behaviour.
    return static_cast<Runtime&>(runtime);
}
const Runtime& RuntimeCorpusHost::host(const CorpusRuntime& runtime) noexcept {
    return static_cast<const Runtime&>(runtime);
}

const CorpusHostApi& corpus_host_api() noexcept { return kHostTable; }

}  // namespace quorvex
