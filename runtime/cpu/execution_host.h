#pragma once
// What the interpreter needs from whoever runs it: guest memory, its state, the "translated code
// here?" lookup, and the stop and fault reports. A plain table of function pointers with a
// user-data pointer, so that the CPU area depends on nothing above it; the runtime fills one in
// for each run.

#include <cstdint>
#include <string>

namespace quorvex {

class GuestMemory;
class InterpreterState;

struct ExecutionHost {
    void* user = nullptr;  // handed back to every function below
    GuestMemory* memory = nullptr;
    InterpreterState* state = nullptr;

    // Whether translated code is registered at the address; the run leaves for it. The answer
    // may be remembered for the rest of the run: nothing registers code while the interpreter
    // runs (a host that handles an unsupported instruction does so after the run has ended).
    bool (*has_translated_code)(const void* user, std::uint32_t address) = nullptr;
    // When set, a number the host changes whenever its translated code may have changed: the
    // answers above are then remembered across runs while it stays the same. Null: per run.
    const std::uint64_t* code_generation = nullptr;
    // Ends the run with a reason; the latest reason wins.
    void (*stop)(void* user, std::string reason) = nullptr;
    bool (*stopped)(const void* user) = nullptr;
    // An instruction that cannot run at pc. The host either stops the run or handles it (the
    // guest then continues at pc, outside this run).
    void (*unsupported)(void* user, std::uint32_t pc, std::uint32_t word,
                        const std::string& reason) = nullptr;
    // add or sub overflowed at pc; the host stops the run.
    void (*arithmetic_overflow)(void* user, std::uint32_t pc, std::uint32_t word) = nullptr;
};

}  // namespace quorvex
