/*
 * Binds guest addresses to translated functions, and holds the runtime's setup, guest path mapping
 * and stop state. A registration goes into a map keyed by the address as given and, for
 * word-aligned addresses from the RAM base up, also into flat tables indexed by canonical address.
 * Translated units have a further table, found by dividing an address by the unit size;
 * registering an override inside a unit takes that unit's trampoline out of it. Guest instruction
 * faults that no hook takes set a stop flag and reason instead of throwing.
 */
#include "runtime/runtime.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "runtime/base/error.h"
#include "runtime/thread_identity.h"

namespace quorvex {

namespace {

constexpr std::uint32_t kDefaultChainDepth = 48;
constexpr std::uint64_t kMaxChainDepth = 4096;
// Must stay a power of two, because register_function rounds table sizes with a mask. It also
// matches the 1 MiB alignment kDenseBaseMask gives the base, so the first registered address fits
// in the first step.
constexpr std::size_t kDenseStep = 0x40000;  // entries: 1 MiB of guest code
constexpr std::uint32_t kDenseBaseMask = 0x1FF00000;
constexpr std::size_t kImportCacheSlots = 256;
constexpr std::string_view kGeneratedPrefix = "recomp_unit_";

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

// Text that does not parse, or a value above 4096, leaves the default of 48. QUORVEX_NO_CHAIN wins
// over any number, even when set to an empty value; at depth 0 a direct chained call returns false
// before entering its callee.
std::uint32_t chain_depth_setting() {
    std::uint32_t depth = kDefaultChainDepth;
    if (const char* text = std::getenv("QUORVEX_CHAIN_DEPTH")) {
        std::uint64_t value = 0;
        if (parse_c_unsigned(text, value) && value <= kMaxChainDepth)
            depth = static_cast<std::uint32_t>(value);
    }
    if (env_present("QUORVEX_NO_CHAIN")) depth = 0;
    return depth;
}

// QUORVEX_COUNT_PC: a comma-separated list; pieces that are no number are skipped.
void parse_counted_pcs(CountedPcs& counted) {
    const char* text = std::getenv("QUORVEX_COUNT_PC");
    if (text == nullptr) return;
    std::string_view rest(text);
    while (!rest.empty() && counted.size < CountedPcs::kMax) {
        const std::size_t comma = rest.find(',');
        // Without a further comma the count is npos and the piece is the whole rest. In "8,x,12"
        // the x takes none of the eight places.
        const std::string_view piece = rest.substr(0, comma);
        std::uint32_t address = 0;
        if (parse_c_unsigned(piece, address)) counted.address[counted.size++] = address;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
}

}  // namespace

Runtime::Runtime(std::uint32_t ram_size) : guest_memory(ram_size), import_cache(kImportCacheSlots) {
    // A thread id left by an earlier runtime would label this one's first steps.
    reset_runtime_thread_identity();
    guest_memory.set_write_labeller(&runtime_write_label, nullptr);
    host_api = &RuntimeCorpusHost::table();
    // Points into this object, so the runtime must stay at one address; its copy operations are
    // deleted.
    process_state = &corpus_process_state;
    fast_view = guest_memory.aot_fast_view();
    hle_histogram_enabled = env_present("QUORVEX_HLE_HISTOGRAM");
    stats_enabled = env_present("QUORVEX_REPORT_DISPATCH_COUNT") ||
                    env_present("QUORVEX_PROFILE_DISPATCH") || env_present("QUORVEX_COUNT_PC");
    max_chain_depth = chain_depth_setting();
    parse_counted_pcs(dispatch.counted);
    // Counting nested calls needs them to pass through the runtime.
    if (dispatch.counted.size > 0) corpus_process_state.force_runtime_chaining = true;
}

Runtime::~Runtime() = default;

// --- function and unit tables -----------------------------------------------------------------

void Runtime::resize_dense(std::size_t entries) {
    dense_functions.resize(entries, nullptr);
    dense_generated.resize(entries, nullptr);
}

void Runtime::register_function(std::uint32_t address, TranslatedFunction function,
                                std::string name) {
    if (function == nullptr) throw Error("Attempted to register a null recompiled function");
    // Bumped after the null check, so a refused registration does not invalidate answers cached
    // against the generation.
    ++translated_code_generation;
    FunctionEntry& entry = functions[address];
    entry.function = function;
    entry.name = std::move(name);

    const std::uint32_t c = GuestMemory::canonical(address);
    // Such addresses stay in the map alone, where lookup_sparse finds them by the exact address
    // registered.
    if ((address & 3) != 0 || c < GuestMemory::kRamBase) return;

    if (dense_functions.empty()) {
        dense_base = address & kDenseBaseMask;
        resize_dense(kDenseStep);
    } else if (c < dense_base) {
        const std::uint32_t new_base = address & kDenseBaseMask;
        // Grows the tables downwards: moving the base from 0x08900000 to 0x08800000 puts 0x40000
        // null entries in front, which keeps every existing function at its own address.
        const std::size_t added = (dense_base - new_base) / 4;
        dense_functions.insert(dense_functions.begin(), added, nullptr);
        dense_generated.insert(dense_generated.begin(), added, nullptr);
        dense_base = new_base;
    }
    const std::size_t index = (c - dense_base) / 4;
    // Rounds up to a whole step past the index: index 0x40005 in a table of 0x40000 entries gives
    // 0x80000.
    if (index >= dense_functions.size()) resize_dense((index & ~(kDenseStep - 1)) + kDenseStep);

    dense_functions[index] = function;
    // The name prefix alone decides whether nested calls may enter the function directly through
    // dense_generated.
    if (entry.name.starts_with(kGeneratedPrefix)) {
        dense_generated[index] = function;
        return;
    }
    // Anything else inside a unit's window overrides that unit: it is no longer entered
    // through its trampoline, so the override is found.
    dense_generated[index] = nullptr;
    if (unit_stride != 0 && c >= unit_base) {
        // With base 0x08804000 and stride 0x4000, address 0x0880C010 lies 0x8010 in, so it belongs
        // to unit 2.
        const std::uint32_t unit = (c - unit_base) / unit_stride;
        if (unit < kUnitTableSize) {
            // The flag also keeps a later register_generated_unit from putting the trampoline
            // back, and sends direct chained calls through the address lookup.
            unit_overridden[unit] = 1;
            unit_trampolines[unit] = nullptr;
        }
    }
}

void Runtime::register_generated_unit(std::uint32_t unit, std::uint32_t base, std::uint32_t size,
                                      TranslatedFunction trampoline, UnitBlockEntry entry) {
    if (trampoline == nullptr || size == 0 || !unit_table_enabled || unit >= kUnitTableSize) return;
    ++translated_code_generation;
    const std::uint64_t window = GuestMemory::canonical(base);
    // Works out where unit 0 would start, in 64 bits so the product cannot wrap. Unit 3 of size
    // 0x4000 at 0x08810000 implies 0x08804000; every unit must imply the same start and size.
    const std::uint64_t before = std::uint64_t{unit} * size;
    if (window < before) return;
    const auto implied = static_cast<std::uint32_t>(window - before);

    if (unit_stride == 0) {
        unit_base = implied;
        unit_stride = size;
    } else if (unit_base != implied || unit_stride != size) {
        // Units that disagree on the layout cannot be found by division: fall back to the
        // per-address tables for good.
        std::fill(std::begin(unit_trampolines), std::end(unit_trampolines), nullptr);
        std::fill(std::begin(unit_overridden), std::end(unit_overridden), std::uint8_t{0});
        unit_base = 0;
        unit_stride = 0;
        // The first check of this method now turns away every later unit, which makes the fallback
        // permanent.
        unit_table_enabled = false;
        return;
    }
    if (unit_overridden[unit] == 0) unit_trampolines[unit] = trampoline;
    unit_entries[unit] = entry;
}

// The range is compared with addresses as registered, not with their canonical form.
void Runtime::unregister_functions(std::uint32_t begin, std::uint32_t end) {
    ++translated_code_generation;
    for (auto it = functions.begin(); it != functions.end();) {
        const std::uint32_t key = it->first;
        if (key < begin || key >= end) {
            ++it;
            continue;
        }
        // Only word-aligned keys own a dense slot; an unaligned key must not clear the slot of
        // the word it lies in.
        const std::uint32_t c = GuestMemory::canonical(key);
        // The base check comes first because the unsigned subtraction below would wrap for a lower
        // address.
        if ((key & 3) == 0 && c >= dense_base) {
            const std::size_t index = (c - dense_base) / 4;
            if (index < dense_functions.size()) {
                dense_functions[index] = nullptr;
                dense_generated[index] = nullptr;
            }
        }
        it = functions.erase(it);
    }
}

TranslatedFunction Runtime::lookup_sparse(std::uint32_t pc) const noexcept {
    const auto it = functions.find(pc);
    return it == functions.end() ? nullptr : it->second.function;
}

// The pointer stays valid while other functions are added, but not once this entry is
// unregistered.
const Runtime::FunctionEntry* Runtime::lookup_entry(std::uint32_t pc) const noexcept {
    const auto it = functions.find(pc);
    return it == functions.end() ? nullptr : &it->second;
}

// --- native fast paths and isolated calls
// ---------------------------------------------------------

void Runtime::register_native_fast_path(std::uint32_t address, NativeFastPath function) {
    const std::uint32_t key = GuestMemory::canonical(address);
    if (function != nullptr)
        native_fast_paths[key] = function;
    else
        native_fast_paths.erase(key);
}

// At the target itself the host replacement comes first, then the translated function, and having
// neither is an error. With the pc elsewhere, only translated unit code at that word is run; if
// there is none, the pc stays where it is.
void Runtime::invoke_native_fast_path(std::uint32_t address, AllegrexContext& context) {
    const std::uint32_t target = GuestMemory::canonical(address);
    const std::uint32_t pc = GuestMemory::canonical(context.pc);
    if (pc == target) {
        if (const auto it = native_fast_paths.find(target); it != native_fast_paths.end()) {
            it->second(*this, context);
        } else if (const TranslatedFunction function = lookup_function(target)) {
            function(*this, context);
        } else {
            throw Error("Missing AOT function for native fast path " + hex32(target));
        }
    } else if (const TranslatedFunction function = lookup_dense_generated(pc)) {
        function(*this, context);
    }
    // Register 0 reads as zero on this CPU, so anything the callee left there is dropped.
    context.gpr[0] = 0;
}

// Makes a single call without a dispatch loop, so the callee may return with the pc at code still
// to be run. On false the context is untouched.
bool Runtime::invoke_isolated_aot(std::uint32_t address, AllegrexContext& context) {
    const TranslatedFunction function = lookup_function(address);
    if (function == nullptr) return false;
    context.pc = address;
    function(*this, context);
    context.gpr[0] = 0;
    return true;
}

// --- game root ----------------------------------------------------------------------------------

void Runtime::set_game_root(const std::filesystem::path& path) {
    // The directory need not exist yet: symbolic links are resolved only in the part that does.
    game_root_path = std::filesystem::weakly_canonical(path);
}

// Drops the device prefix and leading separators, then rebuilds the path by components:
// "disc0:/DATA\./a.bin" becomes DATA/a.bin below the root.
std::filesystem::path Runtime::translate_path(std::string_view guest_path) const {
    std::string text(guest_path);
    if (const auto colon = text.find(':'); colon != std::string::npos) text.erase(0, colon + 1);
    const auto first = text.find_first_not_of("/\\");
    // A leading slash left here could make the path absolute, and joining it would then replace
    // the root instead of extending it.
    text.erase(0, first == std::string::npos ? text.size() : first);
    std::replace(text.begin(), text.end(), '\\', '/');

    std::filesystem::path relative;
    for (const std::filesystem::path& part : std::filesystem::path(text)) {
        // Compares whole components, so a name such as "a..b" passes. Backslashes were turned into
        // slashes beforehand so that they separate components too.
        if (part == "..") throw Error("Rejected PSP path traversal: " + std::string(guest_path));
        if (part == ".") continue;
        relative /= part;
    }
    return game_root_path / relative;
}

// --- stop state and guest faults
// ------------------------------------------------------------------

void Runtime::stop(std::string reason) {
    stop_requested = true;
    stop_reason_text = std::move(reason);
}

void Runtime::unsupported(std::uint32_t pc, std::uint32_t word, const std::string& reason) {
    for (const UnsupportedHook hook : dispatch.hooks.unsupported) {
        // Hooks are asked in list order and the first to return true ends the search; the pc is
        // then set back to this instruction, whatever the hook left in it.
        if (hook(*this, cpu_context, pc, word)) {
            cpu_context.pc = pc;
            return;
        }
    }
    stop("Unsupported Allegrex instruction " + hex32(word) + " at " + hex32(pc) + ": " + reason);
}

void Runtime::arithmetic_overflow(std::uint32_t pc, std::uint32_t word) {
    stop("Allegrex arithmetic overflow for " + hex32(word) + " at " + hex32(pc));
}

}  // namespace quorvex
