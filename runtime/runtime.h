#pragma once
// The runtime object. CorpusRuntime is the part translated code sees (its layout is part of the
// module interface); Runtime owns guest memory, the NID registry, the live CPU context and the
// tables that map guest addresses to translated functions.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/cpu/context.h"
#include "runtime/cpu/interpreter_state.h"
#include "runtime/dispatch_hooks.h"
#include "runtime/host_api.h"
#include "runtime/memory/memory.h"
#include "runtime/nid_registry.h"

namespace quorvex {

class Error;

// The runtime's chaining switches that translated code reads (through process_state).
struct CorpusProcessState {
    // Route every nested call through the host table (set once, never cleared).
    bool force_runtime_chaining = false;
    // Work units between cooperative yields; 0 means no yielding.
    std::uint64_t yield_budget = 0;
};

inline constexpr std::uint32_t kUnitTableSize = 512;

// No virtual functions, standard layout: translated code built apart from the main program
// reads and writes these fields directly.
struct CorpusRuntime {
    const CorpusHostApi* host_api = nullptr;
    const CorpusProcessState* process_state = nullptr;
    AotFastView fast_view;
    std::uint8_t unit_overridden[kUnitTableSize] = {};
    bool unit_table_enabled = true;
    bool yielded = false;
    bool stats_enabled = false;
    std::uint32_t chain_depth = 0;
    std::uint32_t max_chain_depth = 0;
    std::uint64_t yield_work = 0;
    std::uint64_t chained_calls = 0;
    std::uint64_t total_calls = 0;

    // --- host-table wrappers compiled into translated code ---------------------------------

    bool invoke_chained_call(AllegrexContext& context, const AotFastView* view) {
        return host_api->invoke_chained_call(*this, context, view);
    }
    bool invoke_chained_unit(AllegrexContext& context, std::uint32_t unit,
                             const AotFastView* view) {
        return host_api->invoke_chained_unit(*this, context, unit, view);
    }
    void unsupported(std::uint32_t pc, std::uint32_t word, const char* reason) {
        host_api->unsupported(*this, pc, word, reason);
    }
    void arithmetic_overflow(std::uint32_t pc, std::uint32_t word) {
        host_api->arithmetic_overflow(*this, pc, word);
    }
    bool stopped() const { return host_api->stopped(*this); }
    void invoke_import_cached(std::uint32_t index, const char* module, std::uint32_t nid,
                              AllegrexContext& context) {
        host_api->invoke_import_cached(*this, index, module, nid, context);
    }
    RuntimeExecutionContextToken capture_execution_context() const {
        return host_api->capture_execution_context();
    }
    bool execution_context_matches(RuntimeExecutionContextToken token) const {
        return host_api->execution_context_matches(token);
    }
    std::uint32_t aot_load_word_left(std::uint32_t address, std::uint32_t value) {
        return host_api->load_word_left(*this, address, value);
    }
    std::uint32_t aot_load_word_right(std::uint32_t address, std::uint32_t value) {
        return host_api->load_word_right(*this, address, value);
    }
    void aot_store_word_left(std::uint32_t address, std::uint32_t value) {
        host_api->store_word_left(*this, address, value);
    }
    void aot_store_word_right(std::uint32_t address, std::uint32_t value) {
        host_api->store_word_right(*this, address, value);
    }
    void register_function(std::uint32_t address, TranslatedFunction function, const char* name) {
        host_api->register_function(*this, address, function, name);
    }
    void register_generated_unit(std::uint32_t unit, std::uint32_t base, std::uint32_t size,
                                 TranslatedFunction trampoline, UnitBlockEntry entry) {
        host_api->register_generated_unit(*this, unit, base, size, trampoline, entry);
    }
    AotFastView aot_fast_view() const { return fast_view; }
    // Translated code takes its view as memory().aot_fast_view().
    CorpusRuntime& memory() { return *this; }
    const CorpusRuntime& memory() const { return *this; }

    // Nesting depth held for the lifetime of one chained call.
    struct DepthGuard {
        explicit DepthGuard(CorpusRuntime& runtime) : owner(runtime) { ++owner.chain_depth; }
        ~DepthGuard() { --owner.chain_depth; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
        CorpusRuntime& owner;
    };

    // A call whose callee is a known block of a known unit: no table lookup at all unless the
    // unit was overridden, the table is off, or every call must go through the host.
    template <UnitBlockEntry Entry, std::uint32_t Unit, std::uint16_t Block, std::uint32_t Target>
    bool invoke_chained_direct(AllegrexContext& context, const AotFastView* view) {
        static_assert(Unit < kUnitTableSize);
        if (process_state->force_runtime_chaining || !unit_table_enabled) {
            context.pc = Target;
            return invoke_chained_unit(context, Unit, view);
        }
        if (unit_overridden[Unit] != 0) {
            context.pc = Target;
            return invoke_chained_call(context, view);
        }
        if (chain_depth >= max_chain_depth) {
            context.pc = Target;
            return false;
        }
        bool result = true;
        {
            DepthGuard guard(*this);
            if (view != nullptr) {
                Entry(*this, context, Block, *view);
            } else {
                const AotFastView local = fast_view;
                Entry(*this, context, Block, local);
            }
            if (stats_enabled) {
                ++chained_calls;
                ++total_calls;
            }
            const std::uint64_t budget = process_state->yield_budget;
            if (yielded) {
                if (budget != 0) ++yield_work;
                result = false;
            } else if (budget != 0) {
                ++yield_work;
                if (yield_work >= budget)
                    result = host_api->run_starvation_boundary(*this, context);
            }
        }
        return result;
    }
};

// An HLE function: reads its arguments from the guest registers and answers through the kernel.
using HleFunction = std::function<void(Runtime& runtime, AllegrexContext& context)>;

// The key under which import calls are counted: module, ":" and hex32 of the NID.
std::string hle_key(std::string_view module, std::uint32_t nid);

// A host replacement for a guest function, keyed by canonical guest address.
using NativeFastPath = void (*)(Runtime& runtime, AllegrexContext& context);

struct DispatchSettings;

// A dispatch-loop variant: runs from the context pc until it is stopped or done, and owns its
// ending (reports, the reason at its limit). The stop state and pc are prepared before it runs.
using DispatchLoop = void (*)(Runtime& runtime, std::uint64_t max_dispatches,
                              const DispatchSettings& settings);

// The pcs of QUORVEX_COUNT_PC (at most eight) and their hits.
struct CountedPcs {
    static constexpr std::size_t kMax = 8;
    std::uint32_t address[kMax] = {};
    std::uint64_t hits[kMax] = {};
    std::size_t size = 0;
};

// What the dispatch loop, chained calls and import calls keep between steps and runs.
struct RuntimeDispatchState {
    RuntimeHooks hooks;
    CountedPcs counted;
    // The plugged-in variants (null: the fast loop stands in, and says so once).
    DispatchLoop profile_window_loop = nullptr;
    DispatchLoop diagnostic_loop = nullptr;
    bool told_depth_fit = false;
    bool told_no_diagnostics = false;
    // Stub address (as registered) to its import; entries are never removed.
    struct StubImport {
        std::string module;
        std::uint32_t nid = 0;
    };
    std::unordered_map<std::uint32_t, StubImport> stub_imports;
};

class Runtime : public CorpusRuntime {
public:
    struct FunctionEntry {
        TranslatedFunction function = nullptr;
        std::string name;
    };

    // Throws what GuestMemory throws for a RAM size other than 32 or 64 MiB. Reads the
    // runtime's QUORVEX_ switches (chain depth, statistics, counted pcs, the memory's watch
    // and trace) once, and starts with no guest thread current.
    explicit Runtime(std::uint32_t ram_size);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    GuestMemory& memory() noexcept { return guest_memory; }
    const GuestMemory& memory() const noexcept { return guest_memory; }
    NidRegistry& nids() noexcept { return nid_registry; }
    const NidRegistry& nids() const noexcept { return nid_registry; }
    AllegrexContext& cpu() noexcept { return cpu_context; }
    const AllegrexContext& cpu() const noexcept { return cpu_context; }
    std::size_t function_count() const noexcept { return functions.size(); }
    bool has_function(std::uint32_t address) const noexcept {
        return lookup_function(address) != nullptr;
    }
    const std::filesystem::path& game_root() const noexcept { return game_root_path; }
    // The interpreter's settings, statistics and fallback switch for this runtime.
    InterpreterState& interpreter() noexcept { return interpreter_state; }
    const InterpreterState& interpreter() const noexcept { return interpreter_state; }

    // The hook lists, counted pcs and loop variants of this runtime.
    RuntimeHooks& hooks() noexcept { return dispatch.hooks; }
    const RuntimeHooks& hooks() const noexcept { return dispatch.hooks; }
    RuntimeDispatchState& dispatch_state() noexcept { return dispatch; }
    const RuntimeDispatchState& dispatch_state() const noexcept { return dispatch; }
    // The switches process_state points at.
    CorpusProcessState& corpus_process() noexcept { return corpus_process_state; }
    const CorpusProcessState& corpus_process() const noexcept { return corpus_process_state; }

    // --- function and unit tables ------------------------------------------------------------

    // Binds a translated function to a guest address (replacing an earlier binding there).
    void register_function(std::uint32_t address, TranslatedFunction function, std::string name);
    // Enters one translated unit; inconsistent windows switch the unit table off for good.
    void register_generated_unit(std::uint32_t unit, std::uint32_t base, std::uint32_t size,
                                 TranslatedFunction trampoline, UnitBlockEntry entry);
    // Removes every function registered at an address in [begin, end).
    void unregister_functions(std::uint32_t begin, std::uint32_t end);
    // Bumped by every change of the registered translated code: answers about where it lies
    // hold while this stays the same.
    const std::uint64_t& code_generation() const noexcept { return translated_code_generation; }

    // Dispatch-path lookups, each taking the guest pc as the context holds it.
    TranslatedFunction lookup_generated_unit(std::uint32_t pc) const noexcept {
        if (!unit_table_enabled || unit_stride == 0) return nullptr;
        const std::uint32_t c = GuestMemory::canonical(pc);
        if (c < unit_base) return nullptr;
        const std::uint32_t unit =
            unit_stride == 0x4000 ? (c - unit_base) >> 14 : (c - unit_base) / unit_stride;
        return unit < kUnitTableSize ? unit_trampolines[unit] : nullptr;
    }
    TranslatedFunction lookup_function(std::uint32_t pc) const noexcept {
        const std::uint32_t d = GuestMemory::canonical(pc) - dense_base;
        if ((d & 3) == 0 && (d >> 2) < dense_functions.size()) return dense_functions[d >> 2];
        return lookup_sparse(pc);
    }
    const FunctionEntry* lookup_entry(std::uint32_t pc) const noexcept;
    // The translated-unit function at pc's word (null for stubs, overrides and unregistered
    // code): what a nested call may run without returning to the dispatch loop.
    TranslatedFunction lookup_dense_generated(std::uint32_t pc) const noexcept {
        const std::uint32_t c = GuestMemory::canonical(pc);
        const std::uint32_t d = c - dense_base;
        if (c < dense_base || (d & 3) != 0 || (d >> 2) >= dense_generated.size()) return nullptr;
        return dense_generated[d >> 2];
    }

    // State of the tables, for the dispatch loop's diagnostics and for checks.
    std::uint32_t dense_table_base() const noexcept { return dense_base; }
    std::size_t dense_table_size() const noexcept { return dense_functions.size(); }
    std::uint32_t unit_table_base() const noexcept { return unit_base; }
    std::uint32_t unit_table_stride() const noexcept { return unit_stride; }
    TranslatedFunction unit_trampoline(std::uint32_t unit) const noexcept {
        return unit < kUnitTableSize ? unit_trampolines[unit] : nullptr;
    }
    UnitBlockEntry unit_entry(std::uint32_t unit) const noexcept {
        return unit < kUnitTableSize ? unit_entries[unit] : nullptr;
    }

    // --- dispatch loop ------------------------------------------------------------------------

    // Runs the guest from `entry` until a stop reason is set or `max_dispatches` top-level
    // dispatches are done (then "Dispatch limit reached at ..."; 0 runs nothing and sets no
    // reason). An Error thrown by a dispatched function leaves with the dispatch context added.
    void run(std::uint32_t entry, std::uint64_t max_dispatches);
    // Runs the interpreter at the context pc; false when it is off or the pc is unmapped.
    bool run_interpreter_fallback(AllegrexContext& context);

    // --- chained calls (host side of host-table slots 1 to 3) --------------------------------

    // A nested call at the context pc, run inside the caller's host call when the callee is
    // translated unit code and the depth allows; false leaves it to the dispatch loop.
    bool invoke_chained_call(AllegrexContext& context, const AotFastView* view);
    bool invoke_chained_unit(AllegrexContext& context, std::uint32_t unit, const AotFastView* view);
    // Gives the starvation hook its turn; false when it switched guest threads.
    bool run_starvation_boundary(AllegrexContext& context);
    // Work accounting after each top-level step; `check` lets a used-up budget yield.
    bool account_dispatch_work(AllegrexContext& context, bool check);

    // --- HLE bindings and import stubs ---------------------------------------------------------

    // Binds or rebinds (module, NID); cached references to the binding see the new function.
    void register_hle(std::string_view module, std::uint32_t nid, HleFunction function);
    // Binds a stub address to the generic stub handler; false at address 0 or where a function
    // is registered already.
    bool register_import_stub(std::uint32_t address, std::string_view module, std::uint32_t nid);
    void invoke_import(std::string_view module, std::uint32_t nid, AllegrexContext& context);
    // The same through the per-stub cache (host-table slot 7).
    void invoke_import_cached(std::uint32_t index, std::string_view module, std::uint32_t nid,
                              AllegrexContext& context);
    std::size_t import_cache_size() const noexcept { return import_cache.size(); }
    // (key, count) by count descending, then key ascending.
    std::vector<std::pair<std::string, std::uint64_t>> hle_histogram() const;
    // The "[hle-histogram]" report with at most `limit` detail lines; nothing when counting is off.
    void report_hle_histogram(std::size_t limit) const;

    // --- native fast paths and isolated calls ------------------------------------------------

    void register_native_fast_path(std::uint32_t address, NativeFastPath function);
    void invoke_native_fast_path(std::uint32_t address, AllegrexContext& context);
    bool invoke_isolated_aot(std::uint32_t address, AllegrexContext& context);

    // --- game root ----------------------------------------------------------------------------

    void set_game_root(const std::filesystem::path& path);
    // A guest path below the game root; ".." components are refused.
    std::filesystem::path translate_path(std::string_view guest_path) const;

    // --- stop state and guest faults ----------------------------------------------------------

    // The latest reason wins.
    void stop(std::string reason);
    bool stopped() const noexcept { return stop_requested; }
    const std::string& stop_reason() const noexcept { return stop_reason_text; }
    void unsupported(std::uint32_t pc, std::uint32_t word, const std::string& reason);
    void arithmetic_overflow(std::uint32_t pc, std::uint32_t word);

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    template <typename Value>
    using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

    TranslatedFunction lookup_sparse(std::uint32_t pc) const noexcept;
    void resize_dense(std::size_t entries);

    friend struct FastDispatchLoop;
    void count_import(std::string_view module, std::uint32_t nid);
    const HleFunction* find_hle(std::string_view module, std::uint32_t nid) const;
    void stop_missing_import(std::string_view module, std::uint32_t nid);
    void call_hle(const HleFunction& function, AllegrexContext& context);

    GuestMemory guest_memory;
    CorpusProcessState corpus_process_state;
    RuntimeDispatchState dispatch;
    NidRegistry nid_registry;
    AllegrexContext cpu_context;
    std::unordered_map<std::uint32_t, FunctionEntry> functions;
    std::vector<TranslatedFunction> dense_functions;
    std::vector<TranslatedFunction> dense_generated;
    TranslatedFunction unit_trampolines[kUnitTableSize] = {};
    UnitBlockEntry unit_entries[kUnitTableSize] = {};
    std::uint32_t unit_base = 0;
    std::uint32_t unit_stride = 0;
    std::uint32_t dense_base = 0;
    std::uint64_t translated_code_generation = 1;
    TextMap<std::unordered_map<std::uint32_t, HleFunction>> hle_functions;
    std::unordered_map<std::uint32_t, NativeFastPath> native_fast_paths;
    std::vector<const HleFunction*> import_cache;
    std::filesystem::path game_root_path;
    bool stop_requested = false;
    std::string stop_reason_text;
    bool hle_histogram_enabled = false;
    TextMap<std::uint64_t> hle_call_counts;
    // Nested calls through the host table fail over to the dispatch loop once the host stack
    // pointer is below this address (0 outside run: no check).
    std::uintptr_t stack_floor = 0;
    InterpreterState interpreter_state;
};

}  // namespace quorvex
