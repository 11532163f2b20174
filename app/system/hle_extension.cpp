/*
 * Binds the functions of linked extension modules into the guest's system function table and
 * reports what that changed. Modules enter a process-wide list through HleExtensionLink;
 * install_linked_hle_extensions lists them, applies them in that order through an
 * HleExtensionTarget and prints the report. Order matters: a plain handler gives way to an earlier
 * extension's claim on the same module and NID, while wrappers stack on whatever is bound. The
 * report can then tell which of a game's imports an extension serves.
 */
#include "app/system/hle_extension.h"

#include <iostream>
#include <map>
#include <set>
#include <string>

#include "hle/kernel/hle_registrar.h"
#include "profile/env.h"
#include "runtime/base/error.h"
#include "runtime/loader/elf.h"

namespace varnel {

namespace {

// Calls into the game pass their arguments in registers only.
constexpr std::size_t kGuestCallArguments = kHleRegisterArguments;
constexpr const char* kNoExtensions = "NO_HLE_EXTENSIONS";

// The list is a function-local static, built on first use, so an HleExtensionLink constructed
// during static initialisation of another source file finds it ready whatever the initialisation
// order.
std::vector<const HleExtensionModule*>& linked_modules() {
    static std::vector<const HleExtensionModule*> modules;
    return modules;
}

// The unit texts bring their own leading space: 1 gives "1 function", 0 and 2 give "0 functions"
// and "2 functions".
std::string count_of(std::uint64_t n, const char* singular, const char* plural) {
    return std::to_string(n) + (n == 1 ? singular : plural);
}

// What a wrapper passes calls on to when nothing was bound before it.
quorvex::HleFunction nothing_behind(const std::string& module, const std::string& name) {
    // Captures copies of both names because the handler outlives this call. It finishes the guest
    // call with result 0, so a wrapper can pass on unconditionally.
    return [module, name](quorvex::Runtime&, quorvex::AllegrexContext& context) {
        hle_extension::log_once(
            "previous:" + module + "::" + name,
            "[hle-extension] " + module + "::" + name + " passed on with nothing behind it");
        hle_extension::finish(context, 0);
    };
}

}  // namespace

HleExtensionLink::HleExtensionLink(const HleExtensionModule& module) {
    // Keeps the address, not a copy, so the module object must live as long as the list is used.
    linked_modules().push_back(&module);
}

// The result is a view into the vector: linking another module afterwards may reallocate it and
// leave the view dangling.
HleExtensionModules linked_hle_extensions() { return linked_modules(); }

HleExtensionTarget HleExtensionTarget::over(HleRegistrar& registrar) {
    // The three functions hold the registrar by reference, so the target must not be used after
    // the registrar is gone.
    return {
        [&registrar](std::string_view module, std::uint32_t nid) {
            return registrar.bound(module, nid);
        },
        [&registrar](std::string_view module, std::uint32_t nid, quorvex::HleFunction handler) {
            registrar.bind(module, nid, std::move(handler));
        },
        [&registrar](std::string_view module, std::uint32_t nid) {
            return registrar.bound_function(module, nid);
        },
    };
}

const HleExtensionBinding* HleExtensionReport::find(std::string_view module,
                                                    std::uint32_t nid) const {
    // Searches backwards because one function can have several bindings. If A binds a handler and
    // B then wraps it, B's entry is found, the one that receives the guest's call first.
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
        if (it->nid == nid && it->module == module) return &*it;
    return nullptr;
}

HleExtensionReport apply_hle_extensions(quorvex::Runtime& runtime, HleExtensionModules modules,
                                        const HleExtensionTarget& target) {
    HleExtensionReport report;
    report.module_count = modules.size();
    // Which extension last bound each (module, NID) during this call.
    std::map<std::pair<std::string, std::uint32_t>, std::string> claims;

    for (const HleExtensionModule* module : modules) {
        const std::string extension = module->name;
        hle_extension::Registry registry;
        // A module without a registration function still gets a summary, with all counts zero.
        if (module->register_functions != nullptr) module->register_functions(registry);
        HleExtensionModuleSummary summary{extension};

        for (hle_extension::Function& f : registry.functions) {
            if (f.module.empty())
                throw quorvex::Error("HLE extension " + extension +
                                     " added a function without a library");
            if (!f.handler && !f.wrapper)
                throw quorvex::Error("HLE extension " + extension + " added " + f.module + " " +
                                     quorvex::hex32(f.nid) + " without a handler");

            const std::optional<std::string> known = runtime.nids().resolve(f.module, f.nid);
            // The extension's own name comes first, then the one the NID registry knows, then the
            // NID in hex.
            const std::string name = !f.name.empty() ? f.name
                                     : known         ? *known
                                                     : quorvex::hex32(f.nid);
            // Adds the name only for an unknown NID, so a name already in the registry stays as it
            // is there.
            if (!f.name.empty() && !known) runtime.nids().add(f.module, f.nid, f.name);

            // Asked anew for each function, so it can also be true for something an earlier
            // extension bound. That is why the claims are looked at before this flag below.
            const bool builtin = target.bound(f.module, f.nid);
            const auto key = std::make_pair(f.module, f.nid);
            const auto claim = claims.find(key);

            if (f.wrapper) {
                const std::string before = claim != claims.end() ? claim->second
                                           : builtin             ? "the built-in"
                                                     : "nothing (a logging stub's behaviour)";
                // Must be fetched before the bind below, or the wrapper would be handed itself as
                // the function to pass on to.
                quorvex::HleFunction next = target.bound_function(f.module, f.nid);
                if (!next) next = nothing_behind(f.module, name);
                // The closure owns the previous function, so wrappers form a chain: with handler A
                // wrapped by B and then by C, a call reaches C, then B, then A.
                target.bind(
                    f.module, f.nid,
                    [wrapper = f.wrapper, next = std::move(next)](
                        quorvex::Runtime& r, quorvex::AllegrexContext& c) { wrapper(r, c, next); });
                const bool overrides = builtin || claim != claims.end();
                // The wrapper takes over the claim: a later plain handler for this function is
                // skipped, and a later wrapper names this extension as the one it wraps.
                claims[key] = extension;
                report.bindings.push_back({f.module, f.nid, name, extension, overrides, before});
                ++summary.functions;
                if (overrides) ++summary.overriding;
                // Wrappers need no override_builtin, and a handler given alongside one is never
                // bound.
                continue;
            }

            // Left empty, the handler is bound. An earlier claim blocks it even with
            // override_builtin set; that flag lifts the second obstacle only.
            std::string reason;
            if (claim != claims.end())
                reason = "already provided by " + claim->second;
            else if (builtin && f.override_builtin == 0)
                reason = "implemented by the program; not marked as an override";
            if (!reason.empty()) {
                report.skipped.push_back({f.module, f.nid, name, extension, reason});
                ++summary.not_used;
                continue;
            }
            target.bind(f.module, f.nid, f.handler);
            claims[key] = extension;
            // The empty last field marks a plain handler; the printing functions tell wrappers
            // from handlers by it.
            report.bindings.push_back({f.module, f.nid, name, extension, builtin, ""});
            ++summary.functions;
            if (builtin) ++summary.overriding;
        }
        report.modules.push_back(std::move(summary));
    }
    return report;
}

HleExtensionReport install_linked_hle_extensions(quorvex::Runtime& runtime,
                                                 HleRegistrar& registrar) {
    const HleExtensionModules modules = linked_hle_extensions();
    if (modules.empty()) return {};
    print_hle_extension_modules(std::cout, modules);
    if (env_set(kNoExtensions)) {
        std::cout << "HLE extensions: " << count_of(modules.size(), " module", " modules")
                  << " linked, ignored (" << env_name(kNoExtensions) << ")\n";
        // The report carries no bindings, so print_hle_extension_imports prints nothing for it.
        HleExtensionReport report;
        report.ignored = true;
        report.module_count = modules.size();
        return report;
    }
    HleExtensionReport report =
        apply_hle_extensions(runtime, modules, HleExtensionTarget::over(registrar));
    print_hle_extension_summary(std::cout, report);
    return report;
}

void print_hle_extension_modules(std::ostream& out, HleExtensionModules modules) {
    for (const HleExtensionModule* module : modules) {
        out << "HLE extension: " << module->name;
        if (module->suffix != nullptr && module->suffix[0] != '\0') out << ' ' << module->suffix;
        out << " (" << module->note << ")\n";
    }
}

void print_hle_extension_summary(std::ostream& out, const HleExtensionReport& report) {
    for (const HleExtensionModuleSummary& m : report.modules) {
        out << "HLE extensions: " << count_of(m.functions, " function", " functions") << " ("
            << m.overriding << " overriding built-ins";
        if (m.not_used != 0) out << ", " << m.not_used << " not used";
        out << ") from " << m.name << '\n';
    }
    for (const HleExtensionBinding& b : report.bindings) {
        // Tested first because a wrapper over a bound function has overrides set too. A plain
        // handler that filled a gap gets no line here, just its place in the count.
        if (!b.wraps.empty())
            out << "[hle-extension] " << b.module << "::" << b.name << " is " << b.extension
                << "'s, passing what it does not handle to " << b.wraps << '\n';
        else if (b.overrides)
            out << "[hle-extension] " << b.module << "::" << b.name << " is " << b.extension
                << "'s, overriding the built-in\n";
    }
    for (const HleExtensionSkip& s : report.skipped)
        out << "[hle-extension] " << s.module << "::" << s.name << " from " << s.extension
            << " not used: " << s.reason << '\n';
}

void print_hle_extension_imports(std::ostream& out, const HleExtensionReport& report,
                                 const std::vector<quorvex::PspImport>& imports) {
    if (report.bindings.empty()) return;
    // The set sorts the lines and merges equal ones, so the number printed counts distinct lines,
    // not import entries.
    std::set<std::string> lines;
    for (const quorvex::PspImport& import : imports) {
        const HleExtensionBinding* b = report.find(import.module, import.nid);
        if (b == nullptr) continue;
        std::string line = b->module + "::" + b->name + "  " + b->extension;
        if (!b->wraps.empty())
            line += " (wraps " + b->wraps + ")";
        else if (b->overrides)
            line += " (overrides the built-in)";
        else
            line += " (fills in)";
        lines.insert(std::move(line));
    }
    out << "Imports served by HLE extensions: " << lines.size() << '\n';
    for (const std::string& line : lines) out << "    " << line << '\n';
}

std::pair<std::array<std::uint32_t, kHleRegisterArguments>, std::uint32_t> guest_call_arguments(
    std::span<const std::uint32_t> arguments) {
    // Checked before the copy, which would otherwise write past the end of the fixed array.
    if (arguments.size() > kGuestCallArguments)
        throw quorvex::Error("A call into the game takes at most " +
                             std::to_string(kGuestCallArguments) + " arguments, not " +
                             std::to_string(arguments.size()));
    // The braces zero the whole array, so registers without an argument hold 0: arguments 7 and 9
    // give 7, 9 and six zeros, with a count of 2.
    std::pair<std::array<std::uint32_t, kHleRegisterArguments>, std::uint32_t> out{};
    std::copy(arguments.begin(), arguments.end(), out.first.begin());
    out.second = static_cast<std::uint32_t>(arguments.size());
    return out;
}

}  // namespace varnel
