#pragma once
// A run whose runtime holds no function at all once the guest system is installed: it can go
// on only under the interpreter.

#include <cstddef>
#include <optional>
#include <ostream>

namespace varnel {

// The program's exit code 3 when the runtime holds no function and the interpreter is off;
// nothing when the run goes on. With no function it says which of the two it is on `out`.
std::optional<int> empty_runtime_exit(std::size_t function_count, bool interpreter_enabled,
                                      std::ostream& out);

}  // namespace varnel
