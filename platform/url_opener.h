#pragma once
// Handing a URL to the desktop's opener ("xdg-open" on PATH). The URL is the helper's only
// argument; no shell is involved.

#include <string>

namespace varnel::platform {

// Starts the opener and returns at once; the child is reaped in the background, so a file
// manager that stays open never holds the caller. Empty when the opener started; otherwise the
// system's reason.
std::string open_url(const std::string& url);

}  // namespace varnel::platform
