#pragma once
// Network namespaces for the tests that send broadcast and multicast datagrams or run servers:
// every such test moves its own process into a fresh namespace first, so nothing reaches the
// machine's interfaces. A second namespace, joined to the first by a veth pair, plays another
// machine on the same network. Every wait is bounded; the bounds are never pass conditions.

#include <sys/types.h>

#include "tests/support/temp_folder.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace discovery_test {

// Moves this process into a network namespace of its own with loopback up (once per process,
// before any thread starts). Empty when done, otherwise why it cannot be made.
std::string enter_private_network();
// The same for the host name (a UTS namespace with the name set).
std::string enter_private_host_name(const std::string& name);

// Runs a command to its end; its exit code, -1 when it did not exit normally.
int run(const std::vector<std::string>& argv, int netns_fd = -1);

// A veth pair with both ends in this namespace, each end up with its address ("10.1.0.1/24"):
// real interfaces for broadcast and multicast. Empty when done, otherwise the failure.
std::string add_local_link(const std::string& name, const std::string& cidr_a,
                           const std::string& cidr_b);

// A program running in the background with its output in files; killed when destroyed.
class Process {
public:
    Process(const std::vector<std::string>& argv, int netns_fd = -1);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    void signal(int number) const;
    // The exit code once it ended within the time, -1 for an end by a signal.
    std::optional<int> wait(int timeout_ms);
    std::string out() const;
    std::string err() const;
    // True once its standard output holds text (or false after the time).
    bool wait_for_output(const std::string& text, int timeout_ms) const;

private:
    skrq_test::TempFolder folder_{"skrq-discovery"};  // before pid_: the output goes there
    pid_t pid_ = -1;
    std::optional<int> exit_code_;
};

// A second network namespace, held open by a child process and joined to this one by a veth
// pair: "veth-a" here with local_cidr, "veth-b" there with peer_cidr, both up.
class PeerNetwork {
public:
    PeerNetwork(const std::string& local_cidr, const std::string& peer_cidr);
    ~PeerNetwork();
    PeerNetwork(const PeerNetwork&) = delete;
    PeerNetwork& operator=(const PeerNetwork&) = delete;

    // Empty when the namespace stands, otherwise why not.
    const std::string& error() const { return error_; }
    int fd() const { return fd_; }

private:
    pid_t holder_ = -1;
    int fd_ = -1;
    std::string error_;
};

// How long a wait for another thread, process, link or the kernel may take: an upper bound for
// a broken case, never a pass condition.
inline constexpr int patience_ms = 60000;

// Polls condition every 20 ms until it holds or timeout_ms ran out; whether it held.
bool eventually(const std::function<bool()>& condition, int timeout_ms = patience_ms);

}  // namespace discovery_test
