#pragma once
// A guest system with the system-memory modules bound, called as a guest calls them.

#include "hle/kernel/sysmem.h"
#include "tests/hle/kernel/kernel_test_support.h"

namespace varnel::testing {

class SysmemTest : public ImportTest {
protected:
    SysmemTest() {
        boot();
        bind_imports();
        register_sysmem(*registrar);
    }
};

}  // namespace varnel::testing
