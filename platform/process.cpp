/*
 * Replaces the process image with execv once the registered handlers have run. Handlers gather in
 * a mutex-guarded list; a replacement builds its argument vector, empties the list, runs the
 * handlers and then calls execv. If execv fails, the process goes on with those handlers already
 * spent.
 */
#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace varnel::platform {
namespace {

// The pointers borrow the strings' own buffers, so `arguments` must outlive the result unchanged.
std::vector<char*> argument_vector(const std::vector<std::string>& arguments) {
    std::vector<char*> vector;
    vector.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        vector.push_back(const_cast<char*>(argument.c_str()));
    vector.push_back(nullptr);
    return vector;
}

struct ReplaceHandlers {
    std::mutex mutex;
    std::vector<std::function<void()>> handlers;
};

ReplaceHandlers& replace_handlers() {
    static auto* handlers = new ReplaceHandlers;
    return *handlers;
}

void run_replace_handlers() {
    ReplaceHandlers& registry = replace_handlers();
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(registry.mutex);
        // Swapping under the lock lets handlers run without it, so one that calls
        // add_replace_handler cannot deadlock.
        handlers.swap(registry.handlers);
    }
    for (const auto& handler : handlers) handler();
}

}  // namespace

void add_replace_handler(std::function<void()> handler) {
    ReplaceHandlers& registry = replace_handlers();
    std::lock_guard lock(registry.mutex);
    registry.handlers.push_back(std::move(handler));
}

std::string replace_process(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<char*> argv = argument_vector(arguments);
    run_replace_handlers();
    ::execv(path.c_str(), argv.data());
    return std::strerror(errno);
}

}  // namespace varnel::platform
