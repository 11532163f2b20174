#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace varnel::platform {
namespace {

std::vector<char*> argument_vector(const std::vector<std::string>& arguments) {
    std::vector<char*> vector;
    vector.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments)
        vector.push_back(const_cast<char*>(argument.c_str()));
    vector.push_back(nullptr);
    return vector;
}

}  // namespace

std::string replace_process(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<char*> argv = argument_vector(arguments);
    ::execv(path.c_str(), argv.data());
    return std::strerror(errno);
}

std::string replace_process_searching(const std::string& program,
                                      const std::vector<std::string>& arguments) {
    std::vector<char*> argv = argument_vector(arguments);
    ::execvp(program.c_str(), argv.data());
    return std::strerror(errno);
}

}  // namespace varnel::platform
