#include "platform/paths.h"

#include <system_error>

namespace varnel::platform {

std::filesystem::path own_executable_path() {
    std::error_code error;
    std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return path;
}

}  // namespace varnel::platform
