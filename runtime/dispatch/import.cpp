// HLE bindings and import stubs: the guest's calls of system functions reach the host function
// bound to (module, NID), through the per-stub cache of generated stubs or through the generic
// stub handler that finds (module, NID) by the stub's address.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "platform/numbers.h"
#include "runtime/base/error.h"
#include "runtime/cpu/fpu_mode.h"
#include "runtime/dispatch/dispatch_state.h"
#include "runtime/runtime.h"
#include "runtime/thread_identity.h"

namespace quorvex {

namespace {

// After a kernel call at, a0-a3, t0-t9, hi and lo read this; v0 and v1 carry the result, and the
// saved registers, the FPU and FCR31 keep their values.
constexpr std::uint32_t kScrambledRegister = 0xDEADBEEF;

void scramble_call_registers(AllegrexContext& context) noexcept {
    context.gpr[1] = kScrambledRegister;
    for (unsigned r = AllegrexContext::kA0; r <= 15; ++r) context.gpr[r] = kScrambledRegister;
    context.gpr[24] = kScrambledRegister;
    context.gpr[25] = kScrambledRegister;
    context.hi = kScrambledRegister;
    context.lo = kScrambledRegister;
}

void generic_stub_handler(CorpusRuntime& corpus, AllegrexContext& context) {
    Runtime& runtime = RuntimeCorpusHost::host(corpus);
    const std::uint32_t pc = context.pc;
    const auto& registry = runtime.dispatch_state().stub_imports;
    const auto it = registry.find(pc);
    if (it == registry.end()) {
        runtime.stop("No import bound at " + hex32(pc));
        return;
    }
    const std::int32_t thread = runtime_thread_uid();
    const std::uint64_t generation = runtime_thread_switch_generation();
    const std::uint32_t ra = context.gpr[AllegrexContext::kRa];
    runtime.invoke_import(it->second.module, it->second.nid, context);
    // A redirected pc (a guest callback) or another current thread keeps the pc it was given.
    if (!runtime.stopped() && thread == runtime_thread_uid() &&
        generation == runtime_thread_switch_generation() && context.pc == pc)
        context.pc = ra;
}

}  // namespace

std::string hle_key(std::string_view module, std::uint32_t nid) {
    std::string key;
    key.reserve(module.size() + 11);
    key.append(module);
    key.push_back(':');
    key.append(hex32(nid));
    return key;
}

void set_runtime_post_import_hook(Runtime& runtime, PostImportHook hook) {
    if (hook == nullptr) return;
    if (!runtime.hooks().post_import.add(hook))
        throw Error("Too many post-import hooks on one runtime");
}

void Runtime::register_hle(std::string_view module, std::uint32_t nid, HleFunction function) {
    auto by_module = hle_functions.find(module);
    if (by_module == hle_functions.end())
        by_module =
            hle_functions
                .emplace(std::string(module), std::unordered_map<std::uint32_t, HleFunction>{})
                .first;
    // Assigning into the existing node keeps every cached pointer to it valid.
    by_module->second[nid] = std::move(function);
}

bool Runtime::register_import_stub(std::uint32_t address, std::string_view module,
                                   std::uint32_t nid) {
    if (address == 0 || lookup_function(address) != nullptr) return false;
    dispatch.stub_imports[address] = RuntimeDispatchState::StubImport{std::string(module), nid};
    register_function(address, &generic_stub_handler, std::string(module) + "::" + hex32(nid));
    return true;
}

void Runtime::count_import(std::string_view module, std::uint32_t nid) {
    ++hle_call_counts[hle_key(module, nid)];
}

const HleFunction* Runtime::find_hle(std::string_view module, std::uint32_t nid) const {
    const auto by_module = hle_functions.find(module);
    if (by_module == hle_functions.end()) return nullptr;
    const auto it = by_module->second.find(nid);
    return it == by_module->second.end() ? nullptr : &it->second;
}

void Runtime::stop_missing_import(std::string_view module, std::uint32_t nid) {
    const std::optional<std::string> name = nid_registry.resolve(module, nid);
    stop("Missing HLE import " + std::string(module) + "::" + (name ? *name : hex32(nid)));
}

void Runtime::call_hle(const HleFunction& function, AllegrexContext& context) {
    // The stub's own address until the call returns to its caller: a switch to another thread,
    // an interrupt handler or guest code the call runs all leave another pc.
    const std::uint32_t stub = context.pc;
    {
        // Host code in the host's rounding; the guest's mode of the thread that goes on after.
        const HostFpuMode host_mode(context);
        function(*this, context);  // an empty binding throws std::bad_function_call
    }
    // A call that returns to its caller leaves the registers the calling convention does not
    // keep as the console's kernel does.
    if (context.pc == stub) scramble_call_registers(context);
    if (!stop_requested && !dispatch.hooks.post_import.empty())
        dispatch_detail::call_each_from_guest(context, dispatch.hooks.post_import, *this, context);
}

void Runtime::invoke_import(std::string_view module, std::uint32_t nid, AllegrexContext& context) {
    if (hle_histogram_enabled) count_import(module, nid);
    const HleFunction* function = find_hle(module, nid);
    if (function == nullptr) {
        stop_missing_import(module, nid);
        return;
    }
    call_hle(*function, context);
}

void Runtime::invoke_import_cached(std::uint32_t index, std::string_view module, std::uint32_t nid,
                                   AllegrexContext& context) {
    if (hle_histogram_enabled) count_import(module, nid);
    // The generator gives every stub its own index, so a filled entry is trusted as it stands.
    if (index < import_cache.size()) {
        if (const HleFunction* cached = import_cache[index]) {
            call_hle(*cached, context);
            return;
        }
    }
    const HleFunction* function = find_hle(module, nid);
    if (function == nullptr) {
        stop_missing_import(module, nid);
        return;
    }
    if (index >= import_cache.size()) import_cache.resize(std::size_t{index} + 1, nullptr);
    import_cache[index] = function;
    call_hle(*function, context);
}

std::vector<std::pair<std::string, std::uint64_t>> Runtime::hle_histogram() const {
    std::vector<std::pair<std::string, std::uint64_t>> pairs(hle_call_counts.begin(),
                                                             hle_call_counts.end());
    std::sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
    return pairs;
}

void Runtime::report_hle_histogram(std::size_t limit) const {
    if (!hle_histogram_enabled) return;
    const auto pairs = hle_histogram();
    std::uint64_t calls = 0;
    for (const auto& pair : pairs) calls += pair.second;
    std::fprintf(stderr, "[hle-histogram] unique=%zu calls=%llu\n", pairs.size(),
                 static_cast<unsigned long long>(calls));
    const std::size_t shown = std::min(pairs.size(), limit);
    for (std::size_t i = 0; i < shown; ++i) {
        const std::string& key = pairs[i].first;
        const std::size_t colon = key.find(':');
        const std::string_view module = std::string_view(key).substr(0, colon);
        std::optional<std::string> name;
        if (colon != std::string::npos) {
            // The key's NID is written by hex32: "0x" and eight digits.
            std::string_view nid_text = std::string_view(key).substr(colon + 1);
            if (nid_text.starts_with("0x") || nid_text.starts_with("0X")) nid_text.remove_prefix(2);
            constexpr varnel::platform::NumberSyntax hex{
                .base = varnel::platform::NumberBase::hexadecimal};
            if (const auto nid = varnel::platform::parse_unsigned(nid_text, hex))
                name = nid_registry.resolve(module, static_cast<std::uint32_t>(*nid));
        }
        std::fprintf(stderr, "[hle-histogram] %s count=%llu name=%s\n", key.c_str(),
                     static_cast<unsigned long long>(pairs[i].second),
                     name ? name->c_str() : "unknown");
    }
}

}  // namespace quorvex
