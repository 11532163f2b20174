// This build carries no translated code: the translator's units would define this function.
// With nothing registered, every guest function runs under the interpreter.

#include "app/translated_code.h"

namespace quorvex {

void register_generated_functions(CorpusRuntime&) {}

}  // namespace quorvex
