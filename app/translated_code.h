#pragma once
// The entry point of the translated units linked into the main program. A build with
// translated code gets its definition from the translator; this build links an empty one.

namespace quorvex {

struct CorpusRuntime;

void register_generated_functions(CorpusRuntime& runtime);

}  // namespace quorvex
