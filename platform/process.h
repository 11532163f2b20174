#pragma once
// Replacing the running process with a new program. The new program keeps the environment,
// the working folder and the open standard streams.

#include <functional>
#include <string>
#include <vector>

namespace varnel::platform {

// Adds a handler that runs right before this process is replaced, in the order they were added.
// Threads end with the old image, so whatever they serve (the game log's readers of the standard
// streams) must hand its descriptors back first.
void add_replace_handler(std::function<void()> handler);

// Runs the program at `path` with `arguments` (the program name first) in place of this
// process. Returns only when that failed, with the system's reason.
std::string replace_process(const std::string& path, const std::vector<std::string>& arguments);

}  // namespace varnel::platform
