#pragma once
// Binding of host implementations of the console's system functions (HLE functions) to the
// guest program's imports. Every HLE module registers its functions by module and function
// name through the one registrar of the system installation; the registrar turns names into
// NIDs with the runtime's NID registry and hands each binding to the runtime.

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
    explicit HleRegistrar(quorvex::Runtime& runtime);

    // False (and the function dropped) when the NID table does not name the function.
    bool try_add(std::string_view module, std::string_view name, quorvex::HleFunction function);
    // As try_add; a name the table lacks throws quorvex::Error and ends start-up.
    void add(std::string_view module, std::string_view name, quorvex::HleFunction function);
    // The same for a typed function (hle/kernel/hle_binder.h), bound by the binder.
    template <auto Function>
    bool try_add(std::string_view module, std::string_view name) {
        return try_add(module, name, bind_hle<Function>());
    }
    template <auto Function>
    void add(std::string_view module, std::string_view name) {
        add(module, name, bind_hle<Function>());
    }
    // Binds by NID where only the NID is known.
    void bind(std::string_view module, std::uint32_t nid, quorvex::HleFunction function);

    bool bound(std::string_view module, std::uint32_t nid) const;
    // A copy of the bound function, or an empty one.
    quorvex::HleFunction bound_function(std::string_view module, std::uint32_t nid) const;
    // Every (module, NID) bound through this registrar: the imports counted as implemented.
    std::size_t bound_count() const noexcept { return bound_total; }

    quorvex::Runtime& runtime() noexcept { return target; }

private:
    template <typename Value>
    using ByText = std::map<std::string, Value, std::less<>>;

    quorvex::Runtime& target;
    ByText<ByText<std::uint32_t>> names;
    ByText<std::map<std::uint32_t, quorvex::HleFunction>> bindings;
    std::size_t bound_total = 0;
};

}  // namespace varnel
