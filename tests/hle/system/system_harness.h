#pragma once
// A guest system with the system services (and the file services they read modules through)
// bound, called as a guest calls them.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "hle/io/file_io.h"
#include "hle/system/system.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {

class SystemTest : public ImportTest {
protected:
    SystemTest() {
        boot();
        std::filesystem::create_directories(stick);
        bind_imports();
        register_io(*registrar, "", stick.string());
        register_system(*registrar);
    }
    ~SystemTest() override { std::filesystem::remove_all(stick); }

    const std::filesystem::path stick =
        std::filesystem::temp_directory_path() / ("system_test_ms0_" + std::to_string(getpid()));
};

}  // namespace varnel::testing
