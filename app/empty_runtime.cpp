/*
 * Decides from the function count whether a run goes on: any function lets it pass silently, and
 * none ends it only when the interpreter is off.
 */
#include "app/empty_runtime.h"

namespace varnel {

std::optional<int> empty_runtime_exit(std::size_t function_count, bool interpreter_enabled,
                                      std::ostream& out) {
    if (function_count != 0) return std::nullopt;
    if (interpreter_enabled) {
        out << "No recompiled code is linked; running under the interpreter.\n";
        return std::nullopt;
    }
    out << "No recompiled code is linked, and the interpreter is off "
           "(QUORVEX_NO_INTERPRETER). Generate the corpus and rebuild.\n";
    return 3;
}

}  // namespace varnel
