#pragma once
// The host table: the only way translated code (linked units, overlay modules, corpus
// libraries) calls back into the runtime. A version word and sixteen slots of plain function
// pointers with plain arguments; its layout and the meaning of every slot are the interface.

#include <cstdint>

namespace quorvex {

struct AllegrexContext;
struct AotFastView;
struct CorpusRuntime;
class Runtime;

// A translated function: runs guest code from the context's pc and returns with the pc at the
// next guest address to dispatch.
using TranslatedFunction = void (*)(CorpusRuntime& runtime, AllegrexContext& context);

// A translated unit's block entry. Block 0 finds the block from the context pc; any other
// number enters that block directly.
using UnitBlockEntry = void (*)(CorpusRuntime& runtime, AllegrexContext& context,
                                std::uint16_t block, const AotFastView& view);

// Which guest thread ran, and in which switch generation, when the token was taken.
struct RuntimeExecutionContextToken {
    std::int32_t thread_uid;
    std::uint64_t generation;
};

struct CorpusHostApi {
    std::uint32_t version;  // 1
    // 1: nested call at the context pc (the view may be null).
    bool (*invoke_chained_call)(CorpusRuntime& runtime, AllegrexContext& context,
                                const AotFastView* view);
    // 2: nested call into a known unit.
    bool (*invoke_chained_unit)(CorpusRuntime& runtime, AllegrexContext& context,
                                std::uint32_t unit, const AotFastView* view);
    // 3: cooperative yield boundary.
    bool (*run_starvation_boundary)(CorpusRuntime& runtime, AllegrexContext& context);
    // 4: an instruction translated code cannot run (stops the run unless a hook takes it).
    void (*unsupported)(CorpusRuntime& runtime, std::uint32_t pc, std::uint32_t word,
                        const char* reason);
    // 5: a trapping add or sub overflowed.
    void (*arithmetic_overflow)(CorpusRuntime& runtime, std::uint32_t pc, std::uint32_t word);
    // 6: the stop flag.
    bool (*stopped)(const CorpusRuntime& runtime);
    // 7: an import call through the per-stub cache.
    void (*invoke_import_cached)(CorpusRuntime& runtime, std::uint32_t cache_index,
                                 const char* module, std::uint32_t nid, AllegrexContext& context);
    // 8 and 9: execution-context tokens.
    RuntimeExecutionContextToken (*capture_execution_context)();
    bool (*execution_context_matches)(RuntimeExecutionContextToken token);
    // 10: an instruction outside the common set.
    void (*execute_extra_instruction)(CorpusRuntime& runtime, AllegrexContext& context,
                                      std::uint32_t pc, std::uint32_t word);
    // 11 to 14: lwl, lwr, swl, swr on the runtime's guest memory.
    std::uint32_t (*load_word_left)(CorpusRuntime& runtime, std::uint32_t address,
                                    std::uint32_t value);
    std::uint32_t (*load_word_right)(CorpusRuntime& runtime, std::uint32_t address,
                                     std::uint32_t value);
    void (*store_word_left)(CorpusRuntime& runtime, std::uint32_t address, std::uint32_t value);
    void (*store_word_right)(CorpusRuntime& runtime, std::uint32_t address, std::uint32_t value);
    // 15: bind a translated function to a guest address.
    void (*register_function)(CorpusRuntime& runtime, std::uint32_t address,
                              TranslatedFunction function, const char* name);
    // 16: enter a translated unit in the unit table.
    void (*register_generated_unit)(CorpusRuntime& runtime, std::uint32_t unit, std::uint32_t base,
                                    std::uint32_t size, TranslatedFunction trampoline,
                                    UnitBlockEntry entry);
};

// The host side of the table.
struct RuntimeCorpusHost {
    static const CorpusHostApi& table() noexcept;
    // The runtime object translated code holds is the base of the one Runtime.
    static Runtime& host(CorpusRuntime& runtime) noexcept;
    static const Runtime& host(const CorpusRuntime& runtime) noexcept;
};

const CorpusHostApi& corpus_host_api() noexcept;

}  // namespace quorvex
