/*
 * Starts a child with posix_spawn and collects its exit status with waitpid. A start queues the
 * stream and folder changes as file actions, which the child applies before the program runs. The
 * caller passes the returned process id to the wait, which blocks until that child ends.
 */
#include "platform/spawn.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace varnel::platform {

SpawnResult spawn_process(const SpawnRequest& request) {
    std::vector<char*> argv;
    argv.reserve(request.arguments.size() + 1);
    for (const std::string& argument : request.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    SpawnResult result;
    if (int error = ::posix_spawn_file_actions_init(&actions); error != 0) {
        result.error = error;
        return result;
    }
    // The sources are close-on-exec; dup2 gives the child plain inheritable copies.
    int error = ::posix_spawn_file_actions_adddup2(&actions, request.input, 0);
    // Each step runs only while `error` is 0, so the first failure is the one reported, and the
    // actions are destroyed on every path from here.
    if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, request.output, 1);
    if (error == 0) error = ::posix_spawn_file_actions_adddup2(&actions, request.error, 2);
    if (error == 0 && !request.working_folder.empty())
        error = ::posix_spawn_file_actions_addchdir_np(&actions, request.working_folder.c_str());
    pid_t pid = -1;
    if (error == 0)
        error =
            ::posix_spawn(&pid, request.program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    result.error = error;
    if (error == 0) result.process = pid;
    return result;
}

std::optional<int> wait_for_exit(int process) {
    int status = 0;
    pid_t waited;
    // A signal handled by this process can interrupt waitpid while the child still runs, so EINTR
    // means wait again.
    do waited = ::waitpid(process, &status, 0);
    while (waited == -1 && errno == EINTR);
    // An exit code of 3 returns 3; a child killed by SIGKILL fails WIFEXITED and returns nothing.
    if (waited != process || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

}  // namespace varnel::platform
