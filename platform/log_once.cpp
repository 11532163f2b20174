/*
 * A process-lifetime set of keys, searched without building a string, decides whether a message
 * reaches standard error.
 */
#include "platform/log_once.h"

#include <functional>
#include <iostream>
#include <set>
#include <string>

namespace varnel {

void log_once(std::string_view key, std::string_view message) {
    static std::set<std::string, std::less<>> seen;
    if (seen.contains(key)) return;
    seen.emplace(key);
    std::cerr << message << '\n';
}

}  // namespace varnel
