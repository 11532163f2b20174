#pragma once
// Shared libraries loaded at run time (overlay modules, corpus libraries). A library once
// loaded stays mapped until the process ends, so there is no unload.

#include <filesystem>
#include <string>

namespace varnel::platform {

struct LibraryLoad {
    void* handle = nullptr;  // null when the load failed
    int error_code = 0;      // the system's error number of a failed load (0 when it gave none)
    std::string detail;      // the loader's own description of a failure
};

// Loads the library with every symbol bound at once and kept local to it; symbols that the
// main program exports stay visible to it.
LibraryLoad load_library(const std::filesystem::path& path);

// The address of an exported symbol, or null when the library has none of that name.
void* library_symbol(void* handle, const char* name);

}  // namespace varnel::platform
