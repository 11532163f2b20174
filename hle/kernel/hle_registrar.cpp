/*
 * Turns module and function names into NIDs and hands each host function to the runtime, keeping a
 * copy of its own. The constructor copies the runtime's NID rows into a table per module, so later
 * lookups by name read that table and not the registry. Adding by name ends in bind, which records
 * the function and registers it; binding by NID skips the table. Trace hooks are kept per module
 * and consulted when a typed function is bound.
 */
#include "hle/kernel/hle_registrar.h"

#include <utility>

#include "runtime/base/error.h"
#include "runtime/nid_registry.h"

namespace varnel {

// The delegated constructor fills the name table first; only then is the kernel set.
HleRegistrar::HleRegistrar(quorvex::Runtime& runtime, Kernel& kernel) : HleRegistrar(runtime) {
    bound_kernel = &kernel;
}

HleRegistrar::HleRegistrar(quorvex::Runtime& runtime) : target(runtime) {
    for (const quorvex::NidSymbol& row : runtime.nids().all()) {
        auto module = names.find(row.module);
        if (module == names.end())
            module = names.emplace(row.module, ByText<std::uint32_t>{}).first;
        module->second.insert_or_assign(row.name, row.nid);
    }
}

bool HleRegistrar::try_add(std::string_view module, std::string_view name,
                           quorvex::HleFunction function) {
    const auto names_of_module = names.find(module);
    if (names_of_module == names.end()) return false;
    const auto nid = names_of_module->second.find(name);
    if (nid == names_of_module->second.end()) return false;
    bind(module, nid->second, std::move(function));
    return true;
}

void HleRegistrar::add(std::string_view module, std::string_view name,
                       quorvex::HleFunction function) {
    if (!try_add(module, name, std::move(function))) {
        throw quorvex::Error("Unknown HLE function " + std::string(module) +
                             "::" + std::string(name) + " (missing from configs/nids.csv)");
    }
}

void HleRegistrar::bind(std::string_view module, std::uint32_t nid, quorvex::HleFunction function) {
    auto functions = bindings.find(module);
    if (functions == bindings.end())
        functions =
            bindings.emplace(std::string(module), std::map<std::uint32_t, quorvex::HleFunction>{})
                .first;
    // The map gets a copy because the function itself is moved into the runtime below. Binding a
    // NID again replaces its entry without raising the count: two binds of one NID add 1.
    const auto [entry, inserted] = functions->second.insert_or_assign(nid, function);
    if (inserted) ++bound_total;
    target.register_hle(std::string(module), nid, std::move(function));
}

void HleRegistrar::trace(std::string_view module, HleTraceHook hook) {
    // Null is never stored, so a module without an entry and one whose hook was removed look the
    // same to trace_hook.
    if (hook == nullptr) {
        if (const auto entry = traces.find(module); entry != traces.end()) traces.erase(entry);
        return;
    }
    traces.insert_or_assign(std::string(module), hook);
}

// Throws quorvex::Error when no kernel is bound and none is current. The call names its namespace
// because the member kernel() hides the free function.
Kernel& HleRegistrar::target_kernel() const {
    // A registrar made without a kernel binds for the current one, so it prepares that one.
    return bound_kernel != nullptr ? *bound_kernel : varnel::kernel();
}

HleTraceHook HleRegistrar::trace_hook(std::string_view module) const {
    const auto entry = traces.find(module);
    return entry != traces.end() ? entry->second : nullptr;
}

bool HleRegistrar::bound(std::string_view module, std::uint32_t nid) const {
    const auto functions = bindings.find(module);
    return functions != bindings.end() && functions->second.contains(nid);
}

quorvex::HleFunction HleRegistrar::bound_function(std::string_view module,
                                                  std::uint32_t nid) const {
    const auto functions = bindings.find(module);
    if (functions == bindings.end()) return {};
    const auto entry = functions->second.find(nid);
    return entry != functions->second.end() ? entry->second : quorvex::HleFunction{};
}

}  // namespace varnel
