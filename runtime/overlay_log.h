#pragma once
// One-time messages of the overlay support, on standard error with a newline.

#include <string_view>

namespace varnel {

void overlay_log_once(std::string_view key, std::string_view message);

}  // namespace varnel
