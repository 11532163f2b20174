#pragma once
// The running program's own location.

#include <filesystem>

namespace varnel::platform {

// The full path of the running program; empty when the system does not tell it.
std::filesystem::path own_executable_path();

}  // namespace varnel::platform
