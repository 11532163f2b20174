/*
 * Makes network and host-name namespaces for tests and runs programs inside them. Commands go
 * through spawn, which forks, joins another namespace if asked and executes the program; run waits
 * for the result at once, while Process keeps the child and the files with its output. PeerNetwork
 * keeps a second namespace alive through a sleeping child and ties it to the caller's by a veth
 * pair. The set-up functions answer with a text that is empty on success and otherwise says what
 * failed, so a test can skip with it. Links come up with a delay, so set-up polls through
 * eventually before it reports success.
 */
#include "discovery_netns.h"

#include "platform/net.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace discovery_test {
namespace {

// May be called while the program is still writing: it returns what is in the file so far, and an
// empty string when there is no file.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string describe(const std::vector<std::string>& argv) {
    std::string text;
    for (const std::string& a : argv) text += (text.empty() ? "" : " ") + a;
    return text;
}

// Forks a child that joins netns_fd (when given), sends its output to the files and execs.
pid_t spawn(const std::vector<std::string>& argv, int netns_fd, const std::string& out,
            const std::string& err) {
    // The pointers lead into argv's own strings, so argv must not change before the exec. The list
    // has to end with a null pointer for execvp.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Text still in the stdio buffers would be copied into the child by the fork and could then be
    // written twice.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // The parent leaves here, also with -1 when the fork failed; callers have to check for that.
    // Everything below runs in the child.
    if (pid != 0) return pid;
    // Joining the namespace after the fork moves the child alone, and the calling thread stays
    // where it is. The exit codes 125, 126 and 127 tell apart a failure to join, to open the files
    // and to execute.
    if (netns_fd >= 0 && ::setns(netns_fd, CLONE_NEWNET) != 0) std::_Exit(125);
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) std::_Exit(126);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execvp(args[0], args.data());
    // Reached only if execvp failed. _Exit skips the destructors and exit handlers copied from the
    // parent, which must not run a second time.
    std::_Exit(127);
}

// Whether the interface of this namespace has its carrier (both ends of a veth pair up).
bool running(const std::string& name) {
    for (const varnel::platform::NetworkAdapter& adapter : varnel::platform::network_adapters()) {
        if (adapter.name == name && adapter.up) return true;
    }
    return false;
}

// A new link comes up a moment after it is switched on: wait for it.
std::string wait_running(const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        if (!eventually([&] { return running(name); })) return name + " did not come up";
    }
    return {};
}

// Stops at the first command that fails, as the later ones build on it, and names that command in
// the answer.
std::string first_failure(const std::vector<std::vector<std::string>>& commands, int netns_fd) {
    for (const auto& command : commands) {
        if (run(command, netns_fd) != 0) return "'" + describe(command) + "' failed";
    }
    return {};
}

}  // namespace

std::string enter_private_network() {
    // The static makes this happen once in a process: later calls return the first answer, success
    // or failure, and make no further namespace, so addresses and links left by one test are still
    // there for the next.
    static const std::string result = [] {
        if (::unshare(CLONE_NEWNET) != 0) {
            return std::string("cannot make a network namespace (") + std::strerror(errno) +
                   "); this test runs only where it can make one";
        }
        // In a new network namespace the loopback interface exists but is down.
        if (run({"ip", "link", "set", "lo", "up"}) != 0) {
            return std::string("cannot bring up loopback in the new network namespace");
        }
        return std::string();
    }();
    return result;
}

std::string enter_private_host_name(const std::string& name) {
    // Unlike the network namespace, this is made anew on each call, so a test can change its name
    // several times. The machine's own name is never touched.
    if (::unshare(CLONE_NEWUTS) != 0) {
        return std::string("cannot make a UTS namespace (") + std::strerror(errno) + ")";
    }
    if (::sethostname(name.data(), name.size()) != 0) {
        return std::string("cannot set the host name (") + std::strerror(errno) + ")";
    }
    return {};
}

int run(const std::vector<std::string>& argv, int netns_fd) {
    const pid_t pid = spawn(argv, netns_fd, "/dev/null", "/dev/null");
    int status = 0;
    // One value, -1, covers a failed fork, a failed wait and a program ended by a signal, so
    // callers can treat anything but 0 as failure.
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string add_local_link(const std::string& name, const std::string& cidr_a,
                           const std::string& cidr_b) {
    const std::string a = name + "a";
    const std::string b = name + "b";
    // The pair must exist before it can have addresses, and both ends must be switched on before
    // the wait: neither end has a carrier while the other is down.
    const std::string failure =
        first_failure({{"ip", "link", "add", a, "type", "veth", "peer", "name", b},
                       {"ip", "addr", "add", cidr_a, "dev", a},
                       {"ip", "addr", "add", cidr_b, "dev", b},
                       {"ip", "link", "set", a, "up"},
                       {"ip", "link", "set", b, "up"}},
                      -1);
    return failure.empty() ? wait_running({a, b}) : failure;
}

// The file names are built from folder_, which therefore has to be declared before pid_ in the
// class: members are initialised in the order of declaration.
Process::Process(const std::vector<std::string>& argv, int netns_fd)
    : pid_(spawn(argv, netns_fd, (folder_ / "out").string(), (folder_ / "err").string())) {}

Process::~Process() {
    // Once exit_code_ is set the child has been reaped and its id may belong to another process,
    // so nothing may be sent to it any more. Otherwise the child is killed and then waited for, to
    // leave no zombie.
    if (pid_ > 0 && !exit_code_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

void Process::signal(int number) const {
    if (pid_ > 0 && !exit_code_) ::kill(pid_, number);
}

std::optional<int> Process::wait(int timeout_ms) {
    // A child can be reaped only once, so later calls answer from the stored code.
    if (exit_code_) return exit_code_;
    eventually(
        [this] {
            int status = 0;
            // With WNOHANG waitpid returns 0 while the child runs, and the polling goes on. After
            // the timeout exit_code_ is still empty: the caller gets no value and the program
            // keeps running. An end by a signal is stored as -1.
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
            exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            return true;
        },
        timeout_ms);
    return exit_code_;
}

std::string Process::out() const { return read_file(folder_ / "out"); }
std::string Process::err() const { return read_file(folder_ / "err"); }

bool Process::wait_for_output(const std::string& text, int timeout_ms) const {
    // Each try searches the output from its beginning, so text printed before this call counts
    // too.
    return eventually([&] { return out().find(text) != std::string::npos; }, timeout_ms);
}

PeerNetwork::PeerNetwork(const std::string& local_cidr, const std::string& peer_cidr) {
    // Through this pipe the child says that its namespace is made. Opening its /proc entry any
    // earlier could give the namespace it shares with the parent.
    int ready[2];
    if (::pipe(ready) != 0) {
        error_ = "cannot make a pipe";
        return;
    }
    std::fflush(nullptr);
    holder_ = ::fork();
    if (holder_ == 0) {
        ::close(ready[0]);
        const char answer = ::unshare(CLONE_NEWNET) == 0 ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1) std::_Exit(1);
        // A namespace lasts as long as something holds it, so the child sleeps until the
        // destructor kills it.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    // The parent has closed its own writing end first, so if the child dies without an answer the
    // read ends with 0 instead of blocking for ever.
    char answer = 'n';
    const bool told = holder_ > 0 && ::read(ready[0], &answer, 1) == 1;
    ::close(ready[0]);
    if (!told || answer != 'y') {
        error_ = "cannot make a second network namespace";
        return;
    }
    const std::string path = "/proc/" + std::to_string(holder_) + "/ns/net";
    // O_CLOEXEC keeps the descriptor out of the programs that are run. spawn can still use it,
    // since it joins the namespace before the exec.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = "cannot open " + path;
        return;
    }
    // The far end is created directly in the child's namespace, which ip finds by the process id.
    // Only veth-a is then set up from this side; veth-b needs commands run through fd_.
    error_ = first_failure({{"ip", "link", "add", "veth-a", "type", "veth", "peer", "name",
                             "veth-b", "netns", std::to_string(holder_)},
                            {"ip", "addr", "add", local_cidr, "dev", "veth-a"},
                            {"ip", "link", "set", "veth-a", "up"}},
                           -1);
    if (error_.empty()) {
        error_ = first_failure({{"ip", "link", "set", "lo", "up"},
                                {"ip", "addr", "add", peer_cidr, "dev", "veth-b"},
                                {"ip", "link", "set", "veth-b", "up"}},
                               fd_);
    }
    if (error_.empty()) error_ = wait_running({"veth-a"});
    // The far end's state follows a moment later, on its own.
    if (error_.empty() && !eventually([&] {
            // The check used for veth-a sees only the calling thread's namespace, so the state of
            // veth-b is asked by a command run on the other side.
            return run({"sh", "-c", "ip -o link show veth-b | grep -q 'state UP'"}, fd_) == 0;
        })) {
        error_ = "veth-b did not come up";
    }
}

PeerNetwork::~PeerNetwork() {
    if (fd_ >= 0) ::close(fd_);
    // The guard matters after a failed fork: kill with -1 would signal every process the user may
    // signal.
    if (holder_ > 0) {
        ::kill(holder_, SIGKILL);
        ::waitpid(holder_, nullptr, 0);
    }
}

bool eventually(const std::function<bool()>& condition, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        // The condition is tried before the clock is read, so it runs at least once even with a
        // timeout of 0, and once more after the last sleep.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace discovery_test
