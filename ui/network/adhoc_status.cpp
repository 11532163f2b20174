/*
 * Turns a client snapshot and plain counts into display strings. The connection and group lines
 * choose their wording from the snapshot's state and optional fields, and share the small
 * formatters for durations and counts. per_second and since_start bring rates and totals into one
 * shape, so traffic_text can print either.
 */
#include "ui/network/adhoc_status.h"

#include <cstdio>

#include "settings/settings.h"
#include "uibase/text/host_text.h"

namespace varnel::ui::network {
namespace {

std::string format1(const char* id, const std::string& argument) {
    const std::string arguments[] = {argument};
    return host_text::format(id, arguments);
}

}  // namespace

std::string adhoc_status_line(const adhoc::Diagnostics& snapshot) {
    switch (snapshot.state) {
    case adhoc::ServerState::off:
        return host_text::get(!snapshot.server.empty() && settings::current().adhoc
                                  ? "launcher.network.off_line_the_game_is"
                                  : "launcher.network.off_line");
    case adhoc::ServerState::connecting: {
        if (snapshot.attempts == 0) return host_text::get("launcher.network.connecting");
        // Attempts already made plus the current one: 2 shows as 3. Widening before the addition
        // keeps a narrower counter from wrapping at its maximum.
        std::string line = format1("launcher.network.reconnecting",
                                   std::to_string(std::uint64_t{snapshot.attempts} + 1));
        if (!snapshot.last_error.empty()) line += " (" + snapshot.last_error + ")";
        return line;
    }
    // The remaining states share the on-line text below.
    default: break;
    }
    std::string line = host_text::get("launcher.network.on_line");
    if (snapshot.online_ms) line += " for " + duration_text(*snapshot.online_ms);
    if (snapshot.rtt_ms) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, ", %.0f ms round trip", *snapshot.rtt_ms);
        line += buffer;
    }
    return line;
}

std::string adhoc_group_line(const adhoc::Diagnostics& snapshot) {
    if (snapshot.group) {
        // peers leaves out this player, hence the 1 added: three peers make "4 players". A group
        // takes precedence over a pending join.
        std::string line =
            *snapshot.group + ", " + std::to_string(snapshot.peers.size() + 1) + " players";
        if (snapshot.group_lost_ms)
            line += ", rejoining for " + duration_text(*snapshot.group_lost_ms);
        return line;
    }
    if (snapshot.joining) return format1("launcher.network.joining", *snapshot.joining);
    return host_text::get("launcher.network.none");
}

std::string players_text(std::uint64_t count) {
    return format1(count == 1 ? "launcher.network.players_one" : "launcher.network.players",
                   std::to_string(count));
}

std::string duration_text(std::uint64_t ms) {
    // Fractions are cut, not rounded: 59999 ms is "59 s", 60000 ms is "1 min 0 s", and 3725000 ms
    // is "1 h 2 min" with the seconds dropped.
    const std::uint64_t s = ms / 1000;
    if (s < 60) return std::to_string(s) + " s";
    if (s < 3600) return std::to_string(s / 60) + " min " + std::to_string(s % 60) + " s";
    return std::to_string(s / 3600) + " h " + std::to_string((s / 60) % 60) + " min";
}

std::string byte_count_text(std::uint64_t bytes) {
    char buffer[32];
    // The limits are decimal but the divisors binary, so 9999 is "9999 B", 10000 is "9.8 KB" and
    // 10000000 is "9.5 MB".
    if (bytes < 10000)
        std::snprintf(buffer, sizeof buffer, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 10000000)
        std::snprintf(buffer, sizeof buffer, "%.1f KB", static_cast<double>(bytes) / 1024);
    else
        std::snprintf(buffer, sizeof buffer, "%.1f MB", static_cast<double>(bytes) / 1048576);
    return buffer;
}

std::string traffic_text(const Traffic& t) {
    return "in " + std::to_string(t.packets_in) + " (" + byte_count_text(t.bytes_in) + "), out " +
           std::to_string(t.packets_out) + " (" + byte_count_text(t.bytes_out) + ")";
}

Traffic per_second(const adhoc::Diagnostics& d) {
    // Filled by position: both packet counts, then both byte counts. The fields share one type, so
    // a changed order in Traffic would compile and print wrong numbers.
    return {d.packets_in_per_s, d.packets_out_per_s, d.bytes_in_per_s, d.bytes_out_per_s};
}

Traffic since_start(const adhoc::Diagnostics& d) {
    return {d.packets_in, d.packets_out, d.bytes_in, d.bytes_out};
}

}  // namespace varnel::ui::network
