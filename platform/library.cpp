#include "platform/library.h"

#include <dlfcn.h>

#include <cerrno>

namespace varnel::platform {

LibraryLoad load_library(const std::filesystem::path& path) {
    LibraryLoad result;
    // dlopen names a path without a slash as a search of the library path: keep it a path.
    const std::filesystem::path target =
        path.has_parent_path() ? path : std::filesystem::path(".") / path;
    errno = 0;
    result.handle = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (result.handle == nullptr) {
        result.error_code = errno;
        if (const char* text = dlerror()) result.detail = text;
    }
    return result;
}

void* library_symbol(void* handle, const char* name) {
    if (handle == nullptr || name == nullptr) return nullptr;
    dlerror();
    return dlsym(handle, name);
}

}  // namespace varnel::platform
