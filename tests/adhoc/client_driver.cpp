// A program around the one ad hoc client, for tests that need it in a process of its own.
// Commands, one a line on standard input:
//   start <server> <name> <n>   start with MAC 02:00:00:00:<n>
//   join <group> | leave | scan
//   wait-online | wait-joined   wait (at most 60 s) and print "online" / "joined" or "timeout"
//   wait-peer                   the same until the group has another member: "peer"
//   quit                        shut the client down and end
// At start it prints "pid <process id>".

#include "adhoc/client.h"

#include <unistd.h>

#include <chrono>
#include <functional>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

namespace adhoc = varnel::adhoc;

// The bound is for a broken case only: the test reads "timeout" as a failure.
bool wait_for(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

int main() {
    std::cout << "pid " << ::getpid() << std::endl;
    adhoc::Client& client = adhoc::Client::get();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (command == "start") {
            adhoc::Identity id;
            int n = 0;
            words >> id.server >> id.name >> n;
            id.mac = {
                2, 0, 0, 0, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
            id.product = "ULUS10000";
            client.start(id);
        } else if (command == "join") {
            std::string group;
            words >> group;
            client.join(group);
        } else if (command == "leave") {
            client.leave();
        } else if (command == "scan") {
            client.scan();
        } else if (command == "wait-online") {
            std::cout << (wait_for(
                              [&] { return client.server_state() == adhoc::ServerState::online; })
                              ? "online"
                              : "timeout")
                      << std::endl;
        } else if (command == "wait-joined") {
            std::cout << (wait_for([&] { return client.in_group(); }) ? "joined" : "timeout")
                      << std::endl;
        } else if (command == "wait-peer") {
            std::cout << (wait_for([&] { return !client.peers().empty(); }) ? "peer" : "timeout")
                      << std::endl;
        } else if (command == "quit") {
            break;
        }
    }
    client.shutdown();
    return 0;
}
