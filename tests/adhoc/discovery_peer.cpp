// A host for the discovery tests to run in another network namespace: announces
// "name" on port with a player count until SIGTERM or SIGINT, then shuts discovery down.
//   adhoc_discovery_peer NAME PORT PLAYERS

#include "adhoc/discovery.h"

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: adhoc_discovery_peer NAME PORT PLAYERS\n");
        return 2;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    // Blocked before the worker starts, so only sigwait below sees them.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    const std::string name = argv[1];
    const auto port = static_cast<std::uint16_t>(std::strtoul(argv[2], nullptr, 10));
    const auto players = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10));
    varnel::adhoc::Discovery& discovery = varnel::adhoc::Discovery::get();
    discovery.start_announcing(port, [name, players] {
        varnel::adhoc::Announcement a;
        a.name = name;
        a.product = "ULUS10000";
        a.players = players;
        return a;
    });
    std::printf("announcing\n");
    std::fflush(stdout);

    int received = 0;
    sigwait(&stop, &received);
    discovery.shutdown();
    const varnel::adhoc::DiscoveryStatus status = discovery.status();
    std::printf("sent %llu (%s)\n", static_cast<unsigned long long>(status.announcements_sent),
                status.announce_note.c_str());
    return 0;
}
