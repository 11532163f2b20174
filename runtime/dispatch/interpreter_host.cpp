// The runtime's side of the interpreter's execution interface, and the runtime forms of the
// interpreter and extra-instruction entry points that callers and tests use.

#include <string>
#include <utility>

#include "runtime/cpu/execution_host.h"
#include "runtime/cpu/extra_instructions.h"
#include "runtime/cpu/interpreter.h"
#include "runtime/cpu/interpreter_state.h"
#include "runtime/runtime.h"

namespace quorvex {
namespace {

// The user pointer must be the Runtime that interpret_allegrex puts in its host table: the cast is
// unchecked, and another type behind it would be undefined behaviour.
Runtime& runtime_of(void* user) { return *static_cast<Runtime*>(user); }
// Overload resolution picks this form in the callbacks that take a const pointer, which limits
// them to the Runtime's const methods.
const Runtime& runtime_of(const void* user) { return *static_cast<const Runtime*>(user); }

bool has_translated_code(const void* user, std::uint32_t address) {
    return runtime_of(user).has_function(address);
}
void stop(void* user, std::string reason) { runtime_of(user).stop(std::move(reason)); }
bool stopped(const void* user) { return runtime_of(user).stopped(); }
void unsupported(void* user, std::uint32_t pc, std::uint32_t word, const std::string& reason) {
    runtime_of(user).unsupported(pc, word, reason);
}
void arithmetic_overflow(void* user, std::uint32_t pc, std::uint32_t word) {
    runtime_of(user).arithmetic_overflow(pc, word);
}

}  // namespace

InterpreterExit interpret_allegrex(Runtime& runtime, AllegrexContext& context,
                                   std::uint64_t budget) {
    // The table borrows the runtime's memory, interpreter state and code generation by address and
    // lives only for this call, so the interpreter must not keep a pointer to it. Its designated
    // fields have to stay in the declaration order of ExecutionHost, as C++ requires.
    const ExecutionHost host{.user = &runtime,
                             .memory = &runtime.memory(),
                             .state = &runtime.interpreter(),
                             .has_translated_code = &has_translated_code,
                             .code_generation = &runtime.code_generation(),
                             .stop = &stop,
                             .stopped = &stopped,
                             .unsupported = &unsupported,
                             .arithmetic_overflow = &arithmetic_overflow};
    // An ExecutionHost as the first argument selects the other overload, so this is not recursion.
    return interpret_allegrex(host, context, budget);
}

void invalidate_interpreter_code(Runtime& runtime, std::uint32_t address, std::uint64_t size) {
    runtime.interpreter().invalidate_code(address, size);
}

void execute_extra_instruction(Runtime& runtime, AllegrexContext& context, std::uint32_t address,
                               std::uint32_t word) {
    // The memory in place of the runtime selects another overload, which is handed no
    // ExecutionHost and so none of the callbacks above.
    execute_extra_instruction(runtime.memory(), context, address, word);
}

}  // namespace quorvex
