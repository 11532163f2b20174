#pragma once
// The running version and the one comparison of release versions.

#include <cstdint>
#include <string_view>

namespace varnel::tq {

// The build's version (the one the System page shows); release tags are compared against it.
extern const char* const running_version;

struct Version {
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
    std::int32_t stage = 2;  // 0 alpha, 1 beta, 2 release
    std::int32_t number = 0;
};

Version parse_version(std::string_view text);
bool version_is_newer(std::string_view a, std::string_view b);

}  // namespace varnel::tq
