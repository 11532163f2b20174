#pragma once
// Binding of host implementations of the console's system functions (HLE functions) to the
// guest program's imports. Every HLE module registers its functions by module and function
// name through the one registrar of the system installation; the registrar turns names into
// NIDs with the runtime's NID registry and hands each binding to the runtime. The registrar
// belongs to one run: typed functions it binds reach the kernel it was made with.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "hle/kernel/hle_binder.h"
#include "runtime/runtime.h"

namespace varnel {

class HleRegistrar {
public:
    // Reads every (module, function name) -> NID row of the runtime's registry; of two rows
    // with the same names the later one wins.
    HleRegistrar(quorvex::Runtime& runtime, Kernel& kernel);
    // Typed functions bound by this one reach the kernel that is current when they are called
    // (kernel()): for code that binds outside a run's registration.
    explicit HleRegistrar(quorvex::Runtime& runtime);

    // False (and the function dropped) when the NID table does not name the function.
    bool try_add(std::string_view module, std::string_view name, quorvex::HleFunction function);
    // As try_add; a name the table lacks throws quorvex::Error and ends start-up.
    void add(std::string_view module, std::string_view name, quorvex::HleFunction function);
    // The same for a typed function (hle/kernel/hle_binder.h), bound by the binder.
    template <auto Function>
    bool try_add(std::string_view module, std::string_view name) {
        return try_add(module, name, bind<Function>(module, name));
    }
    template <auto Function>
    void add(std::string_view module, std::string_view name) {
        add(module, name, bind<Function>(module, name));
    }
    // Typed functions added to `module` from now on call `hook` on every call (null: no
    // longer). A service whose trace switch is on sets its hook before adding its functions.
    void trace(std::string_view module, HleTraceHook hook);
    HleTraceHook trace_hook(std::string_view module) const;
    // A typed function object (a lambda, possibly with captures) bound as add<Function> binds.
    template <typename Callable>
    quorvex::HleFunction bind_callable(Callable callable) const {
        if (bound_kernel == nullptr) return bind_hle(std::move(callable));
        return bind_hle(*bound_kernel, std::move(callable));
    }
    // Binds by NID where only the NID is known.
    void bind(std::string_view module, std::uint32_t nid, quorvex::HleFunction function);

    bool bound(std::string_view module, std::uint32_t nid) const;
    // A copy of the bound function, or an empty one.
    quorvex::HleFunction bound_function(std::string_view module, std::uint32_t nid) const;
    // Every (module, NID) bound through this registrar: the imports counted as implemented.
    std::size_t bound_count() const noexcept { return bound_total; }

    quorvex::Runtime& runtime() noexcept { return target; }
    // The kernel typed functions are bound for; null for the current one at each call.
    Kernel* kernel() const noexcept { return bound_kernel; }
    // The kernel whose parts a service prepares while it registers: the bound one, else the
    // current one.
    Kernel& target_kernel() const;

private:
    template <auto Function>
    quorvex::HleFunction bind(std::string_view module, std::string_view name) const {
        const HleTraceHook hook = trace_hook(module);
        if (bound_kernel == nullptr) {
            if (hook == nullptr) return bind_hle<Function>();
            return bind_hle<Function>(HleTrace{hook, std::string(module), std::string(name)});
        }
        if (hook == nullptr) return bind_hle<Function>(*bound_kernel);
        return bind_hle<Function>(*bound_kernel,
                                  HleTrace{hook, std::string(module), std::string(name)});
    }

    template <typename Value>
    using ByText = std::map<std::string, Value, std::less<>>;

    quorvex::Runtime& target;
    Kernel* bound_kernel = nullptr;
    ByText<HleTraceHook> traces;
    ByText<ByText<std::uint32_t>> names;
    ByText<std::map<std::uint32_t, quorvex::HleFunction>> bindings;
    std::size_t bound_total = 0;
};

}  // namespace varnel
