#pragma once
// "--adhoc-server [port]": the program as nothing but the ad hoc matchmaking-and-relay server,
// announced on the local network, until Ctrl+C or the termination signal.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "adhoc/discovery.h"

namespace varnel {

// Set by on_stop_signal; the mode's waiting loop ends when it is.
extern std::atomic<bool> stop_requested;

// The handler of SIGINT and SIGTERM in this mode: it sets stop_requested and nothing else.
void on_stop_signal(int signal_number);

// The port argument read as the C library reads an unsigned number (leading blanks skipped,
// digits taken, the rest ignored, no digits 0); nothing unless it is from 1024 to 65534.
std::optional<std::uint16_t> adhoc_server_port(const char* text);

// What the mode prints on standard output once the server runs.
std::string adhoc_server_banner(std::uint16_t port, const std::string& name,
                                const std::vector<adhoc::LocalAddress>& addresses);

// The whole mode with main's arguments ("--adhoc-server" first): 0 once stopped by a signal,
// 1 when the server cannot start, 2 for a bad port.
int run_adhoc_server(int argc, char** argv);

}  // namespace varnel
