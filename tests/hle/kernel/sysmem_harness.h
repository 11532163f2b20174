#pragma once
// A guest system with the system-memory modules bound, called as a guest calls them.

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string_view>

#include "hle/kernel/hle_registrar.h"
#include "hle/kernel/sysmem.h"
#include "runtime/nid_registry.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {

class SysmemTest : public KernelTest {
protected:
    static constexpr std::uint32_t kData = 0x08A00000;
    static constexpr std::uint32_t kReturn = 0x08806000;

    SysmemTest() {
        boot();
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        registrar.emplace(runtime);
        register_sysmem(*registrar);
    }

    static std::uint32_t nid_of(std::string_view module, std::string_view name) {
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            if (row.module == module && row.name == name) return row.nid;
        ADD_FAILURE() << name << " is not in the NID table";
        return 0;
    }

    std::uint32_t call(std::string_view module, std::string_view name,
                       std::initializer_list<std::uint32_t> arguments = {}) {
        unsigned r = quorvex::AllegrexContext::kA0;
        for (const std::uint32_t value : arguments) cpu().gpr[r++] = value;
        cpu().gpr[quorvex::AllegrexContext::kRa] = kReturn;
        runtime.invoke_import(module, nid_of(module, name), cpu());
        return cpu().gpr[quorvex::AllegrexContext::kV0];
    }

    quorvex::GuestMemory& memory() { return runtime.memory(); }

    std::optional<HleRegistrar> registrar;
};

}  // namespace varnel::testing
