#pragma once
// A guest system with the system services (and the file services they read modules through)
// bound, called as a guest calls them.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "hle/io/file_io.h"
#include "hle/kernel/hle_registrar.h"
#include "hle/system/system.h"
#include "runtime/nid_registry.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {

class SystemTest : public KernelTest {
protected:
    static constexpr std::uint32_t kData = 0x08A00000;
    static constexpr std::uint32_t kReturn = 0x08806000;

    SystemTest() {
        boot();
        for (const quorvex::CompiledNidRow& row : quorvex::compiled_nid_table)
            runtime.nids().add(row.module, row.nid, row.name);
        std::filesystem::create_directories(stick);
        registrar.emplace(runtime);
        register_io(*registrar, "", stick.string());
        register_system(*registrar);
    }
    ~SystemTest() override { std::filesystem::remove_all(stick); }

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

    const std::filesystem::path stick =
        std::filesystem::temp_directory_path() / ("system_test_ms0_" + std::to_string(getpid()));
    std::optional<HleRegistrar> registrar;
};

}  // namespace varnel::testing
